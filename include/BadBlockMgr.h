// The bad-block scheme interface. The algorithm owns one scheme object and
// asks it everything that depends on the chosen scheme: where each logical
// block of the image lands on each of the four sockets, how many blocks a job
// covers, the data of every page, how the power-up scan reads the devices and
// whether the bad blocks found are acceptable.
//
// Sockets: index i (0..3) is DUT i + 1 and bit i of every DUT mask; users see
// socket SocketNumChange(i + 1) = 4 - i.
//
// Ownership: the object lives in the LM_Phapi pool (operator new with
// ALIGNED_BUF_PHAPI); DeleteObj runs the destructor and gives the block back.
// The four bad-block lists come from the module heap at Initialize and go
// with the destructor.
//
// Blocks without a physical block: a translation that runs out of blocks on
// a socket gives 0xFFFFFFFF for it (kNoPhysicalBlock), never a block at or
// beyond the device; the socket is reported once while it is in the job.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "AlgorithmTypes.h"
#include "ImagePageInfo.h"
#include "ProgAPI.h"

// How PageDataGet hands out data.
enum DATA_MODE_E : uint32_t {
    DATA_MODE_GANG = 0,  // the four pointers are equal; one buffer written to all sockets
    DATA_MODE_SET = 1,   // one buffer per socket
};

// How the power-up scan finds bad blocks (BB_QueryStyle).
enum BBMARK_STYLE_E : uint32_t {
    BBMARK_DEFAULT = 0,    // the algorithm reads the factory marks itself
    BBMARK_PAGECHECK = 1,  // the scheme names pages, expected words and masks
    BBMARK_TABLE = 2,      // the scheme names table pages and evaluates them
};

// Tag of the pool placement form of operator new.
enum ALIGNED_BUF_E : uint32_t {
    ALIGNED_BUF_PHAPI = 1,
};

// Questions put to a scheme's query callback.
enum BB_SUPPORT_QUERY_E : uint32_t {
    BB_QUERY_NAME = 0,      // display name (const char*)
    BB_QUERY_ID = 1,        // unique number, the value itself in the answer slot
    BB_QUERY_FILENAME = 2,  // source file name (const char*)
    BB_QUERY_CTOR = 3,      // the constructor function (BadBlockMgr::BB_CTOR_FN)
};

// A scheme's query callback: stores the answer and returns true, or returns
// false (storing nothing) for a question it does not know.
using BB_QUERY_FN = bool (*)(BB_SUPPORT_QUERY_E question, void** answer);

class BadBlockMgr {
public:
    // The construction record the algorithm fills and hands to Construct.
    // Field order is the record's; it holds a pointer, so its offsets are
    // the target's and carry no asserts here.
    struct BB_SCHEME_PARAMS {
        uint32_t devBlocks;          // blocks in the device
        uint32_t imgBlocks;          // blocks in the image
        uint32_t pagesPerBlock;
        uint32_t blkBadMax;          // bad blocks allowed per socket
        uint32_t mainAreaWords;      // main-area bus words per page
        uint32_t spareAreaWords;     // spare-area bus words per page
        FlashProgAPI* flashApi_p;    // the host
        uint8_t dataWidth;           // bus width in bits, 8 or 16
        uint32_t dieAvailStart;      // die: first byte of the available range
        uint32_t dieImgStart;        // die: first byte of the image range
        uint32_t dieAvailEnd;        // die: end of the available range
        uint32_t dieImgEnd;          // die: end of the image range
        uint32_t wholeUserDataSize;  // whole-device user-data bytes; 0 = no die information
    };

    using BB_CTOR_FN = BadBlockMgr* (*)(BB_SCHEME_PARAMS* params);

    // One entry of a socket's bad-block list: the block, and a word the base
    // only clears when it empties the list.
    struct BB_LIST_ENTRY {
        uint32_t block;
        uint32_t aux;
    };

    static constexpr int kMaxBBSchemes = 256;
    static constexpr uint32_t kNoPhysicalBlock = 0xFFFFFFFFu;
    static constexpr uint32_t kLogLineMax = 85;  // characters per event-log line of MgrLogMsg

    BadBlockMgr(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                uint32_t wholeUserDataSize, uint32_t markOffset);
    BadBlockMgr(const BadBlockMgr&) = delete;
    BadBlockMgr& operator=(const BadBlockMgr&) = delete;

    // ---- the virtual operations, in slot order ----

