// Small bad-block schemes that exist only in this test program: each one
// exercises a part of the algorithm that no shipped scheme reaches (the
// page-check and table scan styles, blocks without a physical block, per-
// socket page data, pre-programmed blocks, new bad-block marks).
//
// They register under numbers far above every shipped scheme, so selecting
// one with "Bad block handling type" never meets a real scheme. What each one
// does is set through its configuration below before a run; Reset() puts
// every configuration back to its defaults.
#pragma once
#include <cstdint>
#include <vector>

#include "BBMgr_Skip.h"
#include "BBSchemeFrame.h"

namespace ts {

constexpr uint32_t kPageCheckId = 1001;
constexpr uint32_t kTableId = 1002;
constexpr uint32_t kHoleId = 1003;
constexpr uint32_t kDataModeId = 1004;
constexpr uint32_t kFirstProgramId = 1005;

// ---------------------------------------------------------------- page-check style

// One page a block's check reads, and the one word of it that must read
// `expected` under `mask` (mask bits set are not compared).
struct CheckedWord {
    uint32_t page;
    uint32_t word;
    uint16_t expected;
    uint16_t mask;
};

struct PageCheckConfig {
    uint32_t checkedBlocks = 16;  // blocks 0 .. n - 1 are read; the others have no pages to check
    std::vector<CheckedWord> pages = {{3, 2050, 0xFFFF, 0xFF00}, {62, 0, 0xFFFF, 0xFF00}};
    bool givesTable = true;       // BB_GetBadBlockInfo answers with the table found
    int oddBlock = -1;            // this block's first query answers oddPage
    int oddPage = 0;
};

// A block is bad on a DUT whose checked word differs in one of its pages.
class PageCheckScheme : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_PAGECHECK; }
    int BB_InitialHandleBBMark() override;
    int BB_MarkGetNumPages(int block) override;
    int BB_MarkQueryPage(int index, int block, int& page, uint16_t* expected, uint16_t* masks) override;
    int BB_MarkAnalyzePageResult(int index, int block, uint16_t* words) override;
    int BB_GetBadBlockInfo(uint8_t* table) override;

private:
    std::vector<uint8_t> m_found;  // one byte per device block, bit d = bad on DUT d + 1
};

// ---------------------------------------------------------------- table style

// The bad-block table a socket's device holds in one page: bytes 'T', 'B',
// a count, then the blocks as big-endian 16-bit numbers.
std::vector<uint8_t> TablePage(const std::vector<uint16_t>& blocks, uint32_t pageBytes = 2176);

struct TableConfig {
    uint32_t block = 2047;     // the table's block
    uint32_t firstPage = 5;    // its pages: firstPage, firstPage + 1, ...
    int pages = 2;
    int oddIndex = -1;         // this query answers oddBlock / oddPage instead
    int oddBlock = 0;
    int oddPage = 0;
};

// Reads its table pages on every socket; a socket whose page lacks the
// signature leaves the scheme without a table.
class TableScheme : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_TABLE; }
    int BB_InitialHandleBBMark() override;
    int BB_TableGetNumPages() override;
    int BB_TableQueryPage(int index, int& block, int& page) override;
    int BB_TableAnalyzeResult(int index, uint16_t* data[4]) override;
    int BB_GetBadBlockInfo(uint8_t* table) override;

private:
    std::vector<uint8_t> m_found;
    uint8_t m_pagesSeen[4] = {0, 0, 0, 0};
};

// ---------------------------------------------------------------- blocks without a physical block

struct HoleConfig {
    bool hole = true;
    uint32_t block = 5;  // this logical block has no physical block on DUT 3 (all ones) and DUT 2 (2048)
};

// Skip placement, except for the one logical block.
class HoleScheme : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    using BBMgr_Skip::BlockNumTranslate;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    void BlockNumTranslate(uint32_t block, uint32_t physical[4]) override;
};

// ---------------------------------------------------------------- per-socket page data

// A page handed out per socket: bit d of `duts` set gives DUT d + 1 its own
// copy of the image page, with byte `mixAt` changed by the DUT's number.
struct SetPage {
    uint32_t block;
    uint32_t page;
    uint8_t duts;
};

struct DataModeConfig {
    std::vector<SetPage> pages;
    uint32_t mixAt = 100;
};

class DataModeScheme : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;

private:
    std::vector<uint8_t> m_buf[4];
};

// The bytes DUT d (0..3) gets for a page of the image.
std::vector<uint8_t> SetPageBytes(const uint8_t* imagePage, uint32_t d, uint32_t pageBytes = 2176,
                                  uint32_t mixAt = 100);

// ---------------------------------------------------------------- first-Program work

struct FirstProgramConfig {
    std::vector<uint32_t> preProg;            // logical blocks to program and verify first
    bool marks = false;                       // GetBlocksToMarkBad answers 0 with the lists below
    std::vector<uint32_t> newBad[4];          // per DUT index
    int pagesToMark = 2;
    int cleanUps = 0;                         // CleanUpGetBlocksToMarkBad calls seen
};

// The mark page it hands over: all ones with 0x00 at the first spare byte.
class FirstProgramScheme : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    int GetNumBlocksPreProg() override;
    uint32_t GetPreProgBlock(uint32_t n, uint32_t physical[4]) override;
    int GetBlocksToMarkBad(int counts[4], uint32_t* lists[4], uint8_t* pageBuf, int* pagesToMark) override;
    void CleanUpGetBlocksToMarkBad(int counts[4], uint32_t* lists[4]) override;

private:
    std::vector<uint32_t> m_lists[4];
};

// ---------------------------------------------------------------- configurations

PageCheckConfig& PageCheck();
TableConfig& Table();
HoleConfig& Hole();
DataModeConfig& DataMode();
FirstProgramConfig& FirstProgram();
void Reset();

}  // namespace ts
