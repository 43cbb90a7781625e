// The GBBM 2.2 scheme class: areas, replacement blocks, the seven generated
// pages per socket and the page supply of the six logical PCB blocks. The
// layout is in BBMgr_GBBM22_SMDImageFormat.cpp; BBMgr_GBBM22_AMAX derives
// from it and rebuilds the pages at logical block 0, page 0.
#pragma once
#include <cstdint>

#include "BadBlockMgr.h"
#include "GbbmLayout.h"

class BBMgr_GBBM22_SMDImageFormat : public BadBlockMgr {
public:
    static constexpr uint32_t kPcbBlocks = 6;
    static constexpr uint32_t kKinds = 7;
    static constexpr uint32_t kPartitions = 31;
    static constexpr uint32_t kMapLimit = 254;  // listed bad blocks a socket may have for the maps
    static constexpr uint32_t kEpiaInfBytes = 512;

    BBMgr_GBBM22_SMDImageFormat(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                                uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi,
                                uint8_t dataWidth, uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                                uint32_t dieImgEnd, uint32_t wholeUserDataSize, uint32_t markOffset)
        : BBMgr_GBBM22_SMDImageFormat("BBMgr_GBBM22_SMDImageFormat", devBlocks, imgBlocks, pagesPerBlock,
                                      blkBadMax, mainAreaWords, spareAreaWords, flashApi, dataWidth, dieAvailStart,
                                      dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize, markOffset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_GBBM22_SMDImageFormat() override;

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
    // Page geometries with a supply table.
    enum class Geometry : uint8_t {
        kMain512Bus8,    // 512 + 16 bytes
        kMain512Bus16,   // 1024 + 32 bytes
        kMain1024Bus16,  // 2048 + 64 bytes
        kMain2048Bus8,   // 2048 + 64 bytes used of the spare
        kMain256,        // under development
        kUndefined,      // no spare layout
    };

    BBMgr_GBBM22_SMDImageFormat(const char* className, uint32_t devBlocks, uint32_t imgBlocks,
                                uint32_t pagesPerBlock, uint32_t blkBadMax, uint32_t mainAreaWords,
                                uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                                uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                                uint32_t dieImgEnd, uint32_t wholeUserDataSize, uint32_t markOffset);

    // 40 for a block or page beyond the layout.
    void CheckPageRange(uint32_t block, uint32_t page);
    [[noreturn]] void RaiseHere(uint32_t code, uint16_t line, const char* msg) const;

private:
    struct PartRecord {
        uint32_t id, attribute, start, length;
    };
    // What a page of a logical PCB block carries (see the supply tables).
    struct Source {
        int8_t kind;   // -1: a blank sector
        uint8_t part;  // 512-byte part of the kind's page
    };
    struct Supply {
        enum What : uint8_t { kBlankGang, kBlankSet, kKind, kTwice, kSectors } what;
        Source a{-1, 0}, b{-1, 0};
    };

    void InitializePartInfo();
    void CheckGeometry();
    void CarveBuffers();
    Supply SupplyOf(uint32_t k, uint32_t page) const;
    void Compose(const Supply& s, uint32_t socket);
    void BuildKind(uint32_t kind, uint32_t socket);
    void SetSpareAreaValues(uint8_t* main, uint8_t* spare, uint8_t kind);
    void SetSpareAreaValuesLargeDW(uint8_t* main, uint8_t* spare, uint8_t kind);
    [[noreturn]] void UnsupportedPage(uint16_t line) const;
    // Map entries a page of this geometry carries to the device.
    uint32_t MapRoom() const;
    std::span<BB_LIST_ENTRY> List(uint32_t socket) const {
        return {m_bad_blk_list_p[socket], m_bad_blk_listed[socket]};
    }

    const char* m_class_name;
    uint8_t m_bus_width;
    gbbm::Areas m_areas{};
    uint32_t m_ImageAreaBlks = 0;
    Geometry m_geometry = Geometry::kUndefined;
    // Per socket, logical PCB block k: 0 and 1 the two reserved blocks, 2 and
    // 3 the first and second UPCB, 4 and 5 the first and second LPCB.
    uint32_t m_pcb[4][kPcbBlocks];
    uint32_t m_EPIAID = 0;
    uint32_t m_EPIASize = 0;
    uint8_t m_EPIAInf[kEpiaInfBytes];
    uint32_t m_pcb_page_sz = 0;
    uint32_t m_lists_max = 0;  // the list size the base allocated, minus one
    bool m_lists_made = false;
    uint8_t* m_page[kKinds][4] = {};  // carved from the host work space
    uint8_t* m_blank_page_p = nullptr;
    uint8_t* m_out_page_p[4] = {};
    PartRecord m_partitions[kPartitions] = {};
    PartRecord* m_part_rec_p = nullptr;
    uint32_t m_NumOfPartEntry = 0;
};
