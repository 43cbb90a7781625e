// The NAND device algorithm: drives a NAND device on up to four sockets
// through the FPGA NAND engine and leaves every decision about block
// placement and page contents to one bad-block scheme.
//
// Sockets: DUT index i (0..3) is DUT i + 1 and bit i of every DUT mask; the
// host's socket number is 4 - i.
//
// Ownership: the object lives in the LM_Phapi pool (CreateObj); Initialize
// adds the FPGA driver object and the scheme object to the pool, and the
// destructor releases the scheme, then the driver. Tables and buffers come
// from the host's memory and go back in the destructor.
#pragma once
#include <cstdint>
#include <set>
#include <vector>

#include "BadBlockMgr.h"
#include "FlashAlg64.h"
#include "StdNandRecords.h"

class NANDHardwareAPI;
struct NAND_API_PARMS;
class StdNandFactory;

class StdNand : public FlashAlg64 {
public:
    static constexpr int kDescriptorEntries = 33;
    static constexpr int kMaxExtraIds = 10;
    static constexpr int kMaxDies = 16;

    // ---- construction (the pool) ----
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParams* params,
                              bool use8BitMarking);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params,
                              uint32_t availStart, uint32_t imgStart, uint32_t availEnd, uint32_t imgEnd,
                              uint32_t wholeSize, bool use8BitMarking);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params,
                              uint32_t availStart, uint32_t imgStart, uint32_t availEnd, uint32_t imgEnd,
                              uint32_t wholeSize, NAND_OTP_Info* otp, bool use8BitMarking);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params,
                              uint32_t availStart, uint32_t imgStart, uint32_t availEnd, uint32_t imgEnd,
                              uint32_t wholeSize, NAND_OTP_Info* otp, NandDieInfo* dies, bool use8BitMarking);
    static StdNand* CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, StdNandParamsPins* params,
                              NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64, ALGO_TYPE_E type,
                              uint64_t availStart, uint64_t imgStart, uint64_t availEnd, uint64_t imgEnd,
                              uint64_t wholeSize, bool use8BitMarking);

    // The adapters the algorithm treats apart (configuration of the device file).
    static void AdapterConfigSet(const AdapterConfig* config);

    ~StdNand() override;

    // ---- host operations ----
    using FlashAlg64::Program;
    using FlashAlg64::Read;
    using FlashAlg64::Verify;
    void Initialize() override;
    uint32_t AlgoTypeGet() override;
    void PowerUp() override;
    void PowerDown() override;
    int IDCheck() override;
    int Protect() override;
    bool IsSupported(ALG_SUPPORT_QUERY_E query, void** out) override;
    int Program(ImagePageInfo& info) override;
    int Verify(ImagePageInfo& info) override;
    int Read(ImagePageInfo& info) override;

    int Erase() override;
    int BlankCheck() override;
    int VerifySecProt() override;
    int ReadSecProt() override;

    // ---- appended to the image-paging table ----
    virtual void SetUpPrePowerUp();
    virtual void SetUpPostPowerUp();
    virtual int ProgStatusCheck();
    virtual int GetProgResult(uint32_t b, uint32_t* devBlocks, uint32_t p);
    // The compare value and mask of the status reads after a program.
    void StatusCompareSet();
    virtual int EraseBlock(uint32_t b, uint32_t* devBlocks, uint32_t* phys);
    virtual int ProgramBlock_Std(ImagePageInfo& info, uint32_t b, uint32_t* devBlocks);
    virtual int ProgramBlock_SM(ImagePageInfo& info, uint32_t b, uint32_t* devBlocks);
    virtual int VerifyBlock_Std(ImagePageInfo& info, uint32_t b, uint32_t* devBlocks);
    virtual int VerifyBlock_SM(ImagePageInfo& info, uint32_t b, uint32_t* devBlocks);
    virtual int PreProgVeriBlocks();
    virtual int BlockNumTranslate(uint32_t blk, uint32_t* phys, uint32_t* dieBlk, uint32_t* die);
    virtual bool MisCompare(DEV_OP_E op, uint8_t dutMask, uint32_t address, uint16_t expected);
    virtual bool CheckDieExist(uint32_t die, const uint32_t* dies);
    virtual bool SwitchToDie(uint32_t die, const uint32_t* dies = nullptr);
    virtual int GetBBMarkPages(int blk);
    virtual int GetRealBBMarkPage(int blk, int j);
    virtual void PreProgVeriBlocksFlagRestore();
    virtual int BlankCheckOTP();
    virtual int ProgramOTP(ImagePageInfo& info);
    virtual int VerifyOTP(ImagePageInfo& info);
    virtual int ReadOTP(ImagePageInfo& info);

    // ---- primitives ----
    static uint32_t DeviceAddrCompute(uint32_t block, uint32_t page) { return block << 12 | page; }
    bool SetDutsState(uint32_t mask);
    static uint32_t GetSocketEnumFromWord(uint16_t n) { return n <= 4 ? n : 0; }
    void DisableAllDutsExcept(int dut, bool out[4]);
    int PageProgramDut(int dut, uint32_t blk, const uint32_t* blocks, int page, const uint8_t* data, uint32_t words);
    // The page data on the gang port: one write cycle per bus word.
    void PageProgramGang(const uint8_t* data, uint32_t words);
    int BusyWait(int count, DEV_OP_E op, uint32_t address, bool report);
    int BlkAddSet(uint8_t cmd, bool confirm, uint32_t blk, const uint32_t* blocks, uint32_t page, uint32_t timeout,
                  bool rowOnly);
    int ResetDevice();
    int ResetDie();
    void InitAPIParams(NAND_API_PARMS* p);
    void SetChipECC(uint8_t state) { m_onChipEccState = state; }
    uint8_t QueryExpOnChipECCState(int blk);
    bool IDCheckLoop(int count);
    int BadBlockMemUpdate(uint8_t* table);
    bool IsBlockBad(uint32_t dut, uint32_t blk);
    void AddNewBadBlocksToTable(uint8_t* table);
    // firstWord: the spare word the read starts at; the walk stops at the
    // page's end.
    uint16_t SpecialBBmarkCompare(const uint16_t* desc, uint32_t firstWord = 0);
    void CheckImageBadBlkmark(uint32_t words, uint8_t** data, DATA_MODE_E mode, uint32_t blk, uint32_t page,
                              const uint16_t* desc);

    // ---- jobs ----
    int Program_Std(ImagePageInfo& info);
    int Program_SM(ImagePageInfo& info);
    int Verify_Std(ImagePageInfo& info);
    int Verify_SM(ImagePageInfo& info);
    int BlankCheck_Std();
    int BlankCheck_SM();
    int PV_ZR(ImagePageInfo& info, DEV_OP_E op);
    int EraseFullDevice();
    int EraseUsingBBM();
    int CheckBlockFreePages(ImagePageInfo& info, uint32_t b);
    uint8_t CheckDutlife(DATA_MODE_E mode, uint8_t* const data[4]);
    void PageProgramSet(uint8_t* const data[4], uint32_t words);
    int PageVerifyGang(uint32_t b, uint32_t p, const uint8_t* data, uint32_t words);
    int PageVerifySet(uint32_t b, uint32_t p, uint8_t* const data[4], uint32_t words);
    uint16_t ProcessVerifyBitFail(uint32_t b, uint32_t p, uint16_t mask, int* counts);
    void WriteNewBadBlocks();
    void FillBadBlock();
    void MarkBadBlock();
    void MarkListedBadBlocks();  // the scheme's ListedBadBlockMarkPage into the power-up bad blocks

    // ---- page engine, streaming path, OTP area ----
    // The address RAM words of one page: byte lane d of each word is the
    // cycle's byte for DUT d + 1 (0 for a DUT without a block on the device).
    void GenerateDevAddr(const uint32_t devBlocks[4], uint32_t page, uint32_t addr[5]);
    // The streaming ring's counters, in bytes (see PV_ZR).
    struct ZrRing {
        uint64_t requested = 0;   // asked of the mass storage into the ring
        uint64_t needed = 0;      // consumed by the pages so far
        uint64_t loaded = 0;      // sectors loaded in this job
        uint64_t readOffset = 0;  // ring offset of the next page (the engine takes it mod the ring)
        uint64_t base = 0;        // the start values' offset (0 or 0x2000)
    };
    int ZR_Seek(uint64_t pos, uint64_t& requested, uint64_t& needed, uint64_t& loaded, uint64_t& readOffset);
    int CreatePseudoImagePageInfo(ImagePageInfo& rec, int block, int page);
    void DestroyPseudoImagePageInfo(ImagePageInfo& rec);

    // ---- observers (tests) ----
    BadBlockMgr* Scheme() const { return m_bb_mgr_p; }
    NANDHardwareAPI* Driver() const { return m_nandApi_p; }
    const uint8_t* PrimaryTable() const { return m_PrimaryBadBlockInfo_p; }
    uint32_t BlkBadMax() const { return m_BlkBadMax; }
    uint32_t BadBlkmarkOffset() const { return m_BadBlkmarkOffset; }
    uint16_t BBMarkCompMask() const { return m_BBMarkCompMask; }
    uint16_t BusMask() const { return m_busMask; }
    const uint16_t* DefaultDescriptor() const { return m_defaultBBmark; }
    uint8_t VerifyDivisor() const { return m_verifyDivisor; }
    int ExtraIdCount() const { return m_extraIdCount; }
    uint32_t ExpectedDevId() const { return m_devId; }

    // The Zephrun veto of the module (one per module life).
    static bool& DisableZR();
    static const AdapterConfig& Adapters();

