// Scheme 111, Samsung PocketMory Filesystem: a device laid out for a flash
// file system whose virtual flash layer keeps a context record per bank.
// Seven partitions, keys "PocketMory N Start/End/Length/Option" (N = 1 .. 7,
// all required; blocks, End inclusive, Length = image data blocks from
// Start); only "PocketMory 1 Option" is read as bit fields (24 .. 27 and
// 28 .. 31 double the banks, 16 .. 19 two planes). One bank is built: the
// image is End 7 + 1 blocks of device blocks 0 .. End 7.
//
//   1  one to one; blocks in front of Start 1 not programmed
//   2  TOC: logical Start 2 on the first good block from Start 2
//   3  pairs of good blocks (a pair with a bad block skipped whole)
//   4  one to one, a bad block replaced by reserved block Start 6 + i
//   5  VFL context area (1 .. 8 blocks, four slots); logical Start 5 on the
//      first good slot, its page 0 the context page
//   6  reserved area: the replacement blocks of partitions 4 and 7
//   7  as 4; its bad blocks up to the device end listed in the record
// The gaps between a partition's data and the next Start, and the tail of
// partition 7 after its data, are out of the program list (block 0 and
// logical Start 5 stay in). Blank image pages (all 0xFF) are not
// programmed.
//
// Context page (page 0 of logical block Start 5), per socket: main bytes
// 0 .. 2011 the VFL context record, 2012 .. main end 0x00. Block-status
// page (page 126 of block 0, only on devices of 127 pages or more a block):
// main bytes 0 .. 3 the four context-slot states, the rest 0xFF. Both pages
// take the PocketMory spare (PocketmorySpare.h: markers, kind byte, 53-bit
// parity of every 512-byte sector and of the metadata, twice) in spare
// bytes 0 .. 63 (2048-byte main) or 0 .. 103 (4096); spare bytes behind
// them 0xFF.
//
// VFL context record, 2012 bytes, every field little-endian:
//     0  u32      bank number
//     4  u16[65]  block list: Start 7 / planes + j for j = 0 .. 9, then 0xFFFF
//   134  u16 0;  136  u32 0xFFFFFFFF
//   140  u32      context slot: (j + 3) mod 4, j the slot taken (3 before)
//   144  u16      bad blocks counted (reserved area, partitions 4, 5, 7)
//   146  u16 0;  148  u16 0
//   150  u16      the count in planes (halved, rounded up, with two planes)
//   152  u16[800] replacement table: entry i < n the i-th bad block of
//                 partitions 4 and 7 (ascending), replaced by Start 6 + i;
//                 entry i >= n reserved block Start 6 + i, 0 good, 0xFFFF bad
//  1752  u8[256]  bad-block map: bit 7 - ((x / 8) mod 8) of byte x / 64
//                 cleared for a listed bad block x of partitions 4 and 7
//  2008  u8[4]    context slots: 0 good, 1 bad (slot k decided by block
//                 Start 5 + 2k + 1 with one plane, Start 5 + 2k with two)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "BBSchemeFrame.h"
#include "LM_Phapi.h"
#include "PocketmorySpare.h"
#include "seams/console.h"

namespace {

constexpr const char* kFile = "BBMgr_SAMSUNG_Pocketmory";
constexpr uint32_t kParts = 7;
constexpr uint32_t kAllOnes = 0xFFFFFFFFu;
constexpr uint32_t kStatusPage = 126;

// The record's wire offsets.
constexpr uint32_t kBankNoAt = 0;
constexpr uint32_t kBlkListAt = 4, kBlkListEntries = 65, kBlkListUsed = 10;
constexpr uint32_t kConstAt = 134;
constexpr uint32_t kCxtSlotAt = 140;
constexpr uint32_t kBadCntAt = 144;
constexpr uint32_t kBadCntPlaneAt = 150;
constexpr uint32_t kReplaceAt = 152, kReplaceEntries = 800;
constexpr uint32_t kBadMapAt = 1752, kBadMapBytes = 256;
constexpr uint32_t kCxtStatusAt = 2008, kCxtSlots = 4;
constexpr uint32_t kRecordBytes = 2012;
static_assert(kBlkListAt == kBankNoAt + 4 && kConstAt == kBlkListAt + 2 * kBlkListEntries);
static_assert(kCxtSlotAt == kConstAt + 2 + 4 && kBadCntAt == kCxtSlotAt + 4 && kBadCntPlaneAt == kBadCntAt + 6);
static_assert(kReplaceAt == kBadCntPlaneAt + 2 && kBadMapAt == kReplaceAt + 2 * kReplaceEntries);
static_assert(kCxtStatusAt == kBadMapAt + kBadMapBytes && kRecordBytes == kCxtStatusAt + kCxtSlots);
constexpr uint32_t kMaxBlocks = kBadMapBytes * 64;  // blocks the bad-block map can name

void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get16(const uint8_t* p) { return p[0] | uint32_t{p[1]} << 8; }

bool InJob(uint32_t socket) {
    if (!LM_Phapi::m_initialized) LM_Phapi::Initialize();
    return (LM_Phapi::ActiveDUTMaskGet() & (1u << socket)) != 0;
}

}  // namespace

