// Scheme 178, MTK WCT/SE2/CS5 Style: the plain form of the MediaTek WCT
// scheme on the shared implementation (MtkWctCore.h). The on-flash layout
// is described at the top of schemes/mtk/BBMgr_MTK_WCT.cpp.
#pragma once

#include "MtkWctCore.h"

class BBMgr_MTK_WCT : public MtkWctCore {
public:
    using MtkWctCore::MtkWctCore;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_MTK_WCT() override;

protected:
    const char* FileName() const override;
};
