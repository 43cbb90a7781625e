// Scheme 278, Skip With 3 ByteECC: a Skip Bad Blocks object under this
// number and name (no code is computed).
#include "BBMgr_Skip.h"
#include "BBSchemeFrame.h"

BB_SCHEME_REGISTER_CTOR(&BBMgr_Skip::Construct, 278, "Skip With 3 ByteECC", "BBMgr_Skip_With_3ByteECC");
