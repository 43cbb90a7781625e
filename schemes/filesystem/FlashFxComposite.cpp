// The composite FlashFX 4.1 frame (FlashFxComposite.h): the split, the
// inner schemes built through the registry and the routing to them.
#include "FlashFxComposite.h"

#include <cstdio>
#include <cstdlib>

#include "BBPoolRoom.h"
#include "LM_Phapi.h"
#include "seams/console.h"

namespace ffxmix {

namespace {

constexpr uint32_t kMainBytes = 2048;
constexpr uint8_t kBmpSpare[8] = {0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB};

// Scheme 210's first BMP block (f - 2) in its own numbering: its image
// blocks less its reserved area (BBMgrDatalight_v3). Past the list when its
// Initialize would refuse the sizes.
uint64_t FxBmpLogBlock(uint32_t devBlocks, uint32_t imgBlocks) {
    const uint32_t r = static_cast<uint32_t>((uint64_t{devBlocks} * 24) >> 10);
    return imgBlocks >= r ? imgBlocks - r : 0xFFFFFFFFull;
}

}  // namespace

Composite::Composite(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                     uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                     uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                     uint32_t wholeUserDataSize, uint32_t markOffset, const Design& design)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords, flashApi, dataWidth,
                  dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize, markOffset),
      m_design(design) {}

// The pool gives back its most recent block whatever it is asked: the inner
// scheme built last goes first, so each release returns its own object.
Composite::~Composite() {
    dbgprintf("%s: dtor\n", m_design.className);
    if (m_pFX41BBM != nullptr) m_pFX41BBM->DeleteObj();
    m_pFX41BBM = nullptr;
    if (m_pLower != nullptr) m_pLower->DeleteObj();
    m_pLower = nullptr;
}

void Composite::Refuse(uint16_t line, const char* msg, uint32_t code) const {
    m_host_p->ExceptionThrow(code, line, m_design.file, msg);
    std::abort();  // ExceptionThrow never returns
}

BadBlockMgr* Composite::Construct(BB_SCHEME_PARAMS* params, int id) {
    FlashProgAPI* host = params->flashApi_p;
    BB_QUERY_FN query = nullptr;
    char msg[64];
    if (!GetBBSchemeCallBack(id, &query)) {
        std::snprintf(msg, sizeof msg, "%s ID=0x%2X", "Unsupported ", static_cast<unsigned>(id));
        host->ExceptionThrow(ERR_SPECIAL_FEATURE, __LINE__, m_design.file, msg);
    }
    const char* name = nullptr;
    if (!BBSchemeGetName(query, &name))
        host->ExceptionThrow(ERR_SPECIAL_FEATURE, __LINE__, m_design.file, "Error, BBM not contructed");
    char line[128];
    std::snprintf(line, sizeof line, "Bad blocking scheme = %s", name);
    host->EvtLogPost(line);
    BadBlockMgr* made = nullptr;
    if (!BBSchemeContruct(query, params, &made))
        host->ExceptionThrow(ERR_SPECIAL_FEATURE, __LINE__, m_design.file, "Error, BBM not contructed");
    return made;
}

BB_SCHEME_PARAMS Composite::InnerParams(uint32_t devBlocks, uint32_t imgBlocks) const {
    BB_SCHEME_PARAMS p{};
    p.devBlocks = devBlocks;
    p.imgBlocks = imgBlocks;
    p.pagesPerBlock = m_pages_per_blk;
    p.blkBadMax = m_blk_bad_max;
    p.mainAreaWords = m_mainarea_sz_words;
    p.spareAreaWords = m_spare_sz_words;
    p.flashApi_p = m_host_p;
    p.dataWidth = static_cast<uint8_t>(m_dev_data_width);
    p.dieAvailStart = m_die_avail_start;
    p.dieImgStart = m_die_img_start;
    p.dieAvailEnd = m_die_avail_end;
    p.dieImgEnd = m_die_img_end;
    p.wholeUserDataSize = m_whole_user_data_sz;
    return p;
}

// ---------------------------------------------------------------- Initialize

