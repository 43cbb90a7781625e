// Scheme 141, TI X-Loader and FFX3.0: three regions of the device.
//
//   blocks 0 .. I1 - 1           the image's blocks below the 1st image, on
//                                the good blocks from block 0 up
//   I1 .. I1 + N1 - 1            the 1st image on the good blocks from I1 up,
//                                then padding up to I2 - 1 (not programmed)
//   I2 .. I2 + N2 - 1            the 2nd image on the good blocks from I2 up,
//                                then padding up to F0 - 1 (not programmed)
//   F0 .. device end             a FlashFX Pro 3.0 partition (FlashFxFrame.h)
//                                with R = the bad blocks allowed per socket
//                                reserved at the top, replacements one for
//                                one, the BMP pair
//
// Defaults: I1 0, N1 52, I2 53, N2 56, F0 165 (padding 52 and 109 .. 164).
// BMP header, F = device blocks - F0: V1 = F - (3F >> 7), odd parity in bit
// 31; V2 = main words x pages per block cut to 16 bits, odd parity in bit 15;
// V3 = (3F >> 7), odd parity in bit 15. Map built in sequence from the top
// as scheme 142's, over the R reserved blocks; a replaced block b is entered
// as b - F0 with odd parity in bit 31; listed blocks below F0 take no
// replacement. No ECC; spare area 0xFF.
//
// A socket fails (operation 6) when a region's bad blocks exceed its padding
// or push its blocks onto the next region.
#include <cstdio>

#include "BBSchemeFrame.h"
#include "FlashFxFrame.h"
#include "seams/console.h"

namespace {
constexpr ffx::Design kDesign{"BBMgr_TI_XL_FFX3", "BBMgr_TI_XL_FFX3: dtor\n", false};
constexpr uint32_t kMapArray = 1024;  // entries of the map built per socket
constexpr uint32_t kUnmapped = 0xFFFFFFFFu;

uint32_t PartitionEntry(uint32_t bad, uint32_t from) {
    uint32_t v = bad - from;
    ffx::InsertParityBit(v, 1, 31);
    return v;
}
}  // namespace

class BBMgr_TI_XL_FFX3 : public ffx::Frame {
public:
    BBMgr_TI_XL_FFX3(FFX_CTOR_ARGS) : ffx::Frame(FFX_CTOR_VALUES, kDesign) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_TI_XL_FFX3() override;

    void Initialize() override;
    void BlockNumTranslate(uint32_t block, uint32_t physical[4]) override;
    bool BadBlocksReadNotify() override;
    virtual bool BMPBufferGenerate();
    // True when the host answered a socket report with stop.
    bool MapBlocks();

private:
    // Places count logical blocks from `logical` on the good blocks from
    // `physical` up, all below `limit`; false when they do not fit.
    bool Place(uint32_t s, uint32_t logical, uint32_t count, uint32_t physical, uint32_t limit);
    ffx::Header PartitionHeader() const;

    uint32_t* m_pBlockMap[4] = {};
    uint32_t m_Image1Pad = 0, m_Image2Pad = 0;
    uint32_t m_Image1Start = 0, m_Image2Start = 53, m_FSStart = 165, m_Image1Size = 52, m_Image2Size = 56;
    const char* m_KeyNames[5] = {"TI Parition: 1st Image Start Block", "TI Partition: 2nd Image Start Block",
                                 "TI Partition: FS Image Start Block", "TI Partition: 1st Image Code Size (blocks)",
                                 "TI Partition: 2nd Image Code Size (blocks)"};
    bool m_failed[4] = {};
};

BB_SCHEME_REGISTER(BBMgr_TI_XL_FFX3, 141, "TI X-Loader and FFX3.0", "BBMgr_TI_XL_FFX3");

BBMgr_TI_XL_FFX3::~BBMgr_TI_XL_FFX3() {
    for (uint32_t*& map : m_pBlockMap) {
        if (map != nullptr) m_host_p->MemFree(map);
        map = nullptr;
    }
}