    // Reads the required-good area and "Spare area", allocates the lists and
    // registers the scheme with LM_Phapi. Overrides call it first.
    virtual void Initialize();
    // One physical block per socket index for a logical block below the
    // larger of NumBlocksProgGet and NumBlocksReadGet; kNoPhysicalBlock
    // where the socket has none.
    virtual void BlockNumTranslate(uint32_t block, uint32_t physical[4]) = 0;
    virtual uint32_t NumBlocksProgGet() = 0;  // program, blank check, erase: logical blocks 0 .. n - 1
    virtual uint32_t NumBlocksReadGet() = 0;  // read jobs and verify-read jobs
    virtual uint32_t NumWordsProgPerPageGet(uint32_t block, uint32_t page);
    virtual uint32_t NumWordsReadPerPageGet(uint32_t block, uint32_t page);
    // The data of a page of a logical block; a null pointer leaves the page
    // out on that socket (in DATA_MODE_GANG the first pointer decides).
    // Raises 40 for a page outside the image or the window.
    virtual void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                             ImagePageInfo& info);
    // Where a page read back is stored (null: left unread).
    virtual void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info);
    // At power-up, once per bad block in ascending order; mask bit i = DUT i + 1.
    virtual int ReportBadBlock(uint16_t dutMask, uint32_t block);
    virtual int ReportBackBadBlock(uint8_t* table) {
        (void)table;
        return 0;
    }
    virtual void NewDevicesNotify();
    // Per-socket checks after the scan; failing sockets are reported to the
    // host. True when the host answered a report with stop.
    virtual bool BadBlocksReadNotify();
    virtual void NewImageDataNotify() {}
    virtual uint32_t GetBadBlockMarkOffset() { return m_bb_mark_offset; }
    virtual void PostBadBlockInfo();
    virtual int GetBlocksToMarkBad(int counts[4], uint32_t* lists[4], uint8_t* pageBuf, int* pagesToMark) {
        (void)counts, (void)lists, (void)pageBuf, (void)pagesToMark;
        return 2;  // no blocks to mark
    }
    virtual void CleanUpGetBlocksToMarkBad(int counts[4], uint32_t* lists[4]) { (void)counts, (void)lists; }
    virtual int FillBadBlocksWithZeros() { return 0; }
    virtual int EraseBadBlockBeforeFillWithZeros() { return 0; }
    virtual int HasSpecialBBmark() { return 0; }
    virtual uint16_t* GetSpecialBBmark() { return nullptr; }
    virtual int GetNumBlocksPreProg() { return 0; }
    virtual uint32_t GetPreProgBlock(uint32_t n, uint32_t physical[4]) {
        (void)n, (void)physical;
        return kNoPhysicalBlock;
    }
    // The skip rule over the lists, counted from `start` (see the .cpp).
    virtual void BlockNumTranslate_Skip(uint32_t block, uint32_t physical[4], uint32_t start);
    // Copies count bytes (0: one page) swapping the bytes of each bus word
    // (width 0: the device's). An empty dst copies in place. Buffers shorter
    // than the count needs raise 32.
    virtual void BBMgr_SwapEndian(std::span<uint8_t> src, uint32_t count, std::span<uint8_t> dst, uint8_t width);
    virtual int BBMDisturbBlankCheck() { return 0; }
    // Copies a table of count 16-bit big-endian words (0: one page of words)
    // to a device of the given width (0: the device's): 16 copies the bytes,
    // 8 takes the low byte of each word.
    virtual void BBTable_Flexmemcpy(std::span<uint8_t> dst, std::span<const uint8_t> src, uint32_t count,
                                    uint8_t width);
    virtual BBMARK_STYLE_E BB_QueryStyle() { return BBMARK_DEFAULT; }
    virtual int BB_InitialHandleBBMark() { return 1; }
    virtual int BB_MarkQueryPage(int index, int block, int& page, uint16_t* expected, uint16_t* masks) {
        (void)index, (void)block, (void)page, (void)expected, (void)masks;
        return 0;
    }
    virtual int BB_MarkAnalyzePageResult(int index, int block, uint16_t* words) {
        (void)index, (void)block, (void)words;
        return 0xFF00;
    }
    virtual int BB_MarkGetNumPages(int block) {
        (void)block;
        return 0;
    }
    virtual int BB_TableQueryPage(int index, int& block, int& page) {
        (void)index, (void)block, (void)page;
        return 0;
    }
    virtual int BB_TableAnalyzeResult(int index, uint16_t* data[4]) {
        (void)index, (void)data;
        return 0;
    }
    virtual int BB_TableGetNumPages() { return 0; }
    virtual int BB_GetBadBlockInfo(uint8_t* table) {
        (void)table;
        return 0;
    }
    virtual int GetPIValue(uint32_t* values, uint32_t n) {
        (void)values, (void)n;
        return 0;
    }
    virtual int QueryExpOnChipECCState(int block) {
        (void)block;
        return 0;
    }
    virtual int NeedBBMStyleErase() { return 0; }
    virtual int ErrorBitsAllowedPerSector(int block) {
        (void)block;
        return -1;
    }
    virtual int TotallyErrorBitsAllowedInBlock(int block) {
        (void)block;
        return -1;
    }
    // The first Program after power-up writes this page into pages 0 .. n - 1
    // of every block of the power-up bad-block table, on the DUTs where it
    // is bad (marks into bad blocks, the factory marks included); n is the
    // answer, 0 writes nothing. page holds one page of bytes, 0xFF on entry
    // (null: only the answer).
    virtual int ListedBadBlockMarkPage(uint8_t* page) {
        (void)page;
        return 0;
    }
    virtual ~BadBlockMgr();

    // ---- non-virtual members ----

    // Parses the user-data image size (job text 18) and checks it against
    // max and the die ranges; raises 41 on a size that does not fit or a
    // text that is not a decimal number. Returns the size.
    uint32_t UserDataSizeCheck(uint32_t max);
    // Posts text that may be longer than one event-log line, in pieces of at
    // most 85 characters, each ending after its last comma where it has one.
    void MgrLogMsg(const char* text, int length);
    // A required numeric Special Feature; a missing key raises 553
    // "Missing parameter: %s" with the caller's line and file.
    int SFValueGetPrivate(const char* name, uint32_t* value, uint16_t line, const char* file);

    static uint32_t SocketNumChange(uint32_t n) { return 5 - n; }

    // ---- the registry ----

    // Stores a scheme's query callback; the new count, or -1 when full.
    static int AddBBScheme(BB_QUERY_FN query);
    // Creates the scheme selected by the Special Feature keyName (none: "Bad
    // block handling type"). Raises 553 when it cannot.
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params, const char* keyName);
    static bool GetBBSchemeCallBack(int id, BB_QUERY_FN* out);
    static bool BBSchemeGetName(BB_QUERY_FN query, const char** name);
    static bool BBSchemeContruct(BB_QUERY_FN query, BB_SCHEME_PARAMS* params, BadBlockMgr** out);
    // Lists the registry on the debug console; returns the entry count.
    static int GetAllBBSchemes();
    // Registry entries in registration order (front end, tests).
    static int BBSchemeCount() { return iNumBBQEntries; }
    static BB_QUERY_FN BBSchemeEntry(int index) {
        return (index >= 0 && index < iNumBBQEntries && index < kMaxBBSchemes) ? BBQ_Ptrs[index] : nullptr;
    }

    // ---- pool ownership ----

    static void* operator new(size_t size, ALIGNED_BUF_E where);
    // Gives the block back when a constructor raises.
    static void operator delete(void* block, ALIGNED_BUF_E where) noexcept;
    // The usual form, for the virtual destructor; returns the pool block.
    static void operator delete(void* block) noexcept;
    void DeleteObj();

    // ---- key names ----
    static const char* const m_spec_func_RBA_start;
    static const char* const m_spec_func_RBA_size;
    static const char* const m_spec_func_UBA_start;
    static const char* const m_spec_func_BB_type;
    static const char* const m_spec_func_spare_area_type;
    static const char* const m_spec_func_needed_good_blk_start;
    static const char* const m_spec_func_needed_good_blk_size;

