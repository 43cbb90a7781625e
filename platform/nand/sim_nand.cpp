/*
 * Simulates a NAND chip at the level of bus cycles. Command opens a setup, Address fills in column
 * and row, data cycles move bytes through a page register, and a confirm command starts a busy
 * span. Programs and erases reach the stored pages when that span ends, in EndBusy, or in part
 * when a reset cuts it short. The cycle methods call TickBusy before they test for busy, so that a
 * span whose time is over can end first. Erased pages are null pointers, and the register may
 * point straight at a stored page, so code that changes or frees a page calls ViewRelease first.
 */
#include "nand/sim_nand.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace nandsim {

namespace {
constexpr uint32_t kMaxPrograms = 4;  // partial programs of a page between erases
}

const char* RuleKindName(RuleKind k) {
    switch (k) {
        case RuleKind::PartialProgram: return "partial-program";
        case RuleKind::ZeroToOne: return "zero-to-one";
        case RuleKind::WriteProtected: return "write-protected";
        case RuleKind::Deselected: return "deselected";
        case RuleKind::BeyondDevice: return "beyond-device";
        case RuleKind::BusyCommand: return "busy-command";
        case RuleKind::ResetDuringProgram: return "reset-during-program";
        case RuleKind::ResetDuringErase: return "reset-during-erase";
    }
    return "?";
}

SimNand::SimNand(const Geometry& g)
    : m_geo(g),
      m_pages(g.Rows(), nullptr),
      m_progCount(g.Rows(), 0),
      m_eraseCount(g.blocks, 0),
      m_blockFlags(g.blocks, 0),
      m_erasedPage(g.PageBytes(), 0xFF) {
    // The limits keep an address to six cycles at the most, and the page must divide into whole
    // bus words.
    if (g.blocks == 0 || g.pages == 0 || g.PageBytes() == 0 || (g.busWidth != 8 && g.busWidth != 16) ||
        g.PageBytes() % g.BusBytes() != 0 || g.id.empty() || g.columnCycles < 1 || g.columnCycles > 2 ||
        g.rowCycles < 1 || g.rowCycles > 4)
        throw std::invalid_argument("SimNand: unsupported geometry");
    const uint32_t addressCycles = uint32_t{g.columnCycles} + g.rowCycles;
    // A count that is not reached, as Address drops its cycles while no setup is open.
    m_expected[static_cast<uint8_t>(Setup::None)] = 0xFFFFFFFFu;
    m_expected[static_cast<uint8_t>(Setup::Read)] = addressCycles;
    m_expected[static_cast<uint8_t>(Setup::RandomOut)] = g.columnCycles;
    m_expected[static_cast<uint8_t>(Setup::Program)] = addressCycles;
    m_expected[static_cast<uint8_t>(Setup::RandomIn)] = g.columnCycles;
    m_expected[static_cast<uint8_t>(Setup::Erase)] = g.rowCycles;
    m_expected[static_cast<uint8_t>(Setup::Id)] = 1;
    // The register buffer is itself a page slot, so that CommitProgram can hand it over as a
    // stored page without a copy.
    m_reg = SlotTake();
    std::memset(m_reg, 0xFF, g.PageBytes());
    m_view = m_reg;
}

SimNand::~SimNand() = default;

// ---------------------------------------------------------------- storage

// Page slots come from chunks of this many pages; an erase gives its slots
// back for the next programs.
constexpr uint32_t kPagesPerChunk = 256;

// A slot comes with whatever bytes it last held, so the caller must fill it. Each chunk is an
// allocation of its own, so slots stay where they are when m_chunks grows.
uint8_t* SimNand::SlotTake() {
    if (m_freeSlots.empty()) {
        const size_t bytes = size_t{m_geo.PageBytes()} * kPagesPerChunk;
        m_chunks.emplace_back(new uint8_t[bytes]);
        // Pushed from last to first, so that pop_back hands the chunk out in ascending address
        // order.
        for (uint32_t i = kPagesPerChunk; i > 0; --i)
            m_freeSlots.push_back(m_chunks.back().get() + size_t{i - 1} * m_geo.PageBytes());
    }
    uint8_t* slot = m_freeSlots.back();
    m_freeSlots.pop_back();
    return slot;
}

