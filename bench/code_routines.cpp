// Each ECC, sector-code and CRC routine of the scheme library, timed per KiB
// of input: over a buffer of repeatable bytes that stays in the cache, every
// answer folded into a sum that is kept, best of a few rounds.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <span>

#include "BBEcc.h"
#include "Compute512Xil.h"
#include "BBSectorCode.h"
#include "Bch4SectorCodes.h"
#include "Bch13.h"
#include "BchEngine.h"
#include "PocketmorySpare.h"
#include "Crc16_8005.h"
#include "Crc16_Mcrf4xx.h"
#include "Imx28Codes.h"
#include "LexmarkTableCode.h"
#include "Crc32_04C11DB7.h"
#include "DclEcc.h"
#include "FsSectorCodes.h"
#include "MonahansEcc.h"
#include "Monahans_BCH.h"
#include "MtkSectorBch.h"
#include "MtkSpareArea.h"
#include "PantechSectorCode.h"
#include "ReedSolomon.h"
#include "RsUnitCode.h"
#include "SgTableEcc.h"
#include "SmartMediaEcc.h"
#include "XsrEcc.h"
#include "HiffsEcc.h"
#include "WspChunkEcc.h"
#include "ZimgCodes.h"
#include "ToolsCalculateEcc.h"
#include "bench.h"
#include "schemes/controller_ecc/IceraLayout.h"
#include "schemes/controller_ecc/Imx51Code.h"
#include "schemes/controller_ecc/NfcSectorCode.h"
#include "schemes/controller_ecc/TableHamming.h"

namespace nandbench {

namespace {

// Inputs are cut from this buffer by whole strides, so a stride must not exceed it: with zero
// inputs a round never counts a call and no figure comes out.
constexpr uint32_t kBufferBytes = 64 * 1024;
// The requested time is split evenly over the rounds, so 0.5 s means at least 0.1 s in each of the
// five.
constexpr int kRounds = 5;

// Volatile makes the store in PerKiB an observable effect, so the optimiser cannot drop the sums
// and with them the calls being timed.
volatile uint32_t g_sink = 0;  // the answers' sum: keeps every call

// Calls `step(i)` on the inputs 0 .. inputs - 1 (each `bytes` of input) for
// at least `seconds`; answers the best time per KiB of input over the rounds.
template <typename Step>
double PerKiB(uint32_t inputs, double bytes, double seconds, Step step) {
    // Starts above any real figure so the first round replaces it. It holds seconds per KiB until
    // the return.
    double best = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        uint64_t calls = 0;
        // Reset each round. Unsigned overflow just wraps, which is fine because the value is only
        // kept, not compared with anything.
        uint32_t sum = 0;
        const auto t0 = Clock::now();
        double took = 0;
        // The clock is read after a full pass over the inputs, not after each call, so its cost is
        // spread: over 21845 calls for 3-byte inputs, over 32 for 2048-byte ones. Testing at the
        // end also guarantees one pass when `seconds` is zero, which keeps `calls` and the divisor
        // below above zero.
        do {
            for (uint32_t i = 0; i < inputs; ++i) sum += step(i);
            calls += inputs;
            took = Seconds(t0, Clock::now());
        } while (took < seconds / kRounds);
        // Done after `took` was read, so the volatile access is outside the measured time.
        g_sink = g_sink + sum;
        // `bytes` is a double because an input need not be a whole number of bytes: the
        // Reed-Solomon run passes 1023.75.
        const double kib = static_cast<double>(calls) * bytes / 1024.0;
        // The minimum is kept rather than the mean, since interruptions and cold caches can only
        // make a round slower.
        if (took / kib < best) best = took / kib;
    }
    // From seconds to nanoseconds per KiB.
    return best * 1e9;
}

// Works on any range of integers: the arrays, spans and 16-bit symbol vectors below. The
// multiplier makes the result depend on order, {1, 2} giving 33 and {2, 1} giving 63, so every
// element contributes. Its cost is part of each timed call.
template <typename Bytes>
uint32_t Fold(const Bytes& a) {
    uint32_t v = 0;
    for (auto b : a) v = v * 31 + b;
    return v;
}

// This code is a struct with named members, not a range, so it needs its own overload. As a
// non-template it wins over the template above for this type.
uint32_t Fold(const SmartMediaEcc& e) { return uint32_t{e.a} << 16 | uint32_t{e.b} << 8 | e.c; }

// Gives a bare pointer the fixed extent the sector routines demand. Nothing checks the length: the
// caller must have 512 readable bytes at `p`, which a stride of at least 512 ensures.
std::span<const uint8_t, 512> Sector(const uint8_t* p) { return std::span<const uint8_t, 512>(p, 512); }

}  // namespace

