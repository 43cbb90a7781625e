/*
 * Supplies a recording algorithm and the start-up paths that build it. A Startup function hands
 * its Main wrapper to LmStartupRun, the wrapper passes one creator to LmAlgInit, and the creator
 * places the object in the pool, on the heap, or returns nullptr. Program, Verify and Read only
 * append text to one static list and return 0, so the record outlives the object that wrote it.
 */
#include "test_algorithm.h"

#include <new>

#include "LM_Phapi.h"
#include "LmEntry.h"

namespace testalg {

// Built on the first call, then shared by reference: a change made by one test stays for the next.
DEVPARMS& TestDevParms() {
    static DEVPARMS p = [] {
        DEVPARMS d{};
        d.numSectors = BeU32::of(16);
        d.supply0 = BeU16::of(330);
        d.supply1 = BeU16::of(800);
        d.supply2 = BeU16::of(300);
        return d;
    }();
    return p;
}

DEVSECTORS& TestDevSectors() {
    // First and last of 16 equal sectors of 0x400: the last starts at 15 * 0x400 = 0x3C00.
    static DEVSECTORS s{{{BeU32::of(0), BeU32::of(0x3FF)}, {BeU32::of(0x3C00), BeU32::of(0x3FFF)}}};
    return s;
}

TestAlgorithm::TestAlgorithm(uint32_t algoType) : FlashAlg64(&TestDevParms(), nullptr, &TestDevSectors()) {
    m_algoType = algoType;
}

TestAlgorithm::~TestAlgorithm() {
    Calls().push_back("~TestAlgorithm");
    ++Destroyed();
}

std::vector<std::string>& TestAlgorithm::Calls() {
    // Nothing here empties the list, so entries add up across objects until a caller clears it.
    static std::vector<std::string> calls;
    return calls;
}

int& TestAlgorithm::Destroyed() {
    static int n = 0;
    return n;
}

namespace {
std::string Describe(const char* op, const ImagePageInfo& info) {
    return std::string(op) + " first=" + std::to_string(info.first_sector) + " n=" + std::to_string(info.num_sectors);
}
}  // namespace

int TestAlgorithm::Program(ImagePageInfo& info) {
    Calls().push_back(Describe("Program", info));
    return 0;
}
int TestAlgorithm::Verify(ImagePageInfo& info) {
    Calls().push_back(Describe("Verify", info));
    return 0;
}
int TestAlgorithm::Read(ImagePageInfo& info) {
    Calls().push_back(Describe("Read", info));
    return 0;
}

void JobAlgorithm::PowerUp() {
    Calls().push_back("PowerUp");
    TWAlgorithm::PowerUp();
}
void JobAlgorithm::PowerDown() {
    Calls().push_back("PowerDown");
    TWAlgorithm::PowerDown();
}
int JobAlgorithm::IDCheck() {
    Calls().push_back("IDCheck");
    return 1;
}
int JobAlgorithm::Program(ImagePageInfo& info) {
    // Logged ahead of the base call, so one Program leaves two entries, "op=" and then "Program
    // first=". m_flashApi_p must be set by then.
    Calls().push_back("op=" + std::to_string(*m_flashApi_p->CurrentOpGet()));
    return TestAlgorithm::Program(info);
}
int JobAlgorithm::Verify(ImagePageInfo& info) {
    Calls().push_back("op=" + std::to_string(*m_flashApi_p->CurrentOpGet()));
    return TestAlgorithm::Verify(info);
}

template <typename T, typename... Args>
static TWAlgorithm* InPool(Args... args) {
    // Sized by T, so the derived JobAlgorithm gets its own size.
    void* place = LM_Phapi::AlignedBufGet(sizeof(T));
    if (place == nullptr) return nullptr;
    return static_cast<FlashAlg*>(new (place) T(args...));
}

TWAlgorithm* CreateInPool() { return InPool<TestAlgorithm>(ALGO_TYPE_STDNAND | ALGO_TYPE_IN_ALIGNED_BUF); }
// The type lacks ALGO_TYPE_IN_ALIGNED_BUF because this memory comes from plain new, not the pool.
TWAlgorithm* CreateOnHeap() { return static_cast<FlashAlg*>(new TestAlgorithm(ALGO_TYPE_STDNAND)); }
TWAlgorithm* CreateType6() { return static_cast<FlashAlg*>(new TestAlgorithm(ALGO_TYPE_6)); }
TWAlgorithm* CreateJobInPool() { return InPool<JobAlgorithm>(); }
TWAlgorithm* CreateNone() { return nullptr; }

namespace {
void MainInPool() { LmAlgInit(&CreateInPool); }
void MainOnHeap() { LmAlgInit(&CreateOnHeap); }
void MainType6() { LmAlgInit(&CreateType6); }
void MainJob() { LmAlgInit(&CreateJobInPool); }
void MainNone() { LmAlgInit(&CreateNone); }
}  // namespace

void StartupInPool() { LmStartupRun(&MainInPool); }
void StartupOnHeap() { LmStartupRun(&MainOnHeap); }
void StartupType6() { LmStartupRun(&MainType6); }
void StartupJob() { LmStartupRun(&MainJob); }
void StartupNone() { LmStartupRun(&MainNone); }

}  // namespace testalg
