// Test scheme 1005: blocks to pre-program and new bad blocks to mark.
#include <cstring>

#include "testschemes.h"

using ts::FirstProgramScheme;

BB_SCHEME_REGISTER(FirstProgramScheme, ts::kFirstProgramId, "Test first-Program work", "TestScheme_FirstProgram");

int FirstProgramScheme::GetNumBlocksPreProg() { return static_cast<int>(ts::FirstProgram().preProg.size()); }

uint32_t FirstProgramScheme::GetPreProgBlock(uint32_t n, uint32_t physical[4]) {
    const auto& list = ts::FirstProgram().preProg;
    // An index past the list answers the no-block value and leaves physical unwritten.
    if (n >= list.size()) return kNoPhysicalBlock;
    BBMgr_Skip::BlockNumTranslate(list[n], physical, 0);
    return list[n];
}

int FirstProgramScheme::GetBlocksToMarkBad(int counts[4], uint32_t* lists[4], uint8_t* pageBuf, int* pagesToMark) {
    auto& c = ts::FirstProgram();
    // Answering 2 leaves all four outputs as the caller passed them.
    if (!c.marks) return 2;
    for (int d = 0; d < 4; ++d) {
        // The pointers handed out refer to this member copy, so they hold until the clean-up
        // clears it or another call assigns it again.
        m_lists[d] = c.newBad[d];
        counts[d] = static_cast<int>(m_lists[d].size());
        lists[d] = m_lists[d].empty() ? nullptr : m_lists[d].data();
    }
    // pageBuf needs room for m_page_sz_bytes. The fill comes first, since it would wipe out the
    // 0x00 mark.
    std::memset(pageBuf, 0xFF, m_page_sz_bytes);
    pageBuf[m_mainarea_sz_bytes] = 0x00;
    *pagesToMark = c.pagesToMark;
    return 0;
}

void FirstProgramScheme::CleanUpGetBlocksToMarkBad(int counts[4], uint32_t* lists[4]) {
    // The count sits in the shared configuration, so it outlives this object until Reset.
    ++ts::FirstProgram().cleanUps;
    for (int d = 0; d < 4; ++d) {
        counts[d] = 0;
        lists[d] = nullptr;
        m_lists[d].clear();
    }
}
