// Runs of the page-engine and streaming paths next to the plain path: the
// same job on the three FPGA kinds, what landed on each device and what each
// socket reported, test-only device records, and a NAND with an OTP area.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "StdNand.h"
#include "fpga/dut_port.h"
#include "host/job_runner.h"
#include "nand/sim_nand.h"
#include "support/stdnand_bench.h"

namespace fast {

inline constexpr fpgasim::FpgaKind kKinds[3] = {fpgasim::FpgaKind::Standard, fpgasim::FpgaKind::PageEngine,
                                                fpgasim::FpgaKind::Streaming};
using fpgasim::KindName;

// ---- test-only records ----
// 64 blocks of the shipped page geometry, 4 bad blocks allowed (60 logical blocks).
bench::TestDevice Small64();
// The shipped device with 2048 + 64-byte pages.
bench::TestDevice Page2112();
uint32_t PageBytes(const bench::TestDevice& d);
uint64_t BlockBytes(const bench::TestDevice& d);

// ---- a run ----
struct Setup {
    fpgasim::FpgaKind kind = fpgasim::FpgaKind::Standard;
    const bench::TestDevice* device = nullptr;  // nullptr: the shipped records
    std::vector<uint8_t> image;
    std::set<uint32_t> bad[5];                  // factory bad blocks per socket 1..4
    std::vector<std::pair<uint32_t, std::string>> faults;    // socket, fault text
    std::vector<std::pair<std::string, std::string>> settings;
    hostsim::HostFaults hostFaults{};
    std::function<void(bench::Bench&)> before;  // last word before the run
};

std::unique_ptr<bench::Bench> Run(const Setup& s, const std::vector<std::string>& jobs);
// A later run on the same platform (the devices keep their contents).
void RunAgain(bench::Bench& b, const std::vector<std::string>& jobs);

// Calls fn once, when the module first asks about `block` in the program
// list after the power-up scan (Initialize asks about every block before).
void OnProgramListAfterScan(bench::Bench& b, uint32_t block, std::function<void()> fn);

// The module loaded and handed over in a host process of the bench's
// platform; body drives the algorithm itself. A raise out of body fails the
// test. Destroyed and unloaded afterwards.
void InModule(bench::Bench& b, const std::function<void(StdNand&)>& body);

// Where two devices differ (empty: every page the same, erased pages too).
std::string DeviceDiff(const nandsim::SimNand& a, const nandsim::SimNand& b);
// "op@address/expected" per failure of a socket, in report order.
std::vector<std::string> Failures(const bench::Bench& b, uint32_t socket);
std::string FailureText(const hostsim::Failure& f);
// Rule breaks of every device, FPGA faults, run errors, host memory and pool
// blocks left: empty when the run was clean.
std::vector<std::string> Problems(const bench::Bench& b);

// The skip placement: logical block n on the n-th good block of the socket.
std::vector<uint32_t> SkipPlacement(uint32_t logical, const std::set<uint32_t>& bad, uint32_t blocks);
// Where the device differs from the skip layout of the image (logical blocks
// 0 .. logical - 1, every other good block erased); empty when it does not.
std::string SkipLayoutDiff(const nandsim::SimNand& dev, const std::vector<uint8_t>& img, uint32_t logical,
                           const std::set<uint32_t>& bad);

// The pattern image of bench::PatternImage for a record.
std::vector<uint8_t> Image(const bench::TestDevice* d, uint32_t blocks, uint32_t tailBytes = 0);

// ---- a NAND with an OTP area ----
// Sits in front of a socket's simulated NAND. The entry sequence (the
// command bytes in order) enters the OTP area; in it 0x00 + address cycles
// (+ the read confirm) read an OTP page, 0x80 + address cycles + data + the
// program confirm program one, with the main array's page geometry; 0xFF
// leaves it (and resets the device). Programming ANDs bits; a byte that
// needs a 0 bit to become 1 is the rule break zero-to-one (nothing changes).
// An OTP program is busy for 1 ms of the simulated clock; a reset before it
// ends is the rule break reset-during-program. Outside the OTP area every
// cycle goes to the main device. 8-bit devices only.
class OtpNand final : public fpgasim::DutPort {
public:
    struct Config {
        std::vector<uint8_t> entry;
        uint8_t readConfirm = 0x30;
        bool readNeedsConfirm = true;
        uint8_t progConfirm = 0x10;
        uint32_t blocks = 2;  // OTP blocks
    };
    OtpNand(nandsim::SimNand& main, const Config& c);

