// Scheme 267, Skip Avaya: the plain skip rule from block 0 over an image of
// up to 16 partitions (keys "QMP Partition N Start/End/Length", N = 1 .. 16,
// optional; device blocks, End inclusive), the gaps between the partitions'
// data out of the program list, and block 0, page 0 of each socket replaced
// by that socket's partition header:
//
//   main 0 .. 3        magic 0xB005F1AD, little-endian (AD F1 05 B0)
//   main 4 .. 7        entry count 9
//   main 8 + 28k       offset of entry k on this socket's device (main bytes)
//   main 12 + 28k      Length of partition k + 1 x block main bytes
//   main 16 + 28k      size: from the offset through the end of the entry's
//                      last physical block (the translated End)
//   main 20 + 28k      name, 16 bytes, NUL-padded: boot1 boot2 ctrl nvdata
//                      k0 k1 root0 root1 AvayaFS (partitions 1 .. 9)
//   main 260 .. 427    0;   main 428 .. end  0xFF
//   spare 0 0xFF, spare 1 .. 2  85 19
//   spare q*S/4 + 3    13 BCH bytes (GF(2^13), t = 8, bit 7 first, x^103
//                      in bit 7 of the first byte) over main 512q .. 512q +
//                      511 scaled to the page (q*M/4), q = 0 .. 3
//   every other spare byte 0xFF
//
// Entry 0 starts at partition 1's translated Start; every later entry starts
// where the one before ends. All words little-endian.
#include <cstdio>
#include <cstring>

#include "BBMgr_PartitionMaps.h"
#include "BBMgr_Skip.h"
#include "BBSchemeFrame.h"
#include "BchEngine.h"
#include "LM_Phapi.h"
#include "seams/console.h"

namespace {
constexpr uint32_t kParts = 16, kEntries = 9, kHeaderBytes = 428;
constexpr uint32_t kUnused = 0xFFFFFFFFu;
constexpr const char* kFile = "BBMgr_Skip_Avaya";
constexpr const char* kNames[kEntries] = {"boot1", "boot2", "ctrl", "nvdata", "k0", "k1", "root0", "root1", "AvayaFS"};

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

class BBMgr_Skip_Avaya : public BBMgr_Skip {
public:
    using BBMgr_Skip::BBMgr_Skip;
    using BBMgr_Skip::BlockNumTranslate;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_Skip_Avaya() override;

    void Initialize() override;
    bool BadBlocksReadNotify() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;
    int GenerateHead();

private:
    bool Used(uint32_t n) const { return m_start[n] != kUnused; }
    [[noreturn]] void Refuse(uint16_t line, const char* msg) const {
        partlayer::Raise(*m_host_p, ERR_SPECIAL_FEATURE, line, kFile, msg);
    }
    void CheckSettings() const;
    void DeselectDown(uint64_t from, uint64_t downTo);  // from .. downTo, descending; empty when from < downTo
    uint64_t DataEnd(uint32_t n) const { return uint64_t{m_start[n]} + m_length[n]; }
    uint8_t* Take(uint32_t bytes);

