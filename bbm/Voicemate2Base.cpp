// The management-block schemes' shared logic (BBMgr_Voicemate2Base.h): the
// two search rules, the management page, the per-socket copies of the
// address-table blocks and their relocation, the translation and the page
// supply with its rule for blocks that share a physical block.
#include "BBMgr_Voicemate2Base.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "LM_Phapi.h"
#include "ToolsCalculateEcc.h"
#include "seams/console.h"

namespace {

using vm2::kNone;

constexpr const char* kKey = "Voicemate2 - language cnt";
constexpr const char kName[10] = {'V', 'o', 'i', 'c', 'e', 'm', 'a', 't', 'e', '2'};
constexpr uint32_t kMgmtLogical = 65;
// The head is two halves of 128 bytes. The name takes bytes 0 .. 9, slots below 100 start at byte
// 10, slots from 100 on at byte 128, and the last four bytes of each half (124 and 252) hold its
// check word.
constexpr uint32_t kPageHead = 256;     // bytes before the bad-block slots
constexpr uint32_t kMaxBadSlots = 200;  // slots 200 .. 399
// Five sets of the kAreaCopy blocks: the image's own as set 0, then one for each of the four
// sockets.
constexpr uint32_t kAreaWork = 30;      // work-space blocks of a language area
constexpr uint32_t kAreaCopy = 6;       // blocks of an area copied per socket
// The position in this list is the index j of WorkBlock, and Relocate names its table and check
// blocks by it (4 and 5 are area blocks 68 and 69), so reordering the entries means changing both.
constexpr uint32_t kAreaBlock[kAreaCopy] = {0, 1, 2, 3, 68, 69};

uint32_t Be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
void PutBe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// A page of 0xFF bytes counts as holding no data, which lets PageDataGet drop it without a
// failure.
bool AllFF(const uint8_t* p, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        if (p[i] != 0xFF) return false;
    return true;
}

unsigned ActiveDuts() {
    if (!LM_Phapi::m_initialized) LM_Phapi::Initialize();
    return LM_Phapi::ActiveDUTMaskGet();
}

}  // namespace

// Two block sizes are kept apart: m_unit counts main-area bytes and scales the addresses written
// into tables, while m_block_bytes includes the spare area and scales image and work-space
// offsets. Several sizes are computed from members initialised before them, so the declaration
// order in the class must keep m_main_bytes and m_spare_bytes ahead of m_page_bytes, and that
// ahead of m_block_bytes.
BBMgr_Voicemate2Base::BBMgr_Voicemate2Base(const vm2::Design& design, uint32_t devBlocks, uint32_t imgBlocks,
                                           uint32_t pagesPerBlock, uint32_t blkBadMax, uint32_t mainAreaWords,
                                           uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                                           uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                                           uint32_t dieImgEnd, uint32_t wholeUserDataSize, uint32_t markOffset)
    : BBMgr_Skip(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords, flashApi, dataWidth,
                 dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize, markOffset),
      m_design(design),
      m_mgmt_page_p{},
      m_region_start{},
      m_lang_pair{},
      m_lang_cnt(0),
      m_work_p(nullptr),
      m_main_bytes(mainAreaWords * m_dev_word_size),
      m_spare_bytes(spareAreaWords * m_dev_word_size),
      m_page_bytes(m_main_bytes + m_spare_bytes),
      m_block_bytes(m_page_bytes * pagesPerBlock),
      m_unit(m_main_bytes * pagesPerBlock),
      m_lang_start(0),
      m_page_ok{},
      m_regions_ok(false),
      m_cache_block(kNone),
      m_cache_shared(0),
      m_cache_phys{} {}

// The management pages came from MemAlloc and are given back here. m_work_p points into the host's
// work space, so it is not freed.
BBMgr_Voicemate2Base::~BBMgr_Voicemate2Base() {
    dbgprintf("%s", m_design.dtorLine);
    for (uint8_t*& p : m_mgmt_page_p) {
        if (p != nullptr) m_host_p->MemFree(p);
        p = nullptr;
    }
}

