// Scheme 185, MTK WCT/SE2/CS5 Style V306: the MediaTek images of scheme 178
// (schemes/mtk/BBMgr_MTK_WCT.cpp gives their layout: code partitions,
// FDM 4 / FDM 5 file-system area, boot-header records, list header, space
// and list pages, block tables, extended header, mapping and pattern pages,
// spare areas from MtkSpareArea.h), with the same keys, placement, limits
// and page formats but for these:
//
// Attributes of code partitions, layout 1, every code partition but the last:
//   0x80  B-Image: only the last code partition may carry it
//   0x10  U-Image: allowed before the last code partition when that one is
//         a B-Image (the last such partition is the U-Image), else refused
// Placement, FDM 5: a code partition from 1 on with attribute 0x40 has its
//   blocks rotated by one after it is placed: block start + i on the
//   physical block (and map-table index) of start + i + 1, its last block
//   on those of its first. The next partition's map-table position follows
//   from the rotated entries.
// Block tables, layout 1: a partition with attribute 0x01 or 0x40.
// Space page, the 16 bytes at 128 (layouts 1 and 2):
//   u32 first, u32 last block value of the U-Image (else 8 x 0xFF), then
//   u32 first, u32 last block value of the last code partition when it is a
//   B-Image (else 8 x 0xFF).
//   Layout 1: slots of partitions 3 .. below limit = N (N - 1 with a last
//   B-Image), the U-Image's own slot 12 zero bytes; count at 4 = limit - 3,
//   one less with a U-Image. Layout 2: slots and count as scheme 178.
// List page, layout 1: entries of partitions 2 .. below limit (as above);
//   the U-Image's entry (block value and tag) stays the image's; tail at
//   160 = limit - 2, one less with a U-Image.
// Extended header (layout 1): each of the two header blocks gets its own
//   image page patched (block values of partition 1 at 32 + 8j and of its
//   last block at 108), on page "Ex-Header Addr" / main bytes and, only when
//   the 128 bytes cross that page's end, the page after it. The boot-header
//   XOR at record offset 24 uses the header of block "Ex-Header Block" (low
//   half) patched for the socket.
// Blocks no partition or region places translate to all ones on every
// socket: the job leaves them out there.
#include "BBMgr_MTK_WCT_V306.h"

#include <cstring>

#include "BBSchemeFrame.h"
#include "seams/console.h"
#include "seams/ose.h"

BB_SCHEME_REGISTER(BBMgr_MTK_WCT_V306, 185, "MTK WCT/SE2/CS5 Style V306", "BBMgr_MTK_WCT_V306");

namespace {

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

const char* BBMgr_MTK_WCT_V306::FileName() const { return _BBFileName; }

BBMgr_MTK_WCT_V306::~BBMgr_MTK_WCT_V306() { dbgprintf("BBMgr_MTK_WCT_V306: dtor\n"); }

void BBMgr_MTK_WCT_V306::CheckCodeAttributes() {
    m_uimage_part = -1;
    if (Layout() != 1) {
        MtkWctCore::CheckCodeAttributes();
        return;
    }
    const bool bimage = LastIsBImage();
    for (uint32_t i = 0; i + 1 < m_num_code_partitions; ++i) {
        if ((m_dwPartitionAttr[i] & 0x80) != 0)
            Refuse(ERR_SPECIAL_FEATURE, __LINE__, "B-Image is not the last code image");
        if ((m_dwPartitionAttr[i] & 0x10) != 0) {
            if (!bimage) Refuse(ERR_SPECIAL_FEATURE, __LINE__, "U-Image is not the last code image");
            m_uimage_part = static_cast<int32_t>(i);
        }
    }
}

// One 128-byte working buffer for the in-place patches of every socket.
void BBMgr_MTK_WCT_V306::PrepareExHeaders() {
    uint8_t*& h = m_ex_header_data[0];
    if (h == nullptr) h = static_cast<uint8_t*>(ModuleTake(kExHeaderBytes, "extended headers"));
    std::memset(h, 0xFF, kExHeaderBytes);
}

// The replacement records of a new set of devices start empty.
void BBMgr_MTK_WCT_V306::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    if (!Fdm5()) return;
    for (uint32_t s = 0; s < 4; ++s) {
        if (m_dwReMapIndex[s] != nullptr) std::memset(m_dwReMapIndex[s], 0xFF, m_blk_bad_max * sizeof(ReMapRecord));
        m_remap_count[s] = 0;
    }
}