    void PowerSet(bool on);
    void ChipEnableSet(bool low) { m_ceLow = low; }

    // Stored bytes of an OTP page, nullptr when never programmed.
    const uint8_t* Page(uint32_t block, uint32_t page) const;
    // Clears bits of a stored byte (a test's own damage).
    void Damage(uint32_t block, uint32_t page, uint32_t column, uint8_t clear);
    const std::vector<nandsim::RuleBreak>& RuleBreaks() const { return m_breaks; }
    // The address cycles of every OTP read or program, in order.
    const std::vector<std::vector<uint8_t>>& Addresses() const { return m_addrLog; }
    uint32_t Entries() const { return m_entries; }
    bool InOtp() const { return m_otp; }

    void Command(uint8_t cmd) override;
    void Address(uint8_t byte) override;
    void DataIn(uint16_t word) override;
    uint16_t DataOut() override;
    void DataInBlock8(const uint8_t* bytes, uint32_t n) override;
    void DataInBlock16(const uint16_t* words, uint32_t n) override;
    void DataOutBlock(uint16_t* words, uint32_t n) override;
    const uint8_t* DataOutBytes(uint32_t n) override;
    void LegacyChipEnable(bool driven, bool low) override;

private:
    enum class Setup : uint8_t { None, Read, Program };
    bool Selected() const;
    uint32_t Now() const;
    bool Busy();
    void AddressComplete();
    void Load();
    void Commit();
    void Break(nandsim::RuleKind k);

    nandsim::SimNand& m_main;
    Config m_cfg;
    nandsim::Geometry m_geo;
    std::vector<std::vector<uint8_t>> m_pages;  // per OTP row; empty = erased
    std::vector<nandsim::RuleBreak> m_breaks;
    std::vector<std::vector<uint8_t>> m_addrLog;
    bool m_powered = false, m_ceLow = false, m_legacyDriven = false, m_legacyLow = false;
    bool m_otp = false;
    uint32_t m_matched = 0, m_entries = 0;
    Setup m_setup = Setup::None;
    std::vector<uint8_t> m_addr;
    bool m_complete = false, m_outData = false, m_outStatus = false, m_beyond = false;
    uint32_t m_row = 0, m_col = 0;
    std::vector<uint8_t> m_reg;
    bool m_busy = false;
    uint32_t m_busyStart = 0;
    uint32_t m_busyRow = 0;
};

// Puts an OtpNand in front of every socket of a platform and drives the
// host's pins and supplies to both. Put back on destruction.
class OtpRig final : public hostsim::SocketLines {
public:
    OtpRig(hostsim::Platform& p, const OtpNand::Config& c);
    ~OtpRig();
    OtpNand& Socket(uint32_t s) { return *m_otp.at(s - 1); }
    void PinLevel(uint32_t pin, uint32_t level) override;
    void Supplies(const uint16_t settings[3]) override;

private:
    hostsim::Platform& m_p;
    std::array<std::unique_ptr<OtpNand>, 4> m_otp;
};

// An OTP record for Small64(): the items, their sectors in the device's
// sector table after the 64 blocks (or where a case puts them) and the
// entry commands. StartupOtp builds the algorithm on the selected record.
struct OtpRecord {
    bench::TestDevice device = Small64();
    std::vector<NAND_OTP_Item> items;
    std::vector<DEVSECTOR> extraSectors;  // entries 64, 65, ... of the sector table
    std::vector<uint8_t> entry = {0x5A, 0xA5, 0x3C};
    uint8_t confirmFlags = 3;
};
OtpRecord DefaultOtpRecord();
void OtpSelect(const OtpRecord& r);
void StartupOtp();
OtpNand::Config OtpConfigOf(const OtpRecord& r);
// A run on the selected OTP record.
void RunOtp(bench::Bench& b, const std::vector<std::string>& jobs);

}  // namespace fast
