// The FPGA NAND engine driver: object life, Initialize with the version
// table and the self-tests, the control lines and the byte-level primitives.
// The page and streaming engine operations are in NANDHardwareAPI_SM.cpp.
#include "NANDHardwareAPI.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <new>
#include <random>

#include "LM_Phapi.h"
#include "seams/console.h"
#include "seams/hw_bus.h"

namespace {

// Raise passes this as the file name of each error, whichever method of the class it came from.
constexpr const char* kFile = "NANDAPI";

// Host register indexes (RegAddrGet).
constexpr uint32_t kIdxDutData = 0, kIdxLine = 4, kIdxExtPinEnable = 5, kIdxDataSelect = 7, kIdxPinMode = 8,
                   kIdxPinMode2 = 9, kIdxVersion = 12, kIdxReadBack = 13, kIdxStrobeTiming = 21,
                   kIdxCompareCtrl = 26;

// Engine registers and RAMs, from the FPGA base.
constexpr uint32_t kOffCtrl = 0x80, kOffMode = 0x84, kOffLength = 0x88, kOffCompQ = 0x8C, kOffSwitch1 = 0x90,
                   kOffStrobeSel = 0xA0, kOffBitErr = 0xA4, kOffExtPin = 0xA8, kOffBusyWait = 0xAC,
                   kOffZrPageOffset = 0xB0, kOffZrMsBramAddr = 0x250, kOffPageRam = 0x10000, kOffAddrRam = 0x12000,
                   kOffPageRam2 = 0x14000, kOffErrRecord = 0x16000, kOffZrPageRam = 0x18000, kOffZrPageRam2 = 0x1A400;

// Streaming engine, fixed addresses.
constexpr uint32_t kZrMsCtrl = 0xFA800218, kZrByteCount = 0xFA800228, kZrByteCount2 = 0xFA800240,
                   kZrPageRam = 0xFA824000;

// The register self-test's pattern table. Its words advance by one after
// every pass, and the advance carries over from one test to the next: a
// test takes the next 1000 passes' worth of offsets in one atomic step, so
// algorithm objects testing at the same time never share a pass.
constexpr uint16_t kRegPattern[11] = {0x1234, 0x0000, 0xFFFF, 0x5555, 0xAA55, 0x55AA,
                                      0x00FF, 0xFF00, 0xABCD, 0xDEAD, 0xBEEF};
// This is both the number of passes and the size of the step taken from s_regPatternAdvance. The
// two must stay equal, or two tests could get overlapping offsets.
constexpr uint32_t kRegTestPasses = 1000;
std::atomic<uint32_t> s_regPatternAdvance{0};

constexpr uint32_t kBramPattern[8] = {0x12345678, 0x00000000, 0xFFFFFFFF, 0x55555555,
                                      0xAAAAAAAA, 0x55AA55AA, 0x00FF00FF, 0xFF00FF00};
// 16384 bytes are 4096 words. The second-bank check reads buf[2048 + j] for j up to 2047, so it
// uses the buffer to its last word, and a smaller buffer would be read past its end.
constexpr uint32_t kBramBufferBytes = 16384;
constexpr uint32_t kBramBufferWords = kBramBufferBytes / 4;

hw::HwBus& Bus() { return hw::Bus(); }

}  // namespace

// Pin 188 gives 1 << 28 = 0x10000000. InitPins takes the 0 for a pin outside the range as "not
// usable as a latch line".
uint32_t GetAdxRegValue(PIN_NAME_E pin) {
    const uint32_t p = static_cast<uint32_t>(pin);
    return (p >= 160 && p <= 191) ? (1u << (p - 160)) : 0u;
}

void NANDHardwareAPI::StaticsReset() { s_regPatternAdvance.store(0); }

// ---------------------------------------------------------------- life

NANDHardwareAPI* NANDHardwareAPI::CreateObj() {
    // The pool gives raw memory, so the object is built in place with the class's placement new.
    // An exhausted pool shows as a null return, not as an exception.
    void* place = LM_Phapi::AlignedBufGet(sizeof(NANDHardwareAPI));
    if (place == nullptr) return nullptr;
    return new (place) NANDHardwareAPI();
}

void NANDHardwareAPI::DeleteObj() {
    // The block is freed last because the destructor still reads the host pointer and the register
    // addresses stored in it.
    void* place = this;
    this->~NANDHardwareAPI();
    LM_Phapi::AlignedBufFree(place);
}

