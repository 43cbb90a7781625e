// The base of every bad-block scheme: construction values, the four
// per-socket bad-block lists and their checks, the log of the lists, page
// supply from the host's image window, the skip translation, the user-data
// size check and required Special Features.
#include "BadBlockMgr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "LM_Phapi.h"
#include "bbm/bbm_text.h"
#include "seams/console.h"
#include "seams/ose.h"

namespace {

constexpr const char* kFile = "BadBlockMgr";

// The address a failure report names for a logical block: block in bits
// 31..12, page (0) in bits 11..0.
constexpr uint32_t BlockAddress(uint32_t block) { return block << 12; }

const char* SpareAreaName(uint32_t v) {
    switch (v) {
        case 0: return "unused";
        case 1: return "enabled";
        case 2: return "ecc";
        case 3: return "ecc linux";
        case 4: return "update ecc field";
        case 5: return "ecc imx31";
        default: return "unkonw option";
    }
}

unsigned ActiveDuts() {
    if (!LM_Phapi::m_initialized) LM_Phapi::Initialize();
    return LM_Phapi::ActiveDUTMaskGet();
}

// A plain decimal number that fits in 32 bits.
bool ParseDecimalU32(const char* text, uint32_t* value) {
    if (text == nullptr || *text == '\0') return false;
    uint64_t v = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return false;
        v = v * 10 + static_cast<uint64_t>(*c - '0');
        if (v > 0xFFFFFFFFu) return false;
    }
    *value = static_cast<uint32_t>(v);
    return true;
}

}  // namespace

const char* const BadBlockMgr::m_spec_func_RBA_start = "RBA area: Start block";
const char* const BadBlockMgr::m_spec_func_RBA_size = "RBA area: Number of blocks";
const char* const BadBlockMgr::m_spec_func_UBA_start = "UBA area: Start block";
const char* const BadBlockMgr::m_spec_func_BB_type = "Bad block handling type";
const char* const BadBlockMgr::m_spec_func_spare_area_type = "Spare area";
const char* const BadBlockMgr::m_spec_func_needed_good_blk_start = "Required good block area: Start block";
const char* const BadBlockMgr::m_spec_func_needed_good_blk_size = "Required good block area: Number of blocks";

// ---------------------------------------------------------------- life

BadBlockMgr::BadBlockMgr(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                         uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi,
                         uint8_t dataWidth, uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                         uint32_t dieImgEnd, uint32_t wholeUserDataSize, uint32_t markOffset)
    : m_dev_blocks(devBlocks),
      m_img_blocks(imgBlocks),
      m_die_avail_start(dieAvailStart),
      m_die_img_start(dieImgStart),
      m_whole_user_data_sz(wholeUserDataSize),
      m_die_avail_end(dieAvailEnd),
      m_die_img_end(dieImgEnd),
      m_pages_per_blk(pagesPerBlock),
      m_mainarea_sz_words(mainAreaWords),
      m_mainarea_sz_words_dup(mainAreaWords),
      m_spare_sz_words(spareAreaWords),
      m_page_sz_words(mainAreaWords + spareAreaWords),
      m_mainarea_sz_bytes(mainAreaWords * dataWidth / 8),
      m_spare_sz_bytes(spareAreaWords * dataWidth / 8),
      m_page_buf_sz_bytes((mainAreaWords + spareAreaWords) * (dataWidth / 8u)),
      m_page_sz_bytes((mainAreaWords + spareAreaWords) * (dataWidth / 8u)),
      m_dev_word_size(dataWidth / 8u),
      m_dev_data_width(dataWidth),
      m_spare_area_prog(0),
      m_blk_bad_max(blkBadMax),
      m_needed_good_blk_start(0),
      m_needed_good_blk_size(0),
      m_bbm_initialized(0),
      m_host_p(flashApi),
      m_bad_blk_list_p{},
      m_bad_blk_listed{},
      m_bad_blk_found{},
      m_bb_mark_offset(markOffset),
      m_post_info_count(0) {}

