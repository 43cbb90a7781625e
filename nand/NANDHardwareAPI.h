// Driver of the programmer's FPGA NAND engine: version recognition, the
// register and RAM self-tests, the NAND control lines, the byte-level
// primitives on four sockets at once (command and address cycles, the gang
// data port, per-socket data registers, the compare unit with one mismatch
// flag per DUT, bit-error counting), and the page and streaming engines of
// the accelerated FPGAs.
//
// Every access goes through hw::Bus() by bus address: the ports the host
// names, the host registers by RegAddrGet index, the engine registers and
// RAMs at offsets from the FPGA base B (index 4's address with its low 16
// bits cleared), the streaming registers at fixed addresses. DUT numbering:
// bit i of every DUT mask, lane i of every per-DUT register, is DUT i + 1.
//
// Errors are raised through the host with the file name "NANDAPI"; they do
// not return. Device failures are not errors: they come back as DUT masks.
#pragma once
#include <cstddef>
#include <cstdint>

#include "AlgorithmTypes.h"
#include "ProgAPI.h"

// Pin names as the host knows them (the package's pins, the adapter's lines
// 160..191 of the line register).
enum PIN_NAME_E : uint32_t {
    PIN_VCC = 1,
    PIN_GND = 3,
    PIN_CE = 8,
    PIN_RE = 9,
    PIN_WE = 10,
    PIN_WP = 12,
    PIN_RB = 15,
    PIN_NONE = 0x1F,
    PIN_IO0 = 32,
    PIN_ALE = 188,
    PIN_CLE = 189,
};

enum PIN_LEVEL_E : uint32_t { PIN_LOW = 0, PIN_HIGH = 1 };

// The page engine's parameters (filled by StdNand).
struct NAND_API_PARMS {
    uint32_t PageSize;      // main + spare, in bus words
    uint32_t NumAddrBytes;  // address cycles: 3, 4 or 5
    uint32_t DataWidth;     // 8 or 16
    uint32_t WaitStates;    // FPGA bus wait states
    uint8_t TwoByteReadCmd; // the read needs the 0x30 confirm
    uint32_t BusyPollDelay; // before status polling, microseconds
};
static_assert(sizeof(NAND_API_PARMS) == 24);
static_assert(offsetof(NAND_API_PARMS, TwoByteReadCmd) == 16 && offsetof(NAND_API_PARMS, BusyPollDelay) == 20);

// The streaming page RAM, a ring.
constexpr uint32_t ZR_PAGE_RAM_SIZE = 0x4800;

// 1 << (pin - 160) for the adapter lines 160..191, else 0.
uint32_t GetAdxRegValue(PIN_NAME_E pin);

class NANDHardwareAPI {
public:
    // Placed in the LM_Phapi pool.
    static NANDHardwareAPI* CreateObj();
    // Runs the destructor (which restores the hardware defaults) and gives
    // the pool block back.
    void DeleteObj();
    static void* operator new(size_t, void* place) { return place; }
    static void operator delete(void*, void*) {}
    // The pool owns the memory: a delete only runs the destructor.
    static void operator delete(void*) {}

    NANDHardwareAPI();
    virtual ~NANDHardwareAPI();
    NANDHardwareAPI(const NANDHardwareAPI&) = delete;
    NANDHardwareAPI& operator=(const NANDHardwareAPI&) = delete;

    // 1 when host is null, else 0 (failures raise).
    int Initialize(FlashProgAPI* host, bool legacy);
    void InitPins(PIN_NAME_E ce, PIN_NAME_E we, PIN_NAME_E re, PIN_NAME_E ale, PIN_NAME_E cle);
    void PinSet(PIN_NAME_E pin, PIN_LEVEL_E level);
    void SetDataPins(uint16_t value, bool drive);
    void ExtPinEnable(bool on);
    void SetCLE(bool on);
    void SetALE(bool on);
    // One address cycle with its own byte on each socket (cycle[d] for DUT d + 1).
    void AddrWriteSet(const uint16_t cycle[4]);
    // A command cycle: CLE set around the write of cmd to the port.
    void CmdCycle(uint32_t port, uint16_t cmd);

