// The classes built to the QMP partition design that differ from it in a
// few numbers (the Harman, Visteon, Marvell, Infinion, Humax, MLC, OMAP and
// Broadcom rows). Each passes its design and these extras; Initialize runs
// the design's steps in order with three places a row can add to:
//
//   keys and checks -> AfterKeys -> program list -> AfterSelection ->
//   maps -> page-size rule and mark table -> AfterTable
//
// Extras: a strict page-size rule (main areas of 512, 2048 or 4096 bytes
// only, "Page Size is not supported" before the table is made) and a keyed
// mark table whose entry count follows the main-area size.
#pragma once
#include <array>
#include <cstdint>
#include <initializer_list>

#include "BBMgr_MultiPartition.h"

namespace partlayer {

// A fixed mark table of N entries: `code` at each listed entry, the end
// code 15 last, 0 elsewhere.
template <size_t N>
constexpr std::array<uint16_t, N> MarkList(std::initializer_list<uint32_t> marks, uint16_t code) {
    std::array<uint16_t, N> t{};
    for (uint32_t m : marks) t[m] = code;
    t[N - 1] = 15;
    return t;
}

struct RowExtras {
    bool strictPageSizes = false;
    // Keyed table entries for main areas of 512, 2048 and 4096 bytes (all
    // 0: the design's mark rule).
    uint32_t entriesByMain[3] = {0, 0, 0};
};

}  // namespace partlayer

class BBMgr_QmpRow : public BBMgr_MultiPartition {
public:
    using BBMgr_MultiPartition::BBMgr_MultiPartition;

    void Initialize() override {
        const partlayer::MultiPartitionDesign& d = Design();
        BadBlockMgr::Initialize();
        ReadPartitionKeys();
        CheckPartitions();
        AfterKeys();
        SelectBlocks();
        AfterSelection();
        MapsAllocate(d.texts.file);
        MakeRowTable();
        AfterTable();
    }

protected:
    virtual const partlayer::RowExtras& Extras() const {
        static const partlayer::RowExtras none;
        return none;
    }
    virtual void AfterKeys() {}
    virtual void AfterSelection() {}
    virtual void AfterTable() {}

    uint32_t MainBytes() const { return m_dev_word_size * m_mainarea_sz_words; }

private:
    void MakeRowTable() {
        const partlayer::RowExtras& x = Extras();
        const uint32_t main = MainBytes();
        const int size = main == 512 ? 0 : main == 2048 ? 1 : main == 4096 ? 2 : -1;
        if (x.strictPageSizes && size < 0)
            partlayer::Raise(*m_host_p, ERR_SPECIAL_FEATURE, __LINE__, Design().texts.file,
                             "Page Size is not supported");
        if (x.entriesByMain[0] == 0 || size < 0) {
            MakeMarkTable();
            return;
        }
        if (m_special_bbmark_p != nullptr) return;
        m_special_bbmark_p = partlayer::KeyedMarkTable(*m_host_p, Design().texts.file,
                                                       x.entriesByMain[size], {m_dev_word_size, m_mainarea_sz_words},
                                                       partlayer::ReadMarkKeys(*m_host_p));
    }
};
