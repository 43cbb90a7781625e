// Scheme 95, GBBM v2.2 for SMD Image Format: the device divided into areas
// by "UBA area: Start block", "Unlocked area: Start block" and the RBA
// ("RBA area: Start block" / "Number of blocks", ending at the last device
// block). Image block n goes to block UBA start + n; a bad one is replaced
// by a good RBA block (locked area from the top down, unlocked area from the
// bottom up). Six logical blocks follow the image, the PCB blocks of each
// socket: 0, 1 the reserved blocks, 2, 3 the UPCB blocks (the four lowest
// good RBA blocks), 4, 5 the LPCB blocks (the highest good block and the
// next one below it). Areas, signature and map layouts: GbbmLayout.h.
//
// Seven pages per socket (kind):
//   0 signature "ULOCKPCH" naming the second UPCB
//   5 signature "ULOCKPCH" naming the first UPCB
//   2 signature "LOCKPCHD" naming the second LPCB
//   1 partition page:
//       0  "XSRPARTI"    8  00 10 01 00    12  partition count (u32)
//       16 + 16j  ID, 20 + 16j  Attribute, 24 + 16j  Start, 28 + 16j  Length
//       (u32 each, partition j + 1), then 0xFF
//   3 unlocked-area map (unlocked start <= bad block < RBA start)
//   4 locked-area map (bad block < unlocked start); replacement - RBA start
//   6 EPIA page: 0 "EPIAID" (u32), 4 "EPIASize" (u32), 8 .. 259 "EPIAInf1",
//     260 .. 511 "EPIAInf2" (0xFF where the text ends), then 0xFF
// Numbers little-endian. On a 16-bit bus whose host answers HostQuery50(8)
// with 0 every page is stored with the bytes of each pair exchanged.
//
// Spare of a generated page:
//   512 + 16:  page number (kinds 0, 2, 3: RBA start x pages, (last block) x
//              pages, RBA start x pages + 2) and the tail with the Hamming
//              code of the 512 main bytes (GbbmLayout.h); kind 1 all 0xFF
//   1024 + 32 (16-bit): bytes 5 and 21 0xFE
//   2048 main bytes: byte 5 0xFE
//
// Pages of the PCB blocks (k = logical PCB block; everything else blank):
//   512 + 16:  k2 p0-1 kind 0, p4.. kind 3; k4 p0-1 kind 2, p2-3 kind 1,
//              p4.. kind 4
//   1024 + 32: k2 p0 kind 0, p2-3 kind 3; k4 p0 kind 2, p1 kind 1, p2-3
//              kind 4; each with main bytes 0 .. 511 written twice
//   2048 main bytes, four 512-byte sectors, sectors 0-1 | 2-3:
//              k2 p0 kind 0 | kind 6, p1 kind 3 bytes 0-511 | 512-1023
//              k3 p0 kind 5 | kind 6, p1 as k2 p1
//              k4 p0 kind 2 | kind 1, p1 kind 4 bytes 0-511 | 512-1023
//              spare piece s (bytes 16s .. 16s + 15): the source page's first
//              16 spare bytes as stored, bytes 8 .. 10 the inverted Hamming
//              code of sector s; 0xFF for a blank sector; spare bytes 64 ..
//              the end 0xFF
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BBMgr_GBBM22.h"
#include "BBSchemeFrame.h"
#include "LM_Phapi.h"
#include "seams/console.h"
#include "seams/ose.h"

BB_SCHEME_REGISTER(BBMgr_GBBM22_SMDImageFormat, 95, "GBBM v2.2 for SMD Image Format", "BBMgr_GBBM22_SMDImageFormat");

namespace {

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

constexpr uint32_t kMinRba = BBMgr_GBBM22_SMDImageFormat::kPcbBlocks;
constexpr uint32_t kEpiaTextBytes = 252;

// A socket still in the job. One already out (failed at the scan, or never
// in) is not reported again when the pages are rebuilt.
bool InJob(uint32_t socket) {
    if (!LM_Phapi::m_initialized) LM_Phapi::Initialize();
    return (LM_Phapi::ActiveDUTMaskGet() & (1u << socket)) != 0;
}

}  // namespace

