// StdNand: what the page-engine and streaming paths share (the engine's
// address words, the pages checked per block, the page-RAM bank limits), and
// the protection operations, which pass without a device cycle.
//
// The paths themselves: stdnand_sm.cpp (page engine), stdnand_zr.cpp
// (streaming), stdnand_otp.cpp (the OTP area).
#include <cstdio>

#include "StdNand.h"
#include "nand/NANDHardwareAPI.h"

namespace {
// Page-RAM bank sizes: the two halves of the streaming ring, a second page
// RAM from revision 4, else two banks in one page RAM.
constexpr uint32_t kRingHalfBytes = ZR_PAGE_RAM_SIZE / 2;
constexpr uint32_t kPageRamBytes = 0x2000;
constexpr uint32_t kSplitBankBytes = 0x1000;
}  // namespace

void StdNand::GenerateDevAddr(const uint32_t devBlocks[4], uint32_t page, uint32_t addr[5]) {
    if (m_AleStyle > 7) return;
    const bool shortForm = m_AleStyle <= 1;
    if (shortForm) addr[0] = addr[4] = 0;
    else addr[0] = addr[1] = 0;
    uint32_t rowBytes[3] = {0, 0, 0};
    for (uint32_t d = 0; d < 4; ++d) {
        // A DUT without a block on the device gets no row of another block:
        // it takes no part in the page.
        if (devBlocks[d] >= m_DevBlocks) continue;
        const uint32_t row = devBlocks[d] * m_pagesPerBlock + page;
        for (uint32_t k = 0; k < 3; ++k) rowBytes[k] |= ((row >> (8 * k)) & 0xFFu) << (8 * d);
    }
    const uint32_t first = shortForm ? 1 : 2;
    for (uint32_t k = 0; k < 3; ++k) addr[first + k] = rowBytes[k];
}

// "Verify Level": the first pages of each block are checked.
uint32_t StdNand::PagesChecked() const { return m_pagesPerBlock / (m_verifyDivisor != 0 ? m_verifyDivisor : 1); }

// A page the engine takes from one bank must fit that bank; it is never
// written across into the other.
void StdNand::EnginePageFitCheck(unsigned line) {
    const uint16_t v = m_nandApi_p->FpgaVersion();
    const bool streaming = v == 0xF112 || v == 0xF117;
    const uint32_t bank = streaming ? kRingHalfBytes
                          : m_nandApi_p->FpgaRevision() >= 4 ? kPageRamBytes
                                                              : kSplitBankBytes;
    if (m_pageBytes <= bank) return;
    char text[128];
    std::snprintf(text, sizeof text, "Page of %u bytes does not fit the FPGA's page RAM bank of %u bytes", m_pageBytes,
                  bank);
    Raise(ERR_SPECIAL_FEATURE, line, text);
}

int StdNand::VerifySecProt() {
    SwitchToDie(0);
    return 0;
}

int StdNand::ReadSecProt() {
    SwitchToDie(0);
    return 0;
}
