// Each ECC and sector-code routine of the scheme library, timed per KiB of
// input: over a buffer of repeatable bytes that stays in the cache, every
// answer folded into a sum that is printed, best of a few rounds.
#include <array>
#include <cstdio>
#include <span>

#include "BBEcc.h"
#include "BBSectorCode.h"
#include "Bch13.h"
#include "bench.h"

namespace nandbench {

namespace {

constexpr uint32_t kBufferBytes = 64 * 1024;
constexpr int kRounds = 5;

volatile uint32_t g_sink = 0;  // the answers' sum: keeps every call

// Calls `step` on successive inputs of `stride` bytes across the buffer for
// at least `seconds`; answers the best time per KiB of input over the rounds.
template <typename Step>
double PerKiB(const std::vector<uint8_t>& buf, uint32_t stride, double seconds, Step step) {
    const uint32_t inputs = static_cast<uint32_t>(buf.size()) / stride;
    double best = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        uint64_t calls = 0;
        uint32_t sum = 0;
        const auto t0 = Clock::now();
        double took = 0;
        do {
            for (uint32_t i = 0; i < inputs; ++i) sum += step(buf.data() + uint64_t{i} * stride);
            calls += inputs;
            took = Seconds(t0, Clock::now());
        } while (took < seconds / kRounds);
        g_sink = g_sink + sum;
        const double kib = static_cast<double>(calls) * stride / 1024.0;
        if (took / kib < best) best = took / kib;
    }
    return best * 1e9;
}

template <size_t N>
uint32_t Fold(const std::array<uint8_t, N>& a) {
    uint32_t v = 0;
    for (uint8_t b : a) v = v * 31 + b;
    return v;
}

std::span<const uint8_t, 512> Sector(const uint8_t* p) { return std::span<const uint8_t, 512>(p, 512); }

}  // namespace

std::vector<RoutineTime> TimeCodeRoutines(double secondsEach) {
    std::vector<uint8_t> buf(kBufferBytes);
    uint32_t x = 0x12345678;
    for (auto& b : buf) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    std::vector<RoutineTime> out;
    auto time = [&](const char* name, uint32_t stride, auto step) {
        out.push_back({name, PerKiB(buf, stride, secondsEach, step)});
    };
    time("EccCompute3", 512, [](const uint8_t* p) { return Fold(EccCompute3(Sector(p), false)); });
    time("EccCompute3 inverted", 512, [](const uint8_t* p) { return Fold(EccCompute3(Sector(p), true)); });
    time("EccCompute512", 512, [](const uint8_t* p) { return Fold(EccCompute512(Sector(p))); });
    time("EccGen3", 512, [](const uint8_t* p) { return Fold(EccGen3(Sector(p), false)); });
    time("make_ecc_512", 512, [](const uint8_t* p) { return Fold(make_ecc_512(Sector(p))); });
    time("SectorWordCode24", 512, [](const uint8_t* p) { return Fold(SectorWordCode24(Sector(p))); });
    time("bch13::Encode (t = 8)", 512, [](const uint8_t* p) { return Fold(bch13::Encode(Sector(p))); });
    time("SectorSpareCode10", 3,
         [](const uint8_t* p) { return Fold(SectorSpareCode10(std::span<const uint8_t, 3>(p, 3))); });
    return out;
}

}  // namespace nandbench