void BBMgr_TI_XL_FFX3::Initialize() {
    BadBlockMgr::Initialize();
    uint32_t* const values[5] = {&m_Image1Start, &m_Image2Start, &m_FSStart, &m_Image1Size, &m_Image2Size};
    const uint32_t defaults[5] = {0, 53, 165, 52, 56};
    for (int i = 0; i < 5; ++i) {
        *values[i] = defaults[i];
        uint32_t v = 0;
        if (m_host_p->SFValueGet(m_KeyNames[i], &v)) *values[i] = v;
    }
    char msg[160];
    std::snprintf(msg, sizeof msg, "1st ptn, start at blk #%u, total #%u blks\n", m_Image1Start, m_Image1Size);
    m_host_p->EvtLogPost(msg);
    std::snprintf(msg, sizeof msg, "2nd ptn, start at blk #%u, total #%u blks\n", m_Image2Start, m_Image2Size);
    m_host_p->EvtLogPost(msg);
    std::snprintf(msg, sizeof msg, "FFX ptn, start at blk #%u\n", m_FSStart);
    m_host_p->EvtLogPost(msg);

    if (!(m_Image1Start < m_Image2Start && m_Image2Start < m_FSStart))
        Refuse(__LINE__, "Image 1 followed by 2 then File System");
    // Each image must fit its gap: the padding is what is left of it.
    if (uint64_t{m_Image1Start} + m_Image1Size > m_Image2Start) {
        std::snprintf(msg, sizeof msg, "The 1st image of %u blocks from block %u runs into the 2nd image at block %u",
                      m_Image1Size, m_Image1Start, m_Image2Start);
        Refuse(__LINE__, msg);
    }
    if (uint64_t{m_Image2Start} + m_Image2Size > m_FSStart) {
        std::snprintf(msg, sizeof msg,
                      "The 2nd image of %u blocks from block %u runs into the file system at block %u", m_Image2Size,
                      m_Image2Start, m_FSStart);
        Refuse(__LINE__, msg);
    }
    if (m_FSStart >= m_dev_blocks) {
        std::snprintf(msg, sizeof msg, "%s %u is not a block of the device (%u blocks)", m_KeyNames[2], m_FSStart,
                      m_dev_blocks);
        Refuse(__LINE__, msg);
    }
    m_Image1Pad = m_Image2Start - m_Image1Start - m_Image1Size;
    m_Image2Pad = m_FSStart - m_Image2Start - m_Image2Size;

    for (uint32_t*& map : m_pBlockMap) {
        if (map == nullptr) map = static_cast<uint32_t*>(m_host_p->MemAlloc(m_dev_blocks * 4));
        if (map == nullptr) Refuse(__LINE__, "Malloc is not successful.", ERR_WORKSPACE);
        for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = kUnmapped;
    }
    for (bool& f : m_failed) f = false;

    for (uint32_t b = m_Image1Start + m_Image1Size; b < m_Image2Start; ++b)
        m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, b, false);
    for (uint32_t b = m_Image2Start + m_Image2Size; b < m_FSStart; ++b)
        m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, b, false);
    SetUpLayout(m_blk_bad_max, kMapArray);
    if (m_BMPLogBlock < m_FSStart) {
        std::snprintf(msg, sizeof msg,
                      "The file system from block %u cannot hold the reserved area of %u blocks and the BMP blocks",
                      m_FSStart, m_RBABlocks);
        Refuse(__LINE__, msg);
    }
}

bool BBMgr_TI_XL_FFX3::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    bool stop = false;
    char line[160];
    for (uint32_t s = 0; s < 4; ++s) {
        m_failed[s] = false;
        const BB_LIST_ENTRY* list = m_bad_blk_list_p[s];
        const uint32_t n = m_bad_blk_listed[s];
        const int dut = static_cast<int>(SocketNumChange(s + 1));
        line[0] = '\0';
        if (n > m_blk_bad_max) {
            std::snprintf(line, sizeof line, "Found too many bad blocks: %u, on DUT%d, max allowed is %u \n", n, dut,
                          m_blk_bad_max);
        } else {
            uint32_t b1 = 0, b2 = 0;
            for (uint32_t j = 0; j < n; ++j) {
                if (list[j].block <= m_Image2Start) ++b1;
                else if (list[j].block <= m_FSStart) ++b2;
            }
            if (b1 > m_Image1Pad)
                std::snprintf(line, sizeof line,
                              "There are too many bad blocks in Image 1 on the device need:%u blocks of padding on DUT%d \n",
                              m_Image1Pad, dut);
            else if (b2 > m_Image2Pad)
                std::snprintf(line, sizeof line,
                              "There are too many bad blocks in Image 2 on the device need:%u blocks of padding on DUT%d \n",
                              m_Image2Pad, dut);
        }
        if (line[0] == '\0') continue;
        m_failed[s] = true;
        if (FailSocket(s, line)) stop = true;
    }
    if (stop || MapBlocks()) return true;
    return BMPBufferGenerate();
}

