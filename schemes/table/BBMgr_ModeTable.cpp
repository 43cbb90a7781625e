// The mode-table schemes' layout (one table page per socket, every byte not
// named below 0xFF up to the end of the page, spare area included; nothing
// byte-swapped on a 16-bit bus, no ECC):
//
//   byte 0       13 ASCII characters: the scheme's magic text
//   byte 13      0x00
//   bytes 14-15  FF FF
//   byte 16      count = listed bad blocks + 1: one byte (its low 8 bits) or
//                two, low byte first
//   then         00 00
//   then         one entry per listed bad block, in list order: the
//                physical block number's low 16 bits, low byte first
//
// With o = "device blocks offset" and avail = device blocks - o - bad
// blocks allowed: image block b lands on skip position b + o + 1 (the
// (b + o + 2)-th good block). With o = 0 the job has one more logical block,
// the last, min(image blocks, avail): the table block on skip position 0,
// every page of it carrying the table page. With o > 0 there is no table and
// the first o + 1 good blocks stay untouched.
#include "BBMgr_ModeTable.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "seams/console.h"

namespace {

bool AllFF(const uint8_t* p, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i)
        if (p[i] != 0xFF) return false;
    return true;
}

}  // namespace

BBMgr_ModeTable::~BBMgr_ModeTable() {
    dbgprintf(m_design.dtorLine);
    for (uint8_t*& p : m_tbl_page_p) {
        delete[] p;
        p = nullptr;
    }
}

void BBMgr_ModeTable::RaiseHere(uint32_t code, uint16_t line, const char* msg) const {
    m_host_p->ExceptionThrow(code, line, m_design.fileName, msg);
    std::abort();  // the host never returns from a raise
}

void BBMgr_ModeTable::Initialize() {
    BadBlockMgr::Initialize();
    for (uint8_t*& p : m_tbl_page_p) {
        if (p != nullptr) continue;
        p = new (std::nothrow) uint8_t[m_page_sz_bytes];
        if (p == nullptr) RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, "Not enough memory for the bad block table page");
    }
    uint32_t offset = 0;
    if (m_host_p->SFValueGet(m_spec_func_offset, &offset)) m_dev_blocks_offset = offset;
    if (m_blk_bad_max >= m_dev_blocks || m_dev_blocks_offset >= m_dev_blocks - m_blk_bad_max) {
        char msg[160];
        std::snprintf(msg, sizeof msg,
                      "device blocks offset %u leaves no block for the image: the device has %u blocks, %u of them "
                      "kept for bad blocks",
                      m_dev_blocks_offset, m_dev_blocks, m_blk_bad_max);
        RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, msg);
    }
    if (m_design.selectsTableBlock) {
        const uint32_t n = NumBlocksProgGet();
        if (n > 0) {
            m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, n - 1, true);
            m_host_p->BlockSelectSet(BLOCK_LIST_ERASE, n - 1, true);
            m_host_p->BlockSelectCommit();
        }
    }
}

uint32_t BBMgr_ModeTable::NumBlocksReadGet() {
    const uint32_t avail = m_dev_blocks - m_dev_blocks_offset - m_blk_bad_max;
    return m_img_blocks < avail ? m_img_blocks : avail;
}

uint32_t BBMgr_ModeTable::NumBlocksProgGet() {
    return NumBlocksReadGet() + (m_dev_blocks_offset == 0 ? 1u : 0u);
}

void BBMgr_ModeTable::BlockNumTranslate(uint32_t block, uint32_t physical[4]) {
    if (IsTableBlock(block)) {
        BBMgr_Skip::BlockNumTranslate(0, physical);
        return;
    }
    BBMgr_Skip::BlockNumTranslate(block + m_dev_blocks_offset + 1, physical);
}

void BBMgr_ModeTable::BuildTablePage(uint32_t socket) {
    uint8_t* const page = m_tbl_page_p[socket];
    const uint32_t size = m_page_sz_bytes;
    std::memset(page, 0xFF, size);
    std::memcpy(page, m_design.magic, 13);
    page[13] = 0x00;
    const uint32_t listed = m_bad_blk_listed[socket];
    const uint32_t count = listed + 1;
    uint32_t at = 16;
    page[at++] = static_cast<uint8_t>(count);
    if (m_design.countBytes == 2) page[at++] = static_cast<uint8_t>(count >> 8);
    page[at++] = 0x00;
    page[at++] = 0x00;
    const BB_LIST_ENTRY* list = m_bad_blk_list_p[socket];
    for (uint32_t j = 0; j < listed && list != nullptr && at + 2 <= size; ++j, at += 2) {
        page[at] = static_cast<uint8_t>(list[j].block);
        page[at + 1] = static_cast<uint8_t>(list[j].block >> 8);
    }
}

bool BBMgr_ModeTable::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    for (uint32_t i = 0; i < 4; ++i) BuildTablePage(i);
    return false;
}

void BBMgr_ModeTable::ReportCoveredImageBlock(const ImagePageInfo& info) {
    const uint32_t covered = NumBlocksReadGet();
    if (covered >= m_img_blocks || info.beg_data_p == nullptr || info.end_data_p < info.beg_data_p) return;
    const uint64_t blockBytes = uint64_t{m_pages_per_blk} * m_page_sz_bytes;
    const uint64_t windowStart = uint64_t{info.beg_offset_hi} << 32 | info.beg_offset_lo;
    const uint64_t windowEnd = windowStart + static_cast<uint64_t>(info.end_data_p - info.beg_data_p) + 1;
    const uint64_t from = std::max(uint64_t{covered} * blockBytes, windowStart);
    const uint64_t to = std::min((uint64_t{covered} + 1) * blockBytes, windowEnd);
    if (from >= to || AllFF(info.beg_data_p + (from - windowStart), to - from)) return;
    char line[160];
    std::snprintf(line, sizeof line,
                  "Image block %u is not programmed: the bad-block table takes its logical place\n", covered);
    m_host_p->EvtLogPost(line);
}

void BBMgr_ModeTable::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                  ImagePageInfo& info) {
    if (block >= NumBlocksProgGet() || page >= m_pages_per_blk) RaiseHere(ERR_ADDR_RANGE, __LINE__, nullptr);
    if (!IsTableBlock(block)) {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        return;
    }
    if (page == 0) ReportCoveredImageBlock(info);
    mode = DATA_MODE_SET;
    for (uint32_t i = 0; i < 4; ++i) data[i] = m_tbl_page_p[i];
}