class BBMgr_SAMSUNG_Pocketmory : public BadBlockMgr {
public:
    template <class... A>
    explicit BBMgr_SAMSUNG_Pocketmory(A... a) : BadBlockMgr(a...) {
        dbgprintf("BBMgr_SAMSUNG_Pocketmory: ctor\n");
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_SAMSUNG_Pocketmory() override;

    void Initialize() override;
    void BlockNumTranslate(uint32_t block, uint32_t physical[4]) override;
    uint32_t NumBlocksProgGet() override { return m_img_blocks; }
    uint32_t NumBlocksReadGet() override { return m_img_blocks; }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;

    bool MakeVFLCxtLs();
    bool MapBlocks();
    int CheckInitialBad(uint32_t block, uint32_t socket) const;
    void MakeSpareData(uint8_t* main, uint8_t* spare, uint8_t kind);

private:
    uint32_t Start(uint32_t n) const { return m_dwPartStart[n - 1]; }
    uint32_t End(uint32_t n) const { return m_dwPartEnd[n - 1]; }
    uint32_t Length(uint32_t n) const { return m_dwPartLength[n - 1]; }
    uint32_t Planes() const { return (m_dwPartOption[0] & 0x000F0000u) != 0 ? 2 : 1; }
    uint32_t BankBlocks() const { return m_dev_blocks / m_dwTotBankNum; }
    bool Bad(uint32_t socket, uint32_t block) const { return CheckInitialBad(block, socket) == 0; }
    [[noreturn]] void Refuse(uint16_t line, const char* msg) const {
        m_host_p->ExceptionThrow(ERR_SPECIAL_FEATURE, line, kFile, msg);
        std::abort();
    }
    void CheckLayout();
    void SelectBlocks();
    void Allocate();
    // One event-log line and a failure report, for a socket still in the
    // job; false when the host answered stop.
    bool Fail(uint32_t socket, const char* line);
    bool MapReplaced(uint32_t socket, uint32_t bank, uint32_t part, uint32_t n);

    uint32_t m_dwPad[kParts] = {};
    uint32_t* m_dwBlockMap[4] = {};
    uint8_t* m_pPageBuf[4] = {};
    uint8_t* m_pBlankPage = nullptr;
    uint32_t m_dwPartStart[kParts] = {}, m_dwPartEnd[kParts] = {}, m_dwPartLength[kParts] = {},
             m_dwPartOption[kParts] = {};
    uint8_t* m_pVFLCxt[4][4] = {};
    uint32_t m_dwBankPhyStart[4] = {};
    uint32_t m_dwBankStart[4] = {};
    uint32_t m_dwTotBankNum = 1;
    uint32_t m_listed[4][4] = {};  // per socket and bank: the bad blocks of partitions 4 and 7 in the record
    char m_keys[4][kParts][24] = {};
};

BB_SCHEME_REGISTER(BBMgr_SAMSUNG_Pocketmory, 111, "Samsung PocketMory Filesystem", kFile);

BBMgr_SAMSUNG_Pocketmory::~BBMgr_SAMSUNG_Pocketmory() {
    dbgprintf("BBMgr_SAMSUNG_Pocketmory: dtor\n");
    for (uint32_t s = 0; s < 4; ++s) {
        if (m_dwBlockMap[s] != nullptr) m_host_p->MemFree(m_dwBlockMap[s]);
        delete[] m_pPageBuf[s];
        for (uint8_t* r : m_pVFLCxt[s])
            if (r != nullptr) m_host_p->MemFree(r);
    }
    delete[] m_pBlankPage;
}

// ---------------------------------------------------------------- settings

// What the record, the maps and the gap walk can hold; the Part's own size
// check (End above the device) comes first.
void BBMgr_SAMSUNG_Pocketmory::CheckLayout() {
    char msg[128];
    if (m_dwTotBankNum != 1) {
        std::snprintf(msg, sizeof msg, "PocketMory 1 Option 0x%08X selects %u banks; only one bank is supported",
                      m_dwPartOption[0], m_dwTotBankNum);
        Refuse(__LINE__, msg);
    }
    if (End(7) >= BankBlocks()) {
        std::snprintf(msg, sizeof msg, "PocketMory 7 End %u is not below the bank size of %u blocks", End(7),
                      BankBlocks());
        Refuse(__LINE__, msg);
    }
    if (m_dev_blocks > kMaxBlocks) {
        std::snprintf(msg, sizeof msg, "Device of %u blocks exceeds the %u blocks of the VFL bad-block map",
                      m_dev_blocks, kMaxBlocks);
        Refuse(__LINE__, msg);
    }
    // Ascending without overlap: each partition's data ends at or before the
    // next Start; the reserved area starts at or before Start 7; partition 7's
    // data ends within End 7.
    for (uint32_t n = 1; n <= 6; ++n) {
        const uint64_t dataEnd = n == 6 ? Start(6) : uint64_t{Start(n)} + Length(n);
        if (dataEnd > Start(n + 1)) {
            std::snprintf(msg, sizeof msg, "PocketMory %u %s past PocketMory %u Start", n,
                          n == 6 ? "Start lies" : "data runs", n + 1);
            Refuse(__LINE__, msg);
        }
    }
    if (uint64_t{Start(7)} + Length(7) > uint64_t{End(7)} + 1)
        Refuse(__LINE__, "PocketMory 7 data runs past PocketMory 7 End");
    if (Start(6) - Start(5) < 1 || Start(6) - Start(5) > 2 * kCxtSlots) {
        std::snprintf(msg, sizeof msg, "PocketMory 5 spans %u blocks; the VFL context area holds 1 to %u",
                      Start(6) - Start(5), 2 * kCxtSlots);
        Refuse(__LINE__, msg);
    }
    if (Start(7) - Start(6) > kReplaceEntries) {
        std::snprintf(msg, sizeof msg, "PocketMory 6 spans %u blocks; the replacement table holds %u",
                      Start(7) - Start(6), kReplaceEntries);
        Refuse(__LINE__, msg);
    }
    if (m_img_blocks > m_dev_blocks) {
        std::snprintf(msg, sizeof msg, "Image of %u blocks exceeds the device's %u blocks", m_img_blocks,
                      m_dev_blocks);
        Refuse(__LINE__, msg);
    }
    if (m_mainarea_sz_bytes != 2048 && m_mainarea_sz_bytes != 4096) {
        std::snprintf(msg, sizeof msg, "Main area of %u bytes not supported: the PocketMory spare needs 2048 or 4096",
                      m_mainarea_sz_bytes);
        Refuse(__LINE__, msg);
    }
    const size_t spare = pocketmory::SpareBytesWritten(m_mainarea_sz_bytes);
    if (m_spare_sz_bytes < spare) {
        std::snprintf(msg, sizeof msg, "Spare area of %u bytes is too small for the PocketMory spare (%u needed)",
                      m_spare_sz_bytes, static_cast<unsigned>(spare));
        Refuse(__LINE__, msg);
    }
}

void BBMgr_SAMSUNG_Pocketmory::SelectBlocks() {
    m_dwPad[0] = Start(1);
    for (uint32_t i = 1; i <= 5; ++i) m_dwPad[i] = Start(i + 1) - (Start(i) + Length(i));
    m_dwPad[6] = End(7) + 1 - (Start(7) + Length(7));
    const auto deselect = [&](uint32_t bank, uint64_t from, uint64_t to) {  // [from, to)
        for (uint64_t y = from; y < to; ++y)
            m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, static_cast<uint32_t>(m_dwBankStart[bank] + y), false);
    };
    for (uint32_t b = 0; b < m_dwTotBankNum; ++b) {
        for (uint32_t i = 0; i < kParts; ++i)
            dbgprintf("dwBankCnt = %d, dwStart = %d, m_dwPad[%d] = %d\n", static_cast<int>(b),
                      static_cast<int>(m_dwBankStart[b]), static_cast<int>(i), static_cast<int>(m_dwPad[i]));
        deselect(b, 0, Start(1));
        for (uint32_t i = 1; i <= 5; ++i) deselect(b, uint64_t{Start(i)} + Length(i), Start(i + 1));
        deselect(b, uint64_t{Start(7)} + Length(7), uint64_t{End(7)} + 1);
    }
    m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, 0, true);
    for (uint32_t b = 0; b < m_dwTotBankNum; ++b)
        m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, m_dwBankStart[b] + Start(5), true);
    m_host_p->BlockSelectCommit();
}