BBMgr_GBBM22_SMDImageFormat::BBMgr_GBBM22_SMDImageFormat(
    const char* className, uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
    uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
    uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
    uint32_t wholeUserDataSize, uint32_t markOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords, flashApi, dataWidth,
                  dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize, markOffset),
      m_class_name(className), m_bus_width(dataWidth) {
    for (auto& socket : m_pcb)
        for (uint32_t& b : socket) b = kNoPhysicalBlock;
    std::memset(m_EPIAInf, 0xFF, sizeof m_EPIAInf);
    dbgprintf("%s::ctor\n", m_class_name);
}

BBMgr_GBBM22_SMDImageFormat::~BBMgr_GBBM22_SMDImageFormat() {
    for (uint8_t*& p : m_out_page_p) ose::heap_free(p);
    ose::heap_free(m_blank_page_p);
    ose::heap_free(m_part_rec_p);
    dbgprintf("%s: dtor\n", m_class_name);
}

void BBMgr_GBBM22_SMDImageFormat::RaiseHere(uint32_t code, uint16_t line, const char* msg) const {
    m_host_p->ExceptionThrow(code, line, m_class_name, msg);
    std::abort();  // ExceptionThrow never returns
}

// ---------------------------------------------------------------- Initialize

void BBMgr_GBBM22_SMDImageFormat::InitializePartInfo() {
    SFValueGetPrivate("NumOfPartEntry", &m_NumOfPartEntry, __LINE__, m_class_name);
    if (m_NumOfPartEntry > kPartitions) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "NumOfPartEntry %u exceeds the %u partition entries", m_NumOfPartEntry,
                      kPartitions);
        RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, msg);
    }
    static constexpr const char* kFields[4] = {"ID", "Attribute", "Start", "Length"};
    char key[40];
    for (uint32_t n = 0; n < m_NumOfPartEntry; ++n) {
        uint32_t* values[4] = {&m_partitions[n].id, &m_partitions[n].attribute, &m_partitions[n].start,
                               &m_partitions[n].length};
        for (uint32_t f = 0; f < 4; ++f) {
            std::snprintf(key, sizeof key, "Partition %u %s", n + 1, kFields[f]);
            SFValueGetPrivate(key, values[f], __LINE__, m_class_name);
        }
    }
}

// Which supply table serves the page geometry. The two combinations that
// would not fit a 2048-byte main area with 64 spare bytes, and a spare too
// small for the pieces the table writes, are refused here.
void BBMgr_GBBM22_SMDImageFormat::CheckGeometry() {
    const uint32_t words = m_mainarea_sz_words;
    uint32_t spareNeeded = 0;
    char msg[128];
    if (words == 512 && m_bus_width == 8)
        m_geometry = Geometry::kMain512Bus8, spareNeeded = 16;
    else if (words == 512 && m_bus_width == 16)
        m_geometry = Geometry::kMain512Bus16, spareNeeded = 32;
    else if (words == 1024 && m_bus_width == 16)
        m_geometry = Geometry::kMain1024Bus16, spareNeeded = 4 * gbbm::kPieceBytes;
    else if (words == 2048 && m_bus_width == 8)
        m_geometry = Geometry::kMain2048Bus8, spareNeeded = 4 * gbbm::kPieceBytes;
    else if (words == 1024 || words == 2048) {
        std::snprintf(msg, sizeof msg, "Page geometry not supported: %u main words on a %u-bit bus", words,
                      static_cast<unsigned>(m_bus_width));
        RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, msg);
    } else
        m_geometry = words == 256 ? Geometry::kMain256 : Geometry::kUndefined;
    if (m_spare_sz_bytes < spareNeeded) {
        std::snprintf(msg, sizeof msg, "Spare area of %u bytes is too small for the control-block pages (%u needed)",
                      m_spare_sz_bytes, spareNeeded);
        RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, msg);
    }
}