BadBlockMgr::~BadBlockMgr() {
    dbgprintf("BadBlockMgr: dtor\n");
    for (BB_LIST_ENTRY*& list : m_bad_blk_list_p) {
        ose::heap_free(list);
        list = nullptr;
    }
    if (LM_Phapi::m_BBMgr_p == this) LM_Phapi::m_BBMgr_p = nullptr;
}

void* BadBlockMgr::operator new(size_t size, ALIGNED_BUF_E) {
    void* block = size <= 0xFFFFFFFFu ? LM_Phapi::AlignedBufGet(static_cast<unsigned>(size)) : nullptr;
    // Without a host the pool only prints its refusal; never construct into nothing.
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void BadBlockMgr::operator delete(void* block, ALIGNED_BUF_E) noexcept { LM_Phapi::AlignedBufFree(block); }

void BadBlockMgr::operator delete(void* block) noexcept { LM_Phapi::AlignedBufFree(block); }

void BadBlockMgr::DeleteObj() {
    this->~BadBlockMgr();
    LM_Phapi::AlignedBufFree(this);
}

void BadBlockMgr::Raise(uint32_t code, uint16_t line, const char* msg) const {
    if (m_host_p != nullptr) m_host_p->ExceptionThrow(code, line, kFile, msg);
    ExcErrorMsg(code, line, kFile, msg);
    // No host at all: nothing can take the error.
    std::abort();
}

// ---------------------------------------------------------------- Initialize and the lists

void BadBlockMgr::Initialize() {
    uint32_t v = 0;
    m_needed_good_blk_start = 0;
    m_needed_good_blk_size = 0;
    if (m_host_p->SFValueGet(m_spec_func_needed_good_blk_start, &v)) m_needed_good_blk_start = v;
    if (m_host_p->SFValueGet(m_spec_func_needed_good_blk_size, &v)) m_needed_good_blk_size = v;
    // In 64 bits: a start near the top of the range must not wrap into the device.
    if (uint64_t{m_needed_good_blk_start} + m_needed_good_blk_size > m_dev_blocks)
        Raise(ERR_SPECIAL_FEATURE, __LINE__, "NeededGoodBlock area exceeds device size.");

    m_spare_area_prog = 1;
    if (m_host_p->SFValueGet(m_spec_func_spare_area_type, &v)) {
        char line[64];
        std::snprintf(line, sizeof line, "Spare Area settings = %s", SpareAreaName(v));
        m_host_p->EvtLogPost(line);
        dbgprintf("Please note spare area will normally programmed even set as DISABLED unless BBM has other "
                  "handling\n");
    }
    dbgprintf("BadBlockMgr: _BB_DEBUG defined, parameterchecks are enabled\n");

    // A second Initialize keeps the lists it made the first time (their size
    // cannot change) and empties them.
    const uint64_t entries = uint64_t{m_blk_bad_max} + 1;
    for (uint32_t i = 0; i < 4; ++i) {
        if (m_bad_blk_list_p[i] == nullptr) {
            m_bad_blk_list_p[i] = static_cast<BB_LIST_ENTRY*>(ose::heap_alloc(entries * sizeof(BB_LIST_ENTRY)));
            if (m_bad_blk_list_p[i] == nullptr)
                Raise(ERR_SPECIAL_FEATURE, __LINE__, "No enough memory for the bad block lists");
        }
        std::memset(m_bad_blk_list_p[i], 0, entries * sizeof(BB_LIST_ENTRY));
        m_bad_blk_listed[i] = 0;
        m_bad_blk_found[i] = 0;
    }

    m_post_info_count = 0;
    m_bbm_initialized = 1;
    if (!LM_Phapi::m_initialized) LM_Phapi::Initialize();
    LM_Phapi::m_BBMgr_p = this;
}

// Only sockets in the job get entries: a socket that is out (never in the
// job, or already taken out) keeps what was recorded while it was in, so a
// socket never in the job has an empty list and is never failed.
int BadBlockMgr::ReportBadBlock(uint16_t dutMask, uint32_t block) {
    if (m_bbm_initialized == 0) Raise(ERR_ASSERT, __LINE__, "not intialized");
    const unsigned takes = dutMask & ActiveDuts();
    for (uint32_t i = 0; i < 4; ++i) {
        if ((takes & (1u << i)) == 0) continue;
        if (m_bad_blk_listed[i] <= m_blk_bad_max) {
            m_bad_blk_list_p[i][m_bad_blk_listed[i]].block = block;
            ++m_bad_blk_listed[i];
        }
        ++m_bad_blk_found[i];
    }
    return 0;
}

void BadBlockMgr::NewDevicesNotify() {
    if (m_bbm_initialized == 0) Raise(ERR_ASSERT, __LINE__, "not intialized");
    const uint64_t entries = uint64_t{m_blk_bad_max} + 1;
    for (uint32_t i = 0; i < 4; ++i) {
        std::memset(m_bad_blk_list_p[i], 0, entries * sizeof(BB_LIST_ENTRY));
        m_bad_blk_listed[i] = 0;
        m_bad_blk_found[i] = 0;
    }
}

bool BadBlockMgr::BadBlocksReadNotify() {
    bool stop = false;
    for (uint32_t i = 0; i < 4; ++i) {
        const int s = static_cast<int>(SocketNumChange(i + 1));
        char line[96];
        line[0] = '\0';
        if (m_bad_blk_listed[i] > m_blk_bad_max) {
            std::snprintf(line, sizeof line, "To many bad blocks on Skt%d, need:%u blocks", s,
                          m_bad_blk_listed[i] + 1);
            m_bad_blk_listed[i] = m_blk_bad_max;
        } else if (m_bad_blk_listed[i] == 0) {
            continue;
        } else {
            const uint64_t areaEnd = uint64_t{m_needed_good_blk_start} + m_needed_good_blk_size;
            for (uint32_t k = 0; k < m_bad_blk_listed[i]; ++k) {
                const uint32_t b = m_bad_blk_list_p[i][k].block;
                if (b == 0) {
                    std::snprintf(line, sizeof line, "Block 0 is bad on Skt%d", s);
                    break;
                }
                if (b >= m_needed_good_blk_start && b < areaEnd) {
                    std::snprintf(line, sizeof line, "Bad block in Required good block area on Skt%d", s);
                    break;
                }
            }
            if (line[0] == '\0') continue;
        }
        m_host_p->EvtLogPost(line);
        if (!m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << i), 0, 1)) stop = true;
    }
    return stop;
}

