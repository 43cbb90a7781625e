// StdNand verify and read, plain path, with the bit-error allowances.
#include <algorithm>
#include <bit>
#include <cstdio>

#include "LM_Phapi.h"
#include "StdNand.h"
#include "nand/NANDHardwareAPI.h"
#include "seams/console.h"
#include "seams/hw_bus.h"

namespace {
constexpr const char* kFile = "stdnand";
}

uint16_t StdNand::DataCompareMask() const { return m_DataWidth == 8 ? 0xFF00 : 0x0000; }

int StdNand::Verify(ImagePageInfo& info) {
    SwitchToDie(0);
    int result;
    if ((m_devParms_p->devFlags.get() & 0x4u) != 0 || !m_nandApi_p->SpeedUpInstalled())
        result = Verify_Std(info);
    else if (IsSupported(ALG_SUPPORT_ZR, nullptr) && info.source_mode == SOURCE_MODE_MASS_STORAGE)
        result = PV_ZR(info, DEV_OP_VERIFY);
    else
        result = Verify_SM(info);
    if (result == 0 && m_otp_p != nullptr) result = VerifyOTP(info);
    if (result == 0 && ResetDevice() != 0) result = RES_VERIFY_FAIL;
    m_firstJobFlags &= static_cast<uint8_t>(~2u);
    return result;
}

int StdNand::Verify_Std(ImagePageInfo& info) {
    dbgprintf("StdNand::Verify() blk %u to %u\n", info.first_sector, info.first_sector + info.num_sectors - 1);
    const uint32_t end = VerifyEnd(info, m_flashApi_p->CurrentOpGet());
    ChipEnable(false);
    int result = VerifyBlocks(info, end, false);
    if (ResetDevice() != 0) result = RES_VERIFY_FAIL;
    return result;
}

uint32_t StdNand::VerifyEnd(const ImagePageInfo& info, const uint32_t* op) const {
    const uint32_t bound =
        (op != nullptr && *op == OP_CODE_VERIFY_READ) ? m_bb_mgr_p->NumBlocksReadGet() : m_bb_mgr_p->NumBlocksProgGet();
    return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{info.first_sector} + info.num_sectors, bound));
}

int StdNand::VerifyBlocks(ImagePageInfo& info, uint32_t end, bool engine) {
    for (uint32_t b = info.first_sector; b < end; ++b) {
        if (!m_flashApi_p->BlockSelectGet(BLOCK_LIST_PROGRAM, static_cast<uint32_t>(b + m_blockBase))) continue;
        if (m_flashApi_p->SysEvtChk() != 0) return RES_ABORTED;
        uint32_t phys[4], devBlocks[4], dies[4];
        BlockNumTranslate(b, phys, devBlocks, dies);
        // The on-chip ECC state is the algorithm's own; the engine's switch
        // mask stays as the job set it (each block restores it).
        SetChipECC(QueryExpOnChipECCState(static_cast<int>(b)));
        for (uint32_t d = 0; d < m_numDies; ++d) {
            if (!CheckDieExist(d, dies) || !SwitchToDie(d, dies)) continue;
            const int r = engine ? VerifyBlock_SM(info, b, devBlocks) : VerifyBlock_Std(info, b, devBlocks);
            if (r != 0) return RES_VERIFY_FAIL;
        }
    }
    return 0;
}

// Positions a page read on every DUT of the job: 0 data ready, 2 a wait failed.
int StdNand::PageReadSetup(uint32_t b, const uint32_t* devBlocks, uint32_t p, bool secondConfirm) {
    const uint32_t cmdFlags = m_devParms_p->cmdFlags.get();
    if ((cmdFlags & 0x11u) == 0) return BlkAddSet(0x00, true, b, devBlocks, p, m_read_timeout, false) != 0 ? 2 : 0;
    const bool masked = (m_devParms_p->devFlags.get() & 0x40000000u) != 0;
    {
        bool wasEnabled = false;
        if (masked) wasEnabled = hw::Bus().IrqDisable();
        const int r = BlkAddSet(0x00, false, b, devBlocks, p, m_read_timeout, false);
        if (r != 0) {
            if (masked) hw::Bus().IrqRestore(wasEnabled);
            return 2;
        }
        Cmd(0x30);
        if (masked) hw::Bus().IrqRestore(wasEnabled);
    }
    if (BusyWait(static_cast<int>(m_read_timeout), READ, b << 12 | p, true) != 0) return 2;
    Cmd(0x00);
    if (secondConfirm && (cmdFlags & 0x10u) != 0) Cmd(0x30);
    return 0;
}

