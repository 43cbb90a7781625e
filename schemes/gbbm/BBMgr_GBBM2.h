// The GBBM 2 scheme classes: the areas and replacement rule of the GBBM
// family (GbbmLayout.h) with three PCB blocks per socket, one-sector maps
// and four generated pages. BBMgr_GBBM2 (BBMgr_GBBM2.cpp) holds the logic;
// BBMgr_GBBM2_UPCB (BBMgr_GBBM2_UPCB.cpp) changes the page supply of the
// 2048-byte main areas and can take the locked PCB's page from the image.
#pragma once
#include <cstdint>
#include <span>

#include "BadBlockMgr.h"
#include "GbbmLayout.h"

class BBMgr_GBBM2 : public BadBlockMgr {
public:
    static constexpr uint32_t kPcbBlocks = 3;
    static constexpr uint32_t kMapLimit = gbbm::kMapEntriesPerSector;  // listed bad blocks per socket

    BBMgr_GBBM2(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                uint32_t wholeUserDataSize, uint32_t markOffset)
        : BBMgr_GBBM2("BBMgr_GBBM2", false, devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords,
                      spareAreaWords, flashApi, dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd,
                      wholeUserDataSize, markOffset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_GBBM2() override;

    void Initialize() override;
    void BlockNumTranslate(uint32_t block, uint32_t physical[4]) override;
    uint32_t NumBlocksProgGet() override { return m_ImageAreaBlks + kPcbBlocks; }
    uint32_t NumBlocksReadGet() override { return m_ImageAreaBlks; }
    uint32_t NumWordsProgPerPageGet(uint32_t block, uint32_t page) override;
    uint32_t NumWordsReadPerPageGet(uint32_t block, uint32_t page) override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;
    bool BadBlocksReadNotify() override;
    void NewImageDataNotify() override {}

    // Builds every socket's pages from the current lists; 0 to go on, 1
    // when a failure report was answered with stop.
    virtual int PCBBufferGenerate();
    // The PCB blocks and replacement blocks of every socket; 0 or 1 as above.
    virtual int CalculateReplacementBlks();

protected:
    enum class Geometry : uint8_t {
        kMain512Bus8,    // 512 + 16 bytes
        kMain512Bus16,   // 1024 + 32 bytes
        kMain1024Bus16,  // 2048 + 64 bytes
        kMain2048Bus8,   // 2048 + 64 bytes used of the spare
        kMain256,        // under development
        kUndefined,      // no spare layout
    };
    // Generated page kinds.
    enum Kind : uint8_t { kUlockpch = 0, kLockpchd = 2, kUnlockedMap = 3, kLockedMap = 4 };

    BBMgr_GBBM2(const char* className, bool upcb, uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock,
                uint32_t blkBadMax, uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi,
                uint8_t dataWidth, uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                uint32_t dieImgEnd, uint32_t wholeUserDataSize, uint32_t markOffset);

    // Reads the keys that follow "Unlocked area: Start block" in the
    // subclass (none here).
    virtual void InitializeExtra() {}
    // 40 for a block or page beyond the layout.
    void CheckPageRange(uint32_t block, uint32_t page);
    [[noreturn]] void RaiseHere(uint32_t code, uint16_t line, const char* msg) const;
    [[noreturn]] void UnsupportedPage(uint16_t line) const;
    void SetSpareAreaValues(uint8_t* main, uint8_t* spare, uint8_t kind);
    void SetSpareAreaValuesLargeDW(uint8_t* main, uint8_t* spare, uint8_t kind);

    // Output page of `socket`: the image page with sectors 0 and 1 and
    // pieces 0 and 1 taken from the kind's page.
    void Overlay(uint32_t socket, const uint8_t* image, Kind kind);
    // Output page of `socket`: the kind's map as a 2048-byte map page.
    void MapPage(uint32_t socket, Kind kind);
    // Output page of `socket`: sectors 0 and 1 of the kind, the rest 0xFF.
    void HalfPage(uint32_t socket, Kind kind);
    uint8_t* KindPage(Kind kind, uint32_t socket) const;

    std::span<BB_LIST_ENTRY> List(uint32_t socket) const {
        return {m_bad_blk_list_p[socket], m_bad_blk_listed[socket]};
    }

    const char* m_class_name;
    bool m_upcb;
    uint8_t m_bus_width;
    gbbm::Areas m_areas{};
    uint32_t m_ImageAreaBlks = 0;
    Geometry m_geometry = Geometry::kUndefined;
    uint32_t m_LPCB_blk[4];
    uint32_t m_UPCB1_blk[4];
    uint32_t m_UPCB2_blk[4];
    uint32_t m_pcb_page_sz = 0;
    uint32_t m_lists_max = 0;
    bool m_lists_made = false;
    uint8_t* m_ulockpch_page_p[4] = {};
    uint8_t* m_lockpchd_page_p[4] = {};
    uint8_t* m_unlocked_map_page_p[4] = {};
    uint8_t* m_locked_map_page_p[4] = {};
    uint8_t* m_blank_page_p = nullptr;
    uint8_t* m_out_page_p[4] = {};

    static const char* const m_OS_startblk_str;
    static const char* const m_OS_numblks_str;

private:
    void CheckGeometry();
    void AllocateBuffers();
    void BuildKind(Kind kind, uint32_t socket);
};
