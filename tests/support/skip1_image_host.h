// A host object that passes every call to the simulated host, except
// ImageBufGet, which it serves from a virtual image: every byte a function
// of its offset unless the test laid other bytes over it. Schemes that read
// far into a device-sized image (the DPS block near the device end) are so
// tested without holding the whole image in memory.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "ProgAPI.h"

namespace skip1 {

class VirtualImage {
public:
    explicit VirtualImage(uint64_t size = 0) : m_size(size) {}
    void SizeSet(uint64_t size) { m_size = size; }
    uint64_t Size() const { return m_size; }
    // Bytes laid over the pattern from `offset` on.
    void Overlay(uint64_t offset, std::vector<uint8_t> bytes) { m_over[offset] = std::move(bytes); }
    uint8_t At(uint64_t offset) const {
        auto it = m_over.upper_bound(offset);
        if (it != m_over.begin()) {
            --it;
            if (offset - it->first < it->second.size()) return it->second[offset - it->first];
        }
        return Pattern(offset);
    }
    std::vector<uint8_t> Read(uint64_t offset, uint64_t n) const {
        std::vector<uint8_t> out(n);
        for (uint64_t k = 0; k < n; ++k) out[k] = Pattern(offset + k);
        for (const auto& [at, bytes] : m_over) {
            const uint64_t from = std::max(at, offset);
            const uint64_t to = std::min(at + bytes.size(), offset + n);
            for (uint64_t k = from; k < to; ++k) out[k - offset] = bytes[k - at];
        }
        return out;
    }
    static uint8_t Pattern(uint64_t offset) {
        uint64_t x = offset * 0x9E3779B97F4A7C15ull;
        x ^= x >> 29;
        return static_cast<uint8_t>(x ^ (x >> 11) ^ (offset >> 17));
    }

private:
    uint64_t m_size;
    std::map<uint64_t, std::vector<uint8_t>> m_over;
};

class ImageHost final : public FlashProgAPI {
public:
    ImageHost(FlashProgAPI& inner, const VirtualImage& image) : m_in(inner), m_image(image) {}

    uint32_t ImageBufGet(uint64_t o, void* b, uint32_t n) override {
        if (b == nullptr || o >= m_image.Size()) return 0;
        const uint32_t k = static_cast<uint32_t>(std::min<uint64_t>(n, m_image.Size() - o));
        const std::vector<uint8_t> bytes = m_image.Read(o, k);
        std::memcpy(b, bytes.data(), k);
        return k;
    }

    void PowerSupply1Set(uint16_t s, bool f) override { m_in.PowerSupply1Set(s, f); }
    void PowerSupply2Set(uint16_t s, bool f) override { m_in.PowerSupply2Set(s, f); }
    void PowerSupply3Set(uint16_t s, bool f) override { m_in.PowerSupply3Set(s, f); }
    uint32_t HostQuery3C() override { return m_in.HostQuery3C(); }
    uint32_t GangSktBaseAddrGet() override { return m_in.GangSktBaseAddrGet(); }
    uint32_t CompareAddrGet() override { return m_in.CompareAddrGet(); }
    uint32_t CompareMaskAddrGet() override { return m_in.CompareMaskAddrGet(); }
    void PinSet(uint32_t p, uint32_t l, uint32_t a, uint32_t b) override { m_in.PinSet(p, l, a, b); }
    int SysEvtChk() override { return m_in.SysEvtChk(); }
    void PinConfigSet(uint32_t p, uint32_t k, bool on) override { m_in.PinConfigSet(p, k, on); }
    void HostDelay34(uint32_t c) override { m_in.HostDelay34(c); }
    void HostDelay38(uint32_t c) override { m_in.HostDelay38(c); }
    const char* JobStringGet(uint32_t i) override { return m_in.JobStringGet(i); }
    int HostQuery50(uint32_t q) override { return m_in.HostQuery50(q); }
    uint32_t SingleSktBaseAddrGet() override { return m_in.SingleSktBaseAddrGet(); }
    void ControlPinsSet(uint32_t c, uint32_t we, uint32_t re, uint32_t ale, uint32_t cle) override {
        m_in.ControlPinsSet(c, we, re, ale, cle);
    }
    bool MisCompare(DEV_OP_E op, uint8_t m, uint32_t a, uint16_t e) override { return m_in.MisCompare(op, m, a, e); }
    bool BlockSelectGet(uint32_t l, uint32_t b) override { return m_in.BlockSelectGet(l, b); }
    void BlockSelectSet(uint32_t l, uint32_t b, bool on) override { m_in.BlockSelectSet(l, b, on); }
    void HostSet70(uint32_t v) override { m_in.HostSet70(v); }
    void* MemAlloc(uint32_t n) override { return m_in.MemAlloc(n); }
    void MemFree(void* b) override { m_in.MemFree(b); }
    bool SFValueGet(const char* n, uint32_t* v) override { return m_in.SFValueGet(n, v); }
    bool SFStringGet(const char* n, const char** t) override { return m_in.SFStringGet(n, t); }
    void EvtLogPost(const char* l) override { m_in.EvtLogPost(l); }
    bool PinAvailable(uint32_t p) override { return m_in.PinAvailable(p); }
    [[noreturn]] void ExceptionThrow(uint32_t c, uint16_t l, const char* f, const char* m) override {
        m_in.ExceptionThrow(c, l, f, m);
        std::abort();  // the inner host never returns either
    }
    void SocketStateSet(uint32_t st, uint32_t s) override { m_in.SocketStateSet(st, s); }
    const uint32_t* CurrentOpGet() override { return m_in.CurrentOpGet(); }
    uint32_t SocketStateGet(uint32_t s) override { return m_in.SocketStateGet(s); }
    uint32_t WorkSpaceGet(void** a) override { return m_in.WorkSpaceGet(a); }
    void ReadPhaseNotify(uint32_t p) override { m_in.ReadPhaseNotify(p); }
    uint32_t RegAddrGet(uint32_t i) override { return m_in.RegAddrGet(i); }
    void BadBlockScanNotify(uint32_t p) override { m_in.BadBlockScanNotify(p); }
    void PowerStateNotify(uint32_t on) override { m_in.PowerStateNotify(on); }
    void BlockSelectCommit() override { m_in.BlockSelectCommit(); }
    uint32_t JobTypeGet() override { return m_in.JobTypeGet(); }
    bool MassStorageCtrl(uint32_t c, uint64_t* a, uint64_t* b, uint64_t* d) override {
        return m_in.MassStorageCtrl(c, a, b, d);
    }

private:
    FlashProgAPI& m_in;
    const VirtualImage& m_image;
};

}  // namespace skip1
