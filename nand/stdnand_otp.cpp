// StdNand: the OTP area of a device built with an OTP description. Each item
// maps one sector of the device description (and of the image) to an OTP
// block, page and first column; its size in bus words is the sector's.
//
// The sequence of one item: the die reset, the device's entry commands, the
// operation command (0x00, or 0x80 to program), the address cycles in the
// device's address style, the confirm the description asks for, a short
// host wait (there is no status poll), then the data phase. The caller's
// reset after the OTP step takes the device out of the OTP area.
#include <algorithm>
#include <cstdio>

#include "StdNand.h"
#include "nand/NANDHardwareAPI.h"
#include "seams/console.h"
#include "seams/hw_bus.h"

namespace {
enum OtpKind : int { kOtpRead = 0, kOtpVerify = 1, kOtpProgram = 2, kOtpBlank = 3 };
constexpr int kOtpFail[4] = {RES_READ_FAIL, RES_VERIFY_FAIL, RES_PROG_FAIL, RES_BLANK_FAIL};
}  // namespace

// The size in bus words of a sector of the description, and its start in
// the host's linear image; 0 when there is no sector table.
uint32_t StdNand::OtpSectorWords(uint32_t sector, uint64_t* start) {
    if (m_devSectors_p == nullptr) {
        if (start != nullptr) *start = 0;
        return 0;
    }
    if (sector >= m_devParms_p->numSectors.get()) {
        char text[96];
        std::snprintf(text, sizeof text, "OTP sector %u is not in the device's sector table", sector);
        Raise(ERR_ADDR_RANGE, __LINE__, text);
    }
    // The table holds numSectors entries; the record type names only the first.
    const DEVSECTOR* table = m_devSectors_p->sectors;
    const DEVSECTOR& s = table[sector];
    const uint32_t first = s.firstAddr.get(), last = s.lastAddr.get();
    if (start != nullptr) *start = first;
    return last >= first ? last - first + 1 : 0;
}

int StdNand::ReadOTP(ImagePageInfo& info) {
    int result = 0;
    bool first = true;
    for (uint32_t i = 0; i < m_otp_p->numItems && result == 0; ++i) {
        const NAND_OTP_Item& item = m_otp_p->items_p[i];
        if (item.sector < info.first_sector || item.sector - info.first_sector >= info.num_sectors) continue;
        if (!m_flashApi_p->BlockSelectGet(BLOCK_LIST_PROGRAM, item.sector)) continue;
        dbgprintf("StdNand::ReadOTP() sector #%u\n", i);
        result = OtpItem(kOtpRead, item, &info, first);
        first = false;
    }
    return result;
}

int StdNand::VerifyOTP(ImagePageInfo& info) {
    int result = 0;
    for (uint32_t i = 0; i < m_otp_p->numItems && result == 0; ++i) {
        const NAND_OTP_Item& item = m_otp_p->items_p[i];
        if (item.sector < info.first_sector || item.sector - info.first_sector >= info.num_sectors) continue;
        if (!m_flashApi_p->BlockSelectGet(BLOCK_LIST_PROGRAM, item.sector)) continue;
        dbgprintf("StdNand_MT29FOTP::VerifyOTP() sector #%u\n", i);
        result = OtpItem(kOtpVerify, item, &info, false);
    }
    return result;
}

int StdNand::ProgramOTP(ImagePageInfo& info) {
    int result = 0;
    for (uint32_t i = 0; i < m_otp_p->numItems && result == 0; ++i) {
        const NAND_OTP_Item& item = m_otp_p->items_p[i];
        if (item.sector < info.first_sector || item.sector - info.first_sector >= info.num_sectors) continue;
        if (!m_flashApi_p->BlockSelectGet(BLOCK_LIST_PROGRAM, item.sector)) continue;
        dbgprintf("StdNand::ProgramOTP() sector #%u\n", i);
        result = OtpItem(kOtpProgram, item, &info, false);
    }
    return result;
}

int StdNand::BlankCheckOTP() {
    dbgprintf("StdNand::BlankCheckOTP()\n");
    int result = 0;
    for (uint32_t i = 0; i < m_otp_p->numItems && result == 0; ++i) {
        const NAND_OTP_Item& item = m_otp_p->items_p[i];
        if (!m_forceOtpBlankCheck && !m_flashApi_p->BlockSelectGet(BLOCK_LIST_PROGRAM, item.sector)) continue;
        result = OtpItem(kOtpBlank, item, nullptr, false);
    }
    if (result == 0) dbgprintf("StdNand::BlankCheck()  BlankCheck OTP pages finished\n");
    return result;
}