// No bus access happens here. The addresses stay 0 and m_addressesKnown stays 0 until Initialize
// fills them, which is what tells the destructor to leave the hardware alone.
NANDHardwareAPI::NANDHardwareAPI()
    : m_singleSktAddr(0), m_gangAddr(0), m_compareAddr(0), m_regLine(0), m_regDutData{0, 0, 0, 0},
      m_regReadBack{0, 0, 0, 0}, m_regDataSelect(0), m_regCompareCtrl(0), m_regStrobeTiming(0), m_regPinMode(0),
      m_regPinMode2(0), m_regExtPinEnable(0), m_fpgaBase(0), m_SM_CTRL_REG(0), m_SM_COUNT_REG(0),
      m_SM_START_ADDR_REG(0), m_SM_COMP_Q_REG(0), m_SM_SWITCH_MASK_REG{0, 0, 0}, m_SM_STROBE_SEL_REG(0),
      m_SM_BITERR_REG(0), m_SM_EXTPIN_REG(0), m_SM_BUSYWAIT_REG(0), m_ZR_PAGE_OFFSET_REG(0),
      m_ZR_MS_BRAM_ADDR_REG(0), m_FPGA_BRAM_p(0), m_FPGA_ADDR_RAM_p(0), m_FPGA_BRAM3_p(0), m_FPGA_ERRREC_p(0),
      m_ZR_MS_CTRL_REG(0), m_ZR_BYTE_COUNT_REG(0), m_ZR_BYTE_COUNT2_REG(0), m_ZR_PAGE_RAM_p(0), m_dataMask(0),
      m_strobeLineMask(0), m_stdStrobeMask(0), m_aleBit(0), m_cleBit(0), m_secondBankStart(0),
      m_halfPageOffset(0), m_host(nullptr), m_pinCE(PIN_NAME_E{}), m_pinWE(PIN_NAME_E{}), m_pinRE(PIN_NAME_E{}),
      m_pinALE(PIN_NAME_E{}), m_pinCLE(PIN_NAME_E{}), m_fpgaVersion(12), m_fpgaRevision(0), m_zrRevision(0),
      m_busWidth(8), m_legacy(0), m_accelerated(0), m_errBitsPerSector(0), m_errSectorStructure(0),
      m_hasErrRecord(0), m_addressesKnown(0) {}

// Nothing may leave a destructor: an error while the defaults are restored
// is posted and the object goes on being destroyed. Without the addresses
// (Initialize returned 1 or never ran) there is nothing to restore.
NANDHardwareAPI::~NANDHardwareAPI() {
    if (!m_addressesKnown || m_host == nullptr) return;
    try {
        RestoreHWDefaults();
    } catch (const HostError& e) {
        // snprintf cuts a long host message to fit the 200 bytes and always terminates it.
        char text[200];
        std::snprintf(text, sizeof text, "NANDHardwareAPI: restoring the hardware defaults failed: error %u (%s)\n",
                      e.Code(), e.Message().c_str());
        // The text goes through "%s" because the host's message may itself contain percent signs.
        dbgprintf("%s", text);
        m_host->EvtLogPost(text);
    }
}

// ---------------------------------------------------------------- helpers

uint16_t NANDHardwareAPI::Read16(uint32_t addr) { return Bus().Read16(addr); }
void NANDHardwareAPI::Write16(uint32_t addr, uint16_t v) { Bus().Write16(addr, v); }
uint32_t NANDHardwareAPI::Read32(uint32_t addr) { return Bus().Read32(addr); }
void NANDHardwareAPI::Write32(uint32_t addr, uint32_t v) { Bus().Write32(addr, v); }

void NANDHardwareAPI::ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* message) {
    // The host's own throw is expected to leave from here. The lines below serve the case without
    // a host, and the final throw keeps the noreturn promise on every path.
    if (m_host != nullptr) m_host->ExceptionThrow(code, line, file, message);
    // No host to raise through: say so on the console and unwind as the host would.
    ExcErrorMsg(code, line, file, message);
    throw HostError(code, line, file != nullptr ? file : "", message != nullptr ? message : "");
}

// Callers put no return or else after a Raise, so it must never come back.
void NANDHardwareAPI::Raise(uint32_t code, uint16_t line, const char* message) {
    ExceptionThrow(code, line, kFile, message);
}

// Without a host the line is dropped.
void NANDHardwareAPI::Post(const char* line) {
    if (m_host != nullptr) m_host->EvtLogPost(line);
}

// The version lines go to the event log and, for the developer, to the
// debug console.
void NANDHardwareAPI::Announce(const char* line) {
    dbgprintf("%s", line);
    Post(line);
}

// ---------------------------------------------------------------- Initialize

