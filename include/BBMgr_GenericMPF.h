// Generic Multiple Partition (116): the fixed-count partition design with
// 16 partitions in any order, every block taken out of the program list and
// each partition's data blocks put back, no commits, the "on DUT%d" line and
// the seven-entry mark table (handed out for main areas of 512 words or
// less). The base of the X-Loader Skip and NFC MPF schemes and of the
// partition schemes built on it.
#pragma once
#include "BBMgr_MultiPartition.h"

class BBMgr_GenericMPF : public BBMgr_MultiPartition {
public:
    using BBMgr_MultiPartition::BBMgr_MultiPartition;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_GenericMPF() override;

protected:
    const partlayer::MultiPartitionDesign& Design() const override;
};
