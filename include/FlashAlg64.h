// Image-paged operations, 64-bit device records, and the class joining them
// with FlashAlg. StdNand derives from FlashAlg64.
#pragma once
#include "FlashAlg.h"
#include "ImagePageInfo.h"

// Joins image-window operations, the FlashAlg operations and two 64-bit record pointers in one
// object. Program, Verify and Read exist both without arguments and with an ImagePageInfo; these
// are separate virtual functions, so overriding one leaves the other unchanged.
class AlgImagePaging {
public:
    virtual ~AlgImagePaging() = default;
    virtual int Program(ImagePageInfo& info) = 0;
    virtual int Verify(ImagePageInfo& info) = 0;
    virtual int VerifySecProt() = 0;
    virtual int Read(ImagePageInfo& info) = 0;
    // True only for ALG_SUPPORT_IMAGE_PAGING; *out is cleared when given.
    virtual bool IsSupported(ALG_SUPPORT_QUERY_E query, void** out);

private:
    uint32_t m_imgPagingData = 0;
};

class Alg64 {
public:
    // The pointers are kept, not owned: the defaulted destructor frees nothing, so the records
    // must outlive their use through the getters.
    Alg64(DEVSECTORGROUPS* groups, DEVPARMS_64* parms64) : m_devSectorGroups_p(groups), m_devParms64_p(parms64) {}
    virtual DEVSECTORGROUPS* GetDevSectorGroups() { return m_devSectorGroups_p; }
    virtual DEVPARMS_64* GetDevParms64() { return m_devParms64_p; }
    virtual ~Alg64() = default;

private:
    DEVSECTORGROUPS* m_devSectorGroups_p;
    DEVPARMS_64* m_devParms64_p;
};

// Still abstract: a concrete subclass must implement the ImagePageInfo forms of Program, Verify
// and Read. FlashAlg is not the first base, so its subobject may have a different address from the
// whole object; convert with AsTWAlgorithm before passing the pointer as void*. The using
// declarations make both overload sets visible, since the same name in two bases would otherwise
// be ambiguous.
class FlashAlg64 : public AlgImagePaging, public FlashAlg, public Alg64 {
public:
    FlashAlg64(DEVPARMS* parms, DEVPINS* pins, DEVSECTORS* sectors, DEVSECTORGROUPS* groups = nullptr,
               DEVPARMS_64* parms64 = nullptr);
    // Overrides the virtual destructors of all three bases, so deleting through any of them
    // destroys the whole object.
    ~FlashAlg64() override = default;

    using AlgImagePaging::Program;
    using AlgImagePaging::Read;
    using AlgImagePaging::Verify;
    using FlashAlg::Program;
    using FlashAlg::Read;
    using FlashAlg::Verify;

    void PowerUp() override;
    void PowerDown() override;
    int IDCheck() override;
    int BlankCheck() override;
    int Erase() override;
    int Protect() override;
    int Function1(void* arg, int n) override;
    int Function2(void* arg, int n) override;
    int Function3(void* arg, int n) override;
    int Op1(void* arg, int n) override;
    int Op2(void* arg, int n) override;
    int Op3(void* arg, int n) override;
    int EraseBlock(int block) override;
    int ProgramBlock(int block) override;
    int ProtectBlock(int block) override;

    int VerifySecProt() override;
    virtual int ReadSecProt();

    // The TWAlgorithm part, the pointer handed to the host.
    TWAlgorithm* AsTWAlgorithm() { return this; }
};
