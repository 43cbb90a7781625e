// A test-only algorithm for the hand-over, destroy and job-runner tests:
// derived from FlashAlg64, its three image-paged operations record their
// calls; nothing else is overridden, so every other operation is the base
// class default.
#pragma once
#include <string>
#include <vector>

#include "FlashAlg64.h"
#include "seams/ose.h"

namespace testalg {

class TestAlgorithm : public FlashAlg64 {
public:
    explicit TestAlgorithm(uint32_t algoType);
    ~TestAlgorithm() override;

    using FlashAlg64::Program;
    using FlashAlg64::Read;
    using FlashAlg64::Verify;
    int Program(ImagePageInfo& info) override;
    int Verify(ImagePageInfo& info) override;
    int Read(ImagePageInfo& info) override;

    // Every recorded call, in order ("Program first=0 n=2048", "~TestAlgorithm").
    static std::vector<std::string>& Calls();
    static int& Destroyed();

    const uint32_t* HostAddrs() const { return m_hostAddr; }
    uint32_t RawType() const { return m_algoType; }
};

// A variant that also passes the power and ID steps, for whole jobs.
class JobAlgorithm final : public TestAlgorithm {
public:
    JobAlgorithm() : TestAlgorithm(ALGO_TYPE_STDNAND | ALGO_TYPE_IN_ALIGNED_BUF) {}
    void PowerUp() override;
    void PowerDown() override;
    int IDCheck() override;
    int Program(ImagePageInfo& info) override;
    int Verify(ImagePageInfo& info) override;
};

// The device record the test objects carry (supplies 330, 800, 300).
DEVPARMS& TestDevParms();
DEVSECTORS& TestDevSectors();

// Creators for LmAlgInit.
TWAlgorithm* CreateInPool();   // type 5 with bit 31, placed in the LM_Phapi pool
TWAlgorithm* CreateOnHeap();   // type 5 without bit 31, on the heap
TWAlgorithm* CreateType6();    // type 6, on the heap
TWAlgorithm* CreateJobInPool();
TWAlgorithm* CreateNone();     // builds nothing

// Start-up process bodies whose lm_alg_main runs LmAlgInit with a creator.
void StartupInPool();
void StartupOnHeap();
void StartupType6();
void StartupJob();
void StartupNone();

}  // namespace testalg
