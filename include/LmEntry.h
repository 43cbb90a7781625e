// Module entry: start-up, the algorithm process and its signal protocol.
#pragma once
#include <array>
#include <cstdint>

#include "seams/ose.h"

class TWAlgorithm;

constexpr ose::SIGSELECT PROG_API_PTR_SIG = 3;
constexpr ose::SIGSELECT ALG_DESTROY_SIG = 4;
constexpr ose::SIGSELECT LM_UNLOAD_SIG = 252;

struct ProgApiPtrSig {
    ose::SIGSELECT sig_no;
    void* ptr;  // host to module: the ProgAPI object; module to host: the TWAlgorithm
};

struct AlgDestroySig {
    ose::SIGSELECT sig_no;
};

// The algorithm process as the module declares it to the kernel.
struct LmProcessDescriptor {
    const char* name;
    ose::OSENTRYPOINT* entry;
    uint32_t stackSize;
    uint32_t priority;
};
extern const LmProcessDescriptor kAlgProcess;

using AlgCreateFn = TWAlgorithm* (*)();

// Builds the algorithm with create, hands it over on signal 3 and serves
// signal 4 forever. Never returns.
[[noreturn]] void LmAlgInit(AlgCreateFn create);

// The algorithm process: LmAlgInit(AlgoCreate).
void lm_alg_main();

// The start-up process body, with the algorithm process entry to create
// (the module's own start-up passes lm_alg_main).
void LmStartupRun(ose::OSENTRYPOINT* algMain);
void LmStartup();

// Builds the device's algorithm object; none when it cannot.
TWAlgorithm* AlgoCreate();

// The loader-side blocks, as stored in their sections.
extern const std::array<uint8_t, 4164> lm_configuration;
extern const std::array<uint8_t, 1040> algo_signature;

// Module-wide reset point for tests: every module static back to its load state
// (the scheme registry, filled at program load, stays).
void ModuleStaticsReset();
