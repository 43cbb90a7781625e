// The SMP partition design: "SMP Partition Number" partitions (up to 28, or
// 16), keys "SMP Partition N Start/End/Length" in pages (start block = Start
// / pages per block, end block = End / pages per block, length = Length /
// pages per block rounded up). Inside each partition a socket's bad blocks
// are skipped and the data slides into the spare blocks at the partition's
// end; the padding behind the data is taken out of the program list, and in
// two of the schemes every block outside the partitions too (one commit).
// Image pages are written with their spare areas from the image window,
// except the boot copy of Skip with Partition style OMAP boot.
//
//   66  BBMgr_SkipMPF          28 partitions, 64-entry mark table
//   120 BBMgr_SkipMPF_OMAP     16; partition 1 gets copies of image block 0
//   149 BBMgr_SkipMPF_No_OMAP  16; partition 1 keeps its padding
//   215 BBMgr_SkipMPF_V21      28, mark table, a special range mapped in pairs
#pragma once
#include <cstdint>

#include "BBMgr_PartitionMaps.h"

class BBMgr_SmpPartitions : public BBMgr_PartitionMaps<BBMgr_Skip> {
public:
    static constexpr uint32_t kMaxPartitions = 28;
    struct SmpDesign {
        const char* file;
        uint32_t partitions;     // 28 or 16
        uint32_t firstPadded;    // padding is deselected from the last partition down to this index
        bool outsideDeselected;  // blocks outside every partition leave the program list
        bool markTable;          // the 64-entry table with the mark keys
        bool bootCopy;           // partition 1: blocks selected up to End - 1, length span - 1
        bool specialRange;       // "SWP: Special Range ..." mapped in pairs
        bool firstWithinEnd;     // partition 1's entries never past its End
        bool zeroCountRefused;   // "SMP Partition Number" 0 is refused
    };

    using BBMgr_PartitionMaps::BBMgr_PartitionMaps;

    void Initialize() override;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    bool BadBlocksReadNotify() override;
    void MapBlocks();

protected:
    virtual const SmpDesign& DesignSmp() const = 0;

    uint32_t m_part_count = 0;
    uint32_t m_part_start[kMaxPartitions] = {};  // blocks
    uint32_t m_part_end[kMaxPartitions] = {};
    uint32_t m_part_length[kMaxPartitions] = {};
    uint32_t m_part_span[kMaxPartitions] = {};
    uint32_t m_part_pad[kMaxPartitions] = {};
    uint32_t m_part_bad_count[4][kMaxPartitions] = {};
    uint32_t m_special_start = 509;
    uint32_t m_special_end = 3708;

private:
    void ReadPartitionKeys(const SmpDesign& d);
    void SelectBlocks(const SmpDesign& d);
};

class BBMgr_SkipMPF : public BBMgr_SmpPartitions {
public:
    using BBMgr_SmpPartitions::BBMgr_SmpPartitions;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_SkipMPF() override;

protected:
    const SmpDesign& DesignSmp() const override;
};

class BBMgr_SkipMPF_OMAP : public BBMgr_SmpPartitions {
public:
    using BBMgr_SmpPartitions::BBMgr_SmpPartitions;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    // The boot copy: the block of the image's first block with its spare
    // areas, read into the host work space.
    void Initialize() override;
    // Blocks 0 .. partition 1's end: page p of the boot copy for every socket.
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;
    ~BBMgr_SkipMPF_OMAP() override;

protected:
    const SmpDesign& DesignSmp() const override;

private:
    uint8_t* m_boot_copy_p = nullptr;
};

class BBMgr_SkipMPF_No_OMAP : public BBMgr_SmpPartitions {
public:
    using BBMgr_SmpPartitions::BBMgr_SmpPartitions;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_SkipMPF_No_OMAP() override;

protected:
    const SmpDesign& DesignSmp() const override;
};

class BBMgr_SkipMPF_V21 : public BBMgr_SmpPartitions {
public:
    using BBMgr_SmpPartitions::BBMgr_SmpPartitions;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_SkipMPF_V21() override;

protected:
    const SmpDesign& DesignSmp() const override;
};