void BBMgr_SAMSUNG_Pocketmory::Allocate() {
    for (uint32_t s = 0; s < 4; ++s) {
        if (m_dwBlockMap[s] == nullptr) {
            m_dwBlockMap[s] = static_cast<uint32_t*>(m_host_p->MemAlloc(m_dev_blocks * 4));
            if (m_dwBlockMap[s] == nullptr) {
                m_host_p->ExceptionThrow(ERR_WORKSPACE, __LINE__, _BBFileName, "No enough memory for the block maps");
                std::abort();
            }
            std::memset(m_dwBlockMap[s], 0xFF, m_dev_blocks * 4);
        }
        if (m_pPageBuf[s] == nullptr) m_pPageBuf[s] = new (std::nothrow) uint8_t[m_page_sz_bytes];
        if (m_pPageBuf[s] == nullptr) Refuse(__LINE__, "No enough memory for the page buffers");
        std::memset(m_pPageBuf[s], 0xFF, m_page_sz_bytes);
        for (uint32_t b = 0; b < m_dwTotBankNum; ++b) {
            if (m_pVFLCxt[s][b] != nullptr) continue;
            m_pVFLCxt[s][b] = static_cast<uint8_t*>(m_host_p->MemAlloc(kRecordBytes));
            if (m_pVFLCxt[s][b] == nullptr) Refuse(__LINE__, "No enough memory for the VFL context records");
            std::memset(m_pVFLCxt[s][b], 0xFF, kRecordBytes);
        }
    }
    if (m_pBlankPage == nullptr) m_pBlankPage = new (std::nothrow) uint8_t[m_page_sz_bytes];
    if (m_pBlankPage == nullptr) Refuse(__LINE__, "No enough memory for the blank page");
    std::memset(m_pBlankPage, 0xFF, m_page_sz_bytes);
}

