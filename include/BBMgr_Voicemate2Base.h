// The management-block schemes (Voicemate2 family): a device-sized image
// with small fixed regions near its start and language areas of 398 blocks
// near its end, and one management page per socket listing where each
// region really lies. Each scheme class is a design record (its region
// plan, slot table, language-area rule and work-space layout); the search
// rules, the management page, the relocation of address words and the
// translation live here once.
//
// Notation: D device blocks, P = page bytes x pages (one block of the
// image), U = main bytes x pages (the address unit of a block: addresses
// count main-area bytes only). The address of block b is b x U, written
// big-endian. e_m is the first block of language area m; inside an area
// block e_m + g is "+g".
//
// Management page (per socket, one whole page, 0xFF where not listed):
//   0      "Voicemate2" (10 ASCII bytes)
//   10+4s  slot s < 100: a big-endian address
//   124    check word of bytes 0..127 (00 col hi lo, ToolsCalculateEcc.h)
//   128+4(s-100)  slot s = 100 .. 100 + 6L - 1 (six per language area)
//   252    check word of bytes 128..255
//   256+4m slot 200 + m: the address of the socket's m-th listed bad block
//
// Language area m, six slots from 100 + 6m: the run of 2 holding +0, +1;
// the run of 2 holding +2, +3; e_m + 68; first good >= e_m + 68; first good
// after that; e_m + 398.
//
// Copied blocks: the image's address-table blocks are copied per socket in
// the host work space and every address word (4 bytes big-endian at each
// offset 0, 4, .. < P; 0xFFFFFFFF left alone) is rewritten to the socket's
// physical block at the same offset, its check word written at the same
// offset of the paired check block: language blocks +0, +1, +68 (checks in
// +2, +3, +69) through the translation; the region tables (words pointed at
// the region's third block).
//
// Blocks that share a physical block: a clamp in the translation puts
// several logical blocks on one physical block, and a translation may land
// on a block the socket lists bad. Such a logical block gets no data on
// that socket for an erased page; a page holding data fails the socket
// (operation 6, one event-log line), so no physical page is programmed
// twice and no image data reaches a bad block.
#pragma once
#include <cstdint>

#include "BBMgr_Skip.h"

namespace vm2 {

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kAreaBlocks = 398;
constexpr uint32_t kMaxRegions = 10;
constexpr uint32_t kMaxAreas = 6;
constexpr uint32_t kMaxSkips = 8;
constexpr uint32_t kMaxSlots = 10;
constexpr uint32_t kMaxCopies = 2;
constexpr uint8_t kNoSlot = 0xFF;

// A block number: `off` counted from block 0, from D, or from the first
// language block.
struct Blk {
    enum Base : uint8_t { kZero, kDev, kLang } base = kZero;
    int32_t off = 0;
};
constexpr Blk Abs(int32_t b) { return {Blk::kZero, b}; }
constexpr Blk FromD(int32_t b) { return {Blk::kDev, b}; }
constexpr Blk FromLang(int32_t b) { return {Blk::kLang, b}; }

// A fixed region: logical blocks logical .. logical + blocks - 1 on a run of
// `blocks` good blocks, searched from the block after the region before
// (the first: from `logical`). Its start goes to slot `slotStart`, start +
// blocks to `slotEnd`, and again to `slotCopy` (kNoSlot: none).
struct Region {
    uint32_t logical = 0, blocks = 0;
    uint8_t slotStart = kNoSlot, slotEnd = kNoSlot, slotCopy = kNoSlot;
};

// A skip range: logical first .. last by the skip rule from first, a result
// above `clamp` becoming `clamp`.
struct SkipRange {
    Blk first, last, clamp;
};

// A slot holding a fixed block, or the first good block >= that block.
struct Slot {
    uint8_t slot = kNoSlot;
    bool firstGood = false;
    Blk block;
};

// An address-table block copied per socket: its words pointed at the third
// block of region `region`, the check words into block `check`; the pair's
// place in the work space in blocks.
struct Copy {
    uint32_t block = 0, check = 0, region = 0, workBlocks = 0;
};

struct Design {
    const char* file;        // the scheme's source file, named in its raises
    const char* dtorLine;
    bool languageKey;        // L from "Voicemate2 - language cnt" (4 or 5), else fixedAreas
    uint32_t fixedAreas;
    uint32_t langBeforeEnd;  // e_0 = D - langBeforeEnd (0: D - 398L, the areas end at the device end)
    uint32_t langMinStart;   // e_0 below this block overlaps the fixed regions
    uint32_t regionCount;
    Region regions[kMaxRegions];
    uint32_t skipCount;
    SkipRange skips[kMaxSkips];
    uint32_t sharedFirst, sharedTarget;  // logical sharedFirst .. sharedTarget all on block sharedTarget
    uint32_t slotCount;
    Slot slots[kMaxSlots];
    uint32_t copyCount;
    Copy copies[kMaxCopies];
    uint32_t langWorkBlocks;  // language area m's six blocks at (langWorkBlocks + 30m) x P
    uint32_t workBase;        // the work space holds workBase + 30L blocks of P
};

}  // namespace vm2

