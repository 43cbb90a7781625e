// One nandhost run of an end-to-end test and what it reports: the settings
// in s.txt and the image a.img of the test's directory, factory bad blocks
// per socket, the devices in d/ and the report in r.json.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "support/e2e_run.h"

namespace e2e {

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// "3,17,40": the form of nandhost's --bad list.
inline std::string List(const std::set<uint32_t>& blocks) {
    std::string t;
    for (uint32_t b : blocks) t += (t.empty() ? "" : ",") + std::to_string(b);
    return t;
}

struct HostRun {
    Outcome o;
    nlohmann::json rep;
    std::vector<std::string> log;
};

// `more`: options before --devices; `jobs`: the job words.
inline HostRun Nandhost(const TempDir& dir, const std::map<uint32_t, std::set<uint32_t>>& bad,
                        const std::vector<std::string>& more, const std::vector<std::string>& jobs) {
    std::vector<std::string> args = {"--settings", dir.File("s.txt"), "--image", dir.File("a.img")};
    for (const auto& [s, b] : bad)
        if (!b.empty()) args.insert(args.end(), {"--bad", std::to_string(s) + ":" + List(b)});
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.end(), {"--devices", dir.File("d"), "--report", dir.File("r.json")});
    args.insert(args.end(), jobs.begin(), jobs.end());
    HostRun r;
    r.o = Run(NANDHOST_PATH, args);
    r.rep = nlohmann::json::parse(dir.Read("r.json"));
    r.log = r.rep["event_log"].get<std::vector<std::string>>();
    return r;
}

struct Report {
    uint32_t op, address, expected;
};

// The socket passed when `fails` is empty, else failed with exactly these.
inline void ExpectSocket(const HostRun& r, uint32_t s, const std::vector<Report>& fails) {
    SCOPED_TRACE("socket " + std::to_string(s));
    const nlohmann::json& sock = r.rep["sockets"][std::to_string(s)];
    EXPECT_EQ(sock["passed"].get<bool>(), fails.empty()) << sock;
    ASSERT_EQ(sock["failures_total"], fails.size()) << sock;
    for (size_t k = 0; k < fails.size(); ++k) {
        EXPECT_EQ(sock["failures"][k]["operation"], fails[k].op);
        EXPECT_EQ(sock["failures"][k]["address"], fails[k].address);
        EXPECT_EQ(sock["failures"][k]["expected"], fails[k].expected);
    }
}

inline size_t Count(const std::vector<std::string>& log, const std::string& line) {
    return static_cast<size_t>(std::count(log.begin(), log.end(), line));
}

// program verify of scheme `id` set on the command line (with `sets`, more
// "Name=value" lines), the image `img` in a.img, the factory bad blocks
// bad[s - 1] on socket s; the report, the outcome in `o`.
inline nlohmann::json ProgramVerifySet(const TempDir& dir, uint32_t id, const std::vector<std::string>& sets,
                                       const std::vector<std::vector<uint32_t>>& bad, const std::vector<uint8_t>& img,
                                       Outcome& o) {
    WriteBytes(dir.File("a.img"), img);
    std::vector<std::string> args = {"--set", "Bad block handling type=" + std::to_string(id), "--image",
                                     dir.File("a.img")};
    for (const std::string& e : sets) args.insert(args.end(), {"--set", e});
    for (uint32_t s = 1; s <= bad.size() && s <= 4; ++s)
        if (!bad[s - 1].empty())
            args.insert(args.end(), {"--bad", std::to_string(s) + ":" +
                                                  List(std::set<uint32_t>(bad[s - 1].begin(), bad[s - 1].end()))});
    args.insert(args.end(), {"--devices", dir.File("d"), "--report", dir.File("r.json"), "program", "verify"});
    o = Run(NANDHOST_PATH, args);
    return nlohmann::json::parse(dir.Read("r.json"));
}

// A run that passed on every socket: no operation error, no host memory
// left, no failure or rule break, each socket's bad blocks its factory ones.
inline void ExpectAllPassed(const Outcome& o, const nlohmann::json& rep, const std::vector<std::vector<uint32_t>>& bad) {
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    for (const auto& op : rep["operations"]) {
        EXPECT_TRUE(op["error"].is_null()) << op;
        EXPECT_EQ(op["result"], 0) << op;
    }
    EXPECT_EQ(rep["host_memory"]["outstanding_blocks"], 0);
    for (uint32_t s = 1; s <= 4; ++s) {
        const nlohmann::json& sock = rep["sockets"][std::to_string(s)];
        EXPECT_TRUE(sock["passed"].get<bool>()) << s << sock;
        EXPECT_EQ(sock["failures"], nlohmann::json::array()) << s;
        EXPECT_EQ(sock["rule_breaks"], nlohmann::json::array()) << s;
        EXPECT_EQ(sock["bad_blocks"], nlohmann::json(bad[s - 1])) << s;
    }
}

}  // namespace e2e
