// Scheme 114, X-Loader Skip: the Generic Multiple Partition scheme in every
// operation, under its own number, name and class.
#include "BBMgr_GenericMPF.h"
#include "BBSchemeFrame.h"

class BBMgr_XLoader_Skip : public BBMgr_GenericMPF {
public:
    using BBMgr_GenericMPF::BBMgr_GenericMPF;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};

BB_SCHEME_REGISTER(BBMgr_XLoader_Skip, 114, "X-Loader Skip", "BBMgr_X-Loader_Skip");
