// A block of the host's memory held for the length of an operation: given
// back however the operation ends, a raised error included.
#pragma once
#include <cstdint>

#include "ProgAPI.h"

class HostBlock {
public:
    HostBlock(FlashProgAPI* host, uint32_t bytes)
        : m_host(host), m_p(bytes != 0 ? static_cast<uint8_t*>(host->MemAlloc(bytes)) : nullptr) {}
    ~HostBlock() {
        if (m_p != nullptr) m_host->MemFree(m_p);
    }
    HostBlock(const HostBlock&) = delete;
    HostBlock& operator=(const HostBlock&) = delete;

    uint8_t* get() const { return m_p; }
    // The block as 16-bit words (allocated for that use).
    uint16_t* words() const { return reinterpret_cast<uint16_t*>(m_p); }

private:
    FlashProgAPI* m_host;
    uint8_t* m_p;
};
