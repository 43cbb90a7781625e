// The skip rule of Skip Bad Blocks for scheme classes that stand on
// BadBlockMgr itself rather than on BBMgr_Skip: logical block n lands on the
// n-th good block of each socket, m_blk_bad_max blocks at the device end stay
// in reserve. The rule itself is the framework's (BlockNumTranslate_Skip);
// this class only gives such schemes the same counts and translations as
// BBMgr_Skip, and a raise that names the scheme's own source file.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "BadBlockMgr.h"

class BBMgr_SkipRuleBase : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;

    void BlockNumTranslate(uint32_t block, uint32_t physical[4]) override { BlockNumTranslate(block, physical, 0); }
    // min(image blocks, device blocks - allowed bad blocks), unsigned.
    uint32_t NumBlocksProgGet() override {
        const uint32_t room = m_dev_blocks - m_blk_bad_max;
        return m_img_blocks < room ? m_img_blocks : room;
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    // The skip rule from `start`; a socket that runs out of blocks gets
    // kNoPhysicalBlock and, while in the job, is reported once.
    virtual void BlockNumTranslate(uint32_t block, uint32_t physical[4], uint32_t start) {
        BlockNumTranslate_Skip(block, physical, start);
    }

protected:
    [[noreturn]] void RaiseIn(const char* file, uint32_t code, uint16_t line, const char* msg) const {
        m_host_p->ExceptionThrow(code, line, file, msg);
        std::abort();  // ExceptionThrow never returns
    }
};
