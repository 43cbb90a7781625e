// Shared fixtures of the scheme framework tests: the simulated host with no
// device (kernel for the module heap, board, FPGA, host registered with
// LM_Phapi), this system's device geometry as a construction record, scheme
// objects placed in the LM_Phapi pool, and the power-up calls a scheme gets.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BBSchemeFrame.h"
#include "BadBlockMgr.h"
#include "host/job_runner.h"
#include "ose/kernel.h"

namespace bbmtest {

// The device: 2048 blocks of 64 pages of 2048 + 128 bytes on an 8-bit bus,
// 40 bad blocks allowed per socket.
constexpr uint32_t kDevBlocks = 2048;
constexpr uint32_t kPages = 64;
constexpr uint32_t kMainWords = 2048;
constexpr uint32_t kSpareWords = 128;
constexpr uint32_t kBadMax = 40;
constexpr uint32_t kPageBytes = 2176;

BB_SCHEME_PARAMS DeviceParams(FlashProgAPI* host, uint32_t imgBlocks = kDevBlocks, uint32_t badMax = kBadMax);

// Runs fn and answers the error it raised through the host (code 0: none).
template <typename Fn>
HostError Raised(Fn&& fn) {
    try {
        fn();
    } catch (const HostError& e) {
        return e;
    }
    return HostError(0, 0, "", "");
}

// The base alone: identity-by-skip translation, counts = image blocks.
class BaseOnly : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return bbframe::Create<BaseOnly>(p); }
    void BlockNumTranslate(uint32_t block, uint32_t physical[4]) override {
        BlockNumTranslate_Skip(block, physical, 0);
    }
    uint32_t NumBlocksProgGet() override { return m_img_blocks; }
    uint32_t NumBlocksReadGet() override { return m_img_blocks; }
};

// A scheme class with its state open to the test.
template <class Base>
class Exposed : public Base {
public:
    using Base::Base;
    using Base::m_bad_blk_found;
    using Base::m_bad_blk_list_p;
    using Base::m_bad_blk_listed;
    using Base::m_bb_mark_offset;
    using Base::m_blk_bad_max;
    using Base::m_dev_word_size;
    using Base::m_mainarea_sz_bytes;
    using Base::m_needed_good_blk_size;
    using Base::m_needed_good_blk_start;
    using Base::m_page_buf_sz_bytes;
    using Base::m_page_sz_bytes;
    using Base::m_page_sz_words;
    using Base::m_post_info_count;
    using Base::m_spare_area_prog;
    using Base::m_spare_sz_bytes;
    using Base::m_bbm_initialized;
};

struct SchemeDeleter {
    void operator()(BadBlockMgr* s) const { s->DeleteObj(); }
};
template <class T>
using SchemePtr = std::unique_ptr<T, SchemeDeleter>;

// A T in the LM_Phapi pool, built from the record as the frame builds schemes.
template <class T>
SchemePtr<T> MakeScheme(BB_SCHEME_PARAMS p) {
    return SchemePtr<T>(static_cast<T*>(bbframe::Create<T>(&p)));
}

// Bad blocks per socket index (up to 4 lists, missing ones empty), ascending.
using SocketLists = std::vector<std::vector<uint32_t>>;

// The scan's hand-over as the algorithm makes it: NewDevicesNotify, one
// ReportBadBlock per block in ascending order with the mask of the sockets
// it is bad on, ReportBackBadBlock with the table.
void ReportScan(BadBlockMgr& scheme, const SocketLists& lists, uint32_t devBlocks = kDevBlocks);

// The kernel (module heap), the programmer platform with all four sockets
// in the job, the host registered with LM_Phapi. At the end nothing may be
// left on the module heap or in the pool.
class SchemeHostTest : public ::testing::Test {
protected:
    SchemeHostTest();
    void SetUp() override;
    void TearDown() override;

    hostsim::SimHost& Host() { return m_platform->host; }
    BB_SCHEME_PARAMS Params(uint32_t imgBlocks = kDevBlocks, uint32_t badMax = kBadMax) {
        return DeviceParams(&Host(), imgBlocks, badMax);
    }
    // Sockets 1..4 in the job (the others out), as the host sets them before a job.
    void SocketsInJob(const std::vector<uint32_t>& sockets) { Host().SocketsInJobSet(sockets); }
    const std::vector<std::string>& EventLog() { return Host().EventLog(); }

    osesim::Kernel m_kernel;
    std::unique_ptr<hostsim::Platform> m_platform;
};

}  // namespace bbmtest