    uint32_t m_start[kParts] = {}, m_end[kParts] = {}, m_length[kParts] = {};
    uint32_t m_blocksize = 0;
    uint8_t* m_head = nullptr;        // four headers of kHeaderBytes
    uint8_t* m_page[4] = {};
    bool m_hasHead[4] = {};
};

BB_SCHEME_REGISTER(BBMgr_Skip_Avaya, 267, "Skip Avaya", "BBMgr_Skip_Avaya");

BBMgr_Skip_Avaya::~BBMgr_Skip_Avaya() {
    for (uint8_t* p : m_page)
        if (p != nullptr) m_host_p->MemFree(p);
    if (m_head != nullptr) m_host_p->MemFree(m_head);
    dbgprintf("BBMgr_Skip: dtor\n");
}

uint8_t* BBMgr_Skip_Avaya::Take(uint32_t bytes) {
    void* p = m_host_p->MemAlloc(bytes);
    if (p == nullptr) Refuse(__LINE__, "Out of memory for the partition header pages");
    return static_cast<uint8_t*>(p);
}

// What the header and the gap rules need and the contiguity check does not
// catch: partition 1 with a Start, partitions 1 .. 9 with an End, no used
// partition after an unused one, End not below Start and inside the device,
// Length not above the span.
void BBMgr_Skip_Avaya::CheckSettings() const {
    char msg[96];
    if (!Used(0)) Refuse(__LINE__, "QMP Partition 1 Start is missing.");
    bool gap = false;
    for (uint32_t n = 0; n < kParts; ++n) {
        const int k = static_cast<int>(n + 1);
        if (!Used(n)) {
            gap = true;
            continue;
        }
        if (gap) {
            std::snprintf(msg, sizeof msg, "QMP Partition %d is used after an unused partition.", k);
            Refuse(__LINE__, msg);
        }
        if (m_end[n] == kUnused && n < kEntries) {
            std::snprintf(msg, sizeof msg, "QMP Partition %d End is missing.", k);
            Refuse(__LINE__, msg);
        }
        if (m_end[n] == kUnused) continue;
        if (m_end[n] < m_start[n]) {
            std::snprintf(msg, sizeof msg, "QMP Partition %d End is below its Start.", k);
            Refuse(__LINE__, msg);
        }
        if (m_end[n] >= m_dev_blocks) {
            std::snprintf(msg, sizeof msg, "QMP Partition %d End exceeds device size.", k);
            Refuse(__LINE__, msg);
        }
        if (m_length[n] > m_end[n] - m_start[n] + 1) {
            std::snprintf(msg, sizeof msg, "QMP Partition %d Length exceeds its span.", k);
            Refuse(__LINE__, msg);
        }
    }
}

void BBMgr_Skip_Avaya::DeselectDown(uint64_t from, uint64_t downTo) {
    for (uint64_t b = from + 1; b > downTo; --b) m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, static_cast<uint32_t>(b - 1), false);
}

void BBMgr_Skip_Avaya::Initialize() {
    BadBlockMgr::Initialize();
    char key[48];
    for (uint32_t n = 0; n < kParts; ++n) {
        const int k = static_cast<int>(n + 1);
        m_start[n] = kUnused, m_end[n] = kUnused, m_length[n] = 0;
        std::snprintf(key, sizeof key, "QMP Partition %d Start", k);
        m_host_p->SFValueGet(key, &m_start[n]);
        std::snprintf(key, sizeof key, "QMP Partition %d End", k);
        m_host_p->SFValueGet(key, &m_end[n]);
        std::snprintf(key, sizeof key, "QMP Partition %d Length", k);
        m_host_p->SFValueGet(key, &m_length[n]);
    }
    if (m_mainarea_sz_bytes < 2048 || m_spare_sz_bytes < 64)
        Refuse(__LINE__, "Page Size is not supported: the partition header needs 2048 main and 64 spare bytes");
    CheckSettings();
    const uint64_t last = m_dev_blocks - 1;
    for (uint32_t j = kParts; j >= 1; --j) {
        const uint32_t n = j - 1;
        if (!Used(n)) {
            if (j >= 2 && Used(n - 1)) DeselectDown(last, DataEnd(n - 1));
        } else {
            if (j == kParts) DeselectDown(last, DataEnd(n));
            if (m_start[n] > 0) DeselectDown(uint64_t{m_start[n]} - 1, j >= 2 ? DataEnd(n - 1) : 0);
        }
        m_host_p->BlockSelectCommit();
    }
    m_blocksize = m_pages_per_blk * m_mainarea_sz_bytes;
    dbgprintf("m_blocksize = 0x%X\n", m_blocksize);
    m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, 0, true);
    m_host_p->BlockSelectCommit();
    char line[96];
    for (uint32_t n = 0; n + 1 < kParts && Used(n) && Used(n + 1); ++n) {
        if (m_start[n + 1] == m_end[n] + 1) continue;
        m_host_p->EvtLogPost("BBMgr_Skip_Avaya::Initialize===> Partition table check failed!");
        std::snprintf(line, sizeof line, "Partition %d start %d not contiguous with Parition %d end %d\n",
                      static_cast<int>(n + 1), static_cast<int>(m_start[n + 1]), static_cast<int>(n),
                      static_cast<int>(m_end[n]));
        m_host_p->EvtLogPost(line);
        m_host_p->ExceptionThrow(ERR_ADDR_RANGE, __LINE__, _BBFileName, nullptr);
    }
    if (m_head == nullptr) {
        m_head = Take(4 * kHeaderBytes);
        std::memset(m_head, 0, 4 * kHeaderBytes);
    }
    for (uint8_t*& p : m_page) {
        if (p != nullptr) continue;
        p = Take(m_page_sz_bytes);
        std::memset(p, 0xFF, m_page_sz_bytes);
    }
}

