// Scheme 6, Qualcomm MSM6100 style: the skip rule of Skip Bad Blocks.
#include "BBMgr_Qualcomm.h"

#include "BBSchemeFrame.h"
#include "seams/console.h"

BB_SCHEME_REGISTER(BBMgr_Qualcomm, 6, "Qualcomm MSM6100 style", "BBMgr_Qualcomm");

BBMgr_Qualcomm::~BBMgr_Qualcomm() { dbgprintf("BBMgr_Qualcomm: dtor\n"); }

void BBMgr_Qualcomm::NewImageDataNotify() {}
