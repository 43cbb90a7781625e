/*
 * Checks that text given to dbgprintf reaches the sink installed at that moment, complete and in
 * whole lines. Four tests put a console::Capture on the stack, print, and compare its Text() or
 * Lines(); the last installs a StderrSink by hand. The installed sink is shared by all callers, so
 * a test has to put the earlier one back before it ends.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "board/console_sinks.h"

namespace {

TEST(Console, CaptureCollectsFormattedTextAndSplitsLines) {
    console::Capture cap;
    dbgprintf("Error at %s line %d: %s\n", "LM_Phapi", 123, "unable");
    dbgprintf("part");
    dbgprintf("ial %u\n\n", 7u);
    dbgprintf("no newline %#x", 0xFAu);
    EXPECT_EQ(cap.Text(), "Error at LM_Phapi line 123: unable\npartial 7\n\nno newline 0xfa");
    // An empty line counts and so does an unterminated tail, but a closing newline adds no empty
    // line after it: "a\n" below gives one line.
    EXPECT_EQ(cap.Lines(), (std::vector<std::string>{"Error at LM_Phapi line 123: unable", "partial 7", "",
                                                     "no newline 0xfa"}));
    cap.Clear();
    dbgprintf("a\n");
    EXPECT_EQ(cap.Lines(), std::vector<std::string>{"a"});
}

TEST(Console, LongTextIsNotTruncated) {
    console::Capture cap;
    const std::string body(10000, 'x');
    dbgprintf("<%s|%s>\n", body.c_str(), body.c_str());
    EXPECT_EQ(cap.Text(), "<" + body + "|" + body + ">\n");
    dbgprintf("%255s|", "");  // the edge of the short path: 256 characters
    // The first print left 4 + 2 * 10000 = 20004 characters; this one adds 255 spaces and the bar.
    EXPECT_EQ(cap.Text().size(), 20004u + 256u);
    EXPECT_EQ(cap.Text().back(), '|');
}

TEST(Console, CapturesNestAndTextWithoutSinkIsDropped) {
    dbgprintf("nobody listens %d\n", 1);  // must not crash
    {
        console::Capture outer;
        dbgprintf("one\n");
        {
            console::Capture inner;
            dbgprintf("two\n");
            EXPECT_EQ(inner.Text(), "two\n");
        }
        dbgprintf("three\n");
        EXPECT_EQ(outer.Text(), "one\nthree\n");
    }
    EXPECT_EQ(console::SinkSet(nullptr), nullptr);
}

TEST(Console, LinesFromSeveralThreadsStayWhole) {
    constexpr int kThreads = 8;
    constexpr int kLines = 400;
    console::Capture cap;
    {
        // The jthreads join at the end of this block, so Lines() below sees the finished output.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([t] {
                for (int i = 0; i < kLines; ++i)
                    dbgprintf("thread %d line %04d %s\n", t, i, "..................................................");
            });
    }
    const std::vector<std::string> lines = cap.Lines();
    ASSERT_EQ(lines.size(), size_t{kThreads * kLines});
    std::vector<int> next(kThreads, 0);
    for (const std::string& line : lines) {
        int t = -1, i = -1, end = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d %*s%n", &t, &i, &end), 2) << line;
        ASSERT_EQ(size_t(end), line.size()) << line;
        // 7 + 1 + 6 + 4 + 1 + 50 characters; the sum holds while thread numbers have one digit.
        ASSERT_EQ(line.size(), 69u) << line;
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        EXPECT_EQ(i, next[t]++) << "lines of one thread out of order: " << line;
    }
}

TEST(Console, StderrSinkWritesThrough) {
    console::StderrSink sink;
    console::Sink* prev = console::SinkSet(&sink);
    testing::internal::CaptureStderr();
    dbgprintf("to stderr %d\n", 42);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "to stderr 42\n");
    // The sink is a local, so it must be uninstalled before it goes out of scope.
    console::SinkSet(prev);
}

}  // namespace