bool BBMgr_Skip_Avaya::BadBlocksReadNotify() {
    const bool base = BadBlockMgr::BadBlocksReadNotify();
    if (!base) GenerateHead();
    return base;
}

// A socket out of the job, or one whose translation ran out of blocks, gets
// no header.
int BBMgr_Skip_Avaya::GenerateHead() {
    if (m_head == nullptr) return 0;
    std::memset(m_head, 0, 4 * kHeaderBytes);
    uint32_t first[4], end[kEntries][4];
    BlockNumTranslate(m_start[0], first);
    for (uint32_t k = 0; k < kEntries; ++k) {
        if (Used(k))
            BlockNumTranslate(m_end[k], end[k]);
        else
            for (uint32_t& e : end[k]) e = kNoPhysicalBlock;
    }
    if (!LM_Phapi::m_initialized) LM_Phapi::Initialize();
    const unsigned active = LM_Phapi::ActiveDUTMaskGet();
    for (uint32_t s = 0; s < 4; ++s) {
        m_hasHead[s] = false;
        if ((active & (1u << s)) == 0 || first[s] == kNoPhysicalBlock) continue;
        bool complete = true;
        for (uint32_t k = 0; k < kEntries; ++k) complete = complete && (!Used(k) || end[k][s] != kNoPhysicalBlock);
        if (!complete) continue;
        uint8_t* h = m_head + s * kHeaderBytes;
        Put32(h, 0xB005F1ADu);
        Put32(h + 4, kEntries);
        uint32_t offset = first[s] * m_blocksize, size = 0;
        for (uint32_t k = 0; k < kEntries && Used(k); ++k) {
            if (k > 0) offset += size;
            size = (end[k][s] - offset / m_blocksize + 1) * m_blocksize;
            uint8_t* e = h + 8 + 28 * k;
            Put32(e, offset);
            Put32(e + 4, m_length[k] * m_blocksize);
            Put32(e + 8, size);
        }
        for (uint32_t k = 0; k < kEntries; ++k) std::memcpy(h + 20 + 28 * k, kNames[k], std::strlen(kNames[k]));
        m_hasHead[s] = true;
    }
    return 0;
}

void BBMgr_Skip_Avaya::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                   ImagePageInfo& info) {
    BBMgr_Skip::PageDataGet(block, page, mode, data, info);
    if (block != 0 || page != 0 || m_head == nullptr) return;
    const bch::Code& code = bch::T8Msb();
    const uint32_t m = m_mainarea_sz_bytes, sq = m_spare_sz_bytes / 4;
    for (uint32_t s = 0; s < 4; ++s) {
        if (!m_hasHead[s]) {
            data[s] = nullptr;
            continue;
        }
        uint8_t* buf = m_page[s];
        std::memset(buf, 0xFF, m_page_sz_bytes);
        std::memcpy(buf, m_head + s * kHeaderBytes, kHeaderBytes);
        uint8_t* spare = buf + m;
        spare[1] = 0x85;
        spare[2] = 0x19;
        for (uint32_t q = 0; q < 4; ++q)
            code.Encode(std::span<const uint8_t>(buf + q * (m / 4), 512), std::span<uint8_t>(spare + q * sq + 3, 13));
        data[s] = buf;
    }
    mode = DATA_MODE_SET;
}
