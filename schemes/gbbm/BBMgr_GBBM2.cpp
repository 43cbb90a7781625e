// Scheme 33, GBBM 2: the device divided into areas by "UBA area: Start
// block", "Unlocked area: Start block" and the RBA ("RBA area: Start block"
// / "Number of blocks", ending at the last device block). Image block n goes
// to block UBA start + n; a bad one is replaced by a good RBA block (locked
// area from the top down, unlocked area from the bottom up). Three logical
// blocks follow the image, the PCB blocks of each socket: 0 UPCB#1 (the
// first good RBA block), 1 UPCB#2 (the next good one), 2 the LPCB (the
// highest good block of the device). "OS: Start block" and "OS: Number of
// blocks" are required and not used. Areas, signature and map layouts:
// GbbmLayout.h.
//
// Four pages per socket (kind):
//   0 signature "ULOCKPCH" naming UPCB#2
//   2 signature "LOCKPCHD" naming the LPCB itself
//   3 unlocked-area map (unlocked start <= bad block < RBA start)
//   4 locked-area map (bad block < unlocked start)
//   A map has one sector: FE FC 01 00 and at most 127 entries, then 0xFF.
// On a 16-bit bus whose host answers HostQuery50(8) with 0 every page is
// stored with the bytes of each pair exchanged.
//
// Spare of a generated page:
//   512 + 16:  page number (kinds 0, 2, 3: RBA start x pages, (last block) x
//              pages, RBA start x pages + 2) and the tail with the Hamming
//              code of the 512 main bytes (GbbmLayout.h)
//   1024 + 32 (16-bit): all 0xFF
//   2048 main bytes: byte 5 0xFE
//
// Pages of the PCB blocks (k = logical PCB block):
//   512-word pages: k0 p0-1 kind 0, p2-3 blank, p4.. kind 3; k1 blank;
//                   k2 p0-1 kind 2, p2-3 the image's pages, p4.. kind 4
//   1024 words, 16-bit (2048 + 64 bytes, four 512-byte sectors, piece s =
//   spare bytes 16s .. 16s + 15, no ECC in the pieces):
//     k0 p0  sectors 0, 1 kind 0 bytes 0-511, pieces 0, 1 its first 16
//            spare bytes; sectors 2, 3 and pieces 2, 3 0xFF
//     k0 p1  kind 3 as a map page: sectors 0, 1 the map's bytes 0-511,
//            sectors 2, 3 0xFF but their first 4 bytes, the map's header;
//            all four pieces the map's first 16 spare bytes
//     k2 p0  the image page with sectors 0, 1 and pieces 0, 1 from kind 2
//     k2 p1  kind 4 as a map page
//     everything else blank
//   2048 words on an 8-bit bus: a PCB page is refused ("Under development.").
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "BBMgr_GBBM2.h"
#include "BBSchemeFrame.h"
#include "LM_Phapi.h"
#include "seams/console.h"

BB_SCHEME_REGISTER(BBMgr_GBBM2, 33, "Samsung GBBM2", "BBMgr_GBBM2");

const char* const BBMgr_GBBM2::m_OS_startblk_str = "OS: Start block";
const char* const BBMgr_GBBM2::m_OS_numblks_str = "OS: Number of blocks";

namespace {

constexpr uint32_t kMinRba = BBMgr_GBBM2::kPcbBlocks;
constexpr uint32_t kSector = gbbm::kSectorBytes;
constexpr uint32_t kPiece = gbbm::kPieceBytes;

// A socket still in the job. One already out is not reported again when
// the pages are rebuilt.
bool InJob(uint32_t socket) {
    if (!LM_Phapi::m_initialized) LM_Phapi::Initialize();
    return (LM_Phapi::ActiveDUTMaskGet() & (1u << socket)) != 0;
}

}  // namespace