    // n bus words to the gang port, the same on every socket.
    void DataWriteBuff8(const uint8_t* data, uint32_t n);
    void DataWriteBuff16(const uint16_t* data, uint32_t n);
    // The OR of the mismatch flags over n elements (bit d: DUT d + 1 differed
    // under the compare mask the caller set).
    uint16_t DataCompareBuff8(const uint8_t* expected, uint32_t n);
    uint16_t DataCompareBuff16(const uint16_t* expected, uint32_t n);
    // With bit-error counting: bit d set for each DUT whose differing bits
    // passed `allowed`. When out is given it is cleared first, and out[d] =
    // element index | counter << 24 at the element where DUT d passed (the
    // whole counter: out[d] >> 24 is the count, out[d] & 0xFFFFFF the index).
    uint16_t DataCompareBuff8(const uint8_t* expected, uint32_t n, int allowed, uint64_t out[4]);
    uint16_t DataCompareBuff16(const uint16_t* expected, uint32_t n, int allowed, uint64_t out[4]);

    // The bit-error register; with per-sector checking on, adds the record
    // RAM's counts into perSector[sector][dut] (16 sectors).
    uint32_t GetBitErrStatus(uint8_t perSector[][4], uint16_t mainBytes);

    bool SpeedUpInstalled() const { return m_accelerated != 0; }
    bool IsZRSupported() const { return m_zrRevision >= 2 || m_fpgaVersion == 0xF117; }
    bool IsDUTSpecificCESupported() const { return m_accelerated != 0 && m_fpgaRevision >= 5; }

    void RestoreHWDefaults();
    [[noreturn]] void ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* message);

    // ---- page engine and streaming engine ----
    void SM_InitNandParameters(NAND_API_PARMS* p);
    void SetFPGADefaults();
    void SM_Clear();
    void SM_SetNandAddr(const uint32_t addr[5], bool bank);
    void SM_SetInterleavedVerify(bool on);
    void SM_SetSwitchMask(int mux, int inputSel);
    void SM_ResetSwitchMask();
    // ceil(bytes / 4) words into the page RAM bank; bytes past the buffer's
    // end go out as 0xFF.
    void CopyData2BRAM(const uint8_t* data, bool bank, uint32_t bytes);
    void SM_DataWriteBuff8(uint32_t words, bool bank);
    int SM_DataCompareBuff8(uint32_t words, bool bank, bool mode);
    uint8_t SM_ProgData_GetResult();
    uint8_t SM_VerData_GetResult();
    void ZR_StartOp(DEV_OP_E op, uint32_t words, uint32_t ramOffset, bool compareMode, bool setCount, bool bank);
    void ZR_CopyBRAMBuffer(uint8_t* dst, uint32_t nBytes, uint32_t byteAddr, bool setCount);
    void SD_MassStorageWaitDone();
    void ZR_MassStorageSetBRAMAddr(uint32_t addr);
    void SD_MassStorageLoad(int pages);
    void SD_MassStorageLoad(bool buffer);
    void SD_MassStorageSetNumPages(int pages);
    void ZR_SetBRAM_Mux(int m);
    void ZR_DataInputSel(int s);
    void ZR_MassStorageSetAddrWrapMode(bool on);
    int ZR_MassStorageGetCurrentBRAMBuffer();
    void ZR_Reset();

    // ---- observers (tests, diagnostics) ----
    uint16_t FpgaVersion() const { return m_fpgaVersion; }
    uint8_t FpgaRevision() const { return m_fpgaRevision; }
    uint8_t ZrRevision() const { return m_zrRevision; }
    uint8_t BusWidth() const { return m_busWidth; }
    bool HasErrorRecordRam() const { return m_hasErrRecord != 0; }
    uint8_t ErrBitsPerSector() const { return m_errBitsPerSector; }
    uint32_t PageRamAddr(bool bank) const { return BankPageRam(bank); }

    // Module reset point for tests: the register self-test's pattern table
    // back to its load state.
    static void StaticsReset();

