// Scheme 232: placing every logical block on each socket after the power-up
// scan (rules at the top of BBMgr_MTK_WCT_V310.cpp). m_pBlockUsed marks the
// listed bad blocks and the dummy block; the placements do not mark what
// they take. A socket that runs out of blocks, of control-list entries or of
// spare table entries fails with "Not enough blocks on SKT %d \n" and a
// report (READ); its blocks stay unmapped and the steps after its failure
// are not run for it. Initialize runs the boot and code placement once on a
// device without bad blocks: an IM file that does not fit even then is
// refused.
#include <cstdio>
#include <cstring>
#include <utility>

#include "BBMgr_MTK_WCT_V310.h"
#include "seams/console.h"

void BBMgr_MTK_WCT_V310::ClearSocket(uint32_t s) {
    const uint64_t words = uint64_t{m_dev_blocks} * 4;
    if (m_pBlockMap[s] != nullptr) std::memset(m_pBlockMap[s], 0xFF, words);
    if (m_pVirtIndex[s] != nullptr) std::memset(m_pVirtIndex[s], 0xFF, words);
    if (m_pPageBuf[s] != nullptr) std::memset(m_pPageBuf[s], 0xFF, m_page_sz_bytes);
    if (m_pBlockUsed[s] != nullptr) std::memset(m_pBlockUsed[s], 0, m_dev_blocks);
    // A table patched at an earlier power-up is not this one's.
    if (m_pMapBytesInBlock[s] != nullptr) std::memset(m_pMapBytesInBlock[s], 0, words);
    if (m_pBootRemap[s] != nullptr) std::memset(m_pBootRemap[s], 0, sizeof(Remap) * (m_bootImageCnt ? m_bootImageCnt : 1));
    if (m_pCodeRemap[s] != nullptr) std::memset(m_pCodeRemap[s], 0, sizeof(Remap) * (m_codeImageCnt ? m_codeImageCnt : 1));
    m_BrlytStart[s] = m_BootEnd[s] = kNone;
    m_CbrPrev[s] = m_CbrStart[s] = m_CbrEnd[s] = kNone;
}

bool BBMgr_MTK_WCT_V310::SocketFails(uint32_t s) {
    if (m_dryRun) ImError(__LINE__);
    m_failed = static_cast<uint8_t>(m_failed | 1u << s);
    std::memset(m_pBlockMap[s], 0xFF, uint64_t{m_dev_blocks} * 4);
    std::memset(m_pMapBytesInBlock[s], 0, uint64_t{m_dev_blocks} * 4);
    return m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << s), 0, 1);
}

namespace {
bool NotEnough(FlashProgAPI* host, uint32_t s) {
    char line[64];
    std::snprintf(line, sizeof line, "Not enough blocks on SKT %u \n", BadBlockMgr::SocketNumChange(s + 1));
    host->EvtLogPost(line);
    return false;
}
}  // namespace

bool BBMgr_MTK_WCT_V310::PlaceSocket(uint32_t s) {
    bool (BBMgr_MTK_WCT_V310::*const steps[])(uint32_t) = {
        &BBMgr_MTK_WCT_V310::MakeLastGoodBlockTable, &BBMgr_MTK_WCT_V310::MakeBootRemapTable,
        &BBMgr_MTK_WCT_V310::MakeCodeRemapTable, &BBMgr_MTK_WCT_V310::MakeFSRemapTable};
    for (auto step : steps) {
        if (!(this->*step)(s)) return false;
        if ((m_failed & (1u << s)) != 0) return true;
    }
    return true;
}

void BBMgr_MTK_WCT_V310::CheckVirtualBlocks() {
    m_dryRun = true;
    ClearSocket(0);
    MakeLastGoodBlockTable(0);
    MakeBootRemapTable(0);
    MakeCodeRemapTable(0);
    ClearSocket(0);
    m_dryRun = false;
}

bool BBMgr_MTK_WCT_V310::BadBlockOverNum(uint32_t s, const tImage& image) {
    if (image.maxBlocks == 0) return true;
    uint32_t bad = 0;
    for (uint32_t b = image.start; b < image.start + image.blocks; ++b)
        if (m_pBlockUsed[s][b] != 0 && ++bad > image.maxBlocks) {
            if (m_dryRun) ImError(__LINE__);
            return NotEnough(m_host_p, s);
        }
    return true;
}