int StdNand::VerifyBlock_Std(ImagePageInfo& info, uint32_t b, uint32_t* devBlocks) {
    m_pageAllowance = std::min<uint32_t>(m_pageErrBits[0], static_cast<uint32_t>(m_bb_mgr_p->ErrorBitsAllowedPerSector(static_cast<int>(b))));
    const int budget = m_bb_mgr_p->TotallyErrorBitsAllowedInBlock(static_cast<int>(b));
    for (auto& x : m_blockErrBudget) x = static_cast<uint32_t>(budget);
    if (static_cast<uint32_t>(budget) < 0x0FFFFFFFu) {
        dbgprintf("TotallyErrorBitsAllowedInBlock needs to run with FPGA.\n");
        Raise(ERR_ALGORITHM, __LINE__, "TotallyErrorBitsAllowedInBlock not supported on VKE");
    }
    // The block's on-chip ECC state, set by the caller for this block.
    const uint32_t spare = m_onChipEccState != 0 ? m_spareWords : 0;
    const uint8_t withBlock = DutsWithBlocks(devBlocks);
    for (uint32_t p = 0; p < m_pagesPerBlock; ++p) {
        uint32_t words;
        DATA_MODE_E mode;
        uint8_t* data[4];
        const uint8_t m = PageImageData(info, b, p, words, mode, data) & withBlock & 0xF;
        if (m == 0) continue;
        if (m != 0xF && !SetDutsState(m)) {
            SetDutsState(0xFF);
            continue;
        }
        int r = PageReadSetup(b, devBlocks, p, true);
        if (r == 0) {
            const uint32_t n = words > spare ? words - spare : 0;
            r = mode == DATA_MODE_GANG ? PageVerifyGang(b, p, data[0], n) : PageVerifySet(b, p, data, n);
        }
        if (m != 0xF) SetDutsState(0xFF);
        if (r != 0) return r;
    }
    if ((m_devParms_p->resetFlags.get() & 0x10u) != 0 && ResetDie() != 0) return RES_VERIFY_FAIL;
    return 0;
}

int StdNand::PageVerifyGang(uint32_t b, uint32_t p, const uint8_t* data, uint32_t n) {
    CompareMaskSet(DataCompareMask());
    uint16_t flags;
    uint64_t out[4] = {0, 0, 0, 0};
    if (m_pageAllowance == 0) {
        flags = m_DataWidth == 8 ? m_nandApi_p->DataCompareBuff8(data, n) : CompareBytes16(data, n, nullptr);
    } else {
        flags = m_DataWidth == 8 ? m_nandApi_p->DataCompareBuff8(data, n, static_cast<int>(m_pageAllowance), out)
                                 : CompareBytes16(data, n, out);
        int counts[4];
        for (int d = 0; d < 4; ++d) counts[d] = static_cast<int>(std::min<uint64_t>(out[d] >> 24, 0x7FFFFFFF));
        ProcessVerifyBitFail(b, p, 0, counts);
    }
    int result = 0;
    if ((flags & 0xFFFF) != 0) {
        const uint16_t readBack = hw::Bus().Read16(m_hostAddr[6]);
        if (!MisCompare(DEV_OP_VERIFY, static_cast<uint8_t>(flags & 0xFF), b << 12 | p, readBack)) result = RES_VERIFY_FAIL;
        if (m_pageAllowance != 0) {
            for (int d = 0; d < 4; ++d) {
                if ((flags & (1u << d)) == 0) continue;
                char line[160];
                std::snprintf(line, sizeof line,
                              "Dut#%d found ErrorBits#%llu till byte#%llu (in one page), block=#%u, page=#%u\n", d,
                              static_cast<unsigned long long>(out[d] >> 24),
                              static_cast<unsigned long long>(out[d] & 0xFFFFFF), b, p);
                m_flashApi_p->EvtLogPost(line);
            }
        }
    }
    return result;
}

// 16-bit page data: expected words assembled from the bytes, the first in the high half.
uint16_t StdNand::CompareBytes16(const uint8_t* data, uint32_t n, uint64_t out[4]) {
    m_wordBuf.resize(n);
    for (uint32_t i = 0; i < n; ++i) m_wordBuf[i] = static_cast<uint16_t>(data[2 * i] << 8 | data[2 * i + 1]);
    if (out == nullptr) return m_nandApi_p->DataCompareBuff16(m_wordBuf.data(), n);
    return m_nandApi_p->DataCompareBuff16(m_wordBuf.data(), n, static_cast<int>(m_pageAllowance), out);
}

