// The QMP v2.1 partition design: "QMP Max Partitions" partitions numbered
// from 0, keys "QMP Partition %d Start/End/Length" (device blocks, End
// inclusive, Start all ones = unused), and the partition data beginning D
// whole blocks into the image ("QMP Data Offset"): image block j carries
// device block j - D, or the good block that stands in for it inside its
// partition. Only image blocks D + Start .. D + Start + Length - 1 of the
// partitions stay in the program list (one commit); they are written with
// their spare areas from the image window.
//
// Mark table: 64 u16 entries, entry 63 the end code 15; entry d (5 on an
// 8-bit bus with 512 main words, else 0) and the entry of "BB Mark position"
// get 3 on an 8-bit bus and 1 on a 16-bit bus.
//
// Qualcomm Multiple Partition v2.1 (115, also 266) skips bad blocks in
// every partition; NComputing L300 0.4 (182) lays partition 0 out block for
// block and fails a socket whose block 7 is bad.
#pragma once
#include <cstdint>

#include "BBMgr_PartitionMaps.h"

class BBMgr_QmpV21Partitions : public BBMgr_PartitionMaps<BBMgr_Qualcomm> {
public:
    struct V21Design {
        const char* file;
        bool markPositionInWords16;  // a 16-bit bus marks entry position / 2
    };

    using BBMgr_PartitionMaps::BBMgr_PartitionMaps;

    // Keys, the settings checks, the program list, the maps and the mark
    // table; a second call takes new partition arrays and keeps the maps and
    // the table.
    void Initialize() override;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    ~BBMgr_QmpV21Partitions() override;

protected:
    virtual const V21Design& DesignV21() const = 0;
    bool Used(uint32_t n) const { return m_part_start[n] != partlayer::kUnused; }
    // Whether image block b stays in the program list.
    bool Selected(uint32_t b) const;
    // The partition's walk: candidate Start - D, data D + Start onwards.
    partlayer::Partition Plan(uint32_t n) const;
    // Entries past End of selected blocks that are not the partition's data
    // (an unused partition's selection reaching into its padding) would be
    // written over the next partition: they get none.
    void DropStrayEntries(uint32_t socket, const partlayer::Partition& p);

    uint32_t m_max_partitions = 0;
    uint32_t m_data_offset = 0;
    uint32_t m_data_offset_blocks = 0;
    // Module heap, m_max_partitions entries each.
    uint32_t* m_part_start = nullptr;
    uint32_t* m_part_end = nullptr;
    uint32_t* m_part_length = nullptr;
    uint32_t* m_part_span = nullptr;
    uint32_t* m_part_bad_count[4] = {};

private:
    void ArraysFree();
    void ArraysTake(const char* file);
    uint32_t m_mark_position_entry = 0;
};

class BBMgr_QualcommMPF_21 : public BBMgr_QmpV21Partitions {
public:
    using BBMgr_QmpV21Partitions::BBMgr_QmpV21Partitions;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    bool BadBlocksReadNotify() override;
    ~BBMgr_QualcommMPF_21() override;
    void MapBlocks();

protected:
    const V21Design& DesignV21() const override;
};

class BBMgr_NC_L300_04 : public BBMgr_QmpV21Partitions {
public:
    using BBMgr_QmpV21Partitions::BBMgr_QmpV21Partitions;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    bool BadBlocksReadNotify() override;
    ~BBMgr_NC_L300_04() override;
    void MapBlocks();

protected:
    const V21Design& DesignV21() const override;
};
