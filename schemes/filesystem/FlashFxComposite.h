// The composite FlashFX 4.1 frame: the device split between a lower scheme
// and scheme 210 (FlashFX Pro 4.1), both built through the registry by
// unique number at Initialize, owned and released by the composite.
//
// With X the split block (236: M, the Monahans blocks; 279: S, the last
// partition's start), scheme 210 sees a device of its own from composite
// block X: its blocks b' are composite blocks b' + X, its physical blocks
// are offset by X too. f is scheme 210's programmed block count and t =
// f + X - 2 the composite block of BMP copy 0 (t + 1 of copy 1).
//
//   lower region   every page from the lower scheme (composite numbers);
//                  so are the pages of scheme 210's region but page 0 of
//                  t and t + 1 (the image's data pages)
//   t, t + 1       page 0: scheme 210's BMP page of each socket with spare
//                  bytes 0 .. 7 FF FF 8A 0C 13 0F BB BB (buffer order)
//
// Bad blocks: 236 reports every one to the lower scheme and those of
// 210's region also to 210 (as b - M); 279 reports below S to the lower
// scheme, from S on to 210 (as b - S).
//
// Program list: each inner scheme selects in the job's list in its own
// numbering. Scheme 210's own selection of its BMP blocks lands on the
// wrong composite blocks, so the composite gives those two blocks back the
// state they had before, then selects t and t + 1.
//
// Pool: the inner objects sit above the composite in the LM_Phapi pool,
// which always releases its most recent block: the destructor releases
// scheme 210 (built last) first, then the lower scheme.
#pragma once
#include <cstdint>

#include "BadBlockMgr.h"

namespace ffxmix {

struct Design {
    const char* file;          // file name of the raises
    const char* className;     // in the Initialize and destructor lines
    bool monahans;             // 236's split and routing (else 279's)
    uint32_t lowerId;          // the lower scheme's unique number
    uint32_t fxId;             // the FlashFX scheme's unique number
    const char* lowerMissing;  // the raise when the lower scheme was not built
    uint32_t lowerBytes;       // pool bytes of the two inner objects
    uint32_t fxBytes;
};

class Composite : public BadBlockMgr {
public:
    Composite(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
              uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
              uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
              uint32_t wholeUserDataSize, uint32_t markOffset, const Design& design);
    ~Composite() override;

    void Initialize() override;
    void BlockNumTranslate(uint32_t block, uint32_t physical[4]) override;
    uint32_t NumBlocksProgGet() override;
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;
    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info) override;
    int ReportBadBlock(uint16_t dutMask, uint32_t block) override;
    void NewDevicesNotify() override;
    bool BadBlocksReadNotify() override;
    int QueryExpOnChipECCState(int block) override;

    // Builds scheme `id` through the registry from params; raises 553 when
    // the registry has no such scheme, no name or no constructor for it.
    BadBlockMgr* Construct(BB_SCHEME_PARAMS* params, int id);

protected:
    [[noreturn]] void Refuse(uint16_t line, const char* msg, uint32_t code = ERR_SPECIAL_FEATURE) const;
    BB_SCHEME_PARAMS InnerParams(uint32_t devBlocks, uint32_t imgBlocks) const;
    void ReadSplit();
    void BuildInner();
    uint32_t Split() const { return m_splitBlock; }

    BadBlockMgr* m_pLower = nullptr;    // 236: m_pMonahansBBM, 279: m_pQMPBBM
    BadBlockMgr* m_pFX41BBM = nullptr;
    uint32_t m_splitBlock = 0;          // X: 236 m_MonahansBlocks (M), 279 m_FXstartBlock (S)
    uint32_t m_MonReservedBlocks = 0;   // Rm (236)
    uint32_t m_DataOffset = 0;          // "QMP Data Offset" (279)
    uint32_t m_DataOffsetBlocks = 0;    // in blocks (279)
    uint32_t m_fxProgBlocks = 0;        // f
    uint32_t m_bmpBlock = 0;            // t

private:
    const Design& m_design;
};

}  // namespace ffxmix

#define FFXMIX_CTOR_ARGS                                                                                       \
    uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax, uint32_t mainAreaWords, \
        uint32_t spareAreaWords, FlashProgAPI *flashApi, uint8_t dataWidth, uint32_t dieAvailStart,           \
        uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t wholeUserDataSize,           \
        uint32_t markOffset
#define FFXMIX_CTOR_VALUES                                                                                    \
    devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords, flashApi, dataWidth,       \
        dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize, markOffset
