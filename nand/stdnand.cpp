// StdNand: construction, the pool, Initialize and the small host operations.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "BBPoolRoom.h"
#include "LM_Phapi.h"
#include "StdNand.h"
#include "nand/NANDHardwareAPI.h"
#include "seams/console.h"

namespace {

constexpr const char* kFile = "stdnand";
constexpr const char* kVerifyAfterProgramming = "Verify After Programming";
constexpr const char* kVerifyLevel = "Verify Level";

// The oldest constructor's lines on a legacy-mode adapter.
constexpr uint32_t kLegacyWE = 166, kLegacyRE = 167, kLegacyALE = 165, kLegacyCLE = 164, kLegacySE = 169;
constexpr uint32_t kPinCE = 8;

constinit const AdapterConfig* s_adapters = &kAdapterConfig;
constinit bool s_disableZR = false;

bool InList(const uint32_t* list, uint32_t n, uint32_t v) {
    return list != nullptr && std::find(list, list + n, v) != list + n;
}

StdNandParamsPins FromOldest(const StdNandParams& p) {
    StdNandParamsPins q{};
    q.devBlocks = p.devBlocks;
    q.imgBlocks = p.imgBlocks;
    q.pagesPerBlock = p.pagesPerBlock;
    q.blkBadMax = p.blkBadMax;
    q.mainAreaWords = p.mainAreaWords;
    q.spareAreaWords = p.spareAreaWords;
    q.aleStyle = p.aleStyle;
    q.readTimeout = p.readTimeout;
    q.resetTimeout = p.resetTimeout;
    q.pinCE = kPinCE;
    return q;
}

}  // namespace

static_assert(PoolBlockBytes(sizeof(StdNand)) <= kPoolStdNandBudget, "StdNand must fit its pool budget");
static_assert(PoolBlockBytes(sizeof(NANDHardwareAPI)) <= kPoolNandApiBudget, "the driver must fit its pool budget");

bool& StdNand::DisableZR() { return s_disableZR; }

const AdapterConfig& StdNand::Adapters() { return *s_adapters; }

bool StdNand::OnAdapterWithoutLine179() const {
    return InList(s_adapters->noLine179, s_adapters->noLine179Count, m_devParms_p->adapterNum.get());
}

void StdNand::AdapterConfigSet(const AdapterConfig* config) { s_adapters = config != nullptr ? config : &kAdapterConfig; }

// ---------------------------------------------------------------- construction

// Builds the object in a pool block. A constructor check that fails before
// any host exists prints its error; the object is then destroyed and its
// block returned, so no half-built algorithm is handed over.
class StdNandFactory {
public:
    template <typename... Args>
    static StdNand* Build(Args&&... args) {
        void* place = LM_Phapi::AlignedBufGet(sizeof(StdNand));
        if (place == nullptr) return nullptr;
        StdNand* obj = nullptr;
        try {
            obj = new (place) StdNand(std::forward<Args>(args)...);
        } catch (const HostError&) {
            LM_Phapi::AlignedBufFree(place);
            throw;
        }
        if (obj->m_constructError) {
            obj->~StdNand();
            LM_Phapi::AlignedBufFree(place);
            return nullptr;
        }
        return obj;
    }
};

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParams* params,
                            bool use8BitMarking) {
    const uint64_t dies[5] = {0, 0, 0, 0, 0};
    return StdNandFactory::Build(parms, pins, sectors, nullptr, nullptr, FromOldest(*params), false, nullptr, nullptr,
                                 dies, use8BitMarking);
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params,
                            uint32_t availStart, uint32_t imgStart, uint32_t availEnd, uint32_t imgEnd,
                            uint32_t wholeSize, bool use8BitMarking) {
    return CreateObj(parms, pins, sectors, params, availStart, imgStart, availEnd, imgEnd, wholeSize, nullptr,
                     nullptr, use8BitMarking);
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params,
                            uint32_t availStart, uint32_t imgStart, uint32_t availEnd, uint32_t imgEnd,
                            uint32_t wholeSize, NAND_OTP_Info* otp, bool use8BitMarking) {
    return CreateObj(parms, pins, sectors, params, availStart, imgStart, availEnd, imgEnd, wholeSize, otp, nullptr,
                     use8BitMarking);
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, StdNandParamsPins* params,
                            uint32_t availStart, uint32_t imgStart, uint32_t availEnd, uint32_t imgEnd,
                            uint32_t wholeSize, NAND_OTP_Info* otp, NandDieInfo* dies, bool use8BitMarking) {
    const uint64_t values[5] = {availStart, imgStart, wholeSize, availEnd, imgEnd};
    return StdNandFactory::Build(parms, pins, sectors, nullptr, nullptr, *params, true, otp, dies, values,
                                 use8BitMarking);
}