int StdNand::PageVerifySet(uint32_t b, uint32_t p, uint8_t* const data[4], uint32_t n) {
    CompareMaskSet(DataCompareMask());
    int counts[4] = {0, 0, 0, 0};
    uint8_t reported = 0;  // DUTs reported on this page: each once, at the word it first failed
    const bool wide = m_DataWidth == 16;
    for (uint32_t w = 0; w < n; ++w) {
        uint16_t expect[4] = {0, 0, 0, 0};
        for (int d = 0; d < 4; ++d)
            if (data[d] != nullptr)
                expect[d] = wide ? static_cast<uint16_t>(data[d][2 * w] << 8 | data[d][2 * w + 1]) : data[d][w];
        uint16_t readBack[4];
        const uint16_t flags = CompareSetCycle(expect, readBack) & 0xF;
        if (flags == 0) continue;
        uint8_t newly = 0;
        for (int d = 0; d < 4; ++d) {
            if ((flags & (1u << d)) == 0 || data[d] == nullptr) continue;
            if (static_cast<uint32_t>(counts[d]) > m_pageAllowance) continue;
            const uint16_t diff = static_cast<uint16_t>((expect[d] ^ readBack[d]) & (wide ? 0xFFFF : 0xFF));
            counts[d] += std::popcount(diff);
            if (static_cast<uint32_t>(counts[d]) > m_pageAllowance && (reported & (1u << d)) == 0)
                newly |= static_cast<uint8_t>(1u << d);
        }
        if (newly == 0) continue;
        reported |= newly;
        if (m_pageAllowance != 0) {
            for (int d = 0; d < 4; ++d) {
                if ((newly & (1u << d)) == 0) continue;
                char line[160];
                std::snprintf(line, sizeof line,
                              "Dut#%d found ErrorBits#%d till byte#%u (in one page), block=#%u, page =#%u\n", d,
                              counts[d], w, b, p);
                m_flashApi_p->EvtLogPost(line);
            }
        }
        if (!MisCompare(DEV_OP_VERIFY, newly, (b << 12 | p) + w, 0)) return RES_VERIFY_FAIL;
    }
    // The page's counts against the block budgets, once per page.
    ProcessVerifyBitFail(b, p, 0, counts);
    return 0;
}

uint16_t StdNand::ProcessVerifyBitFail(uint32_t b, uint32_t p, uint16_t mask, int* counts) {
    uint32_t c[4] = {0, 0, 0, 0};
    bool examine[4] = {false, false, false, false};
    uint8_t table[16][4] = {};
    const bool perSector = m_nandApi_p->HasErrorRecordRam() && m_nandApi_p->ErrBitsPerSector() != 0;
    if (counts != nullptr) {
        mask = 0;
        for (int d = 0; d < 4; ++d) {
            examine[d] = counts[d] > 0;
            c[d] = static_cast<uint32_t>(counts[d]);
        }
    } else {
        const uint32_t v = m_nandApi_p->GetBitErrStatus(table, static_cast<uint16_t>(m_mainWords * (m_DataWidth / 8u)));
        if (v == 0) return mask;
        for (int d = 0; d < 4; ++d) {
            examine[d] = (mask & (1u << d)) != 0 && (mask & (1u << (d + 4))) == 0;
            c[d] = m_nandApi_p->HasErrorRecordRam() ? (v >> (8 * d)) & 0xFF : (v >> (4 * d)) & 0xF;
        }
    }
    char line[200];
    for (int d = 0; d < 4; ++d) {
        if (!examine[d]) continue;
        const int skt = 4 - d;
        if (c[d] > m_pageAllowance || c[d] > m_blockErrBudget[d]) {
            if (counts != nullptr) mask |= static_cast<uint16_t>(1u << d);
            std::snprintf(line, sizeof line,
                          "Verify blk %u page %u - fail Skt%d (%u bit-errors) - PageErrorBitsAllowed %u\n", b, p, skt,
                          c[d], m_pageErrBits[0]);
            m_flashApi_p->EvtLogPost(line);
        } else {
            mask &= static_cast<uint16_t>(~(1u << d));
            dbgprintf("Verify blk %u page %u - pass Skt%d (%u bit-errors)\n", b, p, skt, c[d]);
        }
        if (c[d] > m_blockErrBudget[d]) {
            std::snprintf(line, sizeof line,
                          "Verify blk %u page %u - fail Skt%d (%u bit-errors, only %u bit-errors left allowed in this "
                          "block)\n",
                          b, p, skt, c[d], m_blockErrBudget[d]);
            m_flashApi_p->EvtLogPost(line);
            m_blockErrBudget[d] = 0;
        } else {
            m_blockErrBudget[d] -= c[d];
        }
    }
    if (perSector) {
        const uint32_t sectors = std::min<uint32_t>(16, m_mainWords * (m_DataWidth / 8u) / 512);
        const uint32_t allowed = m_nandApi_p->ErrBitsPerSector();
        for (int d = 0; d < 4; ++d) {
            for (uint32_t s = 0; s < sectors; ++s) {
                if (table[s][d] <= allowed) continue;
                mask |= static_cast<uint16_t>(1u << d);
                std::snprintf(line, sizeof line,
                              "Verify blk %u page %u sector %u - fail Skt%d (%u bit-errors)- ErrBitsAllowedPerSector %u\n",
                              b, p, s, 4 - d, static_cast<unsigned>(table[s][d]), allowed);
                m_flashApi_p->EvtLogPost(line);
                break;
            }
        }
    }
    return mask & 0xFFFF;
}

