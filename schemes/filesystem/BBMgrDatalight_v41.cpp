// Scheme 210, Datalight FlashFX Pro 4.1: scheme 76's layout (FlashFxFrame.h,
// BBMgrDatalight_v3.h) with the spare area of each BMP page finished, S the
// spare bytes, positions in 8-bit-bus order:
//
//   ECC1 + 3i .. + 2   ECC of main sector i (bytes 512i .. 512i + 511), copy 1
//   ECC2 + 3i .. + 2   the same, copy 2
//   status             0x0F (on a 16-bit bus at status XOR 1)
//   every other byte   0xFF
//
// ECC bytes from r = DclEccGenerate(sector): (r >> 14), (r >> 6), (r << 2) | 3.
// Sectors 0, 1, ... get their copies until one would reach into the other
// copy (3i + 3 > |ECC1 - ECC2|); a copy is written only inside the spare
// area (position + 3i <= S - 3). Defaults ECC1 12, ECC2 8, status ECC2 - 1
// ("Hardware ECC" 1: status 3 and no ECC bytes; "Block Status Position"
// overrides; at or past S no status byte). "FlashFX: Header ECC" 0 leaves
// scheme 76's pages as they are.
//
// Also built by number through the registry over a part of the device: all
// state is the object's own.
#include <cstdio>
#include <span>

#include "BBMgrDatalight_v41.h"
#include "BBSchemeFrame.h"
#include "DclEcc.h"
#include "seams/console.h"

namespace {
constexpr uint32_t kSector = 512;
}  // namespace

const ffx::Design BBMgrDatalight_v41::kDesign{"BBMgrDatalight_v41", "BBMgrDatalight_v3: dtor\n", true};


BB_SCHEME_REGISTER(BBMgrDatalight_v41, 210, "Datalight FlashFX Pro 4.1", "BBMgrDatalight_v41");

void BBMgrDatalight_v41::Initialize() {
    dbgprintf("BBMgrDatalight_v41 Initialize()\n");
    BBMgrDatalight_v3::Initialize();
    const uint32_t spare = SpareBytes();
    uint32_t v = 0;
    m_ECC1Pos = 12;
    m_ECC2Pos = 8;
    if (m_host_p->SFValueGet("ECC1 store from", &v) && uint64_t{v} + 3 <= spare) m_ECC1Pos = static_cast<uint16_t>(v);
    if (m_host_p->SFValueGet("ECC2 store from", &v) && uint64_t{v} + 3 <= spare) m_ECC2Pos = static_cast<uint16_t>(v);
    m_BlockStatusPos = static_cast<uint16_t>(m_ECC2Pos - 1);
    m_bHardwareECC = 0;
    if (m_host_p->SFValueGet("Hardware ECC", &v) && v == 1) {
        m_bHardwareECC = 1;
        m_BlockStatusPos = 3;
    }
    if (m_host_p->SFValueGet("Block Status Position", &v)) m_BlockStatusPos = static_cast<uint16_t>(v);
    char line[128];
    if (m_bHardwareECC == 1)
        std::snprintf(line, sizeof line, "HW ECC will be used for the header.");
    else
        std::snprintf(line, sizeof line, "Two copies of ECC result stored from #%u and #%u of spare area, 0 based.",
                      m_ECC1Pos, m_ECC2Pos);
    m_host_p->EvtLogPost(line);
    if (m_BlockStatusPos < spare) {
        std::snprintf(line, sizeof line,
                      "Block Status is stored at #%uth byte of spare area, 0 based. will be updated", m_BlockStatusPos);
        m_host_p->EvtLogPost(line);
    }
    m_bHeaderECC = 1;
    if (m_host_p->SFValueGet("FlashFX: Header ECC", &v) && v == 0) m_bHeaderECC = 0;
}

void BBMgrDatalight_v41::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                     ImagePageInfo& info) {
    BBMgrDatalight_v3::PageDataGet(block, page, mode, data, info);
    if (block < m_BMPLogBlock || page != 0 || m_bHeaderECC != 1) return;
    // Finishing a page again gives the same bytes: program and verify agree.
    for (uint32_t s = 0; s < 4; ++s)
        if (data[s] != nullptr) FinishPage(data[s]);
}

void BBMgrDatalight_v41::FinishPage(uint8_t* page) {
    const uint32_t main = MainBytes(), spare = SpareBytes();
    if (m_BlockStatusPos < spare) page[main + m_BlockStatusPos] = 0x0F;
    if (m_bHardwareECC != 0) return;
    const std::span<uint8_t> all(page, m_PageBufLen);
    BBMgr_SwapEndian(all, 0, {}, 0);
    const uint32_t gap = m_ECC1Pos > m_ECC2Pos ? m_ECC1Pos - m_ECC2Pos : m_ECC2Pos - m_ECC1Pos;
    for (uint32_t i = 0; i < main / kSector && 3 * i + 3 <= gap; ++i) {
        const auto ecc = DclEccBytes(DclEccGenerate(std::span<const uint8_t>(page + kSector * i, kSector)));
        for (const uint32_t at : {uint32_t{m_ECC1Pos}, uint32_t{m_ECC2Pos}})
            if (at + 3 * i + 3 <= spare)
                for (uint32_t n = 0; n < 3; ++n) page[main + at + 3 * i + n] = ecc[n];
    }
    BBMgr_SwapEndian(all, 0, {}, 0);
}
