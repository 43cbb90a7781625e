// Scheme 173, Generic MPF NFC_IMX_ECC & BBT: the partitions of TableMPF.h
// (every partition, the last one too, written from its Start), the main
// copy of the two-bit bad-block table only, made from the image's marker
// page: page 0 of the image's last block must begin "Bbt0" 01 FF.
//
// Table page (page 0 of logical block D - 1, D = device blocks), per socket;
// n = main words / 4 (512 on this device), table byte t at t:
//
//   0 .. n - 1        table bytes (block b at byte b / 4); 0xFF where no
//                     entry is cleared
//   n .. n + 3        "Bbt0"
//   n + 4             0x01
//   n + 5             0xFF
//   n + 6 .. n + 8    make_ecc_512byte of page bytes 0 .. 511, low byte first
//   n + 9, n + 10     make_ecc_3byte of bytes n .. n + 2, low byte first
//   n + 11 ..         the image's bytes of that page
//
// On a 16-bit bus the page is byte-pair swapped before the check bytes are
// filled. A device of more than 4 n blocks has no room for its table and is
// refused. The partition count and the debug level belong to the object;
// the level is read again at the mapping and at every table page read.
#include <cstring>

#include "BBSchemeFrame.h"
#include "schemes/controller_ecc/TableHamming.h"
#include "schemes/controller_ecc/TableMPF.h"

namespace {

const TableMPFDesign kDesign = {
    TableMPFDesign::kImxImage,
    "BBMgr_GMPF_NFC_IMX_ECC_BBT",
    twobit::Offsets::kPlain,
    "BBMgr_GMPF_NFC_IMX_ECC_BBT was built on %s %s",
    "GMPF_NFC_IMX_ECC- Searching BBTABLE pageindex:#%d %x",
    "BBMgr_MPF_MECC- Hello=>Dut:%d Page:%x indx:%d p_size:%x A_dut:%x dut:%x,%X %x",
    "GMPF_NFC_IMX_ECC- PreProgram (BB-table) Block # %d ",
    "BBmark found: s:%d b:%d i:%d, Enabling Erase & Program for BBTABLE block.",
    "BBmark found: s:%d b:%d i:%d, Disabling Erase & Program for BBTABLE block.",
    false,
};

}  // namespace

class BBMgr_GMPF_NFC_IMX_ECC_BBT : public BBMgr_TableMPF {
public:
    BBMgr_GMPF_NFC_IMX_ECC_BBT(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax,
                               uint32_t mainAreaWords, uint32_t spareAreaWords, FlashProgAPI* flashApi,
                               uint8_t dataWidth, uint32_t dieAvailStart, uint32_t dieImgStart, uint32_t dieAvailEnd,
                               uint32_t dieImgEnd, uint32_t wholeUserDataSize, uint32_t markOffset)
        : BBMgr_TableMPF(kDesign, devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords,
                         flashApi, dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize,
                         markOffset) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

protected:
    void BuildFromImage(uint32_t page, uint8_t* data[4]) override {
        const uint32_t n = SignatureAt();
        const uint8_t* image = data[0];
        if (image == nullptr || !twobit::IsMainCopy(std::span<const uint8_t>(image, m_page_sz_bytes), 0)) {
            Post("BB-TABLE not found in image.bin - %d", static_cast<int>(page));
            Refuse(ERR_ALGORITHM, __LINE__, "Bbt0 Signature not found in image.bin");
        }
        for (uint32_t d = 0; d < 4; ++d) {
            uint8_t* buf = m_sktPageBuf_p[d];
            const std::span<uint8_t> view(buf, m_page_sz_bytes);
            std::memcpy(buf, image, m_page_sz_bytes);
            std::memset(buf, 0xFF, n);
            twobit::WriteSignature(view, n, false);
            twobit::ClearEntries(view, twobit::Offsets::kPlain, m_bad_blk_list_p[d], m_bad_blk_listed[d],
                                 m_dev_blocks);
            if (m_dev_word_size == 2) SwapEndianBuff(buf, m_page_sz_bytes);
            const uint32_t e = tblecc::make_ecc_512byte(std::span<const uint8_t, 512>(buf, 512));
            const uint32_t c = tblecc::make_ecc_3byte(std::span<const uint8_t, 3>(buf + n, 3));
            buf[n + 6] = static_cast<uint8_t>(e);
            buf[n + 7] = static_cast<uint8_t>(e >> 8);
            buf[n + 8] = static_cast<uint8_t>(e >> 16);
            buf[n + 9] = static_cast<uint8_t>(c);
            buf[n + 10] = static_cast<uint8_t>(c >> 8);
            data[d] = buf;
        }
    }
};

BB_SCHEME_REGISTER(BBMgr_GMPF_NFC_IMX_ECC_BBT, 173, "Generic MPF NFC_IMX_ECC & BBT", "BBMgr_GMPF_NFC_IMX_ECC_BBT");
