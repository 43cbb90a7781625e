// Scheme 261, Skip ECC BL. The QMP partition layout (keys "QMP Partition N
// Start/End/Length", N = 1 .. 16, all required; device blocks, End
// inclusive), and a rebuilt block 0, page 0 per socket:
//
//   main 0 .. 2047    the image page's main area, except
//   main 8 .. 39      bits 0 .. 7 of the socket's physical block for logical
//                     blocks 1 .. 32 (0xFF where it has none)
//   spare 4j, 4j + 1, 4j + 2   b, a, c of SmartMediaEcc21 over main bytes
//                     256j .. 256j + 255 (j = 0 .. 7), after the list
//   spare 4j + 3, spare 32 and on   0xFF (the image's spare is not used)
//
// Every other page is the image's. The layout needs 2048 main bytes and 32
// spare bytes or more per page; smaller pages are refused. The mark table
// (one u16 entry per spare byte) is built as for QMP but handed to nobody.
#include <cstring>

#include "BBMgr_MultiPartition.h"
#include "BBSchemeFrame.h"
#include "SmartMediaEcc.h"
#include "seams/console.h"

namespace {

constexpr partlayer::MultiPartitionDesign kDesign = partlayer::QmpDesign("BBMgr_Skip_ECC_BL");

constexpr uint32_t kRemapBytes = 34;
constexpr uint32_t kListOffset = 8, kListEntries = 32;
constexpr uint32_t kChunks = 8, kChunkBytes = 256, kEccSpareBytes = 32;

}  // namespace

class BBMgr_Skip_ECC_BL : public BBMgr_MultiPartition {
public:
    using BBMgr_MultiPartition::BBMgr_MultiPartition;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void Initialize() override {
        if (m_mainarea_sz_bytes < kChunks * kChunkBytes || m_spare_sz_bytes < kEccSpareBytes)
            partlayer::Raise(*m_host_p, ERR_SPECIAL_FEATURE, __LINE__, kDesign.texts.file,
                             "Page Size is not supported: block 0 page 0 needs 2048 main and 32 spare bytes");
        BBMgr_MultiPartition::Initialize();
        for (uint32_t s = 0; s < 4; ++s) {
            if (m_remap[s] == nullptr) m_remap[s] = Take(kRemapBytes);
            if (m_page[s] == nullptr) m_page[s] = Take(m_page_sz_bytes + 100);
        }
    }

    bool BadBlocksReadNotify() override {
        const bool stop = BBMgr_MultiPartition::BadBlocksReadNotify();
        for (uint32_t s = 0; s < 4; ++s) {
            if (m_remap[s] == nullptr || m_dwBlockMap[s] == nullptr) continue;
            for (uint32_t i = 0; i <= kListEntries && i + 1 < m_dev_blocks; ++i)
                m_remap[s][i] = static_cast<uint8_t>(m_dwBlockMap[s][i + 1]);
        }
        return stop;
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override {
        BBMgr_MultiPartition::PageDataGet(block, page, mode, data, info);
        mode = DATA_MODE_GANG;
        if (block != 0 || page != 0 || m_page[0] == nullptr) return;
        const uint8_t* image = data[0];
        for (uint32_t s = 0; s < 4; ++s) {
            uint8_t* buf = m_page[s];
            std::memset(buf, 0xFF, m_page_sz_bytes);
            if (image != nullptr) std::memcpy(buf, image, m_mainarea_sz_bytes);
            std::memcpy(buf + kListOffset, m_remap[s], kListEntries);
            uint8_t* spare = buf + m_mainarea_sz_bytes;
            for (uint32_t j = 0; j < kChunks; ++j) {
                const SmartMediaEcc e = SmartMediaEcc21(std::span<const uint8_t, kChunkBytes>(buf + kChunkBytes * j, kChunkBytes));
                spare[4 * j] = e.b;
                spare[4 * j + 1] = e.a;
                spare[4 * j + 2] = e.c;
            }
            data[s] = buf;
        }
        mode = DATA_MODE_SET;
    }

    int HasSpecialBBmark() override { return 0; }
    uint16_t* GetSpecialBBmark() override { return nullptr; }

    ~BBMgr_Skip_ECC_BL() override {
        dbgprintf("BBMgr_Skip_ECC_BL: dtor\n");
        for (uint32_t s = 0; s < 4; ++s) {
            if (m_remap[s] != nullptr) m_host_p->MemFree(m_remap[s]);
            if (m_page[s] != nullptr) m_host_p->MemFree(m_page[s]);
        }
    }

protected:
    const partlayer::MultiPartitionDesign& Design() const override { return kDesign; }

private:
    uint8_t* Take(uint32_t bytes) {
        auto* p = static_cast<uint8_t*>(m_host_p->MemAlloc(bytes));
        if (p == nullptr)
            partlayer::Raise(*m_host_p, ERR_SPECIAL_FEATURE, __LINE__, kDesign.texts.file,
                             "Out of memory for the block 0 remap list");
        std::memset(p, 0xFF, bytes);
        return p;
    }

    uint8_t* m_remap[4] = {};
    uint8_t* m_page[4] = {};
};

BB_SCHEME_REGISTER(BBMgr_Skip_ECC_BL, 261, "Skip ECC BL", "BBMgr_Skip_ECC_BL");
