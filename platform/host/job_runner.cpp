/*
 * Runs a job against the simulated programmer: builds the platform, brings the flash module up in
 * a simulated kernel, runs the requested operations and gathers what was left behind. RunJobs
 * starts a host process in which ModuleSession trades the host object for the algorithm object by
 * signals, and Runner then calls that object operation by operation. Each operation leaves a
 * record in the shared RunResult, and the last record decides whether the next job word runs. The
 * order is hand-over, jobs, destroy, unload, and only then the leak and error counts. Platform
 * ties the sockets, FPGA and host pins together and has to outlive the run.
 */
#include "host/job_runner.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "FlashAlg64.h"
#include "LM_Phapi.h"
#include "LmEntry.h"

namespace hostsim {

// The host's pins and supplies, wired to every socket.
class Platform::Lines final : public SocketLines {
public:
    explicit Lines(Platform& p) : m_p(p) {}
    // Both pins are active low, so level 0 protects or selects, and the change reaches all the
    // sockets at once.
    void PinLevel(uint32_t pin, uint32_t level) override {
        for (auto& d : m_p.devices) {
            if (pin == kPinWriteProtect) d->WriteProtectSet(level == 0);
            if (pin == kPinChipEnable) d->ChipEnableSet(level == 0);
        }
    }
    void Supplies(const uint16_t settings[3]) override {
        // Only the first of the three settings decides whether the devices have power.
        for (auto& d : m_p.devices) d->PowerSet(settings[0] != 0);
    }

private:
    static constexpr uint32_t kPinChipEnable = 8;
    static constexpr uint32_t kPinWriteProtect = 12;
    Platform& m_p;
};

namespace {

// The devices live on the heap, so the raw pointers later given to the FPGA stay valid when this
// array is moved into Platform.
std::array<std::unique_ptr<nandsim::SimNand>, kSockets> MakeDevices(const nandsim::Geometry& g) {
    std::array<std::unique_ptr<nandsim::SimNand>, kSockets> d;
    for (auto& dev : d) {
        dev = std::make_unique<nandsim::SimNand>(g);
        // The kernel's clock, when one is installed.
        dev->ClockSourceSet(&osesim::Kernel::TickSource());
    }
    return d;
}

}  // namespace

Platform::Platform(fpgasim::FpgaKind kind, const boardsim::BoardConfig& boardConfig)
    : Platform(PlatformConfig{kind, boardConfig, {}}) {}

// Members are built in declaration order: the FPGA needs the board's router, and the host needs
// the FPGA. Lines only stores the reference to the platform here, so passing *this before the body
// runs is fine.
Platform::Platform(const PlatformConfig& config)
    : board(config.board),
      devices(MakeDevices(config.geometry)),
      fpga(board.Router(), config.fpga),
      host(fpga),
      m_lines(std::make_unique<Lines>(*this)) {
    // Sockets and DUT indexes run in opposite directions: socket 1 (devices[0]) becomes index 3,
    // which is DUT 4, and socket 4 (devices[3]) becomes index 0, which is DUT 1.
    for (uint32_t s = 1; s <= kSockets; ++s) fpga.DutAttach(4 - s, devices[s - 1].get());
    host.SocketLinesSet(m_lines.get());
    host.StreamBlockBytesSet(config.geometry.BlockBytes());
}

// m_lines is declared after host and so is destroyed before it; clearing the pointer keeps the
// host from holding a dangling one in between.
Platform::~Platform() { host.SocketLinesSet(nullptr); }

bool IsJobWord(const std::string& w) {
    static const char* const kWords[] = {"id", "blank", "erase", "program", "verify", "read"};
    return std::any_of(std::begin(kWords), std::end(kWords), [&](const char* k) { return w == k; });
}

bool RunResult::OperationsPassed() const {
    // all_of is true for an empty list, so handedOver is what keeps a run that never got the
    // module from counting as passed.
    return handedOver && std::all_of(operations.begin(), operations.end(), [](const auto& o) { return o.Passed(); });
}

// ---------------------------------------------------------------- session

ModuleSession::ModuleSession(osesim::Kernel& kernel, SimHost& host, ose::OSENTRYPOINT* startup)
    : m_kernel(kernel), m_host(host), m_startup(startup != nullptr ? startup : &LmStartup) {}

// Must run inside a kernel process, since it sends, waits and receives as the current process. On
// failure m_alg stays null and m_problem says why.
bool ModuleSession::HandOver(ose::OSTIME timeout) {
    // A signal selection list starts with its count, followed by the signal numbers; signals not
    // listed stay queued.
    static const ose::SIGSELECT kAnswer[] = {1, PROG_API_PTR_SIG};
    m_startPid = m_kernel.LoadBlock("lm_startup", m_startup);
    // The algorithm process is started by the module itself, so its name may not exist yet. The
    // delay between hunts lets other processes run, and the search gives up after 100 tries.
    for (int tries = 0; tries < 100 && m_algPid == 0; ++tries) {
        m_algPid = ose::hunt("lm_alg_main");
        if (m_algPid == 0) ose::delay(1);
    }
    if (m_algPid == 0) {
        m_problem = "the module started no algorithm process";
        return false;
    }
    ose::SIGNAL* sig = ose::alloc(sizeof(ProgApiPtrSig), PROG_API_PTR_SIG);
    reinterpret_cast<ProgApiPtrSig*>(sig)->ptr = static_cast<ProgAPI*>(&m_host);
    // send takes over the buffer, so sig must not be used or freed after this.
    ose::send(&sig, m_algPid);
    ose::SIGNAL* answer = ose::receive_w_tmo(timeout, kAnswer);
    if (answer == nullptr) {
        m_problem = "no algorithm object was offered";
        // A module process that died is a likely cause of the missing answer, so the kernel's
        // exceptions are added to the message.
        for (const auto& e : m_kernel.Exceptions()) m_problem += " (" + e.process + ": " + e.what + ")";
        return false;
    }
    // The pointer is read out before free_buf because it is stored inside the signal buffer.
    m_alg = static_cast<TWAlgorithm*>(reinterpret_cast<ProgApiPtrSig*>(answer)->ptr);
    ose::free_buf(&answer);
    if (m_alg == nullptr) m_problem = "the module answered the hand-over with no algorithm object";
    return m_alg != nullptr;
}

// False when there is no algorithm process or no acknowledgement in time; in the latter case m_alg
// keeps its value. After success the algorithm object must no longer be used, so the pointer is
// cleared.
bool ModuleSession::Destroy(ose::OSTIME timeout) {
    static const ose::SIGSELECT kAck[] = {1, ALG_DESTROY_SIG};
    if (m_algPid == 0) return false;
    ose::SIGNAL* sig = ose::alloc(sizeof(AlgDestroySig), ALG_DESTROY_SIG);
    ose::send(&sig, m_algPid);
    ose::SIGNAL* ack = ose::receive_w_tmo(timeout, kAck);
    if (ack == nullptr) return false;
    ose::free_buf(&ack);
    m_alg = nullptr;
    return true;
}

// The unload signal goes to the start-up process, not to the algorithm process, and both are then
// joined without a timeout. Clearing m_startPid makes a second call do nothing.
void ModuleSession::Unload() {
    if (m_startPid == 0) return;
    ose::SIGNAL* sig = ose::alloc(sizeof(AlgDestroySig), LM_UNLOAD_SIG);
    ose::send(&sig, m_startPid);
    m_kernel.Join(m_startPid);
    if (m_algPid != 0) m_kernel.Join(m_algPid);
    m_startPid = 0;
}

// ---------------------------------------------------------------- jobs

namespace {

struct Runner {
    Platform& p;
    const RunConfig& cfg;
    RunResult& r;
    TWAlgorithm* alg = nullptr;

