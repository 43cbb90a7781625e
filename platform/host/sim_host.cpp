/*
 * Plays the host towards a flash programming module: it answers the module's calls from memory and
 * records what the module did. Set-up fills the image, block lists and socket states; the module's
 * calls then read these and leave traces, reports and log lines behind. Socket states are the
 * shared hub: mismatches and module requests change them, and ActiveDutsUpdate turns them into the
 * DUT mask the simulated FPGA gets. The image serves both direct buffer reads and the padded
 * mass-storage stream that the FPGA pulls through StreamRead. Errors meant to end the module's run
 * leave as a HostError exception.
 */
#include "host/sim_host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "fpga/fpga_map.h"
#include "fpga/sim_fpga.h"
#include "seams/ose.h"

namespace hostsim {

// The FPGA is held by reference and used again in the destructor, so it must outlive this object.
// An empty image is set so that the size text reads "0" before a real one arrives.
SimHost::SimHost(fpgasim::SimFpga& fpga) : m_fpga(fpga), m_workSpace(kDefaultWorkSpace, 0) {
    m_fpga.StreamSet(this);
    ImageSet({});
    BlockListsReset(2048);
    SocketsInJobSet({1, 2, 3, 4});
}

SimHost::~SimHost() {
    // The FPGA was handed this object as its stream, so the link is cut before the image behind it
    // is destroyed.
    m_fpga.StreamSet(nullptr);
    // Blocks the module never returned are released here, so no pointer from MemAlloc may be used
    // after the host is gone.
    for (auto& [block, bytes] : m_blocks) std::free(block);
}

uint64_t SimHost::StreamPadded() const {
    const uint64_t size = m_image.size();
    // Rounds up to whole stream blocks. With the default 139264-byte block, an image of 140000
    // bytes becomes 2 blocks, 278528 bytes. A block size of 0 turns padding off and also avoids
    // the division by zero; an empty image stays at 0.
    return m_streamBlockBytes == 0 ? size : (size + m_streamBlockBytes - 1) / m_streamBlockBytes * m_streamBlockBytes;
}

uint64_t SimHost::StreamLeft(uint64_t pos) const {
    const uint64_t padded = StreamPadded();
    // The comparison comes first because the subtraction is unsigned and would wrap for a position
    // past the end.
    return pos < padded ? padded - pos : 0;
}

uint32_t SimHost::StreamRead(uint64_t pos, uint8_t* buf, uint32_t n) {
    const uint64_t size = m_image.size();
    const uint64_t padded = StreamPadded();
    if (pos >= padded) return 0;
    const uint32_t k = static_cast<uint32_t>(std::min<uint64_t>(n, padded - pos));
    // The position may already lie in the padding, where size - pos would wrap. Example: image 100
    // bytes, padded to 128, read of 64 at 96: k is 32, 4 bytes come from the image and 28 are
    // 0xFF.
    const uint32_t fromImage = pos < size ? static_cast<uint32_t>(std::min<uint64_t>(k, size - pos)) : 0;
    if (fromImage > 0) std::memcpy(buf, m_image.data() + pos, fromImage);
    std::memset(buf + fromImage, 0xFF, k - fromImage);
    return k;
}

void SimHost::Supply(uint32_t which, uint16_t setting, bool apply) {
    // The setting is stored even when it is not applied yet. A later call with the flag set
    // therefore hands over all three settings together, including those that were only stored. The
    // number must be 1 to 3, as it is not checked here.
    m_supplies[which - 1] = setting;
    if (apply && m_lines != nullptr) m_lines->Supplies(m_supplies);
}

// ---------------------------------------------------------------- set-up

void SimHost::SocketsInJobSet(const std::vector<uint32_t>& sockets) {
    // Every record is cleared first, so calling this again also drops the failures and counts of
    // an earlier run.
    for (auto& s : m_sockets) s = SocketRecord{};
    for (uint32_t s : sockets) {
        // Numbers outside 1 to 4 are ignored, and a duplicate just sets the same values again.
        if (s >= 1 && s <= kSockets) {
            m_sockets[s - 1].inJob = true;
            m_sockets[s - 1].state = SKT_STATE_ACTIVE;
        }
    }
    ActiveDutsUpdate();
}

void SimHost::ImageSet(std::vector<uint8_t> image) {
    m_image = std::move(image);
    // Kept as a member because JobStringGet hands out a pointer into it; the next ImageSet may
    // invalidate that pointer. Writing through ImageWindow does not refresh this text, which is
    // why the size must stay as set there.
    m_imageSizeText = std::to_string(m_image.size());
}

void SimHost::BlockListsReset(uint32_t blocks) {
    m_selected[0].assign(blocks, true);
    m_selected[1].assign(blocks, true);
}

// Rebuilds the whole mask from the socket states, so it has to run after any change to them. With
// sockets 1 and 3 active the mask is 8 | 2 = 0x0A.
void SimHost::ActiveDutsUpdate() {
    uint8_t mask = 0;
    for (uint32_t s = 1; s <= kSockets; ++s)
        if (m_sockets[s - 1].state == SKT_STATE_ACTIVE) mask |= SocketDutBit(s);
    m_fpga.ActiveDutsSet(mask);
}

size_t SimHost::OutstandingBlocks() const { return m_blocks.size(); }

uint64_t SimHost::OutstandingBytes() const {
    uint64_t n = 0;
    for (const auto& [block, bytes] : m_blocks) n += bytes;
    return n;
}

bool SimHost::BlockSelected(uint32_t list, uint32_t block) const {
    // Any list number other than BLOCK_LIST_PROGRAM falls into slot 0; BlockSelectSet uses the
    // same mapping, and the two must agree.
    const auto& l = m_selected[list == BLOCK_LIST_PROGRAM ? 1 : 0];
    // A block past the end of the list counts as not selected.
    return block < l.size() && l[block];
}

void SimHost::Trace(TraceEntry::Kind kind, uint32_t a, uint32_t b, uint32_t c) {
    m_trace.push_back(TraceEntry{kind, a, b, c});
}

// Host waits run on simulated time: a count is microseconds.
void SimHost::Delay(uint32_t count) { ose::delay((count + 999) / 1000); }

// ---------------------------------------------------------------- ProgAPI

void SimHost::PowerSupply1Set(uint16_t setting, bool flag) {
    // Traced whether or not the setting is applied; the flag goes into the entry so the two cases
    // can be told apart.
    Trace(TraceEntry::kSupply1, setting, flag);
    Supply(1, setting, flag);
}
void SimHost::PowerSupply2Set(uint16_t setting, bool flag) {
    Trace(TraceEntry::kSupply2, setting, flag);
    Supply(2, setting, flag);
}
void SimHost::PowerSupply3Set(uint16_t setting, bool flag) {
    Trace(TraceEntry::kSupply3, setting, flag);
    Supply(3, setting, flag);
}
uint32_t SimHost::HostQuery3C() { return fpgamap::kHostBase; }
uint32_t SimHost::GangSktBaseAddrGet() { return fpgamap::kGangPort; }
uint32_t SimHost::CompareAddrGet() { return fpgamap::kCompare; }
uint32_t SimHost::CompareMaskAddrGet() { return fpgamap::kCompareMask; }

// ---------------------------------------------------------------- FlashProgAPI

void SimHost::PinSet(uint32_t pin, uint32_t level, uint32_t a, uint32_t b) {
    (void)a;
    (void)b;
    Trace(TraceEntry::kPinSet, pin, level);
    if (m_lines != nullptr) m_lines->PinLevel(pin, level);
}

int SimHost::SysEvtChk() {
    ++m_checks;
    // The count is raised before the test, so a limit of 3 lets three checks pass and stops at the
    // fourth, and 0 stops at the first. Once reached, the stop is repeated on each later check.
    return (m_faults.stopAfterChecks >= 0 && m_checks > m_faults.stopAfterChecks) ? 1 : 0;
}

void SimHost::PinConfigSet(uint32_t pin, uint32_t kind, bool on) { Trace(TraceEntry::kPinConfigSet, pin, kind, on); }

void SimHost::HostDelay34(uint32_t count) {
    Trace(TraceEntry::kDelay34, count);
    // Delay rounds up to the next thousand: 1500 microseconds waits 2 units, 1 waits 1 and 0 waits
    // 0, so a short non-zero wait is not lost.
    Delay(count);
}

void SimHost::HostDelay38(uint32_t count) {
    Trace(TraceEntry::kDelay38, count);
    Delay(count);
}

const char* SimHost::JobStringGet(uint32_t index) {
    // An unknown index yields an empty string and not a null pointer.
    return index == JOB_STRING_IMAGE_SIZE ? m_imageSizeText.c_str() : "";
}

int SimHost::HostQuery50(uint32_t query) { return query == 8 ? m_hostQuery50 : 0; }
uint32_t SimHost::SingleSktBaseAddrGet() { return fpgamap::kSinglePort; }

void SimHost::ControlPinsSet(uint32_t count, uint32_t we, uint32_t re, uint32_t ale, uint32_t cle) {
    // An entry has three fields for five arguments, so the pins are packed in pairs of 16 bits: we
    // 3 and re 5 become 0x00030005. Pin numbers above 0xFFFF would not survive the packing.
    Trace(TraceEntry::kControlPinsSet, count, we << 16 | re, ale << 16 | cle);
}

bool SimHost::MisCompare(DEV_OP_E op, uint8_t dutMask, uint32_t address, uint16_t expected) {
    // The report keeps the mask as received, time-out bits included, while the loop below looks at
    // the low four bits alone.
    m_reports.push_back(MisCompareReport{op, dutMask, address, expected});
    Trace(TraceEntry::kMisCompare, op, dutMask, address);
    // Bits 4..7 carry engine time-out flags and never name a socket.
    for (uint32_t i = 0; i < 4; ++i) {
        if ((dutMask & (1u << i)) == 0) continue;
        // DUT bits run opposite to socket numbers: bit 0 is socket 4 and bit 3 is socket 1, so a
        // mask of 0x09 fails sockets 4 and 1.
        SocketRecord& s = m_sockets[(4 - i) - 1];
        ++s.failuresTotal;
        // The list is capped to bound memory in a badly failing run; failuresTotal keeps counting
        // past the cap.
        if (s.failures.size() < kMaxFailuresKept)
            s.failures.push_back(Failure{op, address, address >> 12, address & 0xFFF, expected});
        s.state = SKT_STATE_OUT;
        s.takenOutByModule = false;  // a failed socket is never put back
    }
    ActiveDutsUpdate();
    // The forced stop comes after the bookkeeping, so the failure is still recorded and the socket
    // is still taken out. Without it, the answer is true as long as at least one socket remains
    // active.
    if (m_faults.miscompareStop) return false;
    for (const auto& s : m_sockets)
        if (s.state == SKT_STATE_ACTIVE) return true;
    return false;
}

bool SimHost::BlockSelectGet(uint32_t list, uint32_t block) {
    // Progress is driven by the module's own questions, so asking twice about a block calls the
    // callback twice.
    if (m_progress && list == BLOCK_LIST_PROGRAM) m_progress(block);
    return BlockSelected(list, block);
}

void SimHost::BlockSelectSet(uint32_t list, uint32_t block, bool on) {
    auto& l = m_selected[list == BLOCK_LIST_PROGRAM ? 1 : 0];
    if (block < l.size()) l[block] = on;
}

void SimHost::HostSet70(uint32_t value) { Trace(TraceEntry::kHostSet70, value); }

void* SimHost::MemAlloc(uint32_t bytes) {
    ++m_allocCount;
    // The call was counted above, so just the Nth request fails and later ones succeed again. The
    // count starts at 1, so a setting of 0 never matches.
    if (m_faults.memFailAfter >= 0 && static_cast<int64_t>(m_allocCount) == m_faults.memFailAfter) return nullptr;
    // malloc(0) may return null, which would look like a lack of memory, so one byte is requested
    // instead. The table still records the 0 bytes asked for.
    void* block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block == nullptr) return nullptr;
    m_blocks.emplace(block, bytes);
    return block;
}

