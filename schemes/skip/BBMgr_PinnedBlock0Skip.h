// Skip Bad Blocks with logical block 0 pinned to physical block 0 on every
// socket, bad or not; every other logical block follows the skip rule from
// block 0 over the whole list (so a bad block 0 still moves the others up).
// The schemes differ in two data items: whether a listed block 0 fails the
// socket after the scan, and what NeedBBMStyleErase answers.
#pragma once
#include <cstdint>
#include <cstdio>

#include "BBMgr_Skip.h"

struct PinnedBlock0Profile {
    bool block0Fails;       // true: the base checks exactly ("Block 0 is bad on Skt%d")
    int needBBMStyleErase;  // 1: erase walks the scheme's map
};

class BBMgr_PinnedBlock0Skip : public BBMgr_Skip {
public:
    template <class... Args>
    explicit BBMgr_PinnedBlock0Skip(const PinnedBlock0Profile& profile, Args... args)
        : BBMgr_Skip(args...), m_profile(profile) {}

    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(uint32_t block, uint32_t physical[4]) override {
        if (block == 0) {
            for (int i = 0; i < 4; ++i) physical[i] = 0;
            return;
        }
        BlockNumTranslate(block, physical, 0);
    }

    bool BadBlocksReadNotify() override {
        return m_profile.block0Fails ? BadBlockMgr::BadBlocksReadNotify() : ChecksPassingBlock0();
    }

    int NeedBBMStyleErase() override { return m_profile.needBBMStyleErase; }

private:
    // The base checks without the block 0 rule: too many bad blocks, or a
    // listed block in the required-good area.
    bool ChecksPassingBlock0() {
        bool stop = false;
        const uint64_t areaEnd = uint64_t{m_needed_good_blk_start} + m_needed_good_blk_size;
        for (uint32_t i = 0; i < 4; ++i) {
            const int s = static_cast<int>(SocketNumChange(i + 1));
            char line[96];
            line[0] = '\0';
            if (m_bad_blk_listed[i] > m_blk_bad_max) {
                std::snprintf(line, sizeof line, "To many bad blocks on Skt%d, need:%u blocks", s,
                              m_bad_blk_listed[i] + 1);
                m_bad_blk_listed[i] = m_blk_bad_max;
            } else {
                for (uint32_t k = 0; k < m_bad_blk_listed[i]; ++k) {
                    const uint32_t b = m_bad_blk_list_p[i][k].block;
                    if (b >= m_needed_good_blk_start && b < areaEnd) {
                        std::snprintf(line, sizeof line, "Bad block in Required good block area on Skt%d", s);
                        break;
                    }
                }
            }
            if (line[0] == '\0') continue;
            m_host_p->EvtLogPost(line);
            if (!m_host_p->MisCompare(READ, static_cast<uint8_t>(1u << i), 0, 1)) stop = true;
        }
        return stop;
    }

    const PinnedBlock0Profile& m_profile;
};
