// End-to-end runs over outputs that cannot be written completely and over
// inputs that are not what the program expects: every write failure ends the
// run with a message naming the file and the system's reason and with status
// 1, never with the completion message; bad input is read without a crash
// and with the program's ordinary messages.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cbcheck.h"
#include "nodex_compare.h"
#include "support/e2e.h"

using e2e::big_list;
using e2e::dos;
using e2e::TempDir;
using namespace std::string_literals;

namespace {

const std::string kDone = "\rProcessing Completed Without Errors.\n\n";

// ---- Write failures ----------------------------------------------------

// The file size limit of the limited runs: 8 blocks of the shell's `ulimit
// -f` (512 bytes in a POSIX shell, 1024 in some others).  Every output that
// must fail grows well beyond 8192 bytes without the limit.
constexpr size_t kMostLimited = 8 * 1024;

// Runs the program with a file size limit and SIGXFSZ ignored, so that a
// write beyond the limit fails with EFBIG instead of killing the process.
e2e::Result run_limited(const TempDir& dir, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 8 && exec \"$0\" \"$@\"",
                                  e2e::tarvex_bin()};
    argv.insert(argv.end(), args.begin(), args.end());
    return e2e::run(dir.path(), argv);
}

struct LimitCase {
    const char* test_name;
    const char* output;  // the output that must be the first to fail
    const char* config;
    int net;             // of the list's nodes
    bool long_names;
};

class WriteFailure : public ::testing::TestWithParam<LimitCase> {};

TEST_P(WriteFailure, EndsTheRunWithTheFileAndTheSystemsReasonAndKeepsLastWeeksFiles) {
    const LimitCase& c = GetParam();
    TempDir dir;
    dir.write("tarvex.cfg", c.config);
    // Last week's outputs, from a short list of other nodes.
    dir.write("NODELIST.010", big_list(c.net, 20, !c.long_names));
    ASSERT_EQ(e2e::run_tarvex(dir, {}).status, 0);
    dir.write("NODELIST.010", big_list(c.net, 2000, c.long_names));
    ASSERT_TRUE(dir.exists(c.output)) << "the old set must hold the output that will fail";
    TempDir last_week;
    last_week.copy_from(dir.path());

    // Without the limit the run completes, and the output is larger than
    // any limit the shell may set.
    TempDir free_dir;
    free_dir.write("NODELIST.010", big_list(c.net, 2000, c.long_names));
    free_dir.write("tarvex.cfg", c.config);
    auto free_run = e2e::run_tarvex(free_dir, {});
    ASSERT_EQ(free_run.status, 0) << free_run.out;
    ASSERT_NE(free_run.out.find(kDone), std::string::npos);
    ASSERT_GT(free_dir.read(c.output).size(), kMostLimited);

    auto r = run_limited(dir, {});
    EXPECT_EQ(r.status, 1) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
    const std::string message = std::string("\rError writing ") + c.output + ": " + std::strerror(EFBIG) + "\n";
    ASSERT_GE(r.out.size(), message.size());
    EXPECT_EQ(r.out.substr(r.out.size() - message.size()), message)
        << "the run must end at the first failure, with this message last";
    EXPECT_EQ(r.out.find("Processing Completed Without Errors."), std::string::npos);
    // Every old file as it was, and no temporary file left.
    EXPECT_EQ(e2e::compare_dirs(last_week.path(), dir), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, WriteFailure,
    ::testing::Values(
        // Text outputs.
        LimitCase{"NodelistBbs", "NODELIST.BBS", "nodelist\n", 100, true},
        LimitCase{"MatrixPrn", "MATRIX.PRN", "matrixprn\n", 100, true},
        LimitCase{"MatrixTxt", "MATRIX.TXT", "matrixtxt\n", 100, true},
        // Binary node files; NODELIST.IDX grows by 4 bytes an entry only.
        LimitCase{"NodelistDat", "NODELIST.DAT", "version6\n", 100, false},
        LimitCase{"NodelistSys", "NODELIST.SYS", "version5\n", 100, false},
        LimitCase{"NodexDat", "NODEX.DAT", "version7\n", 100, true},
        // Index files: with the host rule the nodes of another net get no
        // NODEX.DAT record, but each still gets its keys.
        LimitCase{"NodexNdx", "NODEX.NDX", "node 1:100/5\nversion7\nhost\n", 200, false},
        LimitCase{"SysopNdx", "SYSOP.NDX", "node 1:100/5\nversion7\nhost\nuserlist\n", 200, true}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.test_name); });

