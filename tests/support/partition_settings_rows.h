// The settings every partition scheme refuses, one row each with its code,
// text and file (and line where it is fixed), and whether the refusal comes
// before any block leaves the program list. The scheme tests check the
// refusal and the list; the job tests check that nothing is programmed.
#pragma once
#include <string>
#include <vector>

#include "support/partition_support.h"

namespace parttest {

// Factor between the block numbers used by the QMP rows and the page numbers used by the SMP rows.
inline constexpr uint32_t kPpb = bbmtest::kPages;
// Words in one block, 139264, the unit of a whole-block QMP Data Offset. The row that sets the
// offset to 2176 is one page into a block and is refused for that.
inline constexpr uint32_t kBlockWords = 64 * 2176;
// Decimal text of the marker for an unused partition. Rows put it in a Start key to switch off a
// partition that the base settings use.
inline const std::string kAllOnes = std::to_string(kUnused);

// Both ends are inclusive, so the end is the last page of the end block. Blocks 10..29 with length
// 18 become pages 10 * kPpb to 30 * kPpb - 1 and a length of 18 * kPpb.
inline Part BlockPart(uint32_t start, uint32_t end, uint32_t length) {
    return {start * kPpb, end * kPpb + kPpb - 1, length * kPpb};
}

// The offset is in words while the parts are in blocks. The last argument of QmpKeys is 0 here,
// and the rows of this family count partitions from 0: the part 10..29 is partition 1 in them, but
// partition 2 in the kQmp rows.
inline Settings V21(uint32_t max, uint32_t offsetWords, const std::vector<Part>& parts) {
    Settings s{{"QMP Max Partitions", std::to_string(max)}, {"QMP Data Offset", std::to_string(offsetWords)}};
    const Settings keys = QmpKeys(parts, max, 0);
    s.insert(s.end(), keys.begin(), keys.end());
    return s;
}

// Selects the base settings of a row. In the table kQmp goes with ids 26 and 116, kV21 with 115
// and 182, kSmp with 66, 120, 149 and 215, and kEfs with 9, 43 and 56.
enum Family { kQmp, kV21, kSmp, kEfs };

// Starting point that a row's change is laid over. The three partitioned families describe the
// same two parts, blocks 0..9 with length 8 and 10..29 with length 18. Many rows are computed from
// these numbers, such as lengths 11 and 21, one above the spans of 10 and 20, so changing a part
// here means revising those rows.
inline Settings Base(Family f) {
    switch (f) {
        case kQmp: return QmpKeys({{0, 9, 8}, {10, 29, 18}});
        case kV21: return V21(2, 0, {{0, 9, 8}, {10, 29, 18}});
        // The same blocks expressed in pages, which is why the SMP rows multiply their values by
        // kPpb.
        case kSmp: return SmpKeys({BlockPart(0, 9, 8), BlockPart(10, 29, 18)});
        // No base keys: an EFS row lists every EFS key that it depends on.
        case kEfs: return {};
    }
    // Reached only for a value outside the enumerators, as each case above returns.
    return {};
}

// Rows are filled by position, so a new field belongs at the end, with a default, unless every row
// is edited.
struct Row {
    // Not unique: "count 0" stands for 115, 120 and 149. Name and id together identify a row.
    const char* name;
    uint32_t id;
    Family family;
    // Can touch keys of partitions that the base does not use: erasing the Length of partition 3
    // is still expected to be refused, and so is an End of 3000 for partition 7.
    Settings change;  // over the family's base settings; "" erases
    uint32_t code;
    // Names the setting at which the refusal is expected, which need not be the one changed.
    // Raising the End of partition 1 to 10 is reported against the Start of partition 2.
    std::string text;
    const char* file;
    // Set in two rows, 214 for the missing data offset of 182 and 253 for the End beyond the
    // device of 115.
    uint16_t line = 0;    // 0: not fixed
    // False in the two rows named "mark offset on the end entry", for 26 and 215. They spell out
    // the line as 0 just to reach this field.
    bool untouched = true;  // no block left the program list
};

// File names as the refusal reports them, without path or extension. These four belong to ids 26,
// 116, 115 and 66 in this order; the other schemes' names are written out in their rows.
inline const char* const kQmpFile = "BBMgr_QualcommMPF";
inline const char* const kGenFile = "BBMgr_GenericMPF";
inline const char* const kV21File = "BBMgr_QualcommMPF_21";
inline const char* const kSmpFile = "BBMgr_Skip_Partition";

// Several rows sit just past a limit of the 2048-block device, chosen so that the checks before it
// pass. In "data beyond the device", Start 2040 and End 2048 span 9 blocks, so Length 9 fits the
// span, but 2040 + 9 = 2049 does not fit the device. An End of 2048 gets as far as the Length
// check there, while 2049 is refused as an End.
inline const std::vector<Row>& RefusedRows() {
    // Built on the first call. In the row where Start + Length wraps, 10 + 0xFFFFFFF8 comes to 2
    // in 32 bits, which a plain sum would take as inside the device. The rows on unused partitions
    // fix that the used ones begin at partition 1 without a gap: with 2 unused and 3 used, the
    // Start of 3 is refused.
    static const std::vector<Row> rows = {
        // ---- 26 and 116
        {"missing key in the middle", 26, kQmp, {{"QMP Partition 3 Length", ""}}, 553,
         "Missing parameter: QMP Partition 3 Length", kQmpFile},
        {"missing last key", 116, kQmp, {{"QMP Partition 16 End", ""}}, 553, "Missing parameter: QMP Partition 16 End",
         kGenFile},
        {"End beyond the device", 26, kQmp, {{"QMP Partition 2 End", "2049"}}, 553,
         "Partition End Address exceeds device size.", kQmpFile},
        {"unused End beyond the device", 116, kQmp, {{"QMP Partition 7 End", "3000"}}, 553,
         "Partition End Address exceeds device size.", kGenFile},
        {"Start beyond the device", 26, kQmp, {{"QMP Partition 2 Start", "2049"}, {"QMP Partition 2 End", "2048"}}, 553,
         "Partition Start Address is invalid value.", kQmpFile},
        {"Start negative", 116, kQmp, {{"QMP Partition 1 Start", "0xFFFFFFF0"}}, 553,
         "Partition Start Address is invalid value.", kGenFile},
        {"data beyond the device", 26, kQmp,
         {{"QMP Partition 2 Start", "2040"}, {"QMP Partition 2 End", "2048"}, {"QMP Partition 2 Length", "9"}}, 553,
         "Partition Length is invalid value.", kQmpFile},
        {"Start + Length wraps 32 bits", 116, kQmp, {{"QMP Partition 2 Length", "0xFFFFFFF8"}}, 553,
         "Partition Length is invalid value.", kGenFile},
        {"Length above the span", 26, kQmp, {{"QMP Partition 1 Length", "11"}}, 553,
         "Partition Length is invalid value.", kQmpFile},
        {"Length above the span", 116, kQmp, {{"QMP Partition 2 Length", "21"}}, 553,
         "Partition Length is invalid value.", kGenFile},
        {"End more than one below Start", 116, kQmp,
         {{"QMP Partition 2 End", "5"}, {"QMP Partition 2 Length", "0"}}, 553, "Partition Length is invalid value.",
         kGenFile},
        {"overlapping partitions", 26, kQmp, {{"QMP Partition 2 Start", "9"}}, 553,
         "Unexpected setting for QMP Partition 2 Start", kQmpFile},
        {"overlapping partitions", 116, kQmp, {{"QMP Partition 1 End", "10"}}, 553,
         "Unexpected setting for QMP Partition 2 Start", kGenFile},
        {"descending partitions", 26, kQmp,
         {{"QMP Partition 1 Start", "100"}, {"QMP Partition 1 End", "109"}, {"QMP Partition 2 Start", "10"}}, 553,
         "Unexpected setting for QMP Partition 2 Start", kQmpFile},
        {"partition 1 unused", 26, kQmp, {{"QMP Partition 1 Start", kAllOnes}}, 553,
         "Unexpected setting for QMP Partition 2 Start", kQmpFile},
        {"a gap in the used partitions", 26, kQmp,
         {{"QMP Partition 2 Start", kAllOnes}, {"QMP Partition 3 Start", "40"}, {"QMP Partition 3 End", "49"}}, 553,
         "Unexpected setting for QMP Partition 3 Start", kQmpFile},
        {"no used partition", 26, kQmp, {{"QMP Partition 1 Start", kAllOnes}, {"QMP Partition 2 Start", kAllOnes}},
         553, "Unexpected setting for QMP Partition 1 Start", kQmpFile},
        {"mark offset on the end entry", 26, kQmp,
         {{"Special BB Mark Valid", "1"}, {"Bad Block Marker Offset", "127"}}, 553,
         "Unexpected setting for Bad Block Marker Offset", kQmpFile, 0, false},
        // ---- 115 and 182
        {"missing count", 115, kV21, {{"QMP Max Partitions", ""}}, 553, "Missing parameter: QMP Max Partitions",
         kV21File},
        {"missing data offset", 182, kV21, {{"QMP Data Offset", ""}}, 553, "Missing parameter: QMP Data Offset",
         "BBMgr_NC_L300_04", 214},
        {"count 0", 115, kV21, {{"QMP Max Partitions", "0"}}, 553, "Image Error: Number of Partitions set to 0.",
         kV21File},
        {"count above the device's blocks", 115, kV21, {{"QMP Max Partitions", "2049"}}, 553,
         "Unexpected setting for QMP Max Partitions", kV21File},
        {"offset not a whole block", 115, kV21, {{"QMP Data Offset", "2176"}}, 553,
         "This algorithm only supports data beginning at a block offset.", kV21File},
        {"offset beyond the device", 182, kV21, {{"QMP Data Offset", std::to_string(2049ull * kBlockWords)}}, 553,
         "Unexpected setting for QMP Data Offset", "BBMgr_NC_L300_04"},
        {"End beyond the device", 115, kV21, {{"QMP Partition 1 End", "2049"}}, 553,
         "Partition End Address exceeds device size.", kV21File, 253},
        {"Length above span - D", 115, kV21,
         {{"QMP Data Offset", std::to_string(kBlockWords)}, {"QMP Partition 0 Length", "10"}}, 553,
         "Partition Length is invalid value.", kV21File},
        {"Length above the span", 182, kV21, {{"QMP Partition 1 Length", "21"}}, 553,
         "Partition Length is invalid value.", "BBMgr_NC_L300_04"},
        {"overlapping partitions", 115, kV21, {{"QMP Partition 1 Start", "5"}}, 553,
         "Unexpected setting for QMP Partition 1 Start", kV21File},
        {"mark position on the end entry", 115, kV21, {{"BB Mark position", "63"}}, 553,
         "Unexpected setting for BB Mark position", kV21File},
        {"mark position past the table", 182, kV21, {{"BB Mark position", "200"}}, 553,
         "Unexpected setting for BB Mark position", "BBMgr_NC_L300_04"},
        // ---- SMP
        {"missing key", 66, kSmp, {{"SMP Partition 2 End", ""}}, 553, "Missing parameter: SMP Partition 2 End",
         kSmpFile},
        {"count above the arrays", 66, kSmp, {{"SMP Partition Number", "29"}}, 553,
         "Unexpected setting for SMP Partition Number", kSmpFile},
        {"count above the arrays", 149, kSmp, {{"SMP Partition Number", "17"}}, 553,
         "Unexpected setting for SMP Partition Number", "BBMgr_Skip_Partition_NO_OMAP_boot"},
        {"count 0", 120, kSmp, {{"SMP Partition Number", "0"}}, 553, "Unexpected setting for SMP Partition Number",
         "BBMgr_Skip_Partition_OMAP_boot"},
        {"count 0", 149, kSmp, {{"SMP Partition Number", "0"}}, 553, "Unexpected setting for SMP Partition Number",
         "BBMgr_Skip_Partition_NO_OMAP_boot"},
        {"end block beyond the device", 215, kSmp, {{"SMP Partition 2 End", std::to_string(2049 * kPpb)}}, 553,
         "Partition End Address exceeds device size.", "BBMgr_Skip_Partition_V21"},
        {"Length above the span", 66, kSmp, {{"SMP Partition 1 Length", std::to_string(10 * kPpb + 1)}}, 553,
         "Partition Length is invalid value.", kSmpFile},
        {"overlapping partitions", 149, kSmp, {{"SMP Partition 2 Start", std::to_string(9 * kPpb)}}, 553,
         "Unexpected setting for SMP Partition 2 Start", "BBMgr_Skip_Partition_NO_OMAP_boot"},
        {"descending partitions", 66, kSmp,
         {{"SMP Partition 1 Start", std::to_string(100 * kPpb)}, {"SMP Partition 1 End", std::to_string(110 * kPpb)}},
         553, "Unexpected setting for SMP Partition 2 Start", kSmpFile},
        {"boot partition ending before it starts", 120, kSmp,
         {{"SMP Partition 1 Start", std::to_string(5 * kPpb)}, {"SMP Partition 1 End", "0"}}, 553,
         "Unexpected setting for SMP Partition 1 End", "BBMgr_Skip_Partition_OMAP_boot"},
        {"odd special range", 215, kSmp, {{"SWP: Special Range Start Block", "10"}, {"SWP: Special Range End Block", "12"}},
         553, "The special Range must have even number of blocks!", "BBMgr_Skip_Partition_V21"},
        {"mark offset on the end entry", 215, kSmp, {{"Special BB Mark Valid", "1"}, {"Bad Block Marker Offset", "63"}},
         553, "Unexpected setting for Bad Block Marker Offset", "BBMgr_Skip_Partition_V21", 0, false},
        // ---- EFS
        {"image start above the device start", 9, kEfs, {{"EFS: Image Start block", "1024"}}, 553,
         "Device FS start is less than the Image FS start.", "BBMgr_QualcommEFS"},
        {"boot/code size above the device start", 56, kEfs,
         {{"EFS: Boot/Code Partition Size", "1000"}, {"EFS: Device Start block", "990"}, {"EFS: Image Start block", "990"}},
         553, "Unexpected setting for EFS: Boot/Code Partition Size", "BBMgr_QualcommEFS"},
        {"device start at the device end", 43, kEfs,
         {{"EFS: Device Start block", "2048"}, {"EFS: Image Start block", "2048"}}, 553,
         "Unexpected setting for EFS: Device Start block", "BBMgr_QualcommSkipEFS"},
        {"file-system region too big for the device", 9, kEfs,
         {{"EFS: Device Start block", "1000"}, {"EFS: Image Start block", "900"}}, 553,
         "Unexpected setting for EFS: Device Start block", "BBMgr_QualcommEFS"},
    };
    // The vector is static, so the reference and pointers to its rows stay valid after the call,
    // for instance as test parameters.
    return rows;
}

}  // namespace parttest
