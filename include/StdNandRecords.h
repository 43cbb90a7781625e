// Records only the NAND algorithm reads: geometry, timing and pins of the
// device, its OTP area and its dies. Native fields (one holds a text pointer).
#pragma once
#include <cstdint>

#include "DevRecords.h"

struct StdNandParams {
    uint32_t devBlocks;
    uint32_t imgBlocks;
    uint32_t pagesPerBlock;
    uint32_t blkBadMax;
    uint32_t mainAreaWords;
    uint32_t spareAreaWords;
    uint32_t aleStyle;      // address-cycle mode 0..7
    uint32_t readTimeout;   // ready polls after a read command
    uint32_t resetTimeout;  // ready polls after a reset
};

struct StdNandParamsPins {
    uint32_t devBlocks;
    uint32_t imgBlocks;
    uint32_t pagesPerBlock;
    uint32_t blkBadMax;
    uint32_t mainAreaWords;
    uint32_t spareAreaWords;
    uint32_t aleStyle;
    uint32_t readTimeout;
    uint32_t resetTimeout;
    uint32_t pinWE;
    uint32_t pinRE;
    uint32_t pinALE;
    uint32_t pinCLE;
    uint32_t pinCE;
    uint32_t pinSE;
    const char* bbTypeParamName;  // none: "Bad block handling type"
    uint32_t blockBase;           // added to block numbers in block-selection queries
    uint8_t unused;
    uint8_t waitStates;           // FPGA bus wait states for the speed-up engine
};

struct NAND_OTP_Item {
    uint32_t sector;
    uint32_t block;
    uint32_t page;
    uint32_t column;
};

struct NAND_OTP_Info {
    uint32_t numItems;
    uint8_t numEntryCmds;
    uint8_t entryCmds[14];
    uint8_t confirmFlags;  // bit 0 read confirm, bit 1 program confirm
    uint8_t readConfirmCmd;
    uint8_t progConfirmCmd;
    uint8_t unused[14];
    const NAND_OTP_Item* items_p;
};

struct NandDieInfo {
    uint32_t dieDevId;
    uint32_t dieCePin;
    uint32_t firstBlock;
    uint32_t lastBlock;
    uint32_t unused[4];
};

// Socket adapters (the programmer maker's part numbers) the algorithm treats
// apart; configuration data of the device file.
struct AdapterConfig {
    const uint32_t* legacyMode;  // sockets use the FPGA's NAND legacy mode
    uint32_t legacyModeCount;
    uint32_t seLine169;          // requires the SE line on FPGA line 169 ("K207")
    const uint32_t* noLine179;   // line 179 is not driven at power-up
    uint32_t noLine179Count;
};
