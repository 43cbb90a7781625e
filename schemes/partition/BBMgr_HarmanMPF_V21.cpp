// Scheme 167, Harman Multiple Partition V2.1: the Qualcomm Multiple
// Partition style scheme under its own number and name.
#include "BBMgr_QualcommMPF.h"
#include "BBSchemeFrame.h"

BB_SCHEME_REGISTER_CTOR(&BBMgr_QualcommMPF::Construct, 167, "Harman Multiple Partition V2.1", "BBMgr_HarmanMPF_V21");