// The row must have no slot yet: the old one would be lost and m_stored would count the page
// twice.
uint8_t* SimNand::PageTake(uint32_t row) {
    uint8_t* slot = SlotTake();
    m_pages[row] = slot;
    ++m_stored;
    return slot;
}

// Gives the register its own copy of the bytes it shows, so that a change to the stored page no
// longer shows through. The copy covers the whole buffer, so the 0xFF fill that m_regBlank stands
// for is no longer due.
void SimNand::ViewMaterialize() {
    if (m_view == m_reg) return;
    std::memcpy(m_reg, m_view, m_geo.PageBytes());
    m_regBlank = false;
    m_view = m_reg;
    m_viewRow = kNoRow;
}

void SimNand::RegFill() {
    std::memset(m_reg, 0xFF, m_geo.PageBytes());
    m_regBlank = false;
}

// Makes the page erased by giving up its slot; the program count is left to the caller. The view
// is released before the slot goes back, since the next SlotTake may hand it out to be
// overwritten.
void SimNand::PageDrop(uint32_t row) {
    if (m_pages[row] == nullptr) return;
    ViewRelease(row);
    m_freeSlots.push_back(m_pages[row]);
    m_pages[row] = nullptr;
    --m_stored;
}

// ---------------------------------------------------------------- lines

void SimNand::PowerSet(bool on) {
    if (on == m_powered) return;
    // A program or erase under way finishes in full at power-off, not by halves as in Reset. This
    // has to come before m_busy and m_pending are cleared, or the change would be lost.
    if (!on) Settle();
    m_powered = on;
    m_setup = Setup::None;
    m_out = Output::None;
    m_programOpen = false;
    m_readLoaded = false;
    m_rowLatched = false;
    m_addrCount = 0;
    m_failed = false;
    m_busy = BusyKind::None;
    m_pending = false;
    // The reset of the busy state above also cleared a stuck device, so the fault is started again
    // at each power-up. A stuck block instead waits for the next operation on it.
    if (on && m_stuckDevice) StartBusy(BusyKind::Stuck, 0, 0);
    SelectedUpdate();
}

// The confirm commands look at this level once, so a change during the busy span does not stop the
// operation.
void SimNand::WriteProtectSet(bool active) { m_wpActive = active; }
void SimNand::ChipEnableSet(bool low) {
    m_hostCeLow = low;
    SelectedUpdate();
}

void SimNand::LegacyChipEnable(bool driven, bool low) {
    m_legacyDriven = driven;
    m_legacyCeLow = low;
    SelectedUpdate();
}



// ---------------------------------------------------------------- faults

void SimNand::FactoryBadFlagSet(uint32_t block) {
    if (block >= m_geo.blocks) throw std::out_of_range("SimNand: factory bad block outside the device");
    Flags(block) |= kFactoryBad;
    // Keeps the list sorted and free of duplicates: with 5 and 77 held, adding 5 changes nothing
    // and adding 20 puts it between them.
    const auto at = std::lower_bound(m_factoryBad.begin(), m_factoryBad.end(), block);
    if (at == m_factoryBad.end() || *at != block) m_factoryBad.insert(at, block);
}

// Besides the flag, writes the mark BadBlocks looks for: the first spare byte, or word on a 16-bit
// bus, of the first two pages goes to zero.
void SimNand::FactoryBadSet(uint32_t block) {
    FactoryBadFlagSet(block);
    std::vector<uint8_t> mark(m_geo.PageBytes(), 0xFF);
    mark[m_geo.mainBytes] = 0x00;
    if (m_geo.busWidth == 16) mark[m_geo.mainBytes + 1] = 0x00;
    for (uint32_t p = 0; p < 2 && p < m_geo.pages; ++p) {
        const uint32_t row = block * m_geo.pages + p;
        ViewRelease(row);
        if (m_pages[row] == nullptr) std::memset(PageTake(row), 0xFF, m_geo.PageBytes());
        // ANDed in, so that other contents of the page stay as they are.
        for (uint32_t i = 0; i < m_geo.PageBytes(); ++i) m_pages[row][i] &= mark[i];
        if (m_progCount[row] == 0) m_progCount[row] = 1;
    }
}