protected:
    friend class StdNandFactory;
    StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, DEVSECTORGROUPS* groups, DEVPARMS_64* parms64,
            const StdNandParamsPins& params, bool hasPins, NAND_OTP_Info* otp, NandDieInfo* dies,
            const uint64_t dieValues[5], bool use8BitMarking);

    // Bus helpers: the FPGA's ports and compare registers through the driver's addresses.
    void Cmd(uint8_t cmd);
    void IdCommand();
    bool OnAdapterWithoutLine179() const;
    void GangWrite(uint16_t v);
    uint16_t GangRead();
    void CompareSet(uint16_t v);
    void CompareMaskSet(uint16_t v);
    void ChipEnable(bool high);
    void AddrCycle(const uint16_t bytes[4]);
    void WriteSetCycle(const uint16_t words[4]);
    uint16_t CompareSetCycle(const uint16_t expected[4], uint16_t readBack[4]);
    bool BlankPage(uint32_t b, uint32_t p, uint32_t words);
    uint8_t ActiveDuts() const;
    void PostSocketList(const char* head, uint8_t duts);
    [[noreturn]] void Raise(uint32_t code, unsigned line, const char* msg);
    uint32_t SfValue(const char* name, uint32_t dflt, bool* defined = nullptr);
    void CtorInit();
    template <typename Fn>
    void ForEachBadBlock(Fn&& fn);
    void ProgramPagesOnDuts(uint32_t b, const uint32_t* devBlocks, uint8_t duts, uint32_t pages, const uint8_t* data);
    void SetUpEngineAndPins();
    int DefaultScanBlock(uint8_t* table, uint32_t blk, int oddMarkByte);
    int ReadPageSetup(uint32_t blk, const uint32_t* dieBlk, uint32_t page, bool large, bool scan);
    bool ScanIdCheck(uint32_t blk);
    int ScanTable();
    int ScanPageCheck();
    uint8_t* HostBuffer(uint32_t bytes, const char* what);
    uint8_t DutsWithBlocks(const uint32_t* devBlocks) const;
    void ReportImageTail(const ImagePageInfo& info);
    void WaitReadyQuietly();
    bool IsMarkPage(uint32_t b, uint32_t p);
    const uint16_t* MarkDescriptor();
    uint64_t BlockImageStart(uint32_t b, uint64_t& size) const;
    uint16_t DataCompareMask() const;
    int PageReadSetup(uint32_t b, const uint32_t* devBlocks, uint32_t p, bool secondConfirm);
    uint16_t CompareBytes16(const uint8_t* data, uint32_t n, uint64_t out[4]);
    void HostFree(uint8_t*& p);
    // Page engine and streaming path helpers.
    uint32_t PagesChecked() const;
    void EnginePageFitCheck(unsigned line);
    int SetPageProgram(uint32_t b, uint32_t* devBlocks, uint32_t p, uint8_t* const data[4], uint32_t words,
                       int inputSel);
    int EngineVerifyResult(uint32_t b, uint32_t p);
    void ZrTopUp(ZrRing& r, const char* assertText);
    void ZrPassPage(ZrRing& r, uint8_t* scratch, const char* assertText);
    int ZrPage(ImagePageInfo& info, DEV_OP_E op, uint32_t b, uint32_t p, uint32_t* devBlocks, uint32_t spare,
               uint8_t blockMask, bool changed, ZrRing& r, int64_t& pending);
    int ZrResult(DEV_OP_E op, uint32_t b, int64_t& pending, bool changed, const char* text, bool report);
    // One OTP item on every die: kind 0 read, 1 verify, 2 program, 3 blank check.
    int OtpItem(int kind, const NAND_OTP_Item& item, ImagePageInfo* info, bool first);
    int OtpData(int kind, const NAND_OTP_Item& item, uint8_t* bytes, uint32_t words);
    uint32_t OtpSectorWords(uint32_t sector, uint64_t* start);

    BadBlockMgr* m_bb_mgr_p = nullptr;
    NANDHardwareAPI* m_nandApi_p = nullptr;
    uint32_t m_AleStyle;
    uint32_t m_DevBlocks;
    uint32_t m_ImgBlocks;
    uint32_t m_BlkBadMax;
    uint64_t m_dieValues[5];  // available start, image start, whole size, available end, image end
    uint64_t m_blockBase;
    uint64_t m_streamPos = ~uint64_t{0};
    NAND_OTP_Info* m_otp_p;
    uint32_t m_pagesPerBlock, m_mainWords, m_spareWords;
    uint32_t m_pageWords, m_pageBytes;
    uint32_t m_read_timeout, m_resetTimeout;
    uint8_t m_waitStates;
    uint32_t m_pageErrBits[2] = {0, 0};
    uint32_t m_blockErrBudget[4];
    uint32_t m_pinCE, m_pinWE, m_pinRE, m_pinALE, m_pinCLE;
    uint32_t m_pinSE;
    const char* m_bbTypeParamName;
    uint16_t m_busMask = 0;
    uint16_t m_readyMask = 0x40;
    uint8_t m_DataWidth;
    uint32_t m_BadBlkmarkOffset = 0;
    uint16_t m_BBMarkCompMask = 0;
    uint8_t m_verifyDivisor = 1;
    bool m_bUse8BitBadBlockMarking;
    bool m_legacyAdapter = false;
    bool m_checkImageMarks = true;
    bool m_schemeReady = false;
    bool m_verifyAfterProgram = false;
    bool m_resetBeforeProgram = false, m_resetBeforeRead = false;
    bool m_forceOtpBlankCheck = false;
    bool m_readDone = false;
    bool m_blockProgrammedOnce = false;
    uint8_t* m_PrimaryBadBlockInfo_p = nullptr;
    uint8_t* m_SecondaryBadBlockInfo_p = nullptr;
    uint32_t m_readRegs[4] = {0, 0, 0, 0};     // per-DUT read-back registers
    uint32_t m_dutDataRegs[4] = {0, 0, 0, 0};  // per-DUT data registers
    uint32_t m_dataSelectReg = 0;
    uint32_t m_compareCtrlReg = 0;
    uint32_t m_singlePort = 0;
    int m_blocksToMark = 2;
    int m_newBadCount[4] = {0, 0, 0, 0};
    uint32_t* m_newBadList[4] = {nullptr, nullptr, nullptr, nullptr};
    uint8_t* m_pageBuf_p = nullptr;
    int m_pagesToMark = 0;
    uint8_t* m_tableBeforeMark_p = nullptr;
    uint8_t m_dutsTakenOut = 0;
    NandDieInfo* m_dies_p;
    NandDieInfo m_oneDie{};
    uint32_t m_numDies = 1;
    uint8_t m_firstJobFlags = 0;
    uint32_t m_bbType = 1;
    bool m_fillInitialBB = false;
    uint8_t* m_pPageFreeStatus = nullptr;
    uint8_t* m_pBlockLastFreeSpaceBgnPage = nullptr;
    bool m_skipFreePages = false, m_skipLastFreeSpace = false;
    uint32_t m_uSdelayBusyPoll = 0;
    BBMARK_STYLE_E m_markStyle = BBMARK_DEFAULT;
    uint32_t m_bbDetection = 0;
    uint8_t* m_preProgFlags_p = nullptr;
    uint8_t m_onChipEccState = 0xF0;
    bool m_hardwareEcc = false;
    bool m_idCheckOff = false;
    int m_extraIdCount = 0;
    uint16_t m_extraIds[kMaxExtraIds];

    // Kept in the object (one per module life): the default mark descriptor,
    // the mark-page cache and the expected device code of the selected die.
    uint16_t m_defaultBBmark[kDescriptorEntries];
    int m_markPagesCache = -1;
    int m_markPageCache[4] = {-1, -1, -1, -1};
    uint32_t m_devId;
    bool m_constructError = false;  // a constructor check failed (no host yet)
    std::vector<uint16_t> m_wordBuf;  // 16-bit buses: page data as bus words
    std::vector<uint16_t> m_maskBuf;  // blank check: the mismatch mask of every word of a page
    int m_preProgFlagCount = 0;
    uint32_t m_lastAnalysedBlock = 0;  // free-page analysis: the highest block analysed
    uint32_t m_pageAllowance = 0;      // effective bit errors allowed in a page of the current block
    std::set<uint64_t> m_marksWritten;  // (block, DUT) marks written this power-up
    bool m_bank = false;             // page-engine bank of the next page
    bool m_engineProgram = false;    // the page engine wrote the pages GetProgResult checks

