#include "TWAlgorithm.h"

#include "FlashAlg64.h"
#include "LM_Phapi.h"
#include "seams/console.h"

TWAlgorithm::TWAlgorithm(DEVPARMS* parms, DEVPINS* pins)
    : TWAlgorithm(parms, pins, ALGO_TYPE_GENERIC, PROG_API_TYPE_PROG) {}

TWAlgorithm::TWAlgorithm(DEVPARMS* parms, DEVPINS* pins, ALGO_TYPE_E type, PROG_API_TYPE_E apiType)
    : m_devParms_p(parms), m_devPins_p(pins), m_algoType(type), m_apiType(apiType), m_hostAddr{} {
    dbgprintf("TWAlgorithm Constructed\n");
}

void TWAlgorithm::ProgApiPtrSet(ProgAPI* api) {
    m_progApi_p = api;
    // An API of type 2 is the host's FlashProgAPI object.
    if (APITypeGet() == PROG_API_TYPE_FLASH) LM_Phapi::LMRegisterAPI(static_cast<FlashProgAPI*>(api));
}

void TWAlgorithm::Initialize() {
    if (m_progApi_p == nullptr) return;
    m_hostAddr[0] = m_progApi_p->HostQuery3C();
    m_hostAddr[1] = m_progApi_p->GangSktBaseAddrGet();
    m_hostAddr[2] = m_hostAddr[4] = m_hostAddr[0];
    m_hostAddr[3] = m_hostAddr[5] = m_hostAddr[1];
    m_hostAddr[6] = m_progApi_p->CompareAddrGet();
    m_hostAddr[7] = m_progApi_p->CompareMaskAddrGet();
    dbgprintf("TWAlgorithm Initialized\n");
}

DEVPARMS* TWAlgorithm::GetDevParms() { return m_devParms_p; }
DEVPINS* TWAlgorithm::GetDevPins() { return m_devPins_p; }
uint32_t TWAlgorithm::AlgoTypeGet() { return m_algoType; }
uint32_t TWAlgorithm::APITypeGet() { return m_apiType; }

void TWAlgorithm::PowerUp() {
    if (m_progApi_p == nullptr || m_devParms_p == nullptr) return;
    m_progApi_p->PowerSupply1Set(m_devParms_p->supply0.get(), true);
    m_progApi_p->PowerSupply2Set(m_devParms_p->supply1.get(), true);
    m_progApi_p->PowerSupply3Set(m_devParms_p->supply2.get(), true);
}

void TWAlgorithm::PowerDown() {
    if (m_progApi_p == nullptr) return;
    m_progApi_p->PowerSupply1Set(0, true);
    m_progApi_p->PowerSupply2Set(0, true);
    m_progApi_p->PowerSupply3Set(0, true);
}

void TWAlgorithm::AlgorithmDestruct(TWAlgorithm* a) {
    if (a == nullptr) return;
    const uint32_t t = a->AlgoTypeGet() & 0xFFFFu;
    switch (t) {
        case ALGO_TYPE_3:
        case ALGO_TYPE_4:
        case ALGO_TYPE_6:
            // Built on FlashAlg: its virtual destructor reaches the whole object.
            delete static_cast<FlashAlg*>(a);
            return;
        case ALGO_TYPE_STDNAND:
        case ALGO_TYPE_8:
        case ALGO_TYPE_9: {
            // Built on FlashAlg64: the whole object through its AlgImagePaging part.
            AlgImagePaging* whole = static_cast<FlashAlg64*>(static_cast<FlashAlg*>(a));
            if ((a->m_algoType & ALGO_TYPE_IN_ALIGNED_BUF) != 0) {
                dbgprintf("TWAlg Destruct: manual delete from LM_Phapi buffer\n");
                whole->~AlgImagePaging();
                LM_Phapi::AlignedBufFree(whole);
            } else {
                delete whole;
            }
            return;
        }
        default:
            return;
    }
}
