// Scheme 139, Skip bad blocks MLC3: Skip Bad Blocks; in a program job
// (operation 3, not program-with-verify) any page of any block whose main
// and spare bytes are all 0xFF is given no data, so it is not programmed and
// stays erased. Every other job gets every page.
//
// The all-0xFF reference page comes from host memory at construction (so a
// refusal is seen and raised), and goes back with the destructor.
#include <cstring>

#include "BBSchemeFrame.h"
#include "schemes/skip/BBMgr_MLCPageSkip.h"
#include "seams/console.h"

class BBMgr_Skip_MLC3 : public BBMgr_MLCPageSkip {
public:
    template <class... Args>
    explicit BBMgr_Skip_MLC3(Args... args) : BBMgr_MLCPageSkip({}, args...) {
        BlankPageMake();
    }
    ~BBMgr_Skip_MLC3() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p);

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                     ImagePageInfo& info) override;

private:
    void BlankPageMake();
    uint8_t* m_blank_page_p = nullptr;
};

BB_SCHEME_REGISTER(BBMgr_Skip_MLC3, 139, "Skip bad blocks MLC3", "BBMgr_Skip_MLC3");

void BBMgr_Skip_MLC3::BlankPageMake() {
    m_blank_page_p = static_cast<uint8_t*>(m_host_p->MemAlloc(m_page_sz_bytes));
    if (m_blank_page_p == nullptr)
        m_host_p->ExceptionThrow(ERR_SPECIAL_FEATURE, __LINE__, _BBFileName,
                                 "No enough memory for the blank reference page");
    std::memset(m_blank_page_p, 0xFF, m_page_sz_bytes);
}

BBMgr_Skip_MLC3::~BBMgr_Skip_MLC3() {
    if (m_blank_page_p != nullptr) m_host_p->MemFree(m_blank_page_p);
}

void BBMgr_Skip_MLC3::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode, uint8_t* data[4],
                                  ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    mode = DATA_MODE_GANG;
    const uint32_t* op = m_host_p->CurrentOpGet();
    if (op == nullptr || op[0] != OP_CODE_PROGRAM) return;
    if (std::memcmp(data[0], m_blank_page_p, m_page_sz_bytes) != 0) return;
    for (int i = 0; i < 4; ++i) data[i] = nullptr;
    dbgprintf("Page Skip on Blk = %d, Page = %d\n", static_cast<int>(block), static_cast<int>(page));
}
