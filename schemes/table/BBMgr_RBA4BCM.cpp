// Scheme 193 "BCM Rererved Style": a reserved block area (RBA) of 32 blocks
// per full 1024 at the device end supplies the replacements; the bad-block
// table lies 32 blocks below the RBA (16 on pages of more than 2048 main
// bytes) and its copy in the block just below the RBA (design in
// RbaTable.h). On this device: table 1952, copy 1983, RBA 1984 .. 2047;
// blocks 0 .. 1985 walked, the RBA deselected.
//
// Logical n goes to n, or on a socket where n is bad and at most the table
// block, to its replacement: the RBA's good blocks from the device's last
// block down (never its first block), in list order. A bad block between
// the table block and the RBA, or one left without a replacement when the
// RBA runs out, has no block on that socket (the translation reports it).
// The table goes to the table block or the next good one up, the copy to
// the copy block or the next good one down; a copy that reaches the table
// fails the socket. An image block that holds data where a moved table now
// lies fails its socket instead of being written there.
//
// Table page (page 0 of both table blocks, per socket), big-endian:
//   0    81 92 A5 A7          4   c: replacements handed out and bad RBA
//   8    next free RBA block      blocks passed over
//   12 + 8k  {bad block, replacement} for each listed block below the table
//            block, in list order; zero pairs up to one per listed block;
//            0x00 on
//   spare    per 512-byte sector s, chunk bytes 16s .. 16s + 15: 0 .. 8
//            0xFF, 9 .. 15 the GF(2^13) BCH-4 parity of the sector and nine
//            0xFF bytes (09 2F 23 D9 17 CE F6 per zero sector,
//            Bch4SectorCodes.h); spare bytes past the chunks 0xFF
// Every other page, of the table blocks too, comes from the image.
#include "BBSchemeFrame.h"
#include "RbaTable.h"

namespace {

constexpr rbatable::Design kDesign{"BBMgr_RBA4BCM", "BBMgrRBA4BCM: dtor\n", rbatable::Form::kProportional};

}  // namespace

class BBMgrRBA4BCM : public rbatable::Scheme {
public:
    BBMgrRBA4BCM(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                 uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                 uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                 uint32_t wholeUserDataSize, uint32_t markOffset)
        : Scheme(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords, flashApi, dataWidth,
                 dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize, markOffset, kDesign) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    void Initialize() override {
        const uint32_t rba = m_dev_blocks / 1024 * 32;
        const uint32_t start = m_dev_blocks - rba;
        const uint32_t below = m_mainarea_sz_bytes <= 2048 ? 32 : 16;
        InitializeWith({start, rba, 0, start, start - below, start - 1});
    }
};

BB_SCHEME_REGISTER(BBMgrRBA4BCM, 193, "BCM Rererved Style", "BBMgr_RBA4BCM");
