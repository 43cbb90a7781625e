// Scheme 266, QMP v2.1 Enhance: the Qualcomm Multiple Partition v2.1
// scheme under its own number and name.
#include "BBMgr_QualcommMPF_21.h"
#include "BBSchemeFrame.h"

BB_SCHEME_REGISTER_CTOR(&BBMgr_QualcommMPF_21::Construct, 266, "QMP v2.1 Enhance", "BBMgr_QualcommMPF_21_Enhance");
