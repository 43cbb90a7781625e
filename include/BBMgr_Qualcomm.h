// Qualcomm MSM6100 style: Skip Bad Blocks under its own number and name. The
// base of the Qualcomm scheme classes.
#pragma once
#include "BBMgr_Skip.h"

class BBMgr_Qualcomm : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void NewImageDataNotify() override;
    ~BBMgr_Qualcomm() override;
};