int NANDHardwareAPI::Initialize(FlashProgAPI* host, bool legacy) {
    m_legacy = legacy ? 1 : 0;
    // The host is stored before anything can fail, so every later Raise in Initialize goes through
    // it.
    m_host = host;
    if (host == nullptr) return 1;

    m_singleSktAddr = host->SingleSktBaseAddrGet();
    m_gangAddr = host->GangSktBaseAddrGet();
    m_compareAddr = host->CompareAddrGet();
    // This address serves twice: as the line register that carries CLE, ALE and the strobes, and
    // as the source of the FPGA base below.
    m_regLine = host->RegAddrGet(kIdxLine);
    for (uint32_t d = 0; d < 4; ++d) m_regDutData[d] = host->RegAddrGet(kIdxDutData + d);
    for (uint32_t d = 0; d < 4; ++d) m_regReadBack[d] = host->RegAddrGet(kIdxReadBack + d);
    m_regDataSelect = host->RegAddrGet(kIdxDataSelect);
    m_regCompareCtrl = host->RegAddrGet(kIdxCompareCtrl);
    m_regStrobeTiming = host->RegAddrGet(kIdxStrobeTiming);
    m_regPinMode = host->RegAddrGet(kIdxPinMode);
    m_regPinMode2 = host->RegAddrGet(kIdxPinMode2);
    m_regExtPinEnable = host->RegAddrGet(kIdxExtPinEnable);

    // Only the upper half of the line register's address is kept. A line register at 0xFA801234,
    // for example, would give the base 0xFA800000 and the control register 0xFA800080.
    const uint32_t b = m_regLine & 0xFFFF0000u;
    m_fpgaBase = b;
    m_SM_CTRL_REG = b + kOffCtrl;
    m_SM_COUNT_REG = b + kOffMode;
    m_SM_START_ADDR_REG = b + kOffLength;
    m_SM_COMP_Q_REG = b + kOffCompQ;
    for (uint32_t i = 0; i < 3; ++i) m_SM_SWITCH_MASK_REG[i] = b + kOffSwitch1 + 4 * i;
    m_SM_STROBE_SEL_REG = b + kOffStrobeSel;
    m_SM_BITERR_REG = b + kOffBitErr;
    m_SM_EXTPIN_REG = b + kOffExtPin;
    m_SM_BUSYWAIT_REG = b + kOffBusyWait;
    m_ZR_PAGE_OFFSET_REG = b + kOffZrPageOffset;
    m_ZR_MS_BRAM_ADDR_REG = b + kOffZrMsBramAddr;
    m_FPGA_BRAM_p = b + kOffPageRam;
    m_FPGA_ADDR_RAM_p = b + kOffAddrRam;
    m_FPGA_BRAM3_p = b + kOffPageRam2;
    m_FPGA_ERRREC_p = b + kOffErrRecord;
    m_ZR_MS_CTRL_REG = kZrMsCtrl;
    m_ZR_BYTE_COUNT_REG = kZrByteCount;
    m_ZR_BYTE_COUNT2_REG = kZrByteCount2;
    m_ZR_PAGE_RAM_p = kZrPageRam;
    // This is set before the version check and the self-tests, so an object whose Initialize
    // raises from here on still restores the hardware defaults when it is destroyed.
    m_addressesKnown = 1;

    // The low 16 bits are the version and the top 8 the revision; bits 16 to 23 are not used. A
    // value of 0x0500F111 reads as version 0xF111, revision 5.
    const uint32_t v = Read32(host->RegAddrGet(kIdxVersion));
    m_fpgaVersion = static_cast<uint16_t>(v);
    m_fpgaRevision = static_cast<uint8_t>(v >> 24);
    char text[160];
    std::snprintf(text, sizeof text, "FPGA version (0x%X; revision %d)\n", unsigned{m_fpgaVersion},
                  int{m_fpgaRevision});
    Announce(text);

    const uint16_t ver = m_fpgaVersion;
    if (ver < 8) {
        std::snprintf(text, sizeof text, "I expect to see a standard FPGA version 8 or higher, but this is version 0x%X\n",
                      unsigned{ver});
        Announce(text);
        Raise(ERR_SPECIAL_FEATURE, __LINE__, "wrong FPGA version");
    } else if (ver <= 0xFFF) {
        std::snprintf(text, sizeof text, "Using standard FPGA (0x%X)\n", unsigned{ver});
        Announce(text);
    } else if (ver == 0xF019) {
        std::snprintf(text, sizeof text, "Using Nandx16 TSOP FPGA (0x%X)\n", unsigned{ver});
        Announce(text);
    } else if (ver == 0xF110 || ver == 0xF111 || ver == 0xF116) {
        std::snprintf(text, sizeof text, "Using Nand accelerated FPGA (0x%X; revision %d)\n", unsigned{ver},
                      int{m_fpgaRevision});
        Announce(text);
        // This flag turns on the self-tests below, the engine's choice of ALE and CLE lines in
        // InitPins, and the engine reset in RestoreHWDefaults.
        m_accelerated = 1;
        m_hasErrRecord = ver == 0xF116 ? 1 : 0;
        // Versions 0xF110 and 0xF111 need revision 3 or higher; 0xF116 is accepted at any
        // revision.
        if (m_fpgaRevision < 3 && ver != 0xF116) {
            std::snprintf(text, sizeof text, "obsolete FPGA revision 0x%X", unsigned{m_fpgaRevision});
            dbgprintf("%s", text);
            // The flag is taken back before raising, so the destructor does not touch the engine
            // registers of an FPGA that was just refused.
            m_accelerated = 0;
            Raise(ERR_ASSERT, __LINE__, text);
        }
    } else if (ver == 0xF112 || ver == 0xF117) {
        m_zrRevision = m_fpgaRevision;
        // The revision of a streaming FPGA is kept apart in m_zrRevision. With 0 here, tests meant
        // for the page engine, such as the revision 5 needed by IsDUTSpecificCESupported, answer
        // no.
        m_fpgaRevision = 0;
        std::snprintf(text, sizeof text, "Using Nand-ZR FPGA (0x%X; revision %d)\n", unsigned{ver}, int{m_zrRevision});
        Announce(text);
        m_accelerated = 1;
        m_hasErrRecord = ver == 0xF117 ? 1 : 0;
        // The streaming FPGAs have their page RAM elsewhere, as one ring whose second half serves
        // as the second bank: 0x1A400 - 0x18000 = 0x2400, half of the 0x4800 bytes. The check
        // below guards that relation should an offset change.
        m_FPGA_BRAM_p = b + kOffZrPageRam;
        m_FPGA_BRAM3_p = b + kOffZrPageRam2;
        if (m_FPGA_BRAM3_p - m_FPGA_BRAM_p != ZR_PAGE_RAM_SIZE / 2)
            Raise(ERR_ASSERT, __LINE__,
                  "assert failed: (DWORD)m_FPGA_BRAM3_p - (DWORD)m_FPGA_BRAM_p == ZR_PAGE_RAM_SIZE/2");
        if (m_zrRevision < 2 && ver == 0xF112) {
            std::snprintf(text, sizeof text, "obsolete FPGA revision 0x%X", unsigned{m_zrRevision});
            dbgprintf("%s", text);
            Raise(ERR_ASSERT, __LINE__, text);
        }
    }
    // Any other version above 0xFFF: no message, no engine.

    if (!LM_Phapi::m_initialized) LM_Phapi::Initialize();
    LM_Phapi::SetFPGAAccessWS(-1);

    // The self-tests write to engine RAM, so they run only where an engine was recognised. A
    // failure raises, and the options below are then not read.
    if (m_accelerated) FPGARegisterTest();

    uint32_t value = 0;
    if (host->SFValueGet("Error bits allowed per sector", &value)) m_errBitsPerSector = static_cast<uint8_t>(value);
    // Per-sector counts come from the error record RAM, so the option needs an FPGA that has one.
    // The option is cleared before raising, so an object kept after the error has the checking
    // off.
    if (m_errBitsPerSector != 0 && !m_hasErrRecord) {
        m_errBitsPerSector = 0;
        Raise(ERR_SPECIAL_FEATURE, __LINE__,
              "!!!!!System or FPGA or 16bits can't support Error Bits for Sector, DISABLED IT!!!!!\n");
    }
    if (m_errBitsPerSector != 0)
        dbgprintf("ErrBitsAllowedPerSector = #%d \n", int{m_errBitsPerSector});
    else
        dbgprintf("Error Bits Checking for Sector Disabled\n");

    value = 0;
    if (host->SFValueGet("sector structure for error bits", &value)) m_errSectorStructure = static_cast<uint8_t>(value);
    // GetBitErrStatus divides the offset by 528 for structure 0 and treats main and spare area
    // separately for any other value.
    if (m_errBitsPerSector != 0) {
        if (m_errSectorStructure == 0)
            dbgprintf("Sector Structre for Error Bits: 528B (continuous from main area to spare area)\n");
        else if (m_errSectorStructure == 1)
            dbgprintf("Sector Structre for Error Bits:  528B (512B of main area + 16 of spare area)\n");
    }
    return 0;
}

