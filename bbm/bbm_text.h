// Helpers of the scheme framework's own sources: module-heap buffers that are
// given back when a raise unwinds, and bounded text building.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include "seams/ose.h"

namespace bbm {

// A block of the module heap, owned for the scope. Data() is null when the
// heap could not give it (the caller raises).
class HeapBuffer {
public:
    explicit HeapBuffer(size_t bytes) : m_block(static_cast<char*>(ose::heap_alloc(bytes))), m_bytes(bytes) {}
    ~HeapBuffer() { ose::heap_free(m_block); }
    HeapBuffer(const HeapBuffer&) = delete;
    HeapBuffer& operator=(const HeapBuffer&) = delete;
    char* Data() const { return m_block; }
    size_t Size() const { return m_bytes; }

private:
    char* m_block;
    size_t m_bytes;
};

// Appends formatted text to a buffer of cap bytes, always terminated; text
// that does not fit is cut.
class TextBuilder {
public:
    TextBuilder(char* buf, size_t cap) : m_buf(buf), m_cap(cap) { Clear(); }
    void Clear() {
        m_len = 0;
        if (m_cap > 0) m_buf[0] = '\0';
    }
    void Append(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
        if (m_len + 1 >= m_cap) return;
        va_list args;
        va_start(args, fmt);
        const int n = std::vsnprintf(m_buf + m_len, m_cap - m_len, fmt, args);
        va_end(args);
        if (n < 0) {
            m_buf[m_len] = '\0';
            return;
        }
        const size_t room = m_cap - m_len - 1;
        m_len += static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room;
    }
    size_t Length() const { return m_len; }
    const char* Text() const { return m_buf; }

private:
    char* m_buf;
    size_t m_cap;
    size_t m_len = 0;
};

}  // namespace bbm