StdNand* StdNand::CreateObj(DEVPARMS* parms, DEVPINS* pins, DEVSECTORGROUPS* groups, StdNandParamsPins* params,
                            NAND_OTP_Info* otp, NandDieInfo* dies, DEVPARMS_64* parms64, ALGO_TYPE_E type,
                            uint64_t availStart, uint64_t imgStart, uint64_t availEnd, uint64_t imgEnd,
                            uint64_t wholeSize, bool use8BitMarking) {
    (void)type;  // every form builds the NAND algorithm type
    const uint64_t values[5] = {availStart, imgStart, wholeSize, availEnd, imgEnd};
    return StdNandFactory::Build(parms, pins, nullptr, groups, parms64, *params, true, otp, dies, values,
                                 use8BitMarking);
}

StdNand::StdNand(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, DEVSECTORGROUPS* groups, DEVPARMS_64* parms64,
                 const StdNandParamsPins& p, bool hasPins, NAND_OTP_Info* otp, NandDieInfo* dies,
                 const uint64_t dieValues[5], bool use8BitMarking)
    : FlashAlg64(parms, pins, sectors, groups, parms64),
      m_AleStyle(p.aleStyle),
      m_DevBlocks(p.devBlocks),
      m_ImgBlocks(p.imgBlocks),
      m_BlkBadMax(p.blkBadMax),
      m_blockBase(p.blockBase),
      m_otp_p(otp),
      m_pagesPerBlock(p.pagesPerBlock),
      m_mainWords(p.mainAreaWords),
      m_spareWords(p.spareAreaWords),
      m_pageWords(0),
      m_pageBytes(0),
      m_read_timeout(p.readTimeout),
      m_resetTimeout(p.resetTimeout),
      m_waitStates(p.waitStates),
      m_blockErrBudget{~0u, ~0u, ~0u, ~0u},
      m_pinCE(p.pinCE),
      m_pinWE(p.pinWE),
      m_pinRE(p.pinRE),
      m_pinALE(p.pinALE),
      m_pinCLE(p.pinCLE),
      m_pinSE(p.pinSE),
      m_bbTypeParamName(p.bbTypeParamName),
      m_DataWidth(parms->dataWidth),
      m_bUse8BitBadBlockMarking(use8BitMarking),
      m_dies_p(dies),
      m_devId(parms->devId.get()) {
    m_algoType = ALGO_TYPE_STDNAND;
    m_apiType = PROG_API_TYPE_FLASH;
    std::copy(dieValues, dieValues + 5, m_dieValues);
    std::fill(std::begin(m_extraIds), std::end(m_extraIds), uint16_t{0xFFFF});
    std::fill(std::begin(m_defaultBBmark), std::end(m_defaultBBmark), uint16_t{0});
    m_defaultBBmark[0] = 2;
    m_defaultBBmark[6] = 15;
    CtorInit();

    const uint32_t adapter = parms->adapterNum.get();
    if (!hasPins) {
        if (m_legacyAdapter) {
            m_pinWE = kLegacyWE;
            m_pinRE = kLegacyRE;
            m_pinALE = kLegacyALE;
            m_pinCLE = kLegacyCLE;
            m_pinSE = kLegacySE;
        } else {
            m_constructError = true;
            LM_Phapi::ExceptionThrow(ERR_ALGORITHM, __LINE__, kFile, "Obsolete ctor used; please use Parameterset with Pins");
        }
    } else if (adapter == s_adapters->seLine169 && m_pinSE != kLegacySE) {
        m_constructError = true;
        LM_Phapi::ExceptionThrow(ERR_ALGORITHM, __LINE__, kFile, "m_pinSE must be A9 on adapter K207");
    }
}