// The split and its checks: scheme 210's device and image are differences
// that must not wrap.
void Composite::ReadSplit() {
    char msg[200];
    uint32_t v = 0;
    if (m_design.monahans) {
        m_splitBlock = 6;
        if (m_host_p->SFValueGet("MONFX41_MIX: Monahans blocks", &v)) m_splitBlock = v;
        m_MonReservedBlocks = m_splitBlock - 1;
        if (m_host_p->SFValueGet("MON: Number of Reserved blocks", &v)) m_MonReservedBlocks = v;
        std::snprintf(msg, sizeof msg,
                      "Monahans Managed Area takes #%u blocks(in the front of the chip) and reserved #%u blocks for "
                      "BB(at the end of the chip)\n",
                      m_splitBlock, m_MonReservedBlocks);
        m_host_p->EvtLogPost(msg);
        // Scheme 108's table page lives in block 0: block 0 must be its.
        if (m_splitBlock == 0) Refuse(__LINE__, "MONFX41_MIX: Monahans blocks must be at least 1");
        const uint64_t both = uint64_t{m_splitBlock} + m_MonReservedBlocks;
        if (both >= m_dev_blocks) {
            std::snprintf(msg, sizeof msg,
                          "Monahans blocks (%u) and reserved blocks (%u) leave no block of the %u-block device to "
                          "FlashFX",
                          m_splitBlock, m_MonReservedBlocks, m_dev_blocks);
            Refuse(__LINE__, msg);
        }
        if (both > m_img_blocks) {
            std::snprintf(msg, sizeof msg,
                          "Image of %u blocks is shorter than the Monahans blocks (%u) and reserved blocks (%u)",
                          m_img_blocks, m_splitBlock, m_MonReservedBlocks);
            Refuse(__LINE__, msg);
        }
        return;
    }
    uint32_t count = 0;
    SFValueGetPrivate("QMP Max Partitions", &count, __LINE__, m_design.file);
    // The last partition's key would be partition -1.
    if (count == 0) Refuse(__LINE__, "Image Error: Number of Partitions set to 0.");
    char key[48];
    std::snprintf(key, sizeof key, "QMP Partition %u Start", count - 1);
    SFValueGetPrivate(key, &m_splitBlock, __LINE__, m_design.file);
    SFValueGetPrivate("QMP Data Offset", &m_DataOffset, __LINE__, m_design.file);
    const uint64_t blockWords = uint64_t{m_mainarea_sz_words + m_spare_sz_words} * m_pages_per_blk;
    m_DataOffsetBlocks = blockWords == 0 ? 0 : static_cast<uint32_t>(m_DataOffset / blockWords);
    std::snprintf(msg, sizeof msg, "m_FXstartBlock= #%u \n", m_splitBlock);
    m_host_p->EvtLogPost(msg);
    dbgprintf("m_dev_blocks= %u\n", m_dev_blocks);
    if (m_splitBlock >= m_dev_blocks) {
        std::snprintf(msg, sizeof msg, "%s %u is not a block of the %u-block device", key, m_splitBlock, m_dev_blocks);
        Refuse(__LINE__, msg);
    }
    if (m_splitBlock > m_img_blocks) {
        std::snprintf(msg, sizeof msg, "Image of %u blocks ends before the last partition's start %u", m_img_blocks,
                      m_splitBlock);
        Refuse(__LINE__, msg);
    }
}

void Composite::BuildInner() {
    // Both objects go above the composite: check the pool before building either.
    if (m_pLower == nullptr && m_pFX41BBM == nullptr) {
        const uint64_t need = PoolBlockBytes(m_design.lowerBytes) + PoolBlockBytes(m_design.fxBytes);
        if (need > LM_Phapi::PoolFreeBytes() || LM_Phapi::PoolLiveBlocks() + 2 > LM_Phapi::kPoolMaxBlocks) {
            char msg[128];
            std::snprintf(msg, sizeof msg, "No room in the buffer pool for the inner schemes: %llu bytes needed, %u left",
                          static_cast<unsigned long long>(need), LM_Phapi::PoolFreeBytes());
            Refuse(__LINE__, msg, ERR_BUF_POOL);
        }
    }
    const uint32_t x = m_splitBlock, rm = m_design.monahans ? m_MonReservedBlocks : 0;
    if (m_pLower == nullptr) {
        BB_SCHEME_PARAMS p = InnerParams(m_dev_blocks, m_img_blocks);
        m_pLower = Construct(&p, static_cast<int>(m_design.lowerId));
    }
    if (m_pFX41BBM == nullptr) {
        BB_SCHEME_PARAMS p = InnerParams(m_dev_blocks - rm - x, m_img_blocks - rm - x);
        m_pFX41BBM = Construct(&p, static_cast<int>(m_design.fxId));
    }
}

void Composite::Initialize() {
    dbgprintf("%s::Initialize () m_dev_word_size = #%uByte\n", m_design.className, m_dev_word_size);
    BadBlockMgr::Initialize();
    if (m_mainarea_sz_bytes != kMainBytes) Refuse(__LINE__, "Only 2048 page devices supportted by this BBM now");
    ReadSplit();
    BuildInner();

    if (m_pLower == nullptr) Refuse(__LINE__, m_design.lowerMissing);
    m_pLower->Initialize();
    m_pLower->NewImageDataNotify();

    if (m_pFX41BBM == nullptr) Refuse(__LINE__, "FX41 not contructed");
    const uint32_t x = m_splitBlock, rm = m_design.monahans ? m_MonReservedBlocks : 0;
    // Scheme 210 selects its BMP blocks in its own numbering; those two
    // composite blocks keep the selection they had.
    const uint64_t own = FxBmpLogBlock(m_dev_blocks - rm - x, m_img_blocks - rm - x);
    bool kept[2] = {};
    for (uint32_t c = 0; c < 2; ++c)
        if (own + c < m_dev_blocks) kept[c] = m_host_p->BlockSelectGet(BLOCK_LIST_PROGRAM, static_cast<uint32_t>(own + c));
    m_pFX41BBM->Initialize();
    m_pFX41BBM->NewImageDataNotify();
    for (uint32_t c = 0; c < 2; ++c)
        if (own + c < m_dev_blocks) m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, static_cast<uint32_t>(own + c), kept[c]);

    m_fxProgBlocks = m_pFX41BBM->NumBlocksProgGet();
    m_bmpBlock = m_fxProgBlocks + x - 2;
    m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, m_bmpBlock, true);
    m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, m_bmpBlock + 1, true);
    m_host_p->BlockSelectCommit();
}