// Callers rely on this not returning: the code after a refused check goes on to use the value that
// was checked.
void BBMgr_Voicemate2Base::Refuse(uint32_t code, uint16_t line, const char* msg) const {
    m_host_p->ExceptionThrow(code, line, m_design.file, msg);
    std::abort();  // the host never returns from a raise
}

// Turns a design's block into a number, counted from the device end, from the first language area
// or from 0. On 4096 blocks an offset of -1 from the device end is 4095; a negative result becomes
// 0. Language-based blocks need m_lang_start, so Initialize must have set it first.
uint32_t BBMgr_Voicemate2Base::At(const vm2::Blk& b) const {
    const int64_t base = b.base == vm2::Blk::kDev ? m_dev_blocks : b.base == vm2::Blk::kLang ? m_lang_start : 0;
    const int64_t v = base + b.off;
    return v < 0 ? 0 : static_cast<uint32_t>(v);
}

// ---------------------------------------------------------------- set-up

void BBMgr_Voicemate2Base::FetchImageBlock(uint32_t block, uint8_t* to) {
    // Image offsets count spare bytes too, and the product is taken in 64 bits because large
    // images pass 4 GiB. A short read is refused, as the tables would otherwise be relocated from
    // incomplete data.
    const uint32_t got = m_host_p->ImageBufGet(uint64_t{block} * m_block_bytes, to, m_block_bytes);
    if (got >= m_block_bytes) return;
    char msg[160];
    std::snprintf(msg, sizeof msg,
                  "The image ends before block %u: the management copies need its %u bytes (%u read)", block,
                  m_block_bytes, got);
    Refuse(ERR_ALGORITHM, __LINE__, msg);
}

// The steps build on each other: the area count gives the first language block, both give the
// work-space size, and only then can the image blocks be fetched into their places.
void BBMgr_Voicemate2Base::Initialize() {
    char msg[200];
    if (m_design.languageKey) {
        uint32_t v = 0;
        SFValueGetPrivate(kKey, &v, static_cast<uint16_t>(__LINE__), m_design.file);
        if (v != 4 && v != 5) Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Parameter out of range: Voicemate2 - language cnt ");
        m_lang_cnt = v;
    } else {
        m_lang_cnt = m_design.fixedAreas;
    }
    // BuildPage takes two 128-byte spans of the page and subtracts kPageHead from its size without
    // a further test, so this limit keeps both within range.
    if (m_page_bytes < kPageHead || m_dev_word_size == 0)
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Page Size is not supported: the management page needs 256 bytes");
    // Every address is a 32-bit word.
    if (uint64_t{m_dev_blocks} * m_unit > 0xFFFFFFFFu)
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Device too large: block addresses do not fit 32 bits");
    // A design may fix the distance from the first language area to the device end; otherwise it
    // is the total size of the areas. Four areas of 398 blocks take 1592, so on 4096 blocks they
    // start at 2504. The size test that follows also keeps this subtraction from wrapping.
    const uint64_t before = m_design.langBeforeEnd != 0 ? m_design.langBeforeEnd : uint64_t{vm2::kAreaBlocks} * m_lang_cnt;
    const uint64_t least = m_design.langMinStart + before;
    if (m_dev_blocks < least) {
        std::snprintf(msg, sizeof msg,
                      "Device too small for %u language areas of 398 blocks: they need %" PRIu64
                      " blocks (from block %u on), the device has %u",
                      m_lang_cnt, least, m_design.langMinStart, m_dev_blocks);
        Refuse(ERR_SPECIAL_FEATURE, __LINE__, msg);
    }
    const uint64_t start = m_dev_blocks - before;
    m_lang_start = static_cast<uint32_t>(start);

    for (uint8_t*& p : m_mgmt_page_p) {
        // A second Initialize reuses the pages already allocated.
        if (p != nullptr) continue;
        p = static_cast<uint8_t*>(m_host_p->MemAlloc(m_page_bytes));
        if (p == nullptr) Refuse(ERR_SPECIAL_FEATURE, __LINE__, "Out of memory for the management pages");
        std::memset(p, 0xFF, m_page_bytes);
    }

    void* ws = nullptr;
    const uint32_t size = m_host_p->WorkSpaceGet(&ws);
    const uint64_t blocks = m_design.workBase + uint64_t{kAreaWork} * m_lang_cnt;
    const uint64_t need = blocks * m_block_bytes;
    if (ws == nullptr || size < need) {
        std::snprintf(msg, sizeof msg,
                      "Work space too small: the management copies need %" PRIu64 " bytes (%" PRIu64
                      " blocks of %u bytes), the host has %u",
                      need, blocks, m_block_bytes, ws == nullptr ? 0u : size);
        Refuse(ERR_WORKSPACE, __LINE__, msg);
    }
    m_work_p = static_cast<uint8_t*>(ws);
    // Set 0 receives the image's blocks and stays unmodified afterwards: RestartCopies copies from
    // it and Relocate reads its source words there.
    for (uint32_t n = 0; n < m_design.copyCount; ++n) {
        const vm2::Copy& c = m_design.copies[n];
        FetchImageBlock(c.block, CopyBlock(c, 0, 0));
        FetchImageBlock(c.check, CopyBlock(c, 1, 0));
    }
    for (uint32_t m = 0; m < m_lang_cnt; ++m)
        for (uint32_t j = 0; j < kAreaCopy; ++j)
            FetchImageBlock(m_lang_start + vm2::kAreaBlocks * m + kAreaBlock[j], WorkBlock(m, j, 0));

    // PageDataGet makes up page 0 of this block itself, so the block is selected for programming
    // whatever the image holds there.
    m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, kMgmtLogical, true);
    m_host_p->BlockSelectCommit();
    BadBlockMgr::Initialize();
}