void SimNand::FaultAdd(const FaultSpec& f) {
    // The device-wide kinds do not use f.block, so it is not checked for them. The check comes
    // before push_back, so a refused fault leaves nothing behind.
    if (f.kind != FaultKind::StuckBusy && f.kind != FaultKind::NoDevice && f.kind != FaultKind::Id &&
        f.block >= m_geo.blocks)
        throw std::out_of_range("SimNand: fault block outside the device");
    m_faults.push_back(f);
    // The block flags spare the operations a search: they test one bit, and only a read of a block
    // with flips walks m_faults.
    switch (f.kind) {
        case FaultKind::ProgramFail: Flags(f.block) |= kProgramFail; break;
        case FaultKind::EraseFail: Flags(f.block) |= kEraseFail; break;
        case FaultKind::StuckBusyBlock: Flags(f.block) |= kStuckBlock; break;
        case FaultKind::Flip: Flags(f.block) |= kFlip; break;
        case FaultKind::NoDevice:
            m_noDevice = true;
            SelectedUpdate();
            break;
        case FaultKind::Id: m_idOverride = f.id; break;
        case FaultKind::StuckBusy:
            m_stuckDevice = true;
            // Takes effect at once on a powered device; otherwise PowerSet starts it.
            if (m_powered) StartBusy(BusyKind::Stuck, 0, 0);
            break;
    }
}

// ---------------------------------------------------------------- contents

const uint8_t* SimNand::Page(uint32_t block, uint32_t page) const {
    // Null means the page is erased. The bytes can change or the slot go to another page with the
    // next program, erase or load.
    return m_pages.at(block * m_geo.pages + page);
}

void SimNand::PageLoad(uint32_t block, uint32_t page, const uint8_t* bytes) {
    const uint32_t row = block * m_geo.pages + page;
    (void)m_pages.at(row);
    const uint32_t n = m_geo.PageBytes();
    // Compares the page with itself shifted by one byte: when the first byte is 0xFF and each byte
    // equals the next, all are 0xFF.
    const bool erased = bytes[0] == 0xFF && std::memcmp(bytes, bytes + 1, n - 1) == 0;
    if (erased) {
        PageDrop(row);
        m_progCount[row] = 0;
        return;
    }
    ViewRelease(row);
    uint8_t* d = m_pages[row] != nullptr ? m_pages[row] : PageTake(row);
    std::memcpy(d, bytes, n);
    m_progCount[row] = 1;
}

uint32_t SimNand::ProgramCount(uint32_t block, uint32_t page) const {
    return m_progCount.at(block * m_geo.pages + page);
}

// The mark bytes count as well as the flag, so a block marked by an ordinary program or by a
// loaded dump is listed too. Block numbers come out in ascending order.
std::vector<uint32_t> SimNand::BadBlocks() const {
    std::vector<uint32_t> out;
    for (uint32_t b = 0; b < m_geo.blocks; ++b) {
        bool bad = (m_blockFlags[b] & kFactoryBad) != 0;
        for (uint32_t p = 0; p < 2 && p < m_geo.pages && !bad; ++p) {
            const uint8_t* d = m_pages[b * m_geo.pages + p];
            if (d == nullptr) continue;
            bad = d[m_geo.mainBytes] != 0xFF || (m_geo.busWidth == 16 && d[m_geo.mainBytes + 1] != 0xFF);
        }
        if (bad) out.push_back(b);
    }
    return out;
}

// Ends a running span now, with its full effect. A stuck device stays stuck.
void SimNand::Settle() {
    if (m_busy != BusyKind::Stuck && m_busy != BusyKind::None) EndBusy();
}

// ---------------------------------------------------------------- busy

void SimNand::StartBusy(BusyKind k, uint32_t polls, uint32_t ms) {
    m_busy = k;
    m_busyPolls = polls;
    m_busyMs = ms;
    m_busyStart = (k == BusyKind::Stuck) ? 0 : Now();
}


// Carries out a finished program or erase. For failing or refused operations m_pending is false,
// and the span has only passed the time.
void SimNand::EndBusy() {
    if (m_pending) {
        if (m_busy == BusyKind::Program) CommitProgram(m_geo.PageBytes());
        if (m_busy == BusyKind::Erase) CommitErase(m_geo.pages);
    }
    m_pending = false;
    m_busy = BusyKind::None;
}

// DataOut takes the status before it counts the poll. With programPolls at 3, three polls read
// busy, the third ends the span and the fourth reads ready, unless the clock ends it sooner.
void SimNand::CountStatusPoll() {
    if (m_busy == BusyKind::None || m_busy == BusyKind::Stuck) return;
    if (m_busyPolls > 0) --m_busyPolls;
    if (m_busyPolls == 0) EndBusy();
}

