// Device description records. The records the host reads (DEVPARMS, DEVPINS,
// DEVSECTORS) keep their big-endian byte layout exactly.
#pragma once
#include <cstddef>
#include <cstdint>

#include "BigEndian.h"

struct DEVPARMS {
    BeU32 hostField1;
    BeU32 adapterNum;
    uint8_t hostField2[2];
    BeU16 mfrId;
    BeU16 devId;
    uint8_t dataWidth;
    uint8_t unused15;
    BeU32 hostField3;
    BeU32 numSectors;
    BeU16 pinCount;
    BeU16 supply0;
    BeU16 supply1;
    BeU16 supply2;
    BeU32 hostField4;
    BeU32 erasePollCount;
    BeU32 progPollCount;
    BeU32 hostField5;
    BeU32 bbMarkPos;
    BeU32 cmdFlags;
    BeU32 resetFlags;
    BeU32 devFlags;
    BeU32 hostField6[5];
};
static_assert(sizeof(DEVPARMS) == 84);
static_assert(offsetof(DEVPARMS, mfrId) == 10 && offsetof(DEVPARMS, devId) == 12);
static_assert(offsetof(DEVPARMS, dataWidth) == 14 && offsetof(DEVPARMS, numSectors) == 20);
static_assert(offsetof(DEVPARMS, supply0) == 26 && offsetof(DEVPARMS, supply2) == 30);
static_assert(offsetof(DEVPARMS, erasePollCount) == 36 && offsetof(DEVPARMS, bbMarkPos) == 48);
static_assert(offsetof(DEVPARMS, devFlags) == 60 && offsetof(DEVPARMS, hostField6) == 64);

struct DEVPIN {
    BeU32 pinName;  // PIN_NAME_E
    BeU32 pinKind;  // 1 logic, 4 data or strobe, 10 supply, 11 ground
};
static_assert(sizeof(DEVPIN) == 8);

// The package pin table: pinCount entries in pin order.
struct DEVPINS {
    DEVPIN pins[48];
};
static_assert(sizeof(DEVPINS) == 48 * 8);

struct DEVSECTOR {
    BeU32 firstAddr;
    BeU32 lastAddr;
};

struct DEVSECTORS {
    DEVSECTOR sectors[2];
};
static_assert(sizeof(DEVSECTORS) == 16);

// Records of other devices; the module reads no field of these two.
struct DEVSECTORGROUPS;
struct DEVPARMS_64;