// ---------------------------------------------------------------- self-tests

void NANDHardwareAPI::FPGARegisterTest() {
    dbgprintf("FPGARegisterTest\n");
    // The order fixes the failure code, which is the index plus one: 1 is the compare port, 2 to 5
    // the DUT data registers, 6 the data select and 7 pin mode 2.
    const uint32_t regs[7] = {m_compareAddr, m_regDutData[0], m_regDutData[1], m_regDutData[2],
                              m_regDutData[3], m_regDataSelect, m_regPinMode2};
    uint16_t saved[7];
    // These are live host registers, so their contents are kept and put back before any error is
    // raised.
    for (uint32_t i = 0; i < 7; ++i) saved[i] = Read16(regs[i]);

    const uint32_t advance = s_regPatternAdvance.fetch_add(kRegTestPasses);
    int code = 0;
    for (uint32_t pass = 0; pass < kRegTestPasses; ++pass) {
        // The sum wraps at 16 bits, so the offsets simply start over after 65536 passes.
        const uint16_t add = static_cast<uint16_t>(advance + pass);
        // Moving the window over the table gives each register four patterns a pass. With offset 0
        // the compare port sees 0x1234, 0x0000, 0xFFFF and 0x5555. The highest index is 3 + 6 = 9,
        // inside the table.
        for (uint32_t r = 0; r < 4; ++r) {
            uint16_t want[7];
            for (uint32_t i = 0; i < 7; ++i) {
                want[i] = static_cast<uint16_t>(kRegPattern[r + i] + add);
                Write16(regs[i], want[i]);
            }
            // Reading starts only after all seven registers are written, so a write that also
            // changes an earlier register shows up as a mismatch there.
            for (uint32_t i = 0; i < 7; ++i) {
                const uint16_t got = Read16(regs[i]);
                const uint16_t care = i == 6 ? 0x00FF : 0xFFFF;  // pin mode 2: its low byte
                // The test runs on after a mismatch, so with several failures the code names the
                // last one seen.
                if ((got ^ want[i]) & care) code = static_cast<int>(i + 1);
            }
        }
    }
    for (uint32_t i = 0; i < 7; ++i) Write16(regs[i], saved[i]);
    if (code != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "FPGARegisterTest failed - code %d", code);
        Raise(ERR_ASSERT, __LINE__, text);
    }
    // The RAM test is reached only when every register passed.
    FPGATest_BRAM();
}

