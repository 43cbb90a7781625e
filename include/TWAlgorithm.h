// Root class of every device algorithm: the host's handle on the module.
#pragma once
#include <cstdint>

#include "AlgorithmTypes.h"
#include "DevRecords.h"
#include "ProgAPI.h"

class TWAlgorithm {
public:
    TWAlgorithm(DEVPARMS* parms, DEVPINS* pins);
    TWAlgorithm(DEVPARMS* parms, DEVPINS* pins, ALGO_TYPE_E type, PROG_API_TYPE_E apiType);

    virtual void ProgApiPtrSet(ProgAPI* api);
    virtual void Initialize();
    virtual DEVPARMS* GetDevParms();
    virtual DEVPINS* GetDevPins();
    virtual uint32_t AlgoTypeGet();
    virtual uint32_t APITypeGet();
    virtual void PowerUp();
    virtual void PowerDown();

    // Destroys the object the host holds, by its algorithm type.
    static void AlgorithmDestruct(TWAlgorithm* a);

    static constexpr int kHostAddrs = 8;

protected:
    // No virtual destructor here: objects are destroyed by AlgorithmDestruct only.
    ~TWAlgorithm() = default;

    ProgAPI* m_progApi_p = nullptr;
    DEVPARMS* m_devParms_p;
    DEVPINS* m_devPins_p;
    uint32_t m_algoType;
    uint32_t m_apiType;
    uint32_t m_hostAddr[kHostAddrs];
};
