// Host objects that pass every call to another one. ForwardingHost passes
// all; a test's host derives from it and overrides only the calls it
// changes. JobTextHost changes the job text of the image size, which the
// test sets (any text, also one the simulated host would never give).
#pragma once
#include <cstdlib>
#include <string>

#include "ProgAPI.h"

namespace bbmtest {

// Each override hands its arguments to m_in unchanged and returns what m_in returns, so a derived
// host changes only the calls it overrides. This works only for calls that arrive through the
// wrapper: when the inner host calls one of its own methods, it runs its own version and not the
// override here. Output pointers are passed straight on, so the inner host fills the caller's
// variables directly.
class ForwardingHost : public FlashProgAPI {
public:
    // Keeps a reference and takes no ownership, so inner must outlive this object.
    explicit ForwardingHost(FlashProgAPI& inner) : m_in(inner) {}

    const char* JobStringGet(uint32_t i) override { return m_in.JobStringGet(i); }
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
    int HostQuery50(uint32_t q) override { return m_in.HostQuery50(q); }
    uint32_t SingleSktBaseAddrGet() override { return m_in.SingleSktBaseAddrGet(); }
    void ControlPinsSet(uint32_t c, uint32_t we, uint32_t re, uint32_t ale, uint32_t cle) override {
        m_in.ControlPinsSet(c, we, re, ale, cle);
    }
    bool MisCompare(DEV_OP_E op, uint8_t m, uint32_t a, uint16_t e) override { return m_in.MisCompare(op, m, a, e); }
    bool BlockSelectGet(uint32_t l, uint32_t b) override { return m_in.BlockSelectGet(l, b); }
    void BlockSelectSet(uint32_t l, uint32_t b, bool on) override { m_in.BlockSelectSet(l, b, on); }
    void HostSet70(uint32_t v) override { m_in.HostSet70(v); }
    // Allocation and release both go to the same inner host, which therefore sees matching pairs.
    // A derived host that replaces one of them has to keep the pair consistent.
    void* MemAlloc(uint32_t n) override { return m_in.MemAlloc(n); }
    void MemFree(void* b) override { m_in.MemFree(b); }
    bool SFValueGet(const char* n, uint32_t* v) override { return m_in.SFValueGet(n, v); }
    bool SFStringGet(const char* n, char** v, uint32_t* b) override { return m_in.SFStringGet(n, v, b); }
    void EvtLogPost(const char* l) override { m_in.EvtLogPost(l); }
    bool PinAvailable(uint32_t p) override { return m_in.PinAvailable(p); }
    // An exception thrown by the inner host passes through here unchanged, so callers catch the
    // same object as without the wrapper. The abort backs the [[noreturn]] promise, since
    // returning from such a function is undefined behaviour.
    [[noreturn]] void ExceptionThrow(uint32_t c, uint16_t l, const char* f, const char* m) override {
        m_in.ExceptionThrow(c, l, f, m);
        std::abort();  // the inner host never returns either
    }
    void SocketStateSet(uint32_t st, uint32_t s) override { m_in.SocketStateSet(st, s); }
    const uint32_t* CurrentOpGet() override { return m_in.CurrentOpGet(); }
    uint32_t SocketStateGet(uint32_t s) override { return m_in.SocketStateGet(s); }
    uint32_t WorkSpaceGet(void** a) override { return m_in.WorkSpaceGet(a); }
    uint32_t ImageBufGet(uint64_t o, void* b, uint32_t n) override { return m_in.ImageBufGet(o, b, n); }
    void ReadPhaseNotify(uint32_t p) override { m_in.ReadPhaseNotify(p); }
    uint32_t RegAddrGet(uint32_t i) override { return m_in.RegAddrGet(i); }
    void BadBlockScanNotify(uint32_t p) override { m_in.BadBlockScanNotify(p); }
    void PowerStateNotify(uint32_t on) override { m_in.PowerStateNotify(on); }
    void BlockSelectCommit() override { m_in.BlockSelectCommit(); }
    uint32_t JobTypeGet() override { return m_in.JobTypeGet(); }
    bool MassStorageCtrl(uint32_t c, uint64_t* a, uint64_t* b, uint64_t* d) override {
        return m_in.MassStorageCtrl(c, a, b, d);
    }

protected:
    FlashProgAPI& m_in;
};

// Answers one job string from its own text and leaves the other indexes to the inner host. Until a
// text is set, the image size reads as an empty string.
class JobTextHost final : public ForwardingHost {
public:
    explicit JobTextHost(FlashProgAPI& inner) : ForwardingHost(inner) {}
    void ImageSizeTextSet(std::string text) { m_sizeText = std::move(text); }

    // The image size pointer refers to the buffer of m_sizeText, so a later ImageSizeTextSet or
    // the end of this object can leave it dangling. The text is read as a C string and ends at its
    // first zero byte.
    const char* JobStringGet(uint32_t index) override {
        return index == JOB_STRING_IMAGE_SIZE ? m_sizeText.c_str() : m_in.JobStringGet(index);
    }

private:
    std::string m_sizeText;
};

}  // namespace bbmtest