bool BBMgr_MTK_WCT_V310::MakeLastGoodBlockTable(uint32_t s) {
    for (uint32_t b = m_dev_blocks; b-- > 0;)
        if (m_pBlockUsed[s][b] == 0) {
            m_pBlockUsed[s][b] = 1;
            m_pBlockMap[s][0] = b;
            return true;
        }
    if (!m_dryRun) NotEnough(m_host_p, s);
    return SocketFails(s);
}

bool BBMgr_MTK_WCT_V310::MakeBootRemapTable(uint32_t s) {
    const uint64_t ppb = m_pages_per_blk;
    const uint32_t size = m_ctrlInfo.size;
    const uint32_t* phy = m_ctrlInfo.phyBlkIdx;
    uint32_t* map = m_pBlockMap[s];
    uint32_t* virt = m_pVirtIndex[s];
    const uint8_t* used = m_pBlockUsed[s];
    uint64_t p = 0;
    bool ok = true;
    for (uint32_t i = 0; i < m_bootImageCnt && ok; ++i) {
        const tImage& img = m_pBootImage[i];
        if (!BadBlockOverNum(s, img)) {
            ok = SocketFails(s);
            break;
        }
        bool short_ = false;
        for (uint32_t L = img.start; L < img.start + img.blocks; ++L) {
            if (i == 0) {
                while (p < m_dev_blocks && used[p] != 0) ++p;
                if (p >= m_dev_blocks) short_ = true;
                else map[L] = static_cast<uint32_t>(p);
            } else {
                while (p < size && used[phy[p]] != 0) ++p;
                if (p >= size) short_ = true;
                else map[L] = phy[p];
            }
            if (short_) break;
            virt[L] = static_cast<uint32_t>(p);
            ++p;
        }
        Remap r{};
        uint64_t start = 0;
        if (!short_ && i == 0) {
            if (img.blocks != 0)
                for (uint32_t j = 0; j < size; ++j)
                    if (phy[j] == map[img.start + img.blocks - 1]) {
                        p = j + 1;
                        break;
                    }
            start = uint64_t{img.start} * ppb;
        } else if (!short_) {
            start = img.blocks != 0 ? uint64_t{virt[img.start]} * ppb : p * ppb;
        }
        const uint64_t next = img.maxBlocks != 0 ? start + uint64_t{img.maxBlocks} * ppb : p * ppb;
        if (short_ || next > 0xFFFFFFFFu) {
            if (!m_dryRun) NotEnough(m_host_p, s);
            ok = SocketFails(s);
            break;
        }
        r.startPage = static_cast<uint32_t>(start);
        r.lastPage = static_cast<uint32_t>(p * ppb - 1);
        r.endPage = static_cast<uint32_t>(next);
        p = next / ppb;
        m_pBootRemap[s][i] = r;
        if (i == 1) m_BrlytStart[s] = r.startPage;
        m_BootEnd[s] = r.endPage;
    }
    return ok;
}

bool BBMgr_MTK_WCT_V310::MakeCodeRemapTable(uint32_t s) {
    const tImage& first = mImage[0];
    if (first.maxBlocks == 0 || first.blocks == 0) Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Invalid mImage[0] blocks");
    if (m_codeImageCnt == 0) return true;
    const uint64_t ppb = m_pages_per_blk;
    const uint32_t size = m_ctrlInfo.size;
    const uint32_t* phy = m_ctrlInfo.phyBlkIdx;
    uint32_t* map = m_pBlockMap[s];
    uint32_t* virt = m_pVirtIndex[s];
    const uint8_t* used = m_pBlockUsed[s];
    if (m_BootEnd[s] == kNone) {
        if (!m_dryRun) NotEnough(m_host_p, s);
        return SocketFails(s);
    }
    const uint64_t V = m_BootEnd[s] / ppb;
    m_CbrPrev[s] = static_cast<uint32_t>(V - 1);
    m_CbrStart[s] = static_cast<uint32_t>(V);
    m_CbrEnd[s] = static_cast<uint32_t>(V + first.maxBlocks - 1);
    uint64_t u = V, prevEnd = 0;
    for (uint32_t i = 0; i < m_codeImageCnt; ++i) {
        const tImage& img = mImage[i];
        if (!BadBlockOverNum(s, img)) return SocketFails(s);
        uint64_t w = V + 2ull * m_normalCBRBlockCount;
        bool short_ = false;
        for (uint32_t L = img.start; L < img.start + img.blocks && !short_; ++L) {
            if (i == 0) {
                if (u < size && used[phy[u]] == 0) {
                    map[L] = phy[u];
                } else {
                    while (w < size && used[phy[w]] != 0) ++w;
                    if (w >= size) {
                        short_ = true;
                        break;
                    }
                    map[L] = phy[w++];
                }
            } else {
                while (u < size && used[phy[u]] != 0) ++u;
                if (u >= size) {
                    short_ = true;
                    break;
                }
                map[L] = phy[u];
            }
            virt[L] = static_cast<uint32_t>(u++);
            if ((img.attr & 0x40) != 0 && L != img.start) {
                std::swap(map[img.start], map[L]);
                std::swap(virt[img.start], virt[L]);
            }
        }
        uint64_t startPage = 0;
        if (i == 0) {
            startPage = V * ppb;
            u = w;
        } else {
            startPage = prevEnd + 1;
        }
        const uint64_t endPage = img.maxBlocks != 0 ? startPage + uint64_t{img.maxBlocks} * ppb - 1 : u * ppb - 1;
        if (short_ || endPage >= 0xFFFFFFFFu || u * ppb > 0xFFFFFFFFu) {
            if (!m_dryRun) NotEnough(m_host_p, s);
            return SocketFails(s);
        }
        m_pCodeRemap[s][i] = {static_cast<uint32_t>(startPage), static_cast<uint32_t>(endPage),
                              static_cast<uint32_t>(u * ppb - 1)};
        u = (endPage + 1) / ppb;
        prevEnd = endPage;
    }
    return true;
}

