// Enumerations shared between the device algorithm and the host.
#pragma once
#include <cstdint>

namespace AlgorithmTypes {

enum ALGO_TYPE_E : uint32_t {
    ALGO_TYPE_GENERIC = 1,
    ALGO_TYPE_FLASH = 2,
    ALGO_TYPE_3 = 3,
    ALGO_TYPE_4 = 4,
    ALGO_TYPE_STDNAND = 5,
    ALGO_TYPE_6 = 6,
    ALGO_TYPE_8 = 8,
    ALGO_TYPE_9 = 9,
    ALGO_TYPE_IN_ALIGNED_BUF = 0x80000000u,  // flag: the object lives in the LM_Phapi pool
};

enum PROG_API_TYPE_E : uint32_t {
    PROG_API_TYPE_PROG = 1,
    PROG_API_TYPE_FLASH = 2,
};

// Operation named in a failure report (FlashProgAPI::MisCompare).
enum DEV_OP_E : uint32_t {
    DEV_OP_IDCHECK = 0,
    DEV_OP_BLANKCHECK = 1,
    DEV_OP_ERASE = 2,
    DEV_OP_PROGRAM = 3,
    DEV_OP_VERIFY = 5,
    READ = 6,  // not ready in a read, reset or command phase; bad-block socket failures
    DEV_OP_BADBLOCK_AREA = 7,
    DEV_OP_NONE = 23,
};

enum ALG_SUPPORT_QUERY_E : uint32_t {
    ALG_SUPPORT_IMAGE_PAGING = 0,
    ALG_SUPPORT_ZR = 2,
};

enum ALG_RESULT_E : int {
    RES_PASS = 0,
    RES_ABORTED = 1,
    RES_ADDR_FAIL = 2,
    RES_BLANK_FAIL = 3,
    RES_PROG_FAIL = 6,
    RES_ERASE_FAIL = 10,
    RES_VERIFY_FAIL = 11,
    RES_READ_FAIL = 12,
};

// Code of FlashProgAPI::ExceptionThrow.
enum EXC_CODE_E : uint32_t {
    ERR_BUF_POOL = 31,
    ERR_ASSERT = 32,
    ERR_NOT_SUPPORTED = 33,
    ERR_BOARD_TYPE = 37,
    ERR_PARAM_RANGE = 39,
    ERR_ADDR_RANGE = 40,
    ERR_USER_DATA_SIZE = 41,
    ERR_WORKSPACE = 545,
    ERR_ALGORITHM = 552,
    ERR_SPECIAL_FEATURE = 553,
    ERR_ZR_SEEK = 689,
};

// Oscillator frequency code (8 bits); nothing in the module uses a value.
enum OSC_FREQ_E : uint8_t {
    OSC_FREQ_DEFAULT = 0,
};

}  // namespace AlgorithmTypes

using namespace AlgorithmTypes;
