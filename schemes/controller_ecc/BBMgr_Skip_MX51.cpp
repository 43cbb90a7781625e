// Scheme 177, Skip_MX51: an image for 4096 + 224-byte pages already in the
// controller's page format, placed by the skip rule. Per socket (D device
// blocks, M allowed bad blocks):
//   logical 0 .. D - M - 1 follow the skip rule from block 0; D - M - 3 ..
//   D - 5 are taken out of the program list, D - 3 .. D - 1 put in;
//   logical D - d (d = 1..4) goes to the socket's d-th good block counted
//   from the device end. Pages 0..3 of each of those four blocks come from
//   the socket's copy of the DPS area (the image's block D - 4, pages 0..3).
//
//   page: sectors of 524 data bytes + 14 code bytes; sector 0 at 0, its
//   code at 524; sector 1 at 538, its code at 1062. A data offset d above
//   512 lies at byte d + 26.
//
//   DPS page 0 (values 32 bits, low byte first)
//   0        B1 B1 0D 40 signature, checked in the image
//   40       02 00 00 CB
//   52       physical block of logical D - M - 4
//   56, 60   1
//   68       the socket's listed bad-block count
//   h(j)+4   entry j tag (255: unused), h(j) = 96 + 48 j, + 26 past 512
//   h(j)+8   entry j block: the image's logical block, written as the
//            socket's physical block
//   524, 1062 the codes of sectors 0 and 1, recomputed
//
//   BADT page (page 0 of the block the DPS entries end on), on a socket
//   with listed bad blocks; a socket without keeps the image's page
//   0        "BADT", checked
//   4        listed bad-block count
//   8 + 4g   the g-th listed bad block (at most 129 entries, to byte 523)
//   524      the code of sector 0, recomputed; the rest is the image's
//
// ECC_Skip_MX51_14BYTE: BCH over GF(2^13) by 0x201B, t = 8, of the 524
// bytes complemented, as 16-bit words formed low byte first and taken from
// bit 15 down; V = NOT (r * 2^8) as 112 bits, stored as its seven 16-bit
// words from the most significant one down, each low byte first. An
// all-0xFF sector codes to fourteen 0xFF bytes.
//
// The host work space holds the image's DPS area (17280 bytes), then the
// copies of socket indexes 0..3.
#include <array>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "BBMgr_Skip.h"
#include "BBSchemeFrame.h"
#include "BchEngine.h"
#include "schemes/controller_ecc/Imx51Code.h"
#include "schemes/skip/SkipParts.h"
#include "seams/console.h"

namespace {
constexpr const char* kFile = "BBMgr_Skip_MX51";
constexpr uint32_t kSector = 524, kCodeBytes = 14, kSector1 = 538;
constexpr uint32_t kLayoutPage = 4320, kDpsPages = 4, kDpsBytes = kDpsPages * kLayoutPage;  // 17280
constexpr uint32_t kTopBlocks = 4, kEntries = 16, kUnusedTag = 255;
constexpr uint32_t kSignature = 0x400DB1B1;
constexpr uint32_t kMarkEntries = 200;
constexpr uint32_t kBadtEntries = 129;  // 8 + 4 x 129 = 524

uint32_t EntryAt(uint32_t j) {
    const uint32_t h = 96 + 48 * j;
    return h <= 512 ? h : h + 26;
}
}  // namespace

namespace imx51 {

void ECC_Skip_MX51_14BYTE(const uint8_t* data, uint8_t* ecc) {
    const bch::Code& code = bch::T8Msb524PairSwapped();
    // The code of the complemented sector: by linearity the sector's code
    // plus the code of all ones.
    static const std::array<uint8_t, 13> ones = [] {
        std::array<uint8_t, 13> r{};
        const std::vector<uint8_t> ff(kSector, 0xFF);
        bch::T8Msb524PairSwapped().Encode(ff, r);
        return r;
    }();
    uint8_t r[14] = {};
    code.Encode(std::span<const uint8_t>(data, kSector), std::span<uint8_t>(r, 13));
    for (uint32_t n = 0; n < 13; ++n) r[n] ^= ones[n];
    // r * 2^8 in 112 bits is the 13 bytes then 0x00; complemented, its words
    // most significant first, each low byte first.
    for (uint32_t w = 0; w < 7; ++w) {
        ecc[2 * w] = static_cast<uint8_t>(~r[2 * w + 1]);
        ecc[2 * w + 1] = static_cast<uint8_t>(~r[2 * w]);
    }
}

}  // namespace imx51

