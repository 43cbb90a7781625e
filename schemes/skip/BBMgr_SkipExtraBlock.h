// Skip Bad Blocks with one logical block more than BBMgr_Skip. The last
// `tableBlocks` logical blocks (0 or 1) do not follow the skip rule: the
// class that has one pins it to the device's last block. The data blocks
// before them do, and must stay below those pinned blocks: after the base
// checks, a socket still in the job whose last data block would reach them
// (or pass the device end) fails like a socket with too many bad blocks.
#pragma once
#include <cstdint>
#include <cstdio>

#include "BBMgr_Skip.h"
#include "LM_Phapi.h"

class BBMgr_SkipExtraBlock : public BBMgr_Skip {
public:
    template <class... Args>
    explicit BBMgr_SkipExtraBlock(uint32_t tableBlocks, Args... args)
        : BBMgr_Skip(args...), m_table_blocks(tableBlocks) {}

    uint32_t NumBlocksProgGet() override { return BBMgr_Skip::NumBlocksProgGet() + 1; }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    // "Fill00 to Initial BB" is asked for and not used.
    bool BadBlocksReadNotify() override {
        uint32_t unused = 0;
        (void)m_host_p->SFValueGet("Fill00 to Initial BB", &unused);
        bool stop = BadBlockMgr::BadBlocksReadNotify();
        if (DataRoomCheck()) stop = true;
        return stop;
    }

protected:
    // True when the host answered a report with stop.
    bool DataRoomCheck() {
        const uint32_t dataBlocks = NumBlocksProgGet() - m_table_blocks;
        if (dataBlocks == 0) return false;
        const uint64_t limit = uint64_t{m_dev_blocks} - m_table_blocks;
        bool stop = false;
        const unsigned active = LM_Phapi::ActiveDUTMaskGet();
        for (uint32_t i = 0; i < 4; ++i) {
            const uint8_t bit = static_cast<uint8_t>(1u << i);
            if ((active & bit) == 0 || SkipRuleBlock(i, dataBlocks - 1, 0) < limit) continue;
            char line[96];
            std::snprintf(line, sizeof line, "To many bad blocks on Skt%d, need:%u blocks",
                          static_cast<int>(SocketNumChange(i + 1)), m_bad_blk_listed[i] + 1);
            m_host_p->EvtLogPost(line);
            if (!m_host_p->MisCompare(READ, bit, 0, 1)) stop = true;
        }
        return stop;
    }

    uint32_t m_table_blocks;
};