void SimHost::MemFree(void* block) {
    const auto it = m_blocks.find(block);
    // An unknown pointer is recorded as a run error and left alone, since passing it to free would
    // be undefined behaviour. A null pointer ends up here too, because null is never entered in
    // the table.
    if (it == m_blocks.end()) {
        char text[96];
        std::snprintf(text, sizeof text, "MemFree of a block the host did not give or already freed (%p)", block);
        m_runErrors.emplace_back(text);
        return;
    }
    std::free(it->first);
    m_blocks.erase(it);
}

bool SimHost::SFValueGet(const char* name, uint32_t* value) {
    if (name == nullptr) return false;
    // Noted before the lookup, so names that are not set appear in the list as well. The bits are
    // combined, as a name can be asked for both ways.
    m_featuresAsked[name] |= kAskedValue;
    const std::string* text = m_features.Text(name);
    if (text == nullptr) return false;
    const auto v = SpecialFeatures::ParseNumber(*text);
    if (!v) {
        const std::string msg = "Special Feature \"" + std::string(name) + "\" is not a number: '" + *text + "'";
        // A value that is set but malformed ends the call with an exception; false is reserved for
        // a null or unset name.
        ExceptionThrow(ERR_SPECIAL_FEATURE, __LINE__, "host", msg.c_str());
    }
    if (value != nullptr) *value = *v;
    return true;
}

