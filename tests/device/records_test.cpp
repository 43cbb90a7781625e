// The device records as the host reads them: big-endian bytes at fixed offsets.
#include <gtest/gtest.h>

#include <map>

#include "StdNand.h"

namespace {

// One field as raw bytes: offset and width count bytes, and name is used in the failure message.
struct FieldRow {
    size_t offset;
    int width;
    uint32_t value;
    const char* name;
};

// The first byte is the most significant: the bytes 08 00 give 0x0800 = 2048. The width may be at
// most 4, or the leading bytes are shifted out.
uint32_t Decode(const uint8_t* p, int width) {
    uint32_t v = 0;
    for (int i = 0; i < width; ++i) v = v << 8 | p[i];
    return v;
}

TEST(DeviceRecords, DevParmsBytes) {
    // The values hang together: 0x11000000 bytes are 2048 blocks of 64 pages of 2176 bytes, so a
    // change of geometry touches several rows.
    const FieldRow rows[] = {
        {0, 4, 1, "hostField1"},         {8, 1, 100, "hostField2[0]"},   {9, 1, 0, "hostField2[1]"},
        {10, 2, 0x00AD, "mfrId"},        {12, 2, 0x00DA, "devId"},       {14, 1, 8, "dataWidth"},
        {15, 1, 0, "unused"},            {16, 4, 0x11000000, "hostField3"}, {20, 4, 2048, "numSectors"},
        {24, 2, 48, "pinCount"},         {26, 2, 330, "supply0"},        {28, 2, 800, "supply1"},
        {30, 2, 300, "supply2"},         {32, 4, 0, "hostField4"},       {36, 4, 10000, "erasePollCount"},
        {40, 4, 800, "progPollCount"},   {44, 4, 3, "hostField5"},       {48, 4, 0x8000, "bbMarkPos"},
        {52, 4, 1, "cmdFlags"},          {56, 4, 1, "resetFlags"},       {60, 4, 0, "devFlags"},
        {64, 4, 0, "hostField6[0]"},     {80, 4, 0, "hostField6[4]"},
    };
    const auto* bytes = reinterpret_cast<const uint8_t*>(&DeviceParms());
    for (const auto& r : rows) EXPECT_EQ(Decode(bytes + r.offset, r.width), r.value) << r.name;
}

TEST(DeviceRecords, PinsAndSectors) {
    // Package pin (1-based) -> {name, kind}; every other pin is {0x1F, 0}.
    std::map<int, std::pair<uint32_t, uint32_t>> used = {
        {7, {15, 1}},   {8, {9, 4}},    {9, {8, 1}},    {10, {226, 1}}, {12, {1, 10}}, {13, {3, 11}},
        {16, {189, 1}}, {17, {188, 1}}, {18, {10, 4}},  {19, {12, 1}},  {36, {3, 11}}, {37, {1, 10}}};
    // Adds two runs of four pins: 29 to 32 with names 32 to 35, and 41 to 44 with names 36 to 39.
    for (int k = 0; k < 4; ++k) {
        used[29 + k] = {32u + k, 4};
        used[41 + k] = {36u + k, 4};
    }
    const auto* p = reinterpret_cast<const uint8_t*>(&DevicePins());
    for (int pin = 1; pin <= 48; ++pin) {
        // A pin takes 8 bytes, name then kind, so pin 7 starts at byte 48. The pin is looked up
        // with count() first because operator[] would insert a missing one as {0, 0}.
        const auto want = used.count(pin) ? used[pin] : std::pair<uint32_t, uint32_t>{0x1F, 0};
        EXPECT_EQ(Decode(p + 8 * (pin - 1), 4), want.first) << "pin " << pin;
        EXPECT_EQ(Decode(p + 8 * (pin - 1) + 4, 4), want.second) << "pin " << pin;
    }
    // Two first/last address pairs, for the first and the last block. Each spans 0x22000 bytes, 64
    // pages of 2176, and the second ends at the device's last byte, 0x10FFFFFF.
    const auto* s = reinterpret_cast<const uint8_t*>(&DeviceSectors());
    EXPECT_EQ(Decode(s, 4), 0u);
    EXPECT_EQ(Decode(s + 4, 4), 0x21FFFu);
    EXPECT_EQ(Decode(s + 8, 4), 0x10FDE000u);
    EXPECT_EQ(Decode(s + 12, 4), 0x10FFFFFFu);
}

TEST(DeviceRecords, AlgorithmParams) {
    // These are read as ordinary members, not as big-endian bytes like the records above. Main and
    // spare area, 2048 + 128, make up the 2176 of a page.
    const StdNandParamsPins& p = DeviceParams();
    EXPECT_EQ(p.devBlocks, 2048u);
    EXPECT_EQ(p.pagesPerBlock, 64u);
    EXPECT_EQ(p.blkBadMax, 40u);
    EXPECT_EQ(p.mainAreaWords, 2048u);
    EXPECT_EQ(p.spareAreaWords, 128u);
    EXPECT_EQ(p.aleStyle, 5u);
    EXPECT_EQ(p.pinALE, 188u);
    EXPECT_EQ(p.pinCLE, 189u);
    EXPECT_EQ(p.bbTypeParamName, nullptr);
}

}  // namespace