// A ready, unprotected device reads 0xE0, and 0xE1 after a failed program or erase. The fail bit
// is set at the confirm, so it already shows while the device is busy.
uint8_t SimNand::Status() const {
    uint8_t s = 0;
    if (!m_wpActive) s |= 0x80;
    if (m_busy == BusyKind::None) s |= 0x60;
    if (m_failed) s |= 0x01;
    return s;
}

// More than a test: a hit makes the whole device busy, not just the block. Reset does not end
// that; a power cycle does.
bool SimNand::StuckBlockHit(uint32_t block) {
    if (block >= m_geo.blocks || (m_blockFlags[block] & kStuckBlock) == 0) return false;
    StartBusy(BusyKind::Stuck, 0, 0);
    return true;
}

// ---------------------------------------------------------------- rule breaks

void SimNand::Break(RuleKind k, uint32_t row, uint32_t column) {
    // Only takes the note; whether the operation goes on is up to the caller. The column counts
    // bus words, so byte 2050 on a 16-bit bus is noted as 1025.
    m_breaks.push_back(RuleBreak{k, row / m_geo.pages, row % m_geo.pages, column});
}

// ---------------------------------------------------------------- cycles

void SimNand::CancelSequence() {
    // Leaves m_out and the latched row alone, so that a command can keep the output going and 0x30
    // can use the row again.
    m_setup = Setup::None;
    m_programOpen = false;
    m_addrCount = 0;
}

void SimNand::Command(uint8_t cmd) {
    if (!Selected()) {
        // The confirm of a program or erase that cannot happen here.
        if (!m_noDevice && (cmd == 0x10 || cmd == 0xD0)) Break(RuleKind::Deselected);
        return;
    }
    TickBusy();
    // While busy, only status and reset get through. Another command is noted and dropped, and the
    // sequence stays as it was.
    if (m_busy != BusyKind::None && cmd != 0x70 && cmd != 0xFF) {
        Break(RuleKind::BusyCommand);
        return;
    }
    switch (cmd) {
        case 0xFF: Reset(); break;
        case 0x70:
            CancelSequence();
            m_out = Output::Status;
            break;
        case 0x90:
            CancelSequence();
            m_setup = Setup::Id;
            m_out = Output::None;
            break;
        // After a status poll this goes back to the loaded page at the byte where output stopped,
        // since m_regCol is kept. A first address cycle turns the output off again, as it begins a
        // new read.
        case 0x00:
            CancelSequence();
            m_setup = Setup::Read;
            if (m_readLoaded) m_out = Output::Data;  // back to data output
            break;
        case 0x30: ReadConfirm(); break;
        case 0x05:
            m_programOpen = false;
            m_setup = Setup::RandomOut;
            m_addrCount = 0;
            break;
        case 0xE0:
            // Moves only the read position within the loaded page. Clearing m_beyondNoted lets an
            // overrun from the new column be noted again.
            if (m_setup == Setup::RandomOut && AddressDone() && m_readLoaded) {
                m_regCol = m_col * m_geo.BusBytes();
                m_beyondNoted = false;
                m_out = Output::Data;
            }
            m_setup = Setup::None;
            break;
        case 0x80: ProgramSetup(); break;
        case 0x85:
            // The bytes entered so far and the row stay; only a new column is awaited.
            if (m_programOpen) {
                m_setup = Setup::RandomIn;
                m_addrCount = 0;
            }
            break;
        case 0x10: ProgramConfirm(); break;
        case 0x60:
            CancelSequence();
            m_setup = Setup::Erase;
            m_out = Output::None;
            break;
        case 0xD0: EraseConfirm(); break;
        default:
            CancelSequence();
            m_out = Output::None;
            break;
    }
}

void SimNand::Address(uint8_t byte) {
    if (!Selected()) return;
    TickBusy();
    // Unlike a command, an address cycle while busy is dropped without a note.
    if (m_busy != BusyKind::None || m_setup == Setup::None) return;
    const uint32_t want = ExpectedCycles();
    if (m_addrCount >= want) return;  // extra cycles are ignored
    if (m_setup == Setup::Read && m_addrCount == 0) m_out = Output::None;
    m_addr[m_addrCount++] = byte;
    if (m_addrCount == want) AddressComplete();
}

