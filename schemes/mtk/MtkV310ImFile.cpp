// Scheme 232: reading the IM file (layout at the top of BBMgr_MTK_WCT_V310.cpp).
// Every count and index the file gives is bounded by the image and the
// device before it sizes a table or a loop: an IM file outside those bounds
// is refused with 553 "IM File Error.\n".
#include <cstdio>
#include <cstring>

#include "BBMgr_MTK_WCT_V310.h"
#include "MtkSpareArea.h"
#include "seams/console.h"

namespace {
uint32_t Le16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
}  // namespace

// offset is a raw image offset (spare areas counted). mainOnly gathers the
// bytes from main areas only, skipping every spare area (an offset inside
// one starts at the next page). On a 16-bit bus swap16 exchanges the bytes
// of every pair; swap32 then turns every four little-endian bytes into a
// host u32.
bool BBMgr_MTK_WCT_V310::GetImageData(uint64_t offset, uint8_t* buf, uint32_t size, bool mainOnly, bool swap32,
                                      bool swap16) {
    if (offset >= uint64_t{m_dev_blocks} * BlockBytes() || buf == nullptr || size == 0) {
        dbgprintf("offset %llu pbuf 0x%p size %u\n", static_cast<unsigned long long>(offset), static_cast<void*>(buf),
                  size);
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Invalid parameter for GetImageData.\n");
    }
    const auto fetch = [&](uint64_t at, uint8_t* to, uint32_t n) {
        if (m_host_p->ImageBufGet(at, to, n) != n) Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Size unmatch.\n");
    };
    if (!mainOnly) {
        fetch(offset, buf, size);
    } else {
        const uint64_t pageBytes = m_page_sz_bytes;
        uint64_t at = offset;
        uint32_t done = 0;
        while (done < size) {
            const uint64_t pageStart = at / pageBytes * pageBytes;
            const uint64_t inPage = at - pageStart;
            if (inPage >= m_mainarea_sz_bytes) {
                at = pageStart + pageBytes;
                continue;
            }
            const uint64_t room = m_mainarea_sz_bytes - inPage;
            const uint32_t n = static_cast<uint32_t>(room < size - done ? room : size - done);
            fetch(at, buf + done, n);
            done += n;
            at = pageStart + pageBytes;
        }
    }
    if (swap16 && m_dev_word_size == 2) mtk::SwapBuff(buf, size);
    if (swap32)
        for (uint32_t i = 0; i + 4 <= size; i += 4) {
            const uint32_t v = Le32(buf + i);
            std::memcpy(buf + i, &v, 4);
        }
    return true;
}

