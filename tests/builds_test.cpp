// The two builds of the program, the ordinary one and the one for 32-bit
// x86, are the same sources compiled for another word size.  Run over the
// same input they must write the same bytes into every file and print the
// same console text; any difference points at a width assumption, an
// uninitialised byte or undefined behaviour in the sources.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "support/e2e.h"

using e2e::TempDir;

namespace {

#ifdef TARVEX_I386_BIN
const char* const kI386Bin = TARVEX_I386_BIN;
#else
const char* const kI386Bin = nullptr;
#endif

#define REQUIRE_I386_BUILD()                                                                         \
    do {                                                                                             \
        if (!kI386Bin)                                                                               \
            GTEST_SKIP() << "tarvex-i386 is not built (this compiler cannot target 32-bit x86): "   \
                            "the two builds cannot be compared";                                     \
    } while (0)

std::string shared_dir() { return std::string(TARVEX_SOURCE_DIR) + "/../shared"; }

// Every difference between two finished runs: exit status, standard output,
// standard error, and each file of the first run's directory that is missing,
// changed or extra in the second.  Empty when the runs agree byte for byte.
std::vector<std::string> run_differences(const e2e::Result& first, const std::string& first_dir,
                                         const e2e::Result& second, const TempDir& second_dir) {
    std::vector<std::string> problems;
    if (first.status != second.status)
        problems.push_back("exit status: " + std::to_string(first.status) + " against " +
                           std::to_string(second.status));
    std::string d = e2e::first_difference(first.out, second.out);
    if (!d.empty()) problems.push_back("stdout: " + d);
    d = e2e::first_difference(first.err, second.err);
    if (!d.empty()) problems.push_back("stderr: " + d);
    for (const std::string& p : e2e::compare_dirs(first_dir, second_dir)) problems.push_back(p);
    return problems;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text;
}

// The first bytes of an ELF file say its class and machine: 32-bit x86 is
// class 1, machine 3.  Guards against comparing a build with itself.
bool is_i386_executable(const std::string& path) {
    std::string head = e2e::read_file(path).substr(0, 20);
    return head.size() == 20 && head.compare(0, 4, "\x7f" "ELF") == 0 && head[4] == 1 && head[18] == 3 &&
           head[19] == 0;
}

// A directory prepared once and copied for each build, so that both start
// from exactly the same files.
struct Case {
    std::vector<std::pair<std::string, std::string>> files;  // name, bytes
    std::vector<std::string> args;
};

void load_dir(Case& c, const std::string& dir) {
    for (const auto& ent : std::filesystem::directory_iterator(dir))
        if (ent.is_regular_file())
            c.files.emplace_back(ent.path().filename().string(), e2e::read_file(ent.path().string()));
}

// Outputs of the full configurations.
const std::vector<std::string> kFullOutputs = {"NODEX.DAT",    "NODEX.NDX",    "SYSOP.NDX",  "NODELIST.DAT",
                                               "NODELIST.SYS", "NODELIST.IDX", "NODELIST.BBS", "MATRIX.PRN",
                                               "MATRIX.TXT",   "FIDOUSER.LST"};
// Those that hold bytes whatever the list keeps (header records, control
// blocks, page headings): the own-zone options over the real lists, most of
// which belong to zones that gating leaves out of the node files.
const std::vector<std::string> kHeaderOutputs = {"NODEX.NDX",    "SYSOP.NDX",  "NODELIST.DAT",
                                                 "NODELIST.SYS", "NODELIST.IDX", "MATRIX.PRN", "MATRIX.TXT"};

// Runs both builds over the case and reports every difference.  `outputs`
// must exist after the ordinary build's run; those that hold bytes are
// added to `filled`.
// A list none of whose entries has a dialable phone (retrox.070 lists only
// "Unpublished") keeps no entry: such a run replaces nothing and ends with
// status 1, and both builds must still agree on it.
void expect_same_runs(const Case& c, const std::vector<std::string>& outputs, std::set<std::string>& filled,
                      bool keeps_entries = true) {
    ASSERT_TRUE(is_i386_executable(kI386Bin)) << kI386Bin << " is not a 32-bit x86 program";
    TempDir native_dir, i386_dir;
    for (const auto& [name, bytes] : c.files) {
        native_dir.write(name, bytes);
        i386_dir.write(name, bytes);
    }
    std::vector<std::string> native_argv{e2e::tarvex_bin()}, i386_argv{kI386Bin};
    native_argv.insert(native_argv.end(), c.args.begin(), c.args.end());
    i386_argv.insert(i386_argv.end(), c.args.begin(), c.args.end());
    e2e::Result native = e2e::run(native_dir.path(), native_argv);
    e2e::Result x86_32 = e2e::run(i386_dir.path(), i386_argv);

    if (keeps_entries) {
        ASSERT_EQ(native.status, 0) << native.out.substr(0, 2000);
        EXPECT_NE(native.out.find("Processing Completed Without Errors."), std::string::npos) << native.out.substr(0, 2000);
        EXPECT_NE(native.out.find("Network Size Report:"), std::string::npos);
        for (const std::string& name : outputs) {
            EXPECT_TRUE(native_dir.exists(name)) << name << " was not written";
            if (!native_dir.read(name).empty()) filled.insert(name);
        }
    } else {
        EXPECT_EQ(native.status, 1) << native.out.substr(0, 2000);
        EXPECT_NE(native.out.find("No entries found in the nodelist files - nothing replaced"), std::string::npos)
            << native.out.substr(0, 2000);
        for (const std::string& name : outputs) EXPECT_FALSE(native_dir.exists(name)) << name << " was written";
    }
    std::vector<std::string> problems = run_differences(native, native_dir.path(), x86_32, i386_dir);
    EXPECT_TRUE(problems.empty()) << "tarvex and tarvex-i386 differ:\n" << joined(problems);
}

// Two runs that both wrote nothing would pass as identical: every output
// named must have held bytes in at least one run.
void expect_filled(const std::vector<std::string>& outputs, const std::set<std::string>& filled) {
    for (const std::string& name : outputs) EXPECT_TRUE(filled.count(name)) << name << " was empty in every run";
}

void expect_same_runs_filled(const Case& c, const std::vector<std::string>& outputs) {
    std::set<std::string> filled;
    expect_same_runs(c, outputs, filled);
    expect_filled(outputs, filled);
}

// Every output on, the own zone known, overrides, dialling and costs that
// touch numbers of several countries.
const char* kAllOutputsConfig =
    "node 1:100/5\n"
    "country 1\n"
    "maxbaud 9600\n"
    "version7\n"
    "version6\n"
    "version5\n"
    "userlist\n"
    "nodelist\n"
    "matrixprn\n"
    "matrixtxt\n"
    "report\n"
    "comments\n"
    "phone 1:300/1 1-703-555-0301\n"
    "phone 2:2400/20 49-30-555-0100\n"
    "password 1:100/1 SeCrEt12\n"
    "password 1/1 averyveryverylongsessionpassword\n"
    "cm 100/201\n"
    "cm 2:2/0\n"
    "baud 1:100/2 19200\n"
    "baud 2:2400/20 2400\n"
    "modem 1 HST\n"
    "modem 2 V32B\n"
    "modem 3 V34\n"
    "modem 4 ISDN\n"
    "dial 9,/ 9,011-/\n"
    "    1-703-   /\n"
    "    1-800-   1-800-/\n"
    "    49-      00049-/#\n"
    "end\n"
    "cost 10 50\n"
    "1-703  0\n"
    "1-800  0 0\n"
    "49     30 5\n"
    "end\n";

// The other branch of several rules: only the own zone in the sysop index,
// zone gating, coordinators only outside the own net, no dashes in
// NODELIST.BBS, a foreign country with its own dialling.
const char* kOwnZoneConfig =
    "node 2:280/1\n"
    "country 31\n"
    "version7\n"
    "version6\n"
    "version5\n"
    "interlist\n"
    "gated\n"
    "host\n"
    "ozone\n"
    "nodash\n"
    "nodelist\n"
    "fidoprn\n"
    "fidotxt\n"
    "report\n"
    "phone 280/2 31-20-555-1212\n"
    "password 2:280/3 ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\n"
    "baud 280/4 300\n"
    "cm 5\n"
    "modem 1 V32\n"
    "modem 2 XA\n"
    "dial 0/ 00/\n"
    "  31-20- /\n"
    "end\n"
    "cost 5 99\n"
    "31 7\n"
    "end\n";

TEST(TwoBuilds, ExampleNetwork) {
    REQUIRE_I386_BUILD();
    Case c;
    load_dir(c, std::string(TARVEX_SOURCE_DIR) + "/examples");
    ASSERT_FALSE(c.files.empty());
    expect_same_runs_filled(c, kFullOutputs);
}

TEST(TwoBuilds, ExampleNetworkWithSwitches) {
    REQUIRE_I386_BUILD();
    Case c;
    load_dir(c, std::string(TARVEX_SOURCE_DIR) + "/examples");
    c.args = {"-b14400", "/x", "extra", "/nnodelist.050"};
    expect_same_runs_filled(c, kFullOutputs);
}

// The Version 7+ files: lines, links and a phone index built from sorts and
// offsets, on either build the same.
TEST(TwoBuilds, ExampleNetworkVersion7Plus) {
    REQUIRE_I386_BUILD();
    Case c;
    load_dir(c, std::string(TARVEX_SOURCE_DIR) + "/examples");
    for (auto& [name, bytes] : c.files)
        if (name == "tarvex.cfg") bytes += "v7plus\n";
    std::vector<std::string> outputs = kFullOutputs;
    outputs.insert(outputs.end(), {"NODEX.DTP", "NODEX.PDX"});
    expect_same_runs_filled(c, outputs);
}

void real_nodelists(const char* config, const std::vector<std::string>& args,
                    const std::vector<std::string>& outputs) {
    std::string real = shared_dir() + "/corpus/real";
    if (!e2e::file_exists(real)) GTEST_SKIP() << "no ../shared/corpus/real beside the project: the real nodelists are skipped";
    int lists = 0;
    std::set<std::string> filled;  // over all lists: a tiny list may keep no entry at all
    for (const auto& ent : std::filesystem::directory_iterator(real)) {
        std::string name = ent.path().filename().string();
        if (!ent.is_regular_file() || name.ends_with(".md")) continue;
        SCOPED_TRACE(name);
        Case c;
        c.files = {{name, e2e::read_file(ent.path().string())}, {"tarvex.cfg", config}};
        c.args = args;
        c.args.push_back("/n" + name);
        expect_same_runs(c, outputs, filled, name != "retrox.070");
        ++lists;
    }
    EXPECT_GT(lists, 0) << "no nodelist in " << real;
    expect_filled(outputs, filled);
}

TEST(TwoBuilds, RealNodelistsAllOutputs) {
    REQUIRE_I386_BUILD();
    real_nodelists(kAllOutputsConfig, {}, kFullOutputs);
}

TEST(TwoBuilds, RealNodelistsOwnZoneOptions) {
    REQUIRE_I386_BUILD();
    real_nodelists(kOwnZoneConfig, {"/b2400"}, kHeaderOutputs);
}

struct Generated {
    int seed;
    const char* config;
    const char* zones;
};

// Shown in the test's name as CTest lists it.
void PrintTo(const Generated& g, std::ostream* os) { *os << "seed " << g.seed << ", " << g.zones << " zones"; }

class TwoBuildsGenerated : public ::testing::TestWithParam<Generated> {};

TEST_P(TwoBuildsGenerated, ListOf40000Entries) {
    REQUIRE_I386_BUILD();
    std::string gen = shared_dir() + "/tools/gen_nodelist.py";
    if (!e2e::file_exists(gen)) GTEST_SKIP() << "no ../shared/tools/gen_nodelist.py beside the project: the generated list is skipped";
    const Generated& p = GetParam();
    TempDir work;
    e2e::Result g = e2e::run(work.path(), {"python3", gen, "--entries", "40000", "--seed", std::to_string(p.seed),
                                           "--zones", p.zones, "--points", "--nasty", "-o", "NODELIST.200"});
    ASSERT_EQ(g.status, 0) << g.err;
    Case c;
    c.files = {{"NODELIST.200", work.read("NODELIST.200")}, {"tarvex.cfg", p.config}};
    c.args = {"/nNODELIST.200"};
    expect_same_runs_filled(c, kFullOutputs);
}

INSTANTIATE_TEST_SUITE_P(Seeds, TwoBuildsGenerated,
                         ::testing::Values(Generated{9, kAllOutputsConfig, "6"}, Generated{10, kOwnZoneConfig, "6"},
                                           Generated{11, kAllOutputsConfig, "40"}),
                         [](const ::testing::TestParamInfo<Generated>& info) {
                             return "Seed" + std::to_string(info.param.seed);
                         });

// The comparison itself must see every kind of difference, or the tests
// above could pass over two builds that disagree.
class RunDifferences : public ::testing::Test {
protected:
    void SetUp() override {
        for (const TempDir* d : {&first_, &second_}) {
            d->write("NODEX.DAT", std::string("\x01\x00\x64\x00\x05\x00", 6));
            d->write("MATRIX.TXT", "Page 1\r\n");
        }
        run_.status = 0;
        run_.out = "\rProcessing Completed Without Errors.\n\n";
        run_.err = "Tarvex [1.01]\n";
    }
    std::vector<std::string> differences(const e2e::Result& second) const {
        return run_differences(run_, first_.path(), second, second_);
    }

