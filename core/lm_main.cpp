// Module start-up, the algorithm process and its hand-over protocol.
//
//   host -> lm_alg_main   signal 3 {number, ProgAPI*}      hand over the host object
//   lm_alg_main -> host   signal 3 {number, TWAlgorithm*}  the algorithm object
//   host -> lm_alg_main   signal 4                         destroy; answered by an empty 4
//   host -> start-up      signal 252                       unload: the module's block is killed
#include "LmEntry.h"
#include "LM_Phapi.h"
#include "StdNand.h"
#include "TWAlgorithm.h"
#include "nand/NANDHardwareAPI.h"
#include "seams/console.h"
#include "seams/ose.h"

const LmProcessDescriptor kAlgProcess{"lm_alg_main", &lm_alg_main, 4000, 13};

namespace {
// Set before lm_alg_main starts; read only by it.
constinit ose::OSENTRYPOINT* s_algMain = nullptr;

void RunAlgMain() { s_algMain(); }
}  // namespace

void LmAlgInit(AlgCreateFn create) {
    static const ose::SIGSELECT kHandOver[] = {1, PROG_API_PTR_SIG};
    static const ose::SIGSELECT kAny[] = {0};

    TWAlgorithm* alg = create();
    if (alg != nullptr) {
        ose::SIGNAL* req = ose::receive(kHandOver);
        dbgprintf("LmAlgInit():  Received ptr to ProgAPI\n");
        try {
            alg->ProgApiPtrSet(static_cast<ProgAPI*>(reinterpret_cast<ProgApiPtrSig*>(req)->ptr));
        } catch (const HostError&) {
            ose::free_buf(&req);  // the raise ends this process; give the request back first
            throw;
        }
        ose::SIGNAL* reply = ose::alloc(sizeof(ProgApiPtrSig), PROG_API_PTR_SIG);
        reinterpret_cast<ProgApiPtrSig*>(reply)->ptr = alg;
        ose::send(&reply, ose::sender(&req));
        dbgprintf("LmAlgInit():  Sent ptr to TWAlgorithm.\n");
        ose::free_buf(&req);
    } else {
        dbgprintf("LmAlgInit():  Unable to create algorithm.\n");
    }

    for (;;) {
        ose::SIGNAL* sig = ose::receive(kAny);
        if (sig->sig_no == ALG_DESTROY_SIG) {
            if (alg != nullptr) {
                TWAlgorithm::AlgorithmDestruct(alg);
                alg = nullptr;
            }
            ose::SIGNAL* ack = ose::alloc(sizeof(AlgDestroySig), ALG_DESTROY_SIG);
            ose::send(&ack, ose::sender(&sig));
        } else {
            dbgprintf("LmAlgInit(): Received unknown signal\n");
        }
        ose::free_buf(&sig);
    }
}

void lm_alg_main() { LmAlgInit(&AlgoCreate); }

void LmStartupRun(ose::OSENTRYPOINT* algMain) {
    static const ose::SIGSELECT kAny[] = {0};
    // Static initialisers (the platform object, then the scheme registrations)
    // ran before any process: the platform object is constant-initialised and
    // the registry is filled at program load.
    s_algMain = algMain;
    const ose::PROCESS alg =
        ose::create_process(kAlgProcess.name, &RunAlgMain, kAlgProcess.priority, kAlgProcess.stackSize);
    ose::start(alg);
    for (;;) {
        ose::SIGNAL* sig = ose::receive(kAny);
        const bool unload = sig->sig_no == LM_UNLOAD_SIG;
        ose::free_buf(&sig);
        if (unload) ose::kill_proc(ose::current_process());  // the block: every process of the module
    }
}

void LmStartup() { LmStartupRun(&lm_alg_main); }

void ModuleStaticsReset() {
    LM_Phapi::StaticsReset();
    NANDHardwareAPI::StaticsReset();
    StdNand::DisableZR() = false;  // the Zephrun veto: one per module life
    s_algMain = nullptr;
}