class BBMgr_Voicemate2Base : public BBMgr_Skip {
public:
    BBMgr_Voicemate2Base(const vm2::Design& design, uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock,
                         uint32_t blkBadMax, uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi,
                         uint8_t dataWidth, uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                         uint32_t dieImgEnd, uint32_t wholeUserDataSize, uint32_t markOffset);
    ~BBMgr_Voicemate2Base() override;
    using BBMgr_Skip::BlockNumTranslate;

    void Initialize() override;
    void NewDevicesNotify() override;
    bool BadBlocksReadNotify() override;
    void BlockNumTranslate(uint32_t block, uint32_t physical[4]) override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    void Store_Address_Into_Managment_Block(int socket, uint32_t slot, uint32_t block);
    void Store_ECC_Into_Managment_Block(int socket, uint32_t half, uint32_t value);
    uint32_t Search_Valid_Block(int socket, uint32_t block) const;
    uint32_t Assign_Dynamic_Region(int socket, uint32_t start, uint32_t count) const;

protected:
    // The physical block of logical `a` on a socket; `shared` set when
    // another logical block has it too or the socket lists it bad.
    uint32_t Translate(uint32_t socket, uint32_t a, bool& shared);

private:
    uint32_t At(const vm2::Blk& b) const;
    bool Listed(uint32_t socket, uint32_t block) const;
    uint32_t SkipClamped(uint32_t socket, uint32_t a, uint32_t start, uint32_t clamp, bool& clamped) const;
    uint32_t LanguageBlock(uint32_t socket, uint32_t a, bool& clamped) const;
    uint8_t* WorkBlock(uint32_t area, uint32_t j, uint32_t socketCopy) const;  // socketCopy 0: the image's
    uint8_t* CopyBlock(const vm2::Copy& c, uint32_t j, uint32_t socketCopy) const;
    uint8_t* ServedCopy(uint32_t block, uint32_t socket) const;  // the socket's copy of a served block, or null
    void FetchImageBlock(uint32_t block, uint8_t* to);
    void StartPage(uint32_t socket);
    void BuildPage(uint32_t socket);
    void RestartCopies();
    void Relocate();
    void FailShared(uint32_t socket, uint32_t block, uint32_t page, uint32_t physical);
    [[noreturn]] void Refuse(uint32_t code, uint16_t line, const char* msg) const;

    const vm2::Design& m_design;
    uint8_t* m_mgmt_page_p[4];
    uint32_t m_region_start[4][vm2::kMaxRegions];
    uint32_t m_lang_pair[4][vm2::kMaxAreas][2];
    uint32_t m_lang_cnt;
    uint8_t* m_work_p;
    uint32_t m_main_bytes, m_spare_bytes, m_page_bytes;
    uint32_t m_block_bytes;  // P
    uint32_t m_unit;         // U
    uint32_t m_lang_start;   // e_0
    bool m_page_ok[4];       // the socket's management page was built
    bool m_regions_ok;       // the region tables hold this power-up's values
    uint32_t m_cache_block;  // the logical block of the last page supplied
    uint8_t m_cache_shared;  // its sockets that share their physical block
    uint32_t m_cache_phys[4];
};