// The 28 page buffers from the host work space, kind by kind in the order
// 0, 1, 3, 4, 2, 6, 5, four sockets each; the blank page, the output pages
// and the partition records from the module heap (kept by a second call).
void BBMgr_GBBM22_SMDImageFormat::CarveBuffers() {
    m_pcb_page_sz = m_dev_word_size * (m_mainarea_sz_words + m_spare_sz_words);
    void* space = nullptr;
    const uint32_t spaceBytes = m_host_p->WorkSpaceGet(&space);
    const uint64_t need = uint64_t{kKinds} * 4 * m_pcb_page_sz;
    if (space == nullptr || spaceBytes < need) {
        char msg[112];
        std::snprintf(msg, sizeof msg, "Work space too small for the control-block pages (%u bytes, %llu needed)",
                      spaceBytes, static_cast<unsigned long long>(need));
        RaiseHere(ERR_WORKSPACE, __LINE__, msg);
    }
    static constexpr uint32_t kSlotOrder[kKinds] = {0, 1, 3, 4, 2, 6, 5};
    uint8_t* at = static_cast<uint8_t*>(space);
    for (uint32_t kind : kSlotOrder)
        for (uint32_t i = 0; i < 4; ++i, at += m_pcb_page_sz) m_page[kind][i] = at;
    std::memset(space, 0xFF, need);

    const auto take = [&](uint8_t*& p, size_t bytes) {
        if (p == nullptr) p = static_cast<uint8_t*>(ose::heap_alloc(bytes));
        if (p == nullptr) RaiseHere(ERR_WORKSPACE, __LINE__, "No enough memory for the control-block pages");
    };
    for (uint8_t*& p : m_out_page_p) {
        take(p, m_pcb_page_sz);
        std::memset(p, 0xFF, m_pcb_page_sz);
    }
    take(m_blank_page_p, m_pcb_page_sz);
    std::memset(m_blank_page_p, 0xFF, m_pcb_page_sz);
    uint8_t* records = reinterpret_cast<uint8_t*>(m_part_rec_p);
    take(records, sizeof(PartRecord) * kPartitions);
    m_part_rec_p = reinterpret_cast<PartRecord*>(records);
}

void BBMgr_GBBM22_SMDImageFormat::Initialize() {
    char line[112];
    InitializePartInfo();

    // The lists are sized by the RBA before the base makes them.
    uint32_t rbaSize = 0;
    SFValueGetPrivate("Unlocked area: Start block", &m_areas.unlockedStart, __LINE__, m_class_name);
    SFValueGetPrivate(m_spec_func_RBA_size, &rbaSize, __LINE__, m_class_name);
    // A second Initialize keeps the lists of the first: they cannot grow.
    if (const char* fault =
            gbbm::RbaSizeFault(rbaSize, kMinRba, m_dev_blocks, m_lists_made, m_lists_max, line, sizeof line))
        RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, fault);
    m_blk_bad_max = rbaSize - kMinRba;
    BadBlockMgr::Initialize();
    if (!m_lists_made) m_lists_max = m_blk_bad_max, m_lists_made = true;

    CheckGeometry();
    CarveBuffers();

    SFValueGetPrivate(m_spec_func_RBA_start, &m_areas.rbaStart, __LINE__, m_class_name);
    SFValueGetPrivate(m_spec_func_RBA_size, &m_areas.rbaSize, __LINE__, m_class_name);
    std::snprintf(line, sizeof line, "m_usRBAStartNo=%d, m_usRBABlkAmount=%d", static_cast<int>(m_areas.rbaStart),
                  static_cast<int>(m_areas.rbaSize));
    m_host_p->EvtLogPost(line);
    SFValueGetPrivate(m_spec_func_UBA_start, &m_areas.ubaStart, __LINE__, m_class_name);
    std::snprintf(line, sizeof line, "m_usUBAStartNo=%d", static_cast<int>(m_areas.ubaStart));
    m_host_p->EvtLogPost(line);
    std::snprintf(line, sizeof line, "m_UnlockedAreaStartBlk=%d", static_cast<int>(m_areas.unlockedStart));
    m_host_p->EvtLogPost(line);

    SFValueGetPrivate("EPIAID", &m_EPIAID, __LINE__, m_class_name);
    SFValueGetPrivate("EPIASize", &m_EPIASize, __LINE__, m_class_name);
    std::memset(m_EPIAInf, 0xFF, sizeof m_EPIAInf);
    static constexpr const char* kInf[2] = {"EPIAInf1", "EPIAInf2"};
    for (uint32_t n = 0; n < 2; ++n) {
        char* text = nullptr;
        uint32_t bytes = 0;
        if (!m_host_p->SFStringGet(kInf[n], &text, &bytes) || text == nullptr) continue;
        std::memcpy(m_EPIAInf + n * kEpiaTextBytes, text, strnlen(text, kEpiaTextBytes));
        m_host_p->MemFree(text);
    }

    if (const char* fault = gbbm::AreaFault(m_areas, m_dev_blocks, m_img_blocks))
        RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, fault);
    // UBA start lies below the RBA here (the checks above).
    const uint64_t before = uint64_t{m_areas.ubaStart} + m_areas.rbaSize;
    if (m_img_blocks < before) {
        std::snprintf(line, sizeof line, "Image blks %u are fewer than UBA start plus RBA size (%llu)", m_img_blocks,
                      static_cast<unsigned long long>(before));
        RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, line);
    }
    m_ImageAreaBlks = m_img_blocks - static_cast<uint32_t>(before);

    for (uint32_t b = m_areas.rbaStart; b < m_areas.rbaStart + kPcbBlocks; ++b) {
        m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, b, true);
        m_host_p->BlockSelectSet(BLOCK_LIST_ERASE, b, true);
    }
    m_host_p->BlockSelectCommit();
}

