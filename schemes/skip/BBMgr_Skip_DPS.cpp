// Scheme 84, Skip with DPS: the image's last four logical blocks (N - 4 ..
// N - 1, N = NumBlocksProgGet) hold copies of the DPS parameter structure
// (layout in DpsLayout.h). The blocks before them follow the skip rule from
// block 0; logical N - d goes to each socket's d-th good block counted from
// the device end. Page 0 of each DPS block is patched per socket:
//   52        the block number pushed past the socket's bad blocks;
//   68        the socket's listed bad-block count;
//   records   block fields T[0..m-1] (m: where the run stops rising, at most
//             14) grow by one per bad block at or below them; T[15], counted
//             from the device end, shrinks by one per bad block at or above
//             it; T[m..14] stay;
//   sectors   the 24-bit word code of each of the four sectors.
// Every other page comes straight from the image. Reads and verify-reads
// stop before the DPS blocks. 8-bit bus only; the mark table (56 spare
// bytes, the closing 15 at 54) tests bytes 0 and 53: a block is bad when
// both are not 0xFF.
#include <cstdio>
#include <cstring>

#include "BBSchemeFrame.h"
#include "schemes/skip/DpsLayout.h"
#include "schemes/skip/SkipParts.h"
#include "seams/console.h"

namespace {
constexpr uint32_t kDpsBlocks = 4;
constexpr uint32_t kTableEntries = 56;
constexpr uint32_t kTableEnd = 54;
constexpr skipparts::MarkCode kTableCodes[] = {{0, skipparts::kMarkLowByte}, {53, skipparts::kMarkLowByte}};
constexpr uint32_t kLastRisingRecord = 14;
constexpr uint32_t kFromEndRecord = 15;
}  // namespace

class BBMgr_Skip_DPS : public BadBlockMgr {
public:
    template <class... Args>
    explicit BBMgr_Skip_DPS(Args... args) : BadBlockMgr(args...) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    // The base Initialize, the mark table, the four page buffers.
    void Initialize() override;
    int HasSpecialBBmark() override { return 1; }
    uint16_t* GetSpecialBBmark() override { return m_table.Get(); }
    uint32_t NumBlocksProgGet() override;  // N = min(image blocks, device blocks - allowed bad blocks)
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet() - kDpsBlocks; }
    void BlockNumTranslate(uint32_t block, uint32_t physical[4]) override { BlockNumTranslate(block, physical, 0); }
    // Page 0 of the DPS blocks patched per socket (DATA_MODE_SET); every
    // other page from the window.
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4], ImagePageInfo& info) override;
    ~BBMgr_Skip_DPS() override;

    // The skip rule from `start` below the DPS blocks; the DPS blocks on the
    // last good blocks of each socket.
    virtual void BlockNumTranslate(uint32_t block, uint32_t physical[4], uint32_t start);

private:
    [[noreturn]] void RaiseHere(uint32_t code, uint16_t line, const char* msg) const;
    void Patch(uint32_t socket, const uint8_t* image);

    skipparts::MarkTable m_table;
    uint8_t* m_page[4] = {};
};

BB_SCHEME_REGISTER(BBMgr_Skip_DPS, 84, "Skip with DPS", "BBMgr_Skip_DPS");

BBMgr_Skip_DPS::~BBMgr_Skip_DPS() {
    dbgprintf("BBMgr_Skip_DPS: dtor\n");
    for (uint8_t*& p : m_page) {
        if (p != nullptr) m_host_p->MemFree(p);
        p = nullptr;
    }
    m_table.Free(m_host_p);
}

void BBMgr_Skip_DPS::RaiseHere(uint32_t code, uint16_t line, const char* msg) const {
    skipparts::Raise(m_host_p, _BBFileName, code, line, msg);
}

