// Scheme 273, None_IgnoreBB: logical block n is physical block n on every
// socket, but a block that is bad on a socket gets no data there, so bad
// blocks stay unprogrammed (block 0 is always written). No socket fails for
// its bad blocks. "Bad Block Marker Offset" 1 moves the bad-block mark to
// spare position 48.
//
// Per socket a map of one u32 per device block: b for a good block, 0 for
// one the scan reported bad (every reported one, also those past the end of
// the capped list).
#include "BBSchemeFrame.h"
#include "schemes/skip/SkipParts.h"
#include "seams/console.h"

namespace {
constexpr const char* kFile = "BBMgr_None_IgnoreBB";
constexpr uint32_t kMarkPosition = 48;
constexpr uint32_t kBadEntry = 0;
}  // namespace

class BBMgr_None_IgnoreBB : public BadBlockMgr {
public:
    template <class... Args>
    explicit BBMgr_None_IgnoreBB(Args... args) : BadBlockMgr(args...) {
        m_bb_mark_offset =
            skipparts::MarkerOffsetSwitch(m_host_p, kFile, m_mainarea_sz_words, kMarkPosition, m_bb_mark_offset);
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;  // the base Initialize, then the maps
    int ReportBadBlock(uint16_t dutMask, uint32_t block) override;
    void NewDevicesNotify() override;
    bool BadBlocksReadNotify() override { return false; }
    // The block itself where the device has it (a bad one too: its map entry
    // keeps its data away), all ones beyond the device.
    void BlockNumTranslate(uint32_t block, uint32_t physical[4]) override;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks < m_img_blocks ? m_dev_blocks : m_img_blocks; }
    uint32_t NumBlocksReadGet() override { return m_img_blocks; }
    // The window's page for every socket whose block is good; none where it
    // is bad (block 0 excepted) or beyond the device.
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4], ImagePageInfo& info) override;
    ~BBMgr_None_IgnoreBB() override;

private:
    void MapsReset();
    uint32_t* m_map[4] = {};
};

BB_SCHEME_REGISTER(BBMgr_None_IgnoreBB, 273, "None_IgnoreBB", kFile);

BBMgr_None_IgnoreBB::~BBMgr_None_IgnoreBB() {
    for (uint32_t*& m : m_map) {
        if (m != nullptr) m_host_p->MemFree(m);
        m = nullptr;
    }
}

void BBMgr_None_IgnoreBB::Initialize() {
    BadBlockMgr::Initialize();
    for (uint32_t*& m : m_map) {
        if (m != nullptr) continue;
        m = static_cast<uint32_t*>(m_host_p->MemAlloc(m_dev_blocks * 4));
        if (m == nullptr)
            skipparts::Raise(m_host_p, kFile, ERR_WORKSPACE, __LINE__, "Allocation of the block maps failed.");
    }
    MapsReset();
}

void BBMgr_None_IgnoreBB::MapsReset() {
    for (uint32_t* m : m_map)
        for (uint32_t b = 0; b < m_dev_blocks; ++b) m[b] = b;
}

void BBMgr_None_IgnoreBB::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    MapsReset();
}

// A socket whose found count grew took the block (the base counts every
// report of a socket in the job, listed or not).
int BBMgr_None_IgnoreBB::ReportBadBlock(uint16_t dutMask, uint32_t block) {
    uint32_t before[4];
    for (uint32_t i = 0; i < 4; ++i) before[i] = m_bad_blk_found[i];
    const int r = BadBlockMgr::ReportBadBlock(dutMask, block);
    if (block < m_dev_blocks)
        for (uint32_t i = 0; i < 4; ++i)
            if (m_bad_blk_found[i] != before[i]) m_map[i][block] = kBadEntry;
    return r;
}

void BBMgr_None_IgnoreBB::BlockNumTranslate(uint32_t block, uint32_t physical[4]) {
    for (uint32_t i = 0; i < 4; ++i) physical[i] = block < m_dev_blocks ? block : kNoPhysicalBlock;
}

void BBMgr_None_IgnoreBB::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                      ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block >= m_dev_blocks) {
        mode = DATA_MODE_SET;
        for (uint32_t i = 0; i < 4; ++i) data[i] = nullptr;
        return;
    }
    if (block == 0 || m_map[0] == nullptr) return;
    bool allGood = true;
    for (uint32_t* m : m_map) allGood = allGood && m[block] != kBadEntry;
    if (allGood) return;
    mode = DATA_MODE_SET;
    for (uint32_t i = 0; i < 4; ++i) {
        if (m_map[i][block] != kBadEntry) continue;
        data[i] = nullptr;
        if (page == 0) dbgprintf("   Drop Block %d, Skt %d\n", static_cast<int>(block), static_cast<int>(4 - i));
    }
}
