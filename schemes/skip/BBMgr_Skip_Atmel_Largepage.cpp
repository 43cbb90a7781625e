// Scheme 181, Skip with Atmel BBM Largepage: a Skip Bad Blocks object under
// this number and name (no code is computed).
#include "BBMgr_Skip.h"
#include "BBSchemeFrame.h"

BB_SCHEME_REGISTER_CTOR(&BBMgr_Skip::Construct, 181, "Skip with Atmel BBM Largepage", "BBMgr_Skip_Atmel_Largepage");