    FlashAlg* Flash() const { return static_cast<FlashAlg*>(alg); }
    // Null when the algorithm has no paging interface; Job then falls back to the calls that take
    // no window.
    AlgImagePaging* Paging() const { return dynamic_cast<AlgImagePaging*>(alg); }

    // Runs one operation; false when it raised (which ends the job).
    template <typename Fn>
    bool Op(const char* name, Fn&& fn) {
        OperationRecord rec;
        rec.name = name;
        try {
            rec.result = fn();
        } catch (const HostError& e) {
            rec.error = ErrorInfo{e.Code(), e.Line(), e.File(), e.Message()};
        } catch (const std::exception& e) {
            // Errors of other standard types are recorded under code 0 and the file name "host",
            // which tells them from a HostError.
            rec.error = ErrorInfo{0, 0, "host", std::string("internal error: ") + e.what()};
        }
        // Read before the move below, which leaves rec unspecified. A non-zero result is not a
        // raise, so callers that care also check the result in the record just pushed.
        const bool raised = rec.error.has_value();
        r.operations.push_back(std::move(rec));
        return !raised;
    }

    bool Has(const char* word) const { return std::find(cfg.jobs.begin(), cfg.jobs.end(), word) != cfg.jobs.end(); }

    // The job's window over the whole image: from image offset 0, every
    // block of it (the last one padded with 0xFF by the caller).
    ImagePageInfo WindowOf(std::vector<uint8_t>& bytes, uint32_t blocks) const {
        ImagePageInfo info;
        // end_data_p points at the last byte itself, not past it, so an empty buffer has no valid
        // end and both pointers keep their defaults.
        if (!bytes.empty()) {
            info.beg_data_p = bytes.data();
            info.end_data_p = bytes.data() + bytes.size() - 1;
        }
        info.beg_offset_lo = 0;
        info.first_sector = 0;
        info.num_sectors = blocks;
        return info;
    }