void SimNand::AddressComplete() {
    // Low byte first, column before row. With 2 + 3 cycles the bytes 10 00 45 01 00 (hex) give
    // column 0x10 and row 0x145, that is 325, or block 5, page 5 at 64 pages a block.
    auto bytesAt = [&](uint32_t first, uint32_t n) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < n; ++i) v |= uint32_t{m_addr[first + i]} << (8 * i);
        return v;
    };
    const uint32_t cc = m_geo.columnCycles;
    switch (m_setup) {
        case Setup::Read:
        case Setup::Program:
            m_col = bytesAt(0, cc);
            m_row = bytesAt(cc, m_geo.rowCycles);
            m_rowLatched = true;
            // The column counts bus words, hence PageWords. The flag stays set for the confirm,
            // which then programs or erases nothing, or reads an erased page.
            m_addrBeyond = m_col >= m_geo.PageWords() || m_row >= m_geo.Rows();
            if (m_addrBeyond) Break(RuleKind::BeyondDevice);
            if (m_setup == Setup::Program) m_regCol = m_addrBeyond ? 0 : m_col * m_geo.BusBytes();
            break;
        case Setup::Erase:
            m_row = bytesAt(0, m_geo.rowCycles);
            m_col = 0;
            m_addrBeyond = m_row >= m_geo.Rows();
            if (m_addrBeyond) Break(RuleKind::BeyondDevice);
            break;
        case Setup::RandomOut:
        case Setup::RandomIn: {
            const uint32_t col = bytesAt(0, cc);
            if (col >= m_geo.PageWords()) {
                Break(RuleKind::BeyondDevice, m_row, col);
                // A bad column spoils the whole program: with the setup closed, further data
                // cycles are ignored and the confirm does nothing.
                if (m_setup == Setup::RandomIn) m_addrBeyond = true;
                m_setup = Setup::None;
                break;
            }
            m_col = col;
            if (m_setup == Setup::RandomIn) {
                m_regCol = col * m_geo.BusBytes();
                m_beyondNoted = false;
                m_setup = Setup::Program;  // data entry goes on
                // Counts the address as complete again, which data entry requires. It must follow
                // the change of m_setup, since the expected count depends on the setup.
                m_addrCount = ExpectedCycles();
            }
            break;
        }
        case Setup::Id:
            // The value of the address byte is not looked at; output starts from the first ID
            // byte.
            m_out = Output::Id;
            m_idIndex = 0;
            m_setup = Setup::None;
            break;
        case Setup::None: break;
    }
}

// The register shows the stored page itself (or the erased page); a page
// with bit flips to apply is copied into the register buffer and flipped there.
void SimNand::LoadPageRegister(uint32_t row) {
    // Also takes a row past the end, which shows as an erased page; ReadConfirm passes Rows() for
    // that.
    const uint8_t* d = row < m_geo.Rows() ? m_pages[row] : nullptr;
    m_view = d != nullptr ? d : m_erasedPage.data();
    m_viewRow = d != nullptr ? row : kNoRow;
    if (row >= m_geo.Rows()) return;
    const uint32_t block = row / m_geo.pages, page = row % m_geo.pages;
    if ((m_blockFlags[block] & kFlip) == 0) return;
    bool copied = false;
    for (const FaultSpec& f : m_faults) {
        if (f.kind != FaultKind::Flip || f.block != block || f.page != page) continue;
        if (!copied) {
            std::memcpy(m_reg, m_view, m_geo.PageBytes());
            m_regBlank = false;
            m_view = m_reg;
            m_viewRow = kNoRow;
            copied = true;
        }
        // Bits count from the lowest bit of byte 0, so bit 17 flips 0x02 in byte 2. The same flip
        // added twice cancels out.
        m_reg[f.bit / 8] ^= static_cast<uint8_t>(1u << (f.bit % 8));
    }
}