    TempDir first_, second_;
    e2e::Result run_;
};

TEST_F(RunDifferences, NoneBetweenEqualRuns) { EXPECT_EQ(joined(differences(run_)), ""); }

TEST_F(RunDifferences, ChangedByte) {
    second_.write("NODEX.DAT", std::string("\x01\x00\x64\x01\x05\x00", 6));
    auto d = differences(run_);
    ASSERT_EQ(d.size(), 1u) << joined(d);
    EXPECT_EQ(d[0].rfind("NODEX.DAT: first difference at byte 3", 0), 0u) << d[0];
}

TEST_F(RunDifferences, MissingFile) {
    std::filesystem::remove(second_.file("MATRIX.TXT"));
    auto d = differences(run_);
    ASSERT_EQ(d.size(), 1u) << joined(d);
    EXPECT_EQ(d[0], "MATRIX.TXT: missing");
}

TEST_F(RunDifferences, ExtraFile) {
    second_.write("FIDOUSER.$$1", "");
    auto d = differences(run_);
    ASSERT_EQ(d.size(), 1u) << joined(d);
    EXPECT_EQ(d[0], "FIDOUSER.$$1: not expected");
}

TEST_F(RunDifferences, DifferentStdout) {
    e2e::Result other = run_;
    other.out = "\rProcessing Completed Without Errors.\n";
    auto d = differences(other);
    ASSERT_EQ(d.size(), 1u) << joined(d);
    EXPECT_EQ(d[0].rfind("stdout: first difference at byte 38", 0), 0u) << d[0];
}

TEST_F(RunDifferences, DifferentStderr) {
    e2e::Result other = run_;
    other.err = "Tarvex [1.02]\n";
    auto d = differences(other);
    ASSERT_EQ(d.size(), 1u) << joined(d);
    EXPECT_EQ(d[0].rfind("stderr: first difference at byte 11", 0), 0u) << d[0];
}

TEST_F(RunDifferences, DifferentExitStatus) {
    e2e::Result other = run_;
    other.status = 1;
    auto d = differences(other);
    ASSERT_EQ(d.size(), 1u) << joined(d);
    EXPECT_EQ(d[0], "exit status: 0 against 1");
}

TEST(I386Check, TellsTheBuildsApart) {
    REQUIRE_I386_BUILD();
    // The second build exists only where the ordinary one is 64-bit x86.
    EXPECT_FALSE(is_i386_executable(e2e::tarvex_bin())) << "the ordinary build is taken for a 32-bit x86 program";
    EXPECT_TRUE(is_i386_executable(kI386Bin));
}

}  // namespace
