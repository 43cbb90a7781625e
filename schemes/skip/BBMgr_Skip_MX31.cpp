// Scheme 134, Skip_MX31: the image's fourth-last block (device blocks - 4)
// starts with a DPS block of 8 pages (layout in DpsLayout.h). Per socket:
//   logical 0 .. D - M - 1 (D device blocks, M allowed bad blocks) follow the
//   skip rule from block 0; D - M - 4 .. D - 5 are taken out of the program
//   list, and D - M .. D - 5 have no physical block; D - d (d = 1..4) goes
//   to the socket's d-th good block counted from the device end.
//   Pages 0..7 of logical D - 4 .. D - 1 come from the socket's copy of the
//   DPS block (DATA_MODE_SET), in which:
//     52        = the physical block of logical D - M - 4;
//     68        = the socket's listed bad-block count;
//     records   whose marker is not 255: their block field = the physical
//               block of the logical block they name;
//     sectors 0..11 (pages 0..2) get both sector codes.
//   Pages 3..7 of the copy are the image's, unchanged.
// The host work space holds the image's DPS block, then the copies of
// socket indexes 0..3. "Bad Block Marker Offset" 1 moves the bad-block mark
// to spare position 48.
#include <cstdio>
#include <cstring>

#include "BBMgr_Skip.h"
#include "BBSchemeFrame.h"
#include "schemes/skip/DpsLayout.h"
#include "schemes/skip/SkipParts.h"
#include "seams/console.h"

namespace {
constexpr const char* kFile = "BBMgr_Skip_MX31";
constexpr uint32_t kDpsBlocks = 4;
constexpr uint32_t kDpsPages = 8;
constexpr uint32_t kCodedSectors = 12;
constexpr uint32_t kMarkPosition = 48;
constexpr uint8_t kSignature[4] = {0xB1, 0xB1, 0x0D, 0x40};
}  // namespace

class BBMgr_Skip_MX31 : public BBMgr_Skip {
public:
    template <class... Args>
    explicit BBMgr_Skip_MX31(Args... args) : BBMgr_Skip(args...), m_dps_bytes(kDpsPages * m_page_sz_bytes) {
        m_bb_mark_offset =
            skipparts::MarkerOffsetSwitch(m_host_p, kFile, m_mainarea_sz_words, kMarkPosition, m_bb_mark_offset);
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    using BBMgr_Skip::BlockNumTranslate;

    // The base Initialize, the maps, the program list, the DPS block read
    // from the image into the work space and its records.
    void Initialize() override;
    // The base one, then each socket's copy made afresh from the image's.
    void NewDevicesNotify() override;
    // The base checks; when they pass, the maps and the patched copies.
    bool BadBlocksReadNotify() override;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    uint32_t NumBlocksReadGet() override { return m_dev_blocks; }
    void BlockNumTranslate(uint32_t block, uint32_t physical[4]) override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4], ImagePageInfo& info) override;
    ~BBMgr_Skip_MX31() override;

private:
    struct Record {
        uint32_t marker;
        uint32_t block;
    };
    [[noreturn]] void RaiseHere(uint32_t code, uint16_t line, const char* msg) const {
        skipparts::Raise(m_host_p, kFile, code, line, msg);
    }
    uint8_t* Copy(uint32_t socket) const { return m_work + size_t{socket + 1} * m_dps_bytes; }
    void MapBuild(uint32_t socket);
    void CopyPatch(uint32_t socket);

    uint32_t m_dps_bytes;  // 8 pages
    uint32_t* m_map[4] = {};
    uint8_t* m_work = nullptr;
    Record m_records[dps::kRecords] = {};
};

BB_SCHEME_REGISTER(BBMgr_Skip_MX31, 134, "Skip_MX31", kFile);

BBMgr_Skip_MX31::~BBMgr_Skip_MX31() {
    dbgprintf("BBMgr_Skip_MX31: dtor\n");
    for (uint32_t*& m : m_map) {
        if (m != nullptr) m_host_p->MemFree(m);
        m = nullptr;
    }
}