class BBMgr_Skip_MX51 : public BBMgr_Skip {
public:
    template <class... Args>
    explicit BBMgr_Skip_MX51(Args... args) : BBMgr_Skip(args...) {
        m_main_bytes = m_mainarea_sz_words * m_dev_word_size;
        m_spare_bytes = m_spare_sz_words * m_dev_word_size;
        m_page_bytes = m_main_bytes + m_spare_bytes;
        m_block_bytes = m_page_bytes * m_pages_per_blk;
        dbgprintf("page pattern: %d + %d\n", static_cast<int>(m_main_bytes), static_cast<int>(m_spare_bytes));
        uint32_t v = 0;
        if (m_host_p->SFValueGet("Bad Block Marker Offset", &v)) {
            // The value also indexes the 200-entry mark descriptor.
            if (v >= kMarkEntries - 1) RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, "Invalid setting for \"BB Marker Offset\"");
            if (v == 0 || v == 2 || v == 3) {
                if (m_mainarea_sz_words != 4096)
                    RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, "Invalid setting for \"BB Marker Offset\"");
                m_bb_mark_offset = v == 0 ? 0 : v == 2 ? 96 : 183;
            }
        }
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_Skip_MX51() override;

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(uint32_t block, uint32_t physical[4]) override;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4], ImagePageInfo& info) override;
    void NewDevicesNotify() override;
    bool BadBlocksReadNotify() override;
    int HasSpecialBBmark() override { return 1; }
    uint16_t* GetSpecialBBmark() override { return m_marks.Get(); }

    void MapBlocks() {}

private:
    struct DpsEntry {
        uint32_t tag;
        uint32_t block;
    };
    [[noreturn]] void RaiseHere(uint32_t code, uint16_t line, const char* msg) const {
        skipparts::Raise(m_host_p, kFile, code, line, msg);
    }
    void CompareWordOutOfWorkspace(uint32_t value, uint32_t offset);
    uint32_t GetWordOutOfWorkspace(uint32_t offset) const;
    void PutWordIntoWorkspace(uint32_t value, uint32_t offset);
    uint8_t* Copy(uint32_t socket) const { return m_ws_p + size_t{kDpsBytes} * (socket + 1); }
    void TopBlocks(uint32_t socket);
    void CheckNoSharedBlock(uint32_t socket);
    void PatchCopy(uint32_t socket);
    void BuildMarks();

    uint32_t m_main_bytes = 0, m_spare_bytes = 0, m_page_bytes = 0, m_block_bytes = 0;
    skipparts::MarkTable m_marks;
    uint32_t* m_blk_map_p[4] = {};
    uint32_t m_xlat[4] = {};
    DpsEntry m_dps_entry[kEntries] = {};
    uint8_t* m_ws_p = nullptr;
    uint32_t m_bbt_block = kNoPhysicalBlock;
    uint8_t* m_page_buf_p[4] = {};
};

BB_SCHEME_REGISTER(BBMgr_Skip_MX51, 177, "Skip_MX51", kFile);

BBMgr_Skip_MX51::~BBMgr_Skip_MX51() {
    dbgprintf("BBMgr_Skip_MX51: dtor\n");
    for (uint8_t*& p : m_page_buf_p) {
        if (p != nullptr) m_host_p->MemFree(p);
        p = nullptr;
    }
    m_marks.Free(m_host_p);
    for (uint32_t*& m : m_blk_map_p) {
        if (m != nullptr) m_host_p->MemFree(m);
        m = nullptr;
    }
}

