// Scheme 129, NFC MPF: the Generic Multiple Partition layout, a 64-entry
// mark table of its own (module heap, made at construction) handed out on
// every geometry, and the bad blocks filled with zeros at the first program
// after power-up.
//
// Mark table: 8-bit bus entry 0 = 3, entry 53 = 3, entry 54 = 15 (spare
// bytes 0 and 53); 16-bit bus entries 0 and 5 = 1, entry 6 = 15. Every other
// entry is 0.
#include "BBMgr_GenericMPF.h"
#include "BBSchemeFrame.h"
#include "seams/ose.h"

#include <cstring>

class BBMgr_NFC_ECC_Multiple_Parition : public BBMgr_GenericMPF {
public:
    BBMgr_NFC_ECC_Multiple_Parition(uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock,
                                    uint32_t blkBadMax, uint32_t mainAreaWords, uint32_t spareAreaWords,
                                    FlashProgAPI* flashApi, uint8_t dataWidth, uint32_t dieAvailStart,
                                    uint32_t dieImgStart, uint32_t dieAvailEnd, uint32_t dieImgEnd,
                                    uint32_t wholeUserDataSize, uint32_t markOffset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);
    ~BBMgr_NFC_ECC_Multiple_Parition() override;

    int HasSpecialBBmark() override { return 1; }
    uint16_t* GetSpecialBBmark() override { return m_nfc_bbmark_p; }
    int FillBadBlocksWithZeros() override { return 1; }

private:
    static constexpr uint32_t kEntries = partlayer::kNfcMarkCodes;
    uint16_t* m_nfc_bbmark_p = nullptr;
};

BB_SCHEME_REGISTER(BBMgr_NFC_ECC_Multiple_Parition, 129, "NFC MPF", "BBMgr_NFC_ECC_Multiple_Partition");

BBMgr_NFC_ECC_Multiple_Parition::BBMgr_NFC_ECC_Multiple_Parition(
    uint32_t devBlocks, uint32_t imgBlocks, uint32_t pagesPerBlock, uint32_t blkBadMax, uint32_t mainAreaWords,
    uint32_t spareAreaWords, FlashProgAPI* flashApi, uint8_t dataWidth, uint32_t dieAvailStart, uint32_t dieImgStart,
    uint32_t dieAvailEnd, uint32_t dieImgEnd, uint32_t wholeUserDataSize, uint32_t markOffset)
    : BBMgr_GenericMPF(devBlocks, imgBlocks, pagesPerBlock, blkBadMax, mainAreaWords, spareAreaWords, flashApi,
                       dataWidth, dieAvailStart, dieImgStart, dieAvailEnd, dieImgEnd, wholeUserDataSize, markOffset) {
    if (m_dev_word_size != 1 && m_dev_word_size != 2)
        m_host_p->ExceptionThrow(ERR_SPECIAL_FEATURE, __LINE__, _BBFileName,
                                 "device data width specified niether 16 nor 8!?");
    m_nfc_bbmark_p = static_cast<uint16_t*>(ose::heap_alloc(kEntries * sizeof(uint16_t)));
    if (m_nfc_bbmark_p == nullptr)
        m_host_p->ExceptionThrow(ERR_SPECIAL_FEATURE, __LINE__, _BBFileName,
                                 "Not enough memory for the bad block mark table");
    partlayer::NfcMarkCodes(std::span<uint16_t, kEntries>(m_nfc_bbmark_p, kEntries), m_dev_word_size);
}

BBMgr_NFC_ECC_Multiple_Parition::~BBMgr_NFC_ECC_Multiple_Parition() { ose::heap_free(m_nfc_bbmark_p); }