// Set 0 is the image's, sets 1 .. 4 belong to sockets 0 .. 3. For area 1, j = 4 and set 2 the
// block is langWorkBlocks + 30 + 12 + 4. The six blocks of a set are adjacent, which RestartCopies
// needs to copy them in one go.
uint8_t* BBMgr_Voicemate2Base::WorkBlock(uint32_t area, uint32_t j, uint32_t socketCopy) const {
    const uint64_t b = m_design.langWorkBlocks + uint64_t{kAreaWork} * area + kAreaCopy * socketCopy + j;
    return m_work_p + b * m_block_bytes;
}

// Each set is two adjacent blocks, the table (j = 0) and its check words (j = 1), so one design
// copy occupies ten blocks from workBlocks on.
uint8_t* BBMgr_Voicemate2Base::CopyBlock(const vm2::Copy& c, uint32_t j, uint32_t socketCopy) const {
    return m_work_p + (uint64_t{c.workBlocks} + 2 * socketCopy + j) * m_block_bytes;
}

// Relocate rewrites only the words that move, so words changed for earlier devices would remain
// unless each socket's set is first restored from set 0. Before Initialize there is no work space
// and nothing to do.
void BBMgr_Voicemate2Base::RestartCopies() {
    if (m_work_p == nullptr) return;
    for (uint32_t sc = 1; sc <= 4; ++sc) {
        for (uint32_t n = 0; n < m_design.copyCount; ++n) {
            const vm2::Copy& c = m_design.copies[n];
            std::memcpy(CopyBlock(c, 0, sc), CopyBlock(c, 0, 0), 2 * size_t{m_block_bytes});
        }
        for (uint32_t m = 0; m < m_lang_cnt; ++m)
            std::memcpy(WorkBlock(m, 0, sc), WorkBlock(m, 0, 0), kAreaCopy * size_t{m_block_bytes});
    }
}

// ---------------------------------------------------------------- the management page