void BBMgr_MTK_WCT_V310::ReadImFile() {
    GetImageData(0, m_imHeader, sizeof m_imHeader, true, false, true);
    const uint8_t* h = m_imHeader;
    const uint32_t pageSize = Le16(h), blockSize = Le16(h + 2), ioWidth = h[8];
    const uint32_t featureSet = h[9] | uint32_t{h[10]} << 8 | uint32_t{h[11]} << 16;
    const uint32_t fdmVer = Le16(h + 12), eccVer = Le16(h + 14), imexVer = Le32(h + 16);
    dbgprintf("BBMgr_MTK_WCT_V310::Initialize() pageSize %u fdmVer %u \n", pageSize, fdmVer);
    if (featureSet != 0 || fdmVer != 0x500 || eccVer != 3 || imexVer != 1) {
        dbgprintf("IM File is not supported. FeatureSet 0x%X FDMVer 0x%X ECCVer 0x%X IMEXVer 0x%X\n", featureSet,
                  fdmVer, eccVer, imexVer);
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, "IM File is not supported");
    }
    if (blockSize != m_pages_per_blk * m_mainarea_sz_bytes / 1024 || pageSize != m_mainarea_sz_bytes ||
        ioWidth != m_dev_data_width) {
        dbgprintf("IM File is unmatch with device. blockSize 0x%X pageSize 0x%X ioWidth 0x%X\n", blockSize, pageSize,
                  ioWidth);
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, "IM File is unmatch with device");
    }
    const uint32_t bootOffset = Le32(h + 32), imageOffset = Le32(h + 36), ctrlOffset = Le32(h + 40);
    m_bootImageCnt = Le16(h + 44);
    m_imageCnt = Le16(h + 46);

    // The image tables (a count of 0 is refused by the read itself).
    m_pBootImage = static_cast<tImage*>(
        Take(uint64_t{sizeof(tImage)} * (m_bootImageCnt ? m_bootImageCnt : 1), 0, ERR_SPECIAL_FEATURE, "image tables"));
    GetImageData(bootOffset, reinterpret_cast<uint8_t*>(m_pBootImage), 16 * m_bootImageCnt, true, true, true);
    mImage = static_cast<tImage*>(
        Take(uint64_t{sizeof(tImage)} * (m_imageCnt ? m_imageCnt : 1), 0, ERR_SPECIAL_FEATURE, "image tables"));
    GetImageData(imageOffset, reinterpret_cast<uint8_t*>(mImage), 16 * m_imageCnt, true, true, true);
    m_codeImageCnt = m_imageCnt;
    for (uint32_t i = 0; i < m_imageCnt; ++i)
        if ((mImage[i].attr & 0x04) != 0) {
            m_codeImageCnt = i;
            break;
        }
    m_fsImageCnt = m_imageCnt - m_codeImageCnt;
    dbgprintf("BBMgr_MTK_WCT_V310::Initialize() m_codeImageCnt %u m_fsImageCnt %u \n", m_codeImageCnt, m_fsImageCnt);

    // Every image inside the logical blocks a job programs, its reserve
    // inside the device; the generated pages must hold every record.
    const auto inside = [&](const tImage& m) {
        return uint64_t{m.start} + m.blocks <= NumBlocksProgGet() && m.maxBlocks <= m_dev_blocks;
    };
    for (uint32_t i = 0; i < m_bootImageCnt; ++i)
        if (!inside(m_pBootImage[i])) ImError(__LINE__);
    for (uint32_t i = 0; i < m_imageCnt; ++i)
        if (!inside(mImage[i])) ImError(__LINE__);
    if (20ull * m_bootImageCnt - 4 > m_mainarea_sz_bytes || 16ull * m_codeImageCnt + 28 > m_mainarea_sz_bytes)
        ImError(__LINE__);

    // The control list: size, then size physical blocks of the device.
    uint32_t size = 0;
    GetImageData(ctrlOffset, reinterpret_cast<uint8_t*>(&size), 4, true, true, true);
    dbgprintf("BBMgr_MTK_WCT_V310::Initialize() m_ctrlInfo.size %u \n", size);
    if (size > m_dev_blocks) ImError(__LINE__);
    uint32_t* list = static_cast<uint32_t*>(Take(4ull * (size + 1), 0, ERR_SPECIAL_FEATURE, "control list"));
    m_ctrlInfo = {size, list + 1};
    GetImageData(ctrlOffset, reinterpret_cast<uint8_t*>(list), 4 * (size + 1), true, true, true);
    list[0] = size;
    for (uint32_t v = 0; v < size; ++v)
        if (m_ctrlInfo.phyBlkIdx[v] >= m_dev_blocks) ImError(__LINE__);

    if (m_codeImageCnt != 0) InitCodeData(m_codeImageCnt);
    if (m_fsImageCnt != 0) InitFSData(m_fsImageCnt);
}

void BBMgr_MTK_WCT_V310::InitCodeData(uint32_t count) {
    // A B-Image only last; a U-Image last, or before a last B-Image.
    const bool lastIsB = (mImage[count - 1].attr & 0x80) != 0;
    for (uint32_t i = 0; i < count; ++i) {
        const bool last = i + 1 == count;
        if ((mImage[i].attr & 0x80) != 0 && !last)
            Refuse(ERR_SPECIAL_FEATURE, __LINE__, "B-Image is not the last code image");
        if ((mImage[i].attr & 0x10) != 0 && (mImage[i].attr & 0x80) == 0) {
            if (!last && !lastIsB) Refuse(ERR_SPECIAL_FEATURE, __LINE__, "U-Image is not the last code image");
            m_uImage = static_cast<int32_t>(i);
        }
    }
    uint32_t cbr = 0;
    GetImageData(uint64_t{mImage[0].start} * BlockBytes() + 20, reinterpret_cast<uint8_t*>(&cbr), 4, true, true, true);
    m_normalCBRBlockCount = cbr;
    dbgprintf("BBMgr_MTK_WCT_V310::InitCodeData() m_normalCBRBlockCount %u\n", cbr);
    if (uint64_t{mImage[0].start} + 2ull * cbr > NumBlocksProgGet()) ImError(__LINE__);
    mImage[0].maxBlocks = mImage[0].blocks;
    mImage[0].blocks = 2 * cbr;
}

