// Scheme 256, Harman Multiple Partition V3 Qoros: the Qualcomm Multiple
// Partition style scheme under its own number and name.
#include "BBMgr_QualcommMPF.h"
#include "BBSchemeFrame.h"

BB_SCHEME_REGISTER_CTOR(&BBMgr_QualcommMPF::Construct, 256, "Harman Multiple Partition V3 Qoros", "BBMgr_HarmanMPF_V3");
