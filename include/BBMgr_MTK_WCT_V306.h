// Scheme 185, MTK WCT/SE2/CS5 Style V306: the MediaTek WCT scheme with a
// B-Image as the last code partition (a U-Image may then sit before it), a
// partition whose blocks are placed rotated by one, and the extended header
// patched inside each header block's own image page. Built on the shared
// implementation of the WCT schemes (MtkWctCore.h); the on-flash layout and
// its differences from scheme 178 are described at the top of
// schemes/mtk/BBMgr_MTK_WCT_V306.cpp.
#pragma once
#include <cstdint>

#include "MtkWctCore.h"

class BBMgr_MTK_WCT_V306 : public MtkWctCore {
public:
    using MtkWctCore::MtkWctCore;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void NewDevicesNotify() override;
    ~BBMgr_MTK_WCT_V306() override;

protected:
    const char* FileName() const override;
    void CheckCodeAttributes() override;
    void PrepareExHeaders() override;
    bool CommitEachStep() const override { return false; }
    void AfterMapping() override {}
    void AfterCodePartition(uint32_t s, uint32_t p) override;
    uint32_t TableBits() const override { return Layout() == 1 ? 0x41u : 0x01u; }
    bool ExHeaderPage(uint32_t page) const override;
    void PutExHeader(uint8_t* buf, uint32_t s, uint32_t page) override;
    const uint8_t* ExHeaderOf(uint32_t s) override;
    void MakeSpacePage(uint8_t* buf, uint32_t s) override;
    void MakeListPage(uint8_t* buf, uint32_t s) override;

    bool LastIsBImage() const { return (m_dwPartitionAttr[m_num_code_partitions - 1] & 0x80) != 0; }
    // The U-Image partition when it counts below limit, else -1.
    int64_t UImageBelow(uint32_t limit) const {
        return m_uimage_part > 0 && static_cast<uint32_t>(m_uimage_part) < limit ? m_uimage_part : -1;
    }

    int32_t m_uimage_part = -1;  // the U-Image code partition before a last B-Image
};