void NANDHardwareAPI::FPGATest_BRAM() {
    dbgprintf("FPGATest_BRAM\n");
    auto* buf = static_cast<uint32_t*>(m_host->MemAlloc(kBramBufferBytes));
    if (buf == nullptr) Raise(ERR_SPECIAL_FEATURE, __LINE__, "FPGATest_BRAM: no host memory for the 16384-byte test buffer");
    for (uint32_t j = 0; j < kBramBufferWords; ++j) buf[j] = kBramPattern[j % 8];

    // The streaming RAM is tested in one piece, which covers both of its halves. The page engine's
    // second bank is a separate RAM and is tested only from revision 4 on.
    const bool zr = IsStreamingFpga();
    const bool second = !zr && m_fpgaRevision >= 4;
    // That is 0x4800 / 4 = 4608 words for the streaming ring. The 2048 words of a page bank are
    // 0x2000 bytes, exactly the distance from the page RAM at 0x10000 to the address RAM at
    // 0x12000.
    const uint32_t pageWords = zr ? ZR_PAGE_RAM_SIZE / 4 : 2048;
    constexpr uint32_t kChunk = 256;  // words moved per block access
    uint32_t chunk[kChunk];
    uint32_t back[kChunk];

    // Writes words f(j), j < n, to the RAM at addr; answers whether they read back.
    auto fillCheck = [&](uint32_t addr, uint32_t n, auto f) {
        // The whole RAM is written before the first word is read, so an address fault that lets
        // one word overwrite another is found. Checking block by block would miss it across
        // blocks.
        for (uint32_t j0 = 0; j0 < n; j0 += kChunk) {
            // The page RAM sizes are whole multiples of 256 words; the 16-word address RAM is what
            // needs the shorter block.
            const uint32_t k = std::min(kChunk, n - j0);
            for (uint32_t j = 0; j < k; ++j) chunk[j] = f(j0 + j);
            Bus().RamWrite32(addr + 4 * j0, chunk, k);
        }
        bool same = true;
        for (uint32_t j0 = 0; j0 < n; j0 += kChunk) {
            const uint32_t k = std::min(kChunk, n - j0);
            Bus().RamRead32(addr + 4 * j0, back, k);
            for (uint32_t j = 0; j < k; ++j) same = same && back[j] == f(j0 + j);
        }
        return same;
    };

    int code = 0;
    // Pass k stores j * k in word j: pass 0 clears the RAM, pass 1 stores each word's own index.
    // The first failing pass ends the loop and also skips phase 2.
    for (uint32_t k = 0; k < 1000 && code == 0; ++k) {
        if (zr) {
            if (!fillCheck(m_FPGA_BRAM_p, pageWords, [k](uint32_t j) { return j * k; })) code = 2;
        } else {
            const bool first = fillCheck(m_FPGA_BRAM_p, pageWords, [k](uint32_t j) { return j * k; });
            // The second bank is checked even when the first failed, but the first bank's code
            // wins. In pass 1, word 5 holds 5 in the first bank and 10 in the second.
            const bool two = !second || fillCheck(m_FPGA_BRAM3_p, 2048, [k](uint32_t j) { return j * (k + 1); });
            if (!first)
                code = 1;
            else if (!two)
                code = 2;
        }
    }

    // Phase 2 copies the buffer; the streaming page RAM is longer than the
    // buffer, so its words past the buffer's end repeat it from the start.
    std::minstd_rand rng(1);
    // The first round uses the plain patterns, later rounds the randomised ones. In the streaming
    // RAM word 4096 takes buf[0] again. Code 3 or 50 means the page RAM, 51 the address RAM and 52
    // the second bank.
    for (uint32_t t = 0; t < 100 && code == 0; ++t) {
        if (!fillCheck(m_FPGA_BRAM_p, pageWords, [buf](uint32_t j) { return buf[j % kBramBufferWords]; }))
            code = zr ? 3 : 50;
        else if (!fillCheck(m_FPGA_ADDR_RAM_p, 16, [buf](uint32_t j) { return buf[j]; }))
            code = 51;
        else if (second && !fillCheck(m_FPGA_BRAM3_p, 2048, [buf](uint32_t j) { return buf[2048 + j]; }))
            code = 52;
        // A random number is added to each word, wrapping at 32 bits. The generator's seed is
        // fixed, so every run writes the same data and a failure can be repeated.
        for (uint32_t j = 0; j < kBramBufferWords; ++j) buf[j] += static_cast<uint32_t>(rng());
    }

    // The RAMs are cleared whether or not the test passed, so no test pattern is left for a later
    // engine operation to pick up.
    const uint32_t zero[kChunk] = {};
    for (uint32_t j0 = 0; j0 < pageWords; j0 += kChunk)
        Bus().RamWrite32(m_FPGA_BRAM_p + 4 * j0, zero, std::min(kChunk, pageWords - j0));
    Bus().RamWrite32(m_FPGA_ADDR_RAM_p, zero, 16);
    if (second)
        for (uint32_t j0 = 0; j0 < 2048; j0 += kChunk) Bus().RamWrite32(m_FPGA_BRAM3_p + 4 * j0, zero, kChunk);
    // The buffer must go back before the Raise below, which does not return.
    m_host->MemFree(buf);
    if (code != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "Reset to solve: BRAM failed - code %d", code);
        Raise(ERR_ASSERT, __LINE__, text);
    }
}

// ---------------------------------------------------------------- pins