// ---------------------------------------------------------------- logging

void BadBlockMgr::PostBadBlockInfo() {
    ++m_post_info_count;
    uint32_t most = 0;
    for (uint32_t n : m_bad_blk_listed) most = n > most ? n : most;
    const size_t bufLen = 60 + 8 * size_t{most};
    bbm::HeapBuffer buf(bufLen);
    if (buf.Data() == nullptr) Raise(ERR_SPECIAL_FEATURE, __LINE__, "No enough memory for the bad block info text");

    const unsigned active = ActiveDuts();
    bbm::TextBuilder text(buf.Data(), bufLen);
    for (uint32_t i = 0; i < 4; ++i) {
        text.Clear();
        text.Append("Skt%d bad blocks= ", static_cast<int>(SocketNumChange(i + 1)));
        if ((active & (1u << i)) != 0) {
            text.Append("<%2u>", m_bad_blk_found[i]);
            if (m_bad_blk_found[i] > m_bad_blk_listed[i]) text.Append(" found(only %2u listed)", m_bad_blk_listed[i]);
        } else {
            text.Append("<disabled> ");
        }
        for (uint32_t k = 0; k < m_bad_blk_listed[i]; ++k) {
            if (text.Length() + 6 >= bufLen)
                ExcErrorMsg(ERR_ASSERT, __LINE__, kFile, "assert failed: strlen(msg)+6 < buf_len");
            text.Append(" %u,", m_bad_blk_list_p[i][k].block);
        }
        if (bufLen > kLogLineMax)
            MgrLogMsg(text.Text(), static_cast<int>(bufLen));
        else
            m_host_p->EvtLogPost(text.Text());
    }
}