void BBMgr_MTK_WCT_V310::InitFSData(uint32_t count) {
    dbgprintf("BBMgr_MTK_WCT_V310::InitFSData() Start\n");
    if (count == 0) Refuse(ERR_SPECIAL_FEATURE, __LINE__, "There is no need to make FS.\n");
    // Each region takes at least one block of its image.
    uint64_t room = 0;
    for (uint32_t f = 0; f < count; ++f) room += mImage[m_codeImageCnt + f].blocks;
    if (room > NumBlocksProgGet()) room = NumBlocksProgGet();
    m_pRegions = static_cast<Region*>(Take(sizeof(Region) * (room ? room : 1), 0, ERR_SPECIAL_FEATURE, "FS regions"));
    const uint64_t blockMain = uint64_t{m_pages_per_blk} * m_mainarea_sz_bytes;
    for (uint32_t f = 0; f < count; ++f) {
        const tImage& img = mImage[m_codeImageCnt + f];
        const uint64_t end = uint64_t{img.start} + img.blocks;
        for (uint64_t c = img.start; c < end;) {
            if (m_regionCount >= room) ImError(__LINE__);
            uint32_t w[12];
            GetImageData(c * BlockBytes(), reinterpret_cast<uint8_t*>(w), sizeof w, false, true, true);
            Region& r = m_pRegions[m_regionCount];
            r.headerBlocks = w[0], r.groups = w[1], r.tableEntries = w[2], r.dataBlocks = w[3];
            r.firstSpare = w[5], r.mapBytes = w[7];
            if (r.groups == 0 || r.groups > 8 || r.tableEntries == 0 || r.tableEntries > m_dev_blocks ||
                r.dataBlocks > r.tableEntries || r.firstSpare > r.tableEntries || r.mapBytes < 16 ||
                2ull * r.dataBlocks > r.mapBytes)
                ImError(__LINE__);
            const uint64_t mapBlocks = (r.mapBytes + blockMain - 1) / blockMain;
            const uint64_t regionEnd = c + r.headerBlocks + mapBlocks + r.dataBlocks;
            if (regionEnd > end || regionEnd == c) ImError(__LINE__);
            r.start = static_cast<uint32_t>(c);
            r.tableStart = static_cast<uint32_t>(c + r.headerBlocks);
            r.mapBlocks = static_cast<uint32_t>(mapBlocks);
            r.dataStart = static_cast<uint32_t>(r.tableStart + mapBlocks);
            r.mapPages = (r.mapBytes + m_mainarea_sz_bytes - 1) / m_mainarea_sz_bytes;
            r.table = nullptr, r.image = nullptr;
            for (uint8_t*& p : r.pages) p = nullptr;
            ++m_regionCount;  // counted now, so a refusal below gives its buffers back

            r.table = static_cast<uint32_t*>(Take(4ull * r.tableEntries, 0, ERR_SPECIAL_FEATURE, "FS block tables"));
            GetImageData(c * BlockBytes() + sizeof w, reinterpret_cast<uint8_t*>(r.table), 4 * r.tableEntries, false,
                         true, true);
            for (uint32_t e = 0; e < r.tableEntries; ++e)
                if ((r.table[e] >> 8) >= m_dev_blocks || (r.table[e] & 0xFF) >= r.groups) ImError(__LINE__);
            const uint64_t bytes = uint64_t{r.mapPages} * m_page_sz_bytes;
            r.image = static_cast<uint8_t*>(Take(bytes, 0, ERR_SPECIAL_FEATURE, "mapping-table pages"));
            GetImageData(uint64_t{r.tableStart} * BlockBytes(), r.image, static_cast<uint32_t>(bytes), false, false,
                         false);
            for (uint8_t*& p : r.pages) p = static_cast<uint8_t*>(Take(bytes, 0, ERR_SPECIAL_FEATURE, "mapping-table pages"));
            EnableBlocks(r.tableStart, static_cast<uint32_t>(regionEnd));
            c = regionEnd;
        }
    }
}