void StdNand::CtorInit() {
    dbgprintf("StdNand CtorInit\n");
    m_algoType |= ALGO_TYPE_IN_ALIGNED_BUF;
    m_bbType = 0;
    m_fillInitialBB = false;
    m_pPageFreeStatus = nullptr;
    m_pBlockLastFreeSpaceBgnPage = nullptr;
    m_markStyle = BBMARK_DEFAULT;
    m_bbDetection = 0;
    m_preProgFlags_p = nullptr;
    m_idCheckOff = false;
    m_onChipEccState = 0xF0;

    const uint32_t pos = m_devParms_p->bbMarkPos.get();
    if ((pos & 0x8000u) != 0) {
        m_BadBlkmarkOffset = pos & 0x7FFFu;
        m_busMask = m_DataWidth == 8 ? 0xFF00 : 0;
    } else if (m_DataWidth == 8) {
        m_BadBlkmarkOffset = 5;
        m_busMask = 0xFF00;
    } else {
        m_BadBlkmarkOffset = m_bUse8BitBadBlockMarking ? 2 : 0;
        m_busMask = 0;
    }
    const uint32_t reset = m_devParms_p->resetFlags.get();
    m_resetBeforeProgram = (reset & 0x1u) != 0;
    m_resetBeforeRead = (reset & 0x4u) != 0;
    m_legacyAdapter = InList(s_adapters->legacyMode, s_adapters->legacyModeCount, m_devParms_p->adapterNum.get());
    for (int i = 0; i < 4; ++i) {
        m_newBadCount[i] = 0;
        m_newBadList[i] = nullptr;
    }
    m_pageWords = m_mainWords + m_spareWords;
    m_pageBytes = m_pageWords * (m_DataWidth / 8u);
    m_tableBeforeMark_p = nullptr;
}

StdNand::~StdNand() {
    dbgprintf("StdNand dtor\n");
    // The pool is a stack: the scheme came after the driver, so it goes first.
    if (m_bb_mgr_p != nullptr) {
        m_bb_mgr_p->DeleteObj();
        m_bb_mgr_p = nullptr;
    }
    if (m_nandApi_p != nullptr) {
        m_nandApi_p->DeleteObj();
        m_nandApi_p = nullptr;
    }
    HostFree(m_PrimaryBadBlockInfo_p);
    HostFree(m_SecondaryBadBlockInfo_p);
    HostFree(m_pageBuf_p);
    HostFree(m_pPageFreeStatus);
    HostFree(m_pBlockLastFreeSpaceBgnPage);
    HostFree(m_preProgFlags_p);
    HostFree(m_tableBeforeMark_p);
}

// ---------------------------------------------------------------- helpers

void StdNand::Raise(uint32_t code, unsigned line, const char* msg) {
    if (m_flashApi_p != nullptr) m_flashApi_p->ExceptionThrow(code, static_cast<uint16_t>(line), kFile, msg);
    LM_Phapi::ExceptionThrow(code, static_cast<unsigned short>(line), kFile, msg);
    throw HostError(code, static_cast<uint16_t>(line), kFile, msg != nullptr ? msg : "");
}

