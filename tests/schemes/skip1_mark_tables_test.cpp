// The special bad-block mark tables of schemes 60, 84, 150 and 146: their
// entries on 8- and 16-bit buses, their size in host memory, and that a
// second Initialize keeps them without reading the keys again.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "support/skip1_support.h"

namespace {

using skip1::Settings;

// Checks the table of 16-bit mark codes that some schemes build in Initialize. A list of cases
// gives device, keys and expected codes; each is built, compared entry by entry through
// GetSpecialBBmark, and destroyed, with host memory counted before and after. Further tests cover
// schemes that have no table and a repeated Initialize, which must return the same pointer and
// ignore changed keys.
class MarkTables : public skip1::SkipSchemeTest {};

struct TableCase {
    const char* name;
    uint32_t id;
    bool bus16;
    Settings settings;
    // Entries are two bytes each, so 32 entries take 64 bytes and 146's 9 entries take 18.
    uint32_t entries;                    // table size
    uint32_t checked;                    // entries the table defines (146 leaves the last two unset)
    // Lists only the nonzero entries; a checked entry missing here must be 0, so a stray code is
    // caught as well.
    std::map<uint32_t, uint16_t> codes;  // every other checked entry is 0
};

Settings Keys(const char* offset, const char* masks = nullptr) {
    Settings s = {{"Bad Block Marker Offset", offset}};
    // A null argument leaves the masks key out altogether, which is a different case from setting
    // it to 0.
    if (masks != nullptr) s.push_back({"Bad Block Mark Masks", masks});
    return s;
}

// In the 16-bit cases of 60, masks 0, 1 and 2 give the codes 1, 3 and 5, and an unset key acts
// like 0. The code stands in entries 0, 5 and the offset, while entry 31 holds 15 even if the
// offset is 31. Offset 2 with masks 2 and offset 4 with masks 1 clear their entry. On 8 bits the
// code is 3 whatever the masks say.
const std::vector<TableCase>& Cases() {
    const bool b8 = false, b16 = true;
    // clang-format off
    static const std::vector<TableCase> cases = {
        {"60, 8 bits, offset 2, masks ignored", 60, b8, Keys("2", "2"), 32, 32, {{0, 3}, {2, 3}, {5, 3}, {31, 15}}},
        {"60, 8 bits, offset 3 keeps its code", 60, b8, Keys("3"), 32, 32, {{0, 3}, {3, 3}, {5, 3}, {31, 15}}},
        {"60, 8 bits, offset 0", 60, b8, Keys("0"), 32, 32, {{0, 3}, {5, 3}, {31, 15}}},
        {"60, 8 bits, offset 17", 60, b8, Keys("17"), 32, 32, {{0, 3}, {5, 3}, {17, 3}, {31, 15}}},
        {"60, 8 bits, offset 31 ends the table", 60, b8, Keys("31"), 32, 32, {{0, 3}, {5, 3}, {31, 15}}},
        {"60, 16 bits, offset 2, masks 2: entry 2 cleared", 60, b16, Keys("2", "2"), 32, 32,
         {{0, 5}, {5, 5}, {31, 15}}},
        {"60, 16 bits, offset 10, masks 0", 60, b16, Keys("10", "0"), 32, 32, {{0, 1}, {5, 1}, {10, 1}, {31, 15}}},
        {"60, 16 bits, offset 10, masks unset", 60, b16, Keys("10"), 32, 32, {{0, 1}, {5, 1}, {10, 1}, {31, 15}}},
        {"60, 16 bits, offset 12, masks 1", 60, b16, Keys("12", "1"), 32, 32, {{0, 3}, {5, 3}, {12, 3}, {31, 15}}},
        {"60, 16 bits, offset 4, masks 1: entry 4 cleared", 60, b16, Keys("4", "1"), 32, 32,
         {{0, 3}, {5, 3}, {31, 15}}},
        {"60, 16 bits, offset 31, masks 2", 60, b16, Keys("31", "2"), 32, 32, {{0, 5}, {5, 5}, {31, 15}}},
        {"84, 8 bits", 84, b8, {}, 56, 56, {{0, 3}, {53, 3}, {54, 15}}},
        {"150, 8 bits", 150, b8, {}, 64, 64, {{5, 3}, {63, 15}}},
        {"146, 8 bits", 146, b8, {}, 9, 7, {{0, 3}, {1, 3}, {5, 3}, {6, 15}}},
        {"146, 16 bits", 146, b16, {}, 9, 7, {{0, 3}, {1, 3}, {5, 3}, {6, 15}}},
    };
    // clang-format on
    return cases;
}

// Host memory the scheme holds besides its table: 84's four page buffers.
uint64_t OtherHostBytes(uint32_t id) { return id == 84 ? 4 * bbmtest::kPageBytes : 0; }

TEST_F(MarkTables, EntriesOfEveryScheme) {
    for (const TableCase& c : Cases()) {
        SCOPED_TRACE(c.name);
        // Keys stay in the host from one case to the next, so both are removed first; otherwise a
        // case that leaves the masks unset would see the previous value.
        Host().Features().Erase("Bad Block Marker Offset");
        Host().Features().Erase("Bad Block Mark Masks");
        auto s = MakeInit(c.id, c.bus16 ? P16() : P(), c.settings);
        EXPECT_EQ(s->HasSpecialBBmark(), 1);
        const uint16_t* t = s->GetSpecialBBmark();
        ASSERT_NE(t, nullptr);
        // For 84 this is 56 * 2 + 4 * 2176 = 8816 bytes; for the others it is the table alone.
        EXPECT_EQ(Host().OutstandingBytes(), c.entries * 2 + OtherHostBytes(c.id)) << "table size";
        // Stops at the defined entries, since 146 leaves its last two unset and their content
        // means nothing.
        for (uint32_t e = 0; e < c.checked; ++e) {
            const auto it = c.codes.find(e);
            EXPECT_EQ(t[e], it == c.codes.end() ? 0 : it->second) << "entry " << e;
        }
        s.reset();
        EXPECT_EQ(Host().OutstandingBlocks(), 0u) << "the destructor gives the table back";
    }
}

TEST_F(MarkTables, SchemesWithoutATable) {
    // Such schemes must report 0 and a null pointer, and hold no host memory even after
    // Initialize.
    for (uint32_t id : {23u, 21u, 54u, 273u}) {
        auto s = MakeInit(id, P());
        EXPECT_EQ(s->HasSpecialBBmark(), 0) << id;
        EXPECT_EQ(s->GetSpecialBBmark(), nullptr) << id;
    }
    EXPECT_EQ(Host().OutstandingBlocks(), 0u);
}

// A second Initialize keeps the first table: same block, same entries, and
// the keys are not read again (a key that would now be refused passes).
TEST_F(MarkTables, SecondInitializeKeepsTheTable) {
    struct Case {
        uint32_t id;
        Settings first, second;
    };
    // The second settings would fail on a fresh scheme: 40 is past the 32-entry table, and an
    // empty value removes a key that 60 requires. Passing shows that the keys were not looked at.
    const Case cases[] = {
        {60, {{"Bad Block Marker Offset", "7"}}, {{"Bad Block Marker Offset", "40"}}},
        {60, {{"Bad Block Marker Offset", "9"}}, {{"Bad Block Marker Offset", ""}}},
        {84, {}, {}},
        {150, {}, {}},
        {146, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        auto s = MakeInit(c.id, P(), c.first);
        const uint16_t* t = s->GetSpecialBBmark();
        // Nine entries is the size of the smallest table, 146's, so the copy stays within bounds
        // for all the schemes here.
        const std::vector<uint16_t> before(t, t + 9);
        const uint64_t bytes = Host().OutstandingBytes();
        for (const auto& [k, v] : c.second) {
            // An empty value stands for a missing key, so it is erased and not stored as empty
            // text.
            if (v.empty())
                Host().Features().Erase(k);
            else
                Host().Features().Set(k, v);
        }
        s->Initialize();
        // Callers may have kept the pointer from the first Initialize, so it has to stay the same
        // and its entries unchanged.
        EXPECT_EQ(s->GetSpecialBBmark(), t);
        EXPECT_EQ(std::vector<uint16_t>(t, t + 9), before);
        EXPECT_EQ(Host().OutstandingBytes(), bytes) << "nothing allocated again";
    }
}

}  // namespace
