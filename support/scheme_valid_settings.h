// One valid settings set per registered scheme: the Special Features, the
// image and the device record with which a `program` + `verify` job on four
// sockets passes (no factory bad blocks). The bad-input sweep and the fuzzer
// start from these rows and vary them; nandbench --scheme runs a row on this
// device. Plain data, no test framework: the tests and bench/ include it
// as "support/scheme_valid_settings.h" (the source root is on both paths).
//
// The image of a row (ValidImage) is a repeatable pattern of imageBlocks
// blocks of the row's geometry: the first spare byte of pages 0 and 1 and
// every page's bytes at `blankColumns` 0xFF (where the scheme looks for a
// mark in the image), the `patches` written over it.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace bbmtest {

// The device record a row runs on: the shipped records, or those records
// cut to the geometry below (the sector table's block entry and last entry
// following it).
enum class ValidRecord : uint8_t {
    kThisDevice,    // shipped: 2048 blocks of 64 pages of 2048 + 128 bytes, 40 bad blocks allowed
    kBlocks32,      // 32 blocks of 64 pages, 4 bad blocks allowed (the reliability suites' device)
    kBlocks1024x4,  // 1024 blocks of 4 pages, 40 bad blocks allowed (a bad-block table's limit)
    kPages4096x8,   // 4096 blocks of 8 pages of 4096 + 128 bytes, 40 bad blocks allowed (the
                    // partition table's page size; 8 pages a block keep its runs short)
    kWide1024x8,    // 16-bit bus: 1024 blocks of 8 pages of 256 + 8 words, 20 bad blocks allowed
    kBlocks2048x4,  // 2048 blocks of 4 pages, 40 bad blocks allowed (a plan over the whole
                    // device; its image stays near 18 MB and its work-space copies in 4 MiB)
    kSmall1024x8,   // 1024 blocks of 8 pages of 512 + 16 bytes, 20 bad blocks allowed
    kBlocks2048x2,  // 2048 blocks of 2 pages, 40 bad blocks allowed (fixed table blocks near
                    // the end of this device's block range, a short image reaching them)
    kBlocks4096x2,  // 4096 blocks of 2 pages, 40 bad blocks allowed (the same on twice the blocks)
    kPages4096x224, // 64 blocks of 4 pages of 4096 + 224 bytes, 4 bad blocks allowed (the
                    // i.MX51 4K-page format)
};

struct RecordGeometry {
    uint32_t blocks, pages, mainBytes, spareBytes, badMax;
    uint32_t busWidth = 8;  // bits; the byte counts above stay bytes
    constexpr uint32_t PageBytes() const { return mainBytes + spareBytes; }
    constexpr uint64_t BlockBytes() const { return uint64_t{pages} * PageBytes(); }
};
constexpr RecordGeometry GeometryOf(ValidRecord r) {
    switch (r) {
        case ValidRecord::kBlocks32: return {32, 64, 2048, 128, 4};
        case ValidRecord::kBlocks1024x4: return {1024, 4, 2048, 128, 40};
        case ValidRecord::kPages4096x8: return {4096, 8, 4096, 128, 40};
        case ValidRecord::kWide1024x8: return {1024, 8, 512, 16, 20, 16};
        case ValidRecord::kBlocks2048x4: return {2048, 4, 2048, 128, 40};
        case ValidRecord::kSmall1024x8: return {1024, 8, 512, 16, 20};
        case ValidRecord::kBlocks2048x2: return {2048, 2, 2048, 128, 40};
        case ValidRecord::kBlocks4096x2: return {4096, 2, 2048, 128, 40};
        case ValidRecord::kPages4096x224: return {64, 4, 4096, 224, 4};
        case ValidRecord::kThisDevice: break;
    }
    return {2048, 64, 2048, 128, 40};
}
constexpr uint32_t kValidPageBytes = 2048 + 128;  // of this device

// Bytes written into the image at a byte offset.
struct ImagePatch {
    uint64_t at;
    std::vector<uint8_t> bytes;
};

struct ValidSettings {
    uint32_t id;                     // the scheme's unique number ("Bad block handling type")
    std::vector<std::string> lines;  // "Name=value", "Bad block handling type" first
    uint32_t imageBlocks;
    ValidRecord record = ValidRecord::kThisDevice;
    std::vector<uint32_t> blankColumns = {};  // 0xFF in every page of the image
    std::vector<ImagePatch> patches = {};
};

