// Ready-made sinks for the debug console.
#pragma once
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "seams/console.h"

namespace console {

// Collects console text for a test. Installs itself on construction and puts
// back the previous sink on destruction (nest them; do not interleave).
class Capture final : public Sink {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    void Write(std::string_view text) override;
    // All text so far.
    std::string Text() const;
    // Text() split at '\n'; a final newline ends the last line rather than
    // starting an empty one.
    std::vector<std::string> Lines() const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::string m_text;
    Sink* m_previous;
};

// Writes console text to stderr as it comes. Not installed by itself:
// SinkSet(&sink), and SinkSet(nullptr) before it goes away.
class StderrSink final : public Sink {
public:
    void Write(std::string_view text) override;
};

}  // namespace console