// ---- Bad input ----------------------------------------------------------

const std::string kHead = ";A Test Nodelist -- Day number 010 : 12345\n"
                          "Zone,1,Zone_One,Here,Zed_Coord,1-555-0001,9600,CM\n"
                          "Host,100,Net_100,There,Hal_Host,1-555-0100,9600,CM\n";

bool mkdir_in(const TempDir& dir, const std::string& name) {
    return std::filesystem::create_directory(dir.file(name));
}

// Every index file present passes the checker, and the flat node files hold
// as many records as NODELIST.IDX holds pairs.
void expect_sound_outputs(const TempDir& dir) {
    if (dir.exists("NODEX.NDX")) {
        auto v = cbt::check_index_file(dir.file("NODEX.NDX"), nodex_compare);
        EXPECT_TRUE(v.empty()) << v.front();
    }
    if (dir.exists("SYSOP.NDX")) {
        auto v = cbt::check_index_file(dir.file("SYSOP.NDX"), cbkeycmp);
        EXPECT_TRUE(v.empty()) << v.front();
    }
    const size_t idx = dir.read("NODELIST.IDX").size();
    EXPECT_EQ(idx % 4, 0u);
    if (dir.exists("NODELIST.DAT")) {
        EXPECT_EQ(dir.read("NODELIST.DAT").size() % 128, 0u);
        EXPECT_EQ(dir.read("NODELIST.DAT").size() / 128, idx / 4);
    }
    if (dir.exists("NODELIST.SYS")) {
        EXPECT_EQ(dir.read("NODELIST.SYS").size() % 108, 0u);
        EXPECT_EQ(dir.read("NODELIST.SYS").size() / 108, idx / 4);
    }
}

const char* const kAllOutputs = "version7\nversion6\nversion5\nuserlist\nnodelist\nmatrixprn\nmatrixtxt\nreport\n";

TEST(BadInput, BinaryGarbageBetweenEntriesIsDroppedAndTheEntriesKept) {
    TempDir dir;
    std::string garbage;
    uint32_t x = 12345;
    for (int i = 0; i < 20000; ++i) {
        x = x * 1103515245u + 12345u;
        char c = static_cast<char>(x >> 24);
        if (c == '\x1a') c = 'z';  // a Ctrl-Z would end the text here
        garbage.push_back(c);
    }
    dir.write("NODELIST.010", dos(kHead + ",1,First,Here,Fay_First,1-555-0101,9600\n") + garbage + "\r\n" +
                                  dos(",2,Second,Here,Sam_Second,1-555-0102,2400\n"));
    dir.write("tarvex.cfg", kAllOutputs);
    auto r = e2e::run_tarvex(dir, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(kDone), std::string::npos);
    const std::string bbs = dir.read("NODELIST.BBS");
    EXPECT_NE(bbs.find("1 0 9600 First 1-555-0101 Here\r\n"), std::string::npos) << bbs;
    EXPECT_NE(bbs.find("2 0 2400 Second 1-555-0102 Here\r\n"), std::string::npos) << bbs;
    expect_sound_outputs(dir);
}

TEST(BadInput, ZeroByteEndsTheTextOfItsLine) {
    TempDir dir;
    dir.write("NODELIST.010", dos(kHead) + ",1,Bo\0gus,Here,Sy_Sop,1-555-0101,9600\r\n"s +
                                  dos(",2,Second,Here,Sam_Second,1-555-0102,2400\n"));
    dir.write("tarvex.cfg", "nodelist\n");
    auto r = e2e::run_tarvex(dir, {});
    EXPECT_EQ(r.status, 0);
    // The first node keeps only "Bo": no phone, so it is redirected to the
    // host's phone, with the host's baud rate.
    EXPECT_EQ(dir.read("NODELIST.BBS"), dos("ZONE 1 0 9600 Zone_One 1-555-0001 Here\n"
                                            "HOST 100 0 9600 Net_100 1-555-0100 There\n"
                                            "1 0 9600 Bo 1-555-0100 \n"
                                            "2 0 2400 Second 1-555-0102 Here\n"));
}

