/*
 * Prepares test devices and images, runs jobs on a bench and compares what the devices hold
 * afterwards with what a skip layout should give. The rest models NAND devices with an OTP area.
 * An OtpNand sits in front of a simulated device and passes bus traffic through until the entry
 * commands have come in order; from then on it answers from its own pages until a reset or
 * power-off. OtpRig places one in each socket, and OtpSelect fills the static record from which
 * the algorithm object is built, so it has to come before RunOtp.
 */
#include "fast_support.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "LmEntry.h"
#include "ose/kernel.h"
#include "nand/faults.h"
#include "seams/ose.h"

namespace fast {

// ---------------------------------------------------------------- records

namespace {
// The table holds just the first and the last block, with inclusive end addresses: for 64 blocks
// of bb bytes the second entry is 63 * bb to 64 * bb - 1. Both depend on block count and page
// size, so this has to run again after either changes.
void SectorsFor(bench::TestDevice& d) {
    const uint32_t bb = static_cast<uint32_t>(BlockBytes(d));
    const uint32_t n = d.params.devBlocks;
    d.sectors.sectors[0] = DEVSECTOR{BeU32::of(0), BeU32::of(bb - 1)};
    d.sectors.sectors[1] = DEVSECTOR{BeU32::of((n - 1) * bb), BeU32::of(n * bb - 1)};
    d.parms.numSectors = BeU32::of(n);
}
}  // namespace

// The areas are counted in bus words: 2048 + 64 words are 2112 bytes at width 8 and 4224 at width
// 16.
uint32_t PageBytes(const bench::TestDevice& d) {
    return (d.params.mainAreaWords + d.params.spareAreaWords) * (d.parms.dataWidth / 8u);
}

// One factor is widened first, so the product is formed in 64 bits.
uint64_t BlockBytes(const bench::TestDevice& d) { return uint64_t{PageBytes(d)} * d.params.pagesPerBlock; }

bench::TestDevice Small64() {
    bench::TestDevice d = bench::Shipped();
    d.params.devBlocks = 64;
    d.params.imgBlocks = 64;
    d.params.blkBadMax = 4;
    SectorsFor(d);
    return d;
}

bench::TestDevice Page2112() {
    bench::TestDevice d = bench::Shipped();
    // A changed spare area changes the block size, and with it the sector addresses set next.
    d.params.spareAreaWords = 64;
    SectorsFor(d);
    return d;
}

// Without a device the layout is 64 pages of 2176 bytes, 2048 of them main. A tail is made by
// generating one block more and cutting it: 2 blocks and a tail of 100 give 2 * 139264 + 100 =
// 278628 bytes. The tail should not exceed one block, since resize would fill the excess with
// zeros.
std::vector<uint8_t> Image(const bench::TestDevice* d, uint32_t blocks, uint32_t tailBytes) {
    const uint32_t pb = d != nullptr ? PageBytes(*d) : 2176;
    const uint32_t pages = d != nullptr ? d->params.pagesPerBlock : 64;
    const uint32_t main = d != nullptr ? d->params.mainAreaWords * (d->parms.dataWidth / 8u) : 2048;
    auto img = bench::PatternImage(blocks + (tailBytes != 0 ? 1 : 0), pb, pages, main);
    if (tailBytes != 0) img.resize(uint64_t{blocks} * pages * pb + tailBytes);
    return img;
}

// ---------------------------------------------------------------- runs

std::unique_ptr<bench::Bench> Run(const Setup& s, const std::vector<std::string>& jobs) {
    // Devices and host are set up completely before the `before` hook, so the hook sees the final
    // state and can still change it ahead of the jobs. s.bad is indexed by socket number, so its
    // entry 0 is not used.
    auto b = std::make_unique<bench::Bench>(s.device, s.kind);
    for (uint32_t sk = 1; sk <= 4; ++sk)
        for (uint32_t blk : s.bad[sk]) b->P().Device(sk).FactoryBadSet(blk);
    for (const auto& [sk, text] : s.faults)
        b->P().Device(sk).FaultAdd(nandsim::ParseFault(text, b->P().Device(sk).Geo()));
    for (const auto& [k, v] : s.settings) b->Set(k, v);
    b->Host().FaultsSet(s.hostFaults);
    b->Host().ImageSet(s.image);
    if (s.before) s.before(*b);
    b->Run(jobs);
    return b;
}

void RunAgain(bench::Bench& b, const std::vector<std::string>& jobs) {
    // All four sockets take part again, whichever of them the earlier run ended with.
    b.Host().SocketsInJobSet({1, 2, 3, 4});
    b.Run(jobs);
}

// Runs fn at most once, at the first progress report for `block` that comes when the trace already
// holds a bad-block scan entry with a == 1. Earlier reports for the same block do nothing. The
// host keeps the callback, so whatever fn refers to must live as long as it can be called.
void OnProgramListAfterScan(bench::Bench& b, uint32_t block, std::function<void()> fn) {
    // Shared, so that copies of the callback agree on whether fn has run.
    auto done = std::make_shared<bool>(false);
    hostsim::SimHost& host = b.Host();
    host.ProgressSet([&host, block, done, fn = std::move(fn)](uint32_t blk) {
        if (*done || blk != block) return;
        for (const auto& e : host.Trace()) {
            if (e.kind == hostsim::TraceEntry::kBadBlockScan && e.a == 1) {
                *done = true;
                fn();
                return;
            }
        }
    });
}

// Gives body the algorithm object of a loaded module, inside a simulated kernel process. The
// object is valid only during body, as the session destroys and unloads it right after.
void InModule(bench::Bench& b, const std::function<void(StdNand&)>& body) {
    ModuleStaticsReset();
    osesim::Kernel kernel;
    const auto end = kernel.RunProcess("host", [&] {
        hostsim::ModuleSession s(kernel, b.Host());
        if (!s.HandOver()) {
            ADD_FAILURE() << s.Problem();
            return;
        }
        auto* nand = dynamic_cast<StdNand*>(s.Algorithm());
        if (nand == nullptr) {
            ADD_FAILURE() << "not a StdNand";
        } else {
            // Catching the error here turns it into a test failure and still lets Destroy and
            // Unload run.
            try {
                body(*nand);
            } catch (const HostError& e) {
                ADD_FAILURE() << "raised " << e.Code() << " " << e.File() << ":" << e.Line() << " " << e.Message();
            }
        }
        s.Destroy();
        s.Unload();
    });
    // An abnormal end of this process and exceptions recorded for the kernel's processes both fail
    // the test.
    EXPECT_EQ(end.how, osesim::End::Normal) << end.what;
    for (const auto& e : kernel.Exceptions()) ADD_FAILURE() << e.process << ": " << e.what;
}

// ---------------------------------------------------------------- what a run left

std::string DeviceDiff(const nandsim::SimNand& a, const nandsim::SimNand& b) {
    // Returns the first difference, or an empty string. A null page is one without stored data,
    // and it differs from a stored page even if that holds only 0xFF. Equal data with another
    // program count is a difference too.
    const nandsim::Geometry& g = a.Geo();
    if (g.blocks != b.Geo().blocks || g.pages != b.Geo().pages || g.PageBytes() != b.Geo().PageBytes())
        return "the geometries differ";
    for (uint32_t blk = 0; blk < g.blocks; ++blk) {
        for (uint32_t p = 0; p < g.pages; ++p) {
            const uint8_t* x = a.Page(blk, p);
            const uint8_t* y = b.Page(blk, p);
            const bool same = (x == nullptr && y == nullptr) ||
                              (x != nullptr && y != nullptr && std::memcmp(x, y, g.PageBytes()) == 0);
            if (!same || a.ProgramCount(blk, p) != b.ProgramCount(blk, p)) {
                std::ostringstream o;
                o << "block " << blk << " page " << p << (same ? " programmed another number of times" : " differs");
                return o.str();
            }
        }
    }
    return "";
}

std::string FailureText(const hostsim::Failure& f) {
    std::ostringstream o;
    o << "op" << f.op << "@" << f.block << "." << f.page << "/" << f.expected;
    return o.str();
}

std::vector<std::string> Failures(const bench::Bench& b, uint32_t socket) {
    std::vector<std::string> out;
    for (const auto& f : b.platform->host.Socket(socket).failures) out.push_back(FailureText(f));
    return out;
}

// Gathers what went wrong apart from reported device failures, which Failures lists: rule breaks,
// run and kernel errors, a failed hand-over and pool blocks left. An empty list means none of
// these.
std::vector<std::string> Problems(const bench::Bench& b) {
    std::vector<std::string> out;
    for (uint32_t s = 1; s <= 4; ++s)
        for (const auto& r : b.platform->Device(s).RuleBreaks())
            out.push_back("socket " + std::to_string(s) + ": " + nandsim::RuleKindName(r.kind) + " at block " +
                          std::to_string(r.block) + " page " + std::to_string(r.page));
    for (const auto& e : b.result.runErrors) out.push_back(e);
    for (const auto& e : b.result.kernelErrors) out.push_back("kernel: " + e);
    if (!b.result.handedOver) out.push_back("not handed over: " + b.result.problem);
    if (b.result.poolBlocksLeft != 0) out.push_back(std::to_string(b.result.poolBlocksLeft) + " pool block(s) left");
    return out;
}

// Entry l is the physical block of logical block l. With bad blocks 1 and 3, four logical blocks
// go to 0, 2, 4 and 5. When the device ends first, the list is shorter than `logical`.
std::vector<uint32_t> SkipPlacement(uint32_t logical, const std::set<uint32_t>& bad, uint32_t blocks) {
    std::vector<uint32_t> at;
    for (uint32_t phys = 0; phys < blocks && at.size() < logical; ++phys)
        if (!bad.count(phys)) at.push_back(phys);
    return at;
}

std::string SkipLayoutDiff(const nandsim::SimNand& dev, const std::vector<uint8_t>& img, uint32_t logical,
                           const std::set<uint32_t>& bad) {
    const nandsim::Geometry& g = dev.Geo();
    const uint32_t pb = g.PageBytes();
    const auto at = SkipPlacement(logical, bad, g.blocks);
    // The placement turned round: physical to logical, -1 where no logical block lies. Bad blocks
    // stay at -1, since SkipPlacement leaves them out.
    std::vector<int64_t> logicalOf(g.blocks, -1);
    for (uint32_t l = 0; l < at.size(); ++l) logicalOf[at[l]] = l;
    std::vector<uint8_t> want(pb);
    for (uint32_t blk = 0; blk < g.blocks; ++blk) {
        const bool isBad = bad.count(blk) != 0;
        for (uint32_t p = 0; p < g.pages; ++p) {
            const uint8_t* got = dev.Page(blk, p);
            // A block without a logical one must have no stored page at all, not even one of 0xFF.
            // Pages 0 and 1 of a bad block are exempt, as they may hold the mark.
            if (logicalOf[blk] < 0 && !(isBad && p < 2)) {
                if (got == nullptr) continue;  // erased, as it should be
                return "block " + std::to_string(blk) + " page " + std::to_string(p) + " written";
            }
            std::fill(want.begin(), want.end(), 0xFF);
            // The mark is the first spare byte, right behind the main area.
            if (isBad && p < 2) want[g.mainBytes] = 0x00;
            if (logicalOf[blk] >= 0) {
                // With 64 pages of 2176 bytes, page 3 of logical block 2 starts at (2 * 64 + 3) *
                // 2176 = 285056. A page cut off by the end of the image keeps 0xFF in its rest,
                // and a page wholly past the end is expected as all 0xFF.
                const uint64_t off = (uint64_t(logicalOf[blk]) * g.pages + p) * pb;
                if (off < img.size()) std::copy_n(img.begin() + static_cast<long>(off),
                                                  std::min<uint64_t>(pb, img.size() - off), want.begin());
            }
            // Where only 0xFF is expected, a page never programmed is as good as one programmed
            // with 0xFF.
            const bool erasedWant = std::all_of(want.begin(), want.end(), [](uint8_t v) { return v == 0xFF; });
            const bool ok = got == nullptr ? erasedWant : std::memcmp(got, want.data(), pb) == 0;
            if (!ok)
                return "block " + std::to_string(blk) + " page " + std::to_string(p) +
                       (logicalOf[blk] >= 0 ? " (logical " + std::to_string(logicalOf[blk]) + ")" : "") + " differs";
        }
    }
    return "";
}

// ---------------------------------------------------------------- the OTP NAND

OtpNand::OtpNand(nandsim::SimNand& main, const Config& c)
    : m_main(main), m_cfg(c), m_geo(main.Geo()), m_pages(size_t{c.blocks} * main.Geo().pages), m_reg(m_geo.PageBytes(), 0xFF) {
    // The page register and column count work in single bytes, which a 16-bit bus would not fit.
    if (m_geo.busWidth != 8) throw std::invalid_argument("OtpNand: 8-bit devices only");
}

// Losing power ends the OTP mode and any running program; the stored pages stay.
void OtpNand::PowerSet(bool on) {
    m_powered = on;
    if (!on) {
        m_otp = false;
        m_busy = false;
        m_setup = Setup::None;
    }
}

// While the legacy line is driven it alone decides, and the level of the chip-enable pin is
// ignored.
bool OtpNand::Selected() const { return m_powered && (m_legacyDriven ? m_legacyLow : m_ceLow); }

uint32_t OtpNand::Now() const {
    try {
        // Where get_ticks throws std::logic_error, time stands at 0.
        return ose::get_ticks();
    } catch (const std::logic_error&) {
        return 0;
    }
}

// There is no timer: the busy state is dropped when someone asks. A program begun at tick 5 is
// busy throughout tick 5 and done at tick 6.
bool OtpNand::Busy() {
    if (m_busy && Now() - m_busyStart >= 1) m_busy = false;
    return m_busy;
}

// Logs the break at the current row and column; with 64 pages per block, row 130 is block 2, page
// 2. A caller that means another place swaps m_row or m_col for the call and restores it.
void OtpNand::Break(nandsim::RuleKind k) {
    m_breaks.push_back(nandsim::RuleBreak{k, m_row / m_geo.pages, m_row % m_geo.pages, m_col});
}

// Null stands for a page that was never programmed or damaged. A page outside the area throws.
const uint8_t* OtpNand::Page(uint32_t block, uint32_t page) const {
    const auto& p = m_pages.at(size_t{block} * m_geo.pages + page);
    return p.empty() ? nullptr : p.data();
}

// Clears the bits set in `clear`, so 0xF5 with 0x05 becomes 0xF0. It works on the array directly
// and leaves no trace in the busy state or the rule breaks.
void OtpNand::Damage(uint32_t block, uint32_t page, uint32_t column, uint8_t clear) {
    auto& p = m_pages.at(size_t{block} * m_geo.pages + page);
    if (p.empty()) p.assign(m_geo.PageBytes(), 0xFF);
    p.at(column) = static_cast<uint8_t>(p.at(column) & ~clear);
}

void OtpNand::LegacyChipEnable(bool driven, bool low) {
    m_legacyDriven = driven;
    m_legacyLow = low;
    // The main device shares this line and has to follow it in OTP mode too.
    m_main.LegacyChipEnable(driven, low);
}

// Outside OTP mode the main device gets every command, the entry sequence included, while the
// matching runs alongside. In OTP mode only the reset is passed on. A reset and a status request
// are accepted while busy; other commands are then logged as a break and dropped.
void OtpNand::Command(uint8_t cmd) {
    if (!m_otp) {
        if (Selected()) {
            const auto& e = m_cfg.entry;
            if (!e.empty() && cmd == e[m_matched]) {
                if (++m_matched == e.size()) {
                    m_otp = true;
                    ++m_entries;
                    m_matched = 0;
                    m_setup = Setup::None;
                    m_outData = m_outStatus = false;
                }
            } else {
                // A command that breaks the sequence may begin a new one: for entry commands A, B
                // the input A, A, B still enters, because the second A counts as the first match
                // again.
                m_matched = (!e.empty() && cmd == e[0]) ? 1 : 0;
            }
        }
        m_main.Command(cmd);
        return;
    }
    if (!Selected()) return;
    const bool busy = Busy();
    if (cmd == 0xFF) {
        if (busy) {
            // The break belongs to the row being programmed, which a later address may have
            // replaced in m_row. Commit has already stored the data, so the reset does not undo
            // it.
            const uint32_t row = m_row;
            m_row = m_busyRow;
            Break(nandsim::RuleKind::ResetDuringProgram);
            m_row = row;
            m_busy = false;
        }
        m_otp = false;
        m_setup = Setup::None;
        m_outData = m_outStatus = false;
        m_main.Command(cmd);
        return;
    }
    if (cmd == 0x70) {
        m_outStatus = true;
        m_outData = false;
        return;
    }
    if (busy) {
        Break(nandsim::RuleKind::BusyCommand);
        return;
    }
    if (cmd == 0x00 || cmd == 0x80) {
        m_setup = cmd == 0x00 ? Setup::Read : Setup::Program;
        m_addr.clear();
        m_complete = m_beyond = m_outData = m_outStatus = false;
        m_col = 0;
        // Columns that receive no data stay 0xFF, which leaves their cells unchanged in Commit.
        if (cmd == 0x80) std::fill(m_reg.begin(), m_reg.end(), 0xFF);
        return;
    }
    if (m_setup == Setup::Read && m_complete && m_cfg.readNeedsConfirm && cmd == m_cfg.readConfirm) {
        Load();
        return;
    }
    if (m_setup == Setup::Program && m_complete && cmd == m_cfg.progConfirm) {
        Commit();
        return;
    }
    // The entry commands again, or anything else: no sequence goes on.
    m_setup = Setup::None;
}

void OtpNand::Address(uint8_t byte) {
    if (!m_otp) {
        m_main.Address(byte);
        return;
    }
    // Cycles beyond the full address, or without a read or program set up, are ignored.
    if (!Selected() || Busy() || m_setup == Setup::None || m_complete) return;
    m_addr.push_back(byte);
    if (m_addr.size() == uint32_t{m_geo.columnCycles} + m_geo.rowCycles) AddressComplete();
}

// Column bytes come first, then row bytes, low byte first in both. With 2 + 3 cycles, 05 08 42 00
// 00 is column 0x0805 = 2053 and row 0x42 = 66, which is block 1, page 2 at 64 pages per block. An
// address beyond the area is logged once here, and m_beyond then keeps Load, DataIn and Commit
// from acting on it.
void OtpNand::AddressComplete() {
    m_complete = true;
    m_addrLog.push_back(m_addr);
    m_col = 0;
    for (uint32_t i = 0; i < m_geo.columnCycles; ++i) m_col |= uint32_t{m_addr[i]} << (8 * i);
    m_row = 0;
    for (uint32_t i = 0; i < m_geo.rowCycles; ++i) m_row |= uint32_t{m_addr[m_geo.columnCycles + i]} << (8 * i);
    m_beyond = m_row >= m_pages.size() || m_col >= m_geo.PageBytes();
    if (m_beyond) Break(nandsim::RuleKind::BeyondDevice);
    // A device without a read confirm command loads the page on its last address cycle.
    if (m_setup == Setup::Read && !m_cfg.readNeedsConfirm) Load();
}

// m_col keeps the addressed column, so DataOut starts there. For an address beyond the area
// m_outData stays false and reads give 0xFFFF.
void OtpNand::Load() {
    m_setup = Setup::None;
    if (m_beyond) return;
    const auto& p = m_pages[m_row];
    if (p.empty()) std::fill(m_reg.begin(), m_reg.end(), 0xFF);
    else std::copy(p.begin(), p.end(), m_reg.begin());
    m_outData = true;
}

// Merges the register into the page, all or nothing: the whole register is checked before a cell
// changes, so a refused program leaves the page as it was and does not make the device busy.
void OtpNand::Commit() {
    m_setup = Setup::None;
    if (m_beyond) return;
    auto& p = m_pages[m_row];
    if (!p.empty()) {
        for (uint32_t i = 0; i < m_reg.size(); ++i) {
            // Programming can only clear bits. Stored 0x0F and new 0x1F give 0x1F & ~0x0F = 0x10,
            // a bit that would have to rise from 0 to 1. A register byte of 0xFF means the column
            // is not programmed and passes.
            if (m_reg[i] != 0xFF && (m_reg[i] & ~p[i]) != 0) {
                const uint32_t col = m_col;
                m_col = i;
                Break(nandsim::RuleKind::ZeroToOne);
                m_col = col;
                return;
            }
        }
    } else {
        p.assign(m_geo.PageBytes(), 0xFF);
    }
    // 0xF0 with 0x3F becomes 0x30; with 0xFF it stays 0xF0.
    for (uint32_t i = 0; i < m_reg.size(); ++i) p[i] &= m_reg[i];
    m_busy = true;
    m_busyStart = Now();
    m_busyRow = m_row;
}

void OtpNand::DataIn(uint16_t word) {
    if (!m_otp) {
        m_main.DataIn(word);
        return;
    }
    if (!Selected() || Busy() || m_setup != Setup::Program || !m_complete || m_beyond) return;
    // Bytes past the page end are dropped, and each one logs a break.
    if (m_col >= m_reg.size()) {
        Break(nandsim::RuleKind::BeyondDevice);
        return;
    }
    m_reg[m_col++] = static_cast<uint8_t>(word);
}

void OtpNand::DataInBlock8(const uint8_t* bytes, uint32_t n) {
    if (!m_otp) {
        m_main.DataInBlock8(bytes, n);
        return;
    }
    // Going through DataIn applies the same checks and column count to each byte.
    for (uint32_t i = 0; i < n; ++i) DataIn(bytes[i]);
}

void OtpNand::DataInBlock16(const uint16_t* words, uint32_t n) {
    if (!m_otp) {
        m_main.DataInBlock16(words, n);
        return;
    }
    for (uint32_t i = 0; i < n; ++i) DataIn(words[i]);
}

// The upper byte reads as 0xFF in OTP mode. Status is 0xFFE0 when ready and 0xFF80 when busy, and
// reading it does not move the column. Data reads advance the column by one up to the page end and
// give 0xFFFF after it.
uint16_t OtpNand::DataOut() {
    if (!m_otp) return m_main.DataOut();
    if (!Selected()) return 0xFFFF;
    if (m_outStatus) return static_cast<uint16_t>(0xFF80 | (Busy() ? 0 : 0x60));
    if (!m_outData || m_col >= m_reg.size()) return 0xFFFF;
    return static_cast<uint16_t>(0xFF00 | m_reg[m_col++]);
}

void OtpNand::DataOutBlock(uint16_t* words, uint32_t n) {
    if (!m_otp) {
        m_main.DataOutBlock(words, n);
        return;
    }
    for (uint32_t i = 0; i < n; ++i) words[i] = DataOut();
}

// In OTP mode there is no direct pointer to the data; null means it has to be read through DataOut
// or DataOutBlock.
const uint8_t* OtpNand::DataOutBytes(uint32_t n) { return m_otp ? nullptr : m_main.DataOutBytes(n); }

// ---------------------------------------------------------------- the rig

OtpRig::OtpRig(hostsim::Platform& p, const OtpNand::Config& c) : m_p(p) {
    for (uint32_t s = 1; s <= 4; ++s) {
        m_otp[s - 1] = std::make_unique<OtpNand>(p.Device(s), c);
        // Sockets and FPGA positions run in opposite directions: socket 1 is at 3, socket 4 at 0.
        p.fpga.DutAttach(4 - s, m_otp[s - 1].get());
    }
    p.host.SocketLinesSet(this);
}

// The host and the FPGA hold plain pointers to the rig and its models, so both are set back before
// those are freed. The platform has to outlive the rig.
OtpRig::~OtpRig() {
    m_p.host.SocketLinesSet(nullptr);
    for (uint32_t s = 1; s <= 4; ++s) m_p.fpga.DutAttach(4 - s, &m_p.Device(s));
}

// The pins are common to the four sockets and active low: level 0 selects the chip or protects it
// from writing. Chip enable goes to both the main device and its OTP model, since either may be
// the one answering.
void OtpRig::PinLevel(uint32_t pin, uint32_t level) {
    constexpr uint32_t kPinChipEnable = 8, kPinWriteProtect = 12;
    for (uint32_t s = 1; s <= 4; ++s) {
        if (pin == kPinWriteProtect) m_p.Device(s).WriteProtectSet(level == 0);
        if (pin == kPinChipEnable) {
            m_p.Device(s).ChipEnableSet(level == 0);
            m_otp[s - 1]->ChipEnableSet(level == 0);
        }
    }
}

void OtpRig::Supplies(const uint16_t settings[3]) {
    for (uint32_t s = 1; s <= 4; ++s) {
        // The first supply alone decides about power; switching it off also takes the OTP models
        // out of OTP mode.
        m_p.Device(s).PowerSet(settings[0] != 0);
        m_otp[s - 1]->PowerSet(settings[0] != 0);
    }
}

// ---------------------------------------------------------------- the OTP record

namespace {

// Owns the tables that the algorithm object is given pointers to, among them info.items_p into
// items.
struct OtpStore {
    OtpRecord rec;
    std::vector<DEVSECTOR> sectors;  // the whole sector table
    std::vector<NAND_OTP_Item> items;
    NAND_OTP_Info info{};
};

// CreateOtp is called without arguments, so the record reaches it through this one static object.
// Being static, it also outlives the algorithm objects built on it.
OtpStore& Store() {
    static OtpStore s;
    return s;
}

TWAlgorithm* CreateOtp() {
    OtpStore& st = Store();
    bench::TestDevice& d = st.rec.device;
    // The record type names two entries; the table holds numSectors of them.
    auto* sectors = reinterpret_cast<DEVSECTORS*>(st.sectors.data());
    StdNand* obj = StdNand::CreateObj(&d.parms, &d.pins, sectors, &d.params, 0, 0, 0, 0, 0, &st.info, false);
    return obj != nullptr ? static_cast<FlashAlg*>(obj) : nullptr;
}

void MainOtp() { LmAlgInit(&CreateOtp); }

}  // namespace

OtpRecord DefaultOtpRecord() {
    OtpRecord r;
    const uint32_t bb = static_cast<uint32_t>(BlockBytes(r.device));
    const uint32_t at = r.device.params.devBlocks * bb;
    // The two extra sectors follow the last main block directly, 512 bytes each: at to at + 511
    // and at + 512 to at + 1023.
    r.extraSectors = {DEVSECTOR{BeU32::of(at), BeU32::of(at + 511)}, DEVSECTOR{BeU32::of(at + 512), BeU32::of(at + 1023)}};
    r.items = {NAND_OTP_Item{64, 1, 3, 0x10}, NAND_OTP_Item{65, 0, 0, 0}};
    return r;
}

void OtpSelect(const OtpRecord& r) {
    OtpStore& st = Store();
    st.rec = r;
    bench::TestDevice& d = st.rec.device;
    const uint32_t bb = static_cast<uint32_t>(BlockBytes(d));
    st.sectors.clear();
    // One sector per main block comes first and the extra ones follow, so a device of 64 blocks
    // with two extra sectors has 66, and the first extra one has index 64.
    for (uint32_t b = 0; b < d.params.devBlocks; ++b)
        st.sectors.push_back(DEVSECTOR{BeU32::of(b * bb), BeU32::of((b + 1) * bb - 1)});
    st.sectors.insert(st.sectors.end(), r.extraSectors.begin(), r.extraSectors.end());
    d.parms.numSectors = BeU32::of(static_cast<uint32_t>(st.sectors.size()));
    st.items = r.items;
    st.info = NAND_OTP_Info{};
    st.info.numItems = static_cast<uint32_t>(st.items.size());
    // At most 14 entry commands are handed over, whereas OtpConfigOf takes the whole list. A
    // record must stay within 14 for module and model to agree.
    st.info.numEntryCmds = static_cast<uint8_t>(std::min<size_t>(r.entry.size(), 14));
    std::copy_n(r.entry.begin(), st.info.numEntryCmds, st.info.entryCmds);
    st.info.confirmFlags = r.confirmFlags;
    st.info.readConfirmCmd = 0x30;
    st.info.progConfirmCmd = 0x10;
    // Taken after st.items got its contents, since the assignment may move the vector's storage.
    st.info.items_p = st.items.data();
}

void StartupOtp() { LmStartupRun(&MainOtp); }

// Derives the model's settings from the same record the module gets, so that both sides follow one
// protocol. Bit 0 of confirmFlags tells whether a read needs its confirm command; the confirm
// codes stay at the defaults of Config.
OtpNand::Config OtpConfigOf(const OtpRecord& r) {
    OtpNand::Config c;
    c.entry = r.entry;
    c.readNeedsConfirm = (r.confirmFlags & 1u) != 0;
    return c;
}

// Runs the jobs with the OTP startup in place of the bench's own. The outcome goes into b.result,
// where Problems looks for it. OtpSelect must have filled the record before.
void RunOtp(bench::Bench& b, const std::vector<std::string>& jobs) {
    hostsim::RunConfig cfg;
    cfg.jobs = jobs;
    cfg.window = b.window;
    cfg.startup = &StartupOtp;
    b.result = hostsim::RunJobs(b.P(), cfg);
}

}  // namespace fast
