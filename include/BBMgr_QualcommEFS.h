// The EFS partition design: a boot/code partition at the bottom of the
// device and a file-system region from a fixed device block. Keys (optional,
// blocks): "EFS: Device Start block" (1023), "EFS: Image Start block" (1023),
// "EFS: Boot/Code Partition Size" (900).
//
// Image blocks 0 .. size - 1 (the boot/code partition) go to the good blocks
// of each socket from block 0 up, into the reserve of device start - size
// spare blocks below the file-system start; image blocks size .. image start
// - 1 (the gap) leave the program list; image blocks from the image start on
// go to the good blocks from the device start block up. Image pages are
// written with their spare areas from the image window; no mark table.
//
//   9   BBMgr_QualcommEFS      a bad device start block fails the socket
//   56  BBMgr_Qualcomm6280EFS  all of a socket's bad blocks count against the reserve
//   43  BBMgr_QualcommSkipEFS  the gap maps onto the blocks behind the boot/code
//                              partition, for the erase
#pragma once
#include <cstdint>

#include "BBMgr_PartitionMaps.h"

class BBMgr_EfsPartitions : public BBMgr_PartitionMaps<BBMgr_Qualcomm> {
public:
    enum class Reserve : uint8_t {
        kUpToDeviceStart,  // listed bad blocks at or below the device start block
        kWholeList,        // all listed bad blocks
    };
    struct EfsDesign {
        const char* file;
        bool deviceStartTest;   // a bad device start block fails the socket
        Reserve reserve;
        bool gapContinuesBoot;  // the gap maps behind the boot/code partition; the rest leaves the erase list
    };

    using BBMgr_PartitionMaps::BBMgr_PartitionMaps;

    // Keys, the settings checks, the maps, the gap out of the program list.
    void Initialize() override;
    // The base checks, then the design's per-socket checks; the maps are
    // built only when the host answered every failure report with go on.
    bool BadBlocksReadNotify() override;
    void MapBlocks();

protected:
    virtual const EfsDesign& DesignEfs() const = 0;
    partwalk::EfsLayout Layout();

    uint32_t m_image_start = 1023;
    uint32_t m_device_start = 1023;
    uint32_t m_boot_size = 900;
    uint32_t m_reserve = 0;
};

class BBMgr_QualcommEFS : public BBMgr_EfsPartitions {
public:
    using BBMgr_EfsPartitions::BBMgr_EfsPartitions;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_QualcommEFS() override;

protected:
    const EfsDesign& DesignEfs() const override;
};

class BBMgr_Qualcomm6280EFS : public BBMgr_QualcommEFS {
public:
    using BBMgr_QualcommEFS::BBMgr_QualcommEFS;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_Qualcomm6280EFS() override;

protected:
    const EfsDesign& DesignEfs() const override;
};

class BBMgr_QualcommSkipEFS : public BBMgr_EfsPartitions {
public:
    using BBMgr_EfsPartitions::BBMgr_EfsPartitions;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_QualcommSkipEFS() override;

protected:
    const EfsDesign& DesignEfs() const override;
};