// ---------------------------------------------------------------- routing

uint32_t Composite::NumBlocksProgGet() {
    uint64_t n = uint64_t{m_fxProgBlocks} + m_splitBlock;
    if (n > m_dev_blocks) n = m_dev_blocks;
    if (n > m_img_blocks) n = m_img_blocks;
    return static_cast<uint32_t>(n);
}

void Composite::BlockNumTranslate(uint32_t block, uint32_t physical[4]) {
    const uint32_t x = m_splitBlock;
    uint32_t inner;
    if (m_design.monahans) {
        if (block < x) {
            m_pLower->BlockNumTranslate(block, physical);
            return;
        }
        if (block >= m_dev_blocks - m_MonReservedBlocks) Refuse(__LINE__, "BlockNumTranslate() blk over range!");
        inner = block - x;
    } else {
        if (uint64_t{block} < uint64_t{x} + m_DataOffsetBlocks) {
            m_pLower->BlockNumTranslate(block, physical);
            return;
        }
        if (block >= m_dev_blocks) Refuse(__LINE__, "BlockNumTranslate() blk over range!");
        inner = (block < m_bmpBlock ? block - m_DataOffsetBlocks : block) - x;
    }
    m_pFX41BBM->BlockNumTranslate(inner, physical);
    for (uint32_t s = 0; s < 4; ++s)
        if (physical[s] != kNoPhysicalBlock) physical[s] += x;
    if (inner + x >= m_bmpBlock)
        dbgprintf("BlockNumTranslate blk = %u translated_block_nums[0] = %u\n", block, physical[0]);
}

void Composite::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                            ImagePageInfo& info) {
    if (block >= NumBlocksProgGet() || page >= m_pages_per_blk)
        m_host_p->ExceptionThrow(ERR_ADDR_RANGE, __LINE__, m_design.file, nullptr);
    mode = DATA_MODE_GANG;
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block < m_bmpBlock || page != 0) {
        m_pLower->PageDataGet(block, page, mode, data, info);
        return;
    }
    if (m_design.monahans && block >= m_dev_blocks - m_MonReservedBlocks)
        Refuse(__LINE__, "PageDataGet() block_num over range!");
    m_pFX41BBM->PageDataGet(block - m_splitBlock, 0, mode, data, info);
    for (uint32_t s = 0; s < 4; ++s) {
        if (data[s] == nullptr) continue;
        for (uint32_t n = 0; n < sizeof kBmpSpare; ++n) data[s][m_mainarea_sz_bytes + n] = kBmpSpare[n];
    }
}

void Composite::PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info) {
    DATA_MODE_E mode = DATA_MODE_GANG;
    uint8_t* ptrs[4] = {};
    BadBlockMgr::PageDataGet(block, page, mode, ptrs, info);
    data = ptrs[0];
}

int Composite::ReportBadBlock(uint16_t dutMask, uint32_t block) {
    BadBlockMgr::ReportBadBlock(dutMask, block);
    const uint32_t x = m_splitBlock;
    if (m_design.monahans) {
        const int lower = m_pLower->ReportBadBlock(dutMask, block);
        if (block >= x && block < m_dev_blocks - m_MonReservedBlocks)
            return m_pFX41BBM->ReportBadBlock(dutMask, block - x);
        return lower;
    }
    if (block < x) return m_pLower->ReportBadBlock(dutMask, block);
    if (block < m_dev_blocks) return m_pFX41BBM->ReportBadBlock(dutMask, block - x);
    return 0;
}

void Composite::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    m_pLower->NewDevicesNotify();
    m_pFX41BBM->NewDevicesNotify();
}

bool Composite::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    if (m_pLower->BadBlocksReadNotify()) return true;
    return m_pFX41BBM->BadBlocksReadNotify();
}

int Composite::QueryExpOnChipECCState(int block) {
    if (!m_design.monahans) return 0;
    return block >= 0 && static_cast<uint32_t>(block) < m_splitBlock ? 0 : 15;
}

}  // namespace ffxmix