int StdNand::OtpItem(int kind, const NAND_OTP_Item& item, ImagePageInfo* info, bool firstItem) {
    const int fail = kOtpFail[kind];
    const uint32_t busBytes = m_DataWidth / 8u;

    // The item's words and, with a window, where its bytes lie in it.
    uint64_t start = 0;
    const uint32_t words = OtpSectorWords(item.sector, &start);
    if (uint64_t{item.column} + words > m_pageWords) {
        char text[128];
        std::snprintf(text, sizeof text, "OTP sector %u: column %u + %u words runs past the page of %u words",
                      item.sector, item.column, words, m_pageWords);
        Raise(ERR_SPECIAL_FEATURE, __LINE__, text);
    }
    uint8_t* bytes = nullptr;
    if (info != nullptr && words != 0) {
        uint64_t jobStart = 0;
        OtpSectorWords(info->first_sector, &jobStart);
        const uint64_t windowBytes =
            (info->beg_data_p != nullptr && info->end_data_p >= info->beg_data_p)
                ? static_cast<uint64_t>(info->end_data_p - info->beg_data_p) + 1
                : 0;
        const uint64_t off = start >= jobStart ? (start - jobStart) * m_DataWidth / 8 : ~uint64_t{0};
        if (off > windowBytes || uint64_t{words} * busBytes > windowBytes - off) Raise(ERR_ADDR_RANGE, __LINE__, nullptr);
        bytes = info->beg_data_p + off;
    }

    // The address cycles per DUT in the device's address style.
    uint32_t devBlocks[4], dies[4];
    BlockNumTranslate(item.block, nullptr, devBlocks, dies);
    const bool shortForm = m_AleStyle <= 1;
    const int cycles = m_AleStyle > 7                                            ? 0
                       : m_AleStyle == 0                                         ? 3
                       : (m_AleStyle == 1 || m_AleStyle == 2 || m_AleStyle == 4) ? 4
                                                                                 : 5;
    uint16_t addr[6][4] = {};
    for (int d = 0; d < 4; ++d) {
        if (devBlocks[d] >= m_DevBlocks) continue;  // no such block on this device: no address for it
        const uint32_t row = devBlocks[d] * m_pagesPerBlock + item.page;
        const uint32_t v[6] = {item.column, item.column >> 8, row, row >> 8, row >> 16, row >> 24};
        if (shortForm) {
            const uint32_t s[4] = {item.column, row, row >> 8, row >> 16};
            for (int k = 0; k < 4; ++k) addr[k][d] = static_cast<uint16_t>(s[k] & 0xFF);
        } else {
            for (int k = 0; k < 6; ++k) addr[k][d] = static_cast<uint16_t>(v[k] & 0xFF);
        }
    }

    int result = 0;
    for (uint32_t die = 0; die < m_numDies && result == 0; ++die) {
        if (!CheckDieExist(die, dies) || !SwitchToDie(die, dies)) continue;
        ChipEnable(false);
        if (ResetDie() != 0) return fail;
        if (kind == kOtpRead && firstItem) m_flashApi_p->HostDelay34(50000);
        ChipEnable(false);
        for (uint32_t k = 0; k < m_otp_p->numEntryCmds && k < sizeof m_otp_p->entryCmds; ++k)
            Cmd(m_otp_p->entryCmds[k]);
        Cmd(kind == kOtpProgram ? 0x80 : 0x00);
        for (int k = 0; k < cycles; ++k) AddrCycle(addr[k]);
        if (kind == kOtpProgram) {
            ChipEnable(false);
            if (words != 0) PageProgramGang(bytes, words);
            if ((m_otp_p->confirmFlags & 0x2u) != 0) Cmd(m_otp_p->progConfirmCmd);
        } else if ((m_otp_p->confirmFlags & 0x1u) != 0) {
            Cmd(m_otp_p->readConfirmCmd);
        }
        ChipEnable(false);
        m_flashApi_p->HostDelay38(5);
        if (kind != kOtpProgram) result = OtpData(kind, item, bytes, words);
    }
    return result;
}

// The data phase of a read, verify or blank check.
int StdNand::OtpData(int kind, const NAND_OTP_Item& item, uint8_t* bytes, uint32_t words) {
    if (words == 0) return 0;
    const uint32_t at = (item.block << 12 | item.page) + item.column;
    const bool wide = m_DataWidth == 16;
    if (kind == kOtpRead) {
        if (!wide) {
            hw::Bus().PortRead8(m_singlePort, bytes, words);
        } else {
            m_wordBuf.resize(words);
            hw::Bus().PortRead16(m_singlePort, m_wordBuf.data(), words);
            for (uint32_t k = 0; k < words; ++k) {
                bytes[2 * k] = static_cast<uint8_t>(m_wordBuf[k] >> 8);
                bytes[2 * k + 1] = static_cast<uint8_t>(m_wordBuf[k]);
            }
        }
        return 0;
    }
    CompareMaskSet(DataCompareMask());
    if (kind == kOtpBlank) {
        CompareSet(0xFFFF);
        m_maskBuf.resize(words);
        hw::Bus().PortRead16(m_hostAddr[1], m_maskBuf.data(), words);
        uint16_t reported = 0;  // a DUT reported is out of the job for the later words
        for (uint32_t k = 0; k < words; ++k) {
            const uint16_t flags = static_cast<uint16_t>(m_maskBuf[k] & 0xFF & ~reported);
            if (flags == 0) continue;
            reported |= flags;
            if (!MisCompare(DEV_OP_BLANKCHECK, static_cast<uint8_t>(flags), at + k, 0xFFFF)) return RES_BLANK_FAIL;
        }
        return 0;
    }
    for (uint32_t k = 0; k < words; ++k) {
        const uint16_t expected = wide ? static_cast<uint16_t>(bytes[2 * k] << 8 | bytes[2 * k + 1]) : bytes[k];
        CompareSet(expected);
        const uint16_t flags = GangRead();
        if ((flags & 0xFF) == 0) continue;
        if (!MisCompare(DEV_OP_VERIFY, static_cast<uint8_t>(flags & 0xFF), at + k, expected)) return RES_VERIFY_FAIL;
    }
    return 0;
}
