// A simulated NAND device in one socket: a command state machine like a
// real large-page part, driven cycle by cycle by the FPGA (see
// fpga/dut_port.h), with sparse storage and strict rule checking.
//
// Commands: 0xFF reset; 0x70 status; 0x90 ID (one address cycle, then the ID
// bytes, repeating); 0x00 + column and row cycles + 0x30 read (0x00 alone
// goes back to data output after status polls, 0x30 alone reads the latched
// page again); 0x05 + column cycles + 0xE0 random data output; 0x80 + column
// and row cycles, data, 0x10 program (0x85 + column cycles moves the data
// pointer); 0x60 + row cycles + 0xD0 erase. A new command cancels an
// unfinished sequence; unknown commands are ignored.
//
// Status byte: bit 7 not write-protected, bits 6 and 5 ready, bit 0 the last
// program or erase failed. Busy lasts Geometry's number of status polls
// (repeating 0x70 does not restart it), or ends sooner once the clock has
// moved past the operation's time. Reads on an 8-bit bus answer 0xFF in the
// high byte (the pull-ups of the unused lines); a 16-bit device stores word
// k of a page as bytes 2k (low) and 2k + 1 (high).
//
// Programs AND into the page when the busy time ends; an erase sets the
// block to 0xFF (erased pages take no memory, nor does a page programmed with
// 0xFF only). A powered-off, deselected or absent device ignores every cycle,
// and its reads give 0xFFFF.
//
// Rule breaks are recorded and change nothing, except the two reset kinds:
//   partial-program       a 5th program of a page between erases
//   zero-to-one           a byte other than 0xFF that needs a 0 bit to become 1
//   write-protected       a program or erase confirmed while write-protected
//   deselected            ... while deselected or unpowered
//   beyond-device         a row, column or data cycle outside the geometry
//   busy-command          a command other than 0x70 or 0xFF while busy (ignored)
//   reset-during-program  a reset while a program is busy: the first half of
//                         the page's bytes are programmed, the rest left as
//                         they were
//   reset-during-erase    a reset while an erase is busy: the first half of the
//                         block's pages are erased, the rest left as they were
// A factory-bad block takes programs (ANDed in) without the partial-program
// and zero-to-one checks. Busy that a stuck-busy fault holds is never a
// reset rule break (resetting a hung device is what a driver does).
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fpga/dut_port.h"
#include "nand/faults.h"
#include "nand/geometry.h"

namespace nandsim {

enum class RuleKind : uint8_t {
    PartialProgram,
    ZeroToOne,
    WriteProtected,
    Deselected,
    BeyondDevice,
    BusyCommand,
    ResetDuringProgram,
    ResetDuringErase,
};

// "partial-program", "zero-to-one", ...
const char* RuleKindName(RuleKind k);

struct RuleBreak {
    RuleKind kind;
    uint32_t block;
    uint32_t page;
    uint32_t column;  // in bus words
    bool operator==(const RuleBreak&) const = default;
};

class SimNand final : public fpgasim::DutPort {
public:
    explicit SimNand(const Geometry& g = Geometry{});
    ~SimNand();
    SimNand(const SimNand&) = delete;
    SimNand& operator=(const SimNand&) = delete;

    const Geometry& Geo() const { return m_geo; }

    // ---- lines from the host ----
    void PowerSet(bool on);  // off: a running operation completes first
    bool Powered() const { return m_powered; }
    void WriteProtectSet(bool active);  // the WP pin low
    void ChipEnableSet(bool low);       // the host's chip-enable pin
    // The simulated clock: a word that holds the time in ms, which every
    // cycle of a busy device reads; it must outlive the device's use of it
    // (nullptr: busy ends by polls only).
    void ClockSourceSet(const std::atomic<uint64_t>* ms) { m_clockSource = ms; }

