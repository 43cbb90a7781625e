// Debug console seam: formatted developer traces of the board. Safe to call
// from any process. Nothing the module prints here is part of a job result.
#pragma once
#include <string_view>

extern "C++" void dbgprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

namespace console {

// Receives every piece of console text, in order. Implementations must be
// safe to call from several threads (the platform serialises calls).
class Sink {
public:
    virtual void Write(std::string_view text) = 0;

protected:
    ~Sink() = default;
};

// Installs the sink (nullptr: text is dropped). Returns the previous one.
Sink* SinkSet(Sink* sink);

}  // namespace console