// Runs the routines one after another, each for about `secondsEach`, and returns the lines in that
// order with the floor last. The names are more than labels: CodeTarget matches on how they begin,
// so renaming a line can change or remove its target. Scratch outputs are declared outside the
// lambdas, so clearing them is not part of the timing.
std::vector<RoutineTime> TimeCodeRoutines(double secondsEach) {
    std::vector<uint8_t> buf(kBufferBytes);
    // A fixed seed gives the same bytes on every run, so figures of different runs come from the
    // same input.
    uint32_t x = 0x12345678;
    for (auto& b : buf) {
        x = x * 1103515245u + 12345u;
        // Bits 16 to 23 are taken because the low bits of such a generator repeat quickly. With an
        // odd multiplier and an odd increment, bit 0 simply alternates.
        b = static_cast<uint8_t>(x >> 16);
    }
    std::vector<RoutineTime> out;
    // One input of `stride` bytes at each step through the buffer.
    auto time = [&](const char* name, uint32_t stride, auto step) {
        // Rounds down, and the tail of the buffer stays unused: a stride of 528 gives 124 inputs
        // covering 65472 bytes. Only complete inputs are passed, so no step reads past the end.
        const uint32_t inputs = kBufferBytes / stride;
        // The step's answer is added to a 32-bit sum, so each step must return an integer;
        // routines that give bytes go through Fold first.
        out.push_back({name, PerKiB(inputs, stride, secondsEach,
                                    [&](uint32_t i) { return step(buf.data() + uint64_t{i} * stride); })});
    };
    time("EccCompute3", 512, [](const uint8_t* p) { return Fold(EccCompute3(Sector(p), false)); });
    time("EccCompute3 inverted", 512, [](const uint8_t* p) { return Fold(EccCompute3(Sector(p), true)); });
    time("EccCompute512", 512, [](const uint8_t* p) { return Fold(EccCompute512(Sector(p))); });
    time("DclEccGenerate (FlashFX, 512)", 512,
         [](const uint8_t* p) { return DclEccGenerate(std::span<const uint8_t>(p, 512)); });
    time("EccGen3", 512, [](const uint8_t* p) { return Fold(EccGen3(Sector(p), false)); });
    time("ECC_GenM", 512, [](const uint8_t* p) { return Fold(ECC_GenM(Sector(p))); });
    // XsrEcc4 calls EccCompute3 and then HammingSumsOf on the same sector, so this figure contains
    // the work of both.
    time("XsrEcc4 (GetECC, 4 bytes)", 512, [](const uint8_t* p) { return Fold(XsrEcc4(Sector(p))); });
    // The work is that of the inverted EccCompute3 plus one 24-bit rotation. The word size only
    // selects a rotation by 4 or by 6 bits, so this line and the next should lie close to
    // "EccCompute3 inverted".
    time("XsrEccBitAddress (GetECC, word size 1)", 512,
         [](const uint8_t* p) { return Fold(XsrEccBitAddress(Sector(p), 1)); });
    time("XsrEccBitAddress (GetECC, word size 2)", 512,
         [](const uint8_t* p) { return Fold(XsrEccBitAddress(Sector(p), 2)); });
    time("MakeECC (HiFFS, word size 1)", 512, [](const uint8_t* p) { return Fold(MakeECC(Sector(p), 1)); });
    time("ECC_SpareGen (6 bytes)", 6,
         [](const uint8_t* p) { return Fold(ECC_SpareGen(std::span<const uint8_t, 6>(p, 6))); });
    time("WspChunkEcc (256 bytes)", 256,
         [](const uint8_t* p) { return Fold(WspChunkEcc(std::span<const uint8_t, 256>(p, 256))); });
    time("make_ecc_512", 512, [](const uint8_t* p) { return Fold(make_ecc_512(Sector(p))); });
    time("Compute512_Xil", 512, [](const uint8_t* p) { return Fold(Compute512_Xil(Sector(p))); });
    time("SmartMediaEcc21 (256 bytes)", 256,
         [](const uint8_t* p) { return Fold(SmartMediaEcc21(std::span<const uint8_t, 256>(p, 256))); });
    time("SectorWordCode24", 512, [](const uint8_t* p) { return Fold(SectorWordCode24(Sector(p))); });
    time("ECC_Hamming_3BYTE (word size 1)", 512, [](const uint8_t* p) { return Fold(ECC_Hamming_3BYTE(Sector(p), 1)); });
    time("ECC_Hamming_3BYTE (word size 2)", 512, [](const uint8_t* p) { return Fold(ECC_Hamming_3BYTE(Sector(p), 2)); });
    time("SectorSpareCode10 (3 bytes)", 3,
         [](const uint8_t* p) { return Fold(SectorSpareCode10(std::span<const uint8_t, 3>(p, 3))); });
    time("bch13::Encode (t = 8)", 512, [](const uint8_t* p) { return Fold(bch13::Encode(Sector(p))); });
    // Shared output for the BCH and controller codes below, so none of them may write more than 16
    // bytes. Where the whole array is folded after a shorter code, the remaining bytes are left
    // over from earlier calls; they alter the sum but not the work.
    std::array<uint8_t, 16> check{};
    // Capturing `code` and `stride` by reference is sound because `time` runs the step to
    // completion before it returns. `stride` serves both as the message length and as the distance
    // between inputs.
    auto bchTime = [&](const char* name, const bch::Code& code, uint32_t stride) {
        time(name, stride, [&](const uint8_t* p) {
            code.Encode(std::span<const uint8_t>(p, stride), std::span<uint8_t>(check.data(), code.CheckBytes()));
            return Fold(check);
        });
    };
    bchTime("bch::T8Msb", bch::T8Msb(), 512);
    bchTime("bch::T8PairSwappedLsb (515)", bch::T8PairSwappedLsb(), 515);
    bchTime("bch::T4Msb", bch::T4Msb(), 512);
    bchTime("BCH_4bits_m13 (bch::T4Gf2E91Msb)", bch::T4Gf2E91Msb(), 512);
    bchTime("ICERA CalculateParity (bch::T4Gf25AFLsbHighFirst, 528)", bch::T4Gf25AFLsbHighFirst(), 528);
    time("ICERA mphalnand_ECCCalculate (528)", 528, [](const uint8_t* p) {
        const uint32_t c = icera::mphalnand_ECCCalculate(std::span<const uint8_t>(p, 528));
        return c;
    });
    time("ECC_Skip_iMX51_8BYTE (520)", 520, [&](const uint8_t* p) {
        imx51::ECC_Skip_iMX51_8BYTE(p, check.data());
        return Fold(std::span<const uint8_t>(check.data(), 8));
    });
    time("ECC_Skip_MX51_14BYTE (524)", 524, [&](const uint8_t* p) {
        imx51::ECC_Skip_MX51_14BYTE(p, check.data());
        return Fold(std::span<const uint8_t>(check.data(), 14));
    });
    time("ICERA CalculateChecksumI4 (56)", 56, [](const uint8_t* p) {
        const uint32_t c = icera::CalculateChecksumI4(std::span<const uint8_t>(p, 56));
        return c;
    });
    time("imx28::ChunkParity (522, BCH-8)", 522, [&](const uint8_t* p) {
        imx28::ChunkParity(std::span<const uint8_t>(p, 522), std::span<uint8_t, 13>(check.data(), 13));
        return Fold(check);
    });
    time("imx28::CheckSum (508)", 508, [](const uint8_t* p) { return Fold(imx28::CheckSum(std::span<const uint8_t>(p, 508))); });
    // FcbParity takes a single byte, so one step makes 512 calls and the figure is the cost of
    // 1024 calls, not of one.
    time("imx28::FcbParity (512 bytes)", 512, [](const uint8_t* p) {
        uint32_t v = 0;
        for (uint32_t n = 0; n < 512; ++n) v = v * 31 + imx28::FcbParity(p[n]);
        return v;
    });
    time("enc_reg (PocketMory, 512)", 512, [&](const uint8_t* p) {
        pocketmory::enc_reg(Sector(p), std::span<uint8_t, 7>(check.data(), 7));
        return Fold(std::span<const uint8_t>(check.data(), 7));
    });
    std::array<uint8_t, 128> pmSpare{};
    time("MakeSpareData (PocketMory, 2048)", 2048, [&](const uint8_t* p) {
        pocketmory::MakeSpareData(std::span<const uint8_t>(p, 2048), pmSpare, pocketmory::kKindContext);
        return Fold(pmSpare);
    });
    // The table and reserved-area layouts' codes.
    std::array<uint8_t, 32> ecc{};
    time("CalBootRomEcc (2080 bytes)", kBootRomDataBytes, [&](const uint8_t* p) {
        CalBootRomEcc(std::span<const uint8_t, kBootRomDataBytes>(p, kBootRomDataBytes),
                      std::span<uint8_t, kBootRomEccBytes>(ecc.data(), kBootRomEccBytes));
        return Fold(ecc);
    });
    // `type` selects the variant and must agree with the name chosen beside it. It is captured by
    // reference, which holds because each measurement ends within its own iteration.
    for (uint8_t type : {uint8_t{1}, uint8_t{2}})
        time(type == 1 ? "ECC_Monahans_6BYTE (8-bit)" : "ECC_Monahans_6BYTE (16-bit)", 512,
             [&](const uint8_t* p) {
                 ECC_Monahans_6BYTE(Sector(p), std::span<uint8_t, 6>(ecc.data(), 6), type);
                 return Fold(ecc);
             });
    time("ECC_Monahans_2_3BByte", 512, [&](const uint8_t* p) {
        ECC_Monahans_2_3BByte(Sector(p), std::span<uint8_t, 6>(ecc.data(), 6));
        return Fold(ecc);
    });
    time("nand_calculate_ecc_BRCM (521)", bch4::kDataBytes, [&](const uint8_t* p) {
        bch4::nand_calculate_ecc_BRCM(std::span<const uint8_t, bch4::kDataBytes>(p, bch4::kDataBytes),
                                      std::span<uint8_t, bch4::kParityBytes>(ecc.data(), bch4::kParityBytes));
        return Fold(ecc);
    });
    time("CalculateECC (GF(2^13), 521)", bch4::kDataBytes, [&](const uint8_t* p) {
        bch4::CalculateECC(std::span<const uint8_t>(p, bch4::kDataBytes), ecc, bch4::kN, bch4::kGf13K,
                           bch4::p_bch_level, bch4::kDataBytes, bch4::kParityBytes);
        return Fold(ecc);
    });
    time("Ecc_bch_1kIn_Out32Byte", kSgBchDataBytes, [&](const uint8_t* p) {
        Ecc_bch_1kIn_Out32Byte(std::span<const uint8_t, kSgBchDataBytes>(p, kSgBchDataBytes),
                               std::span<uint8_t, kSgBchParityBytes>(ecc.data(), kSgBchParityBytes));
        return Fold(ecc);
    });
    // In place: each call rebuilds a page from 2048 data bytes (the copy is timed too).
    std::array<uint8_t, kSgTablePageBytes> tablePage{};
    time("GenEccReConstruct (2048)", kSgTableDataBytes, [&](const uint8_t* p) {
        // The routine works in place, and the copy keeps it off the shared buffer, whose bytes the
        // later routines still read.
        std::copy(p, p + kSgTableDataBytes, tablePage.begin());
        GenEccReConstruct(tablePage);
        // Only the check bytes are folded; they follow the two data chunks in the rebuilt page.
        return Fold(std::span<const uint8_t>(tablePage.data() + 2 * kSgBchDataBytes, 2 * kSgBchParityBytes));
    });
    time("NAND_m_Ecc1Calculate (256)", kSgHammingChunkBytes, [&](const uint8_t* p) {
        NAND_m_Ecc1Calculate(std::span<const uint8_t>(p, kSgHammingChunkBytes), std::span<uint8_t>(ecc.data(), 2));
        return uint32_t{ecc[0]} | uint32_t{ecc[1]} << 8;
    });
    // The 528-byte unit and sector codes: one unit or sector per step.
    std::array<uint8_t, 16> spare{};
    time("Calculate_ECC (528)", 528, [&](const uint8_t* p) {
        // The first six spare bytes are input here, taken from offsets 512 to 517 of the unit.
        // They are set again before each call so that every unit brings its own and not those of
        // the previous one.
        std::memcpy(spare.data(), p + 512, 6);
        rs::Calculate_ECC(std::span<const uint8_t, 512>(p, 512), spare);
        return Fold(spare);
    });
    // The step advances by whole 528-byte sectors, and the figure is per KiB of sector, although
    // the routine is handed only nfc::kDataBytes of each.
    time("calc_ecc (519)", 528, [&](const uint8_t* p) {
        nfc::calc_ecc(std::span<const uint8_t, nfc::kDataBytes>(p, nfc::kDataBytes), spare);
        return Fold(spare);
    });
    std::array<uint8_t, nfc::kCheckBytes> nfcCheck{};
    time("ComputeNFC_ECC_IMX35 (520)", 528, [&](const uint8_t* p) {
        nfc::ComputeNFC_ECC_IMX35(std::span<const uint8_t>(p, nfc::kImx35ReadBytes), nfcCheck, 0);
        return Fold(nfcCheck);
    });
    time("ComputeECC_V1", 512, [](const uint8_t* p) { return Fold(tblecc::ComputeECC_V1(Sector(p))); });
    time("make_ecc_512byte", 512, [](const uint8_t* p) { return tblecc::make_ecc_512byte(Sector(p)); });
    time("make_ecc_3byte (3 bytes)", 3,
         [](const uint8_t* p) { return tblecc::make_ecc_3byte(std::span<const uint8_t, 3>(p, 3)); });
    time("crc16::Vdrn", 512, [](const uint8_t* p) { return uint32_t{crc16::Vdrn(std::span<const uint8_t>(p, 512))}; });
    time("crc16::Mcrf4xx", 512,
         [](const uint8_t* p) { return uint32_t{crc16::Mcrf4xx(std::span<const uint8_t>(p, 512))}; });
    time("GenerateECCandCRC_512", 512, [](const uint8_t* p) {
        uint32_t ecc = 0;
        uint8_t crc = 0;
        GenerateECCandCRC_512(Sector(p), &ecc, &crc);
        // Both outputs enter the answer, so neither half of the combined routine can be discarded.
        return ecc + crc;
    });
    time("calc_crc (2048-byte list page)", 2048,
         [](const uint8_t* p) { return crc32msb::Calc(std::span<const uint8_t>(p, 2048)); });
    time("CRC-32 IEEE form (248-byte block-map header)", 248,
         [](const uint8_t* p) { return crcform::Calc(crcform::kIeee, std::span<const uint8_t>(p, 248)); });
    time("CRC-32 EFFS form (2040 table bytes)", 2040,
         [](const uint8_t* p) { return crcform::Calc(crcform::kHcc, std::span<const uint8_t>(p, 2040)); });
    time("CRC-32 UBI form (60-byte erase-counter header)", 60,
         [](const uint8_t* p) { return crcform::Calc(crcform::kUbi, std::span<const uint8_t>(p, 60)); });
    time("NANDCalcSwEcc", 512, [](const uint8_t* p) { return fscode::NANDCalcSwEcc(Sector(p)); });
    time("positional parity (2048-byte table page)", 2048,
         [](const uint8_t* p) { return fscode::PositionalParity(std::span<const uint8_t>(p, 2048)); });
    std::array<uint8_t, 4> mtkEcc{};
    time("mtk::GetECCVal", 512, [&](const uint8_t* p) {
        mtk::GetECCVal(p, mtkEcc.data());
        return Fold(mtkEcc);
    });
    time("mtk::make_ecc_256_ECC2 (256 bytes)", 256, [&](const uint8_t* p) {
        // The output comes first here, the reverse of GetECCVal above.
        mtk::make_ecc_256_ECC2(mtkEcc.data(), p);
        return Fold(mtkEcc);
    });
    // A whole spare fill of a 2048 + 128-byte page: four sectors and the checksum.
    std::array<uint8_t, 128> mtkSpare{};
    time("mtk::SetSpareAreaValues (2048-byte page)", 2048, [&](const uint8_t* p) {
        mtk::SetSpareAreaValues({128, true}, p, mtkSpare.data(), false, 0);
        return uint32_t{mtkSpare[126]} | uint32_t{mtkSpare[127]} << 8;
    });
    // The V310 sector code over a 528-byte sector in device layout (520
    // bytes of message).
    std::array<uint8_t, mtk::kV31SectorBytes> v31{};
    time("mtk::make_ecc_512_4bit_v31 (528-byte sector)", mtk::kV31SectorBytes, [&](const uint8_t* p) {
        // The code is written into the sector itself, so it runs on a copy, and the copy is timed
        // too.
        std::memcpy(v31.data(), p, v31.size());
        mtk::make_ecc_512_4bit_v31(v31.data());
        return uint32_t{v31[520]} | uint32_t{v31[526]} << 8;
    });
    // Reed-Solomon over 10-bit symbols: 819 of them carry about 1 KiB.
    constexpr uint32_t kSymbols = 819;
    // 32768 symbols, which make 40 inputs of 819 and leave 8 unused.
    std::vector<uint16_t> symbols(kBufferBytes / 2);
    for (size_t i = 0; i < symbols.size(); ++i)
        symbols[i] = static_cast<uint16_t>((buf[2 * i] << 8 | buf[2 * i + 1]) & 0x3FF);
    // The variable hides the namespace of the same name only for plain uses: `rs.` below is this
    // object, while `rs::` would still find the namespace.
    const ReedSolomon& rs = rs::Gf1024Roots1To8();
    std::vector<uint16_t> rsCheck(rs.Roots());
    // Calls PerKiB directly because `time` deals in byte pointers and whole-byte strides. Here an
    // input is 819 symbols of 10 bits, counted as 1023.75 bytes though each is stored in 16.
    out.push_back({"rs::Gf1024Roots1To8 (10-bit)",
                   PerKiB(static_cast<uint32_t>(symbols.size() / kSymbols), kSymbols * 10.0 / 8.0, secondsEach,
                          [&](uint32_t i) {
                              rs.Encode(std::span<const uint16_t>(symbols.data() + uint64_t{i} * kSymbols, kSymbols),
                                        rsCheck);
                              return Fold(rsCheck);
                          })});
    time("tools_calculate_ecc (128)", 128, [](const uint8_t* p) {
        return vmecc::tools_calculate_ecc(std::span<const uint8_t>(p, 128));
    });
    std::array<uint8_t, pantech::kSectorParity> sectorParity{};
    time("pantech::EncodeSector (520)", pantech::kSectorData, [&](const uint8_t* p) {
        pantech::EncodeSector(std::span<const uint8_t, pantech::kSectorData>(p, pantech::kSectorData), sectorParity);
        return Fold(sectorParity);
    });
    time("zimg::stm_ecc_gen (table order)", 512,
         [](const uint8_t* p) { return Fold(zimg::stm_ecc_gen(Sector(p), zimg::WordOrder::kMsbFirst)); });
    // The word order passed here has no effect, since the routine ignores it.
    time("zimg::stm_afm_lp1617", 512,
         [](const uint8_t* p) { return uint32_t{zimg::stm_afm_lp1617(Sector(p), zimg::WordOrder::kLsbFirst)}; });
    // The 512 bytes are 128 words. The first is only loaded and inverted, and each of the other
    // 127 costs four table lookups, 508 in all.
    time("zimg::HeadCrc", 512, [](const uint8_t* p) { return zimg::HeadCrc(std::span<const uint8_t>(p, 512)); });
    // The floor: the buffer read as 64-bit words, XOR-folded; the fold is
    // summed into the answer so the words are read.
    time(kCodeFloorName, 512, [](const uint8_t* p) {
        uint64_t w[64];
        // Copying avoids reading bytes through a 64-bit pointer, which would break the alignment
        // and aliasing rules; 64 words are exactly the 512 bytes.
        std::memcpy(w, p, 512);
        uint64_t f = 0;
        for (uint64_t v : w) f ^= v;
        // Folds the upper half into the lower, since the cast alone would drop it and let the
        // compiler skip that half of the work.
        return static_cast<uint32_t>(f ^ (f >> 32));
    });
    return out;
}

