// The module's view of the programmer platform: the FPGA's chip select and
// access timing, the active DUTs, error raise through the host, the pool the
// algorithm object, the FPGA driver and the scheme object live in, and the
// per-DUT record of the last failure.
#pragma once
#include <cstddef>
#include <cstdint>

#include "AlgorithmTypes.h"
#include "ProgAPI.h"

class BadBlockMgr;

class LM_Phapi {
public:
    // 14336 bytes hold the three pool objects of a 32-bit build; 64-bit
    // objects are larger (pointers and alignment), so the area is sized for
    // them while every other rule of the pool stays.
    static constexpr uint32_t kPoolBytes = 14336 * 4;
    static constexpr uint32_t kPoolMaxBlocks = 14;
    static constexpr uint32_t kPoolAlign = alignof(std::max_align_t);

    // Board kinds.
    static constexpr int kBoardUnknown = 0;
    static constexpr int kBoardCs3 = 1;
    static constexpr int kBoardCs0 = 2;

    static void Initialize();
    static void LMRegisterAPI(FlashProgAPI* api);
    static unsigned ActiveDUTMaskGet();
    static void SetFPGAAccessWS(int n);
    static void SetNandLegacyMode(bool on);
    static void ExceptionThrow(unsigned code, unsigned short line, const char* file, const char* msg);
    static void* AlignedBufGet(unsigned size);
    static void AlignedBufFree(void* block);
    static void SocketFailStatusClear();
    static void SocketFailStatusSet(DEV_OP_E op, unsigned char dutMask, unsigned long long address);

    // Module-wide reset point for tests: everything back to its static set-up.
    static void StaticsReset();

    // Observers (tests, diagnostics).
    static unsigned PoolLiveBlocks();
    // Bytes left above the most recent live block.
    static unsigned PoolFreeBytes();
    static int BoardKind();
    static int WaitStates();
    struct DutFailure {
        DEV_OP_E op;
        unsigned long long address;
        bool failed;
    };
    static DutFailure DutFailureGet(unsigned dutIndex);

    static bool m_initialized;
    static FlashProgAPI* m_flashapi_p;
    static BadBlockMgr* m_BBMgr_p;

    // Instance fields, in order.
    int m_waitStates = 8;
    int m_boardKind = kBoardUnknown;
    uint32_t m_socketModeReg = 0;  // host register index 6
    uint32_t m_modeReg = 0;        // host register index 26
};

extern LM_Phapi theLM_Phapi;

// Error raise for schemes and drivers: initialises the platform object if
// needed, then raises through the host (prints and returns without one).
void ExcErrorMsg(unsigned code, unsigned short line, const char* file, const char* msg);

// Host register indexes the platform object uses.
constexpr uint32_t REG_IDX_SOCKET_MODE = 6;
constexpr uint32_t REG_IDX_MODE = 26;
