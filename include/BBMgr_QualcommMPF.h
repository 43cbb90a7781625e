// Qualcomm Multiple Partition style (26; also registered as 256 and 167):
// the fixed-count partition design with 16 partitions, the padding around
// each partition's data taken out of the program list index by index (16
// commits), the "on SKT %d" line and one mark-table entry per spare byte.
// The base of the classes that keep all of its partition handling.
#pragma once
#include "BBMgr_MultiPartition.h"

class BBMgr_QualcommMPF : public BBMgr_MultiPartition {
public:
    using BBMgr_MultiPartition::BBMgr_MultiPartition;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_QualcommMPF() override;

protected:
    const partlayer::MultiPartitionDesign& Design() const override;
};
