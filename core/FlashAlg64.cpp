/*
 * Repeats the refusing operations of FlashAlg for algorithms that also carry sector groups and
 * DEVPARMS_64, so a refusal names this file and line while the raise itself still runs through
 * NotSupported. It adds refusals for the two sector-protection calls and the answer to the
 * image-paging query.
 */
#include "FlashAlg64.h"

namespace {
constexpr const char* kFile = "FlashAlg64";
}

// Says yes to ALG_SUPPORT_IMAGE_PAGING alone. out may be null; otherwise it is set to null
// whatever the answer, so callers must go by the return value.
bool AlgImagePaging::IsSupported(ALG_SUPPORT_QUERY_E query, void** out) {
    if (out != nullptr) *out = nullptr;
    return query == ALG_SUPPORT_IMAGE_PAGING;
}

// The sector groups and the DEVPARMS_64 go to Alg64 alone; FlashAlg takes the other three.
FlashAlg64::FlashAlg64(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, DEVSECTORGROUPS* groups,
                       DEVPARMS_64* parms64)
    : FlashAlg(parms, pins, sectors), Alg64(groups, parms64) {}

void FlashAlg64::PowerUp() { NotSupported(kFile, __LINE__); }
void FlashAlg64::PowerDown() { NotSupported(kFile, __LINE__); }
int FlashAlg64::IDCheck() { NotSupported(kFile, __LINE__); return 0; }
int FlashAlg64::BlankCheck() { NotSupported(kFile, __LINE__); return RES_ADDR_FAIL; }
int FlashAlg64::Erase() { NotSupported(kFile, __LINE__); return RES_ADDR_FAIL; }
int FlashAlg64::Protect() { NotSupported(kFile, __LINE__); return RES_ADDR_FAIL; }
int FlashAlg64::Function1(void*, int) { NotSupported(kFile, __LINE__); return 0; }
int FlashAlg64::Function2(void*, int) { NotSupported(kFile, __LINE__); return 0; }
int FlashAlg64::Function3(void*, int) { NotSupported(kFile, __LINE__); return 0; }
int FlashAlg64::Op1(void*, int) { NotSupported(kFile, __LINE__); return 0; }
int FlashAlg64::Op2(void*, int) { NotSupported(kFile, __LINE__); return 0; }
int FlashAlg64::Op3(void*, int) { NotSupported(kFile, __LINE__); return 0; }
int FlashAlg64::EraseBlock(int) { NotSupported(kFile, __LINE__); return 0; }
int FlashAlg64::ProgramBlock(int) { NotSupported(kFile, __LINE__); return 0; }
int FlashAlg64::ProtectBlock(int) { NotSupported(kFile, __LINE__); return 0; }
int FlashAlg64::VerifySecProt() { NotSupported(kFile, __LINE__); return RES_ADDR_FAIL; }
int FlashAlg64::ReadSecProt() { NotSupported(kFile, __LINE__); return RES_ADDR_FAIL; }