void BBMgr_Skip_MX31::Initialize() {
    BBMgr_Skip::Initialize();
    char msg[120];
    if (uint64_t{m_blk_bad_max} + kDpsBlocks > m_dev_blocks) {
        std::snprintf(msg, sizeof msg, "Skip_MX31: %u allowed bad blocks and %u DPS blocks do not fit %u blocks",
                      m_blk_bad_max, kDpsBlocks, m_dev_blocks);
        RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, msg);
    }
    if (m_page_sz_bytes < dps::kLayoutPageBytes) {
        std::snprintf(msg, sizeof msg, "Skip_MX31 needs pages of at least %u bytes (%u)", dps::kLayoutPageBytes,
                      m_page_sz_bytes);
        RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, msg);
    }
    for (uint32_t*& m : m_map) {
        if (m == nullptr) {
            m = static_cast<uint32_t*>(m_host_p->MemAlloc(m_dev_blocks * 4));
            if (m == nullptr) RaiseHere(ERR_WORKSPACE, __LINE__, "Allocation of the block maps failed.");
        }
        std::memset(m, 0xFF, size_t{m_dev_blocks} * 4);
    }

    const uint32_t unprogrammedFrom = m_dev_blocks - m_blk_bad_max - kDpsBlocks;
    for (uint32_t b = 0; b < m_dev_blocks; ++b)
        m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, b, b < unprogrammedFrom || b >= m_dev_blocks - kDpsBlocks);
    m_host_p->BlockSelectCommit();

    void* work = nullptr;
    const uint32_t workBytes = m_host_p->WorkSpaceGet(&work);
    const uint64_t need = uint64_t{m_dps_bytes} * (1 + 4);
    if (work == nullptr || workBytes < need) {
        std::snprintf(msg, sizeof msg, "Work space too small for the DPS blocks (%u bytes, %llu needed)", workBytes,
                      static_cast<unsigned long long>(need));
        RaiseHere(ERR_WORKSPACE, __LINE__, msg);
    }
    uint8_t* const dpsBlock = static_cast<uint8_t*>(work);
    const uint64_t at = uint64_t{m_page_sz_bytes} * m_pages_per_blk * (m_dev_blocks - kDpsBlocks);
    // An image that ends before the DPS block is as wrong as a bad signature.
    if (m_host_p->ImageBufGet(at, dpsBlock, m_dps_bytes) < m_dps_bytes ||
        std::memcmp(dpsBlock, kSignature, sizeof kSignature) != 0)
        RaiseHere(ERR_ADDR_RANGE, __LINE__, nullptr);

    const std::span<const uint8_t> page(dpsBlock, m_page_sz_bytes);
    for (uint32_t n = 0; n < dps::kRecords; ++n) {
        m_records[n] = {dps::Load32(page, dps::RecordMarkerAt(n)), dps::Load32(page, dps::RecordBlockAt(n))};
        if (m_records[n].marker != dps::kRecordUnused && m_records[n].block >= m_dev_blocks) {
            std::snprintf(msg, sizeof msg, "DPS record %u names block %u, beyond the device's %u blocks", n,
                          m_records[n].block, m_dev_blocks);
            RaiseHere(ERR_ALGORITHM, __LINE__, msg);
        }
    }
    m_work = dpsBlock;
}

void BBMgr_Skip_MX31::NewDevicesNotify() {
    BBMgr_Skip::NewDevicesNotify();
    if (m_work == nullptr) return;  // Initialize raised before it read the DPS block
    for (uint32_t i = 0; i < 4; ++i) std::memcpy(Copy(i), m_work, m_dps_bytes);
}

bool BBMgr_Skip_MX31::BadBlocksReadNotify() {
    if (BBMgr_Skip::BadBlocksReadNotify()) return true;
    if (m_work == nullptr) return false;  // Initialize raised before it read the DPS block
    for (uint32_t i = 0; i < 4; ++i) {
        MapBuild(i);
        CopyPatch(i);
    }
    return false;
}

void BBMgr_Skip_MX31::MapBuild(uint32_t i) {
    uint32_t* map = m_map[i];
    std::memset(map, 0xFF, size_t{m_dev_blocks} * 4);
    for (uint32_t b = 0; b < m_dev_blocks - m_blk_bad_max; ++b) {
        const uint64_t p = SkipRuleBlock(i, b, 0);
        map[b] = p < m_dev_blocks ? static_cast<uint32_t>(p) : kNoPhysicalBlock;
    }
    // The DPS blocks from the device end down: a block moves down past every
    // bad block in the range it would otherwise cover.
    const BB_LIST_ENTRY* list = m_bad_blk_list_p[i];
    for (uint32_t b = m_dev_blocks - kDpsBlocks; b < m_dev_blocks; ++b) {
        uint32_t t = b, e = m_dev_blocks - 1, k = 0;
        do {
            k = 0;
            for (uint32_t j = 0; j < m_bad_blk_listed[i]; ++j)
                if (list[j].block >= t && list[j].block <= e) ++k;
            e = t - 1;
            t -= k;
        } while (k != 0);
        map[b] = t;
    }
}

void BBMgr_Skip_MX31::CopyPatch(uint32_t i) {
    const std::span<uint8_t> copy(Copy(i), m_dps_bytes);
    const uint32_t* map = m_map[i];
    dps::Store32(copy, dps::kBlockField, map[m_dev_blocks - m_blk_bad_max - kDpsBlocks]);
    dps::Store32(copy, dps::kBadCountField, m_bad_blk_listed[i]);
    for (uint32_t n = 0; n < dps::kRecords; ++n)
        if (m_records[n].marker != dps::kRecordUnused)
            dps::Store32(copy, dps::RecordBlockAt(n), map[m_records[n].block]);
    for (uint32_t s = 0; s < kCodedSectors; ++s)
        dps::SectorCodesWrite(copy.subspan(size_t{s / dps::kSectorsPerPage} * m_page_sz_bytes, m_page_sz_bytes),
                              dps::kSectorBytes * (s % dps::kSectorsPerPage), true);
}

void BBMgr_Skip_MX31::BlockNumTranslate(uint32_t block, uint32_t physical[4]) {
    for (uint32_t i = 0; i < 4; ++i)
        physical[i] = (block < m_dev_blocks && m_map[i] != nullptr) ? m_map[i][block] : kNoPhysicalBlock;
}

void BBMgr_Skip_MX31::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                  ImagePageInfo& info) {
    if (block < m_dev_blocks - kDpsBlocks || block >= m_dev_blocks || page >= kDpsPages || m_work == nullptr) {
        BBMgr_Skip::PageDataGet(block, page, mode, data, info);
        return;
    }
    mode = DATA_MODE_SET;
    for (uint32_t i = 0; i < 4; ++i) data[i] = Copy(i) + size_t{page} * m_page_sz_bytes;
}
