// Scheme 117, L5000 Multiple Partition style: the QMP partition layout with
// the keys "SMP Partition N Start/End/Length" (N = 1 .. 16, all required;
// device blocks, End inclusive), and a bad-block table in the last good
// block of each socket, which takes the device's last logical block:
//
//   page 0 (all sockets)   the signature page
//   page 1 (per socket)    the socket's table page
//
// Both pages, 2112 bytes (bytes 2112 and on 0xFF):
//
//   519k .. 519k + 511     sector k's data, k = 0 .. 3
//   519k + 512 .. + 518    BCH of the sector (GF(2^13), t = 4, 52 bits most
//                          significant first in 7 bytes, low 4 bits 0)
//   2076 .. 2104           29 tail bytes;  2105 .. 2111  BCH of the tail
//
// Signature: all 0xFF but byte 3 = 00 and bytes 28 .. 31 = BB BB AC AC.
// Table: all 0xFF, tail bytes 8 .. 11 (2084 .. 2087) = BB BB AC AC, and
// byte 519 (b / 256) + 2 (b % 256) + 1 = 3F for each bad block b. On a
// 16-bit bus the two bytes of every pair are exchanged after the codes.
//
// The table describes blocks 0 .. 1023 only: larger devices are refused.
#include <cstdio>
#include <cstring>

#include "BBMgr_MultiPartition.h"
#include "BBSchemeFrame.h"
#include "BchEngine.h"
#include "LM_Phapi.h"
#include "seams/console.h"
#include "seams/ose.h"

namespace {

constexpr const char* kFile = "BBMgr_L5000_MPF_BBT";
constexpr partlayer::MultiPartitionDesign kDesign = [] {
    auto d = partlayer::QmpDesign(kFile);
    d.keys = {"SMP Partition %d Start", "SMP Partition %d End", "SMP Partition %d Length", 1};
    return d;
}();

constexpr uint32_t kTableBlocks = 1024;  // blocks the table can describe
constexpr uint32_t kLayoutBytes = 2112, kSector = 519, kTail = 2076, kTailBytes = 29, kTailCheck = 2105;
constexpr uint8_t kSig[4] = {0xBB, 0xBB, 0xAC, 0xAC};

}  // namespace

class BBMgr_L5000_MPF_BBT : public BBMgr_MultiPartition {
public:
    BBMgr_L5000_MPF_BBT(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                        uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                        uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                        uint32_t wholeUserDataSize, uint32_t markOffset)
        : BBMgr_MultiPartition(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords,
                               flashApi, dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd,
                               wholeUserDataSize, markOffset) {
        dbgprintf("BBMgr_L5000_MPF_BBT: ctor\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_L5000_MPF_BBT() override {
        dbgprintf("BBMgr_L5000_MPF_BBT: dtor\n");
        if (m_signature != nullptr) ose::heap_free(m_signature);
        for (uint8_t* t : m_table)
            if (t != nullptr) ose::heap_free(t);
    }

    void Initialize() override;
    bool BadBlocksReadNotify() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;

    void MakeSpare(uint8_t* page);
    static void CalculateECC(uint8_t* out, const uint8_t* data, uint32_t length);
    static void SwapEndianBuff(uint8_t* buffer, uint32_t length);

protected:
    const partlayer::MultiPartitionDesign& Design() const override { return kDesign; }

private:
    uint8_t* NewPage();
    void BuildTable(uint32_t socket);
    bool RunCheck();
    void PlaceTable(uint32_t socket);
    void Report(const char* format, uint32_t socket);
    uint32_t Last() const { return m_dev_blocks - 1; }

    bool m_lastAnswer = true;
    uint8_t* m_signature = nullptr;
    uint8_t* m_table[4] = {};
};

BB_SCHEME_REGISTER(BBMgr_L5000_MPF_BBT, 117, "L5000 Multiple Partition style", "BBMgr_L5000_MPF_BBT");

void BBMgr_L5000_MPF_BBT::CalculateECC(uint8_t* out, const uint8_t* data, uint32_t length) {
    bch::T4Msb().Encode(std::span<const uint8_t>(data, length), std::span<uint8_t>(out, 7));
}

void BBMgr_L5000_MPF_BBT::SwapEndianBuff(uint8_t* buffer, uint32_t length) {
    for (uint32_t i = 0; i + 1 < length; i += 2) std::swap(buffer[i], buffer[i + 1]);
}

void BBMgr_L5000_MPF_BBT::MakeSpare(uint8_t* page) {
    dbgprintf("BBMgr_L5000_MPF_BBT: PageDataGet : MakeSpare\n");
    for (uint32_t k = 0; k < 4; ++k) CalculateECC(page + kSector * k + 512, page + kSector * k, 512);
    CalculateECC(page + kTailCheck, page + kTail, kTailBytes);
}

uint8_t* BBMgr_L5000_MPF_BBT::NewPage() {
    auto* p = static_cast<uint8_t*>(ose::heap_alloc(m_page_sz_bytes));
    if (p == nullptr) partlayer::Raise(*m_host_p, ERR_SPECIAL_FEATURE, __LINE__, kFile, "Out of memory for the bad block table pages");
    std::memset(p, 0xFF, m_page_sz_bytes);
    return p;
}

void BBMgr_L5000_MPF_BBT::Initialize() {
    dbgprintf("BBMgr_L5000_MPF_BBT: Initialize\n");
    if (m_dev_blocks > kTableBlocks)
        partlayer::Raise(*m_host_p, ERR_SPECIAL_FEATURE, __LINE__, kFile,
                         "Device has more than 1024 blocks: the bad block table cannot describe them");
    if (m_page_sz_bytes < kLayoutBytes || m_mainarea_sz_bytes < 2048)
        partlayer::Raise(*m_host_p, ERR_SPECIAL_FEATURE, __LINE__, kFile,
                         "Page Size is not supported: the bad block table needs 2048 + 64-byte pages");
    if (m_signature == nullptr) {
        m_signature = NewPage();
        dbgprintf("Write the signature in the 1st page of the last block.\n");
        m_signature[3] = 0x00;
        std::memcpy(m_signature + 28, kSig, 4);
        MakeSpare(m_signature);
        if (m_dev_data_width == 16) SwapEndianBuff(m_signature, m_page_sz_bytes);
    }
    for (uint8_t*& t : m_table) {
        if (t != nullptr) continue;
        t = NewPage();
        std::memcpy(t + kTail + 8, kSig, 4);
        CalculateECC(t + kTailCheck, t + kTail, kTailBytes);
        dbgprintf("Write the signature in the 2nd page of the last block.\n");
    }
    BBMgr_MultiPartition::Initialize();
    m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, Last(), true);
    m_host_p->BlockSelectCommit();
}

