// The registration frame every scheme source file uses. A scheme file states
// its class, unique number, display name and source file name once:
//
//     // in the class:  static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
//     BB_SCHEME_REGISTER(BBMgr_Skip, 1, "Skip Bad Blocks", "BBMgr_Skip");
//
// or, for a file that registers another file's class under its own number
// and name, that class's Construct:
//
//     BB_SCHEME_REGISTER_CTOR(&BBMgr_Skip::Construct, 181, "Skip with Atmel BBM Largepage", "...");
//
// The frame gives the file its five statics (_BBSchemeName, _BBFileName,
// _BBUniqueID, _fpBBSchemeCtr, _BBDummy), the class's static Construct (the
// object placed in the LM_Phapi pool, built from the record's thirteen
// fields and mark offset 0), the file's query callback QueryBBScheme, and
// the static initialiser that registers it. Place it near the top of the
// file, after the includes, so the file's code can name _BBFileName in its
// raises (BB_SF_REQUIRED does).
//
// Construct checks at build time that the class fits the pool's room for a
// scheme (BBPoolRoom.h).
#pragma once
#include <cstdint>
#include <type_traits>

#include "BBPoolRoom.h"
#include "BadBlockMgr.h"

namespace bbframe {

template <class T>
BadBlockMgr* Create(BB_SCHEME_PARAMS* p) {
    static_assert(std::is_base_of_v<BadBlockMgr, T>, "a scheme class derives from BadBlockMgr");
    static_assert(PoolBlockBytes(sizeof(T)) <= kPoolSchemeRoom, "the scheme object does not fit the pool room");
    static_assert(alignof(T) <= LM_Phapi::kPoolAlign, "the pool cannot align the scheme object");
    return new (ALIGNED_BUF_PHAPI)
        T(p->devBlocks, p->imgBlocks, p->pagesPerBlock, p->blkBadMax, p->mainAreaWords, p->spareAreaWords,
          p->flashApi_p, p->dataWidth, p->dieAvailStart, p->dieImgStart, p->dieAvailEnd, p->dieImgEnd,
          p->wholeUserDataSize, 0);
}

// The answers of a scheme file's query callback.
bool Answer(BB_SUPPORT_QUERY_E question, void** answer, const char* name, uint32_t id, const char* file,
            BadBlockMgr::BB_CTOR_FN ctor);

}  // namespace bbframe

#define BB_SCHEME_REGISTER_CTOR(ctorFn, uniqueId, displayName, fileName)                                  \
    namespace {                                                                                           \
    [[maybe_unused]] const char* const _BBSchemeName = displayName;                                       \
    [[maybe_unused]] const char* const _BBFileName = fileName;                                            \
    [[maybe_unused]] const uint32_t _BBUniqueID = uniqueId;                                               \
    const BadBlockMgr::BB_CTOR_FN _fpBBSchemeCtr = ctorFn;                                                \
    bool QueryBBScheme(BB_SUPPORT_QUERY_E question, void** answer) {                                      \
        return bbframe::Answer(question, answer, _BBSchemeName, _BBUniqueID, _BBFileName, _fpBBSchemeCtr); \
    }                                                                                                     \
    [[maybe_unused]] int _BBDummy = BadBlockMgr::AddBBScheme(&QueryBBScheme);                             \
    }                                                                                                     \
    static_assert(true)

#define BB_SCHEME_REGISTER(ClassName, uniqueId, displayName, fileName)                                \
    BadBlockMgr* ClassName::Construct(BB_SCHEME_PARAMS* p) { return bbframe::Create<ClassName>(p); } \
    BB_SCHEME_REGISTER_CTOR(&ClassName::Construct, uniqueId, displayName, fileName)

// A required Special Feature, read with the scheme file's own name and line.
#define BB_SF_REQUIRED(name, value) SFValueGetPrivate((name), (value), static_cast<uint16_t>(__LINE__), _BBFileName)