void NANDHardwareAPI::InitPins(PIN_NAME_E ce, PIN_NAME_E we, PIN_NAME_E re, PIN_NAME_E ale, PIN_NAME_E cle) {
    m_pinCE = ce;
    m_pinWE = we;
    m_pinRE = re;
    m_pinALE = ale;
    m_pinCLE = cle;
    // The register and both masks are cleared first because the code below only adds bits to them.
    // Otherwise a second InitPins with other pins would keep the strobes of the first.
    Write32(m_SM_STROBE_SEL_REG, 0);
    m_strobeLineMask = 0;
    m_stdStrobeMask = 0;
    m_host->ControlPinsSet(16, we, re, ale, cle);

    if (m_legacy) {
        LM_Phapi::SetNandLegacyMode(true);
        // Together the three steps leave 0x3F in the low byte of the pin mode. Bit 6 stays clear
        // here; SetDataPins sets it just for the length of its access.
        Set32(m_regPinMode, 0xF);
        Set32(m_regPinMode, 0x30);
        Clear32(m_regPinMode, 0xC0);
        Write16(m_regPinMode2, static_cast<uint16_t>(Read16(m_regPinMode2) & ~3u));
        // These are the line bits of the fixed legacy pins: CLE 164 is bit 4 and ALE 165 is bit 5.
        // With WE 166 and RE 167 they make up the strobe mask 0xF0. The pin check below holds the
        // caller to that wiring.
        m_cleBit = 0x10;
        m_aleBit = 0x20;
        // RestoreHWDefaults clears this bit again.
        Write16(m_regCompareCtrl, static_cast<uint16_t>(Read16(m_regCompareCtrl) | 0x100));
        m_strobeLineMask = 0xF0;
        if (we != 166 || re != 167 || ale != 165 || cle != 164)
            Raise(ERR_ASSERT, __LINE__, "legacy mode needs WE 166, RE 167, ALE 165 and CLE 164");
    } else {
        if (re == 5 || re == 9) {
            m_stdStrobeMask |= 0x1;
        } else if (re == 187) {
            Write16(m_regStrobeTiming, static_cast<uint16_t>((Read16(m_regStrobeTiming) & ~0xFFFu) | 0x800));
            m_strobeLineMask |= 1u << 27;
            Set32(m_SM_STROBE_SEL_REG, 1u << 22);
        } else {
            Raise(ERR_NOT_SUPPORTED, __LINE__, "unsupported setting for OE pin");
        }
        if (we == 6 || we == 10) {
            m_stdStrobeMask |= 0x2;
        } else if (we == 186) {
            // The read strobe must be set up first, since its step replaces the low 12 bits and
            // would wipe this value. This one replaces only the low 10, so with RE 187 and WE 186
            // the field ends as 0x800 | 0x100 = 0x900.
            Write16(m_regStrobeTiming, static_cast<uint16_t>((Read16(m_regStrobeTiming) & ~0x3FFu) | 0x100));
            m_strobeLineMask |= 1u << 26;
        } else {
            Raise(ERR_NOT_SUPPORTED, __LINE__, "unsupported setting for WE pin");
        }
        if (m_accelerated) {
            if (ale == 178) {
                m_aleBit = 0x40000;
            } else if (ale == 188) {
                m_aleBit = 0x10000000;
                Set32(m_SM_STROBE_SEL_REG, 1u << 25);
            } else if (ale == 190) {
                m_aleBit = 0x40000000;
                Set32(m_SM_STROBE_SEL_REG, 1u << 29);
            } else {
                Raise(ERR_NOT_SUPPORTED, __LINE__, "unsupported setting for ALE pin");
            }
            if (cle == 177) {
                m_cleBit = 0x20000;
            } else if (cle == 189) {
                m_cleBit = 0x20000000;
                Set32(m_SM_STROBE_SEL_REG, 3u << 26);
            } else {
                Raise(ERR_NOT_SUPPORTED, __LINE__, "unsupported setting for CLE pin");
            }
            // The engine's line mask covers the latch lines as well as any strobes that run over
            // adapter lines.
            m_strobeLineMask |= m_aleBit | m_cleBit;
        } else {
            // Without an engine the latch lines are toggled through the line register alone, so
            // any adapter line from 160 to 191 will do.
            m_aleBit = GetAdxRegValue(ale);
            if (m_aleBit == 0) Raise(ERR_NOT_SUPPORTED, __LINE__, "unsupported setting for ALE pin");
            m_cleBit = GetAdxRegValue(cle);
            if (m_cleBit == 0) Raise(ERR_NOT_SUPPORTED, __LINE__, "unsupported setting for CLE pin");
        }
        m_host->PinConfigSet(ale, 1, false);
        m_host->PinConfigSet(cle, 1, false);
        m_host->PinConfigSet(ce, 1, true);
        m_host->PinConfigSet(we, 4, true);
        m_host->PinConfigSet(re, 4, true);
    }
    // Both latch lines start low, so the first data access is not taken as a command or an
    // address.
    Clear32(m_regLine, m_cleBit | m_aleBit);
}

void NANDHardwareAPI::PinSet(PIN_NAME_E pin, PIN_LEVEL_E level) {
    // In legacy mode the chip enables are bits 0 to 3 of the line register, one per DUT. Low
    // selects only the active DUTs (mask 0101 clears bits 0 and 2), while high deselects all four.
    if (m_legacy && pin == PIN_CE) {
        if (level == PIN_LOW)
            Clear32(m_regLine, LM_Phapi::ActiveDUTMaskGet() & 0xF);
        else if (level == PIN_HIGH)
            Set32(m_regLine, 0xF);
        else
            Raise(ERR_SPECIAL_FEATURE, __LINE__, "PinSet: the chip enable takes level 0 or 1");
        return;
    }
    m_host->PinSet(pin, level, 0, 0);
}