uint32_t BBMgr_Skip_MX51::GetWordOutOfWorkspace(uint32_t offset) const {
    const uint8_t* p = m_ws_p + offset;
    return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

void BBMgr_Skip_MX51::PutWordIntoWorkspace(uint32_t value, uint32_t offset) {
    for (uint32_t n = 0; n < 4; ++n) m_ws_p[offset + n] = static_cast<uint8_t>(value >> (8 * n));
}

void BBMgr_Skip_MX51::CompareWordOutOfWorkspace(uint32_t value, uint32_t offset) {
    if (GetWordOutOfWorkspace(offset) == value) return;
    m_host_p->EvtLogPost("Wrong DPS Signature in data file");
    dbgprintf("Wrong DPS Signature.\n");
    m_host_p->ExceptionThrow(ERR_ADDR_RANGE, __LINE__, kFile, nullptr);
}

// One code per spare-area bus word: the whole word on a 16-bit bus, its
// byte on an 8-bit one; 15 ends the descriptor at entry 199.
void BBMgr_Skip_MX51::BuildMarks() {
    if (m_marks.Built()) return;
    uint16_t code = 0;
    if (m_dev_word_size == 1) code = 3;
    else if (m_dev_word_size == 2) code = 1;
    else RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, "device data width specified neither 16 nor 8!?");
    uint32_t valid = 0, offset = 0;
    if (!m_host_p->SFValueGet("Special BB Mark Valid", &valid)) valid = 0;
    if (!m_host_p->SFValueGet("Bad Block Marker Offset", &offset)) offset = 0;
    std::vector<skipparts::MarkCode> codes = {{0, code}};
    if (m_main_bytes == 512)
        codes.push_back({5, code});
    if (valid != 0 && offset < kMarkEntries - 1) codes.push_back({static_cast<uint16_t>(offset), code});
    m_marks.Build(m_host_p, kFile, kMarkEntries, codes, kMarkEntries - 1);
}

void BBMgr_Skip_MX51::Initialize() {
    BBMgr_Skip::Initialize();
    if (m_main_bytes != 4096 || m_spare_bytes != 224) {
        dbgprintf("BBM Skip_MX51 only support device with 4096 + 224 bytes page size.\n");
        RaiseHere(ERR_SPECIAL_FEATURE, __LINE__,
                  "BBM Skip_MX51 only support device with 4096 + 224 bytes page size.");
    }
    char msg[128];
    if (uint64_t{m_blk_bad_max} + kTopBlocks > m_dev_blocks) {
        std::snprintf(msg, sizeof msg, "Skip_MX51: %u allowed bad blocks and %u DPS blocks do not fit %u blocks",
                      m_blk_bad_max, kTopBlocks, m_dev_blocks);
        RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, msg);
    }
    for (uint32_t*& m : m_blk_map_p) {
        if (m == nullptr) m = static_cast<uint32_t*>(m_host_p->MemAlloc(m_dev_blocks * 4));
        if (m == nullptr) RaiseHere(ERR_WORKSPACE, __LINE__, "Allocation of the block maps failed.");
        std::memset(m, 0xFF, size_t{m_dev_blocks} * 4);
    }

    const uint32_t low = m_dev_blocks - m_blk_bad_max - kTopBlocks, dps = m_dev_blocks - kTopBlocks;
    for (uint32_t b = low + 1; b < m_dev_blocks; ++b)
        if (b != dps) m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, b, b > dps);
    m_host_p->BlockSelectCommit();

    void* work = nullptr;
    const uint32_t workBytes = m_host_p->WorkSpaceGet(&work);
    if (work == nullptr || workBytes < uint64_t{kDpsBytes} * 5) {
        std::snprintf(msg, sizeof msg, "Work space too small for the DPS area (%u bytes, %u needed)", workBytes,
                      kDpsBytes * 5);
        RaiseHere(ERR_WORKSPACE, __LINE__, msg);
    }
    m_ws_p = static_cast<uint8_t*>(work);
    const uint64_t at = uint64_t{m_block_bytes} * dps;
    const uint32_t got = m_host_p->ImageBufGet(at, m_ws_p, kDpsBytes);
    if (got < kDpsBytes) {
        m_ws_p = nullptr;
        std::snprintf(msg, sizeof msg, "The image ends inside the DPS area (%u of %u bytes read)", got, kDpsBytes);
        RaiseHere(ERR_ALGORITHM, __LINE__, msg);
    }
    CompareWordOutOfWorkspace(kSignature, 0);

    m_bbt_block = kNoPhysicalBlock;
    for (uint32_t j = 0; j < kEntries; ++j) {
        m_dps_entry[j] = {GetWordOutOfWorkspace(EntryAt(j) + 4), GetWordOutOfWorkspace(EntryAt(j) + 8)};
        if (m_dps_entry[j].tag != kUnusedTag && m_dps_entry[j].block >= m_dev_blocks) {
            m_ws_p = nullptr;
            std::snprintf(msg, sizeof msg, "DPS entry %u names block %u, beyond the device's %u blocks", j,
                          m_dps_entry[j].block, m_dev_blocks);
            RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, msg);
        }
        if (j > 0 && m_dps_entry[j].block == 0 && m_dps_entry[j - 1].block != 0)
            m_bbt_block = m_dps_entry[j - 1].block;
    }

    BuildMarks();
    for (uint8_t*& p : m_page_buf_p) {
        if (p == nullptr) p = static_cast<uint8_t*>(m_host_p->MemAlloc(m_page_bytes));
        if (p == nullptr) RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, "No Enough memory allocated\n");
    }
}