BBMgr_GBBM2::BBMgr_GBBM2(const char* className, bool upcb, uint32_t devBlocks, uint32_t imgBlocks,
                         uint32_t pagesPerBlock, uint32_t blkBadMax, uint32_t mainAreaWords, uint32_t spareAreaWords,
                         FlashProgAPI* flashApi, uint8_t dataWidth, uint32_t dieAvailStart, uint32_t dieImgStart,
                         uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t wholeUserDataSize, uint32_t markOffset)
    : BadBlockMgr(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords, flashApi, dataWidth,
                  dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize, markOffset),
      m_class_name(className), m_upcb(upcb), m_bus_width(dataWidth) {
    for (uint32_t i = 0; i < 4; ++i) m_LPCB_blk[i] = m_UPCB1_blk[i] = m_UPCB2_blk[i] = kNoPhysicalBlock;
    dbgprintf("%s::ctor\n", m_class_name);
}

BBMgr_GBBM2::~BBMgr_GBBM2() {
    for (uint32_t i = 0; i < 4; ++i) {
        delete[] m_ulockpch_page_p[i];
        delete[] m_lockpchd_page_p[i];
        delete[] m_unlocked_map_page_p[i];
        delete[] m_locked_map_page_p[i];
        delete[] m_out_page_p[i];
    }
    delete[] m_blank_page_p;
    dbgprintf("%s: dtor\n", m_class_name);
}

void BBMgr_GBBM2::RaiseHere(uint32_t code, uint16_t line, const char* msg) const {
    m_host_p->ExceptionThrow(code, line, m_class_name, msg);
    std::abort();  // ExceptionThrow never returns
}

void BBMgr_GBBM2::UnsupportedPage(uint16_t line) const {
    if (m_geometry == Geometry::kMain256) RaiseHere(ERR_ALGORITHM, line, "Under development.");
    dbgprintf("m_page_size = %d\n", static_cast<int>(m_mainarea_sz_words));
    RaiseHere(ERR_ALGORITHM, line, "Not defined spare area.");
}

// ---------------------------------------------------------------- Initialize

// The geometries with a supply table. The two combinations that would not
// fit a 2048-byte main area with 64 spare bytes, and a spare too small for
// what the pages write, are refused here.
void BBMgr_GBBM2::CheckGeometry() {
    const uint32_t words = m_mainarea_sz_words;
    uint32_t spareNeeded = 0;
    char msg[128];
    if (words == 512 && m_bus_width == 8)
        m_geometry = Geometry::kMain512Bus8, spareNeeded = 16;
    else if (words == 512 && m_bus_width == 16)
        m_geometry = Geometry::kMain512Bus16, spareNeeded = 32;
    else if (words == 1024 && m_bus_width == 16)
        m_geometry = Geometry::kMain1024Bus16, spareNeeded = 4 * kPiece;
    else if (words == 2048 && m_bus_width == 8)
        m_geometry = Geometry::kMain2048Bus8, spareNeeded = 4 * kPiece;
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

void BBMgr_GBBM2::AllocateBuffers() {
    m_pcb_page_sz = m_dev_word_size * (m_mainarea_sz_words + m_spare_sz_words);
    const auto take = [&](uint8_t*& p) {
        if (p == nullptr) p = new (std::nothrow) uint8_t[m_pcb_page_sz];
        if (p == nullptr) RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, "No enough memory for the control-block pages");
        std::memset(p, 0xFF, m_pcb_page_sz);
    };
    for (uint32_t i = 0; i < 4; ++i) {
        take(m_ulockpch_page_p[i]);
        take(m_lockpchd_page_p[i]);
        take(m_unlocked_map_page_p[i]);
        take(m_locked_map_page_p[i]);
        take(m_out_page_p[i]);
    }
    take(m_blank_page_p);
}