void NANDHardwareAPI::SetDataPins(uint16_t value, bool drive) {
    if (!m_legacy) return;
    // Line bit 6 is the legacy WE line. It is raised before the pin mode changes and stays raised
    // afterwards.
    Set32(m_regLine, 0x40);
    Set32(m_regPinMode, 0x40);
    // Without drive, value is ignored and the read is made only for the bus cycle it causes; its
    // result is dropped.
    if (drive)
        Write16(m_gangAddr, value);
    else
        (void)Read16(m_gangAddr);
    Clear32(m_regPinMode, 0x40);
}

void NANDHardwareAPI::ExtPinEnable(bool on) {
    if (!IsDUTSpecificCESupported()) Raise(ERR_ASSERT, __LINE__, "assert failed: IsDUTSpecificCESupported()==true");
    const uint16_t enable = Read16(m_regExtPinEnable);
    if (!on) {
        // Bit 14 is the on/off switch. Switching off leaves the mask register as it was, because
        // every switch-on writes it anew.
        Write16(m_regExtPinEnable, static_cast<uint16_t>(enable & ~0x4000u));
        return;
    }
    // Each enable bit that is set opens one group of four mask bits. Enable bits 2 and 3 together
    // give 0xF0000 | 0xF = 0xF000F.
    uint32_t mask = 0;
    if (enable & (1u << 2)) mask |= 0xF0000;
    if (enable & (1u << 3)) mask |= 0xF;
    if (enable & (1u << 4)) mask |= 0xF0;
    if (enable & (1u << 5)) mask |= 0xF00;
    if (enable & (1u << 6)) mask |= 0xF000;
    if (enable & (1u << 15)) mask |= 0xF00000;
    // The mask is in place before bit 14 switches the function on, so it never starts with an old
    // mask.
    Write32(m_SM_EXTPIN_REG, mask);
    Write16(m_regExtPinEnable, static_cast<uint16_t>(Read16(m_regExtPinEnable) | 0x4000));
}

// The line register is shared with the strobes and the legacy chip enables, so the other bits are
// written back as read. InitPins must have run; until then m_cleBit is 0 and the call changes
// nothing.
void NANDHardwareAPI::SetCLE(bool on) {
    hw::HwBus& bus = Bus();
    const uint32_t line = bus.Read32(m_regLine);
    bus.Write32(m_regLine, on ? line | m_cleBit : line & ~m_cleBit);
}

void NANDHardwareAPI::SetALE(bool on) {
    hw::HwBus& bus = Bus();
    const uint32_t line = bus.Read32(m_regLine);
    bus.Write32(m_regLine, on ? line | m_aleBit : line & ~m_aleBit);
}

// Every address cycle of every page goes through here. Each DUT takes its
// own byte through its data register, the data select saved and set to all
// around an ALE-strobed write of 0, then the registers back to 0: sixteen
// accesses in one block operation.
void NANDHardwareAPI::AddrWriteSet(const uint16_t cycle[4]) {
    const hw::HwBus::OwnWordRegs regs = {{m_regDutData[0], m_regDutData[1], m_regDutData[2], m_regDutData[3]},
                                         m_regDataSelect};
    Bus().LineCycleOwnWords(m_regLine, m_aleBit, m_gangAddr, regs, cycle);
}

void NANDHardwareAPI::CmdCycle(uint32_t port, uint16_t cmd) { Bus().LineCycle(m_regLine, m_cleBit, port, cmd); }

// ---------------------------------------------------------------- data

// The buffer goes out element by element in buffer order; a walk that takes
// an aligned buffer a 32-bit word at a time, split most significant byte
// first, puts exactly this sequence on the bus, so the block write serves
// both.
void NANDHardwareAPI::DataWriteBuff8(const uint8_t* data, uint32_t n) {
    // With n = 0 the bus is not touched and data is not read, so it may be null.
    if (n != 0) Bus().PortWrite8(m_gangAddr, data, n);
}

void NANDHardwareAPI::DataWriteBuff16(const uint16_t* data, uint32_t n) {
    if (n != 0) Bus().PortWrite16(m_gangAddr, data, n);
}

uint16_t NANDHardwareAPI::DataCompareBuff8(const uint8_t* expected, uint32_t n) {
    hw::CompareTally t;
    if (n != 0) Bus().PortCompare8(m_compareAddr, m_gangAddr, expected, n, t);
    return t.orMask;
}

uint16_t NANDHardwareAPI::DataCompareBuff16(const uint16_t* expected, uint32_t n) {
    hw::CompareTally t;
    if (n != 0) Bus().PortCompare16(m_compareAddr, m_gangAddr, expected, n, t);
    return t.orMask;
}

