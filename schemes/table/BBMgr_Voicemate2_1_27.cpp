// Scheme 65, Voicemate2 (BBMgr_Voicemate2_1): a device-sized image with
// fixed regions near its start and L = "Voicemate2 - language cnt" (4 or
// 5) language areas of 398 blocks that end at the device end (e_0 = D -
// 398L). Per socket (BBMgr_Voicemate2Base.h for the management page, the
// copies and the sharing rule):
//
//   block 0 page 0, block 65's physical block page 0   the management page
//   logical 65        the management block: first good >= 65        slot 2
//   logical 66 .. 79  seven runs of 2 good blocks   slots 3/4 .. 15/16
//   logical 80 .. 83  a run of 4                    slots 17/18
//   logical 84 .. 87  a run of 4                    slots 19/20, 21 = 20
//   fixed slots       0 first good >= 1; 1 = 65; 22 = 129; 23 first good
//                     >= 129; 24 = 385; 25 first good >= 385; 26 = 449
//   translation       0 skip; 1..64 skip from 1, at most 64; 88..128 on
//                     128; 129..384 skip from 129, at most 384; 385..448
//                     from 385, at most 448; 449..e_0 - 1 from 449, at most
//                     e_0 - 1; the language areas
//   copies            blocks 80 (words pointed at logical 82, checks in
//                     81) and 84 (at 86, checks in 85); each area's +0, +1,
//                     +68 (checks in +2, +3, +69)
//   work space        80-81 at 0, socket i's at 2P(i + 1); 84-85 at 10P,
//                     10P + 2P(i + 1); area m at 20P + 30Pm, socket i's at
//                     + 6P(i + 1): 20P + 30PL bytes in all
#include "BBMgr_Voicemate2Base.h"
#include "BBSchemeFrame.h"

namespace {

using namespace vm2;

constexpr Design kDesign{
    .file = "BBMgr_Voicemate2_1_27",
    .dtorLine = "BBMgr_Voicemate2_1: dtor\n",
    .languageKey = true,
    .fixedAreas = 0,
    .langBeforeEnd = 0,
    .langMinStart = 449,
    .regionCount = 10,
    .regions = {{65, 1, 2, kNoSlot, kNoSlot},
                {66, 2, 3, 4, kNoSlot},
                {68, 2, 5, 6, kNoSlot},
                {70, 2, 7, 8, kNoSlot},
                {72, 2, 9, 10, kNoSlot},
                {74, 2, 11, 12, kNoSlot},
                {76, 2, 13, 14, kNoSlot},
                {78, 2, 15, 16, kNoSlot},
                {80, 4, 17, 18, kNoSlot},
                {84, 4, 19, 20, 21}},
    .skipCount = 5,
    .skips = {{Abs(0), Abs(0), FromD(0)},
              {Abs(1), Abs(64), Abs(64)},
              {Abs(129), Abs(384), Abs(384)},
              {Abs(385), Abs(448), Abs(448)},
              {Abs(449), FromLang(-1), FromLang(-1)}},
    .sharedFirst = 88,
    .sharedTarget = 128,
    .slotCount = 7,
    .slots = {{0, true, Abs(1)},
              {1, false, Abs(65)},
              {22, false, Abs(129)},
              {23, true, Abs(129)},
              {24, false, Abs(385)},
              {25, true, Abs(385)},
              {26, false, Abs(449)}},
    .copyCount = 2,
    .copies = {{80, 81, 8, 0}, {84, 85, 9, 10}},
    .langWorkBlocks = 20,
    .workBase = 20,
};

}  // namespace

class BBMgr_Voicemate2_1 : public BBMgr_Voicemate2Base {
public:
    BBMgr_Voicemate2_1(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                       uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                       uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                       uint32_t wholeUserDataSize, uint32_t markOffset)
        : BBMgr_Voicemate2Base(kDesign, devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords,
                               spareAreaWords, flashApi, dataWidth, dieAvailStart, dieImgStart, dieAvailEnd,
                               dieImgEnd, wholeUserDataSize, markOffset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
};

BB_SCHEME_REGISTER(BBMgr_Voicemate2_1, 65, "Voicemate2", "BBMgr_Voicemate2_1_27");
