// The skip-from-block-0 schemes that differ only in data: the skip rule of
// BBMgr_SkipRuleBase (logical block n on the n-th good block of each socket,
// m_blk_bad_max blocks in reserve at the device end), pages straight from the
// image window, the base checks judge the sockets. A scheme adds its kind: the special
// bad-block mark table it hands the algorithm (if any), the bus widths that
// table accepts, whether the table is built before or after the base
// Initialize, and its destructor trace.
#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "BadBlockMgr.h"
#include "schemes/skip/BBMgr_SkipRuleBase.h"
#include "schemes/skip/SkipParts.h"

struct SkipFromZeroKind {
    const char* file;       // the scheme's source file name, for its raises
    const char* dtorTrace;  // written to the debug console first by the destructor
    // Mark table: entries (0: the scheme has none), the fixed codes, the
    // index of the closing 15.
    uint16_t tableEntries;
    std::array<skipparts::MarkCode, 3> codes;
    uint8_t codeCount;
    uint16_t tableEnd;
    bool accepts8, accepts16;  // bus widths the table is made for
    const char* widthError;    // 553 text on any other bus width
    bool tableFirst;           // the table (and the width check) before the base Initialize
};

class SkipFromZero : public BBMgr_SkipRuleBase {
public:
    template <class... Args>
    explicit SkipFromZero(const SkipFromZeroKind& kind, Args... args) : BBMgr_SkipRuleBase(args...), m_kind(kind) {}

    // The base Initialize and, once per object, the mark table, in the
    // kind's order.
    void Initialize() override;
    int HasSpecialBBmark() override { return m_kind.tableEntries != 0 ? 1 : 0; }
    uint16_t* GetSpecialBBmark() override { return m_table.Get(); }
    ~SkipFromZero() override;

protected:
    // The table's codes on this device; by default the kind's. A scheme that
    // computes them (from its keys) answers them in `room`.
    virtual std::span<const skipparts::MarkCode> MarkCodes(std::array<skipparts::MarkCode, 3>& room);
    [[noreturn]] void RaiseHere(uint32_t code, uint16_t line, const char* msg) const {
        skipparts::Raise(m_host_p, m_kind.file, code, line, msg);
    }

private:
    void BuildTable();

    const SkipFromZeroKind& m_kind;
    skipparts::MarkTable m_table;
};
