// The host's interface object. The host hands one object to the module at the
// hand-over; the module keeps only the pointer and calls it from the host's
// own context (or from lm_alg_main during the hand-over).
//
// Buffers passed in stay the caller's. Addresses answered by the register and
// port queries are bus addresses (see hw_bus.h), never dereferenced.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

#include "AlgorithmTypes.h"

// What ExceptionThrow raises. Module code catches this type only where it
// must (never `...`), so other unwinding (a killed process) passes through.
class HostError : public std::runtime_error {
public:
    HostError(uint32_t code, uint16_t line, std::string file, std::string message)
        : std::runtime_error(message), m_code(code), m_line(line), m_file(std::move(file)),
          m_message(std::move(message)) {}
    uint32_t Code() const { return m_code; }
    uint16_t Line() const { return m_line; }
    const std::string& File() const { return m_file; }
    const std::string& Message() const { return m_message; }

private:
    uint32_t m_code;
    uint16_t m_line;
    std::string m_file;
    std::string m_message;
};

// Block lists of BlockSelectGet/BlockSelectSet.
constexpr uint32_t BLOCK_LIST_ERASE = 0;
constexpr uint32_t BLOCK_LIST_PROGRAM = 1;

// Socket states of SocketStateGet/SocketStateSet.
constexpr uint32_t SKT_STATE_ACTIVE = 1;
constexpr uint32_t SKT_STATE_OUT = 4;

// First word of the current-operation record.
constexpr uint32_t OP_CODE_PROGRAM = 3;
constexpr uint32_t OP_CODE_PROGRAM_VERIFY = 10;
constexpr uint32_t OP_CODE_VERIFY_READ = 13;

// Job-string index of the image size (decimal text).
constexpr uint32_t JOB_STRING_IMAGE_SIZE = 18;

class ProgAPI {
public:
    // Supply settings in the device record's units; flag 1 applies at once.
    virtual void PowerSupply1Set(uint16_t setting, bool flag) = 0;
    virtual void PowerSupply2Set(uint16_t setting, bool flag) = 0;
    virtual void PowerSupply3Set(uint16_t setting, bool flag) = 0;
    // Bus addresses of the FPGA's ports.
    virtual uint32_t HostQuery3C() = 0;
    virtual uint32_t GangSktBaseAddrGet() = 0;  // data port, all sockets
    virtual uint32_t CompareAddrGet() = 0;      // compare-value register
    virtual uint32_t CompareMaskAddrGet() = 0;  // compare-mask register

protected:
    ~ProgAPI() = default;
};

class FlashProgAPI : public ProgAPI {
public:
    virtual void PinSet(uint32_t pin, uint32_t level, uint32_t a, uint32_t b) = 0;
    // Nonzero when the user or the system asked the running operation to stop.
    virtual int SysEvtChk() = 0;
    virtual void PinConfigSet(uint32_t pin, uint32_t kind, bool on) = 0;
    // Host waits; the count is in the host's units.
    virtual void HostDelay34(uint32_t count) = 0;
    virtual void HostDelay38(uint32_t count) = 0;
    // Job texts; index 18 is the image size in decimal. Never null: an
    // unknown index answers "". The text stays valid for the job.
    virtual const char* JobStringGet(uint32_t index) = 0;
    // Nonzero for query 8 when the odd byte of a 16-bit word carries the mark.
    virtual int HostQuery50(uint32_t query) = 0;
    virtual uint32_t SingleSktBaseAddrGet() = 0;  // data port, one socket
    virtual void ControlPinsSet(uint32_t count, uint32_t we, uint32_t re, uint32_t ale, uint32_t cle) = 0;
    // Reports failing DUTs (bit i = DUT i + 1); the sockets named are taken
    // out of the job. False: stop the running operation.
    virtual bool MisCompare(DEV_OP_E op, uint8_t dutMask, uint32_t address, uint16_t expected) = 0;
    // list: BLOCK_LIST_PROGRAM or BLOCK_LIST_ERASE.
    virtual bool BlockSelectGet(uint32_t list, uint32_t block) = 0;
    virtual void BlockSelectSet(uint32_t list, uint32_t block, bool on) = 0;
    virtual void HostSet70(uint32_t value) = 0;
    // Host memory: null when it cannot give the block. Every block taken must
    // be given back with MemFree exactly once.
    virtual void* MemAlloc(uint32_t bytes) = 0;
    virtual void MemFree(void* block) = 0;
    // Special Features by display name. True when the feature is set; a value
    // that is not a number raises an error naming the key.
    virtual bool SFValueGet(const char* name, uint32_t* value) = 0;
    // The value as bytes (it may be raw bytes rather than text): a host block
    // of *bytes bytes plus a closing 0, which the caller gives back with
    // MemFree. False (nothing allocated, *value null, *bytes 0) when the
    // feature is not set; raises 545 when the host has no memory for it.
    virtual bool SFStringGet(const char* name, char** value, uint32_t* bytes) = 0;
    virtual void EvtLogPost(const char* line) = 0;
    virtual bool PinAvailable(uint32_t pin) = 0;
    // Raises HostError; never returns. msg may be null.
    [[noreturn]] virtual void ExceptionThrow(uint32_t code, uint16_t line, const char* file, const char* msg) = 0;
    // state SKT_STATE_OUT takes socket 1..4 out, SKT_STATE_ACTIVE puts back a
    // socket the module took out.
    virtual void SocketStateSet(uint32_t state, uint32_t socket) = 0;
    // First u32: OP_CODE_PROGRAM, OP_CODE_PROGRAM_VERIFY, OP_CODE_VERIFY_READ, or another value.
    virtual const uint32_t* CurrentOpGet() = 0;
    virtual uint32_t SocketStateGet(uint32_t socket) = 0;
    // The host's work space: its address in *addr, its size in bytes answered.
    virtual uint32_t WorkSpaceGet(void** addr) = 0;
    // Copies image bytes from an image offset into buf; answers the count
    // given (fewer at the image's end).
    virtual uint32_t ImageBufGet(uint64_t offset, void* buf, uint32_t length) = 0;
    virtual void ReadPhaseNotify(uint32_t phase) = 0;
    // Bus address of the host register of that index.
    virtual uint32_t RegAddrGet(uint32_t index) = 0;
    virtual void BadBlockScanNotify(uint32_t phase) = 0;  // 0 start, 1 end
    virtual void PowerStateNotify(uint32_t on) = 0;       // 1 on, 0 off
    virtual void BlockSelectCommit() = 0;
    virtual uint32_t JobTypeGet() = 0;  // 1: program job
    // Mass-storage stream: command 1 state (a = 1 ready, b = position),
    // 3 seek (b = position; false: beyond the stream), 2 position reached.
    virtual bool MassStorageCtrl(uint32_t cmd, uint64_t* a, uint64_t* b, uint64_t* c) = 0;

protected:
    ~FlashProgAPI() = default;
};
