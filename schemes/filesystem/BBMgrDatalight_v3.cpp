// Scheme 76, Datalight FlashFX Pro 3.0: the FlashFX Pro 3.0 block map
// (FlashFxFrame.h) with R = (device blocks x 24) >> 10 reserved blocks at the
// top (48 of 2048):
//
//   V1 = device blocks - R (2000: D0 07 00 80), V2 = the block-size code
//   (128 KiB: 17, 11 80), V3 = R (30 80); spare area 0xFF
//   map: reserved bad blocks 7FFFFFFE; the BMP pair at the highest two
//   adjacent free blocks (copy 1 above copy 0); then each bad user-area
//   block, in ascending order, on the highest free reserved block left
//   image blocks 0 .. L - 1 on their own numbers unless replaced
#include "BBMgrDatalight_v3.h"

#include <cstdio>

#include "BBSchemeFrame.h"
#include "seams/console.h"

namespace {
constexpr ffx::Design kDesign{"BBMgrDatalight_v3", "BBMgrDatalight_v3: dtor\n", true};
}  // namespace

BB_SCHEME_REGISTER(BBMgrDatalight_v3, 76, "Datalight FlashFX Pro 3.0", "BBMgrDatalight_v3");

BBMgrDatalight_v3::BBMgrDatalight_v3(FFX_CTOR_ARGS) : ffx::Frame(FFX_CTOR_VALUES, kDesign) {}

BBMgrDatalight_v3::BBMgrDatalight_v3(const ffx::Design& design, FFX_CTOR_ARGS)
    : ffx::Frame(FFX_CTOR_VALUES, design) {}

void BBMgrDatalight_v3::Initialize() {
    const uint32_t reserve = (m_dev_blocks * 24) >> 10;
    m_blk_bad_max = reserve;
    BadBlockMgr::Initialize();
    SetUpLayout(reserve, 0xFFFFFFFFu);
}

bool BBMgrDatalight_v3::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    return BMPBufferGenerate();
}

bool BBMgrDatalight_v3::BMPBufferGenerate() {
    const uint32_t entries = MapEntries();
    auto* map = static_cast<uint32_t*>(m_host_p->MemAlloc(entries * 4));
    if (map == nullptr) Refuse(__LINE__, "Malloc is not successful.", ERR_WORKSPACE);
    bool stop = false;
    const ffx::Header h = DeviceHeader();
    for (uint32_t s = 0; s < 4; ++s) {
        m_mapped[s] = false;
        const uint32_t n = m_bad_blk_listed[s];
        // A socket that cannot get its map is out; the others go on.
        if (!CountChecks(s, n, static_cast<int>(s + 1), stop)) continue;
        const uint32_t upper = BlockMapGenerate(static_cast<int>(s), map, true);
        if (upper == kNoPhysicalBlock) {
            if (!m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << s), 0, 1)) stop = true;
            continue;
        }
        m_BMPPhyBlock[s] = upper - 1;
        BuildPages(s, map, h);
    }
    m_host_p->MemFree(map);
    return stop;
}

uint32_t BBMgrDatalight_v3::BlockMapGenerate(int socket, uint32_t map[], bool fromTop) {
    const uint32_t s = static_cast<uint32_t>(socket);
    BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
    const uint32_t n = m_bad_blk_listed[s], last = m_DevLastBlock, r = m_RBABlocks;
    char line[96];
    for (uint32_t k = 0; k < MapEntries(); ++k) map[k] = ffx::kFreeEntry;

    for (uint32_t j = n; j > 0 && list[j - 1].block >= m_RBAStartBlock; --j) {
        const uint32_t b = list[j - 1].block;
        if (b > last) continue;  // not a block of this device
        map[last - b] = ffx::kBadEntry;
        std::snprintf(line, sizeof line, "RBA area bad blocks - Skt:%X Index:%X", s, last - b);
        m_host_p->EvtLogPost(line);
    }

    // Without two adjacent free blocks there is no place for the BMP pages:
    // the socket fails rather than write them over bad or replacement blocks.
    uint32_t pair = r;
    for (uint32_t k = 0; k + 2 < r; ++k)
        if (map[k] == ffx::kFreeEntry && map[k + 1] == ffx::kFreeEntry) {
            pair = k;
            break;
        }
    if (pair == r) {
        std::snprintf(line, sizeof line, "No two adjacent free blocks for the BMP in the reserved area on DUT%u \n",
                      s + 1);
        m_host_p->EvtLogPost(line);
        return kNoPhysicalBlock;
    }
    map[pair] = map[pair + 1] = ffx::kBmpEntry;
    const uint32_t upper = last - pair;

    uint32_t c = fromTop ? last : upper - 2;
    for (uint32_t j = 0; j < n; ++j) {
        const uint32_t b = list[j].block;
        if (b >= m_RBAStartBlock) continue;
        while (c >= m_RBAStartBlock && c <= last && map[last - c] != ffx::kFreeEntry) --c;
        if (c < m_RBAStartBlock || c > last) {
            std::snprintf(line, sizeof line, "BlockMapGenerate found too many blocks on DUT%u \n", s + 1);
            m_host_p->EvtLogPost(line);
            return kNoPhysicalBlock;
        }
        list[j].aux = c;
        map[last - c] = ffx::kReplacesEntry + b;
        std::snprintf(line, sizeof line, "Main Area bad blocks - Skt:%x Index:%X", s, last - c);
        m_host_p->EvtLogPost(line);
        --c;
    }
    return upper;
}
