// nandhost with device state: the refused option forms and device files
// (status 2, a message, DIR untouched), --bad on a loaded socket, faults from
// socketN.json and from --fault together, and what is written back.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "nand/device_files.h"
#include "nand/sim_nand.h"
#include "support/e2e_run.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Every file of a directory with its size and last write.
std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> Listing(const std::string& dir) {
    std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        // Even a refused run may leave its lock file behind, and that would make the before and
        // after listings differ.
        if (e.path().filename() == ".nandhost.lock") continue;  // the run's lock, no device file
        // The write time catches a file rewritten with the same size. A directory counts as size
        // 0, but its own time changes when an entry is added or removed.
        out[e.path().string()] = {e.is_regular_file() ? e.file_size() : 0, e.last_write_time()};
    }
    return out;
}

// One option form that must be refused. The message is given without the leading "nandhost: ",
// which the test adds.
struct Refused {
    const char* name;
    std::vector<std::string> args;
    const char* message;
};

TEST(E2eDevices, RefusedFormsLeaveTheDirectoryUntouched) {
    // The values sit just past their limits: block 2048 of 0 to 2047, page 64 of 0 to 63, and bit
    // 17408, since a page of 2176 bytes has bits 0 to 17407.
    const Refused cases[] = {
        {"fpga_kind", {"--fpga", "turbo"}, "--fpga: 'turbo' is not one of standard, page-engine, streaming"},
        {"bad_socket_0", {"--bad", "0:1"}, "--bad: '0:1': socket '0' is not 1 to 4"},
        {"bad_socket_5", {"--bad", "5:1"}, "--bad: '5:1': socket '5' is not 1 to 4"},
        {"bad_block_outside", {"--bad", "2:7,2048"}, "--bad: '2:7,2048': block 2048 is outside the device (0 to 2047)"},
        {"bad_block_not_a_number", {"--bad", "2:x"}, "--bad: '2:x': block 'x' is not a number"},
        {"bad_without_blocks", {"--bad", "2"}, "--bad: '2': nothing after the socket"},
        {"fault_socket", {"--fault", "5:no-device"}, "--fault: '5:no-device': socket '5' is not 1 to 4"},
        {"fault_kind", {"--fault", "1:melt"}, "--fault: socket 1: 'melt': unknown fault kind 'melt'"},
        {"fault_block", {"--fault", "1:program-fail:2048"},
         "--fault: socket 1: 'program-fail:2048': block 2048 is outside the device (0 to 2047)"},
        {"fault_id_above_0xFF", {"--fault", "3:id:0x1AD"}, "--fault: socket 3: 'id:0x1AD': maker code 0x1AD is above 0xFF"},
        {"fault_page", {"--fault", "4:flip:1:64:0"}, "--fault: socket 4: 'flip:1:64:0': page 64 is outside 0 to 63"},
        {"fault_bit", {"--fault", "4:flip:1:63:17408"},
         "--fault: socket 4: 'flip:1:63:17408': bit 17408 is outside the page (0 to 17407)"},
    };
    e2e::TempDir dir;
    fs::create_directories(dir.File("dev"));
    // Gives the directory a valid record, so that a run that rewrote it before refusing its
    // options would show up in the listing.
    dir.Write("dev/socket1.json", R"({ "bad_blocks": [3], "faults": [] })");
    // Taken once for all cases: as no refused run may write anything, they can share the
    // directory.
    const auto before = Listing(dir.Path());
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.name);
        // The report path lies inside the listed directory, so a report written in spite of the
        // refusal would be noticed too.
        std::vector<std::string> args = {"--devices", dir.File("dev"), "--report", dir.File("r.json")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const e2e::Outcome o = e2e::Run(NANDHOST_PATH, args);
        EXPECT_EQ(o.status, 2);
        EXPECT_NE(o.err.find(std::string("nandhost: ") + c.message), std::string::npos) << o.err;
        EXPECT_EQ(Listing(dir.Path()), before) << "nothing written";
    }
}