void BBMgr_Skip_MX51::NewDevicesNotify() {
    BBMgr_Skip::NewDevicesNotify();
    if (m_ws_p == nullptr) return;  // Initialize raised before it read the DPS area
    for (uint32_t i = 0; i < 4; ++i) std::memcpy(Copy(i), m_ws_p, kDpsBytes);
}

// Logical D - 1 .. D - 4 from the device end down: a block moves down past
// every bad block in the range it would otherwise cover.
void BBMgr_Skip_MX51::TopBlocks(uint32_t i) {
    const BB_LIST_ENTRY* list = m_bad_blk_list_p[i];
    for (uint32_t j = m_dev_blocks - kTopBlocks; j < m_dev_blocks; ++j) {
        uint32_t c = j, b = m_dev_blocks - 1, n = 0;
        do {
            n = 0;
            for (uint32_t e = 0; e < m_bad_blk_listed[i]; ++e)
                if (list[e].block >= c && list[e].block <= b) ++n;
            b = c - 1;
            c = n <= c ? c - n : 0;
        } while (n != 0 && c != 0);
        m_blk_map_p[i][j] = c;
    }
}

// A selected logical block below the DPS blocks that lands on one of the
// four DPS blocks would get two blocks' data: the socket fails instead.
void BBMgr_Skip_MX51::CheckNoSharedBlock(uint32_t i) {
    const uint32_t* map = m_blk_map_p[i];
    for (uint32_t l = 0; l < m_dev_blocks - kTopBlocks; ++l) {
        const uint32_t to = map[l];
        if (to == kNoPhysicalBlock) continue;
        bool shared = false;
        for (uint32_t t = m_dev_blocks - kTopBlocks; t < m_dev_blocks; ++t) shared = shared || map[t] == to;
        if (!shared || !m_host_p->BlockSelectGet(BLOCK_LIST_PROGRAM, l)) continue;
        char line[96];
        std::snprintf(line, sizeof line, "Skt%d: data block %d lands on DPS block %d",
                      static_cast<int>(SocketNumChange(i + 1)), static_cast<int>(l), static_cast<int>(to));
        m_host_p->EvtLogPost(line);
        (void)m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << i), 0, 1);
        return;
    }
}