void BBMgr_SAMSUNG_Pocketmory::Initialize() {
    BadBlockMgr::Initialize();
    static const char* const kField[4] = {"Start", "End", "Length", "Option"};
    for (uint32_t f = 0; f < 4; ++f)
        for (uint32_t n = 0; n < kParts; ++n)
            std::snprintf(m_keys[f][n], sizeof m_keys[f][n], "PocketMory %u %s", n + 1, kField[f]);
    uint32_t* const values[4] = {m_dwPartStart, m_dwPartEnd, m_dwPartLength, m_dwPartOption};
    for (uint32_t n = 0; n < kParts; ++n) {
        for (uint32_t f = 0; f < 4; ++f) BB_SF_REQUIRED(m_keys[f][n], &values[f][n]);
        if (m_dwPartEnd[n] > m_dev_blocks && m_dwPartEnd[n] != kAllOnes)
            Refuse(__LINE__, "Partition End Address exceeds device size.");
    }
    const uint32_t option = m_dwPartOption[0];
    m_dwTotBankNum = ((option & 0x0F000000u) != 0 ? 2 : 1) * ((option & 0xF0000000u) != 0 ? 2 : 1);
    dbgprintf("m_dwTotBankNum = %d\n", static_cast<int>(m_dwTotBankNum));
    CheckLayout();
    for (uint32_t b = 0; b < m_dwTotBankNum; ++b) {
        m_dwBankStart[b] = b * (End(7) + 1);
        m_dwBankPhyStart[b] = b * BankBlocks();
    }
    SelectBlocks();
    Allocate();
}