TEST(E2eDevices, DeviceFilesThatAreRefused) {
    // The size in the first message is the whole device with its spare bytes: 2048 blocks x 64
    // pages x 2176 bytes = 285212672.
    struct Case {
        const char* name;
        const char* file;
        std::string content;
        std::string message;
    } cases[] = {
        {"image_of_another_size", "socket3.img", std::string(1000, '\xFF'),
         "is 1000 bytes, not the device's 285212672 bytes"},
        {"record_not_json", "socket2.json", "{ bad", "socket2.json': not JSON"},
        {"record_with_a_block_outside", "socket4.json", R"({"bad_blocks": [4096]})",
         "bad block 4096 is outside the device (0 to 2047)"},
        {"record_with_a_bad_fault", "socket1.json", R"({"faults": ["id:0x100"]})", "maker code 0x100 is above 0xFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a directory of its own, because a bad file left by one case would get
        // the next one refused for the wrong reason.
        e2e::TempDir dir;
        dir.Write(c.file, c.content);
        const auto before = Listing(dir.Path());
        const e2e::Outcome o = e2e::Run(NANDHOST_PATH, {"--devices", dir.Path(), "id"});
        EXPECT_EQ(o.status, 2);
        EXPECT_NE(o.err.find("nandhost: --devices: "), std::string::npos) << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        // Compared with the state after the bad file was written: the run must neither repair it
        // nor add files for the other sockets.
        EXPECT_EQ(Listing(dir.Path()), before) << "DIR untouched";
    }
}

// One run over a directory with a loaded socket 2 and a record for socket 1:
// --bad is ignored (with a warning) for the loaded socket only, the record's
// fault and --fault's both stay with socket 1, and every socket is written
// back, the run having got as far as the devices.
TEST(E2eDevices, LoadedSocketsWarnedFaultsCombinedAndWrittenBack) {
    e2e::TempDir dir;
    {
        nandsim::SimNand fresh;
        // Filled with 0xFF, the erased state, so that the single byte 0x12 is all that sets this
        // page apart from a blank one.
        std::vector<uint8_t> page(fresh.Geo().PageBytes(), 0xFF);
        page[0] = 0x12;
        fresh.PageLoad(100, 3, page.data());
        // Just the image is saved, without a record: the image file alone makes socket 2 count as
        // loaded.
        nandsim::ImageSave(fresh, nandsim::ImagePath(dir.Path(), 2));
    }
    dir.Write("socket1.json", R"({ "bad_blocks": [], "faults": ["program-fail:5"] })");
    const e2e::Outcome o = e2e::Run(NANDHOST_PATH, {"--devices", dir.Path(), "--bad", "2:5", "--bad", "3:6,9",
                                                    "--fault", "1:erase-fail:6", "--fpga", "page-engine", "--report",
                                                    dir.File("r.json"), "id"});
    // Status 2 would mean that the run was refused before it reached the devices. How the id
    // command itself turns out is not the point here.
    EXPECT_NE(o.status, 2) << o.err;
    EXPECT_NE(o.err.find("warning: --bad for socket 2 is ignored"), std::string::npos) << o.err;
    // Socket 3 has no image, so its --bad list is applied and must not be warned about.
    EXPECT_EQ(o.err.find("--bad for socket 3"), std::string::npos);

    const json s1 = json::parse(dir.Read("socket1.json"));
    // Arrays compare in order: the record's fault comes first, the one from --fault after it.
    EXPECT_EQ(s1["faults"], json({"program-fail:5", "erase-fail:6"}));
    const json s2 = json::parse(dir.Read("socket2.json"));
    // Block 5 from the ignored --bad 2:5 must not find its way into the record.
    EXPECT_EQ(s2["bad_blocks"], json::array());
    const json s3 = json::parse(dir.Read("socket3.json"));
    EXPECT_EQ(s3["bad_blocks"], json({6, 9}));

    nandsim::SimNand back;
    nandsim::ImageLoad(back, nandsim::ImagePath(dir.Path(), 2));
    // Page() gives null for a page that isn't stored, so this is asserted before the contents are
    // read.
    ASSERT_NE(back.Page(100, 3), nullptr);
    EXPECT_EQ(back.Page(100, 3)[0], 0x12) << "socket 2 kept its contents";
    // Exactly the page loaded above: a factory mark planted for the ignored option would have
    // added to the count.
    EXPECT_EQ(back.StoredPages(), 1u);
    nandsim::SimNand three;
    nandsim::ImageLoad(three, nandsim::ImagePath(dir.Path(), 3));
    ASSERT_NE(three.Page(6, 1), nullptr);
    // Byte 2048 is the first spare byte, right behind the 2048 main bytes; the mark is looked for
    // in page 1 of the bad block.
    EXPECT_EQ(three.Page(6, 1)[2048], 0x00) << "the planted factory mark";

    // The report has to tell the same as the records: blocks 6 and 9 for socket 3, none for socket
    // 2.
    const json r = json::parse(dir.Read("r.json"));
    EXPECT_EQ(r["sockets"]["3"]["bad_blocks"], json({6, 9}));
    EXPECT_EQ(r["sockets"]["2"]["bad_blocks"], json::array());
    for (const char* s : {"1", "2", "3", "4"}) EXPECT_EQ(r["sockets"][s]["rule_breaks"], json::array()) << s;
}

}  // namespace
