// What the FPGA's NAND engine sees of one socket: the bus cycles it drives
// into the device there. The FPGA decides which cycle a bus access is (the
// command latch, the address latch, a write or a read strobe) and which
// sockets it reaches; the device decides what the cycle does.
//
// Contract:
//  - One call is one cycle, in the order the FPGA drives them.
//  - A word is the 16-bit data bus: an 8-bit device takes the low byte of a
//    write and drives only the low byte of a read (the high lines read as
//    the pull-ups leave them, 1s).
//  - The block forms are defined as the loops in their bodies; a device may
//    do the same run in one call.
//  - Called from one context at a time; no allocation or logging per cycle.
#pragma once
#include <cstdint>

namespace fpgasim {

class DutPort {
public:
    virtual void Command(uint8_t cmd) = 0;
    virtual void Address(uint8_t byte) = 0;
    virtual void DataIn(uint16_t word) = 0;
    virtual uint16_t DataOut() = 0;

    virtual void DataInBlock8(const uint8_t* bytes, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) DataIn(bytes[i]);
    }
    virtual void DataInBlock16(const uint16_t* words, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) DataIn(words[i]);
    }
    virtual void DataOutBlock(uint16_t* words, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) words[i] = DataOut();
    }
    // An 8-bit device in data output may hand out its next n data bytes at
    // once: the same as n DataOut calls that answer 0xFF00 | byte. nullptr
    // (nothing done) when it cannot; the FPGA then reads words.
    virtual const uint8_t* DataOutBytes(uint32_t n) {
        (void)n;
        return nullptr;
    }

    // The chip enable as the FPGA drives it in legacy mode (line register
    // bits 0..3). driven false: the FPGA leaves the chip enable to the host's
    // pin; driven true: low selects the device.
    virtual void LegacyChipEnable(bool driven, bool low) = 0;

protected:
    ~DutPort() = default;
};

}  // namespace fpgasim
