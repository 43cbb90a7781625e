// The 3-byte Hamming code of the Xilinx NAND controller over a 512-byte unit:
// the 24 parities of EccCompute3 (BBEcc.h) in the controller's packing.
//
//   byte 0: LP40 LP30 LP20 LP10 LP00 CP4 CP2 CP0   (bit 7 down to bit 0)
//   byte 1: LP01 CP5  CP3  CP1  LP80 LP70 LP60 LP50
//   byte 2: LP81 LP71 LP61 LP51 LP41 LP31 LP21 LP11
//
// LPk1 / LPk0: parity of the bytes whose index has bit k set / clear; CPn the
// column parities. All three bytes are complemented when the unit holds an
// even number of one bits (LP00 XOR LP01 = 0), so an erased unit and an
// all-zero unit both give FF FF FF.
#pragma once
#include <cstdint>
#include <span>

#include "BBEcc.h"

Ecc3 Compute512_Xil(std::span<const uint8_t, 512> unit);