// ---------------------------------------------------------------- blocks

bool BBMgr_GBBM22_SMDImageFormat::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    return PCBBufferGenerate() != 0;
}

int BBMgr_GBBM22_SMDImageFormat::CalculateReplacementBlks() {
    int result = 0;
    char line[96];
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t n = m_bad_blk_listed[i];
        if (n > m_blk_bad_max) {
            for (uint32_t& b : m_pcb[i]) b = kNoPhysicalBlock;
            if (!InJob(i)) continue;
            std::snprintf(line, sizeof line, "Reserved block array too small, need:%d blocks on DUT%d \n",
                          static_cast<int>(n), static_cast<int>(i + 1));
            m_host_p->EvtLogPost(line);
            if (!m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << i), 0, 1)) result = 1;
            continue;
        }
        uint32_t* pcb = m_pcb[i];
        if (!gbbm::PlaceRba(List(i), m_areas, m_dev_blocks, std::span<uint32_t>(pcb, 4),
                            std::span<uint32_t>(pcb + 4, 2)))
            RaiseHere(ERR_ALGORITHM, __LINE__, "RBA table overflow");
        dbgprintf(" m_first_UPCB_blk[%d] = %d m_first_LPCB_blk[%d] = %d\n", static_cast<int>(i),
                  static_cast<int>(pcb[2]), static_cast<int>(i), static_cast<int>(pcb[4]));
    }
    return result;
}

void BBMgr_GBBM22_SMDImageFormat::BlockNumTranslate(uint32_t block, uint32_t physical[4]) {
    if (NumBlocksProgGet() < block) RaiseHere(ERR_ADDR_RANGE, __LINE__, nullptr);
    if (block >= m_ImageAreaBlks) {
        const uint32_t k = block - m_ImageAreaBlks;
        if (k >= kPcbBlocks) RaiseHere(ERR_ADDR_RANGE, __LINE__, nullptr);
        for (uint32_t i = 0; i < 4; ++i) physical[i] = m_pcb[i][k];
        return;
    }
    uint64_t p = uint64_t{block} + m_areas.ubaStart;
    if (m_areas.ubaStart <= m_areas.rbaStart && m_areas.rbaStart <= p) p += m_areas.rbaSize;
    for (uint32_t i = 0; i < 4; ++i) {
        if (p >= m_dev_blocks) RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, "effective block number exceeds device size");
        bool listed = false;
        const uint32_t r = gbbm::Replacement(List(i), static_cast<uint32_t>(p), &listed);
        // A block listed after the replacements were placed has none yet:
        // it is left out rather than written to block 0.
        physical[i] = !listed ? static_cast<uint32_t>(p) : r != 0 ? r : NoPhysicalBlock(i, block);
    }
}