void SimNand::ReadConfirm() {
    // Both are worked out before m_setup is cleared. The second case is 0x00 then 0x30 with no
    // address between, which loads the row and column as they stand; a partly sent address loads
    // nothing.
    const bool fresh = m_setup == Setup::Read && AddressDone();
    const bool again = m_setup == Setup::Read && m_addrCount == 0 && m_rowLatched;
    m_setup = Setup::None;
    m_programOpen = false;
    if (!fresh && !again) return;
    const uint32_t row = m_row;
    if (!m_addrBeyond && StuckBlockHit(row / m_geo.pages)) return;
    LoadPageRegister(m_addrBeyond ? m_geo.Rows() : row);
    m_regCol = m_addrBeyond ? 0 : m_col * m_geo.BusBytes();
    m_beyondNoted = false;
    m_readLoaded = true;
    m_out = Output::Data;
    // The data is in place before the span starts, so data cycles give it at once; the span shows
    // in the status and holds off other commands.
    StartBusy(BusyKind::Read, m_geo.readPolls, m_geo.readMs);
}

void SimNand::ProgramSetup() {
    CancelSequence();
    m_setup = Setup::Program;
    m_programOpen = true;
    // The register now belongs to the program data, so 0x00 can no longer go back to the page read
    // before.
    m_readLoaded = false;
    m_out = Output::None;
    m_beyondNoted = false;
    m_addrBeyond = false;
    m_regCol = 0;
    m_regBlank = true;  // filled with 0xFF by the first data cycle that does not cover the page
    m_view = m_reg;
    m_viewRow = kNoRow;
}

void SimNand::ProgramConfirm() {
    // Taken before CancelSequence, which clears the state tested here.
    const bool open = m_programOpen && m_setup == Setup::Program && AddressDone();
    CancelSequence();
    m_out = Output::None;
    if (!open || m_addrBeyond) return;
    const uint32_t block = m_row / m_geo.pages;
    if (m_wpActive) {
        Break(RuleKind::WriteProtected, m_row, 0);
        return;
    }
    // Reached only by a confirm that is carried out; one that is dropped or write protected keeps
    // the earlier fail status.
    m_failed = false;
    if (StuckBlockHit(block)) return;
    const uint8_t flags = m_blockFlags[block];
    if (flags & kProgramFail) {
        // m_pending stays false, so the span runs its usual length and the page is left alone.
        m_failed = true;
        StartBusy(BusyKind::Program, m_geo.programPolls, m_geo.programMs);
        return;
    }
    bool refused = false;
    // Factory bad blocks skip both rule checks; their programs go through and report no failure.
    if ((flags & kFactoryBad) == 0) {
        // The fifth program since the erase is refused. A loaded page starts at one, so it takes
        // three more.
        if (m_progCount[m_row] >= kMaxPrograms) {
            Break(RuleKind::PartialProgram, m_row, 0);
            refused = true;
        } else if (const uint8_t* old = m_pages[m_row]) {
            RegReady();
            for (uint32_t i = 0; i < m_geo.PageBytes(); ++i) {
                const uint8_t v = m_reg[i];
                // A 0xFF byte leaves the old byte alone and is passed over. Programming 0x0F over
                // 0xF1 is refused, as bits 1 to 3 would have to go from 0 to 1.
                if (v != 0xFF && (v & ~old[i]) != 0) {
                    Break(RuleKind::ZeroToOne, m_row, i / m_geo.BusBytes());
                    refused = true;
                    break;
                }
            }
        }
    }
    m_opRow = m_row;
    // A refused program still runs busy and ends with a good status; the noted rule break is the
    // only sign of it.
    m_pending = !refused;
    StartBusy(BusyKind::Program, m_geo.programPolls, m_geo.programMs);
}

void SimNand::EraseConfirm() {
    const bool open = m_setup == Setup::Erase && AddressDone();
    CancelSequence();
    m_out = Output::None;
    if (!open || m_addrBeyond) return;
    const uint32_t block = m_row / m_geo.pages;
    if (m_wpActive) {
        Break(RuleKind::WriteProtected, block * m_geo.pages, 0);
        return;
    }
    m_failed = false;
    if (StuckBlockHit(block)) return;
    // Such a block reports failure and keeps its contents, the bad mark included.
    if (m_blockFlags[block] & (kFactoryBad | kEraseFail)) {
        m_failed = true;
        StartBusy(BusyKind::Erase, m_geo.erasePolls, m_geo.eraseMs);
        return;
    }
    // Drops the page part of the row: row 325 at 64 pages a block erases from row 320.
    m_opRow = block * m_geo.pages;
    m_pending = true;
    StartBusy(BusyKind::Erase, m_geo.erasePolls, m_geo.eraseMs);
}

