// Scheme 142, FlashFX Pro 3.0 with MarvelECC: the FlashFX Pro 3.0 block map
// (FlashFxFrame.h) with scheme 76's areas and header values, the map built
// in sequence from the top and a 6-byte ECC per sector in the BMP spare:
//
//   map entry 0 on:  7FFFFFFE for each listed block closing the top (with
//                    the good block above a bad one when the pair has to
//                    step over it), the BMP pair 7FFFFFFF 7FFFFFFF (copy 1
//                    above copy 0), then per bad user-area block in
//                    ascending order 7FFFFFFE for each listed block in the
//                    way and 80000000 + b on the next block down
//   spare 40 + 6i .. 45 + 6i   ECC_Monahans_6BYTE of main sector i (bytes
//                    512i .. 512i + 511) with the bus word size, over the
//                    buffer as held (16-bit bus: pair-swapped, the ECC
//                    bytes too); every other spare byte 0xFF
//
// The fields need 40 + 6 x (main bytes / 512) spare bytes. A socket whose
// replacements would leave the reserved area fails.
#include <cstdio>
#include <new>
#include <span>

#include "BBSchemeFrame.h"
#include "FlashFxFrame.h"
#include "MonahansEcc.h"
#include "seams/console.h"

namespace {
constexpr ffx::Design kDesign{"BBMgrDatalight_v3MVECC", "BBMgrDatalight_v3MVECC: dtor\n", true};
constexpr uint32_t kSector = 512, kEccAt = 40, kEccBytes = 6;

uint32_t ReplacementEntry(uint32_t bad, uint32_t) { return ffx::kReplacesEntry + bad; }
}  // namespace

class BBMgrDatalight_v3MVECC : public ffx::Frame {
public:
    BBMgrDatalight_v3MVECC(FFX_CTOR_ARGS) : ffx::Frame(FFX_CTOR_VALUES, kDesign) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    bool BadBlocksReadNotify() override;
    virtual bool BMPBufferGenerate();
    void ECC_Monahans_6BYTE(const uint8_t* sector, uint8_t ecc[6], uint8_t width) const {
        ::ECC_Monahans_6BYTE(std::span<const uint8_t, 512>(sector, 512), std::span<uint8_t, 6>(ecc, 6), width);
    }
};

BB_SCHEME_REGISTER(BBMgrDatalight_v3MVECC, 142, "FlashFX Pro 3.0 with MarvelECC", "BBMgrDatalight_v3MVECC");

void BBMgrDatalight_v3MVECC::Initialize() {
    const uint32_t reserve = (m_dev_blocks * 24) >> 10;
    m_blk_bad_max = reserve;
    BadBlockMgr::Initialize();
    const uint32_t main = MainBytes(), spare = SpareBytes();
    char msg[128];
    if (main == 0 || main % kSector != 0 || kEccAt + kEccBytes * (main / kSector) > spare) {
        std::snprintf(msg, sizeof msg, "Spare area of %u bytes cannot hold the 6-byte ECC of a %u-byte main area",
                      spare, main);
        Refuse(__LINE__, msg);
    }
    SetUpLayout(reserve, 0xFFFFFFFFu);
}

bool BBMgrDatalight_v3MVECC::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    return BMPBufferGenerate();
}

bool BBMgrDatalight_v3MVECC::BMPBufferGenerate() {
    const uint32_t entries = MapEntries();
    uint32_t* map = new (std::nothrow) uint32_t[entries];
    if (map == nullptr) Refuse(__LINE__, "No enough memory for the block map");
    bool stop = false;
    const ffx::Header h = DeviceHeader();
    const uint32_t main = MainBytes();
    const bool wide = m_dev_word_size == 2;
    for (uint32_t s = 0; s < 4; ++s) {
        m_mapped[s] = false;
        for (uint32_t k = 0; k < entries; ++k) map[k] = ffx::kFreeEntry;
        if (!CountChecks(s, m_bad_blk_listed[s], static_cast<int>(s + 1), stop)) continue;
        if (const char* why = SequentialMap(s, map, 0, &ReplacementEntry)) {
            char line[128];
            std::snprintf(line, sizeof line, "%s on DUT%u \n", why, s + 1);
            if (FailSocket(s, line)) stop = true;
            continue;
        }
        BuildPages(s, map, h);
        for (uint8_t* page : m_pBMPBuf[s])
            for (uint32_t i = 0; i < main / kSector; ++i) {
                uint8_t ecc[kEccBytes];
                ECC_Monahans_6BYTE(page + kSector * i, ecc, static_cast<uint8_t>(m_dev_word_size));
                uint8_t* at = page + main + kEccAt + kEccBytes * i;
                for (uint32_t n = 0; n < kEccBytes; ++n) at[wide ? n ^ 1u : n] = ecc[n];
            }
    }
    delete[] map;
    return stop;
}