bool SimHost::SFStringGet(const char* name, char** value, uint32_t* bytes) {
    // Outputs are cleared first, so a caller that gets false does not read stale values.
    if (value != nullptr) *value = nullptr;
    if (bytes != nullptr) *bytes = 0;
    if (name == nullptr) return false;
    m_featuresAsked[name] |= kAskedString;
    const std::string* t = m_features.Text(name);
    if (t == nullptr) return false;
    std::string v;
    try {
        v = SpecialFeatures::ValueBytes(*t).value_or(*t);
    } catch (const std::invalid_argument& e) {
        const std::string msg = "Special Feature \"" + std::string(name) + "\": " + e.what();
        ExceptionThrow(ERR_SPECIAL_FEATURE, __LINE__, "host", msg.c_str());
    }
    if (value != nullptr) {
        // A tracked host block, like every other the module is given.
        auto* block = static_cast<char*>(MemAlloc(static_cast<uint32_t>(v.size() + 1)));
        // The block counts as an ordinary allocation: the module must return it through MemFree,
        // and memFailAfter can make it fail.
        if (block == nullptr) {
            const std::string msg = "no host memory for the value of Special Feature \"" + std::string(name) + "\"";
            ExceptionThrow(ERR_WORKSPACE, __LINE__, "host", msg.c_str());
        }
        std::memcpy(block, v.data(), v.size());
        // The terminator is not part of the reported size. "hex:4100" allocates 3 bytes and
        // reports 2; since a value may contain zero bytes, its length must come from the size and
        // not from strlen.
        block[v.size()] = '\0';
        *value = block;
    }
    if (bytes != nullptr) *bytes = static_cast<uint32_t>(v.size());
    return true;
}