namespace validrows {

using Lines = std::vector<std::string>;

inline std::string Line(const std::string& name, uint64_t value) { return name + "=" + std::to_string(value); }

struct Span {
    uint32_t start, end, length;
};
constexpr uint32_t kNone = 0xFFFFFFFFu;

// The partitions the rows use, in blocks: 0..3 holding 2 and 4..7 holding 2
// (the image's 6 blocks land in both, with room for a bad block in each).
inline const std::vector<Span>& TwoParts() {
    static const std::vector<Span> p{{0, 3, 2}, {4, 7, 2}};
    return p;
}

// "PREFIX N Start/End/Length" for N = first .. first + count - 1, the given
// parts first, the rest unused (Start and End all ones, Length 0).
inline Lines Partitions(const std::string& prefix, const std::vector<Span>& parts, uint32_t count = 16,
                        uint32_t first = 1, bool attribute = false) {
    Lines s;
    for (uint32_t i = 0; i < count; ++i) {
        const Span p = i < parts.size() ? parts[i] : Span{kNone, kNone, 0};
        const std::string n = prefix + " " + std::to_string(first + i);
        s.push_back(Line(n + " Start", p.start));
        s.push_back(Line(n + " End", p.end));
        s.push_back(Line(n + " Length", p.length));
        if (attribute) s.push_back(Line(n + " Attribute", 0));
    }
    return s;
}

// "SMP Partition Number" and the SMP keys of the parts, in pages of 64.
inline Lines Smp(const std::vector<Span>& blocks) {
    Lines s{Line("SMP Partition Number", blocks.size())};
    for (size_t i = 0; i < blocks.size(); ++i) {
        const std::string n = "SMP Partition " + std::to_string(i + 1);
        s.push_back(Line(n + " Start", uint64_t{blocks[i].start} * 64));
        s.push_back(Line(n + " End", uint64_t{blocks[i].end} * 64 + 63));
        s.push_back(Line(n + " Length", uint64_t{blocks[i].length} * 64));
    }
    return s;
}

// QMP v2.1: the count, the data offset (in bytes of this device) and the
// partitions numbered from 0.
inline Lines V21(uint32_t count, uint32_t offset, const std::vector<Span>& parts) {
    Lines s{Line("QMP Max Partitions", count), Line("QMP Data Offset", offset)};
    const Lines p = Partitions("QMP Partition", parts, count, 0);
    s.insert(s.end(), p.begin(), p.end());
    return s;
}

// "MTK Partition N Start/Size/CodeFlag/<flag>" (and "Max blocks" when the
// part has a fifth value) for N = 1 .. 16, the rest unused (Start all ones).
inline Lines MtkParts(const std::string& flag, const std::vector<std::vector<uint32_t>>& parts) {
    Lines s;
    for (uint32_t i = 0; i < 16; ++i) {
        const std::vector<uint32_t> p = i < parts.size() ? parts[i] : std::vector<uint32_t>{kNone, 0, 0, 0};
        const std::string n = "MTK Partition " + std::to_string(i + 1);
        s.push_back(Line(n + " Start", p[0]));
        s.push_back(Line(n + " Size", p[1]));
        s.push_back(Line(n + " CodeFlag", p[2]));
        s.push_back(Line(n + " " + flag, p[3]));
        if (flag == "MRFlag") s.push_back(Line(n + " Max blocks", p.size() > 4 ? p[4] : 0));
    }
    return s;
}

inline Lines Cat(uint32_t id, std::initializer_list<Lines> parts) {
    Lines s{Line("Bad block handling type", id)};
    for (const Lines& p : parts) s.insert(s.end(), p.begin(), p.end());
    return s;
}

// 177's DPS area at block D - 4 of the 4096 + 224 record: the signature and
// every entry unused (tag 255, block 0).
inline std::vector<ImagePatch> Mx51Dps() {
    const RecordGeometry g = GeometryOf(ValidRecord::kPages4096x224);
    const uint64_t at = (g.blocks - 4) * g.BlockBytes();
    std::vector<ImagePatch> p{{at, {0xB1, 0xB1, 0x0D, 0x40}}};
    for (uint32_t n = 0; n < 16; ++n) {
        const uint32_t h = 96 + 48 * n > 512 ? 96 + 48 * n + 26 : 96 + 48 * n;
        p.push_back({at + h + 4, {0xFF, 0, 0, 0, 0, 0, 0, 0}});
    }
    return p;
}

// The UBI partition header of image block 0: two partitions, a UBI one
// (image blocks 1 .. 2 on blocks 1 .. 4, its spare blocks image blocks 5
// and 6) and a plain one (image blocks 3 .. 4 on blocks 10 .. 12).
inline std::vector<ImagePatch> UbiHeader() {
    auto le = [](std::initializer_list<uint32_t> words) {
        std::vector<uint8_t> b;
        for (uint32_t w : words)
            for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(w >> (8 * k)));
        return b;
    };
    return {{4, le({2})}, {512, le({0, 2, 1, 4, 2, 2, 10, 3})}, {752, {1, 0}}};
}

inline Lines Qmp() { return Partitions("QMP Partition", TwoParts()); }

