// StdNand speed-up, streaming and OTP paths. Until the page and streaming
// engines are driven from here, the accelerated FPGAs run the plain paths.
#include "StdNand.h"

int StdNand::Program_SM(ImagePageInfo& info) { return Program_Std(info); }
int StdNand::Verify_SM(ImagePageInfo& info) { return Verify_Std(info); }
int StdNand::BlankCheck_SM() { return BlankCheck_Std(); }
int StdNand::PV_ZR(ImagePageInfo& info, DEV_OP_E op) { return op == DEV_OP_PROGRAM ? Program_Std(info) : Verify_Std(info); }
int StdNand::ProgramBlock_SM(ImagePageInfo& info, uint32_t b, uint32_t* devBlocks) { return ProgramBlock_Std(info, b, devBlocks); }
int StdNand::VerifyBlock_SM(ImagePageInfo& info, uint32_t b, uint32_t* devBlocks) { return VerifyBlock_Std(info, b, devBlocks); }

// This device has no OTP area: the OTP steps run only with an OTP record.
int StdNand::BlankCheckOTP() { return 0; }
int StdNand::ProgramOTP(ImagePageInfo&) { return 0; }
int StdNand::VerifyOTP(ImagePageInfo&) { return 0; }
int StdNand::ReadOTP(ImagePageInfo&) { return 0; }

int StdNand::VerifySecProt() {
    SwitchToDie(0);
    return 0;
}

int StdNand::ReadSecProt() {
    SwitchToDie(0);
    return 0;
}
