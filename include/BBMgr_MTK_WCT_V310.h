// MediaTek WCT/SE2/CS5 images in the V310 form: everything the scheme needs
// comes from the IM file at image offset 0 (boot images, code images, FS
// images and a control list of physical blocks). The on-flash layout is
// described at the top of schemes/mtk/BBMgr_MTK_WCT_V310.cpp; the IM-file
// reader, the placement and the page builders live in the MtkV310*.cpp files
// beside it.
#pragma once
#include <cstdint>

#include "BBMgr_Qualcomm.h"

class BBMgr_MTK_WCT_V310 : public BBMgr_Qualcomm {
public:
    using BBMgr_Qualcomm::BBMgr_Qualcomm;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override;
    void BlockNumTranslate(uint32_t block, uint32_t physical[4]) override;
    uint32_t NumBlocksProgGet() override;  // device blocks - allowed bad blocks
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;
    void NewDevicesNotify() override;
    bool BadBlocksReadNotify() override;
    BBMARK_STYLE_E BB_QueryStyle() override { return BBMARK_PAGECHECK; }
    int BB_InitialHandleBBMark() override;
    int BB_MarkQueryPage(int index, int block, int& page, uint16_t* expected, uint16_t* masks) override;
    int BB_MarkAnalyzePageResult(int index, int block, uint16_t* words) override;
    int BB_MarkGetNumPages(int block) override;
    int BB_GetBadBlockInfo(uint8_t* table) override;
    int ListedBadBlockMarkPage(uint8_t* page) override;
    ~BBMgr_MTK_WCT_V310() override;

    static constexpr const char* REMARK_PATTERN = "REMARKED BLOCK";
    static constexpr uint32_t BI_OFFSET[2] = {512, 512};
    static constexpr uint16_t kErasedBI = 0xFFFF, kRemarkBI = 0x1234;
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    // An image entry of the IM file.
    struct tImage {
        uint32_t start, blocks, attr, maxBlocks;
    };
    // A remap record: startPage, the end (nextStartPage for boot images,
    // endPage for code images) and lastPage.
    struct Remap {
        uint32_t startPage, endPage, lastPage;
    };
    // An FS region: its header words, its block table and its place.
    struct Region {
        uint32_t headerBlocks, groups, tableEntries, dataBlocks, firstSpare, mapBytes;
        uint32_t start, tableStart, mapBlocks, dataStart;  // blocks
        uint32_t mapPages;                                 // ceil(mapBytes / main bytes)
        uint32_t* table;                                   // tableEntries words (block << 8 | group)
        uint8_t* image;                                    // the mapping-table pages as in the image
        uint8_t* pages[4];                                 // per socket, patched
    };

    // Reads IM data (see the .cpp); raises 553 on bad parameters or a short read.
    bool GetImageData(uint64_t offset, uint8_t* buf, uint32_t size, bool mainOnly, bool swap32, bool swap16);
    // Image page -> device sector layout.
    void ConvertFormat(uint8_t* dst, const uint8_t* src) const;

protected:
    // ---- IM file (MtkV310ImFile.cpp) ----
    void ReadImFile();
    void InitCodeData(uint32_t count);
    void InitFSData(uint32_t count);
    void ReadRemarkSettings();

    // ---- placement (MtkV310Placement.cpp) ----
    // One socket's tables; the dry run of Initialize uses socket 0's.
    bool PlaceSocket(uint32_t s);
    bool MakeLastGoodBlockTable(uint32_t s);
    bool MakeBootRemapTable(uint32_t s);
    bool MakeCodeRemapTable(uint32_t s);
    bool MakeFSRemapTable(uint32_t s);
    bool BadBlockOverNum(uint32_t s, const tImage& image);
    bool SocketFails(uint32_t s);  // reports the socket; the host's answer
    void CheckVirtualBlocks();     // the placement without bad blocks must fit the list
    void ClearSocket(uint32_t s);

    // ---- pages (MtkV310Pages.cpp) ----
    void Put32(uint8_t* p, uint32_t v) const;  // as the device sees a little-endian value
    uint32_t Get32(const uint8_t* p) const;
    void MakeBRLYTPage(uint8_t* page, uint32_t s);
    void MakeCBRPage(uint8_t* page, uint32_t s);
    void MakeListPage(uint8_t* page, uint32_t s);
    void MakeSpacePage(uint8_t* page, uint32_t s);
    int MakeMappingTablePage(uint8_t* page, uint32_t s, uint32_t u, uint32_t q);
    bool BuildPage(uint32_t s, uint32_t block, uint32_t page, const uint8_t* image);
    void ProtectPage(uint8_t* page) const;  // BCH parity of every sector
    void MakeDummyPage(uint8_t* page, uint32_t pageIndex) const;

    // ---- resources ----
    [[noreturn]] void Refuse(uint32_t code, uint16_t line, const char* msg);
    [[noreturn]] void ImError(uint16_t line) { Refuse(ERR_SPECIAL_FEATURE, line, "IM File Error.\n"); }
    void* Take(uint64_t bytes, uint8_t fill, uint32_t failCode, const char* what);
    void Give(void* p);
    void FreeAll();
    void DisableBlocks(uint32_t a, uint32_t b);
    void EnableBlocks(uint32_t a, uint32_t b);
    uint64_t BlockBytes() const { return uint64_t{m_page_sz_bytes} * m_pages_per_blk; }

    // ---- state ----
    uint8_t* m_pBIResult[2] = {};
    char* m_pRemarkPattern = nullptr;
    uint32_t m_remarkBytes = 0;
    uint32_t* m_pBlockMap[4] = {};
    uint32_t* m_pVirtIndex[4] = {};
    uint8_t* m_pBlockUsed[4] = {};
    uint8_t* m_pPageBuf[4] = {};
    uint8_t* m_pWorkPage = nullptr;
    uint8_t* m_pImagePage = nullptr;  // the image page in sector layout, shared
    uint8_t m_imHeader[48] = {};
    tImage* m_pBootImage = nullptr;
    tImage* mImage = nullptr;
    uint32_t m_bootImageCnt = 0, m_imageCnt = 0;
    uint32_t m_codeImageCnt = 0, m_fsImageCnt = 0;
    int32_t m_uImage = -1;
    struct {
        uint32_t size;
        uint32_t* phyBlkIdx;
    } m_ctrlInfo = {0, nullptr};
    Remap* m_pBootRemap[4] = {};
    Remap* m_pCodeRemap[4] = {};
    uint32_t m_BrlytStart[4] = {}, m_BootEnd[4] = {}, m_CbrPrev[4] = {}, m_CbrStart[4] = {}, m_CbrEnd[4] = {};
    uint32_t m_normalCBRBlockCount = 0;
    Region* m_pRegions = nullptr;  // every FS image's regions, in order
    uint32_t m_regionCount = 0;
    uint32_t* m_pMapBytesInBlock[4] = {};
    uint16_t GOOD_BI[2] = {kErasedBI, kRemarkBI};  // per object, set at every Initialize
    uint8_t m_failed = 0;  // sockets reported by the placement since power-up
    bool m_dryRun = false;
};