void BBMgr_Skip_DPS::Initialize() {
    BadBlockMgr::Initialize();
    if (!m_table.Built()) {
        if (m_dev_word_size != 1)
            RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, "device data width specified niether 16 nor 8!?");
        m_table.Build(m_host_p, _BBFileName, kTableEntries, kTableCodes, kTableEnd);
    }
    char msg[120];
    if (NumBlocksProgGet() < kDpsBlocks) {
        std::snprintf(msg, sizeof msg, "Skip with DPS needs %u blocks for the DPS copies, only %u blocks to program",
                      kDpsBlocks, NumBlocksProgGet());
        RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, msg);
    }
    if (m_page_sz_bytes < dps::kLayoutPageBytes) {
        std::snprintf(msg, sizeof msg, "Skip with DPS needs pages of at least %u bytes (%u)", dps::kLayoutPageBytes,
                      m_page_sz_bytes);
        RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, msg);
    }
    for (uint8_t*& p : m_page) {
        if (p == nullptr) p = static_cast<uint8_t*>(m_host_p->MemAlloc(m_page_sz_bytes));
        if (p == nullptr) RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, "Allocation of DPS Failed.");
    }
}

uint32_t BBMgr_Skip_DPS::NumBlocksProgGet() {
    const uint32_t room = m_dev_blocks - m_blk_bad_max;
    return m_img_blocks < room ? m_img_blocks : room;
}

void BBMgr_Skip_DPS::BlockNumTranslate(uint32_t block, uint32_t physical[4], uint32_t start) {
    const uint32_t n = NumBlocksProgGet();
    if (uint64_t{block} + kDpsBlocks < n) {
        BadBlockMgr::BlockNumTranslate_Skip(block, physical, start);
        return;
    }
    for (uint32_t i = 0; i < 4; ++i) {
        if (block >= n) {
            physical[i] = kNoPhysicalBlock;  // no such logical block
            continue;
        }
        // From the device end down, one block further for every bad block
        // at or above the candidate, walking the ascending list backwards.
        uint32_t candidate = m_dev_blocks - (n - block);
        for (uint32_t k = m_bad_blk_listed[i]; k > 0 && m_bad_blk_list_p[i][k - 1].block >= candidate; --k) --candidate;
        physical[i] = candidate;
    }
}

void BBMgr_Skip_DPS::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                 ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    const uint32_t n = NumBlocksProgGet();
    if (page != 0 || block >= n || uint64_t{block} + kDpsBlocks < n) return;
    const uint8_t* image = data[0];
    for (uint32_t i = 0; i < 4; ++i) {
        Patch(i, image);
        data[i] = m_page[i];
    }
    mode = DATA_MODE_SET;
}

void BBMgr_Skip_DPS::Patch(uint32_t socket, const uint8_t* image) {
    const std::span<uint8_t> page(m_page[socket], m_page_sz_bytes);
    std::memcpy(page.data(), image, page.size());
    const BB_LIST_ENTRY* list = m_bad_blk_list_p[socket];
    const uint32_t listed = m_bad_blk_listed[socket];

    uint32_t f = dps::Load32(page, dps::kBlockField);
    for (uint32_t k = 0; k < listed && list[k].block <= f; ++k) ++f;
    dps::Store32(page, dps::kBlockField, f);
    dps::Store32(page, dps::kBadCountField, listed);

    uint32_t t[dps::kRecords];
    for (uint32_t r = 0; r < dps::kRecords; ++r) t[r] = dps::Load32(page, dps::RecordBlockAt(r));
    uint32_t m = kLastRisingRecord;
    for (uint32_t k = 1; k <= kLastRisingRecord; ++k) {
        if (t[k] <= t[k - 1]) {
            m = k;
            break;
        }
    }
    for (uint32_t k = 0; k < listed; ++k)
        for (uint32_t r = 0; r < m; ++r)
            if (t[r] >= list[k].block) ++t[r];
    for (uint32_t k = listed; k > 0; --k)
        if (list[k - 1].block >= t[kFromEndRecord]) --t[kFromEndRecord];
    for (uint32_t r = 0; r < m; ++r) dps::Store32(page, dps::RecordBlockAt(r), t[r]);
    dps::Store32(page, dps::RecordBlockAt(kFromEndRecord), t[kFromEndRecord]);

    for (uint32_t s = 0; s < dps::kSectorsPerPage; ++s) dps::SectorCodesWrite(page, dps::kSectorBytes * s, false);
}
