// The NR remap-table design, once for the schemes that write it. A pool of
// N blocks (blocks E - N .. E - 1, by default the device's last N) stays
// free; every bad block the scan listed on a socket gets a good pool block
// as its replacement, and the last page of block 0 on that socket opens
// with the NR table. Every other block keeps its own number.
//
// NR table page (block 0, page pages - 1), per socket; values low byte
// first on the device, block numbers cut to 16 bits:
//
//   0        'N' 'R'
//   2        count of entries = the socket's listed bad blocks
//   4 + 4j   the j-th listed bad block (list order)
//   6 + 4j   its replacement; 0xFFFF for a bad block at or above E - N
//   4 + 4c   0xFF up to 4 + 4N
//   4 + 4N   the image's bytes of that page up to the page end, spare area
//            included, except the ECC bytes the scheme puts in the spare area
//
// On a 16-bit bus the buffers hold each bus word most significant byte
// first, so every byte pair of the header and the entries is stored
// swapped (52 4E, count high, count low, ...): the device holds the same
// low-byte-first values on both widths.
//
// Table area: pages pages - 24 .. pages - 1 of block 0; with "force fill"
// the pages below the table page stay erased.
//
// A replacement that leaves the pool (a search that runs past it) or the
// device gives that block no physical block: the translation reports the
// socket once and answers all ones. A socket that listed more than N bad
// blocks is out of the job; it translates to all ones.
#pragma once
#include <cstdint>

#include "BadBlockMgr.h"

namespace nrtable {

enum class EccStep : uint8_t {
    kSixByte,        // ECC_Monahans_6BYTE per sector at M + 40 + 6k
    kAtmel,          // ECC_Monahans_2_3BByte per sector at M + 40 + 6k, optional byte swap
    kBlank,          // 0xFF at M + 8 + 16k .. M + 15 + 16k
    kSixByteOrBlank, // the six-byte code while OMAP ECC blocks > 0, else the blank bytes
    kBchSwapped,     // boot-ROM BCH at M + 32 .. M + 61, over a pair-swapped copy on 16 bits
    kBchAsHeld,      // boot-ROM BCH at M + 32 .. M + 61, over the buffer as held
};

// What one scheme of the family sets apart from the others.
struct Design {
    const char* file;       // source file name, for the raises
    const char* debugName;  // name in the debug lines ("%s::Initialize ()", "%s: dtor")
    EccStep ecc;
    bool bootRom;  // "RBA area" keys, replacement direction, no "Spare area" or MON keys
};

class Scheme : public BadBlockMgr {
public:
    Scheme(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
           uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
           uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
           uint32_t wholeUserDataSize, uint32_t markOffset, const Design& design);
    ~Scheme() override;

    void Initialize() override;
    void BlockNumTranslate(uint32_t block, uint32_t physical[4]) override { BlockNumTranslate(block, physical, 0); }
    // start is not used: the translation is the remap table's.
    virtual void BlockNumTranslate(uint32_t block, uint32_t physical[4], uint32_t start);
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info) override {
        BadBlockMgr::PageDataGetRead(block, page, data, info);
    }
    bool BadBlocksReadNotify() override;

protected:
    static constexpr uint32_t kTableAreaPages = 24;
    static constexpr uint32_t kOutsidePool = 0xFFFFFFFFu;  // a replacement the pool could not give

    [[noreturn]] void Refuse(uint16_t line, const char* msg) const;
    void PutSectorEcc(uint8_t* page, uint32_t sector, const uint8_t ecc[6], bool pairSwapped) const;

    uint32_t m_reserved_blks = 16;  // N
    uint32_t m_reserved_end_blk;    // E
    uint32_t m_rba_start_blk;       // S (boot ROM: the first pool block)
    uint8_t m_update_ecc = 0;
    uint8_t m_ecc_byte_swap = 0;
    uint8_t m_force_fill_ff = 0;
    uint8_t m_reserve_downward = 1;
    int32_t m_omap_ecc_blk_cnt = 1;
    uint32_t* m_replace_blk_p[4] = {};
    uint8_t* m_table_page_p[4] = {};

private:
    void ReadPool();
    void CheckLayout() const;
    void SelectProgramList();
    void AllocateBuffers();
    uint32_t Replacement(uint32_t socketIndex, uint32_t badBlock) const;
    void BuildTablePage(uint32_t socketIndex);
    void EccStepOn(uint8_t* page);
    void BootRomEcc(uint8_t* page, bool overSwappedCopy);
    uint32_t PageBytes() const { return (m_mainarea_sz_words + m_spare_sz_words) * m_dev_word_size; }
    uint32_t MainBytes() const { return m_mainarea_sz_words * m_dev_word_size; }

    const Design& m_design;
    bool m_table_valid[4] = {};  // the socket's replacements come from its current devices
    uint32_t m_entries[4] = {};  // list entries the replacements cover (at most N)
    uint32_t m_alloc_blks = 0;   // entries of each replacement array
};

// The fourteen construction values of a scheme, passed on with its design.
#define NR_SCHEME_CONSTRUCTOR(ClassName, design)                                                                \
    ClassName(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,             \
              uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,     \
              uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,         \
              uint32_t wholeUserDataSize, uint32_t markOffset)                                                \
        : nrtable::Scheme(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords,      \
                          flashApi, dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd,            \
                          wholeUserDataSize, markOffset, design) {}                                           \
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p)

}  // namespace nrtable