// Pieces of at most 85 characters until the text is used up, each ending
// after the last comma among its first 85 characters, or cut at 85 when
// there is none.
void BadBlockMgr::MgrLogMsg(const char* text, int length) {
    if (text == nullptr) return;
    const size_t n = length > 0 ? strnlen(text, static_cast<size_t>(length)) : 0;
    if (length <= 0 || n <= kLogLineMax) {
        m_host_p->EvtLogPost(text);
        return;
    }
    bbm::HeapBuffer piece(kLogLineMax + 1);
    if (piece.Data() == nullptr) Raise(ERR_SPECIAL_FEATURE, __LINE__, "No enough memory for the log text");
    size_t pos = 0;
    while (pos < n) {
        size_t len = n - pos;
        if (len > kLogLineMax) {
            len = kLogLineMax;
            for (size_t c = pos + kLogLineMax - 1; c > pos; --c) {
                if (text[c] == ',') {
                    len = c - pos + 1;
                    break;
                }
            }
        }
        std::memcpy(piece.Data(), text + pos, len);
        piece.Data()[len] = '\0';
        m_host_p->EvtLogPost(piece.Data());
        pos += len;
    }
}

// ---------------------------------------------------------------- page supply

uint32_t BadBlockMgr::NumWordsProgPerPageGet(uint32_t, uint32_t) {
    return m_mainarea_sz_words + (m_spare_area_prog != 0 ? m_spare_sz_words : 0);
}

uint32_t BadBlockMgr::NumWordsReadPerPageGet(uint32_t block, uint32_t page) {
    return NumWordsProgPerPageGet(block, page);
}

// The page's bytes in the window: image offset (block x pages + page) x page
// bytes, at beg_data_p + (offset - window offset). Refused with 40: a page
// beyond the image, a block beyond both job counts, a page number at or
// beyond the pages per block, and a page not wholly inside the window.
void BadBlockMgr::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                              ImagePageInfo& info) {
    mode = DATA_MODE_GANG;
    const uint64_t pageBytes = m_page_sz_bytes;
    const uint64_t offset = (uint64_t{block} * m_pages_per_blk + page) * pageBytes;
    const uint64_t imageBytes = uint64_t{m_img_blocks} * m_pages_per_blk * pageBytes;
    if (offset >= imageBytes) Raise(ERR_ADDR_RANGE, __LINE__, nullptr);
    const uint32_t prog = NumBlocksProgGet();
    const uint32_t read = NumBlocksReadGet();
    if (block > prog && block > read) Raise(ERR_ADDR_RANGE, __LINE__, nullptr);
    if (page >= m_pages_per_blk) Raise(ERR_ADDR_RANGE, __LINE__, nullptr);

    const uint64_t windowStart = uint64_t{info.beg_offset_hi} << 32 | info.beg_offset_lo;
    if (info.beg_data_p == nullptr || info.end_data_p == nullptr || info.end_data_p < info.beg_data_p)
        Raise(ERR_ADDR_RANGE, __LINE__, nullptr);
    const uint64_t windowBytes = static_cast<uint64_t>(info.end_data_p - info.beg_data_p) + 1;
    if (offset < windowStart) Raise(ERR_ADDR_RANGE, __LINE__, nullptr);
    const uint64_t rel = offset - windowStart;
    if (rel > windowBytes || pageBytes > windowBytes - rel) Raise(ERR_ADDR_RANGE, __LINE__, nullptr);

    uint8_t* const p = info.beg_data_p + rel;
    for (int i = 0; i < 4; ++i) data[i] = p;
}

void BadBlockMgr::PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info) {
    DATA_MODE_E mode;
    uint8_t* ptrs[4];
    BadBlockMgr::PageDataGet(block, page, mode, ptrs, info);
    data = ptrs[0];
}

// ---------------------------------------------------------------- translation