void BBMgr_Voicemate2Base::Store_Address_Into_Managment_Block(int socket, uint32_t slot, uint32_t block) {
    // The slot number selects the byte offset: slot 101 lands at byte 132, slot 200 at byte 256.
    // The address is stored high byte first, so block 100 with a unit of 131072 becomes 00 C8 00
    // 00. A slot from 400 on, or one that would run over the page end, is ignored.
    uint32_t at = 0;
    if (slot < 100)
        at = 10 + 4 * slot;
    else if (slot < 200)
        at = 128 + 4 * (slot - 100);
    else if (slot < 400)
        at = kPageHead + 4 * (slot - 200);
    else
        return;
    uint8_t* page = m_mgmt_page_p[socket];
    if (page == nullptr || at + 4 > m_page_bytes) return;
    PutBe32(page + at, block * m_unit);
}

void BBMgr_Voicemate2Base::Store_ECC_Into_Managment_Block(int socket, uint32_t half, uint32_t value) {
    uint8_t* page = m_mgmt_page_p[socket];
    if (page != nullptr) PutBe32(page + (half == 0 ? 124 : 252), value);
}

// Puts down what does not depend on the bad blocks: 0xFF fill, the name without a terminator, and
// the fixed slots. Slots marked firstGood stay blank until BuildPage knows the bad list.
void BBMgr_Voicemate2Base::StartPage(uint32_t socket) {
    uint8_t* page = m_mgmt_page_p[socket];
    if (page == nullptr) return;
    std::memset(page, 0xFF, m_page_bytes);
    std::memcpy(page, kName, sizeof kName);
    for (uint32_t n = 0; n < m_design.slotCount; ++n) {
        const vm2::Slot& s = m_design.slots[n];
        if (!s.firstGood) Store_Address_Into_Managment_Block(static_cast<int>(socket), s.slot, At(s.block));
    }
}

// All that was derived from the previous devices' bad lists is withdrawn. Until the new lists are
// read, m_page_ok keeps the management pages back and m_regions_ok keeps ServedCopy from handing
// out table copies.
void BBMgr_Voicemate2Base::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    for (uint32_t i = 0; i < 4; ++i) {
        StartPage(i);
        m_page_ok[i] = false;
    }
    RestartCopies();
    m_regions_ok = false;
    m_cache_block = kNone;
}

// A socket without a list counts as having no bad blocks.
bool BBMgr_Voicemate2Base::Listed(uint32_t socket, uint32_t block) const {
    const BB_LIST_ENTRY* list = m_bad_blk_list_p[socket];
    if (list == nullptr) return false;
    for (uint32_t j = 0; j < m_bad_blk_listed[socket]; ++j)
        if (list[j].block == block) return true;
    return false;
}

// First good >= block: past every entry equal to the block, until none is.
uint32_t BBMgr_Voicemate2Base::Search_Valid_Block(int socket, uint32_t block) const {
    // The step is the number of matching entries. With 10 and 11 listed once each, a search from
    // 10 goes to 11 and then returns 12. The result may lie beyond the device end; Translate tests
    // for that.
    const BB_LIST_ENTRY* list = m_bad_blk_list_p[socket];
    if (list == nullptr) return block;
    for (;;) {
        uint32_t k = 0;
        for (uint32_t j = 0; j < m_bad_blk_listed[socket]; ++j)
            if (list[j].block == block) ++k;
        if (k == 0) return block;
        block += k;
    }
}

// The first of `count` consecutive unlisted blocks from start: past the last
// listed block of each window.
uint32_t BBMgr_Voicemate2Base::Assign_Dynamic_Region(int socket, uint32_t start, uint32_t count) const {
    // With blocks 21 and 22 listed, four blocks from 20 give f = 3 and a new start of 23; the
    // window 23 .. 26 is free, so 23 is returned. Jumping past the last hit is enough, since any
    // earlier start would still include that block.
    for (;;) {
        uint32_t f = 0;
        for (uint32_t t = 0; t < count; ++t)
            if (Listed(static_cast<uint32_t>(socket), start + t)) f = t + 1;
        if (f == 0) return start;
        start += f;
    }
}