private:
    // Shared by the plain and the page-engine paths (engine: the page-engine path).
    // The block loop of Program: blocks [first, end) on every die, ProgramBlock_SM or _Std per block.
    int ProgramBlocks(ImagePageInfo& info, uint32_t first, uint32_t end, bool engine);
    // The block loop of Verify: blocks [first, end) on every die, VerifyBlock_SM or _Std per block.
    int VerifyBlocks(ImagePageInfo& info, uint32_t end, bool engine);
    // The last block + 1 a verify job looks at (the read count on Verify Read).
    uint32_t VerifyEnd(const ImagePageInfo& info, const uint32_t* op) const;
    // True: the free-page analysis leaves page p of block b unwritten.
    bool PageLeftFree(uint32_t b, uint32_t p, bool analysed) const;
    // Page p's words and data from the scheme; returns CheckDutlife of the data.
    uint8_t PageImageData(ImagePageInfo& info, uint32_t b, uint32_t p, uint32_t& words, DATA_MODE_E& mode,
                          uint8_t* data[4]);
    // Blank check under the scheme's disturb check: the record over buf (two pages).
    void BlankDisturbRecord(bool disturb, uint8_t* buf, ImagePageInfo& rec);
    // The DUTs block b is blank checked on: 0xF without the disturb check, else the DUTs
    // with data for page 0 (0: none).
    uint8_t BlankBlockDuts(bool disturb, ImagePageInfo& rec, uint32_t b);
};

// The configuration of the device's adapters.
extern const AdapterConfig kAdapterConfig;

// The device's records as compiled into the module (tests read them).
const DEVPARMS& DeviceParms();
const DEVPINS& DevicePins();
const DEVSECTORS& DeviceSectors();
const StdNandParamsPins& DeviceParams();
