// Skip Bad Blocks with a run of blocks that must be good, checked while the
// power-up scan reports its bad blocks: a socket with a bad block inside the
// run fails at once (READ at block x 4096 + 2048, expected 0), and the block
// never reaches the socket's list, so the skip rule does not step over it.
// Blocks outside the run are listed as the base lists them, and the base
// checks after the scan see only those.
//
// The schemes differ only in data (RequiredGoodProfile): where the run comes
// from (the two required-good keys, or fixed blocks) and the 8-bit special
// mark descriptor they build. The descriptor (one u16 per spare bus word,
// codes of the mark descriptor format, 15 in the last entry) is made once
// from host memory; HasSpecialBBmark stays 0, so the algorithm never uses it.
#pragma once
#include <cstdint>
#include <span>

#include "LM_Phapi.h"
#include "schemes/skip/BBMgr_SkipRuleBase.h"
#include "seams/console.h"

struct RequiredGoodProfile {
    const char* file;       // the scheme's source file, named in its raises
    const char* className;  // in the report-time trace
    bool runFromKeys;       // the run from the required-good keys (required), else the fixed run
    uint32_t fixedStart;
    uint32_t fixedSize;
    uint16_t markCode8;                   // descriptor code on an 8-bit bus ...
    std::span<const uint16_t> markWords8;  // ... at these spare words
};

class BBMgr_RequiredGoodSkip : public BBMgr_SkipRuleBase {
public:
    static constexpr uint32_t kLargePageSpareWords = 64;
    static constexpr uint32_t kReportPageOffset = 2048;  // the failure address names page 2048 of the block

    template <class... Args>
    explicit BBMgr_RequiredGoodSkip(const RequiredGoodProfile& profile, Args... args)
        : BBMgr_SkipRuleBase(args...), m_profile(profile) {}

    ~BBMgr_RequiredGoodSkip() override {
        if (m_special_bbmark_p != nullptr) m_host_p->MemFree(m_special_bbmark_p);
    }

    void Initialize() override {
        BadBlockMgr::Initialize();
        // Anything smaller than a large-page spare area is refused; a larger
        // spare holds every word the descriptor names.
        if (m_spare_sz_words < kLargePageSpareWords)
            RaiseIn(m_profile.file, ERR_SPECIAL_FEATURE, __LINE__, "Only Large page devices supportted by this BBM now");
        if (m_profile.runFromKeys) {
            if (!m_host_p->SFValueGet(m_spec_func_needed_good_blk_start, &m_rgb_start))
                RaiseIn(m_profile.file, ERR_SPECIAL_FEATURE, __LINE__,
                        "Missed Special Feature 'Required good block area: Start block'");
            if (!m_host_p->SFValueGet(m_spec_func_needed_good_blk_size, &m_rgb_size))
                RaiseIn(m_profile.file, ERR_SPECIAL_FEATURE, __LINE__,
                        "Missed Special Feature 'Required good block area: Number of blocks'");
        } else {
            m_rgb_start = m_profile.fixedStart;
            m_rgb_size = m_profile.fixedSize;
        }
        DescriptorMake();
    }

    // Sockets in the job only, as the base lists them.
    int ReportBadBlock(uint16_t dutMask, uint32_t block) override {
        if (m_bbm_initialized == 0) RaiseIn(m_profile.file, ERR_ASSERT, __LINE__, "not intialized");
        int result = 0;
        const unsigned takes = dutMask & LM_Phapi::ActiveDUTMaskGet();
        for (uint32_t i = 0; i < 4; ++i) {
            const uint8_t bit = static_cast<uint8_t>(1u << i);
            if ((takes & bit) == 0) continue;
            ++m_bad_blk_found[i];
            if (InRun(block)) {
                dbgprintf("%s::ReportBadBlock() ERROR:  badblk#%d found within the block#%d~#%d is not allowed\n",
                          m_profile.className, static_cast<int>(block), static_cast<int>(m_rgb_start),
                          static_cast<int>(m_rgb_start + m_rgb_size - 1));
                if (!m_host_p->MisCompare(READ, bit, block * 4096u + kReportPageOffset, 0)) result = 1;
                continue;
            }
            if (m_bad_blk_listed[i] <= m_blk_bad_max) m_bad_blk_list_p[i][m_bad_blk_listed[i]++].block = block;
        }
        return result;
    }

    int HasSpecialBBmark() override { return 0; }
    uint16_t* GetSpecialBBmark() override { return m_special_bbmark_p; }

protected:
    // Without wrap: a run that reaches the top of the range stays there.
    bool InRun(uint32_t block) const { return block >= m_rgb_start && block - m_rgb_start < m_rgb_size; }

    // Once per object; no descriptor when the host has no memory for it.
    void DescriptorMake() {
        if (m_special_bbmark_p != nullptr) return;
        auto* d = static_cast<uint16_t*>(m_host_p->MemAlloc(m_spare_sz_words * 2));
        if (d == nullptr) return;
        m_special_bbmark_p = d;
        for (uint32_t k = 0; k < m_spare_sz_words; ++k) d[k] = 0;
        if (m_dev_word_size == 1) {
            for (uint16_t w : m_profile.markWords8) d[w] = m_profile.markCode8;
        } else if (m_dev_word_size == 2) {
            d[0] = 1;
        } else {
            RaiseIn(m_profile.file, ERR_SPECIAL_FEATURE, __LINE__, "device data width specified niether 16 nor 8!?");
        }
        d[m_spare_sz_words - 1] = 15;
    }

    const RequiredGoodProfile& m_profile;
    uint32_t m_rgb_start = 0;
    uint32_t m_rgb_size = 0;
    uint16_t* m_special_bbmark_p = nullptr;
};