// ---------------------------------------------------------------- power-up

int BBMgr_SAMSUNG_Pocketmory::CheckInitialBad(uint32_t block, uint32_t socket) const {
    const BB_LIST_ENTRY* list = m_bad_blk_list_p[socket];
    for (uint32_t k = 0; list != nullptr && k < m_bad_blk_listed[socket]; ++k)
        if (list[k].block == block) return 0;
    return 1;
}

bool BBMgr_SAMSUNG_Pocketmory::Fail(uint32_t socket, const char* line) {
    if (!InJob(socket)) return true;
    m_host_p->EvtLogPost(line);
    return m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << socket), 0, 1);
}

bool BBMgr_SAMSUNG_Pocketmory::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool go = true;
    char line[96];
    for (uint32_t s = 0; s < 4; ++s)
        for (uint32_t b = 0; b < m_dwTotBankNum; ++b) {
            if (!Bad(s, m_dwBankPhyStart[b])) continue;
            std::snprintf(line, sizeof line, "System block is bad, %d bad block in socket %d \n",
                          static_cast<int>(m_dwBankPhyStart[b]), static_cast<int>(SocketNumChange(s + 1)));
            if (!Fail(s, line)) go = false;
        }
    if (!go) return true;
    return !MapBlocks();
}

// The records of every socket and bank. A socket whose bad blocks of
// partitions 4 and 7 overflow the replacement table is failed: the record
// cannot name them.
bool BBMgr_SAMSUNG_Pocketmory::MakeVFLCxtLs() {
    bool go = true;
    const uint32_t planes = Planes();
    char line[96];
    for (uint32_t s = 0; s < 4; ++s)
        for (uint32_t b = 0; b < m_dwTotBankNum; ++b) {
            uint8_t* r = m_pVFLCxt[s][b];
            const auto bad = [&](uint32_t x) { return Bad(s, x + m_dwBankPhyStart[b]); };
            Put32(r + kBankNoAt, b);
            for (uint32_t j = 0; j < kBlkListEntries; ++j)
                Put16(r + kBlkListAt + 2 * j, j < kBlkListUsed ? Start(7) / planes + j : 0xFFFF);
            Put16(r + kConstAt, 0);
            Put32(r + kConstAt + 2, kAllOnes);
            Put32(r + kCxtSlotAt, 3);
            std::memset(r + kBadCntAt, 0, 8);
            std::memset(r + kReplaceAt, 0, 2 * kReplaceEntries);
            std::memset(r + kBadMapAt, 0xFF, kBadMapBytes);
            uint32_t count = 0, n = 0;
            for (uint32_t x = Start(6); x < Start(7); ++x) {
                const bool isBad = bad(x);
                Put16(r + kReplaceAt + 2 * (x - Start(6)), isBad ? 0xFFFF : 0);
                count += isBad;
            }
            bool overflow = false;
            const auto list = [&](uint32_t from, uint32_t to) {
                for (uint32_t x = from; x < to; ++x) {
                    if (!bad(x)) continue;
                    ++count;
                    if (n == kReplaceEntries) {
                        overflow = true;
                        continue;
                    }
                    Put16(r + kReplaceAt + 2 * n++, x);
                    r[kBadMapAt + x / 64] &= static_cast<uint8_t>(~(0x80u >> ((x / 8) % 8)));
                }
            };
            list(Start(4), Start(5));
            for (uint32_t x = Start(5); x < Start(6); x += planes) {
                const bool isBad = bad(x);
                r[kCxtStatusAt + (x - Start(5)) / 2] = isBad ? 1 : 0;
                count += isBad;
            }
            list(Start(7), m_dev_blocks);
            Put16(r + kBadCntAt, count);
            Put16(r + kBadCntPlaneAt, planes == 2 ? (count + 1) / 2 : count);
            m_listed[s][b] = n;
            if (overflow) {
                std::snprintf(line, sizeof line, "Too many bad blocks for the VFL context record on DUT%d \n",
                              static_cast<int>(SocketNumChange(s + 1)));
                if (!Fail(s, line)) go = false;
            }
        }
    return go;
}