void SimNand::Reset() {
    // A reset leaves the operation half done: the first 1088 of 2176 bytes are programmed, or the
    // first 32 of 64 pages erased. This must run while m_busy still tells which of the two it was.
    if (m_pending && m_busy == BusyKind::Program) {
        Break(RuleKind::ResetDuringProgram, m_opRow, 0);
        CommitProgram(m_geo.PageBytes() / 2);
    } else if (m_pending && m_busy == BusyKind::Erase) {
        Break(RuleKind::ResetDuringErase, m_opRow, 0);
        CommitErase(m_geo.pages / 2);
    }
    m_pending = false;
    CancelSequence();
    m_out = Output::None;
    m_readLoaded = false;
    m_failed = false;
    if (m_busy == BusyKind::Stuck) return;
    StartBusy(BusyKind::Reset, m_geo.resetPolls, m_geo.resetMs);
}

// A program of an erased page hands the register buffer over as the page
// and takes a fresh buffer for the next data input; the register goes on
// showing the same bytes, now those of the stored page.
void SimNand::CommitProgram(uint32_t bytes) {
    const uint32_t row = m_opRow;
    const uint32_t pb = m_geo.PageBytes();
    // Programs of factory bad blocks are not limited, so the count is held at 255.
    if (m_progCount[row] < 0xFF) ++m_progCount[row];
    ViewRelease(row);
    RegReady();
    uint8_t* d = m_pages[row];
    if (d == nullptr) {
        // Programming only 0xFF leaves an erased page without a slot, though its program count has
        // gone up.
        if (m_reg[0] == 0xFF && (bytes <= 1 || std::memcmp(m_reg, m_reg + 1, bytes - 1) == 0)) return;
        if (bytes == pb) {
            m_pages[row] = m_reg;
            ++m_stored;
            if (m_view == m_reg) m_viewRow = row;  // the same bytes, now the stored page's
            // The old buffer now belongs to the page; without a new one the next data input would
            // write into it.
            m_reg = SlotTake();
            return;
        }
        d = PageTake(row);
        std::memcpy(d, m_reg, bytes);
        // The part a reset cut off stays erased.
        std::memset(d + bytes, 0xFF, pb - bytes);
        return;
    }
    // A program can only clear bits, hence the AND.
    for (uint32_t i = 0; i < bytes; ++i) d[i] &= m_reg[i];
}

void SimNand::CommitErase(uint32_t pagesToErase) {
    const uint32_t first = m_opRow;
    // Counts an erase that a reset cut short as well. The pages not reached keep their contents
    // and program counts.
    ++m_eraseCount[first / m_geo.pages];
    for (uint32_t p = 0; p < pagesToErase; ++p) {
        PageDrop(first + p);
        m_progCount[first + p] = 0;
    }
}

// On a 16-bit bus the lower address is the low byte; on an 8-bit bus the upper half reads 0xFF.
uint16_t SimNand::WordAt(uint32_t c) const {
    if (m_geo.busWidth == 16) return static_cast<uint16_t>(m_view[c] | m_view[c + 1] << 8);
    return static_cast<uint16_t>(0xFF00 | m_view[c]);
}

void SimNand::DataIn(uint16_t word) {
    if (!Selected()) return;
    TickBusy();
    if (m_busy != BusyKind::None || !m_programOpen || m_setup != Setup::Program || !AddressDone() || m_addrBeyond)
        return;  // no program open: the cycle means nothing to the device
    RegReady();
    const uint32_t bb = m_geo.BusBytes();
    if (m_regCol + bb > m_geo.PageBytes()) {
        // An overrun is noted once, not for each further cycle, until a new column or program
        // clears the flag.
        if (!m_beyondNoted) Break(RuleKind::BeyondDevice, m_row, m_regCol / bb);
        m_beyondNoted = true;
        return;
    }
    m_reg[m_regCol] = static_cast<uint8_t>(word);
    if (bb == 2) m_reg[m_regCol + 1] = static_cast<uint8_t>(word >> 8);
    m_regCol += bb;
}

