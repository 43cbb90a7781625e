// Scheme 60, Skip with Specail Bad Block Mark: the skip rule from block 0,
// and a mark table of 32 spare-area words (the closing 15 at 31) that
// tests words 0, 5 and the word "Bad Block Marker Offset" names:
//   8-bit bus:  code 3 (the byte) in words 0, 5 and the offset;
//   16-bit bus: the code of "Bad Block Mark Masks" (0: 1, whole word;
//               1: 3, low byte; 2: 5, high byte) in words 0, 5 and the
//               offset, words 1..4 then cleared again.
// Codes 1, 3, 5 AND together: a block is bad only when all tested words
// are not blank. An offset of 31 is overwritten by the closing 15.
#include <cstdio>

#include "BBSchemeFrame.h"
#include "schemes/skip/SkipFromZero.h"

namespace {
const SkipFromZeroKind kBBMark = {
    .file = "BBMgr_Skip_BBMark",
    .dtorTrace = "BBMgr_Skip_BBMark: dtor\n",
    .tableEntries = 32,
    .codes = {},
    .codeCount = 0,
    .tableEnd = 31,
    .accepts8 = true,
    .accepts16 = true,
    .widthError = "device data width specified niether 16 nor 8!?",
    .tableFirst = false,
};
constexpr const char* kOffsetKey = "Bad Block Marker Offset";
constexpr const char* kMasksKey = "Bad Block Mark Masks";
constexpr uint16_t kCodeOfMasks[] = {1, 3, 5};
constexpr uint32_t kFirstWordsCleared16 = 1, kLastWordsCleared16 = 4;
}  // namespace

class BBMgr_Skip_BBMark : public SkipFromZero {
public:
    template <class... Args>
    explicit BBMgr_Skip_BBMark(Args... args) : SkipFromZero(kBBMark, args...) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

protected:
    std::span<const skipparts::MarkCode> MarkCodes(std::array<skipparts::MarkCode, 3>& room) override;

private:
    [[noreturn]] void RaiseUnexpected(uint16_t line, const char* key) const {
        char msg[80];
        std::snprintf(msg, sizeof msg, "Unexpected setting for %s", key);
        RaiseHere(ERR_SPECIAL_FEATURE, line, msg);
    }
};

BB_SCHEME_REGISTER(BBMgr_Skip_BBMark, 60, "Skip with Specail Bad Block Mark", "BBMgr_Skip_BBMark");

std::span<const skipparts::MarkCode> BBMgr_Skip_BBMark::MarkCodes(std::array<skipparts::MarkCode, 3>& room) {
    uint32_t offset = 0;
    BB_SF_REQUIRED(kOffsetKey, &offset);
    uint32_t masks = 0;
    m_host_p->SFValueGet(kMasksKey, &masks);
    if (offset >= kBBMark.tableEntries) RaiseUnexpected(__LINE__, kOffsetKey);

    uint16_t code = skipparts::kMarkLowByte;
    if (m_dev_word_size == 2) {
        if (masks >= std::size(kCodeOfMasks)) RaiseUnexpected(__LINE__, kMasksKey);
        code = kCodeOfMasks[masks];
    }
    size_t n = 0;
    room[n++] = {0, code};
    room[n++] = {5, code};
    const bool cleared = m_dev_word_size == 2 && offset >= kFirstWordsCleared16 && offset <= kLastWordsCleared16;
    if (!cleared) room[n++] = {static_cast<uint16_t>(offset), code};
    return std::span<const skipparts::MarkCode>(room.data(), n);
}
