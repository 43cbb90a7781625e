// Skip Bad Blocks for multi-level-cell devices that must leave chosen pages
// of logical block 0 unprogrammed (its first good block on each socket): the
// page rule is data, the set of page numbers given no data. A page without
// data is neither programmed nor verified, so it stays erased. Page numbers
// are absolute: on a device with fewer pages the high ones never occur.
// Reading is untouched: PageDataGetRead gives every page's place.
#pragma once
#include <cstdint>
#include <span>

#include "schemes/skip/BBMgr_SkipRuleBase.h"

class BBMgr_MLCPageSkip : public BBMgr_SkipRuleBase {
public:
    template <class... Args>
    explicit BBMgr_MLCPageSkip(std::span<const uint8_t> block0Pages, Args... args)
        : BBMgr_SkipRuleBase(args...), m_block0_pages(block0Pages) {}

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        mode = DATA_MODE_GANG;
        if (block != 0) return;
        for (uint8_t p : m_block0_pages)
            if (p == page) {
                for (int i = 0; i < 4; ++i) data[i] = nullptr;
                return;
            }
    }

    void PageDataGetRead(uint32_t block, uint32_t page, uint8_t*& data, ImagePageInfo& info) override {
        BadBlockMgr::PageDataGetRead(block, page, data, info);
    }

private:
    std::span<const uint8_t> m_block0_pages;
};