// Block start + i takes the entries of start + i + 1, the last block those
// of the first: every block keeps one physical block of the partition. A
// block that the rotation leaves without one (an entry past the device,
// placed on a block the job does not program) fails the socket when the job
// programs it, as placement does.
void BBMgr_MTK_WCT_V306::AfterCodePartition(uint32_t s, uint32_t p) {
    if ((m_dwPartitionAttr[p] & 0x40) == 0) return;
    const uint32_t start = m_dwPartitionStartBlock[p], end = PartEnd(p);
    if (start == 0xFFFFFFFFu || end <= start + 1) return;
    for (uint32_t* map : {m_dwBlockMap[s], m_dwMapTableIndex[s]}) {
        const uint32_t first = map[start];
        std::memmove(map + start, map + start + 1, (end - start - 1) * sizeof(uint32_t));
        map[end - 1] = first;
    }
    for (uint32_t b = start; b < end; ++b)
        if (m_dwBlockMap[s][b] == 0xFFFFFFFFu) MapTo(s, b, 0xFFFFFFFFu);
}

bool BBMgr_MTK_WCT_V306::ExHeaderPage(uint32_t page) const {
    const uint32_t main = m_mainarea_sz_bytes, a = m_ex_addr / main, o = m_ex_addr % main;
    return page == a || (o + kExHeaderBytes > main && page == a + 1);
}

// The header bytes of this very page patched: in place when the header
// lies in the page, else through the working buffer (the page's part of the
// 128 bytes at its place in the header, patched, copied back).
void BBMgr_MTK_WCT_V306::PutExHeader(uint8_t* buf, uint32_t s, uint32_t page) {
    const uint32_t main = m_mainarea_sz_bytes, a = m_ex_addr / main, o = m_ex_addr % main;
    if (o + kExHeaderBytes <= main) {
        PatchExHeader(buf + o, s);
        return;
    }
    uint8_t* h = m_ex_header_data[0];
    const uint32_t head = main - o, rest = kExHeaderBytes - head;
    if (page == a) {
        std::memcpy(h, buf + o, head);
        PatchExHeader(h, s);
        std::memcpy(buf + o, h, head);
    } else {
        std::memcpy(h + head, buf, rest);
        PatchExHeader(h, s);
        std::memcpy(buf, h + head, rest);
    }
}

// The header of block m_ex_header0 as the image has it, patched for the
// socket, made when the boot header asks for it.
const uint8_t* BBMgr_MTK_WCT_V306::ExHeaderOf(uint32_t s) {
    uint8_t* h = m_ex_header_data[0];
    GetExtBlkData(h);
    PatchExHeader(h, s);
    return h;
}

void BBMgr_MTK_WCT_V306::MakeSpacePage(uint8_t* buf, uint32_t s) {
    const uint32_t N = m_num_code_partitions;
    const bool bimage = LastIsBImage();
    uint32_t limit = N, count = N - 2;
    int64_t uimage = -1;
    if (Layout() == 1) {
        limit = bimage ? N - 1 : N;
        uimage = UImageBelow(limit);
        count = limit - 3 - (uimage >= 0 ? 1 : 0);
    }
    uint8_t block[16];
    std::memset(block, 0xFF, sizeof block);
    const auto ends = [&](uint8_t* at, uint32_t p) {
        const uint64_t start = m_dwPartitionStartBlock[p];
        Put32(at, BlockValue(s, start));
        Put32(at + 4, BlockValue(s, start + m_dwPartitionSize[p] - 1));
    };
    if (uimage >= 0) ends(block, static_cast<uint32_t>(uimage));
    if (bimage) ends(block + 8, N - 1);
    WriteSpacePage(buf, s, limit, count, uimage, block);
}

void BBMgr_MTK_WCT_V306::MakeListPage(uint8_t* buf, uint32_t s) {
    if (Layout() != 1) {
        MtkWctCore::MakeListPage(buf, s);
        return;
    }
    const uint32_t N = m_num_code_partitions;
    const uint32_t limit = LastIsBImage() ? N - 1 : N;
    const int64_t uimage = UImageBelow(limit);
    WriteListPage(buf, s, limit, limit - 2 - (uimage >= 0 ? 1 : 0), uimage);
}