    // On a streaming FPGA program and verify stream the image from the mass
    // storage: the job's position is the image offset of its first block,
    // and the mass storage stands there, its first 16 sectors in the ring,
    // before the job starts.
    void StreamSetUp(ImagePageInfo& info) {
        if (p.fpga.Kind() != fpgasim::FpgaKind::Streaming) return;
        // Widened before multiplying so that positions past 4 GiB survive; 0x120000000, for
        // instance, is handed over as high word 1 and low word 0x20000000.
        const uint64_t pos = uint64_t{info.first_sector} * BlockBytes();
        info.source_mode = SOURCE_MODE_MASS_STORAGE;
        info.stream_pos_hi = static_cast<uint32_t>(pos >> 32);
        info.stream_pos_lo = static_cast<uint32_t>(pos);
        uint64_t ready = 1, at = pos, none = 0;
        p.host.MassStorageCtrl(3, &ready, &at, &none);
    }

    uint32_t ImageBlocks(const std::vector<uint8_t>& bytes) const {
        const uint64_t bb = BlockBytes();
        // Rounds up: 131073 bytes in blocks of 131072 make 2 blocks. With no sector table the
        // device's sector count is used instead.
        return bb == 0 ? Flash()->GetNumSectors() : static_cast<uint32_t>((bytes.size() + bb - 1) / bb);
    }

    int Job(const std::string& word, std::vector<uint8_t>& image) {
        const bool progVerify = Has("program") && Has("verify");
        SimHost& h = p.host;
        // Cleared first so that blank, erase and read do not inherit the code of an earlier
        // program or verify.
        h.CurrentOpSet(0);
        if (word == "blank") return Flash()->BlankCheck();
        if (word == "erase") return Flash()->Erase();
        if (word == "program") {
            h.CurrentOpSet(progVerify ? OP_CODE_PROGRAM_VERIFY : OP_CODE_PROGRAM);
            ImagePageInfo info = WindowOf(image, ImageBlocks(image));
            StreamSetUp(info);
            return Paging() != nullptr ? Paging()->Program(info) : Flash()->Program();
        }
        if (word == "verify") {
            h.CurrentOpSet(progVerify ? OP_CODE_PROGRAM_VERIFY : OP_CODE_VERIFY_READ);
            ImagePageInfo info = WindowOf(image, ImageBlocks(image));
            StreamSetUp(info);
            return Paging() != nullptr ? Paging()->Verify(info) : Flash()->Verify();
        }
        if (word == "read") {
            // Depends on PrepareReadWindow having sized the buffer, because the window spans all
            // the device's sectors.
            ImagePageInfo info = WindowOf(r.readWindow, Flash()->GetNumSectors());
            return Paging() != nullptr ? Paging()->Read(info) : Flash()->Read();
        }
        // An unmatched word does nothing and returns 0, which Jobs takes as passed; IsJobWord
        // tells which words are known.
        return 0;
    }

    // Bytes of one block in the host's linear image, from the sector table.
    uint64_t BlockBytes() const {
        const DEVSECTORS* s = Flash()->GetDevSectors();
        if (s == nullptr) return 0;
        // lastAddr is inclusive, hence the + 1: 0 to 0x1FFFF gives 0x20000. The first sector's
        // size stands for all of them.
        return uint64_t{s->sectors[0].lastAddr.get()} - s->sectors[0].firstAddr.get() + 1;
    }