void BBMgr_Skip_MX51::PatchCopy(uint32_t i) {
    const uint32_t base = kDpsBytes * (i + 1);
    const uint32_t* map = m_blk_map_p[i];
    PutWordIntoWorkspace(0xCB000002, base + 40);
    PutWordIntoWorkspace(map[m_dev_blocks - m_blk_bad_max - kTopBlocks], base + 52);
    PutWordIntoWorkspace(1, base + 56);
    PutWordIntoWorkspace(1, base + 60);
    PutWordIntoWorkspace(m_bad_blk_listed[i], base + 68);
    for (uint32_t j = 0; j < kEntries; ++j)
        if (m_dps_entry[j].tag != kUnusedTag) PutWordIntoWorkspace(map[m_dps_entry[j].block], base + EntryAt(j) + 8);
    uint8_t* page = Copy(i);
    imx51::ECC_Skip_MX51_14BYTE(page, page + kSector);
    imx51::ECC_Skip_MX51_14BYTE(page + kSector1, page + kSector1 + kSector);
}

bool BBMgr_Skip_MX51::BadBlocksReadNotify() {
    if (BBMgr_Skip::BadBlocksReadNotify()) return true;
    if (m_ws_p == nullptr) return false;  // Initialize raised before it read the DPS area
    for (uint32_t*& m : m_blk_map_p) std::memset(m, 0xFF, size_t{m_dev_blocks} * 4);
    for (uint32_t k = 0; k < m_dev_blocks - m_blk_bad_max; ++k) {
        BBMgr_Skip::BlockNumTranslate(k, m_xlat);
        for (uint32_t i = 0; i < 4; ++i) m_blk_map_p[i][k] = m_xlat[i];
    }
    for (uint32_t i = 0; i < 4; ++i) {
        TopBlocks(i);
        CheckNoSharedBlock(i);
        PatchCopy(i);
    }
    return false;
}

void BBMgr_Skip_MX51::BlockNumTranslate(uint32_t block, uint32_t physical[4]) {
    for (uint32_t i = 0; i < 4; ++i)
        physical[i] = m_blk_map_p[i] != nullptr && block < m_dev_blocks ? m_blk_map_p[i][block] : kNoPhysicalBlock;
}

void BBMgr_Skip_MX51::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                  ImagePageInfo& info) {
    BBMgr_Skip::PageDataGet(block, page, mode, data, info);
    if (m_ws_p == nullptr || block >= m_dev_blocks) return;
    if (block >= m_dev_blocks - kTopBlocks) {
        if (page >= kDpsPages) return;
        mode = DATA_MODE_SET;
        for (uint32_t i = 0; i < 4; ++i) data[i] = Copy(i) + size_t{page} * m_page_bytes;
        return;
    }
    if (block != m_bbt_block || page != 0) return;
    const uint8_t* image = data[0];
    mode = DATA_MODE_SET;
    for (uint32_t i = 0; i < 4; ++i) {
        uint8_t* buf = m_page_buf_p[i];
        std::memcpy(buf, image, m_page_bytes);
        data[i] = buf;
        const uint32_t listed = m_bad_blk_listed[i];
        if (listed == 0) continue;
        if (std::memcmp(buf, "BADT", 4) != 0) {  // one report per socket
            char line[64];
            std::snprintf(line, sizeof line, "BBT Signature is not correct in SKT%d",
                          static_cast<int>(SocketNumChange(i + 1)));
            m_host_p->EvtLogPost(line);
            if (!m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << i), 0, 1)) return;
        }
        auto put = [buf](uint32_t at, uint32_t v) {
            for (uint32_t n = 0; n < 4; ++n) buf[at + n] = static_cast<uint8_t>(v >> (8 * n));
        };
        put(4, listed);
        for (uint32_t g = 0; g < listed && g < kBadtEntries; ++g) put(8 + 4 * g, m_bad_blk_list_p[i][g].block);
        imx51::ECC_Skip_MX51_14BYTE(buf, buf + kSector);
    }
}