// 134's DPS block at block D - 4 of a D-block record of 64-page blocks: the
// signature and every record unused (marker 255).
inline std::vector<ImagePatch> DpsBlock(uint32_t devBlocks) {
    const uint64_t at = uint64_t{devBlocks - 4} * 64 * kValidPageBytes;
    std::vector<ImagePatch> p{{at, {0xB1, 0xB1, 0x0D, 0x40}}};
    for (uint32_t n = 0; n < 16; ++n) {
        const uint32_t rec = 96 + 48 * n > 512 ? 96 + 48 * n + 16 : 96 + 48 * n;
        p.push_back({at + rec + 4, {0xFF, 0, 0, 0}});
    }
    return p;
}

// Runs of blocks {first, count} of an image of `blockBytes` blocks erased.
inline std::vector<ImagePatch> Erased(std::initializer_list<std::pair<uint32_t, uint32_t>> runs, uint64_t blockBytes) {
    std::vector<ImagePatch> p;
    for (const auto& [first, count] : runs) p.push_back({first * blockBytes, std::vector<uint8_t>(count * blockBytes, 0xFF)});
    return p;
}

// The Voicemate2 rows' image on 2048 blocks of 4 pages: the logical blocks
// that all land on one block (65: 88 .. 127 on 128; 51: 82 .. 191 on 192)
// and the address-table blocks erased, so that no address word is
// rewritten over the image's bad-block mark bytes.
inline std::vector<ImagePatch> Voicemate2Erased(uint32_t id) {
    const uint64_t bb = uint64_t{4} * kValidPageBytes;
    if (id == 65)
        return Erased({{88, 40}, {80, 1}, {84, 1}, {456, 2}, {524, 1}, {854, 2}, {922, 1}, {1252, 2}, {1320, 1},
                       {1650, 2}, {1718, 1}},
                      bb);
    return Erased({{82, 110}, {79, 1}, {524, 2}, {592, 1}, {922, 2}, {990, 1}, {1320, 2}, {1388, 1}}, bb);
}

// 117's partitions and its image mark check off.
inline Lines L5000() {
    Lines s = Partitions("SMP Partition", TwoParts());
    s.push_back(Line("Check BB Marker In DataFile", 0));
    return s;
}

}  // namespace validrows