void BBMgr_GBBM2::Initialize() {
    char line[112];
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
    AllocateBuffers();

    SFValueGetPrivate(m_spec_func_RBA_start, &m_areas.rbaStart, __LINE__, m_class_name);
    SFValueGetPrivate(m_spec_func_RBA_size, &m_areas.rbaSize, __LINE__, m_class_name);
    std::snprintf(line, sizeof line, "m_usRBAStartNo=%d, m_usRBABlkAmount=%d", static_cast<int>(m_areas.rbaStart),
                  static_cast<int>(m_areas.rbaSize));
    m_host_p->EvtLogPost(line);
    SFValueGetPrivate(m_spec_func_UBA_start, &m_areas.ubaStart, __LINE__, m_class_name);
    std::snprintf(line, sizeof line, "m_usUBAStartNo=%d", static_cast<int>(m_areas.ubaStart));
    m_host_p->EvtLogPost(line);
    uint32_t unused = 0;
    SFValueGetPrivate(m_OS_startblk_str, &unused, __LINE__, m_class_name);
    SFValueGetPrivate(m_OS_numblks_str, &unused, __LINE__, m_class_name);
    std::snprintf(line, sizeof line, "m_UnlockedAreaStartBlk=%d", static_cast<int>(m_areas.unlockedStart));
    m_host_p->EvtLogPost(line);
    InitializeExtra();

    if (const char* fault = gbbm::AreaFault(m_areas, m_dev_blocks, m_img_blocks))
        RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, fault);
    const uint64_t before = uint64_t{m_areas.ubaStart} + m_areas.rbaSize;
    if (m_img_blocks < before) {
        std::snprintf(line, sizeof line, "Image blks %u are fewer than UBA start plus RBA size (%llu)", m_img_blocks,
                      static_cast<unsigned long long>(before));
        RaiseHere(ERR_SPECIAL_FEATURE, __LINE__, line);
    }
    m_ImageAreaBlks = m_img_blocks - static_cast<uint32_t>(before);

    for (uint32_t b = NumBlocksReadGet(); b < NumBlocksProgGet(); ++b) {
        m_host_p->BlockSelectSet(BLOCK_LIST_PROGRAM, b, true);
        m_host_p->BlockSelectSet(BLOCK_LIST_ERASE, b, true);
    }
    m_host_p->BlockSelectCommit();
}

// ---------------------------------------------------------------- blocks

bool BBMgr_GBBM2::BadBlocksReadNotify() {
    if (BadBlockMgr::BadBlocksReadNotify()) return true;
    return PCBBufferGenerate() != 0;
}

int BBMgr_GBBM2::CalculateReplacementBlks() {
    int result = 0;
    char line[96];
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t n = m_bad_blk_listed[i];
        if (n > m_blk_bad_max) {
            m_LPCB_blk[i] = m_UPCB1_blk[i] = m_UPCB2_blk[i] = kNoPhysicalBlock;
            if (!InJob(i)) continue;
            std::snprintf(line, sizeof line, "Reserved block array too small, need:%d blocks on DUT%d \n",
                          static_cast<int>(n), static_cast<int>(i + 1));
            m_host_p->EvtLogPost(line);
            if (!m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << i), 0, 1)) result = 1;
            continue;
        }
        uint32_t low[2], high[1];
        if (!gbbm::PlaceRba(List(i), m_areas, m_dev_blocks, low, high))
            RaiseHere(ERR_ALGORITHM, __LINE__, "RBA table overflow");
        m_UPCB1_blk[i] = low[0], m_UPCB2_blk[i] = low[1], m_LPCB_blk[i] = high[0];
    }
    return result;
}