bool BBMgr_MTK_WCT_V310::MakeFSRemapTable(uint32_t s) {
    dbgprintf("BBMgr_MTK_WCT_V310::MakeFSRemapTable() dut %u Start...\n", s);
    uint32_t* map = m_pBlockMap[s];
    const uint8_t* used = m_pBlockUsed[s];
    const uint64_t blockMain = uint64_t{m_pages_per_blk} * m_mainarea_sz_bytes;
    const uint32_t main = m_mainarea_sz_bytes, pageBytes = m_page_sz_bytes;
    for (uint32_t ri = 0; ri < m_regionCount; ++ri) {
        Region& r = m_pRegions[ri];
        uint8_t* pages = r.pages[s];
        std::memcpy(pages, r.image, uint64_t{r.mapPages} * pageBytes);
        // Mapping-table byte k: page k / main, offset k % main of its main area.
        const auto put16 = [&](uint32_t k, uint32_t v) {
            uint8_t* p = pages + uint64_t{k / main} * pageBytes + k % main;
            if (m_dev_word_size == 1) {
                p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8);
            } else if (m_dev_word_size == 2) {
                p[0] = static_cast<uint8_t>(v >> 8), p[1] = static_cast<uint8_t>(v);
            } else {
                Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Unsupported data width.\n");
            }
        };
        uint32_t next[8];
        for (uint32_t g = 0; g < r.groups; ++g) next[g] = r.firstSpare;
        bool replaced = false;
        for (uint32_t j = 0; j < r.dataBlocks; ++j) {
            const uint32_t b = r.table[j] >> 8, g = r.table[j] & 0xFF;
            if (used[b] == 0) {
                map[r.dataStart + j] = b;
                continue;
            }
            uint32_t k = next[g];
            while (k < r.tableEntries && ((r.table[k] & 0xFF) != g || used[r.table[k] >> 8] != 0)) ++k;
            if (k >= r.tableEntries) {
                NotEnough(m_host_p, s);
                return SocketFails(s);
            }
            map[r.dataStart + j] = r.table[k] >> 8;
            const uint32_t row = k / r.groups;
            put16(2 * j, row);
            put16(r.mapBytes - 16 + 2 * g, row + 1);
            next[g] = k + 1;
            replaced = true;
        }
        if (replaced)
            for (uint32_t k = 0; k < r.mapBlocks; ++k) {
                const uint64_t left = r.mapBytes - k * blockMain;
                m_pMapBytesInBlock[s][r.tableStart + k] = static_cast<uint32_t>(left < blockMain ? left : blockMain);
            }
        // The mapping-table blocks on the highest free group-0 entries.
        uint32_t e = r.tableEntries;
        for (uint32_t k = 0; k < r.mapBlocks; ++k) {
            for (;;) {
                if (e == 0 || e - 1 < next[0]) {
                    NotEnough(m_host_p, s);
                    return SocketFails(s);
                }
                --e;
                if ((r.table[e] & 0xFF) == 0 && used[r.table[e] >> 8] == 0) break;
            }
            map[r.tableStart + k] = r.table[e] >> 8;
        }
    }
    return true;
}
