// Scheme 166, Skip HCC EFFS: the image placed by the skip rule from block 0
// (BBMgr_Skip), and the last page of block 0 of each socket replaced by its
// bad-block table page, never taken from the image (little-endian values):
//
//   main 0 .. 3        42 23 1A BB
//   main 4 .. 7        CRC of bytes 8 .. 2047: reflected 0x84088000, register
//                      starting at 1, no final complement
//   main 8 .. 9        n, the socket's listed bad blocks
//   main 10 + 2k       bad block k (k < n), ascending
//   main 10 + 2n ..    0xFF up to byte 2047
//   spare 0 .. 3       0xFF
//   spare 4 .. 7       positional parity of main bytes 0 .. 2047
//   spare 8 .. 11      53 74 98 78
//   spare 12 ..        0xFF
//
// The offsets are fixed: pages of 2048 main bytes and at least 12 spare
// bytes, devices below 65536 blocks. A list of more than 1019 blocks does
// not fit the main area: that socket is reported (operation 6).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BBMgr_Skip.h"
#include "BBSchemeFrame.h"
#include "Crc32_04C11DB7.h"
#include "FsSectorCodes.h"
#include "seams/console.h"

namespace {

constexpr uint32_t kMain = 2048;
constexpr uint32_t kSpareUsed = 12;
constexpr uint32_t kListAt = 10;
constexpr uint32_t kListRoom = (kMain - kListAt) / 2;  // 1019 entries
constexpr uint32_t kMostBlocks = 0x10000;
constexpr uint8_t kMainMagic[4] = {0x42, 0x23, 0x1A, 0xBB};
constexpr uint8_t kSpareMagic[4] = {0x53, 0x74, 0x98, 0x78};

void PutLe(uint8_t* at, uint32_t v, uint32_t bytes) {
    for (uint32_t b = 0; b < bytes; ++b) at[b] = static_cast<uint8_t>(v >> (8 * b));
}

}  // namespace

class BBMgr_Skip_HCC_EFFS : public BBMgr_Skip {
public:
    BBMgr_Skip_HCC_EFFS(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                        uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                        uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                        uint32_t wholeUserDataSize, uint32_t markOffset)
        : BBMgr_Skip(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords, flashApi,
                     dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize, markOffset),
          m_dwTablePageBytes(mainAreaWords * (dataWidth / 8u) + spareAreaWords * (dataWidth / 8u)) {}
    ~BBMgr_Skip_HCC_EFFS() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;

    static void CalculateECC_SpareArea(uint8_t* parity, const uint8_t* data, uint32_t length);
    static void CalculateECC_Page63_CRC32(uint8_t* crc, const uint8_t* data, uint32_t length);
    static uint32_t CRC32Helper(uint32_t crc, uint8_t byte) {
        return crcform::Update(crcform::kHcc, crc, std::span<const uint8_t>(&byte, 1));
    }

private:
    [[noreturn]] void RaiseHere(uint32_t code, uint16_t line, const char* msg) const;
    // Builds socket i's table page; false when its list does not fit.
    bool BuildTablePage(uint32_t i);

    uint32_t m_dwTablePageBytes;
    uint8_t* m_pTablePage[4] = {};
};

BB_SCHEME_REGISTER(BBMgr_Skip_HCC_EFFS, 166, "Skip HCC EFFS", "BBMgr_Skip_HCC_EFFS");

BBMgr_Skip_HCC_EFFS::~BBMgr_Skip_HCC_EFFS() {
    dbgprintf("BBMgr_Skip_HCC_EFFS: dtor\n");
    for (uint8_t*& p : m_pTablePage) {
        if (p != nullptr) m_host_p->MemFree(p);
        p = nullptr;
    }
}

void BBMgr_Skip_HCC_EFFS::RaiseHere(uint32_t code, uint16_t line, const char* msg) const {
    m_host_p->ExceptionThrow(code, line, _BBFileName, msg);
    std::abort();  // the host never returns from a raise
}

void BBMgr_Skip_HCC_EFFS::CalculateECC_SpareArea(uint8_t* parity, const uint8_t* data, uint32_t length) {
    PutLe(parity, fscode::PositionalParity(std::span<const uint8_t>(data, length)), 4);
}

void BBMgr_Skip_HCC_EFFS::CalculateECC_Page63_CRC32(uint8_t* crc, const uint8_t* data, uint32_t length) {
    PutLe(crc, crcform::Calc(crcform::kHcc, std::span<const uint8_t>(data, length)), 4);
}

void BBMgr_Skip_HCC_EFFS::Initialize() {
    if (m_mainarea_sz_bytes != kMain || m_spare_sz_bytes < kSpareUsed) {
        char msg[140];
        std::snprintf(msg, sizeof msg,
                      "Skip HCC EFFS needs pages of 2048 main and at least 12 spare bytes; this device has %u + %u",
                      m_mainarea_sz_bytes, m_spare_sz_bytes);
        RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, msg);
    }
    if (m_dev_blocks >= kMostBlocks) {
        char msg[120];
        std::snprintf(msg, sizeof msg,
                      "Skip HCC EFFS stores block numbers in 16 bits; this device has %u blocks", m_dev_blocks);
        RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, msg);
    }
    BadBlockMgr::Initialize();
    for (uint8_t*& p : m_pTablePage) {
        if (p == nullptr) p = static_cast<uint8_t*>(m_host_p->MemAlloc(m_dwTablePageBytes));
        if (p == nullptr) RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, "Not enough memory for the bad block table page");
        std::memset(p, 0xFF, m_dwTablePageBytes);
    }
}

bool BBMgr_Skip_HCC_EFFS::BuildTablePage(uint32_t i) {
    uint8_t* const page = m_pTablePage[i];
    std::memset(page, 0xFF, m_dwTablePageBytes);
    std::memcpy(page, kMainMagic, 4);
    std::memcpy(page + kMain + 8, kSpareMagic, 4);
    const uint32_t listed = m_bad_blk_list_p[i] != nullptr ? m_bad_blk_listed[i] : 0;
    const uint32_t n = listed < kListRoom ? listed : kListRoom;
    PutLe(page + 8, n, 2);
    for (uint32_t k = 0; k < n; ++k) PutLe(page + kListAt + 2 * k, m_bad_blk_list_p[i][k].block, 2);
    CalculateECC_Page63_CRC32(page + 4, page + 8, kMain - 8);
    CalculateECC_SpareArea(page + kMain + 4, page, kMain);
    return n == listed;
}

bool BBMgr_Skip_HCC_EFFS::BadBlocksReadNotify() {
    bool stop = BadBlockMgr::BadBlocksReadNotify();
    for (uint32_t i = 0; i < 4; ++i) {
        if (m_pTablePage[i] == nullptr || BuildTablePage(i)) continue;
        char line[120];
        std::snprintf(line, sizeof line, "Too many bad blocks for the EFFS table page on Skt%d: %u, room for %u",
                      static_cast<int>(SocketNumChange(i + 1)), m_bad_blk_listed[i], kListRoom);
        m_host_p->EvtLogPost(line);
        if (!m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << i), 0, 1)) stop = true;
    }
    return stop;
}

void BBMgr_Skip_HCC_EFFS::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                      ImagePageInfo& info) {
    if (block != 0 || page != m_pages_per_blk - 1 || m_pTablePage[0] == nullptr) {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        return;
    }
    mode = DATA_MODE_SET;
    for (uint32_t i = 0; i < 4; ++i) data[i] = m_pTablePage[i];
}
