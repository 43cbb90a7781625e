// Flash algorithm base. Every operation a derived class does not support
// raises error 33 (not supported) through the host.
#pragma once
#include "TWAlgorithm.h"

class FlashAlg : public TWAlgorithm {
public:
    FlashAlg(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors);

    void ProgApiPtrSet(ProgAPI* api) override;
    void PowerUp() override;
    void PowerDown() override;

    virtual int IDCheck();
    virtual int BlankCheck();
    virtual int Erase();
    virtual int Program();
    virtual int Protect();
    virtual int Verify();
    virtual DEVSECTORS* GetDevSectors();
    virtual uint32_t GetNumSectors();
    virtual int Read();
    virtual int Function1(void* arg, int n);
    virtual int Function2(void* arg, int n);
    virtual int Function3(void* arg, int n);
    virtual int Op1(void* arg, int n);
    virtual int Op2(void* arg, int n);
    virtual int Op3(void* arg, int n);
    virtual int EraseBlock(int block);
    virtual int ProgramBlock(int block);
    virtual int ProtectBlock(int block);
    // The slot after ProtectBlock: the destructor types 3, 4 and 6 are deleted through.
    virtual ~FlashAlg() = default;

protected:
    // Raises error 33 through the host (file, line, no message); without a
    // host prints the error on the debug console and returns.
    void NotSupported(const char* file, unsigned line);

    FlashProgAPI* m_flashApi_p = nullptr;
    DEVSECTORS* m_devSectors_p;
};