void BBMgr_Voicemate2Base::BuildPage(uint32_t socket) {
    const int s = static_cast<int>(socket);
    StartPage(socket);
    // The flag stays down until the last slot is written, so a page given up halfway is not
    // served.
    m_page_ok[socket] = false;
    for (uint32_t n = 0; n < m_design.slotCount; ++n) {
        const vm2::Slot& sl = m_design.slots[n];
        if (sl.firstGood) Store_Address_Into_Managment_Block(s, sl.slot, Search_Valid_Block(s, At(sl.block)));
    }
    uint32_t from = m_design.regions[0].logical;
    for (uint32_t k = 0; k < m_design.regionCount; ++k) {
        const vm2::Region& g = m_design.regions[k];
        // Each region is searched from the end of the one before, so regions keep their order and
        // cannot overlap.
        const uint32_t r = g.blocks == 1 ? Search_Valid_Block(s, from) : Assign_Dynamic_Region(s, from, g.blocks);
        m_region_start[socket][k] = r;
        if (g.slotStart != vm2::kNoSlot) Store_Address_Into_Managment_Block(s, g.slotStart, r);
        // End slots hold the first address after the region, not its last block.
        if (g.slotEnd != vm2::kNoSlot) Store_Address_Into_Managment_Block(s, g.slotEnd, r + g.blocks);
        if (g.slotCopy != vm2::kNoSlot) Store_Address_Into_Managment_Block(s, g.slotCopy, r + g.blocks);
        from = r + g.blocks;
    }
    uint8_t* page = m_mgmt_page_p[socket];
    if (page == nullptr) return;
    // The check word lies inside the half it covers. It is computed while its four bytes are still
    // 0xFF from StartPage, so a reader has to put 0xFF there before recomputing. The slots of this
    // half must be complete by now.
    Store_ECC_Into_Managment_Block(s, 0, vmecc::tools_calculate_ecc(std::span<const uint8_t>(page, 128)));
    for (uint32_t m = 0; m < m_lang_cnt; ++m) {
        // Six slots per area: area 0 uses 100 .. 105, area 1 uses 106 .. 111.
        const uint32_t e = m_lang_start + vm2::kAreaBlocks * m, slot = 100 + 6 * m;
        // The second pair is searched from the end of the first. With e = 1000 and block 1001 bad,
        // the first pair moves to 1002 and the second starts at 1004. LanguageBlock reads both
        // back for the translation.
        const uint32_t a = Assign_Dynamic_Region(s, e, 2);
        const uint32_t b = Assign_Dynamic_Region(s, a + 2, 2);
        m_lang_pair[socket][m][0] = a;
        m_lang_pair[socket][m][1] = b;
        Store_Address_Into_Managment_Block(s, slot, a);
        Store_Address_Into_Managment_Block(s, slot + 1, b);
        Store_Address_Into_Managment_Block(s, slot + 2, e + 68);
        const uint32_t q = Search_Valid_Block(s, e + 68);
        Store_Address_Into_Managment_Block(s, slot + 3, q);
        Store_Address_Into_Managment_Block(s, slot + 4, Search_Valid_Block(s, q + 1));
        Store_Address_Into_Managment_Block(s, slot + 5, e + vm2::kAreaBlocks);
    }
    // This check is taken once the slots of every area are in. The bad-block slots from byte 256
    // on are covered by neither check word.
    Store_ECC_Into_Managment_Block(s, 1, vmecc::tools_calculate_ecc(std::span<const uint8_t>(page + 128, 128)));

    // The bad-block slots: never past the page.
    const uint32_t room = (m_page_bytes - kPageHead) / 4 < kMaxBadSlots ? (m_page_bytes - kPageHead) / 4 : kMaxBadSlots;
    const uint32_t listed = m_bad_blk_list_p[socket] != nullptr ? m_bad_blk_listed[socket] : 0;
    // An overlong list leaves m_page_ok false, so this socket gets no management page. The failure
    // is reported just for sockets in the active mask.
    if (listed > room) {
        const uint8_t bit = static_cast<uint8_t>(1u << socket);
        if ((ActiveDuts() & bit) != 0) {
            char line[120];
            std::snprintf(line, sizeof line, "Too many bad blocks for the management page on Skt%d: %u listed, room for %u",
                          static_cast<int>(SocketNumChange(socket + 1)), listed, room);
            m_host_p->EvtLogPost(line);
            (void)m_host_p->MisCompare(READ, bit, 0, 1);
        }
        return;
    }
    for (uint32_t m = 0; m < listed; ++m) Store_Address_Into_Managment_Block(s, 200 + m, m_bad_blk_list_p[socket][m].block);
    m_page_ok[socket] = true;
}