    // ---- faults ----
    // A factory bad block: 0x00 in the first spare byte (the first spare bus
    // word on a 16-bit device) of pages 0 and 1, every other byte 0xFF; its
    // erase fails and leaves it as it is.
    void FactoryBadSet(uint32_t block);
    // Holds the block factory-bad without writing its marks (a device loaded
    // from a file brings its own contents).
    void FactoryBadFlagSet(uint32_t block);
    const std::vector<uint32_t>& FactoryBad() const { return m_factoryBad; }
    void FaultAdd(const FaultSpec& f);
    const std::vector<FaultSpec>& Faults() const { return m_faults; }

    // ---- contents ----
    // The stored bytes of a page (PageBytes()), or nullptr when erased.
    const uint8_t* Page(uint32_t block, uint32_t page) const;
    // Loads a page as a file holds it: an erased page stays out of memory,
    // any other counts as programmed once.
    void PageLoad(uint32_t block, uint32_t page, const uint8_t* bytes);
    uint32_t ProgramCount(uint32_t block, uint32_t page) const;
    uint32_t EraseCount(uint32_t block) const { return m_eraseCount.at(block); }
    size_t StoredPages() const { return m_stored; }
    // Factory bad blocks and every block whose first spare byte (word) of
    // page 0 or 1 is no longer erased, ascending.
    std::vector<uint32_t> BadBlocks() const;
    const std::vector<RuleBreak>& RuleBreaks() const { return m_breaks; }
    bool Busy() const { return m_busy != BusyKind::None; }
    // Ends a running operation as if its busy time had passed.
    void Settle();

    // ---- cycles (DutPort) ----
    void Command(uint8_t cmd) override;
    void Address(uint8_t byte) override;
    void DataIn(uint16_t word) override;
    uint16_t DataOut() override;
    void DataInBlock8(const uint8_t* bytes, uint32_t n) override;
    void DataOutBlock(uint16_t* words, uint32_t n) override;
    const uint8_t* DataOutBytes(uint32_t n) override;
    void LegacyChipEnable(bool driven, bool low) override;

private:
    enum class Setup : uint8_t { None, Read, RandomOut, Program, RandomIn, Erase, Id };
    enum class Output : uint8_t { None, Status, Id, Data };
    enum class BusyKind : uint8_t { None, Program, Erase, Read, Reset, Stuck };
    static constexpr uint32_t kNoRow = 0xFFFFFFFFu;
    enum BlockFlag : uint8_t { kFactoryBad = 1, kProgramFail = 2, kEraseFail = 4, kStuckBlock = 8, kFlip = 16 };

    bool Selected() const { return m_selected; }
    void SelectedUpdate() { m_selected = m_powered && !m_noDevice && (m_legacyDriven ? m_legacyCeLow : m_hostCeLow); }
    bool Absent() const { return m_noDevice; }
    uint32_t Now() const {
        return m_clockSource != nullptr ? static_cast<uint32_t>(m_clockSource->load(std::memory_order_relaxed)) : 0;
    }
    void Break(RuleKind k, uint32_t row, uint32_t column);
    void Break(RuleKind k) { Break(k, m_row, m_col); }
    // Address cycles the open sequence takes (all ones: none open).
    uint32_t ExpectedCycles() const { return m_expected[static_cast<uint8_t>(m_setup)]; }
    void AddressComplete();
    bool AddressDone() const { return m_addrCount >= ExpectedCycles(); }
    void StartBusy(BusyKind k, uint32_t polls, uint32_t ms);
    // Ends the busy time once the clock has passed it (every cycle looks).
    void TickBusy() {
        if (m_busy != BusyKind::None && m_busy != BusyKind::Stuck && m_clockSource != nullptr) TickBusyClock();
    }
    void TickBusyClock() {
        if (Now() - m_busyStart >= m_busyMs) EndBusy();
    }
    void EndBusy();
    void CountStatusPoll();
    uint8_t Status() const;
    void CancelSequence();
    void ReadConfirm();
    void ProgramSetup();
    void ProgramConfirm();
    void EraseConfirm();
    void Reset();
    void LoadPageRegister(uint32_t row);
    void CommitProgram(uint32_t bytes);
    void CommitErase(uint32_t pagesToErase);
    bool StuckBlockHit(uint32_t block);
    uint16_t WordAt(uint32_t byteCol) const;
    uint8_t& Flags(uint32_t block) { return m_blockFlags[block]; }
    uint8_t* SlotTake();              // a page slot from the slab (contents undefined)
    uint8_t* PageTake(uint32_t row);  // a slot for the row (contents undefined)
    void PageDrop(uint32_t row);
    // The register stops showing the stored page of `row` (which is about to
    // change): its bytes are copied into the register buffer first.
    void ViewRelease(uint32_t row) {
        if (row == m_viewRow) ViewMaterialize();
    }
    void ViewMaterialize();
    // The register after a program setup is all 0xFF; its bytes are written
    // only when a data cycle leaves part of it as it is, or it is read.
    void RegReady() {
        if (m_regBlank) RegFill();
    }
    void RegFill();