private:
    [[noreturn]] void Raise(uint32_t code, uint16_t line, const char* message);
    void Post(const char* line);
    void Announce(const char* line);
    uint32_t BankPageRam(bool bank) const;
    bool IsStreamingFpga() const { return m_fpgaVersion == 0xF112 || m_fpgaVersion == 0xF117; }
    void FPGARegisterTest();
    void FPGATest_BRAM();
    void SetLengthAndOffset(uint32_t words, bool bank);
    uint16_t Read16(uint32_t addr);
    void Write16(uint32_t addr, uint16_t v);
    uint32_t Read32(uint32_t addr);
    void Write32(uint32_t addr, uint32_t v);
    void Set32(uint32_t addr, uint32_t bits) { Write32(addr, Read32(addr) | bits); }
    void Clear32(uint32_t addr, uint32_t bits) { Write32(addr, Read32(addr) & ~bits); }
    template <typename T>
    uint16_t CountingCompare(const T* expected, uint32_t n, int allowed, uint64_t out[4]);

    // ports
    uint32_t m_singleSktAddr;
    uint32_t m_gangAddr;
    uint32_t m_compareAddr;
    // host registers
    uint32_t m_regLine;            // 4 (32-bit)
    uint32_t m_regDutData[4];      // 0..3
    uint32_t m_regReadBack[4];     // 13..16
    uint32_t m_regDataSelect;      // 7
    uint32_t m_regCompareCtrl;     // 26
    uint32_t m_regStrobeTiming;    // 21
    uint32_t m_regPinMode;         // 8 (32-bit)
    uint32_t m_regPinMode2;        // 9
    uint32_t m_regExtPinEnable;    // 5
    // engine registers and RAMs (B-relative)
    uint32_t m_fpgaBase;
    uint32_t m_SM_CTRL_REG;
    uint32_t m_SM_COUNT_REG;       // mode
    uint32_t m_SM_START_ADDR_REG;  // length and start
    uint32_t m_SM_COMP_Q_REG;
    uint32_t m_SM_SWITCH_MASK_REG[3];
    uint32_t m_SM_STROBE_SEL_REG;
    uint32_t m_SM_BITERR_REG;
    uint32_t m_SM_EXTPIN_REG;
    uint32_t m_SM_BUSYWAIT_REG;
    uint32_t m_ZR_PAGE_OFFSET_REG;
    uint32_t m_ZR_MS_BRAM_ADDR_REG;
    uint32_t m_FPGA_BRAM_p;
    uint32_t m_FPGA_ADDR_RAM_p;
    uint32_t m_FPGA_BRAM3_p;
    uint32_t m_FPGA_ERRREC_p;
    // streaming engine (fixed)
    uint32_t m_ZR_MS_CTRL_REG;
    uint32_t m_ZR_BYTE_COUNT_REG;
    uint32_t m_ZR_BYTE_COUNT2_REG;
    uint32_t m_ZR_PAGE_RAM_p;
    // masks
    uint32_t m_dataMask;
    uint32_t m_strobeLineMask;
    uint32_t m_stdStrobeMask;
    uint32_t m_aleBit;
    uint32_t m_cleBit;
    uint32_t m_secondBankStart;
    uint32_t m_halfPageOffset;
    FlashProgAPI* m_host;
    PIN_NAME_E m_pinCE, m_pinWE, m_pinRE, m_pinALE, m_pinCLE;
    uint16_t m_fpgaVersion;
    uint8_t m_fpgaRevision;
    uint8_t m_zrRevision;
    uint8_t m_busWidth;
    uint8_t m_legacy;
    uint8_t m_accelerated;
    uint8_t m_errBitsPerSector;
    uint8_t m_errSectorStructure;
    uint8_t m_hasErrRecord;
    uint8_t m_addressesKnown;  // Initialize got past reading the addresses
};
