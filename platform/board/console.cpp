/*
 * Formats debug text on the caller's thread and passes it to the one installed sink, or drops it
 * when there is none. Writes and sink changes share one lock, so once SinkSet returns, no write to
 * the old sink is running. A sink's Write must therefore not call dbgprintf or SinkSet.
 */
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "board/console_sinks.h"

namespace {

// Held while a sink writes, so each dbgprintf reaches the sink whole.
std::mutex g_consoleMutex;
std::atomic<console::Sink*> g_sink{nullptr};

}  // namespace

void dbgprintf(const char* fmt, ...) {
    if (!g_sink.load(std::memory_order_acquire)) return;  // dropped
    char small[256];
    std::string big;
    std::string_view text;
    va_list args;
    va_start(args, fmt);
    va_list again;
    // The first vsnprintf uses up args; a second pass needs its own copy.
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, fmt, args);
    va_end(args);
    if (n < 0) {
        text = {};
    } else if (static_cast<size_t>(n) < sizeof small) {
        text = std::string_view(small, static_cast<size_t>(n));
    } else {
        // The count excludes the terminator: n = 256 needs 257 bytes, the last popped below.
        big.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(big.data(), big.size(), fmt, again);
        big.pop_back();
        text = big;
    }
    va_end(again);
    if (text.empty()) return;
    std::lock_guard lock(g_consoleMutex);
    // Loaded again, as the sink may have changed during formatting.
    if (console::Sink* sink = g_sink.load(std::memory_order_acquire)) sink->Write(text);
}

namespace console {

Sink* SinkSet(Sink* sink) {
    std::lock_guard lock(g_consoleMutex);
    return g_sink.exchange(sink, std::memory_order_acq_rel);
}

// m_previous is declared last, so the mutex and text exist before the sink is published.
Capture::Capture() : m_previous(SinkSet(this)) {}

Capture::~Capture() { SinkSet(m_previous); }

void Capture::Write(std::string_view text) {
    std::lock_guard lock(m_mutex);
    m_text += text;
}

std::string Capture::Text() const {
    std::lock_guard lock(m_mutex);
    return m_text;
}

std::vector<std::string> Capture::Lines() const {
    const std::string text = Text();
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.emplace_back(text, start, end - start);
        // Skips the newline: "a\n\nb\n" gives "a", "", "b".
        start = end + 1;
    }
    return lines;
}

void Capture::Clear() {
    std::lock_guard lock(m_mutex);
    m_text.clear();
}

void StderrSink::Write(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace console