    Geometry m_geo;
    uint32_t m_expected[7];  // ExpectedCycles by Setup, from the geometry
    const std::atomic<uint64_t>* m_clockSource = nullptr;

    // storage
    std::vector<uint8_t*> m_pages;                    // per row; nullptr = erased
    std::vector<std::unique_ptr<uint8_t[]>> m_chunks;  // the page slots
    std::vector<uint8_t*> m_freeSlots;
    std::vector<uint8_t> m_progCount;                 // per row, saturating
    std::vector<uint32_t> m_eraseCount;               // per block
    std::vector<uint8_t> m_blockFlags;                // per block, BlockFlag bits
    std::vector<uint8_t> m_erasedPage;                // one page of 0xFF
    size_t m_stored = 0;
    std::vector<uint32_t> m_factoryBad;
    std::vector<FaultSpec> m_faults;
    std::vector<RuleBreak> m_breaks;
    bool m_noDevice = false;
    bool m_stuckDevice = false;
    int m_idOverride = -1;

    // lines
    bool m_powered = false;
    bool m_wpActive = true;
    bool m_hostCeLow = false;
    bool m_legacyDriven = false;
    bool m_legacyCeLow = false;
    bool m_selected = false;  // Selected(), kept by SelectedUpdate when a line above changes

    // state machine
    Setup m_setup = Setup::None;
    Output m_out = Output::None;
    uint8_t m_addr[8] = {};
    uint32_t m_addrCount = 0;
    uint32_t m_row = 0;   // latched by the last complete address
    uint32_t m_col = 0;   // bus words
    bool m_addrBeyond = false;
    bool m_rowLatched = false;
    bool m_programOpen = false;
    bool m_readLoaded = false;
    bool m_beyondNoted = false;  // one data-cycle break per sequence
    // The page register. Data input goes into m_reg, a slot of the slab that
    // becomes the stored page when a program of an erased page ends (no
    // copy). What the register shows is m_view: m_reg, or after a read the
    // stored page itself (m_viewRow; no copy either) or the erased page;
    // before a stored page changes the view is copied into m_reg.
    uint8_t* m_reg = nullptr;
    const uint8_t* m_view = nullptr;
    uint32_t m_viewRow = kNoRow;
    uint32_t m_regCol = 0;       // byte index into the register
    bool m_regBlank = false;     // m_reg stands for a page of 0xFF not yet written (RegReady)
    uint32_t m_idIndex = 0;
    bool m_failed = false;

    BusyKind m_busy = BusyKind::None;
    uint32_t m_busyPolls = 0;
    uint32_t m_busyStart = 0;
    uint32_t m_busyMs = 0;
    bool m_pending = false;     // the busy operation changes the array when it ends
    uint32_t m_opRow = 0;       // row (program) or first row of the block (erase)
};

}  // namespace nandsim