void SimNand::DataInBlock8(const uint8_t* bytes, uint32_t n) {
    // On a 16-bit bus each byte goes in as a word of its own, with a zero upper half.
    if (m_geo.busWidth != 8) {
        for (uint32_t i = 0; i < n; ++i) DataIn(bytes[i]);
        return;
    }
    if (!Selected()) return;
    TickBusy();
    if (m_busy != BusyKind::None || !m_programOpen || m_setup != Setup::Program || !AddressDone() || m_addrBeyond)
        return;
    const uint32_t room = m_geo.PageBytes() - std::min(m_regCol, m_geo.PageBytes());
    const uint32_t k = std::min(n, room);
    // Only a whole page from column 0 covers every byte of the buffer. 2048 bytes into a 2176-byte
    // page still need the fill, or the spare bytes would hold old contents.
    if (m_regBlank && !(m_regCol == 0 && k == m_geo.PageBytes())) RegFill();
    m_regBlank = false;
    std::memcpy(m_reg + m_regCol, bytes, k);
    m_regCol += k;
    if (k < n) {
        if (!m_beyondNoted) Break(RuleKind::BeyondDevice, m_row, m_regCol);
        m_beyondNoted = true;
    }
}

uint16_t SimNand::DataOut() {
    if (!Selected()) return 0xFFFF;
    TickBusy();
    switch (m_out) {
        case Output::Status: {
            const uint8_t s = Status();
            CountStatusPoll();
            return static_cast<uint16_t>(0xFF00 | s);
        }
        case Output::Id: {
            // The ID starts over when it runs out: with five bytes the sixth read gives the maker
            // code again, with the override if one is set.
            uint8_t b = m_geo.id[m_idIndex % m_geo.id.size()];
            if (m_idIndex % m_geo.id.size() == 0 && m_idOverride >= 0) b = static_cast<uint8_t>(m_idOverride);
            ++m_idIndex;
            return m_geo.busWidth == 16 ? b : static_cast<uint16_t>(0xFF00 | b);
        }
        case Output::Data: {
            const uint32_t bb = m_geo.BusBytes();
            if (m_regCol + bb > m_geo.PageBytes()) {
                if (!m_beyondNoted) Break(RuleKind::BeyondDevice, m_row, m_regCol / bb);
                m_beyondNoted = true;
                return 0xFFFF;
            }
            const uint16_t w = WordAt(m_regCol);
            m_regCol += bb;
            return w;
        }
        case Output::None: break;
    }
    return 0xFFFF;
}

// Hands out a pointer into the register instead of a copy. Null means the caller has to use the
// other data output methods, and nothing has moved; otherwise the position goes on by n. The bytes
// hold only until the register or the page behind it changes.
const uint8_t* SimNand::DataOutBytes(uint32_t n) {
    if (m_geo.busWidth != 8 || !Selected() || m_out != Output::Data || m_regCol > m_geo.PageBytes() ||
        n > m_geo.PageBytes() - m_regCol)
        return nullptr;
    TickBusy();  // data output: ending a read's busy changes nothing here
    const uint8_t* p = m_view + m_regCol;
    m_regCol += n;
    return p;
}

void SimNand::DataOutBlock(uint16_t* words, uint32_t n) {
    // Status and ID output go word by word, as each read counts a poll or moves the ID index.
    if (!Selected() || m_out != Output::Data) {
        for (uint32_t i = 0; i < n; ++i) words[i] = DataOut();
        return;
    }
    TickBusy();  // data output: ending a read's busy changes nothing here
    const uint32_t bb = m_geo.BusBytes();
    // Whole bus words left in the page. From byte 2170 of 2176 on an 8-bit bus, a request for ten
    // copies six and fills four with 0xFFFF.
    const uint32_t avail = m_regCol < m_geo.PageBytes() ? (m_geo.PageBytes() - m_regCol) / bb : 0;
    const uint32_t k = std::min(n, avail);
    const uint8_t* r = m_view + m_regCol;
    if (bb == 1) {
        for (uint32_t i = 0; i < k; ++i) words[i] = static_cast<uint16_t>(0xFF00 | r[i]);
    } else {
        for (uint32_t i = 0; i < k; ++i) words[i] = static_cast<uint16_t>(r[2 * i] | r[2 * i + 1] << 8);
    }
    m_regCol += k * bb;
    for (uint32_t i = k; i < n; ++i) {
        if (!m_beyondNoted) Break(RuleKind::BeyondDevice, m_row, m_regCol / bb);
        m_beyondNoted = true;
        words[i] = 0xFFFF;
    }
}

}  // namespace nandsim