// ---------------------------------------------------------------- relocation

void BBMgr_Voicemate2Base::Relocate() {
    // Needs the region starts and language pairs of all four sockets, so BuildPage must have run
    // for each. Source words are read from set 0 and results go to sets 1 .. 4, which keeps one
    // socket's move out of another's.
    RestartCopies();
    const uint32_t u = m_unit, words = m_block_bytes / 4;
    // Language blocks +0, +1, +68 through the translation; checks in +2, +3, +69.
    constexpr uint32_t kTable[3][2] = {{0, 2}, {1, 3}, {4, 5}};
    uint32_t phys[4];
    for (uint32_t m = 0; m < m_lang_cnt; ++m) {
        for (const auto& tc : kTable) {
            const uint8_t* src = WorkBlock(m, tc[0], 0);
            for (uint32_t k = 0; k < words; ++k) {
                const uint32_t w = Be32(src + 4 * k);
                if (w == 0xFFFFFFFFu) continue;
                // The quotient is the logical block and the remainder the offset within it.
                const uint32_t c = w / u;
                // A word pointing at or past the device end is no block address.
                if (c >= m_dev_blocks) continue;
                BlockNumTranslate(c, phys);
                for (uint32_t l = 0; l < 4; ++l) {
                    if (phys[l] == kNone || phys[l] == c) continue;
                    // Adding whole units keeps the offset: with a unit of 0x20000, word 0x140800
                    // is in block 10, and a move to block 12 gives 0x180800. For a move downwards
                    // the unsigned difference wraps and the sum still comes out right.
                    const uint32_t w2 = w + u * (phys[l] - c);
                    uint8_t* word = WorkBlock(m, tc[0], l + 1) + 4 * k;
                    PutBe32(word, w2);
                    // The check word sits at the same offset in the check block. Words that do not
                    // move keep the check from the image.
                    vmecc::StoreCheckWord(vmecc::tools_calculate_ecc(std::span<const uint8_t>(word, 4)),
                                          WorkBlock(m, tc[1], l + 1) + 4 * k);
                }
            }
        }
    }
    // The region tables: every word pointed at the region's third block.
    for (uint32_t n = 0; n < m_design.copyCount; ++n) {
        const vm2::Copy& cp = m_design.copies[n];
        const uint8_t* src = CopyBlock(cp, 0, 0);
        for (uint32_t k = 0; k < words; ++k) {
            const uint32_t w = Be32(src + 4 * k);
            if (w == 0xFFFFFFFFu) continue;
            const uint32_t c = w / u;
            for (uint32_t l = 0; l < 4; ++l) {
                // BuildPage has placed the region separately for each socket, so the target
                // differs by socket even though the source word is shared.
                const uint32_t t = m_region_start[l][cp.region] + 2;
                if (t == c) continue;
                const uint32_t w2 = w + u * (t - c);
                uint8_t* word = CopyBlock(cp, 0, l + 1) + 4 * k;
                PutBe32(word, w2);
                vmecc::StoreCheckWord(vmecc::tools_calculate_ecc(std::span<const uint8_t>(word, 4)),
                                      CopyBlock(cp, 1, l + 1) + 4 * k);
            }
        }
    }
}