void SimHost::EvtLogPost(const char* line) {
    m_eventLog.emplace_back(line != nullptr ? line : "");
    if (m_echo) std::fprintf(stderr, "%s%s", m_eventLog.back().c_str(),
                             (!m_eventLog.back().empty() && m_eventLog.back().back() == '\n') ? "" : "\n");
}

bool SimHost::PinAvailable(uint32_t pin) { return pin != 0 && pin != 0x1F; }

void SimHost::ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* msg) {
    throw HostError(code, line, file != nullptr ? file : "", msg != nullptr ? msg : "");
}

void SimHost::SocketStateSet(uint32_t state, uint32_t socket) {
    if (socket < 1 || socket > kSockets) return;
    SocketRecord& s = m_sockets[socket - 1];
    if (state == SKT_STATE_OUT) {
        // Only an active socket can be taken out by the module. A socket already out after a
        // mismatch keeps takenOutByModule false, so the branch below cannot bring it back.
        if (s.state == SKT_STATE_ACTIVE) {
            s.state = SKT_STATE_OUT;
            s.takenOutByModule = true;
        }
    } else if (state == SKT_STATE_ACTIVE) {
        // Only a socket the module itself took out comes back.
        if (s.state == SKT_STATE_OUT && s.takenOutByModule) {
            s.state = SKT_STATE_ACTIVE;
            s.takenOutByModule = false;
        }
    }
    ActiveDutsUpdate();
}