TEST(BadInput, LastLineWithoutLineEndIsRead) {
    TempDir dir;
    dir.write("NODELIST.010", dos(kHead) + ",2,Last,Here,Lou_Last,1-555-0102,2400");
    dir.write("tarvex.cfg", "nodelist\n");
    auto r = e2e::run_tarvex(dir, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(dir.read("NODELIST.BBS").find("2 0 2400 Last 1-555-0102 Here\r\n"), std::string::npos);
}

TEST(BadInput, HugeLineIsOneEntry) {
    TempDir dir;
    // 100000 characters and a line feed: one entry of an unknown keyword
    // (its first 255 characters), dropped and counted down.
    dir.write("NODELIST.010", dos(kHead) + std::string(100000, 'A') + "\r\n" +
                                  dos(",2,Second,Here,Sam_Second,1-555-0102,2400\n"));
    dir.write("tarvex.cfg", std::string(kAllOutputs));
    auto r = e2e::run_tarvex(dir, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Total Nodes Processed        = 4\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Nodes Deleted (Down)         = 1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("\rWarning: NODELIST.010 line 4 is longer than 255 characters"), std::string::npos) << r.err;
    expect_sound_outputs(dir);
}

TEST(BadInput, BinaryConfigurationIsReportedLineByLineAndTheRunCompletes) {
    TempDir dir;
    dir.write("NODELIST.010", dos(kHead));
    std::string cfg;
    for (int i = 0; i < 4000; ++i) cfg.push_back(static_cast<char>((i * 37 + 11) % 256 == 0x1a ? 1 : (i * 37 + 11) % 256));
    dir.write("tarvex.cfg", cfg);
    auto r = e2e::run_tarvex(dir, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Unknown verb in line:\n"), std::string::npos);
    EXPECT_NE(r.out.find(kDone), std::string::npos);
}

TEST(BadInput, IncludeChainStopsAtSixteenOpenFiles) {
    TempDir dir;
    dir.write("NODELIST.010", dos(kHead));
    for (int i = 0; i < 20; ++i) {
        char name[16], next[16];
        std::snprintf(name, sizeof name, "c%02d.cfg", i);
        std::snprintf(next, sizeof next, "c%02d.cfg", i + 1);
        dir.write(name, std::string("include ") + next + "\n");
    }
    auto r = e2e::run_tarvex(dir, {"-cc00.cfg", "-nNODELIST.010"});
    EXPECT_EQ(r.status, 0);
    std::string expected;
    for (int i = 0; i < 16; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "Processing Configuration File 'C%02d.CFG'\n", i);
        expected += line;
    }
    for (int i = 15; i >= 0; --i) {
        char line[64];
        std::snprintf(line, sizeof line, "Continuing Processing on File 'C%02d.CFG'\n", i);
        expected += line;
    }
    EXPECT_EQ(r.out.substr(0, expected.size()), expected);
    EXPECT_NE(r.out.find(kDone), std::string::npos);
}

TEST(BadInput, ConfigurationIncludingItselfTwiceIsReadAtMost256Times) {
    TempDir dir;
    dir.write("NODELIST.010", dos(kHead));
    dir.write("tarvex.cfg", "include tarvex.cfg\ninclude TARVEX.CFG\nversion7\n");
    auto r = e2e::run_tarvex(dir, {});
    EXPECT_EQ(r.status, 0);
    size_t reads = 0;
    for (size_t at = 0; (at = r.out.find("Processing Configuration File 'TARVEX.CFG'\n", at)) != std::string::npos; ++at)
        ++reads;
    EXPECT_EQ(reads, 256u);
    EXPECT_NE(r.out.find(kDone), std::string::npos);
    EXPECT_TRUE(dir.exists("NODEX.DAT"));
}

TEST(BadInput, DirectoryAsNodelistEndsTheRun) {
    TempDir dir;
    ASSERT_TRUE(mkdir_in(dir, "NODELIST.010"));
    auto r = e2e::run_tarvex(dir, {"-nNODELIST.010"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "\rCould not open Nodelist File 'NODELIST.010' - Exiting\n");

    // A directory as an extra list ends the run when its turn comes.
    dir.write("NODELIST.011", dos(kHead));
    dir.write("tarvex.cfg", "mylist NODELIST.010\n");
    r = e2e::run_tarvex(dir, {"-nNODELIST.011"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Processing Configuration File 'TARVEX.CFG'\n\nProcessing Nodelist File 'NODELIST.011'\n"
                     "\rZone  1, Region  1, Net     1\rZone  1, Region  1, Net   100"
                     "\rCould not open Nodelist File 'NODELIST.010' - Exiting\n");
}

TEST(BadInput, DirectoryAsConfigurationOrIncludedFileIsIgnored) {
    TempDir dir;
    dir.write("NODELIST.010", dos(kHead));
    ASSERT_TRUE(mkdir_in(dir, "conf.d"));
    auto r = e2e::run_tarvex(dir, {"-cconf.d"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("\nProcessing Nodelist File 'NODELIST.010'\n", 0), 0u) << r.out;

    dir.write("tarvex.cfg", "include conf.d\nnodelist\n");
    r = e2e::run_tarvex(dir, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Processing Configuration File 'TARVEX.CFG'\n"
                          "Continuing Processing on File 'TARVEX.CFG'\n",
                          0),
              0u)
        << r.out;
    EXPECT_TRUE(dir.exists("NODELIST.BBS"));
}

TEST(BadInput, DirectoryInPlaceOfAnOutput) {
    TempDir dir;
    dir.write("NODELIST.010", dos(kHead + ",1,First,Here,Fay_First,1-555-0101,9600\n"));
    dir.write("tarvex.cfg", "nodelist\n");
    ASSERT_TRUE(mkdir_in(dir, "NODELIST.BBS"));
    auto r = e2e::run_tarvex(dir, {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Processing Configuration File 'TARVEX.CFG'\nError opening output file\n");

    TempDir dir2;
    dir2.write("NODELIST.010", dos(kHead + ",1,First,Here,Fay_First,1-555-0101,9600\n"));
    dir2.write("tarvex.cfg", "version7\nversion6\nuserlist\n");
    ASSERT_TRUE(mkdir_in(dir2, "NODEX.DAT"));
    ASSERT_TRUE(mkdir_in(dir2, "FIDOUSER.LST"));
    r = e2e::run_tarvex(dir2, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Error opening NODEX.DAT - not generated\n"), std::string::npos) << r.out;
    // The sysop list is made after the completion message; FIDOUSER.$$1 is
    // a temporary file of the run and goes with the others.
    EXPECT_NE(r.out.find(kDone + "Sorting SYSOP names.\nError opening FIDOUSER.LST - not generated\n"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(dir2.exists("FIDOUSER.$$1"));
    // Without NODEX.DAT the Version 7 set is kept whole: no index either.
    EXPECT_FALSE(dir2.exists("NODEX.NDX"));
    EXPECT_FALSE(dir2.exists("SYSOP.NDX"));
    EXPECT_EQ(dir2.files(), (std::vector<std::string>{"NODELIST.010", "NODELIST.DAT", "NODELIST.IDX", "tarvex.cfg"}));
    expect_sound_outputs(dir2);
}

// Running as root, a file cannot be made unreadable by its mode: a path
// through a regular file (ENOTDIR) cannot be opened by anyone.
TEST(BadInput, PathsThatCannotBeOpened) {
    TempDir dir;
    dir.write("NODELIST.010", dos(kHead));
    auto r = e2e::run_tarvex(dir, {"-nNODELIST.010/X"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "\rCould not open Nodelist File 'NODELIST.010/X' - Exiting\n");

    r = e2e::run_tarvex(dir, {"-cNODELIST.010/tarvex.cfg", "-mNODELIST.010/X"});
    EXPECT_EQ(r.status, 0) << "an unopenable configuration is ignored, and with it the /m file";
    EXPECT_NE(r.out.find(kDone), std::string::npos);

    dir.write("tarvex.cfg", "include NODELIST.010/x.cfg\nmylist NODELIST.010/x.lst\n");
    r = e2e::run_tarvex(dir, {});
    EXPECT_EQ(r.status, 1);
    const std::string last = "\rCould not open Nodelist File 'NODELIST.010/x.lst' - Exiting\n";
    ASSERT_GE(r.out.size(), last.size());
    EXPECT_EQ(r.out.substr(r.out.size() - last.size()), last);
    EXPECT_EQ(r.out.rfind("Processing Configuration File 'TARVEX.CFG'\nContinuing Processing on File 'TARVEX.CFG'\n", 0),
              0u);
}

}  // namespace