uint32_t StdNand::SfValue(const char* name, uint32_t dflt, bool* defined) {
    uint32_t v = dflt;
    const bool set = m_flashApi_p != nullptr && m_flashApi_p->SFValueGet(name, &v);
    if (defined != nullptr) *defined = set;
    return set ? v : dflt;
}

uint8_t* StdNand::HostBuffer(uint32_t bytes, const char* what) {
    void* p = m_flashApi_p->MemAlloc(bytes);
    if (p == nullptr) Raise(ERR_SPECIAL_FEATURE, __LINE__, what);
    return static_cast<uint8_t*>(p);
}

void StdNand::HostFree(uint8_t*& p) {
    if (p != nullptr && m_flashApi_p != nullptr) m_flashApi_p->MemFree(p);
    p = nullptr;
}

uint32_t StdNand::AlgoTypeGet() { return m_algoType & 0xFFFFu; }

int StdNand::Protect() {
    dbgprintf("StdNand::Protect()\n");
    SwitchToDie(0);
    return 0;
}

bool StdNand::IsSupported(ALG_SUPPORT_QUERY_E query, void** out) {
    if (out != nullptr) *out = nullptr;
    if (query == ALG_SUPPORT_IMAGE_PAGING) return true;
    if (query == ALG_SUPPORT_ZR) {
        if (m_nandApi_p == nullptr) {
            Raise(ERR_ALGORITHM, __LINE__, nullptr);
            return false;
        }
        return m_nandApi_p->IsZRSupported() && !s_disableZR;
    }
    return false;
}

// The page engine's parameters (on a speed-up FPGA) and the control lines.
void StdNand::SetUpEngineAndPins() {
    if (m_nandApi_p->SpeedUpInstalled()) {
        NAND_API_PARMS p{};
        InitAPIParams(&p);
        m_nandApi_p->SetFPGADefaults();
        m_nandApi_p->SM_InitNandParameters(&p);
    }
    m_nandApi_p->InitPins(static_cast<PIN_NAME_E>(m_pinCE), static_cast<PIN_NAME_E>(m_pinWE),
                          static_cast<PIN_NAME_E>(m_pinRE), static_cast<PIN_NAME_E>(m_pinALE),
                          static_cast<PIN_NAME_E>(m_pinCLE));
}

// ---------------------------------------------------------------- Initialize

