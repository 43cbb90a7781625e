// Page supply from the host's image window: the bytes of logical block b,
// page p at image offset (b x 64 + p) x 2176, one pointer for all sockets.
#include <gtest/gtest.h>

#include <vector>

#include "BadBlockMgr.h"
#include "support/bbm_fixture.h"

namespace {

using bbmtest::kPageBytes;
using bbmtest::kPages;
using bbmtest::Raised;

// The base page supply with job counts of the test's choosing.
class Counted : public bbmtest::BaseOnly {
public:
    using BaseOnly::BaseOnly;
    uint32_t NumBlocksProgGet() override { return prog; }
    uint32_t NumBlocksReadGet() override { return read; }
    uint32_t prog = 0, read = 0;
};

// A scheme whose own page supply leaves every page out; PageDataGetRead
// still takes the base's.
class Leaves : public bbmtest::BaseOnly {
public:
    using BaseOnly::BaseOnly;
    void PageDataGet(uint32_t, uint32_t, DATA_MODE_E& mode, uint8_t* data[4], ImagePageInfo&) override {
        mode = DATA_MODE_SET;
        for (int i = 0; i < 4; ++i) data[i] = nullptr;
    }
};

constexpr uint32_t kImgBlocks = 4;

class PageSupply : public bbmtest::SchemeHostTest {
protected:
    void SetUp() override {
        SchemeHostTest::SetUp();
        m_image.resize(size_t{kImgBlocks} * kPages * kPageBytes);
        for (size_t i = 0; i < m_image.size(); ++i) m_image[i] = static_cast<uint8_t>(i * 131 + (i >> 11));
    }
    // A window over image bytes [from, to] (inclusive), kept in its own buffer.
    ImagePageInfo Window(uint64_t from, uint64_t to) {
        m_window.assign(m_image.begin() + static_cast<long>(from), m_image.begin() + static_cast<long>(to) + 1);
        ImagePageInfo info;
        info.beg_data_p = m_window.data();
        info.end_data_p = m_window.data() + m_window.size() - 1;
        info.beg_offset_lo = static_cast<uint32_t>(from);
        info.beg_offset_hi = static_cast<uint32_t>(from >> 32);
        return info;
    }
    static uint64_t Offset(uint32_t b, uint32_t p) { return (uint64_t{b} * kPages + p) * kPageBytes; }

