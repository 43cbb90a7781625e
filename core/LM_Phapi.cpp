// Platform object: board detection, FPGA access timing, active DUTs, error
// raise, the object pool and the per-DUT failure record.
#include "LM_Phapi.h"

#include <cstdint>
#include <cstdio>

#include "seams/console.h"
#include "seams/hw_bus.h"

namespace {

constexpr const char* kFile = "LM_Phapi";
constexpr uint32_t kSprImmr = 638;
constexpr uint32_t kBr0 = 0x100, kOr0 = 0x104, kBr3 = 0x118, kOr3 = 0x11C;
// Four bits, so wait states run from 0 to 15; a field of 0x50 means 5.
constexpr uint32_t kWsField = 0xF0;
constexpr uint32_t kOrPatchBit = 0x8000;
constexpr uint16_t kLegacyModeBit = 0x10;

// The pool: a stack of blocks over a static area. Constant-initialised, so a
// static initialiser elsewhere can never find it unset.
struct Pool {
    alignas(LM_Phapi::kPoolAlign) unsigned char area[LM_Phapi::kPoolBytes];
    uint32_t ends[LM_Phapi::kPoolMaxBlocks];  // end offset of each live block
    uint32_t live;
};
constinit Pool s_pool{};

struct DutFailureRecord {
    LM_Phapi::DutFailure dut[4];
};
constinit DutFailureRecord s_fail{};

// Read afresh on each call; the low 16 bits are not part of the base, so 0xFF000900 gives
// 0xFF000000.
uint32_t ImmrBase() { return hw::Bus().SprRead(kSprImmr) & 0xFFFF0000u; }

bool IsFpgaWindow(uint32_t br) { return br >= 0xFA400000u && br <= 0xFA4FFFFFu; }

// Any kind but kBoardCs3 gets kOr0, so the caller must rule out kBoardUnknown first, as
// SetFPGAAccessWS does.
uint32_t OptionRegAddr() { return ImmrBase() + (theLM_Phapi.m_boardKind == LM_Phapi::kBoardCs3 ? kOr3 : kOr0); }

}  // namespace

constinit bool LM_Phapi::m_initialized = false;
constinit FlashProgAPI* LM_Phapi::m_flashapi_p = nullptr;
constinit BadBlockMgr* LM_Phapi::m_BBMgr_p = nullptr;
constinit LM_Phapi theLM_Phapi{};

// Takes the register addresses from the host and finds the board by looking for the FPGA window.
// m_initialized is set only when that succeeds, so a failed detection is tried again by the next
// LMRegisterAPI or ExcErrorMsg.
void LM_Phapi::Initialize() {
    FlashProgAPI* host = m_flashapi_p;
    if (host == nullptr) return;
    theLM_Phapi.m_socketModeReg = host->RegAddrGet(REG_IDX_SOCKET_MODE);
    theLM_Phapi.m_modeReg = host->RegAddrGet(REG_IDX_MODE);
    SocketFailStatusClear();

    const uint32_t base = ImmrBase();
    hw::HwBus& bus = hw::Bus();
    // kBr3 is asked first and wins if both registers match. The wait states read here are the ones
    // SetFPGAAccessWS(-1) puts back.
    if (IsFpgaWindow(bus.Read32(base + kBr3))) {
        theLM_Phapi.m_boardKind = kBoardCs3;
        theLM_Phapi.m_waitStates = static_cast<int>((bus.Read32(base + kOr3) & kWsField) >> 4);
    } else if (IsFpgaWindow(bus.Read32(base + kBr0))) {
        theLM_Phapi.m_boardKind = kBoardCs0;
        theLM_Phapi.m_waitStates = static_cast<int>((bus.Read32(base + kOr0) & kWsField) >> 4);
    } else {
        theLM_Phapi.m_boardKind = kBoardUnknown;
        ExceptionThrow(ERR_BOARD_TYPE, __LINE__, kFile, "unable to determine Controller Board type");
        return;
    }
    m_initialized = true;
}

void LM_Phapi::LMRegisterAPI(FlashProgAPI* api) {
    if (api == nullptr) return;
    m_flashapi_p = api;
    if (!m_initialized) Initialize();
}

unsigned LM_Phapi::ActiveDUTMaskGet() {
    // Without a host the register address is not known yet.
    if (m_flashapi_p == nullptr || theLM_Phapi.m_socketModeReg == 0) return 0;
    // The top four bits are the DUTs: 0x5000 gives 0x5, DUTs 0 and 2.
    return static_cast<unsigned>(hw::Bus().Read16(theLM_Phapi.m_socketModeReg) >> 12) & 0xFu;
}

void LM_Phapi::SetFPGAAccessWS(int n) {
    if (theLM_Phapi.m_boardKind == kBoardUnknown) {
        ExceptionThrow(ERR_BOARD_TYPE, __LINE__, kFile, "unknown Controller Board type");
        return;
    }
    // m_waitStates is not changed by this method, so -1 restores the value found at start-up after
    // any number of changes.
    const int value = (n == -1) ? theLM_Phapi.m_waitStates : n;
    if (value < 0 || value > 15) {
        ExceptionThrow(ERR_PARAM_RANGE, __LINE__, kFile, nullptr);
        return;
    }
    hw::HwBus& bus = hw::Bus();
    const uint32_t orAddr = OptionRegAddr();
    // Replaces the wait-state field and keeps the other bits: 0xF34 with value 7 becomes 0xF74.
    uint32_t orValue = (bus.Read32(orAddr) & ~kWsField) | (static_cast<uint32_t>(value) << 4);
    if (theLM_Phapi.m_boardKind == kBoardCs3 && (orValue & kOrPatchBit) != 0) {
        dbgprintf("LM_Phapi::SetFPGAAccessWS: patching mem controller setup\n");
        orValue &= ~kOrPatchBit;
    }
    bus.Write32(orAddr, orValue);
}