uint32_t BBMgr_GBBM22_SMDImageFormat::NumWordsProgPerPageGet(uint32_t block, uint32_t page) {
    (void)page;
    if (m_spare_area_prog == 0 && block < m_ImageAreaBlks) return m_mainarea_sz_words;
    return m_mainarea_sz_words + m_spare_sz_words;
}

uint32_t BBMgr_GBBM22_SMDImageFormat::NumWordsReadPerPageGet(uint32_t block, uint32_t page) {
    (void)block, (void)page;
    return m_spare_area_prog != 0 ? m_mainarea_sz_words + m_spare_sz_words : m_mainarea_sz_words;
}

// ---------------------------------------------------------------- generated pages

uint32_t BBMgr_GBBM22_SMDImageFormat::MapRoom() const {
    // 512-word pages carry the map's first sector only; 2048-byte main areas
    // carry its first two sectors.
    switch (m_geometry) {
        case Geometry::kMain1024Bus16:
        case Geometry::kMain2048Bus8: return 2 * gbbm::kMapEntriesPerSector;
        default: return gbbm::kMapEntriesPerSector;
    }
}

void BBMgr_GBBM22_SMDImageFormat::UnsupportedPage(uint16_t line) const {
    if (m_geometry == Geometry::kMain256) RaiseHere(ERR_ALGORITHM, line, "Under development.");
    dbgprintf("m_page_size = %d\n", static_cast<int>(m_mainarea_sz_words));
    RaiseHere(ERR_ALGORITHM, line, "Not defined spare area.");
}

void BBMgr_GBBM22_SMDImageFormat::SetSpareAreaValues(uint8_t* main, uint8_t* spare, uint8_t kind) {
    uint32_t pageNumber = 0;
    if (kind == 0) pageNumber = m_areas.rbaStart * m_pages_per_blk;
    if (kind == 2) pageNumber = (m_dev_blocks - 1) * m_pages_per_blk;
    if (kind == 3) pageNumber = m_areas.rbaStart * m_pages_per_blk + 2;
    gbbm::SpareSmall8(std::span<uint8_t, 16>(spare, 16), std::span<const uint8_t, gbbm::kSectorBytes>(main, 512),
                      kind, pageNumber);
}

void BBMgr_GBBM22_SMDImageFormat::SetSpareAreaValuesLargeDW(uint8_t* main, uint8_t* spare, uint8_t kind) {
    (void)main;
    if (kind >= kKinds) {
        dbgprintf("special_block = %d\n", static_cast<int>(kind));
        RaiseHere(ERR_ALGORITHM, __LINE__, "Not a special block.");
    }
    gbbm::SpareLarge(std::span<uint8_t>(spare, m_spare_sz_bytes));
}

void BBMgr_GBBM22_SMDImageFormat::BuildKind(uint32_t kind, uint32_t socket) {
    uint8_t* page = m_page[kind][socket];
    const std::span<uint8_t> main(page, m_mainarea_sz_bytes);
    const uint32_t* pcb = m_pcb[socket];
    switch (kind) {
        case 0: gbbm::Signature(main, "ULOCKPCH", pcb[3]); break;
        case 5: gbbm::Signature(main, "ULOCKPCH", pcb[2]); break;
        case 2: gbbm::Signature(main, "LOCKPCHD", pcb[5]); break;
        case 1:
            std::memcpy(page, "XSRPARTI", 8);
            Put32(page + 8, 0x00011000);
            Put32(page + 12, m_NumOfPartEntry);
            for (uint32_t j = 0; j < m_NumOfPartEntry; ++j) {
                const PartRecord& r = m_part_rec_p[j];
                Put32(page + 16 + 16 * j, r.id);
                Put32(page + 20 + 16 * j, r.attribute);
                Put32(page + 24 + 16 * j, r.start);
                Put32(page + 28 + 16 * j, r.length);
            }
            break;
        case 3:
        case 4:
            gbbm::Map(main, m_mainarea_sz_bytes / gbbm::kSectorBytes, List(socket), m_areas,
                      kind == 3 ? gbbm::MapArea::kUnlocked : gbbm::MapArea::kLocked);
            break;
        case 6:
            Put32(page, m_EPIAID);
            Put32(page + 4, m_EPIASize);
            std::memcpy(page + 8, m_EPIAInf, 504);
            break;
    }
    uint8_t* spare = page + m_mainarea_sz_bytes;
    switch (m_geometry) {
        case Geometry::kMain512Bus8: SetSpareAreaValues(page, spare, static_cast<uint8_t>(kind)); break;
        case Geometry::kMain512Bus16: gbbm::SpareSmall16(std::span<uint8_t, 32>(spare, 32)); break;
        case Geometry::kMain1024Bus16:
        case Geometry::kMain2048Bus8: SetSpareAreaValuesLargeDW(page, spare, static_cast<uint8_t>(kind)); break;
        default: UnsupportedPage(__LINE__);
    }
    if (m_dev_word_size == 2 && m_host_p->HostQuery50(8) == 0)
        gbbm::SwapPairs(std::span<uint8_t>(page, m_pcb_page_sz));
}