    std::vector<uint8_t> m_image;
    std::vector<uint8_t> m_window;
};

TEST_F(PageSupply, EveryPageComesStraightFromTheWindow) {
    auto s = bbmtest::MakeScheme<bbmtest::BaseOnly>(Params(kImgBlocks));
    ImagePageInfo info = Window(0, m_image.size() - 1);
    for (uint32_t b = 0; b < kImgBlocks; ++b) {
        for (uint32_t p = 0; p < kPages; ++p) {
            DATA_MODE_E mode = DATA_MODE_SET;
            uint8_t* data[4] = {};
            s->PageDataGet(b, p, mode, data, info);
            ASSERT_EQ(mode, DATA_MODE_GANG);
            ASSERT_EQ(data[0], m_window.data() + Offset(b, p)) << b << "/" << p;
            ASSERT_TRUE(data[1] == data[0] && data[2] == data[0] && data[3] == data[0]);
            uint8_t* read = nullptr;
            s->PageDataGetRead(b, p, read, info);
            ASSERT_EQ(read, data[0]);
        }
    }
    // A window that starts later: its first byte is that page's first byte.
    ImagePageInfo later = Window(Offset(2, 5), m_image.size() - 1);
    DATA_MODE_E mode;
    uint8_t* data[4] = {};
    s->PageDataGet(2, 5, mode, data, later);
    EXPECT_EQ(data[0], later.beg_data_p);
    EXPECT_EQ(data[0][0], m_image[Offset(2, 5)]);
    s->PageDataGet(3, 63, mode, data, later);
    EXPECT_EQ(data[0][kPageBytes - 1], m_image.back());
}

struct EdgeCase {
    const char* name;
    uint64_t from, to;  // the window, inclusive
    uint32_t block, page;
    bool ok;
};

TEST_F(PageSupply, WindowAndRangeEdges) {
    const EdgeCase cases[] = {
        {"window ends at the page's last byte", 0, Offset(1, 8) - 1, 1, 7, true},
        {"window one byte short", 0, Offset(1, 8) - 2, 1, 7, false},
        {"page 64 is no page of the block", 0, m_image.size() - 1, 0, 64, false},
        {"page far beyond the block", 0, m_image.size() - 1, 1, 0xFFFFFFFF, false},
        {"page starts before the window", Offset(1, 0), m_image.size() - 1, 0, 63, false},
        {"page starts one byte before the window", Offset(1, 0) + 1, m_image.size() - 1, 1, 0, false},
        {"page starts at the window", Offset(1, 0), Offset(1, 1) - 1, 1, 0, true},
        {"block beyond the image", 0, m_image.size() - 1, kImgBlocks, 0, false},
        {"block far beyond the image", 0, m_image.size() - 1, 0x04000000, 0, false},
    };
    auto s = bbmtest::MakeScheme<bbmtest::BaseOnly>(Params(kImgBlocks));
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ImagePageInfo info = Window(c.from, c.to);
        DATA_MODE_E mode;
        uint8_t* data[4] = {};
        const HostError e = Raised([&] { s->PageDataGet(c.block, c.page, mode, data, info); });
        if (c.ok) {
            EXPECT_EQ(e.Code(), 0u);
            EXPECT_EQ(data[0], m_window.data() + (Offset(c.block, c.page) - c.from));
        } else {
            EXPECT_EQ(e.Code(), ERR_ADDR_RANGE);
            EXPECT_EQ(e.File(), "BadBlockMgr");
            EXPECT_EQ(e.Message(), "");
        }
    }
}

TEST_F(PageSupply, BlockUpToTheLargerJobCountPasses) {
    // Counts below the image: a block equal to the larger count passes the
    // block rule, one more is refused even inside the image and the window.
    struct Case {
        uint32_t prog, read, block;
        bool ok;
    };
    auto s = bbmtest::MakeScheme<Counted>(Params(kImgBlocks));
    ImagePageInfo info = Window(0, m_image.size() - 1);
    for (const Case& c : {Case{1, 2, 2, true}, Case{2, 1, 2, true}, Case{1, 1, 2, false}, Case{0, 1, 1, true},
                          Case{1, 0, 3, false}}) {
        s->prog = c.prog;
        s->read = c.read;
        DATA_MODE_E mode;
        uint8_t* data[4] = {};
        const HostError e = Raised([&] { s->PageDataGet(c.block, 0, mode, data, info); });
        EXPECT_EQ(e.Code(), c.ok ? 0u : static_cast<uint32_t>(ERR_ADDR_RANGE))
            << c.prog << "/" << c.read << " block " << c.block;
    }
}

TEST_F(PageSupply, ReadDestinationIsTheBasePageEvenWhenTheSchemeOverridesIt) {
    auto s = bbmtest::MakeScheme<Leaves>(Params(kImgBlocks));
    ImagePageInfo info = Window(0, m_image.size() - 1);
    DATA_MODE_E mode;
    uint8_t* data[4] = {m_image.data(), m_image.data(), m_image.data(), m_image.data()};
    s->PageDataGet(1, 1, mode, data, info);
    EXPECT_EQ(data[0], nullptr);
    uint8_t* read = nullptr;
    s->PageDataGetRead(1, 1, read, info);
    EXPECT_EQ(read, m_window.data() + Offset(1, 1));
}

TEST_F(PageSupply, AnEmptyWindowHoldsNoPage) {
    auto s = bbmtest::MakeScheme<bbmtest::BaseOnly>(Params(kImgBlocks));
    ImagePageInfo info;  // no window
    DATA_MODE_E mode;
    uint8_t* data[4] = {};
    EXPECT_EQ(Raised([&] { s->PageDataGet(0, 0, mode, data, info); }).Code(), ERR_ADDR_RANGE);
}

}  // namespace