// Reads the read-back registers between its compare pairs, so it stays
// single accesses. The differing bits are counted over the element's width.
template <typename T>
uint16_t NANDHardwareAPI::CountingCompare(const T* expected, uint32_t n, int allowed, uint64_t out[4]) {
    // For 8-bit elements the upper byte of the read-back register must not count as bit errors.
    constexpr uint16_t width = sizeof(T) == 1 ? 0x00FF : 0xFFFF;
    uint64_t counter[4] = {0, 0, 0, 0};
    // The limit is widened to a signed type, so a negative allowed works: every DUT then counts as
    // failed from the start, with its out entry left at 0.
    const int64_t limit = allowed;
    if (out != nullptr)
        for (uint32_t d = 0; d < 4; ++d) out[d] = 0;
    hw::HwBus& bus = Bus();
    for (uint32_t i = 0; i < n; ++i) {
        const uint16_t e = expected[i];
        // Writing the expected value and then reading the gang port makes one compare, and the
        // read returns a mismatch flag per DUT. The two accesses must stay paired and in this
        // order.
        bus.Write16(m_compareAddr, e);
        const uint16_t flags = bus.Read16(m_gangAddr);
        for (uint32_t d = 0; d < 4; ++d) {
            // A DUT past its limit is no longer read, so its counter and its out entry stay as
            // they were at the element where it failed.
            if (!(flags & (1u << d)) || static_cast<int64_t>(counter[d]) > limit) continue;
            const uint16_t got = bus.Read16(m_regReadBack[d]);
            // Expected 0xF0 and read 0xF3 differ in 0x03, which adds 2.
            counter[d] += static_cast<uint32_t>(std::popcount(static_cast<uint16_t>((got ^ e) & width)));
            // With allowed = 1, a counter reaching 2 at element 37 gives 37 | 2 << 24 =
            // 0x02000025. The index has 24 bits, so it stays separate from the count only for
            // elements below 0x1000000.
            if (static_cast<int64_t>(counter[d]) > limit && out != nullptr) out[d] = uint64_t{i} | counter[d] << 24;
        }
    }
    uint16_t result = 0;
    // A DUT whose count equals the limit still passes.
    for (uint32_t d = 0; d < 4; ++d)
        if (static_cast<int64_t>(counter[d]) > limit) result = static_cast<uint16_t>(result | 1u << d);
    return result;
}

uint16_t NANDHardwareAPI::DataCompareBuff8(const uint8_t* expected, uint32_t n, int allowed, uint64_t out[4]) {
    return CountingCompare(expected, n, allowed, out);
}

uint16_t NANDHardwareAPI::DataCompareBuff16(const uint16_t* expected, uint32_t n, int allowed, uint64_t out[4]) {
    return CountingCompare(expected, n, allowed, out);
}

uint32_t NANDHardwareAPI::GetBitErrStatus(uint8_t perSector[][4], uint16_t mainBytes) {
    constexpr uint32_t kSectors = 16, kMaxRecords = 255;
    const uint32_t v = Read32(m_SM_BITERR_REG);
    // Without a record RAM, with checking off or with no array to fill, the caller gets just the
    // raw register value.
    if (!m_hasErrRecord || v == 0 || m_errBitsPerSector == 0 || perSector == nullptr) return v;
    const unsigned active = LM_Phapi::ActiveDUTMaskGet();
    uint32_t total = 0;
    // The register holds one count byte per DUT. A value of 0x00030002 with DUTs 1 and 3 active
    // gives a total of 2 + 3 = 5.
    for (uint32_t d = 0; d < 4; ++d)
        if (active & (1u << d)) total += (v >> (8 * d)) & 0xFF;
    if (total == 0) return v;
    dbgprintf("dwErrBRegValue = 0x%X\n", v);
    const uint32_t busBytes = m_busWidth / 8;
    uint32_t summed = 0;
    // The records carry no end mark here, so reading stops once their counts add up to the
    // register's total, or after 255 records.
    for (uint32_t i = 0; i < kMaxRecords && summed < total; ++i) {
        const uint32_t rec = Read32(m_FPGA_ERRREC_p + 4 * i);
        dbgprintf("ErrBRecord = 0x%X\n", rec);
        // The upper half of a record is an offset in bus words, the lower half four 4-bit counts,
        // DUT 1 lowest. On an 8-bit bus 0x02100003 means 3 errors of DUT 1 at byte 528, which is
        // sector 1 in structure 0.
        const uint32_t byteOff = (rec >> 16) * busBytes;
        for (uint32_t d = 0; d < 4; ++d) {
            const uint32_t count = (rec >> (4 * d)) & 0xF;
            if (!(active & (1u << d)) || count == 0) continue;
            // Counted before the sector check, so a skipped record still moves the loop towards
            // its end.
            summed += count;
            uint32_t sector;
            if (m_errSectorStructure == 0)
                sector = byteOff / 528;
            else
                sector = byteOff < mainBytes ? byteOff / 512 : (byteOff - mainBytes) / 16;
            if (sector >= kSectors) {
                dbgprintf("GetBitErrStatus: record 0x%X lies past the 16 sectors, skipped\n", rec);
                continue;
            }
            // Counts are added to what the caller passed in, so the array must be cleared before
            // the first call. The sum stops at 255 instead of wrapping: 250 + 10 is stored as 255.
            const uint32_t sum = perSector[sector][d] + count;
            perSector[sector][d] = static_cast<uint8_t>(sum > 0xFF ? 0xFF : sum);
        }
    }
    return v;
}

// ---------------------------------------------------------------- defaults

void NANDHardwareAPI::RestoreHWDefaults() {
    // This undoes the legacy settings without asking whether they were made, so it can be called
    // in either mode. It needs the host and the addresses from Initialize; the destructor checks
    // for both first.
    LM_Phapi::SetNandLegacyMode(false);
    LM_Phapi::SetFPGAAccessWS(-1);
    m_host->HostSet70(0);
    Write16(m_regCompareCtrl, static_cast<uint16_t>(Read16(m_regCompareCtrl) & ~0x100u));
    // The switch mask and control registers belong to the engine, so they are reset only where one
    // was recognised.
    if (m_accelerated) {
        SM_ResetSwitchMask();
        SM_Clear();
    }
}