int BBMgr_GBBM22_SMDImageFormat::PCBBufferGenerate() {
    for (uint32_t j = 0; j < m_NumOfPartEntry; ++j) m_part_rec_p[j] = m_partitions[j];
    const int replaced = CalculateReplacementBlks();
    if (replaced != 0) return replaced;
    int result = 0;
    char line[96];
    for (uint32_t i = 0; i < 4; ++i) {
        for (uint32_t kind : {3u, 4u, 1u, 6u}) std::memset(m_page[kind][i], 0xFF, m_pcb_page_sz);
        // A socket whose maps the pages cannot carry whole is failed: its
        // target would miss replacements.
        const auto list = List(i);
        uint32_t misfit = list.size() > kMapLimit ? static_cast<uint32_t>(list.size()) : 0;
        for (gbbm::MapArea area : {gbbm::MapArea::kUnlocked, gbbm::MapArea::kLocked}) {
            const uint32_t n = gbbm::MapEntries(list, m_areas, area);
            if (misfit == 0 && n > MapRoom()) misfit = n;
        }
        if (misfit != 0) {
            if (!InJob(i)) continue;
            std::snprintf(line, sizeof line, "Map table is too small for %d blocks on DUT%d \n",
                          static_cast<int>(misfit), static_cast<int>(i + 1));
            m_host_p->EvtLogPost(line);
            if (!m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << i), 0, 1)) result = 1;
            continue;
        }
        // The signature pages are refilled too: a rebuild on a 16-bit bus
        // would otherwise exchange the pairs of their old spare again.
        for (uint32_t kind : {0u, 2u, 5u}) std::memset(m_page[kind][i], 0xFF, m_pcb_page_sz);
        for (uint32_t kind = 0; kind < kKinds; ++kind) BuildKind(kind, i);
    }
    return result;
}

// ---------------------------------------------------------------- page supply

BBMgr_GBBM22_SMDImageFormat::Supply BBMgr_GBBM22_SMDImageFormat::SupplyOf(uint32_t k, uint32_t page) const {
    using S = Supply;
    const auto kind = [](int8_t n) { return S{S::kKind, {n, 0}}; };
    const auto twice = [](int8_t n) { return S{S::kTwice, {n, 0}}; };
    const auto sectors = [](Source a, Source b) { return S{S::kSectors, a, b}; };
    const S blankGang{S::kBlankGang}, blankSet{S::kBlankSet};
    const Source blank{-1, 0};
    switch (m_geometry) {
        case Geometry::kMain512Bus8:
            if (k == 2) return page < 2 ? kind(0) : page < 4 ? blankSet : kind(3);
            if (k == 4) return page < 2 ? kind(2) : page < 4 ? kind(1) : kind(4);
            return k < 2 ? blankGang : blankSet;
        case Geometry::kMain512Bus16:
            if (k == 2) return page == 0 ? twice(0) : page == 1 ? blankSet : page < 4 ? twice(3) : blankGang;
            if (k == 4) return page == 0 ? twice(2) : page == 1 ? twice(1) : page < 4 ? twice(4) : blankGang;
            return k < 2 ? blankGang : blankSet;
        case Geometry::kMain1024Bus16:
            if (k == 2) return page == 0 ? sectors({0, 0}, blank) : page == 1 ? sectors({3, 0}, {3, 1}) : blankSet;
            if (k == 4) return page == 0 ? sectors({2, 0}, {1, 0}) : page == 1 ? sectors({4, 0}, {4, 1}) : blankSet;
            return k < 2 ? blankGang : blankSet;
        case Geometry::kMain2048Bus8:
            if (k == 2) return page == 0 ? sectors({0, 0}, {6, 0}) : page == 1 ? sectors({3, 0}, {3, 1}) : blankSet;
            if (k == 3) return page == 0 ? sectors({5, 0}, {6, 0}) : page == 1 ? sectors({3, 0}, {3, 1}) : blankSet;
            if (k == 4) return page == 0 ? sectors({2, 0}, {1, 0}) : page == 1 ? sectors({4, 0}, {4, 1}) : blankSet;
            return k < 2 ? blankGang : blankSet;
        default: UnsupportedPage(__LINE__);
    }
}