// Partition `part` (4 or 7) of a bank: its blocks one to one, a bad data
// block onto reserved block Start 6 + i, i its entry in the record. The
// entries are matched by the bank-relative block number against the bad
// blocks the record lists; a block with no entry, or whose reserved block is
// bad or lies in partition 7, fails the socket.
bool BBMgr_SAMSUNG_Pocketmory::MapReplaced(uint32_t s, uint32_t b, uint32_t part, uint32_t n) {
    const uint8_t* r = m_pVFLCxt[s][b];
    const uint64_t dataEnd = uint64_t{Start(part)} + Length(part);
    char line[96];
    for (uint64_t y0 = Start(part); y0 <= dataEnd; y0 += 2)
        for (uint64_t y = y0; y < y0 + 2 && y < BankBlocks(); ++y) {
            const uint32_t p = m_dwBankPhyStart[b] + static_cast<uint32_t>(y);
            const uint32_t logical = m_dwBankStart[b] + static_cast<uint32_t>(y);
            if (!Bad(s, p)) {
                m_dwBlockMap[s][logical] = p;
                continue;
            }
            // Behind the data: a gap block, not programmed; it keeps its block.
            if (y >= dataEnd) continue;
            uint32_t i = 0;
            while (i < n && Get16(r + kReplaceAt + 2 * i) != (y & 0xFFFF)) ++i;
            const uint32_t q = i < n ? Start(6) + m_dwBankPhyStart[b] + i : kNoPhysicalBlock;
            if (i == n || Bad(s, q) || q >= m_dwBankPhyStart[b] + Start(7)) {
                std::snprintf(line, sizeof line, "No replacement block for block %u on DUT%d \n", logical,
                              static_cast<int>(SocketNumChange(s + 1)));
                m_dwBlockMap[s][logical] = kNoPhysicalBlock;
                if (!Fail(s, line)) return false;
                continue;
            }
            m_dwBlockMap[s][logical] = q;
        }
    return true;
}

bool BBMgr_SAMSUNG_Pocketmory::MapBlocks() {
    bool go = MakeVFLCxtLs();
    char line[96];
    for (uint32_t s = 0; s < 4 && go; ++s) {
        const int dut = static_cast<int>(SocketNumChange(s + 1));
        const auto count = [&](uint32_t from, uint32_t to) {  // listed bad blocks in [from, to]
            int64_t k = 0;
            for (uint32_t j = 0; j < m_bad_blk_listed[s]; ++j) {
                const uint32_t x = m_bad_blk_list_p[s][j].block;
                k += x >= from && x <= to;
            }
            return k;
        };
        for (uint32_t b = 0; b < m_dwTotBankNum; ++b)
            for (uint32_t j = 0; j < BankBlocks(); ++j) m_dwBlockMap[s][m_dwBankStart[b] + j] = m_dwBankPhyStart[b] + j;

        if (int64_t{End(2)} - Start(2) + 1 - Length(2) < count(Start(2), End(2))) {
            std::snprintf(line, sizeof line, "Not enough blocks in TOC on DUT%d \n", dut);
            (void)Fail(s, line);
        }
        const int64_t reserved = count(Start(4), End(4)) + count(Start(7), End(7));
        for (uint32_t b = 0; b < m_dwTotBankNum; ++b)
            if (int64_t{End(6)} - Start(6) < reserved) {
                std::snprintf(line, sizeof line, "Not enough blocks in VFS reserved area on DUT%d \n", dut);
                (void)Fail(s, line);
            }

        for (uint32_t b = 0; b < m_dwTotBankNum; ++b) {
            uint32_t y = Start(2);
            while (y < End(2) && y < BankBlocks() && Bad(s, m_dwBankPhyStart[b] + y)) ++y;
            if (y >= BankBlocks() || Bad(s, m_dwBankPhyStart[b] + y)) {
                std::snprintf(line, sizeof line, "No good TOC block on DUT%d \n", dut);
                m_dwBlockMap[s][m_dwBankStart[b] + Start(2)] = kNoPhysicalBlock;
                if (!Fail(s, line)) go = false;
                continue;
            }
            m_dwBlockMap[s][m_dwBankStart[b] + Start(2)] = y;
        }

        // Pairs: a second bad pair would leave the last data blocks on
        // blocks earlier pairs took; such a socket is failed instead.
        uint32_t l = Start(3);
        for (uint64_t y = Start(3); y <= uint64_t{Start(3)} + Length(3); y += 2) {
            const uint32_t at = static_cast<uint32_t>(y);
            if (Bad(s, at) || Bad(s, at + 1)) continue;
            m_dwBlockMap[s][l] = at, m_dwBlockMap[s][l + 1] = at + 1;
            l += 2;
        }
        if (l < uint64_t{Start(3)} + Length(3)) {
            std::snprintf(line, sizeof line, "Not enough good block pairs in partition 3 on DUT%d \n", dut);
            if (!Fail(s, line)) go = false;
        }

        for (uint32_t b = 0; b < m_dwTotBankNum && go; ++b) go = MapReplaced(s, b, 4, m_listed[s][b]);

        // The context slot: the first good one; its block must be good.
        for (uint32_t b = 0; b < m_dwTotBankNum && go; ++b) {
            uint8_t* r = m_pVFLCxt[s][b];
            uint32_t j = 0;
            while (j < kCxtSlots && r[kCxtStatusAt + j] != 0) ++j;
            if (j < kCxtSlots) {
                Put32(r + kCxtSlotAt, (j + 3) % 4);
                m_dwBlockMap[s][Start(5)] = Start(5) + j;
            }
            if (j == kCxtSlots || Bad(s, Start(5) + j)) {
                std::snprintf(line, sizeof line, "No good VFL context block on DUT%d (block %u) \n", dut,
                              Start(5) + (j == kCxtSlots ? 0 : j));
                m_dwBlockMap[s][Start(5)] = kNoPhysicalBlock;
                if (!Fail(s, line)) go = false;
            }
        }

        for (uint32_t b = 0; b < m_dwTotBankNum && go; ++b) go = MapReplaced(s, b, 7, m_listed[s][b]);
    }
    return go;
}

