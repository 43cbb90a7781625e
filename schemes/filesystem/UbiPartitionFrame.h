// The partition header, block selection and per-socket block maps shared by
// the UBI partition schemes.
//
// Image block 0 is the header (never programmed), image bytes (offsets of
// the image, little-endian):
//   4 .. 7       the partition count, 1 .. 15
//   512 .. 751   15 records of four u32: LStart, LSize, PStart, PSize (on a
//                16-bit bus the record bytes are exchanged pair by pair
//                before they are read)
//   752 .. 766   one flag per record: 1 = UBI partition
// Partition p's data are image blocks LStart + 1 .. LStart + LSize, back to
// back after the header in record order; its extent is physical blocks
// PStart .. PStart + PSize - 1. A UBI partition's PSize - LSize spare blocks
// are numbered on behind all data (from 1 + the data blocks, partition after
// partition); the scheme programs page 0 of each with its own page and
// leaves the rest erased.
//
// Map per socket: partition p's data on the good blocks of its extent from
// PStart up, spare block j on the (LSize + j)-th good block; a block the
// extent has no good block for has none (all ones). A socket with more bad
// blocks in an extent than PSize - LSize is reported (operation 6).
//
// Header values that would put data, spares or loops outside the image or
// the device are refused (552).
#pragma once
#include <cstdint>

#include "BBMgr_Qualcomm.h"

namespace ubipart {

inline constexpr uint32_t kParts = 15;
inline constexpr uint32_t kCountAt = 4;
inline constexpr uint32_t kRecordsAt = 512;
inline constexpr uint32_t kRecordBytes = 16;
inline constexpr uint32_t kFlagsAt = kRecordsAt + kParts * kRecordBytes;  // 752

struct UBI_PARTITION_INFO {
    uint32_t LStart, LSize, PStart, PSize;
};

struct BlankRange {
    uint32_t start, end;  // image blocks [start, end) of a UBI partition's spare blocks
};

struct Design {
    const char* file;
    const char* dtorLine;
    // A spare range past the image end is cut there, and image block 0
    // stands for one more spare block (else: assertion dwEnd < m_img_blocks).
    bool cutOverflow;
};

class Frame : public BBMgr_Qualcomm {
public:
    Frame(const Design& design, uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
          uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
          uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
          uint32_t wholeUserDataSize, uint32_t markOffset);
    ~Frame() override;

    void Initialize() override;
    void BlockNumTranslate(uint32_t block, uint32_t physical[4]) override;
    uint32_t NumBlocksProgGet() override { return m_img_blocks; }
    bool BadBlocksReadNotify() override;

    void MapBlocks();
    static uint32_t SwapEndian(uint32_t v) {
        return (v >> 24) | (v >> 8 & 0xFF00u) | (v << 8 & 0xFF0000u) | (v << 24);
    }
    static void SwapEndianBuff(uint8_t* buffer, uint32_t length);

protected:
    // After the header and the selection: the scheme's own pages.
    virtual void PreparePartitionPages() = 0;
    bool IsUbi(uint32_t p) const { return IsUBIFS[p] == 1; }
    bool InBlank(uint32_t p, uint32_t block) const {
        return m_Blank_info[p].start <= block && block < m_Blank_info[p].end;
    }
    // count image bytes at an image offset; a short read refuses the image.
    void ReadImage(uint64_t at, void* buffer, uint32_t count, const char* what);
    // A host block; a failed allocation frees everything and raises code.
    uint8_t* Take(uint32_t bytes, uint32_t code, const char* what);
    void FreeAll();
    [[noreturn]] void RaiseHere(uint32_t code, uint16_t line, const char* msg);
    [[noreturn]] void Assert(uint16_t line, const char* text) const;
    // Pages per-socket data for spare block `block` (page 0 = page, or none
    // where the socket has no block) or none on every socket.
    void SparePage(uint32_t block, uint32_t page, const uint8_t* page0, DATA_MODE_E& mode, uint8_t* data[4]) const;

    const Design& m_design;
    uint32_t* m_dwBlockMap[4] = {};
    uint8_t* m_pPartPage[kParts] = {};
    UBI_PARTITION_INFO m_PartInfo[kParts] = {};
    BlankRange m_Blank_info[kParts] = {};
    uint32_t m_num_partitions = 0;
    uint32_t m_tot_img_blks = 0;
    uint32_t m_tot_real_img_blks = 0;
    uint8_t IsUBIFS[kParts] = {};
    uint32_t m_hdr_blks = 1;
    uint8_t m_bExtraOverflow = 0;

private:
    void ReadHeader();
    void CheckHeader();
    void SelectBlocks();
    void Select(uint32_t from, uint64_t to, bool on);  // [from, to), then commit
    void MapSocket(uint32_t s);
};

}  // namespace ubipart