// The order matters: the pages fix the regions and pairs, and Relocate translates through them.
// The cached translation is dropped first because it was made with the old bad lists, and that
// holds even when the base stops the run.
bool BBMgr_Voicemate2Base::BadBlocksReadNotify() {
    m_cache_block = kNone;
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    for (uint32_t i = 0; i < 4; ++i) BuildPage(i);
    m_regions_ok = true;
    Relocate();
    m_cache_block = kNone;
    return false;
}

// ---------------------------------------------------------------- translation

uint32_t BBMgr_Voicemate2Base::SkipClamped(uint32_t socket, uint32_t a, uint32_t start, uint32_t clamp,
                                           bool& clamped) const {
    const uint64_t r = SkipRuleBlock(socket, a, start);
    // A skip that runs past its limit is held at the limit block. Several logical blocks can then
    // end there, so the caller is told through clamped, which is set here but not cleared.
    if (r > clamp) {
        clamped = true;
        return clamp;
    }
    return static_cast<uint32_t>(r);
}

// The first four blocks follow the two pairs chosen by BuildPage. Blocks 4 .. 67 skip bad blocks
// from just behind the second pair and must stay below e + 68; the rest skip from e + 68 and must
// stay inside the area, so one area's bad blocks do not push data into the next.
uint32_t BBMgr_Voicemate2Base::LanguageBlock(uint32_t socket, uint32_t a, bool& clamped) const {
    const uint32_t u = (a - m_lang_start) / vm2::kAreaBlocks, g = (a - m_lang_start) % vm2::kAreaBlocks;
    const uint32_t e = m_lang_start + vm2::kAreaBlocks * u;
    const uint32_t pa = m_lang_pair[socket][u][0], pb = m_lang_pair[socket][u][1];
    if (g < 2) return pa + g;
    if (g < 4) return pb + (g - 2);
    if (g < 68) return SkipClamped(socket, pb + 2 + (g - 4), pb + 2, e + 67, clamped);
    return SkipClamped(socket, a, e + 68, e + vm2::kAreaBlocks - 1, clamped);
}

// The rules are tried in a fixed order, regions, shared range, language areas, then skip ranges,
// and the first that matches decides. A block that none covers has no physical block. The shared
// flag tells PageDataGet that the target is bad or may also belong to another logical block.
uint32_t BBMgr_Voicemate2Base::Translate(uint32_t socket, uint32_t a, bool& shared) {
    shared = false;
    if (a >= m_dev_blocks) return kNone;
    uint32_t r = kNone;
    bool clamped = false, found = false;
    for (uint32_t k = 0; k < m_design.regionCount && !found; ++k) {
        const vm2::Region& g = m_design.regions[k];
        if (a >= g.logical && a < g.logical + g.blocks) {
            r = m_region_start[socket][k] + (a - g.logical);
            found = true;
        }
    }
    // The whole range lands on its last block, and just that block itself is not marked as
    // clamped.
    if (!found && a >= m_design.sharedFirst && a <= m_design.sharedTarget) {
        r = m_design.sharedTarget;
        clamped = a != m_design.sharedTarget;
        found = true;
    }
    if (!found && a >= m_lang_start && a < m_lang_start + vm2::kAreaBlocks * m_lang_cnt) {
        r = LanguageBlock(socket, a, clamped);
        found = true;
    }
    for (uint32_t n = 0; n < m_design.skipCount && !found; ++n) {
        const vm2::SkipRange& sk = m_design.skips[n];
        const uint32_t first = At(sk.first), last = At(sk.last);
        if (a < first || a > last) continue;
        r = SkipClamped(socket, a, first, At(sk.clamp), clamped);
        found = true;
    }
    if (!found) return kNone;
    if (r >= m_dev_blocks) return NoPhysicalBlock(socket, a);
    shared = clamped || Listed(socket, r);
    return r;
}

void BBMgr_Voicemate2Base::BlockNumTranslate(uint32_t block, uint32_t physical[4]) {
    for (uint32_t i = 0; i < 4; ++i) {
        bool shared = false;
        physical[i] = Translate(i, block, shared);
    }
}