void BBMgr_L5000_MPF_BBT::Report(const char* format, uint32_t socket) {
    char line[80];
    std::snprintf(line, sizeof line, format, static_cast<int>(SocketNumChange(socket + 1)));
    m_host_p->EvtLogPost(line);
    m_lastAnswer = m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << socket), 0, 1);
}

// Four listed bad blocks in a row fail the socket.
bool BBMgr_L5000_MPF_BBT::RunCheck() {
    bool stop = false;
    for (uint32_t s = 0; s < 4; ++s) {
        uint32_t run = 1;
        for (uint32_t j = 1; j < m_bad_blk_listed[s]; ++j) {
            run = m_bad_blk_list_p[s][j].block == m_bad_blk_list_p[s][j - 1].block + 1 ? run + 1 : 1;
            if (run < 4) continue;
            Report("There are 4 bad blocks straight on SKT %d \n", s);
            stop = stop || !m_lastAnswer;
            break;
        }
    }
    return stop;
}

void BBMgr_L5000_MPF_BBT::BuildTable(uint32_t s) {
    uint8_t* t = m_table[s];
    std::memset(t, 0xFF, m_page_sz_bytes);
    std::memcpy(t + kTail + 8, kSig, 4);
    for (uint32_t j = 0; j < m_bad_blk_listed[s]; ++j) {
        const uint32_t b = m_bad_blk_list_p[s][j].block;
        if (b < kTableBlocks) t[kSector * (b / 256) + 2 * (b % 256) + 1] = 0x3F;
    }
    MakeSpare(t);
    if (m_dev_data_width == 16) SwapEndianBuff(t, m_page_sz_bytes);
}

// The last block the socket's list leaves good, at most three below the
// last; one the partitions' data took is no table block either.
void BBMgr_L5000_MPF_BBT::PlaceTable(uint32_t s) {
    uint32_t* map = m_dwBlockMap[s];
    uint32_t c = Last();
    for (uint32_t j = m_bad_blk_listed[s]; j > 0 && m_bad_blk_list_p[s][j - 1].block == c; --j) --c;
    bool none = c + 4 < m_dev_blocks;
    for (uint32_t l = 0; l < Last() && !none; ++l) none = map[l] == c;
    map[Last()] = kNoPhysicalBlock;
    if (!LM_Phapi::m_initialized) LM_Phapi::Initialize();
    if ((LM_Phapi::ActiveDUTMaskGet() & (1u << s)) == 0) return;  // out of the job already
    if (none) {
        Report("There is no block for the bad block table on SKT %d. \n", s);
        return;
    }
    map[Last()] = c;
}

bool BBMgr_L5000_MPF_BBT::BadBlocksReadNotify() {
    dbgprintf("BBMgr_L5000_MPF_BBT: BadBlocksReadNotify\n");
    const bool base = BadBlockMgr::BadBlocksReadNotify();
    if (base) return base;
    if (RunCheck()) return true;
    dbgprintf("BBMgr_L5000_MPF_BBT: MapBlocks\n");
    MapBlocks();
    for (uint32_t s = 0; s < 4; ++s) {
        if (m_table[s] != nullptr) BuildTable(s);
        if (m_dwBlockMap[s] != nullptr) PlaceTable(s);
    }
    return false;
}

void BBMgr_L5000_MPF_BBT::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                      ImagePageInfo& info) {
    if (block == Last() && page <= 1 && m_signature != nullptr) {
        if (page == 0) {
            dbgprintf("BBMgr_L5000_MPF_BBT: PageDataGet : 1st page\n");
            for (uint32_t s = 0; s < 4; ++s) data[s] = m_signature;
            mode = DATA_MODE_GANG;
        } else {
            dbgprintf("BBMgr_L5000_MPF_BBT: PageDataGet : 2nd page\n");
            for (uint32_t s = 0; s < 4; ++s) data[s] = m_table[s];
            mode = DATA_MODE_SET;
        }
        return;
    }
    // The rest of the table block comes from the image where it reaches.
    if (block == Last() && uint64_t{block} >= m_img_blocks) {
        for (uint32_t s = 0; s < 4; ++s) data[s] = nullptr;
        mode = DATA_MODE_GANG;
        return;
    }
    BBMgr_MultiPartition::PageDataGet(block, page, mode, data, info);
}
