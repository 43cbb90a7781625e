// The UBI partition header, selection and block maps (UbiPartitionFrame.h).
#include "UbiPartitionFrame.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "LM_Phapi.h"
#include "seams/console.h"

namespace ubipart {

namespace {

uint32_t GetLe(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

Frame::Frame(const Design& design, uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock,
             uint32_t blkBadMax, uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi,
             uint8_t dataWidth, uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
             uint32_t dieImgEnd, uint32_t wholeUserDataSize, uint32_t markOffset)
    : BBMgr_Qualcomm(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords, flashApi,
                     dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize, markOffset),
      m_design(design) {}

Frame::~Frame() {
    dbgprintf("%s", m_design.dtorLine);
    FreeAll();
}

void Frame::FreeAll() {
    for (uint32_t*& m : m_dwBlockMap) {
        if (m != nullptr) m_host_p->MemFree(m);
        m = nullptr;
    }
    for (uint8_t*& p : m_pPartPage) {
        if (p != nullptr) m_host_p->MemFree(p);
        p = nullptr;
    }
}

void Frame::RaiseHere(uint32_t code, uint16_t line, const char* msg) {
    m_host_p->ExceptionThrow(code, line, m_design.file, msg);
    std::abort();  // the host never returns from a raise
}

void Frame::Assert(uint16_t line, const char* text) const {
    ExcErrorMsg(ERR_ASSERT, line, m_design.file, text);
    std::abort();  // with a host the report does not return
}

uint8_t* Frame::Take(uint32_t bytes, uint32_t code, const char* what) {
    void* p = m_host_p->MemAlloc(bytes);
    if (p == nullptr) {
        FreeAll();
        RaiseHere(code, __LINE__, what);
    }
    return static_cast<uint8_t*>(p);
}

void Frame::ReadImage(uint64_t at, void* buffer, uint32_t count, const char* what) {
    const uint32_t got = m_host_p->ImageBufGet(at, buffer, count);
    if (got >= count) return;
    char msg[160];
    std::snprintf(msg, sizeof msg, "Image Error: the image ends inside %s (%u of %u bytes at image offset %llu).", what,
                  got, count, static_cast<unsigned long long>(at));
    RaiseHere(ERR_ALGORITHM, __LINE__, msg);
}

void Frame::SwapEndianBuff(uint8_t* buffer, uint32_t length) {
    for (uint32_t i = 0; i + 1 < length; i += 2) {
        const uint8_t t = buffer[i];
        buffer[i] = buffer[i + 1];
        buffer[i + 1] = t;
    }
}

// ---------------------------------------------------------------- header

void Frame::ReadHeader() {
    uint8_t count[4];
    uint8_t records[kParts * kRecordBytes];
    ReadImage(kCountAt, count, sizeof count, "the partition header");
    ReadImage(kRecordsAt, records, sizeof records, "the partition header");
    ReadImage(kFlagsAt, IsUBIFS, sizeof IsUBIFS, "the partition header");
    m_num_partitions = GetLe(count);
    if (m_dev_word_size == 2) SwapEndianBuff(records, sizeof records);
    for (uint32_t p = 0; p < kParts; ++p) {
        const uint8_t* r = records + p * kRecordBytes;
        m_PartInfo[p] = {GetLe(r), GetLe(r + 4), GetLe(r + 8), GetLe(r + 12)};
    }
    dbgprintf("m_num_partitions = %u\n", m_num_partitions);
    for (uint32_t p = 0; p < kParts; ++p) dbgprintf("Part[%d] : 0x%X ", static_cast<int>(p), IsUBIFS[p]);
    dbgprintf("\n");
}

// Every value that sizes a loop, an allocation or an address is bounded
// here: at most 15 records, none after a record without data, each extent
// at least its data, the data back to back behind the header inside the
// image, each extent inside the device.
void Frame::CheckHeader() {
    char msg[200];
    auto refuse = [&](uint16_t line) { RaiseHere(ERR_ALGORITHM, line, msg); };
    if (m_num_partitions == 0) RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, "Image Error: Number of Partitions set to 0.");
    if (m_num_partitions > kParts) {
        std::snprintf(msg, sizeof msg, "Image Error: Number of Partitions %u above %u.", m_num_partitions, kParts);
        refuse(__LINE__);
    }
    uint64_t next = 0;  // LStart of the next partition with data
    for (uint32_t p = 0; p < m_num_partitions; ++p) {
        const UBI_PARTITION_INFO& r = m_PartInfo[p];
        dbgprintf("ubi: %d, LStart = %d, LSize = %d, PStart = %d, PSize = %d\n", IsUBIFS[p], static_cast<int>(r.LStart),
                  static_cast<int>(r.LSize), static_cast<int>(r.PStart), static_cast<int>(r.PSize));
        if (r.LSize == 0) {
            if (p + 1 < m_num_partitions) {
                std::snprintf(msg, sizeof msg, "Image Error: partition %u has no data blocks but partition %u follows it.",
                              p, p + 1);
                refuse(__LINE__);
            }
            continue;
        }
        if (r.PSize < r.LSize) {
            std::snprintf(msg, sizeof msg, "Image Error: partition %u has PSize %u below its LSize %u.", p, r.PSize,
                          r.LSize);
            refuse(__LINE__);
        }
        if (r.LStart != next) {
            std::snprintf(msg, sizeof msg,
                          "Image Error: partition %u has LStart %u; its data must follow the previous partition's "
                          "(LStart %llu).",
                          p, r.LStart, static_cast<unsigned long long>(next));
            refuse(__LINE__);
        }
        const uint64_t end = uint64_t{r.LStart} + r.LSize + 1;
        if (end > m_img_blocks) {
            std::snprintf(msg, sizeof msg,
                          "Image Error: partition %u data end at image block %llu, past the %u image blocks.", p,
                          static_cast<unsigned long long>(end - 1), m_img_blocks);
            refuse(__LINE__);
        }
        if (uint64_t{r.PStart} + r.PSize > m_dev_blocks) {
            std::snprintf(msg, sizeof msg, "Image Error: partition %u extent %u + %u passes the device's %u blocks.", p,
                          r.PStart, r.PSize, m_dev_blocks);
            refuse(__LINE__);
        }
        next = uint64_t{r.LStart} + r.LSize;
    }
}

void Frame::Select(uint32_t from, uint64_t to, bool on) {
    for (uint64_t b = from; b < to && b < m_img_blocks; ++b)
        m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, static_cast<uint32_t>(b), on);
    m_host_p->BlockSelectCommit();
}

void Frame::SelectBlocks() {
    m_hdr_blks = 1;
    uint64_t total = 1;
    for (uint32_t p = 0; p < m_num_partitions && m_PartInfo[p].LSize != 0; ++p) total += m_PartInfo[p].LSize;
    m_tot_real_img_blks = static_cast<uint32_t>(total);
    Select(0, 1, false);
    for (uint32_t p = 0; p < m_num_partitions; ++p) {
        const UBI_PARTITION_INFO& r = m_PartInfo[p];
        if (!IsUbi(p) || r.LSize == 0) continue;
        Select(r.LStart + 1, uint64_t{r.LStart} + r.LSize + 1, true);
        const uint64_t dwSt = total;
        uint64_t dwEnd = dwSt + (r.PSize - r.LSize);
        if (m_design.cutOverflow && dwEnd > m_img_blocks) {
            m_bExtraOverflow = 1;
            Select(0, 1, true);
            dwEnd = m_img_blocks;
        }
        if (dwSt >= m_img_blocks) Assert(__LINE__, "assert failed: dwSt < m_img_blocks");
        if (m_design.cutOverflow ? dwEnd > m_img_blocks : dwEnd >= m_img_blocks)
            Assert(__LINE__, m_design.cutOverflow ? "assert failed: dwEnd <= m_img_blocks"
                                                  : "assert failed: dwEnd < m_img_blocks");
        m_Blank_info[p] = {static_cast<uint32_t>(dwSt), static_cast<uint32_t>(dwEnd)};
        dbgprintf("ubi: %d, dwSt = %u, dwEnd = %u\n", static_cast<int>(p), m_Blank_info[p].start, m_Blank_info[p].end);
        Select(m_Blank_info[p].start, m_Blank_info[p].end, true);
        total += r.PSize - r.LSize;
    }
    // Past the image when a range was cut: nothing is left to deselect.
    m_tot_img_blks = total < 0xFFFFFFFFu ? static_cast<uint32_t>(total) : 0xFFFFFFFFu;
    Select(m_tot_img_blks, m_img_blocks, false);
    dbgprintf("m_tot_real_img_blks = %u, m_tot_img_blks = %u\n", m_tot_real_img_blks, m_tot_img_blks);
}

void Frame::Initialize() {
    BadBlockMgr::Initialize();
    for (BlankRange& r : m_Blank_info) r = {0, 0};
    m_bExtraOverflow = 0;
    ReadHeader();
    CheckHeader();
    SelectBlocks();
    for (uint32_t*& m : m_dwBlockMap) {
        if (m == nullptr)
            m = reinterpret_cast<uint32_t*>(Take(m_img_blocks * 4, ERR_WORKSPACE, "Not enough memory for the block map"));
        std::memset(m, 0xFF, size_t{m_img_blocks} * 4);
    }
    PreparePartitionPages();
}

// ---------------------------------------------------------------- maps

bool Frame::BadBlocksReadNotify() {
    const bool stop = BadBlockMgr::BadBlocksReadNotify();
    if (!stop) MapBlocks();
    return stop;
}

void Frame::MapBlocks() {
    for (uint32_t s = 0; s < 4; ++s)
        if (m_dwBlockMap[s] != nullptr) MapSocket(s);
}

void Frame::MapSocket(uint32_t s) {
    uint32_t* const map = m_dwBlockMap[s];
    std::memset(map, 0xFF, size_t{m_img_blocks} * 4);
    const BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
    const uint32_t listed = list != nullptr ? m_bad_blk_listed[s] : 0;
    auto badIn = [&](uint64_t from, uint64_t to) {  // listed bad blocks x, from <= x <= to
        uint32_t k = 0;
        for (uint32_t i = 0; i < listed; ++i)
            if (list[i].block >= from && list[i].block <= to) ++k;
        return k;
    };

    // Data blocks, on the good blocks of each extent from PStart up; the
    // blocks the extent has no good block for stay without one.
    uint64_t n = m_tot_real_img_blks;
    for (uint32_t p = 0; p < m_num_partitions; ++p) {
        const UBI_PARTITION_INFO& r = m_PartInfo[p];
        if (r.LSize == 0) continue;
        const uint64_t extentEnd = uint64_t{r.PStart} + r.PSize;
        if (r.PSize != 0 && badIn(r.PStart, extentEnd - 1) > r.PSize - r.LSize) {
            char line[64];
            std::snprintf(line, sizeof line, "Not enough blocks in partition %d on SKT %d \n", static_cast<int>(p),
                          static_cast<int>(SocketNumChange(s + 1)));
            m_host_p->EvtLogPost(line);
            (void)m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << s), 0, 1);
        }
        if (uint64_t{r.LStart} + r.LSize + 1 >= m_dev_blocks) Assert(__LINE__, "assert failed: endPart<m_dev_blocks");
        uint32_t idx = 0;
        while (idx < listed && list[idx].block < r.PStart) ++idx;
        uint64_t candidate = r.PStart;
        for (uint64_t l = uint64_t{r.LStart} + 1; l <= uint64_t{r.LStart} + r.LSize; ++l) {
            while (idx < listed && list[idx].block == candidate) ++candidate, ++idx;
            if (candidate >= extentEnd) break;
            map[l] = static_cast<uint32_t>(candidate++);
        }
        n = uint64_t{r.LStart} + r.LSize + 1;
    }

    // Spare blocks: image block n + j on the (LSize + j)-th good block of the
    // extent; the numbering stops at the map's end.
    for (uint32_t p = 0; p < m_num_partitions; ++p) {
        const UBI_PARTITION_INFO& r = m_PartInfo[p];
        if (!IsUbi(p) || r.LSize == 0) continue;
        const uint64_t extentEnd = uint64_t{r.PStart} + r.PSize;
        for (uint64_t j = 0; j < r.PSize - r.LSize && n + j < m_img_blocks; ++j) {
            uint64_t c = uint64_t{r.PStart} + r.LSize + j, b = r.PStart;
            for (uint32_t k = badIn(b, c); k != 0; k = badIn(b, c)) {
                b = c + 1;
                c += k;
            }
            map[n + j] = c < extentEnd ? static_cast<uint32_t>(c) : kNoPhysicalBlock;
        }
        dbgprintf("ubi: %d, dwSt = %llu, dwNextSt = %llu\n", static_cast<int>(p), static_cast<unsigned long long>(n),
                  static_cast<unsigned long long>(n + (r.PSize - r.LSize)));
        n += r.PSize - r.LSize;
    }

    // Image block 0 as the cut range's last spare block: the device's last
    // block on a socket without bad blocks, unless the map gives it already.
    if (m_design.cutOverflow && m_bExtraOverflow == 1) {
        uint32_t last = listed == 0 ? m_dev_blocks - 1 : kNoPhysicalBlock;
        for (uint32_t b = 1; b < m_img_blocks && last != kNoPhysicalBlock; ++b)
            if (map[b] == last) last = kNoPhysicalBlock;
        map[0] = last;
    }
}

void Frame::BlockNumTranslate(uint32_t block, uint32_t physical[4]) {
    for (uint32_t s = 0; s < 4; ++s)
        physical[s] = m_dwBlockMap[s] != nullptr && block < m_img_blocks ? m_dwBlockMap[s][block] : kNoPhysicalBlock;
}

void Frame::SparePage(uint32_t block, uint32_t page, const uint8_t* page0, DATA_MODE_E& mode, uint8_t* data[4]) const {
    if (page != 0 || page0 == nullptr) {
        mode = DATA_MODE_GANG;
        for (uint32_t s = 0; s < 4; ++s) data[s] = nullptr;
        return;
    }
    mode = DATA_MODE_SET;
    for (uint32_t s = 0; s < 4; ++s) {
        const bool none = m_dwBlockMap[s] == nullptr || m_dwBlockMap[s][block] == kNoPhysicalBlock;
        if (none) dbgprintf("Skip to program on skt %d: block_num == %d && page_num == %d\n", static_cast<int>(s),
                            static_cast<int>(block), static_cast<int>(page));
        data[s] = none ? nullptr : const_cast<uint8_t*>(page0);
    }
}

}  // namespace ubipart