void BBMgr_GBBM22_SMDImageFormat::Compose(const Supply& s, uint32_t socket) {
    uint8_t* out = m_out_page_p[socket];
    if (s.what == Supply::kTwice) {
        std::memcpy(out, m_page[s.a.kind][socket], m_pcb_page_sz);
        std::memcpy(out + gbbm::kSectorBytes, out, gbbm::kSectorBytes);
        return;
    }
    std::memset(out, 0xFF, m_pcb_page_sz);
    uint8_t* spare = out + m_mainarea_sz_bytes;
    for (uint32_t half = 0; half < 2; ++half) {
        const Source src = half == 0 ? s.a : s.b;
        if (src.kind < 0) continue;
        const uint8_t* from = m_page[src.kind][socket];
        uint8_t* sector = out + 2 * half * gbbm::kSectorBytes;
        uint8_t* piece = spare + 2 * half * gbbm::kPieceBytes;
        std::memcpy(sector, from + src.part * gbbm::kSectorBytes, gbbm::kSectorBytes);
        gbbm::Piece(std::span<uint8_t, gbbm::kPieceBytes>(piece, gbbm::kPieceBytes),
                    std::span<const uint8_t, gbbm::kPieceBytes>(from + m_mainarea_sz_bytes, gbbm::kPieceBytes),
                    std::span<const uint8_t, gbbm::kSectorBytes>(sector, gbbm::kSectorBytes));
        // The second sector of the pair holds the same bytes, so the same piece.
        std::memcpy(sector + gbbm::kSectorBytes, sector, gbbm::kSectorBytes);
        std::memcpy(piece + gbbm::kPieceBytes, piece, gbbm::kPieceBytes);
    }
}

void BBMgr_GBBM22_SMDImageFormat::CheckPageRange(uint32_t block, uint32_t page) {
    if (NumBlocksProgGet() < block || page >= m_pages_per_blk) RaiseHere(ERR_ADDR_RANGE, __LINE__, nullptr);
}

void BBMgr_GBBM22_SMDImageFormat::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                              ImagePageInfo& info) {
    CheckPageRange(block, page);
    if (block < m_ImageAreaBlks) return BadBlockMgr::PageDataGet(block, page, mode, data, info);
    const uint32_t k = block - m_ImageAreaBlks;
    if (k >= kPcbBlocks) RaiseHere(ERR_ADDR_RANGE, __LINE__, nullptr);
    if (block == 511) dbgprintf("block_num = 511, blk_num = %d\n", static_cast<int>(k));
    const Supply s = SupplyOf(k, page);
    mode = s.what == Supply::kBlankGang ? DATA_MODE_GANG : DATA_MODE_SET;
    for (uint32_t i = 0; i < 4; ++i) {
        switch (s.what) {
            case Supply::kBlankGang:
            case Supply::kBlankSet: data[i] = m_blank_page_p; break;
            case Supply::kKind: data[i] = m_page[s.a.kind][i]; break;
            case Supply::kTwice:
            case Supply::kSectors:
                Compose(s, i);
                data[i] = m_out_page_p[i];
                break;
        }
    }
}