void LM_Phapi::SetNandLegacyMode(bool on) {
    if (theLM_Phapi.m_modeReg == 0) return;
    hw::HwBus& bus = hw::Bus();
    const uint16_t v = bus.Read16(theLM_Phapi.m_modeReg);
    bus.Write16(theLM_Phapi.m_modeReg, on ? static_cast<uint16_t>(v | kLegacyModeBit)
                                          : static_cast<uint16_t>(v & ~kLegacyModeBit));
}

// The host hears of the error first, and the console line follows only if its handler returns.
// Callers must be ready for that return, which is why they leave their method right after the
// call.
void LM_Phapi::ExceptionThrow(unsigned code, unsigned short line, const char* file, const char* msg) {
    if (m_flashapi_p != nullptr) m_flashapi_p->ExceptionThrow(code, line, file, msg);
    if (msg != nullptr)
        dbgprintf("Error at %s line %d: %s\n", file, static_cast<int>(line), msg);
    else
        dbgprintf("Error at %s line %d\n", file, static_cast<int>(line));
}

// Tries the detection first; if that fails, its own ERR_BOARD_TYPE is raised ahead of the caller's
// error.
void ExcErrorMsg(unsigned code, unsigned short line, const char* file, const char* msg) {
    if (!LM_Phapi::m_initialized) LM_Phapi::Initialize();
    LM_Phapi::ExceptionThrow(code, line, file, msg);
}

void* LM_Phapi::AlignedBufGet(unsigned size) {
    if (s_pool.live >= kPoolMaxBlocks) {
        ExceptionThrow(ERR_BUF_POOL, __LINE__, kFile, "too many elements allocated");
        return nullptr;
    }
    const uint32_t start = s_pool.live == 0 ? 0 : s_pool.ends[s_pool.live - 1];
    // A zero size still takes a block, so its pointer differs from the next one and its free has
    // an entry to release.
    const uint32_t want = size == 0 ? 1 : size;
    const uint32_t space = kPoolBytes - start;
    // Compare with the space left so start + size cannot wrap past the check.
    if (want > space || ((want + (kPoolAlign - 1)) & ~(kPoolAlign - 1)) > space) {
        char text[64];
        snprintf(text, sizeof text, "unable to alloc %u bytes", want);
        ExceptionThrow(ERR_BUF_POOL, __LINE__, kFile, text);
        return nullptr;
    }
    // The mask rounds up correctly only if kPoolAlign is a power of two: with 32, 1 byte takes 32
    // and 33 bytes take 64. Rounded ends keep the next start aligned.
    const uint32_t rounded = (want + (kPoolAlign - 1)) & ~(kPoolAlign - 1);
    s_pool.ends[s_pool.live++] = start + rounded;
    return s_pool.area + start;
}

void LM_Phapi::AlignedBufFree(void* /*block*/) {
    // Releases the most recent live block, whatever the argument: owners
    // free in reverse order of allocation.
    if (s_pool.live > 0) --s_pool.live;
}

void LM_Phapi::SocketFailStatusClear() { s_fail = DutFailureRecord{}; }

void LM_Phapi::SocketFailStatusSet(DEV_OP_E op, unsigned char dutMask, unsigned long long address) {
    // A later failure of the same DUT replaces the earlier one, and mask bits above 3 are ignored.
    for (unsigned i = 0; i < 4; ++i) {
        if ((dutMask & (1u << i)) != 0) s_fail.dut[i] = DutFailure{op, address, true};
    }
}

LM_Phapi::DutFailure LM_Phapi::DutFailureGet(unsigned dutIndex) {
    // An index past 3 gives an empty record instead of a read outside the array.
    return dutIndex < 4 ? s_fail.dut[dutIndex] : DutFailure{DEV_OP_NONE, 0, false};
}

unsigned LM_Phapi::PoolLiveBlocks() { return s_pool.live; }
unsigned LM_Phapi::PoolFreeBytes() { return kPoolBytes - (s_pool.live == 0 ? 0 : s_pool.ends[s_pool.live - 1]); }
int LM_Phapi::BoardKind() { return theLM_Phapi.m_boardKind; }
int LM_Phapi::WaitStates() { return theLM_Phapi.m_waitStates; }

// Returns the statics to their start values, so the next LMRegisterAPI detects the board again.
// For the pool the count is enough, as entries of ends at or above live are written before they
// are read. Blocks handed out earlier must not be used afterwards.
void LM_Phapi::StaticsReset() {
    m_initialized = false;
    m_flashapi_p = nullptr;
    m_BBMgr_p = nullptr;
    theLM_Phapi = LM_Phapi{};
    s_pool.live = 0;
    s_fail = DutFailureRecord{};
}