int StdNand::Read(ImagePageInfo& info) {
    const uint32_t end = static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t{info.first_sector} + info.num_sectors, m_bb_mgr_p->NumBlocksReadGet()));
    dbgprintf("StdNand::Read()  blk %u to %u\n", info.first_sector, end - 1);
    m_readDone = true;
    SwitchToDie(0);
    ChipEnable(false);
    int result = 0;
    for (uint32_t b = info.first_sector; b < end && result == 0; ++b) {
        if (m_flashApi_p->SysEvtChk() != 0) {
            result = RES_ABORTED;
            break;
        }
        uint32_t phys[4], devBlocks[4], dies[4];
        BlockNumTranslate(b, phys, devBlocks, dies);
        // The single-socket port delivers the first DUT of the job: its block decides.
        const uint8_t active = ActiveDuts();
        int src = -1;
        for (int d = 3; d >= 0; --d)
            if ((active & (1u << d)) != 0) {
                src = d;
                break;
            }
        if (src < 0 || devBlocks[src] >= m_DevBlocks) continue;  // no physical block: left unread
        // The DUTs without a physical block for b sit this block out.
        const uint8_t withBlock = DutsWithBlocks(devBlocks);
        const bool partial = (withBlock & active) != active;
        if (partial) SetDutsState(withBlock);
        for (uint32_t d = 0; d < m_numDies && result == 0; ++d) {
            if (!CheckDieExist(d, dies) || !SwitchToDie(d, dies)) continue;
            for (uint32_t p = 0; p < m_pagesPerBlock && result == 0; ++p) {
                uint8_t* dest = nullptr;
                const uint32_t words = m_bb_mgr_p->NumWordsReadPerPageGet(b, p);
                m_bb_mgr_p->PageDataGetRead(b, p, dest, info);
                if (dest == nullptr) continue;
                m_flashApi_p->ReadPhaseNotify(1);
                if (PageReadSetup(b, devBlocks, p, true) != 0) {
                    result = RES_READ_FAIL;
                    break;
                }
                m_flashApi_p->ReadPhaseNotify(2);
                if (m_DataWidth == 8) {
                    hw::Bus().PortRead8(m_singlePort, dest, words);
                } else {
                    m_wordBuf.resize(words);
                    hw::Bus().PortRead16(m_singlePort, m_wordBuf.data(), words);
                    for (uint32_t i = 0; i < words; ++i) {
                        dest[2 * i] = static_cast<uint8_t>(m_wordBuf[i] >> 8);
                        dest[2 * i + 1] = static_cast<uint8_t>(m_wordBuf[i]);
                    }
                }
            }
        }
        if (partial) SetDutsState(0xFF);
    }
    if (result == 0 && m_otp_p != nullptr) result = ReadOTP(info);
    m_flashApi_p->ReadPhaseNotify(1);
    if (ResetDevice() != 0) result = RES_READ_FAIL;
    m_flashApi_p->ReadPhaseNotify(2);
    if (result == 0) m_bb_mgr_p->NewImageDataNotify();
    return result;
}