inline const std::vector<ValidSettings>& ValidSettingsRows() {
    using namespace validrows;
    const uint32_t kBlockBytes = 64 * kValidPageBytes;
    static const std::vector<ValidSettings> rows = {
        {0, Cat(0, {}), 4},
        {1, Cat(1, {}), 4},
        {6, Cat(6, {}), 4},
        // Its mark scans read the main area of every block at power-up and
        // power-down: on the 32-block record a run takes milliseconds.
        {219, Cat(219, {Qmp(), {"BBM location in Main Area=10", "BBM bytes in Main Area=3",
                                "BBM location Page within Block=2", "bad block detection=1"}}),
         6, ValidRecord::kBlocks32, {10, 11, 12}},
        {231, Cat(231, {Qmp()}), 6},
        {190, Cat(190, {Qmp()}), 6},
        {221, Cat(221, {Qmp()}), 6},
        {265, Cat(265, {Partitions("QMP Partition", TwoParts(), 256)}), 6},
        {276, Cat(276, {Partitions("QMP Partition", TwoParts(), 256)}), 6},
        {105, Cat(105, {Qmp()}), 6, ValidRecord::kThisDevice, {2053}},
        {283, Cat(283, {Partitions("MMP Partition", TwoParts())}), 6, ValidRecord::kThisDevice, {2138}},
        {136, Cat(136, {Partitions("IMP Partition", TwoParts())}), 6},
        {154, Cat(154, {Qmp()}), 6},
        {237, Cat(237, {Partitions("QMP Partition", TwoParts(), 16, 1, true)}), 6},
        {153, Cat(153, {Qmp()}), 6},
        {217, Cat(217, {Qmp()}), 6},
        {86, Cat(86, {Qmp()}), 6},
        {93, Cat(93, {{"PMP: BootCode Parition MaxBB=2", "PMP: Tokens Parition MaxBB=2",
                       "PMP: Tokens Parition Physical Block starts=10",
                       "PMP: OS Image Parition Physical Block starts=20"}}),
         24},
        {213, Cat(213, {{"Partition 0 Physical Start=0", Line("Partition 0 Data Size", 2 * kBlockBytes),
                         Line("Partition 1 Physical Start", 8 * kBlockBytes),
                         Line("Partition 1 Data Size", 2 * kBlockBytes)}}),
         4},
        {267, Cat(267, {Qmp()}), 6},
        {259, Cat(259, {Qmp()}), 6},
        {261, Cat(261, {Qmp(), {"Check BB Marker In DataFile=0"}}), 6},
        {117, Cat(117, {L5000()}), 1024, ValidRecord::kBlocks1024x4},
        // The partition table's layout needs 4096-byte pages: refused on this device.
        {183, Cat(183, {{"SPWT:Table Partition Start Block=2", "SPWT:Table Partition Block Number=4078",
                         "SPWT:Data Partition Start Block=320", "SPWT:Free Block Numer=8"}}),
         12, ValidRecord::kPages4096x8},
        {156, Cat(156, {Qmp()}), 6},
        {243, Cat(243, {{"ALG_MBBS: Partition 0 Start=0", "ALG_MBBS: Partition 0 Length=4",
                         "ALG_MBBS: Partition 0 Size=4", "ALG_MBBS: Partition 1 Start=4",
                         "ALG_MBBS: Partition 1 Length=4", "ALG_MBBS: Partition 1 Size=4"}}),
         8},
        {26, Cat(26, {Qmp()}), 6},
        {256, Cat(256, {Qmp()}), 6},
        {167, Cat(167, {Qmp()}), 6},
        {116, Cat(116, {Qmp()}), 6},
        {114, Cat(114, {Qmp()}), 6},
        {129, Cat(129, {Qmp()}), 6, ValidRecord::kThisDevice, {2053}},
        {115, Cat(115, {V21(2, kBlockBytes, TwoParts())}), 7},
        {266, Cat(266, {V21(2, kBlockBytes, TwoParts())}), 7},
        {182, Cat(182, {V21(2, kBlockBytes, TwoParts())}), 7},
        {66, Cat(66, {Smp(TwoParts())}), 6},
        {120, Cat(120, {Smp(TwoParts())}), 6},
        {149, Cat(149, {Smp(TwoParts())}), 6},
        {215, Cat(215, {Smp(TwoParts())}), 6},
        {9, Cat(9, {}), 4},
        {56, Cat(56, {}), 4},
        {43, Cat(43, {}), 4},
        {60, Cat(60, {{"Bad Block Marker Offset=2"}}), 4, ValidRecord::kThisDevice, {2050, 2053}},
        {21, Cat(21, {}), 4},
        {54, Cat(54, {}), 4},
        {84, Cat(84, {}), 4},
        {134, Cat(134, {}), 32, ValidRecord::kBlocks32, {}, DpsBlock(32)},
        {23, Cat(23, {}), 4},
        {150, Cat(150, {}), 4, ValidRecord::kThisDevice, {2053}},
        {273, Cat(273, {}), 4},
        {146, Cat(146, {}), 4},
        {94, Cat(94, {{"Required good block area: Start block=0", "Required good block area: Number of blocks=4"}}), 4},
        {88, Cat(88, {}), 4},
        {98, Cat(98, {}), 4},
        {138, Cat(138, {}), 4},
        {139, Cat(139, {}), 4},
        {176, Cat(176, {}), 4},
        {186, Cat(186, {}), 4},
        {238, Cat(238, {}), 4},
        {242, Cat(242, {}), 4},
        {254, Cat(254, {}), 4},
        {228, Cat(228, {}), 4},
        {140, Cat(140, {}), 4},
        {203, Cat(203, {}), 4},
        {107, Cat(107, {{"Blocks of Private Area=33"}}), 4},
        {209, Cat(209, {}), 4},
        {251, Cat(251, {}), 4},
        {192, Cat(192, {}), 4},
        {181, Cat(181, {}), 4},
        {278, Cat(278, {}), 4},
        {108, Cat(108, {{"MON: Number of Reserved blocks=16", "Spare area=1"}}), 6},
        {201, Cat(201, {{"MON: Number of Reserved blocks=16", "Spare area=1"}}), 6},
        {230, Cat(230, {{"MON: Number of Reserved blocks=16", "Spare area=1"}}), 6},
        {233, Cat(233, {{"MON: Number of Reserved blocks=16", "Spare area=1"}}), 6},
        {248, Cat(248, {{"MON: Number of Reserved blocks=16", "Spare area=1"}}), 6},
        {225, Cat(225, {{"RBA area: Number of blocks=16"}}), 6},

        {95, Cat(95, {{"UBA area: Start block=0", "Unlocked area: Start block=2", "RBA area: Start block=2000",
                         "RBA area: Number of blocks=48", "NumOfPartEntry=2", "Partition 1 ID=1",
                         "Partition 1 Attribute=0", "Partition 1 Start=0", "Partition 1 Length=2", "Partition 2 ID=2",
                         "Partition 2 Attribute=1", "Partition 2 Start=2", "Partition 2 Length=1998", "EPIAID=7",
                         "EPIASize=1"}}),
         4},
        {112, Cat(112, {{"UBA area: Start block=0", "Unlocked area: Start block=2", "RBA area: Start block=2000",
                         "RBA area: Number of blocks=48", "NumOfPartEntry=2", "Partition 1 ID=1",
                         "Partition 1 Attribute=0", "Partition 1 Start=0", "Partition 1 Length=2", "Partition 2 ID=2",
                         "Partition 2 Attribute=1", "Partition 2 Start=2", "Partition 2 Length=1998", "EPIAID=7",
                         "EPIASize=1"}}),
         4},

        {33, Cat(33, {{"UBA area: Start block=0", "Unlocked area: Start block=2", "RBA area: Start block=1000",
                         "RBA area: Number of blocks=24", "OS: Start block=0", "OS: Number of blocks=0",
                         "Check BB Marker In DataFile=0"}}),
         1024, ValidRecord::kSmall1024x8},
        {28, Cat(28, {{"UBA area: Start block=0", "Unlocked area: Start block=2", "RBA area: Start block=2000",
                         "RBA area: Number of blocks=48", "OS: Start block=0", "OS: Number of blocks=0",
                         "LPCB location in image file=0"}}),
         4},

        // The table partition ends at the device's last block; 173 takes its
        // table page from the marker page "Bbt0" 01 FF at page 0 of the
        // image's last block, so its image covers the 32-block record.
        {234, Cat(234, {Partitions("QMP Partition", {{0, 3, 2}, {4, 7, 2}, {2040, 2047, 2}})}), 6},
        {220, Cat(220, {Partitions("QMP Partition", {{0, 3, 2}, {4, 7, 2}, {2040, 2047, 2}})}), 6},
        {173, Cat(173, {Partitions("QMP Partition", {{0, 3, 2}, {4, 7, 2}, {28, 31, 4}})}), 32, ValidRecord::kBlocks32,
         {}, {{uint64_t{31} * 64 * kValidPageBytes, {0x42, 0x62, 0x74, 0x30, 0x01, 0xFF}}}},

        // The table blocks are the last two of the device: the image covers it.
        {218, Cat(218, {}), 1024, ValidRecord::kBlocks1024x4},
        // Page 0's code block starts with 0x00 where the image mark check looks.
        {222, Cat(222, {{"Lex: Manufactory ID=173", "Lex: Device ID=218", "Lex: Number of Reserved blocks=40",
                         "Check BB Marker In DataFile=0"}}),
         4},
        {11, Cat(11, {}), 4},
        {127, Cat(127, {}), 4},
        {169, Cat(169, {}), 4},

        // The system blocks are logical 23 .. 27 of the 32-block record.
        {174, Cat(174, {}), 28, ValidRecord::kBlocks32},
        // Its layout needs a 16-bit bus: refused on this device. The image
        // reaches the block-information block (logical 1003), and the mark
        // words the scan and the image check read stay blank.
        {16, Cat(16, {}), 1024, ValidRecord::kWide1024x8, {512, 513, 516, 517}},

        // The management copies come from the image: it covers the device.
        {65, Cat(65, {{"Voicemate2 - language cnt=4"}}), 2048, ValidRecord::kBlocks2048x4, {}, Voicemate2Erased(65)},
        {51, Cat(51, {}), 2048, ValidRecord::kBlocks2048x4, {}, Voicemate2Erased(51)},
        {118, Cat(118, {{"Pantech_Skip: Boot and DMSS Size (in blocks)=2"}}), 4},

        {39, Cat(39, {}), 4},
        {247, Cat(247, {}), 4},
        // The table block is logical 4, outside the image's window.
        {53, Cat(53, {}), 4},
        // 28 blocks fit the 32-block record: the image reaches logical 28,
        // the table block the scheme selects itself.
        {72, Cat(72, {}), 29, ValidRecord::kBlocks32},

        {289, Cat(289, {Partitions("QMP Partition", {{0, 15, 14}, {16, 31, 14}})}), 32, ValidRecord::kBlocks32},
        {257, Cat(257, {Qmp(), {"Internal ECC Starting Block #=4"}}), 6},

        // FDM 4, layout 3: boot header in block 1, list page in block 2, a
        // two-block table partition from block 3, two FS blocks from block 5
        // in the region at physical 8; the map table at block 10 page 1
        // after its pattern page.
        {178,
         Cat(178, {{"FMD Version=0", "ECC Version=0", "Feature set=3", Line("Map Table Offset", (10 * 64 + 1) * kValidPageBytes),
                    "FielSystem Start Block=5", "FielSystem Start Physical Block=8",
                    "FileSystem Physical number of Blocks=256", "Max Partitions=3", "MTK Partition 0 Start=1",
                    "MTK Partition 0 Size=1", "MTK Partition 0 Attribute=0", "MTK Partition 0 Max Blks=0",
                    "MTK Partition 1 Start=2", "MTK Partition 1 Size=1", "MTK Partition 1 Attribute=0",
                    "MTK Partition 1 Max Blks=0", "MTK Partition 2 Start=3", "MTK Partition 2 Size=2",
                    "MTK Partition 2 Attribute=1", "MTK Partition 2 Max Blks=0"}}),
         11, ValidRecord::kThisDevice, {},
         {{uint64_t{10 * 64 + 1} * kValidPageBytes, {2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}}}},

        // The table page lands on page 0 of partition 2's data blocks; the
        // image keeps the mark table's spare bytes blank.
        {160, Cat(160, {Qmp()}), 6, ValidRecord::kThisDevice, {2053, 2101}},
        // The two table blocks are the device's last two.
        {184, Cat(184, {Qmp()}), 6},
        // An in-place partition of two groups of 3, then a skip partition.
        {249, Cat(249, {{"ALG_MBBS: Partition 0 Start=0", "ALG_MBBS: Partition 0 Length=3",
                         "ALG_MBBS: Partition 0 Size=6", "ALG_MBBS: Partition 1 Start=6",
                         "ALG_MBBS: Partition 1 Length=3", "ALG_MBBS: Partition 1 Size=6"}}),
         9},

        {177, Cat(177, {}), 64, ValidRecord::kPages4096x224, {}, Mx51Dps()},
        // Header copies 0 .. 3, boot copies 4 .. 7, the file system from 16.
        {152, Cat(152, {}), 20},
        {240, Cat(240, {}), 20},
        // One SMP partition (main-area bytes, 131072 a block): blocks 0 .. 7,
        // 4 of data; the table blocks are the device's last two.
        {197, Cat(197, {{"SMP Partition Number=1", "SMP Partition 1 Start=0", "SMP Partition 1 End=1048575",
                         "SMP Partition 1 Length=524288"}}),
         6},

        // The images reach past both table blocks (275: 1977, 280: 3953,
        // 193: 1983); 277 writes its table over the image's block 0.
        {275, Cat(275, {}), 1978, ValidRecord::kBlocks2048x2},
        {280, Cat(280, {}), 3954, ValidRecord::kBlocks4096x2},
        // Its 528-byte units put table bytes where an image page's mark is checked.
        {277, Cat(277, {{"Check BB Marker In DataFile=0"}}), 1},
        {193, Cat(193, {}), 1984, ValidRecord::kBlocks2048x2},

        // 75: block heads at 10 .. 12 and 20 .. 22, tables on 31 and 30; the
        // generated pages put the sector code where the data file's mark check looks.
        {75, Cat(75, {Partitions("QMP Partition", {{0, 9, 8}, {10, 19, 8}, {20, 29, 8}}),
                      {"ZIMG: TotalBlocks=4", "Check BB Marker In DataFile=0"}}), 32,
         ValidRecord::kBlocks32, {2048}},
        // The images cover the 32-block record: the jobs reach the table
        // blocks 30 and 31; their mark (and the image check's) is spare byte 48.
        // 272's BCH form puts parity bytes where the data file's mark check looks.
        {272, Cat(272, {Partitions("QMP Partition", {{0, 9, 8}, {10, 19, 8}, {20, 29, 8}}, 16, 1, true),
                        {"Check BB Marker In DataFile=0"}}),
         32,
         ValidRecord::kBlocks32, {2048 + 48}},
        {244, Cat(244, {Partitions("QMP Partition", {{0, 9, 8}, {10, 19, 8}, {20, 29, 8}}, 16, 1, true)}), 32,
         ValidRecord::kBlocks32, {2048 + 48}},
        {227, Cat(227, {}), 32, ValidRecord::kBlocks32, {2048 + 48}},

        // 262 has no layout on 2048-byte main areas: the 512 + 16-byte record.
        {262, Cat(262, {{"UBA area: Start block=0", "Unlocked area: Start block=2", "RBA area: Start block=1000",
                         "RBA area: Number of blocks=24", "Partition 1 ID=1", "Partition 1 Attribute=0",
                         "Partition 1 Start=0", "Partition 1 Length=2", "Partition 2 ID=2",
                         "Partition 2 Attribute=1", "Partition 2 Start=2", "Partition 2 Length=998",
                         "Check BB Marker In DataFile=0", "Partition Table Format start size=0"}}),
         1024, ValidRecord::kSmall1024x8},
        {77, Cat(77, {{"UBA area: Start block=0", "Unlocked area: Start block=2", "RBA area: Start block=2000",
                       "RBA area: Number of blocks=48", "Partition 1 ID=1", "Partition 1 Attribute=0",
                       "Partition 1 Start=0", "Partition 1 Length=2", "Partition 2 ID=2", "Partition 2 Attribute=1",
                       "Partition 2 Start=2", "Partition 2 Length=1998", "Partition Table Format start size=0"}}),
         4},
        {172, Cat(172, {{"Unlocked area: Start block=10", "RBA area: Start block=2000", "RBA area: Number of blocks=48",
                         "BootCode SizeBlock=2", "Partition 1 ID=1", "Partition 1 Attribute=0", "Partition 1 Start=0",
                         "Partition 1 Length=8", "Partition 2 ID=2", "Partition 2 Attribute=1",
                         "Partition 2 Start=8", "Partition 2 Length=1992", "Partition Table Format start size=0"}}),
         12},

        // The BMP blocks are logical 2000 and 2001 (141: 2008 and 2009), past
        // a short image's window; the whole-device window writes them too.
        {76, Cat(76, {}), 4},
        {210, Cat(210, {}), 4},
        {212, Cat(212, {}), 4},
        {142, Cat(142, {}), 4},
        {141, Cat(141, {}), 4},

        // 210's BMP copies are composite blocks 1996 and 1997 (236) and
        // 2024 and 2025 (279, its last partition from block 1000).
        {236, Cat(236, {{"MON: Number of Reserved blocks=5"}}), 4},
        {279, Cat(279, {V21(2, 0, {{0, 999, 4}, {1000, 2047, 20}})}), 4},

        {206, Cat(206, {}), 4},
        {208, Cat(208, {}), 4},
        {263, Cat(263, {{Line("ECC store from", 32)}}), 4},
        {166, Cat(166, {}), 4},

        {282, Cat(282, {}), 8, ValidRecord::kThisDevice, {}, UbiHeader()},
        {250, Cat(250, {}), 8, ValidRecord::kThisDevice, {}, UbiHeader()},

        // FCB blocks 0 .. 3 and the DBBT blocks 4 .. 7 kept in place, the
        // template's "DBBT" at page 0 of block 4.
        {281,
         Cat(281, {Partitions("QMP Partition", {{0, 7, 8}, {8, 15, 4}}), {"iMX DBBT Create?=1"}}), 12,
         ValidRecord::kThisDevice, {}, {{uint64_t{4 * 64} * kValidPageBytes + 14, {'D', 'B', 'B', 'T'}}}},
        // Block 1 page 0 carries the signature ED AC A1 at bytes 1 .. 3.
        {284, Cat(284, {Qmp()}), 6, ValidRecord::kThisDevice, {}, {{uint64_t{64} * kValidPageBytes + 1, {0xED, 0xAC, 0xA1}}}},

        // An IM file in block 0: boot image 0 on block 1, the CBR image from
        // block 2 (CBR count 1 at byte 20 of its first page, so 2 blocks),
        // code image 1 on blocks 4 .. 5 with mapping-table pages, the control
        // list 0 .. 9. Main byte 2000 (device byte 2048) and the BI bytes stay
        // 0xFF in every page.
        {232, Cat(232, {}), 6, ValidRecord::kThisDevice, {2000, 2048, 2049},
         {{0, {0x00, 0x08, 0x80, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0x00, 0x05, 3, 0, 1, 0, 0, 0}},
          {20, std::vector<uint8_t>(12, 0)},
          {32, {64, 0, 0, 0, 128, 0, 0, 0, 0, 1, 0, 0, 1, 0, 2, 0}},
          {64, {1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
          {128, {2, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
          {256, {10, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0,
                 5, 0, 0, 0, 6, 0, 0, 0, 7, 0, 0, 0, 8, 0, 0, 0, 9, 0, 0, 0}},
          {2ull * 64 * kValidPageBytes + 20, {1, 0, 0, 0}}}},

        {163, Cat(163, {{"HiFFS Version=0", "BootCode SizeBlock=4"}}), 12},
        {214, Cat(214, {}), 4},
        {148, Cat(148, {{"Bad Block Table Size=40", "Bit Mask Table Size=256"}}), 4},

        // PocketMory: partitions 1 .. 7 at blocks 1, 4, 8, 16, 24, 32 and 48
        // (End 7 the last device block); the image reaches the end of
        // partition 7's data.
        {111,
         Cat(111, {{"PocketMory 1 Start=1", "PocketMory 1 End=2", "PocketMory 1 Length=2", "PocketMory 1 Option=0",
                    "PocketMory 2 Start=4", "PocketMory 2 End=7", "PocketMory 2 Length=1", "PocketMory 2 Option=0",
                    "PocketMory 3 Start=8", "PocketMory 3 End=15", "PocketMory 3 Length=4", "PocketMory 3 Option=0",
                    "PocketMory 4 Start=16", "PocketMory 4 End=23", "PocketMory 4 Length=4", "PocketMory 4 Option=0",
                    "PocketMory 5 Start=24", "PocketMory 5 End=31", "PocketMory 5 Length=0", "PocketMory 5 Option=0",
                    "PocketMory 6 Start=32", "PocketMory 6 End=47", "PocketMory 6 Length=0", "PocketMory 6 Option=0",
                    "PocketMory 7 Start=48", "PocketMory 7 End=2047", "PocketMory 7 Length=8",
                    "PocketMory 7 Option=0"}}),
         56},

        // The table partition ends at the device's last block; the image covers it.
        {252, Cat(252, {Partitions("QMP Partition", {{0, 15, 12}, {16, 31, 4}})}), 32, ValidRecord::kBlocks32},
        // Four reserved blocks above the last partition; the image covers them.
        {270, Cat(270, {Partitions("QMP Partition", {{0, 13, 12}, {14, 27, 12}})}), 32, ValidRecord::kBlocks32},

        // FDM 5, layout 1, code partitions only: boot header in block 1, the
        // extended header at the start of blocks 2 and 3 (partition 1), list
        // pages in block 4, a U-Image in block 5 before the B-Image in block
        // 8, a rotated table partition in blocks 6 and 7; the map table at
        // image block 10 names physical block n at entry n.
        {185,
         Cat(185, {{"FMD Version=0x500", "ECC Version=0", "Feature set=1", Line("Map Table Offset", 10 * 64 * 2048),
                    Line("Ex-Header Block", 2 | 3 << 16), "Ex-Header Addr=0", "Max Partitions=6",
                    "MTK Partition 0 Start=1", "MTK Partition 0 Size=1", "MTK Partition 0 Attribute=0",
                    "MTK Partition 0 Max Blks=0", "MTK Partition 1 Start=2", "MTK Partition 1 Size=2",
                    "MTK Partition 1 Attribute=0", "MTK Partition 1 Max Blks=0", "MTK Partition 2 Start=4",
                    "MTK Partition 2 Size=1", "MTK Partition 2 Attribute=0", "MTK Partition 2 Max Blks=0",
                    "MTK Partition 3 Start=5", "MTK Partition 3 Size=1", "MTK Partition 3 Attribute=16",
                    "MTK Partition 3 Max Blks=0", "MTK Partition 4 Start=6", "MTK Partition 4 Size=2",
                    "MTK Partition 4 Attribute=64", "MTK Partition 4 Max Blks=0", "MTK Partition 5 Start=8",
                    "MTK Partition 5 Size=1", "MTK Partition 5 Attribute=128", "MTK Partition 5 Max Blks=0"}}),
         11, ValidRecord::kThisDevice, {},
         {{uint64_t{10 * 64} * kValidPageBytes + 4, [] {
               std::vector<uint8_t> t;
               for (uint32_t n = 0; n < 32; ++n)
                   for (uint32_t i = 0; i < 4; ++i) t.push_back(static_cast<uint8_t>(n >> (8 * i)));
               return t;
           }()}}},

        // Code partitions 1 .. 3 from block 0 (partition 3 with map pages),
        // the FS from block 8: one region, two FS blocks, the pattern block
        // 10, the table (positions 0 and 1) in image block 11.
        {99,
         Cat(99, {MtkParts("MFlag", {{0, 2, 1, 0}, {2, 1, 1, 0}, {3, 2, 1, 1}, {8, 256, 0, 2}})}),
         12, ValidRecord::kThisDevice, {},
         {{uint64_t{11 * 64} * kValidPageBytes, {0, 0, 0, 0, 1, 0, 0, 0}}}},
        // Feature set 0: partition 2's block 2 with the FOTA, table and info
        // pages; index 2 (map pages, 6 blocks reserved) from block 3, index 3
        // behind its reserved range at block 9; the FS from block 12 (two FS
        // blocks, pattern block 14, the table in image block 15). ECC2 spares.
        {157,
         Cat(157, {{"Version=2", "Feature set=0"},
                   MtkParts("MRFlag", {{0, 2, 1, 0, 0}, {2, 1, 1, 0, 0}, {3, 2, 1, 1, 6}, {9, 1, 1, 2, 0},
                                       {12, 256, 0, 0, 2}})}),
         16, ValidRecord::kThisDevice, {},
         {{uint64_t{15 * 64} * kValidPageBytes, {0, 0, 0, 0, 1, 0, 0, 0}}}},

    };
    return rows;
}

inline std::vector<uint8_t> ValidImage(const ValidSettings& row) {
    const RecordGeometry g = GeometryOf(row.record);
    const uint64_t pages = uint64_t{row.imageBlocks} * g.pages;
    const uint32_t pageBytes = g.PageBytes();
    std::vector<uint8_t> img(pages * pageBytes);
    uint32_t x = 0x2468ACE1u;
    for (uint8_t& v : img) {
        x = x * 1103515245u + 12345u;
        v = static_cast<uint8_t>(x >> 16);
    }
    for (uint64_t p = 0; p < pages; ++p) {
        uint8_t* page = img.data() + p * pageBytes;
        if (p % g.pages < 2) page[g.mainBytes] = 0xFF;
        for (uint32_t c : row.blankColumns) page[c] = 0xFF;
    }
    for (const ImagePatch& patch : row.patches)
        for (size_t i = 0; i < patch.bytes.size() && patch.at + i < img.size(); ++i) img[patch.at + i] = patch.bytes[i];
    return img;
}

// The row of scheme `id`, or nullptr.
inline const ValidSettings* ValidSettingsOf(uint32_t id) {
    for (const ValidSettings& r : ValidSettingsRows())
        if (r.id == id) return &r;
    return nullptr;
}

}  // namespace bbmtest