    // The bytes of the program and verify window. The whole device: the
    // host's image grows in place to the device's data area with 0xFF bytes
    // (its size as the host states it, job string 18, stays the file's).
    // The image's own blocks: the image itself when it is whole blocks; only
    // an image with a last partial block is copied, padded with 0xFF.
    std::vector<uint8_t>* ProgramWindow(std::vector<uint8_t>& padded) {
        // The result points either into the host or at the caller's padded vector, so padded must
        // live as long as the jobs use the window.
        std::vector<uint8_t>* image = &p.host.ImageWindow();
        const uint64_t bb = BlockBytes();
        if (bb == 0) return image;
        // Rounds up to whole blocks: 300000 bytes in blocks of 131072 become 3 blocks, 393216
        // bytes. An empty image stays at 0.
        const uint64_t whole = (image->size() + bb - 1) / bb * bb;
        if (cfg.window == JobWindow::kWholeDevice && (Has("program") || Has("verify"))) {
            // The maximum keeps an image larger than the device from being cut off.
            image->resize(std::max<uint64_t>(whole, bb * Flash()->GetNumSectors()), 0xFF);
            return image;
        }
        if (whole != image->size()) {
            padded.reserve(whole);
            padded.assign(image->begin(), image->end());
            padded.resize(whole, 0xFF);
            image = &padded;
        }
        return image;
    }

    void PrepareReadWindow() {
        // At least as large as the image, so the copy below cannot run past the end.
        const uint64_t size = std::max<uint64_t>(p.host.Image().size(), BlockBytes() * Flash()->GetNumSectors());
        r.readWindow.assign(size, 0xFF);
        std::copy(p.host.Image().begin(), p.host.Image().end(), r.readWindow.begin());
    }

    void Jobs() {
        // The host's job type is known before the algorithm initialises.
        p.host.JobTypeSet(Has("program") ? 1 : 0);
        // The buffer is the whole device before the module sees it: the
        // image bytes a scheme fetches at Initialize are the padded window.
        std::vector<uint8_t> padded;
        std::vector<uint8_t>* image = ProgramWindow(padded);
        // A raise here ends the run without power_down, as power_up was not yet tried; a raise in
        // power_up still gets a power_down.
        if (!Op("initialize", [&] { alg->Initialize(); return 0; })) return;
        if (!Op("power_up", [&] { alg->PowerUp(); return 0; })) {
            Op("power_down", [&] { alg->PowerDown(); return 0; });
            return;
        }
        // IDCheck answers non-zero for a match, while a record's result is 0 for passed, so the
        // value is inverted. The && matters: back() is the record that this Op call has just
        // added.
        bool go = Op("id", [&] { return Flash()->IDCheck() != 0 ? 0 : 1; }) && r.operations.back().result == 0;
        if (Has("read")) PrepareReadWindow();
        for (const auto& word : cfg.jobs) {
            if (!go) break;
            // The ID check has already run above for every job list, so the word adds nothing
            // here.
            if (word == "id") continue;
            go = Op(word.c_str(), [&] { return Job(word, *image); }) && r.operations.back().result == 0;
        }
        // Reached after a failed ID check or job too, so the device is not left powered up.
        Op("power_down", [&] { alg->PowerDown(); return 0; });
    }
};

}  // namespace

RunResult RunJobs(Platform& platform, const RunConfig& config) {
    RunResult r;
    // Module statics would otherwise carry over from an earlier run in the same process.
    ModuleStaticsReset();
    osesim::Kernel kernel;
    const auto end = kernel.RunProcess("host", [&] {
        ModuleSession session(kernel, platform.host, config.startup);
        r.handedOver = session.HandOver(config.handOverTimeout);
        if (r.handedOver) {
            Runner run{platform, config, r, session.Algorithm()};
            run.Jobs();
        } else {
            r.problem = session.Problem();
        }
        // Also runs after a failed hand-over, since module processes may have started by then;
        // both calls return at once when their process ID is 0.
        session.Destroy(config.handOverTimeout);
        session.Unload();
    });
    // An earlier hand-over problem is kept, being closer to the cause.
    if (end.how != osesim::End::Normal && r.problem.empty()) r.problem = "the host process did not end normally: " + end.what;
    // Counted only after Unload, so what remains was not released by the module's own shutdown.
    r.kernelLeft = kernel.Report();
    for (const auto& e : kernel.Exceptions()) r.kernelErrors.push_back(e.process + ": " + e.what);
    for (const auto& e : kernel.Errors()) r.kernelErrors.push_back(e);
    r.poolBlocksLeft = LM_Phapi::PoolLiveBlocks();
    r.runErrors = platform.host.RunErrors();
    // The devices are settled while the kernel, whose clock they run on, still exists.
    for (auto& d : platform.devices) d->Settle();
    for (const auto& f : platform.fpga.Faults()) r.runErrors.push_back("FPGA: " + f);
    if (platform.host.OutstandingBlocks() != 0)
        r.runErrors.push_back(std::to_string(platform.host.OutstandingBlocks()) +
                              " host memory block(s) left allocated by the module");
    return r;
}

}  // namespace hostsim
