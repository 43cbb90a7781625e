// Scheme 220, Generic MPF NFC BBT ECC: the partitions and two-bit bad-block
// table of TableMPF.h, the table page coded in four 528-byte sectors with
// the i.MX NAND flash controller's Reed-Solomon code (NfcSectorCode.h).
//
// Table page (page 0 of the main copy's and the mirror's block, D = device
// blocks); on a 16-bit bus every byte pair is swapped before the check
// bytes are filled, which are not swapped:
//
//   sector s (s = 0 .. 3) at 528 s:
//     + 0 .. 511     table bytes 512 s .. 512 s + 511 (byte t at t + 16 (t / 512))
//     + 519 .. 527   nine check bytes of the sector's bytes 0 .. 519
//   512 .. 515     "Bbt0" (logical block D - 1), "1tbB" (D - 2)
//   516            0x01
//   517, 518       0xFF
//   other bytes    0xFF (2112 .. the page's end included)
//
// Before the entries go in, the signature sector is coded and must give the
// controller's published values for it; a difference stops the job (552).
#include <array>
#include <cstring>

#include "BBSchemeFrame.h"
#include "schemes/controller_ecc/NfcSectorCode.h"
#include "schemes/controller_ecc/TableMPF.h"

namespace {

const TableMPFDesign kDesign = {
    TableMPFDesign::kImx35,
    "BBMgr_GMPF_NFC_IMX35_BBT",
    twobit::Offsets::kSkip16PerSector,
    "BBMgr_GMPF_NFC_BBT_ECC was built on %s %s    Bbt-P?:%d dbg:%d",
    "GMPF_NFC_BBT_ECC- Searching BB-tbl pageindex:#%d Blk#:%x Psize:%X",
    "GMPF_NFC_BBT_ECC- Hello=>Dut:%d Page:%x indx:%d p_size:%x A_dut:%x dut:%x,%X %x",
    "PreProgram (BB-table) Block # %d ",
    "BBmark found: s:%d b:%d i:%d ofst:%x, Enabling Erase & Program for BBTABLE block.",
    "BBmark found: s:%d b:%d i:%d ofst:%x, Disabling Erase & Program for BBTABLE block.",
    true,
};

constexpr uint8_t kMainCode[nfc::kCheckBytes] = {0xC8, 0x7C, 0xA1, 0xAC, 0xF5, 0xD9, 0x62, 0xB7, 0xEB};
constexpr uint8_t kMirrorCode[nfc::kCheckBytes] = {0xC8, 0x2B, 0x8B, 0xC6, 0x30, 0x9A, 0xEB, 0x9B, 0x35};

}  // namespace

class BBMgr_GMPF_NFC_IMX35_BBT : public BBMgr_TableMPF {
public:
    BBMgr_GMPF_NFC_IMX35_BBT(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                             uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi,
                             uint8_t dataWidth, uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                             uint32_t dieImgEnd, uint32_t wholeUserDataSize, uint32_t markOffset)
        : BBMgr_TableMPF(kDesign, devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords,
                         flashApi, dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize,
                         markOffset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

protected:
    void SignatureSectorCheck(uint8_t* page, bool mirror) override {
        const uint8_t* want = mirror ? kMirrorCode : kMainCode;
        std::memcpy(page + nfc::kCheckAt, want, nfc::kCheckBytes);
        uint8_t sector[nfc::kImx35ReadBytes];
        std::memcpy(sector, page, sizeof sector);
        sector[nfc::kCheckAt] = 0xFF;
        std::array<uint8_t, nfc::kCheckBytes> got{};
        nfc::ComputeNFC_ECC_IMX35(sector, got, 0);
        if (m_dbgLevel != 0)
            Post("ecc-SanityChk %X %X %X %X %X %X %X %X %X", got[0], got[1], got[2], got[3], got[4], got[5], got[6],
                 got[7], got[8]);
        for (uint32_t i = 0; i < nfc::kCheckBytes; ++i) {
            if (got[i] == want[i]) continue;
            Post("BB-TABLE ECC Calculation Error! %X %X %X ", i, want[i], got[i]);
            Refuse(ERR_ALGORITHM, __LINE__, "Bbt0 Signature has wrong ECC value.");
        }
        std::memset(page + nfc::kCheckAt, 0xFF, nfc::kCheckBytes);
    }

    void StoreCheckBytes(uint8_t* page) override {
        const std::span<const uint8_t> whole(page, m_page_sz_bytes);
        for (uint32_t s = 0; s < 4; ++s) {
            std::array<uint8_t, nfc::kCheckBytes> c{};
            nfc::ComputeNFC_ECC_IMX35(whole, c, nfc::kSectorBytes * s);
            std::memcpy(page + nfc::kSectorBytes * s + nfc::kCheckAt, c.data(), c.size());
            if (m_dbgLevel != 0)
                Post("ecc-tbl%uCheck %X %X %X %X %X %X %X %X %X", s, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7],
                     c[8]);
        }
    }
};

BB_SCHEME_REGISTER(BBMgr_GMPF_NFC_IMX35_BBT, 220, "Generic MPF NFC BBT ECC", "BBMgr_GMPF_NFC_IMX35_BBT");
