/*
 * Gives flash algorithms default operations that refuse: each raises ERR_NOT_SUPPORTED through
 * NotSupported and then returns a fixed value in case the raise comes back. The raise reaches the
 * host only after ProgApiPtrSet has stored a pointer; until then a console line is the sole sign.
 * The sector table and sector count are plain reads that need no host.
 */
#include "FlashAlg.h"

#include "LM_Phapi.h"
#include "seams/console.h"

namespace {
constexpr const char* kFile = "FlashAlg";
}

FlashAlg::FlashAlg(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors)
    : TWAlgorithm(parms, pins, ALGO_TYPE_FLASH, PROG_API_TYPE_FLASH), m_devSectors_p(sectors) {}

// Sets the base's pointer and the typed copy together, so the two stay in step. The cast is
// unchecked: api must be null or point to a FlashProgAPI.
void FlashAlg::ProgApiPtrSet(ProgAPI* api) {
    TWAlgorithm::ProgApiPtrSet(api);
    m_flashApi_p = static_cast<FlashProgAPI*>(api);
}

void FlashAlg::NotSupported(const char* file, unsigned line) {
    const auto l = static_cast<unsigned short>(line);
    if (m_flashApi_p != nullptr) m_flashApi_p->ExceptionThrow(ERR_NOT_SUPPORTED, l, file, nullptr);
    dbgprintf("Error at %s line %d\n", file, static_cast<int>(l));
}

// Each body passes its own __LINE__, so the reported line tells which operation was called; keep
// one operation to a line.
void FlashAlg::PowerUp() { NotSupported(kFile, __LINE__); }
void FlashAlg::PowerDown() { NotSupported(kFile, __LINE__); }
int FlashAlg::IDCheck() { NotSupported(kFile, __LINE__); return 0; }
int FlashAlg::BlankCheck() { NotSupported(kFile, __LINE__); return RES_ADDR_FAIL; }
int FlashAlg::Erase() { NotSupported(kFile, __LINE__); return RES_ADDR_FAIL; }
int FlashAlg::Program() { NotSupported(kFile, __LINE__); return RES_ADDR_FAIL; }
int FlashAlg::Protect() { NotSupported(kFile, __LINE__); return RES_ADDR_FAIL; }
int FlashAlg::Verify() { NotSupported(kFile, __LINE__); return RES_ADDR_FAIL; }
DEVSECTORS* FlashAlg::GetDevSectors() { return m_devSectors_p; }
// Without device parameters the count is 0, so a loop over the sectors does nothing.
uint32_t FlashAlg::GetNumSectors() { return m_devParms_p != nullptr ? m_devParms_p->numSectors.get() : 0; }
int FlashAlg::Read() { NotSupported(kFile, __LINE__); return RES_ADDR_FAIL; }
int FlashAlg::Function1(void*, int) { NotSupported(kFile, __LINE__); return 0; }
int FlashAlg::Function2(void*, int) { NotSupported(kFile, __LINE__); return 0; }
int FlashAlg::Function3(void*, int) { NotSupported(kFile, __LINE__); return 0; }
int FlashAlg::Op1(void*, int) { NotSupported(kFile, __LINE__); return 0; }
int FlashAlg::Op2(void*, int) { NotSupported(kFile, __LINE__); return 0; }
int FlashAlg::Op3(void*, int) { NotSupported(kFile, __LINE__); return 0; }
int FlashAlg::EraseBlock(int) { NotSupported(kFile, __LINE__); return 0; }
int FlashAlg::ProgramBlock(int) { NotSupported(kFile, __LINE__); return 0; }
int FlashAlg::ProtectBlock(int) { NotSupported(kFile, __LINE__); return 0; }