// ---------------------------------------------------------------- jobs

void BBMgr_SAMSUNG_Pocketmory::BlockNumTranslate(uint32_t block, uint32_t physical[4]) {
    if (block >= m_dev_blocks) {
        m_host_p->ExceptionThrow(ERR_ADDR_RANGE, __LINE__, _BBFileName, nullptr);
        std::abort();
    }
    for (uint32_t s = 0; s < 4; ++s) physical[s] = m_dwBlockMap[s] != nullptr ? m_dwBlockMap[s][block] : kNoPhysicalBlock;
}

void BBMgr_SAMSUNG_Pocketmory::MakeSpareData(uint8_t* main, uint8_t* spare, uint8_t kind) {
    (void)pocketmory::MakeSpareData(std::span<const uint8_t>(main, m_mainarea_sz_bytes),
                                    std::span<uint8_t>(spare, m_spare_sz_bytes), kind);
}

void BBMgr_SAMSUNG_Pocketmory::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                           ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    for (uint32_t b = 0; b < m_dwTotBankNum; ++b) {
        const bool status = block == m_dwBankStart[b] && page == kStatusPage;
        const bool context = !status && block == m_dwBankStart[b] + Start(5) && page == 0;
        if (!status && !context) continue;
        mode = DATA_MODE_SET;
        for (uint32_t s = 0; s < 4; ++s) {
            uint8_t* buf = m_pPageBuf[s];
            const uint8_t* r = m_pVFLCxt[s][b];
            std::memset(buf, 0xFF, m_page_sz_bytes);
            if (status) {
                std::memcpy(buf, r + kCxtStatusAt, kCxtSlots);
            } else {
                std::memset(buf, 0x00, m_mainarea_sz_bytes);
                std::memcpy(buf, r, kRecordBytes);
            }
            MakeSpareData(buf, buf + m_mainarea_sz_bytes, status ? pocketmory::kKindBlockStatus
                                                                 : pocketmory::kKindContext);
            data[s] = buf;
        }
    }
    if (mode == DATA_MODE_GANG && std::memcmp(data[0], m_pBlankPage, m_page_sz_bytes) == 0) data[0] = nullptr;
}