bool BBMgr_TI_XL_FFX3::Place(uint32_t s, uint32_t logical, uint32_t count, uint32_t physical, uint32_t limit) {
    uint32_t p = physical;
    for (uint32_t l = logical; l < logical + count; ++l, ++p) {
        while (p < limit && InList(s, p)) ++p;
        if (p >= limit) return false;
        m_pBlockMap[s][l] = p;
    }
    return true;
}

// Padding keeps no physical block; a socket whose blocks of one region
// would reach the next fails and keeps none at all.
bool BBMgr_TI_XL_FFX3::MapBlocks() {
    bool stop = false;
    for (uint32_t s = 0; s < 4; ++s) {
        uint32_t* map = m_pBlockMap[s];
        for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = kUnmapped;
        if (m_failed[s]) continue;
        const int dut = static_cast<int>(SocketNumChange(s + 1));
        char line[160] = "";
        if (!Place(s, 0, m_Image1Start, 0, m_Image1Start))
            std::snprintf(line, sizeof line,
                          "There are too many bad blocks below Image 1 on the device for its %u blocks on DUT%d \n",
                          m_Image1Start, dut);
        else if (!Place(s, m_Image1Start, m_Image1Size, m_Image1Start, m_Image2Start))
            std::snprintf(line, sizeof line,
                          "There are too many bad blocks in Image 1 on the device need:%u blocks of padding on DUT%d \n",
                          m_Image1Pad, dut);
        else if (!Place(s, m_Image2Start, m_Image2Size, m_Image2Start, m_FSStart))
            std::snprintf(line, sizeof line,
                          "There are too many bad blocks in Image 2 on the device need:%u blocks of padding on DUT%d \n",
                          m_Image2Pad, dut);
        if (line[0] == '\0') continue;
        for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = kUnmapped;
        m_failed[s] = true;
        if (FailSocket(s, line)) stop = true;
    }
    return stop;
}

ffx::Header BBMgr_TI_XL_FFX3::PartitionHeader() const {
    const uint32_t f = m_dev_blocks - m_FSStart, share = (3 * f) >> 7;
    ffx::Header h{f - share, static_cast<uint16_t>(m_mainarea_sz_words * m_pages_per_blk),
                  static_cast<uint16_t>(share)};
    InsertParityBit(h.v1, 1, 31);
    InsertParityBit(h.v2, 1, 15);
    InsertParityBit(h.v3, 1, 15);
    return h;
}

bool BBMgr_TI_XL_FFX3::BMPBufferGenerate() {
    uint32_t map[kMapArray];
    bool stop = false;
    const ffx::Header h = PartitionHeader();
    for (uint32_t s = 0; s < 4; ++s) {
        m_mapped[s] = false;
        if (m_failed[s]) continue;
        for (uint32_t& e : map) e = ffx::kFreeEntry;
        const int dut = static_cast<int>(SocketNumChange(s + 1));
        if (!CountChecks(s, m_bad_blk_listed[s], dut, stop)) {
            m_failed[s] = true;
            continue;
        }
        if (const char* why = SequentialMap(s, map, m_FSStart, &PartitionEntry)) {
            char line[128];
            std::snprintf(line, sizeof line, "%s on DUT%d \n", why, dut);
            m_failed[s] = true;
            if (FailSocket(s, line)) stop = true;
            continue;
        }
        BuildPages(s, map, h, kMapArray);
    }
    return stop;
}

void BBMgr_TI_XL_FFX3::BlockNumTranslate(uint32_t block, uint32_t physical[4]) {
    if (block >= m_FSStart) {
        Frame::BlockNumTranslate(block, physical);
        return;
    }
    for (uint32_t s = 0; s < 4; ++s)
        physical[s] = m_mapped[s] && m_pBlockMap[s] != nullptr ? m_pBlockMap[s][block] : kNoPhysicalBlock;
}