// ---------------------------------------------------------------- page supply

uint8_t* BBMgr_Voicemate2Base::ServedCopy(uint32_t block, uint32_t socket) const {
    // Until the regions are known there is no copy to serve, and PageDataGet keeps the data the
    // base supplied. Socket i reads set i + 1.
    if (!m_regions_ok || m_work_p == nullptr) return nullptr;
    for (uint32_t n = 0; n < m_design.copyCount; ++n) {
        const vm2::Copy& c = m_design.copies[n];
        if (block == c.block) return CopyBlock(c, 0, socket + 1);
        if (block == c.check) return CopyBlock(c, 1, socket + 1);
    }
    if (block < m_lang_start || block >= m_lang_start + vm2::kAreaBlocks * m_lang_cnt) return nullptr;
    const uint32_t u = (block - m_lang_start) / vm2::kAreaBlocks, g = (block - m_lang_start) % vm2::kAreaBlocks;
    for (uint32_t j = 0; j < kAreaCopy; ++j)
        if (g == kAreaBlock[j]) return WorkBlock(u, j, socket + 1);
    return nullptr;
}

void BBMgr_Voicemate2Base::FailShared(uint32_t socket, uint32_t block, uint32_t page, uint32_t physical) {
    const uint8_t bit = static_cast<uint8_t>(1u << socket);
    if ((ActiveDuts() & bit) == 0) return;
    char line[160];
    const int skt = static_cast<int>(SocketNumChange(socket + 1));
    // The message names the cause: a target on the bad list, or one that another logical block
    // also uses.
    if (Listed(socket, physical))
        std::snprintf(line, sizeof line, "Skt%d: logical block %u page %u holds data but its block %u is bad", skt,
                      block, page, physical);
    else
        std::snprintf(line, sizeof line,
                      "Skt%d: logical block %u page %u holds data but shares physical block %u with another block",
                      skt, block, page, physical);
    m_host_p->EvtLogPost(line);
    (void)m_host_p->MisCompare(READ, bit, block << 12 | page, 1);
}

// The base supplies the image data first; page 0 of the two management blocks and the relocated
// table blocks then replace it socket by socket, and the shared-block rule is applied last so that
// it also covers the replaced data.
void BBMgr_Voicemate2Base::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                       ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (page == 0 && (block == 0 || block == kMgmtLogical)) {
        mode = DATA_MODE_SET;
        // A socket whose page could not be completed gets no data instead of a partial page.
        for (uint32_t i = 0; i < 4; ++i) data[i] = m_page_ok[i] ? m_mgmt_page_p[i] : nullptr;
    } else if (ServedCopy(block, 0) != nullptr) {
        mode = DATA_MODE_SET;
        for (uint32_t i = 0; i < 4; ++i) data[i] = ServedCopy(block, i) + uint64_t{page} * m_page_sz_bytes;
    }
    // The translation is the same for every page of a block, so it is computed once and reused
    // until the block changes or a notify call resets the cache.
    if (block != m_cache_block) {
        m_cache_shared = 0;
        for (uint32_t i = 0; i < 4; ++i) {
            bool shared = false;
            m_cache_phys[i] = Translate(i, block, shared);
            if (shared) m_cache_shared |= static_cast<uint8_t>(1u << i);
        }
        m_cache_block = block;
    }
    if (m_cache_shared == 0) return;
    mode = DATA_MODE_SET;
    for (uint32_t i = 0; i < 4; ++i) {
        if ((m_cache_shared & (1u << i)) == 0 || data[i] == nullptr) continue;
        // Blank data is dropped silently, because nothing is lost. Data that would land on a bad
        // or shared block is reported as a failure, and in both cases the socket's pointer is
        // cleared.
        if (!AllFF(data[i], m_page_sz_bytes)) FailShared(i, block, page, m_cache_phys[i]);
        data[i] = nullptr;
    }
}
