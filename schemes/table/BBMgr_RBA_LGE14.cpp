// Scheme 277 "RBALGE14": block 0 holds the bad-block table, the user block
// area runs from block 1 to 959 and the reserved block area (RBA) from block
// 960 to the device end supplies the replacements, from the device's last
// block down past the bad RBA blocks, in list order (design in
// RbaTable.h). Logical b (1 .. 959) goes to b, or to its replacement on a
// socket where b is bad; logical 0 is the table, written over the image's
// block 0. Blocks 960 up are not written.
//
// Block 0 pages are 528-byte units (unit s at page bytes 528s .. 528s + 527:
// 512 data bytes, 16 spare bytes), as many as the main area has 512-byte
// sectors; page bytes past the last unit are 0xFF (2112 .. 2175 here).
//   page 0      the table over the units' data parts read as one stream,
//               little-endian: A6 A5 92 81, c (listed blocks below the RBA,
//               then every bad RBA block passed over), the next free RBA
//               block, then {bad block, replacement} for each listed block
//               below the RBA in list order, a zero pair for each listed
//               RBA block, 0x00 after; it must fit the data parts and 4096
//               bytes, or the socket fails
//   pages 1 up  every data byte 0x00
//   each unit   bytes 512 .. 517 0xFF, 518 .. 527 the GF(2^10)
//               Reed-Solomon parity of the unit (RsUnitCode.h)
#include "BBSchemeFrame.h"
#include "RbaTable.h"

namespace {

constexpr rbatable::Design kDesign{"BBMgr_RBA_LGE14", "BBMgrRBALGE14: dtor\n", rbatable::Form::kBlockZero};

}  // namespace

class BBMgrRBALGE14 : public rbatable::Scheme {
public:
    BBMgrRBALGE14(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                  uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                  uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                  uint32_t wholeUserDataSize, uint32_t markOffset)
        : Scheme(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords, flashApi, dataWidth,
                 dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize, markOffset, kDesign) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    // User blocks 1 .. 959, the table in block 0.
    void Initialize() override { InitializeWith({960, m_dev_blocks - 960, 1, 959, 0, 0}); }
};

BB_SCHEME_REGISTER(BBMgrRBALGE14, 277, "RBALGE14", "BBMgr_RBA_LGE14");