const uint32_t* SimHost::CurrentOpGet() { return m_currentOp; }

uint32_t SimHost::SocketStateGet(uint32_t socket) {
    return (socket >= 1 && socket <= kSockets) ? m_sockets[socket - 1].state : 0;
}

uint32_t SimHost::WorkSpaceGet(void** addr) {
    // The pointer stays valid until WorkSpaceSizeSet replaces the buffer; a work space of size 0
    // gives null.
    if (addr != nullptr) *addr = m_workSpace.empty() ? nullptr : m_workSpace.data();
    return static_cast<uint32_t>(m_workSpace.size());
}

uint32_t SimHost::ImageBufGet(uint64_t offset, void* buf, uint32_t length) {
    // Unlike StreamRead this adds no padding: a read across the end is cut short, and one starting
    // at or past the end returns 0.
    if (buf == nullptr || offset >= m_image.size()) return 0;
    const uint64_t n = std::min<uint64_t>(length, m_image.size() - offset);
    std::memcpy(buf, m_image.data() + offset, n);
    return static_cast<uint32_t>(n);
}

void SimHost::ReadPhaseNotify(uint32_t phase) { Trace(TraceEntry::kReadPhase, phase); }

uint32_t SimHost::RegAddrGet(uint32_t index) {
    if (!fpgamap::IsKnownIndex(index)) {
        const std::string msg = "RegAddrGet: no host register of index " + std::to_string(index);
        ExceptionThrow(ERR_PARAM_RANGE, __LINE__, "host", msg.c_str());
    }
    return fpgamap::RegAddr(index);
}

void SimHost::BadBlockScanNotify(uint32_t phase) { Trace(TraceEntry::kBadBlockScan, phase); }
void SimHost::PowerStateNotify(uint32_t on) { Trace(TraceEntry::kPowerState, on); }
void SimHost::BlockSelectCommit() { ++m_commits; }
uint32_t SimHost::JobTypeGet() { return m_jobType; }

bool SimHost::MassStorageCtrl(uint32_t cmd, uint64_t* a, uint64_t* b, uint64_t* c) {
    (void)c;
    switch (cmd) {
        case 1:  // state: ready, with its sectors loaded from the position
            m_fpga.MassStoragePrefetch(m_msPosition);
            if (a != nullptr) *a = 1;
            if (b != nullptr) *b = m_msPosition;
            return true;
        case 3:  // seek
            // A position equal to the image size is accepted, which is where a complete transfer
            // ends. On refusal the stored position is unchanged.
            if (b == nullptr || *b > m_image.size()) return false;
            m_msPosition = *b;
            m_fpga.MassStoragePrefetch(m_msPosition);
            return true;
        case 2:  // position reached
            if (b == nullptr || *b > m_image.size()) return false;
            // Records the position without loading sectors, unlike the seek; a following state
            // query prefetches from here.
            m_msPosition = *b;
            return true;
        default:
            return false;
    }
}

}  // namespace hostsim