void StdNand::Initialize() {
    FlashProgAPI* host = m_flashApi_p;
    char line[160];
    dbgprintf("*******StdNand was built at %s*******************\n", NAND_BUILD_DATE);

    if (m_PrimaryBadBlockInfo_p == nullptr)
        m_PrimaryBadBlockInfo_p = HostBuffer(m_DevBlocks, "No enough memory m_PrimaryBadBlockInfo_p");
    if (m_SecondaryBadBlockInfo_p == nullptr)
        m_SecondaryBadBlockInfo_p = HostBuffer(m_DevBlocks, "No enough memory m_SecondaryBadBlockInfo_p");
    std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
    std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);

    TWAlgorithm::Initialize();

    if (m_nandApi_p == nullptr) m_nandApi_p = NANDHardwareAPI::CreateObj();
    if (m_nandApi_p->Initialize(host, m_legacyAdapter) != 0) Raise(ERR_ALGORITHM, __LINE__, "NandAPI initialize failed");

    bool def = false;
    const uint32_t maxBad = SfValue("BB: max allowed", 0, &def);
    if (def && maxBad < m_DevBlocks) m_BlkBadMax = maxBad;

    const uint32_t markPos = SfValue("BB: mark position", 0, &def);
    const bool smallPage16 = m_DataWidth == 16 && m_mainWords < 1024;
    if (def && markPos < m_spareWords) {
        if (smallPage16 && markPos >= kDescriptorEntries - 1) {
            std::snprintf(line, sizeof line, "Unexpected setting for %s", "BB: mark position");
            Raise(ERR_SPECIAL_FEATURE, __LINE__, line);
        }
        m_BadBlkmarkOffset = markPos;
        if (smallPage16) {
            std::fill(std::begin(m_defaultBBmark), std::end(m_defaultBBmark), uint16_t{0});
            m_defaultBBmark[32] = 15;
            m_defaultBBmark[markPos] = 2;
        }
    }

    m_BBMarkCompMask = m_busMask;
    const uint32_t markMask = SfValue("BB: mark mask", 0, &def);
    if (def && markMask != 0xFFFF && m_DataWidth > 8 && !m_bUse8BitBadBlockMarking) {
        m_BBMarkCompMask = static_cast<uint16_t>(markMask);
        if (smallPage16) {
            const int shift = markMask == 0 ? 0 : markMask == 0xFF00 ? 2 : markMask == 0x00FF ? 4 : -1;
            if (shift >= 0) {
                for (auto& e : m_defaultBBmark) {
                    if (e == 2 || e == 4 || e == 6) e = static_cast<uint16_t>(2 + shift);
                    else if (e == 1 || e == 3 || e == 5) e = static_cast<uint16_t>(1 + shift);
                }
            }
        }
    }
    dbgprintf("m_BlkBadMax = #%u, m_BadBlkmarkOffset = #%u, m_BBMarkCompMask = 0x%X\n", m_BlkBadMax,
              m_BadBlkmarkOffset, static_cast<unsigned>(m_BBMarkCompMask));

    const uint32_t n = (m_devParms_p->resetFlags.get() >> 8) & 0xF;
    m_uSdelayBusyPoll = n == 0 ? 0 : 50u * ((1u << n) - 1u);
    dbgprintf("m_uSdelayBusyPoll = #%u(uS)\n", m_uSdelayBusyPoll);

    SetUpEngineAndPins();

    BadBlockMgr::GetAllBBSchemes();

    // The die values reach the scheme's 32-bit record fields.
    static const char* const kDieValueNames[5] = {"available start", "image start", "whole user-data size",
                                                  "available end", "image end"};
    for (int i = 0; i < 5; ++i) {
        if (m_dieValues[i] > 0xFFFFFFFFull) {
            std::snprintf(line, sizeof line, "Die value %s (0x%llX) does not fit 32 bits", kDieValueNames[i],
                          static_cast<unsigned long long>(m_dieValues[i]));
            Raise(ERR_SPECIAL_FEATURE, __LINE__, line);
        }
    }
    if (m_bb_mgr_p == nullptr) {
        BadBlockMgr::BB_SCHEME_PARAMS rec{};
        rec.devBlocks = m_DevBlocks;
        rec.imgBlocks = m_ImgBlocks;
        rec.pagesPerBlock = m_pagesPerBlock;
        rec.blkBadMax = m_BlkBadMax;
        rec.mainAreaWords = m_mainWords;
        rec.spareAreaWords = m_spareWords;
        rec.flashApi_p = host;
        rec.dataWidth = m_devParms_p->dataWidth;
        rec.dieAvailStart = static_cast<uint32_t>(m_dieValues[0]);
        rec.dieImgStart = static_cast<uint32_t>(m_dieValues[1]);
        rec.dieAvailEnd = static_cast<uint32_t>(m_dieValues[3]);
        rec.dieImgEnd = static_cast<uint32_t>(m_dieValues[4]);
        rec.wholeUserDataSize = static_cast<uint32_t>(m_dieValues[2]);
        m_bb_mgr_p = BadBlockMgr::Construct(&rec, m_bbTypeParamName);
        if (m_bb_mgr_p != nullptr) {
            const uint32_t o = m_bb_mgr_p->GetBadBlockMarkOffset();
            if (o != 0) m_BadBlkmarkOffset = o & 0xFF;
            m_bb_mgr_p->Initialize();
            m_bb_mgr_p->NewImageDataNotify();
            m_schemeReady = true;
        }
    }
    if (!m_schemeReady) Raise(ERR_SPECIAL_FEATURE, __LINE__, "Initialization failed");

    // Step 15: the algorithm's own settings.
    m_checkImageMarks = SfValue("Check BB Marker In DataFile", 1) != 0;
    const uint32_t errBits = SfValue("Error bits allowed in one page", 0, &def);
    if (def) {
        std::snprintf(line, sizeof line, "Error bits allowed in one page=%u", errBits);
        host->EvtLogPost(line);
        const uint16_t version = m_nandApi_p->FpgaVersion();
        if (errBits > 14 && version != 0xF116 && version != 0xF117)
            Raise(ERR_SPECIAL_FEATURE, __LINE__, "Error bits allowed per page exceeds maximum of 14");
        if (errBits > 254) {
            if (m_nandApi_p->ErrBitsPerSector() != 0)
                host->EvtLogPost("We don't check SF <Error bits allowed in one page>");
            else
                Raise(ERR_SPECIAL_FEATURE, __LINE__, "Error bits allowed per page exceeds maximum of 254");
        }
    }
    m_pageErrBits[0] = m_pageErrBits[1] = errBits;
    m_forceOtpBlankCheck = SfValue("Force OTP Blank Check", 0) != 0;
    if (m_forceOtpBlankCheck) dbgprintf("Force OTP Blank Check Enabled \n");
    m_bbType = SfValue("Bad block handling type", 1);
    if (m_bbType == 0) dbgprintf("Erase Bad Blocks will be allowed in EraseFullDevice as None BBM selected.\n");
    m_fillInitialBB = SfValue("Fill00 to Initial BB", 0) != 0;
    if (m_fillInitialBB) {
        if (host->JobTypeGet() != 1)
            Raise(ERR_SPECIAL_FEATURE, __LINE__, "\"Fill00 to Initial BB\" can only be used in Program Job");
        dbgprintf("For intial bad blocks, Fill main area of the pages which exist BB mark to 0x00\n");
    }

    for (uint32_t i = 0; i < 4; ++i) {
        m_readRegs[i] = host->RegAddrGet(13 + i);
        m_dutDataRegs[i] = host->RegAddrGet(i);
    }
    m_dataSelectReg = host->RegAddrGet(7);
    m_compareCtrlReg = host->RegAddrGet(26);
    m_singlePort = host->SingleSktBaseAddrGet();

    const uint32_t cmdFlags = m_devParms_p->cmdFlags.get();
    m_readyMask = (cmdFlags & 0x800000u) != 0 ? static_cast<uint16_t>(1u << ((cmdFlags >> 20) & 7)) : 0x40;
    dbgprintf("Ready Bit status is 0x%X\n", static_cast<unsigned>(m_readyMask));

    const uint32_t vap = SfValue(kVerifyAfterProgramming, 0, &def);
    if (def) {
        std::snprintf(line, sizeof line, "%s=%d", kVerifyAfterProgramming, static_cast<int>(vap));
        host->EvtLogPost(line);
        if (vap > 1) {
            std::snprintf(line, sizeof line, "Unexpected setting for %s", kVerifyAfterProgramming);
            Raise(ERR_SPECIAL_FEATURE, __LINE__, line);
        }
    }
    m_verifyAfterProgram = vap == 1;
    const uint32_t level = SfValue(kVerifyLevel, 100, &def);
    if (def) {
        std::snprintf(line, sizeof line, "%s=%d", kVerifyLevel, static_cast<int>(level));
        host->EvtLogPost(line);
    }
    switch (level) {
        case 100: m_verifyDivisor = 1; break;
        case 50: m_verifyDivisor = 2; break;
        case 25: m_verifyDivisor = 4; break;
        case 10: m_verifyDivisor = 10; break;
        default:
            std::snprintf(line, sizeof line, "Unexpected setting for %s", kVerifyLevel);
            Raise(ERR_SPECIAL_FEATURE, __LINE__, line);
    }

    if (m_pageBuf_p == nullptr) m_pageBuf_p = HostBuffer(m_pageBytes, "No enough memory for the page buffer");
    std::memset(m_pageBuf_p, 0xFF, m_pageBytes);

    m_skipFreePages = SfValue("Skip Free Pages", 0) != 0;
    m_skipLastFreeSpace = SfValue("Skip Last Free Space", 0) != 0;
    if (m_skipFreePages)
        dbgprintf("Within a block, Free Pages which is filled with all 0xFF will skip programming\n");
    if (m_skipLastFreeSpace)
        dbgprintf("Within a block, The last Free spaces which all pages are filled with all 0xFF will skip "
                  "programming\n");
    if (m_skipFreePages || m_skipLastFreeSpace) {
        if (m_pPageFreeStatus == nullptr) {
            const uint32_t bytes = (m_ImgBlocks * m_pagesPerBlock + 7) / 8;
            m_pPageFreeStatus = HostBuffer(bytes, "No enough space for m_pPageFreeStatus");
            std::memset(m_pPageFreeStatus, 0, bytes);
        }
        if (m_pBlockLastFreeSpaceBgnPage == nullptr) {
            m_pBlockLastFreeSpaceBgnPage =
                HostBuffer(m_ImgBlocks * 2, "No enough space for m_pBlockLastFreeSpaceBgnPage");
            std::memset(m_pBlockLastFreeSpaceBgnPage, 0xFF, m_ImgBlocks * 2);
        }
    }

    m_markStyle = BBMARK_DEFAULT;
    m_bbDetection = SfValue("bad block detection", 0);
    if (m_bbDetection != 0) {
        m_markStyle = m_bb_mgr_p->BB_QueryStyle();
        host->EvtLogPost("WARNNING! Use BBM specified BB mark style, this should normally only be for RE-PROGRAMMING!\n");
        host->EvtLogPost("Please NOT put on programmed chips and blank chips together!\n");
        switch (m_markStyle) {
            case BBMARK_TABLE: host->EvtLogPost("BBM Use BBMARK_TABLE BB mark style\n"); break;
            case BBMARK_PAGECHECK: host->EvtLogPost("BBM Use BBMARK_PAGECHECK BB mark style\n"); break;
            case BBMARK_DEFAULT:
                host->EvtLogPost("BBM Use BBMARK_DEFAULT BB mark style\n");
                if ((m_devParms_p->devFlags.get() & 0x80u) != 0)
                    host->EvtLogPost("value 0x00 of BB mark means bad block, otherwise good block\n");
                break;
            default: Raise(ERR_SPECIAL_FEATURE, __LINE__, "Error: Unknown BB MARK STYLE");
        }
    }

    // Step 22: the dies.
    const uint32_t devFlags = m_devParms_p->devFlags.get();
    m_numDies = ((devFlags >> 8) & 0xF) + 1;
    if (m_dies_p == nullptr) {
        if (m_numDies > 1) Raise(ERR_SPECIAL_FEATURE, __LINE__, "Error: No die info while die numbers > 1");
        m_oneDie = NandDieInfo{m_devParms_p->devId.get(), m_pinCE, 0, m_DevBlocks - 1, {0, 0, 0, 0}};
        m_dies_p = &m_oneDie;
    }
    for (uint32_t d = 0; d < m_numDies; ++d) {
        const NandDieInfo& die = m_dies_p[d];
        if (die.firstBlock > die.lastBlock || die.lastBlock >= m_DevBlocks) {
            std::snprintf(line, sizeof line, "Die %u covers blocks %u to %u, outside the device's %u blocks", d,
                          die.firstBlock, die.lastBlock, m_DevBlocks);
            Raise(ERR_SPECIAL_FEATURE, __LINE__, line);
        }
    }

    dbgprintf("bad block detection is #%u\n", m_bbDetection);
    dbgprintf("StdNand::Initialize DieNumber = #%u\n", m_numDies);
    if ((devFlags & 0x1000u) != 0) dbgprintf("SUBTRACT_STARTBLK for die block translate = true\n");
    if ((devFlags & 0x4u) != 0) dbgprintf("Force VKEII to use std mode\n");
    if (m_pageBytes % 4 != 0) dbgprintf("Warnning, pagesize = #%uB not 4bytes aligned!\n", m_pageBytes);
    if (m_bb_mgr_p->BBMDisturbBlankCheck() != 0)
        dbgprintf("BBMDisturbBlankCheck return true, Please note it might not work properly while multi-die "
                  "supportted!\n");

    const int pre = m_bb_mgr_p->GetNumBlocksPreProg();
    if (pre > 0) {
        HostFree(m_preProgFlags_p);
        m_preProgFlags_p = HostBuffer(static_cast<uint32_t>(pre) + 5, "No Enough Memory!");
        m_preProgFlagCount = pre + 5;
        std::memset(m_preProgFlags_p, 0, static_cast<uint32_t>(pre) + 5);
        dbgprintf("#%d blocks needs to be pre-programmed!\n", pre);
    }

    host->EvtLogPost("While an addressed error report, The address is formatted as:\n");
    host->EvtLogPost("BITS[31~12] == block index, BITS[11 ~ 0] == page index with in the block\n");

    m_idCheckOff = SfValue("forcely close safety ID check", 0) != 0;
    if (m_idCheckOff)
        host->EvtLogPost("safety ID check(what is designed to make sure the chip is properly working while detect "
                         "BB) had been forcely closed, NOT recommend!\n");
    m_hardwareEcc = SfValue("Hardware ECC", 0) == 1;

    // Step 27: the Zephrun veto.
    if (m_skipFreePages || m_skipLastFreeSpace) {
        s_disableZR = true;
        host->EvtLogPost("Disable ZR as Skip Free Pages enabled.\n");
    }
    const uint32_t progBlocks = m_bb_mgr_p->NumBlocksProgGet();
    for (uint32_t b = 0; b < progBlocks; ++b) {
        if (host->BlockSelectGet(BLOCK_LIST_PROGRAM, static_cast<uint32_t>(b + m_blockBase)) &&
            QueryExpOnChipECCState(static_cast<int>(b)) != 0) {
            s_disableZR = true;
            host->EvtLogPost("Disable ZR as On-Chip ECC enabled.\n");
            break;
        }
    }
    if (m_numDies > 1) {
        s_disableZR = true;
        host->EvtLogPost("Disable ZR as Multi-Dies not supported yet\n");
    }
    if (SfValue("Disable Zephrun", 0) != 0) {
        s_disableZR = true;
        host->EvtLogPost("Disable ZR as special feature disabled it\n");
    }
    if (IsSupported(ALG_SUPPORT_ZR, nullptr)) {
        host->EvtLogPost("WARNNING: Zephrun can't fully support checking BB mark within data file\n");
        host->EvtLogPost("Zephrun can be disabled via speical feature [Disable Zephrun]\n");
    }

    // Step 28: extra IDs.
    const uint32_t extra = SfValue("extra ID: check extra IDs", 0);
    m_extraIdCount = (extra >= 1 && extra <= kMaxExtraIds) ? static_cast<int>(extra) : 0;
    if (m_extraIdCount > 0) {
        std::string text = "check #" + std::to_string(m_extraIdCount) + " extra IDs: ";
        for (int i = 1; i <= m_extraIdCount; ++i) {
            char key[48];
            std::snprintf(key, sizeof key, "extra ID: %dth ID value", i);
            m_extraIds[i - 1] = static_cast<uint16_t>(SfValue(key, 0xFFFF));
            char v[16];
            std::snprintf(v, sizeof v, "_0x%X", static_cast<unsigned>(m_extraIds[i - 1]));
            text += v;
        }
        host->EvtLogPost(text.c_str());
    }
}
