// Scheme 51, Voicemate2 (BBMgr_Voicemate2): the three-language plan. The
// language areas start at e_0 = D - 1524 (398 blocks each); the last 330
// blocks follow them. Per socket (BBMgr_Voicemate2Base.h for the management
// page, the copies and the sharing rule):
//
//   block 0 page 0, block 65's physical block page 0   the management page
//   logical 65 .. 78  seven runs of 2 good blocks from 65 (65 is the
//                     management block)           slots 2/3 .. 14/15
//   logical 79 .. 81  a run of 3                  slots 16/17, 18 = 17
//   fixed slots       0 first good >= 1; 1 = 65; 19 = 193; 20 first good
//                     >= 193; 21 = 449; 22 first good >= 449; 23 = 513;
//                     24 = D - 330; 25 = D
//   translation       0 skip; 1..64 skip from 1, at most 64; 82..192 on
//                     192; 193..448 skip from 193, at most 448; 449..512
//                     from 449, at most 512; 513..D - 1525 from 513, at
//                     most D - 1525; the language areas; D - 330..D - 1
//                     from D - 330, at most D - 1
//   copies            block 79 (words pointed at logical 81, checks in
//                     80); each area's +0, +1, +68 (checks in +2, +3, +69)
//   work space        area m at 30Pm, socket i's at + 6P(i + 1); 79-80 at
//                     90P, socket i's at 90P + 2P(i + 1): 100P bytes
#include "BBMgr_Voicemate2Base.h"
#include "BBSchemeFrame.h"

namespace {

using namespace vm2;

constexpr Design kDesign{
    .file = "BBMgr_Voicemate2",
    .dtorLine = "BBMgr_Voicemate2: dtor\n",
    .languageKey = false,
    .fixedAreas = 3,
    .langBeforeEnd = 1524,
    .langMinStart = 513,
    .regionCount = 8,
    .regions = {{65, 2, 2, 3, kNoSlot},
                {67, 2, 4, 5, kNoSlot},
                {69, 2, 6, 7, kNoSlot},
                {71, 2, 8, 9, kNoSlot},
                {73, 2, 10, 11, kNoSlot},
                {75, 2, 12, 13, kNoSlot},
                {77, 2, 14, 15, kNoSlot},
                {79, 3, 16, 17, 18}},
    .skipCount = 6,
    .skips = {{Abs(0), Abs(0), FromD(0)},
              {Abs(1), Abs(64), Abs(64)},
              {Abs(193), Abs(448), Abs(448)},
              {Abs(449), Abs(512), Abs(512)},
              {Abs(513), FromLang(-1), FromLang(-1)},
              {FromD(-330), FromD(-1), FromD(-1)}},
    .sharedFirst = 82,
    .sharedTarget = 192,
    .slotCount = 9,
    .slots = {{0, true, Abs(1)},
              {1, false, Abs(65)},
              {19, false, Abs(193)},
              {20, true, Abs(193)},
              {21, false, Abs(449)},
              {22, true, Abs(449)},
              {23, false, Abs(513)},
              {24, false, FromD(-330)},
              {25, false, FromD(0)}},
    .copyCount = 1,
    .copies = {{79, 80, 7, 90}},
    .langWorkBlocks = 0,
    .workBase = 10,
};

}  // namespace

class BBMgr_Voicemate2 : public BBMgr_Voicemate2Base {
public:
    BBMgr_Voicemate2(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                     uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                     uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                     uint32_t wholeUserDataSize, uint32_t markOffset)
        : BBMgr_Voicemate2Base(kDesign, devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords,
                               spareAreaWords, flashApi, dataWidth, dieAvailStart, dieImgStart, dieAvailEnd,
                               dieImgEnd, wholeUserDataSize, markOffset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};

BB_SCHEME_REGISTER(BBMgr_Voicemate2, 51, "Voicemate2", "BBMgr_Voicemate2");