protected:
    // The skip rule for one socket: logical block pushed past every listed
    // bad block counted from start; may lie at or beyond the device.
    uint64_t SkipRuleBlock(uint32_t socketIndex, uint32_t block, uint32_t start) const;
    // The answer for a socket whose block would reach or pass the device end:
    // reports the socket once while it is in the job (event-log line and
    // MisCompare READ at the logical block's address), then kNoPhysicalBlock.
    uint32_t NoPhysicalBlock(uint32_t socketIndex, uint32_t logicalBlock);
    // Raises through the host with the base's file name.
    [[noreturn]] void Raise(uint32_t code, uint16_t line, const char* msg) const;

    // ---- state, in declaration order ----
    uint32_t m_dev_blocks;
    uint32_t m_img_blocks;
    uint32_t m_die_avail_start;
    uint32_t m_die_img_start;
    uint32_t m_whole_user_data_sz;
    uint32_t m_die_avail_end;
    uint32_t m_die_img_end;
    uint32_t m_pages_per_blk;
    uint32_t m_mainarea_sz_words;
    uint32_t m_mainarea_sz_words_dup;  // the same value, for the object's life
    uint32_t m_spare_sz_words;
    uint32_t m_page_sz_words;
    uint32_t m_mainarea_sz_bytes;
    uint32_t m_spare_sz_bytes;
    uint32_t m_page_buf_sz_bytes;
    uint32_t m_page_sz_bytes;
    uint32_t m_dev_word_size;   // bytes per bus word
    uint32_t m_dev_data_width;  // bits
    uint32_t m_spare_area_prog;
    uint32_t m_blk_bad_max;
    uint32_t m_needed_good_blk_start;
    uint32_t m_needed_good_blk_size;
    uint8_t m_bbm_initialized;
    FlashProgAPI* m_host_p;
    BB_LIST_ENTRY* m_bad_blk_list_p[4];  // m_blk_bad_max + 1 entries each
    uint32_t m_bad_blk_listed[4];
    uint32_t m_bad_blk_found[4];
    uint32_t m_bb_mark_offset;
    uint32_t m_post_info_count;

private:
    static BB_QUERY_FN BBQ_Ptrs[kMaxBBSchemes];
    static int iNumBBQEntries;
};

using BB_SCHEME_PARAMS = BadBlockMgr::BB_SCHEME_PARAMS;