void BBMgr_GBBM2::BlockNumTranslate(uint32_t block, uint32_t physical[4]) {
    if (NumBlocksProgGet() < block) RaiseHere(ERR_ADDR_RANGE, __LINE__, nullptr);
    if (block >= m_ImageAreaBlks) {
        const uint32_t k = block - m_ImageAreaBlks;
        if (k >= kPcbBlocks) RaiseHere(ERR_ADDR_RANGE, __LINE__, nullptr);
        for (uint32_t i = 0; i < 4; ++i) physical[i] = k == 0 ? m_UPCB1_blk[i] : k == 1 ? m_UPCB2_blk[i] : m_LPCB_blk[i];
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

uint32_t BBMgr_GBBM2::NumWordsProgPerPageGet(uint32_t block, uint32_t page) {
    (void)page;
    if (m_spare_area_prog == 0 && block < m_ImageAreaBlks) return m_mainarea_sz_words;
    return m_mainarea_sz_words + m_spare_sz_words;
}

uint32_t BBMgr_GBBM2::NumWordsReadPerPageGet(uint32_t block, uint32_t page) {
    (void)block, (void)page;
    return m_spare_area_prog != 0 ? m_mainarea_sz_words + m_spare_sz_words : m_mainarea_sz_words;
}

// ---------------------------------------------------------------- generated pages

uint8_t* BBMgr_GBBM2::KindPage(Kind kind, uint32_t socket) const {
    switch (kind) {
        case kUlockpch: return m_ulockpch_page_p[socket];
        case kLockpchd: return m_lockpchd_page_p[socket];
        case kUnlockedMap: return m_unlocked_map_page_p[socket];
        case kLockedMap: break;
    }
    return m_locked_map_page_p[socket];
}

void BBMgr_GBBM2::SetSpareAreaValues(uint8_t* main, uint8_t* spare, uint8_t kind) {
    uint32_t pageNumber = 0;
    if (kind == kUlockpch) pageNumber = m_areas.rbaStart * m_pages_per_blk;
    if (kind == kLockpchd) pageNumber = (m_dev_blocks - 1) * m_pages_per_blk;
    if (kind == kUnlockedMap) pageNumber = m_areas.rbaStart * m_pages_per_blk + 2;
    gbbm::SpareSmall8(std::span<uint8_t, 16>(spare, 16), std::span<const uint8_t, kSector>(main, kSector), kind,
                      pageNumber);
}

void BBMgr_GBBM2::SetSpareAreaValuesLargeDW(uint8_t* main, uint8_t* spare, uint8_t kind) {
    (void)main;
    if (kind > kLockedMap) {
        dbgprintf("special_block = %d\n", static_cast<int>(kind));
        RaiseHere(ERR_ALGORITHM, __LINE__, "Not a special block.");
    }
    gbbm::SpareLarge(std::span<uint8_t>(spare, m_spare_sz_bytes));
}

void BBMgr_GBBM2::BuildKind(Kind kind, uint32_t socket) {
    uint8_t* page = KindPage(kind, socket);
    std::memset(page, 0xFF, m_pcb_page_sz);
    const std::span<uint8_t> main(page, m_mainarea_sz_bytes);
    switch (kind) {
        case kUlockpch: gbbm::Signature(main, "ULOCKPCH", m_UPCB2_blk[socket]); break;
        case kLockpchd: gbbm::Signature(main, "LOCKPCHD", m_LPCB_blk[socket]); break;
        case kUnlockedMap: gbbm::Map(main, 1, List(socket), m_areas, gbbm::MapArea::kUnlocked); break;
        case kLockedMap: gbbm::Map(main, 1, List(socket), m_areas, gbbm::MapArea::kLocked); break;
    }
    uint8_t* spare = page + m_mainarea_sz_bytes;
    switch (m_geometry) {
        case Geometry::kMain512Bus8: SetSpareAreaValues(page, spare, kind); break;
        case Geometry::kMain512Bus16:
            // The UPCB scheme writes the 8-bit values whatever the bus width.
            if (m_upcb) SetSpareAreaValues(page, spare, kind);
            break;
        case Geometry::kMain1024Bus16:
        case Geometry::kMain2048Bus8: SetSpareAreaValuesLargeDW(page, spare, kind); break;
        default: UnsupportedPage(__LINE__);
    }
    if (m_dev_word_size == 2 && m_host_p->HostQuery50(8) == 0)
        gbbm::SwapPairs(std::span<uint8_t>(page, m_pcb_page_sz));
}

int BBMgr_GBBM2::PCBBufferGenerate() {
    const int replaced = CalculateReplacementBlks();
    if (replaced != 0) return replaced;
    int result = 0;
    char line[96];
    for (uint32_t i = 0; i < 4; ++i) {
        // A socket whose maps one sector cannot carry is failed: its target
        // would miss replacements.
        const uint32_t n = m_bad_blk_listed[i];
        if (n > kMapLimit) {
            if (!InJob(i)) continue;
            std::snprintf(line, sizeof line, "Map table is too small for %d blocks on DUT%d \n", static_cast<int>(n),
                          static_cast<int>(i + 1));
            m_host_p->EvtLogPost(line);
            if (!m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << i), 0, 1)) result = 1;
            continue;
        }
        for (Kind kind : {kUlockpch, kLockpchd, kUnlockedMap, kLockedMap}) BuildKind(kind, i);
    }
    return result;
}

// ---------------------------------------------------------------- page supply