// The routines with a target: the 3-byte Hamming codes, the sector word
// code, the BCH codes, the CRCs and the 10-bit Reed-Solomon code.
double CodeTarget(const std::string& name) {
    // With a start position of 0, rfind can match only at the beginning, so this is a
    // case-sensitive prefix test.
    const auto starts = [&](const char* head) { return name.rfind(head, 0) == 0; };
    // Prefixes also cover the variants, such as "EccCompute3 inverted". "make_ecc_512byte" begins
    // with "make_ecc_512" too but is a different routine, so it is excluded and ends at 0.
    for (const char* h : {"EccCompute3", "EccCompute512", "EccGen3", "make_ecc_512", "SmartMediaEcc21", "SectorWordCode24"})
        if (starts(h) && !starts("make_ecc_512byte")) return 2;
    // Only names that begin this way count: "BCH_4bits_m13 (bch::T4Gf2E91Msb)" carries the text
    // further in and gets no target.
    for (const char* h : {"bch::", "bch13::Encode", "enc_reg"})
        if (starts(h)) return 30;
    // The lines named "CRC-32 ..." and "zimg::HeadCrc" do not match and stay without a target.
    for (const char* h : {"crc16::", "calc_crc"})
        if (starts(h)) return 10;
    if (starts("rs::Gf1024Roots1To8")) return 50;
    return 0;
}

}  // namespace nandbench