// Logical block b of socket i, pushed past every listed bad block x with
// start <= x <= b, repeated over the newly passed range until none is
// passed. Blocks below start keep their numbers. Stops as soon as the block
// reaches the device end: it can only grow from there.
uint64_t BadBlockMgr::SkipRuleBlock(uint32_t socketIndex, uint32_t block, uint32_t start) const {
    uint64_t physical = block;
    const BB_LIST_ENTRY* list = m_bad_blk_list_p[socketIndex];
    if (list == nullptr) return physical;
    const uint32_t n = m_bad_blk_listed[socketIndex];
    uint64_t from = start;
    for (;;) {
        const uint64_t upTo = physical;
        uint32_t k = 0;
        for (uint32_t j = 0; j < n; ++j)
            if (list[j].block >= from && list[j].block <= upTo) ++k;
        if (k == 0) break;
        physical = upTo + k;
        from = upTo + 1;
        if (physical >= m_dev_blocks) break;
    }
    return physical;
}

uint32_t BadBlockMgr::NoPhysicalBlock(uint32_t socketIndex, uint32_t logicalBlock) {
    const uint8_t bit = static_cast<uint8_t>(1u << socketIndex);
    if ((ActiveDuts() & bit) != 0) {
        char line[80];
        std::snprintf(line, sizeof line, "No good block left on Skt%d for logical block %u",
                      static_cast<int>(SocketNumChange(socketIndex + 1)), logicalBlock);
        m_host_p->EvtLogPost(line);
        // The host takes the socket out; whether it says stop or go on, the
        // other sockets keep their blocks.
        (void)m_host_p->MisCompare(READ, bit, BlockAddress(logicalBlock), 1);
    }
    return kNoPhysicalBlock;
}

void BadBlockMgr::BlockNumTranslate_Skip(uint32_t block, uint32_t physical[4], uint32_t start) {
    for (uint32_t i = 0; i < 4; ++i) {
        const uint64_t p = SkipRuleBlock(i, block, start);
        physical[i] = p < m_dev_blocks ? static_cast<uint32_t>(p) : NoPhysicalBlock(i, block);
    }
}

// ---------------------------------------------------------------- settings

uint32_t BadBlockMgr::UserDataSizeCheck(uint32_t max) {
    const char* sizeText = m_host_p->JobStringGet(JOB_STRING_IMAGE_SIZE);
    uint32_t size = 0;
    char msg[200];
    if (!ParseDecimalU32(sizeText, &size)) {
        std::snprintf(msg, sizeof msg, "User data image size is not a decimal number: \"%.64s\"",
                      sizeText != nullptr ? sizeText : "");
        Raise(ERR_USER_DATA_SIZE, __LINE__, msg);
    }
    const char* text = nullptr;
    uint32_t provided = 0, limit = 0;
    if (m_whole_user_data_sz == 0) {
        if (size > max) {
            text = "User data image size exceeds maximum available size";
            provided = size;
            limit = max;
        }
    } else if (size > m_whole_user_data_sz) {
        text = "Whole user data image size exceeds whole maximum available size on the devic";
        provided = size;
        limit = m_whole_user_data_sz;
    } else {
        const uint32_t avail = m_die_avail_end - m_die_avail_start;
        const uint32_t image = m_die_img_end - m_die_img_start;
        if (image > avail) {
            text = "User data image size for the Die exceeds maximum available size on the Die";
            provided = image;
            limit = avail;
        } else if (avail > max) {
            text = "User data image size exceeds maximum available size on the Die for the requirement of the "
                   "BadBlockScheme";
            provided = avail;
            limit = max;
        }
    }
    if (text != nullptr) {
        std::snprintf(msg, sizeof msg, "%s (%u bytes provided, %u bytes max)", text, provided, limit);
        Raise(ERR_USER_DATA_SIZE, __LINE__, msg);
    }
    return size;
}

int BadBlockMgr::SFValueGetPrivate(const char* name, uint32_t* value, uint16_t line, const char* file) {
    if (m_host_p->SFValueGet(name, value)) return 1;
    char msg[160];
    std::snprintf(msg, sizeof msg, "Missing parameter: %s", name != nullptr ? name : "");
    m_host_p->ExceptionThrow(ERR_SPECIAL_FEATURE, line, file, msg);
    std::abort();  // ExceptionThrow never returns
}
