// The host's record of the image window of one job. The module only reads it.
#pragma once
#include <cstdint>

struct ImagePageInfo {
    uint8_t* beg_data_p = nullptr;   // first byte of the window in memory
    uint8_t* end_data_p = nullptr;   // last byte of the window (inclusive)
    uint32_t beg_offset_lo = 0;      // image offset of the byte at beg_data_p, low word
    uint32_t first_sector = 0;       // first logical block of the job
    uint32_t num_sectors = 0;        // number of blocks in the job
    uint8_t flag0 = 0;               // host flags and counts, never read by the module
    uint8_t flag1 = 0;
    uint16_t count0 = 0;
    uint16_t count1 = 0;
    uint8_t flag2 = 0;
    uint32_t beg_offset_hi = 0;      // image offset, high word
    uint32_t source_mode = 0;        // 4: the image streams from mass storage
    uint32_t reserved = 0;
    uint32_t stream_pos_hi = 0xFFFFFFFFu;  // stream position; both words all ones = none
    uint32_t stream_pos_lo = 0xFFFFFFFFu;
};

constexpr uint32_t SOURCE_MODE_MASS_STORAGE = 4;
