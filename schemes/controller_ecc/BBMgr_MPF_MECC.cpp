// Scheme 234, MPF MECC: up to 16 partitions skipping bad blocks, the last
// one holding each socket's two-bit bad-block table (TableMPF.h), read back
// at power-up instead of the factory marks ("BBT Enabled" 1: no table, every
// partition an ordinary one).
//
// Table page (page 0 of the main copy's and the mirror's block, D = device
// blocks), on an 8-bit bus as built, on a 16-bit bus every byte pair swapped
// before the check bytes are filled:
//
//   0 .. 511       table bytes 0 .. 511 (blocks 0 .. 2047)
//   512 .. 515     "Bbt0" (logical block D - 1), "1tbB" (D - 2)
//   516            0x01
//   517, 518       0xFF
//   519 .. 527     sector 0's check field: the four-byte Hamming code of
//                  bytes 0 .. 511, then five 0xFF
//   528 ..         table bytes 512 on at t + 16 (blocks 2048 on)
//   1047 .. 1055   sector 1's check field: the code of bytes 528 .. 1039,
//                  then five 0xFF
//   other bytes    0xFF
#include <array>
#include <cstring>

#include "BBSchemeFrame.h"
#include "schemes/controller_ecc/TableHamming.h"
#include "schemes/controller_ecc/TableMPF.h"

namespace {

const TableMPFDesign kDesign = {
    TableMPFDesign::kMecc,
    "BBMgr_MPF_MECC",
    twobit::Offsets::kSkip16From512,
    "BBMgr_MPF_MECC was built on %s %s    Bbt-P?:%d dbg:%d",
    "BBMgr_MPF_MECC- Searching BB-tbl pageindex:#%d Blk#:%x Psize:%X",
    "BBMgr_MPF_MECC- Hello=>Dut:%d Page:%x indx:%d p_size:%x A_dut:%x dut:%x,%X %x",
    "PreProgram (BB-table) Block # %d ",
    "BBmark found: s:%d b:%d i:%d, Enabling Erase & Program for BBTABLE block.",
    nullptr,
    false,
};

}  // namespace

class BBMgr_MPF_MECC : public BBMgr_TableMPF {
public:
    BBMgr_MPF_MECC(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                   uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth,
                   uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                   uint32_t wholeUserDataSize, uint32_t markOffset)
        : BBMgr_TableMPF(kDesign, devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords,
                         flashApi, dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize,
                         markOffset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    // The nine-byte check field of 528-byte sector s: the four-byte code of
    // the sector's own 512 data bytes, then 0xFF. No further check of the
    // signature sector: the four-byte code has no fixed value to meet there.
    static void CheckField(uint8_t* page, uint32_t s) {
        uint8_t* sector = page + 528 * s;
        const std::array<uint8_t, 4> c = tblecc::ComputeECC_V1(std::span<const uint8_t, 512>(sector, 512));
        std::memcpy(sector + 519, c.data(), 4);
        std::memset(sector + 523, 0xFF, 5);
    }

protected:
    void StoreCheckBytes(uint8_t* page) override {
        for (uint32_t s = 0; s < 2; ++s) {
            CheckField(page, s);
            const uint8_t* c = page + 528 * s + 519;
            if ((s == 1 && m_dbgLevel != 0) || (s == 0 && m_dbgLevel > 1))
                Post(s == 0 ? "ecc-tbl0Check %X %X %X %X %X %X %X %X %X" : "ecc-tbl1Check %X %X %X %X %X %X %X %X %X",
                     c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8]);
        }
    }
};

BB_SCHEME_REGISTER(BBMgr_MPF_MECC, 234, "MPF MECC", "BBMgr_MPF_MECC");
