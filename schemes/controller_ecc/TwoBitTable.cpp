// The two-bit on-flash bad-block table (TwoBitTable.h).
#include "schemes/controller_ecc/TwoBitTable.h"

#include <cstdio>
#include <cstring>

namespace twobit {

// A page too short for all six bytes is left untouched, and the caller is not told.
void WriteSignature(std::span<uint8_t> page, uint32_t at, bool mirror) {
    if (at + kSignatureBytes > page.size()) return;
    std::memcpy(page.data() + at, mirror ? kMirrorSig : kMainSig, 4);
    page[at + 4] = kVersion;
    page[at + 5] = 0xFF;
}

bool IsMainCopy(std::span<const uint8_t> page, uint32_t at) {
    return at + kSignatureBytes <= page.size() && std::memcmp(page.data() + at, kMainSig, 4) == 0 &&
           page[at + 4] == kVersion && page[at + 5] == 0xFF;
}

void ClearEntries(std::span<uint8_t> page, Offsets rule, const BadBlockMgr::BB_LIST_ENTRY* list, uint32_t count,
                  uint32_t devBlocks) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t b = list[i].block;
        if (b >= devBlocks) continue;
        const uint32_t at = ByteOffset(rule, b / 4);
        // The AND clears two bits and keeps the byte's other three entries, so a block listed
        // twice does no harm. Block 2049 under kSkip16From512: t = 512, page byte 528, mask F3.
        if (at < page.size()) page[at] &= EntryMask(b);
    }
}

void Scan::Begin(uint8_t* info, uint32_t devBlocks) {
    m_info = info;
    m_blocks = devBlocks;
    // -1 means no copy on any socket; Report then answers 0 and leaves out alone.
    m_pageIndex = -1;
    // Zero means no copy on that socket, so block 0 cannot count as a table block.
    for (uint32_t& f : m_found) f = 0;
    if (m_info != nullptr) std::memset(m_info, 0, devBlocks);
}

int Scan::Report(FlashProgAPI& host, unsigned active, uint8_t* out) const {
    if (out == nullptr || m_info == nullptr || m_pageIndex == -1) return 0;
    for (uint32_t d = 0; d < 4; ++d) {
        if ((active & (1u << d)) == 0 || m_found[d] != 0) continue;
        char line[100];
        std::snprintf(line, sizeof line, "Fresh and Reprogram devices are mixed %x", static_cast<unsigned>(m_pageIndex));
        host.EvtLogPost(line);
        (void)host.MisCompare(READ, static_cast<uint8_t>(1u << d), 0x4242, 1);
    }
    // Reached even after sockets were failed; out needs m_blocks bytes, bit d of byte b marking
    // block b bad on socket d.
    std::memcpy(out, m_info, m_blocks);
    return 1;
}

}  // namespace twobit