void BBMgr_GBBM2::HalfPage(uint32_t socket, Kind kind) {
    uint8_t* out = m_out_page_p[socket];
    const uint8_t* from = KindPage(kind, socket);
    std::memset(out, 0xFF, m_pcb_page_sz);
    std::memcpy(out, from, kSector);
    std::memcpy(out + kSector, from, kSector);
    uint8_t* spare = out + m_mainarea_sz_bytes;
    std::memcpy(spare, from + m_mainarea_sz_bytes, kPiece);
    std::memcpy(spare + kPiece, from + m_mainarea_sz_bytes, kPiece);
}

void BBMgr_GBBM2::MapPage(uint32_t socket, Kind kind) {
    HalfPage(socket, kind);
    uint8_t* out = m_out_page_p[socket];
    const uint8_t* from = KindPage(kind, socket);
    std::memcpy(out + 2 * kSector, from, 4);
    std::memcpy(out + 3 * kSector, from, 4);
    uint8_t* spare = out + m_mainarea_sz_bytes;
    std::memcpy(spare + 2 * kPiece, from + m_mainarea_sz_bytes, kPiece);
    std::memcpy(spare + 3 * kPiece, from + m_mainarea_sz_bytes, kPiece);
}

void BBMgr_GBBM2::Overlay(uint32_t socket, const uint8_t* image, Kind kind) {
    uint8_t* out = m_out_page_p[socket];
    const uint8_t* from = KindPage(kind, socket);
    std::memcpy(out, image, m_pcb_page_sz);
    std::memcpy(out, from, kSector);
    std::memcpy(out + kSector, from, kSector);
    uint8_t* spare = out + m_mainarea_sz_bytes;
    std::memcpy(spare, from + m_mainarea_sz_bytes, kPiece);
    std::memcpy(spare + kPiece, from + m_mainarea_sz_bytes, kPiece);
}

void BBMgr_GBBM2::CheckPageRange(uint32_t block, uint32_t page) {
    if (NumBlocksProgGet() < block || page >= m_pages_per_blk) RaiseHere(ERR_ADDR_RANGE, __LINE__, nullptr);
}

void BBMgr_GBBM2::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                              ImagePageInfo& info) {
    CheckPageRange(block, page);
    if (block < m_ImageAreaBlks) return BadBlockMgr::PageDataGet(block, page, mode, data, info);
    const uint32_t k = block - m_ImageAreaBlks;
    if (k >= kPcbBlocks) RaiseHere(ERR_ADDR_RANGE, __LINE__, nullptr);
    const auto each = [&](uint8_t* const* pages) {
        mode = DATA_MODE_SET;
        for (uint32_t i = 0; i < 4; ++i) data[i] = pages[i];
    };
    const auto blankSet = [&] {
        mode = DATA_MODE_SET;
        for (uint32_t i = 0; i < 4; ++i) data[i] = m_blank_page_p;
    };
    switch (m_geometry) {
        case Geometry::kMain512Bus8:
        case Geometry::kMain512Bus16:
            if (k == 1 || page == 2 || page == 3) {
                if (k == 2) return BadBlockMgr::PageDataGet(block, page, mode, data, info);
                return blankSet();
            }
            if (k == 0) return each(page < 2 ? m_ulockpch_page_p : m_unlocked_map_page_p);
            return each(page < 2 ? m_lockpchd_page_p : m_locked_map_page_p);
        case Geometry::kMain1024Bus16: break;
        case Geometry::kMain2048Bus8: RaiseHere(ERR_ALGORITHM, __LINE__, "Under development.");
        default: UnsupportedPage(__LINE__);
    }
    if (k == 1 || page >= 2) return blankSet();
    if (k == 2 && page == 0) {
        BadBlockMgr::PageDataGet(block, 0, mode, data, info);
        for (uint32_t i = 0; i < 4; ++i) Overlay(i, mode == DATA_MODE_GANG ? data[0] : data[i], kLockpchd);
    } else {
        for (uint32_t i = 0; i < 4; ++i) {
            if (page == 0)
                HalfPage(i, kUlockpch);
            else
                MapPage(i, k == 0 ? kUnlockedMap : kLockedMap);
        }
    }
    each(m_out_page_p);
}
