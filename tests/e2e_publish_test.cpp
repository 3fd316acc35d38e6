// Whole runs in a directory that already holds last week's outputs: a run
// that fails, is stopped, finds nothing or runs beside another replaces
// nothing and leaves nothing behind; a run that completes replaces every
// output it was asked for, a set of node files only whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>
#include <vector>

#include "cbcheck.h"
#include "cbt.h"
#include "nodex_compare.h"
#include "support/e2e.h"

using e2e::big_list;
using e2e::TempDir;
using Names = std::vector<std::string>;

namespace {

const std::string kDone = "\rProcessing Completed Without Errors.\n\n";
const std::string kNothing = "\rNo entries found in the nodelist files - nothing replaced\n";
const char* const kAll = "node 1:100/5\nversion7\nversion6\nversion5\nuserlist\nnodelist\nmatrixprn\nmatrixtxt\n";

// Last week's list: other nets, other names than this week's.
std::string last_weeks_list() { return big_list(700, 40, false, 2); }

// Fills `dir` with last week's outputs of `config` and this week's list
// (NODELIST.010), and keeps a copy of everything in `saved`.
void last_week(const TempDir& dir, const TempDir& saved, const std::string& config, const std::string& list) {
    dir.write("tarvex.cfg", config);
    dir.write("NODELIST.003", last_weeks_list());
    auto r = e2e::run_tarvex(dir, {"/nNODELIST.003"});
    ASSERT_EQ(r.status, 0) << r.out;
    dir.write("NODELIST.010", list);
    saved.copy_from(dir.path());
}

// Every file as saved, nothing more, nothing less.
#define EXPECT_UNTOUCHED(saved, dir) EXPECT_EQ(e2e::compare_dirs((saved).path(), (dir)), Names{})

// The outputs of a complete run of `config` over `list`, made apart; returns
// what the run printed.
std::string reference(const TempDir& ref, const std::string& config, const std::string& list) {
    ref.write("tarvex.cfg", config);
    ref.write("NODELIST.003", last_weeks_list());
    ref.write("NODELIST.010", list);
    auto r = e2e::run_tarvex(ref, {"/nNODELIST.010"});
    EXPECT_EQ(r.status, 0) << r.out;
    return r.out;
}

size_t file_size(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

// Waits until `path` holds at least `bytes` bytes; false when the child
// ended first or a minute went by.
bool wait_for_size(e2e::Started& child, const std::string& path, size_t bytes) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
        struct stat st;
        if (::stat(path.c_str(), &st) == 0 && static_cast<size_t>(st.st_size) >= bytes) return true;
        if (child.ended()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// What a reader that opens the Version 7 files now finds: last week's set,
// byte for byte, and an index that passes the checker.
void expect_readers_see_last_week(const TempDir& saved, const TempDir& dir) {
    for (const char* name : {"NODEX.DAT", "NODEX.NDX", "SYSOP.NDX"})
        EXPECT_TRUE(dir.read(name) == saved.read(name)) << name << " changed while the run was going";
    auto v = cbt::check_index_file(dir.file("NODEX.NDX"), nodex_compare);
    EXPECT_TRUE(v.empty()) << v.front();
}

// ---- Failed and empty runs ----------------------------------------------

TEST(FailedRun, ReplacesNothingAndLeavesNothing) {
    // Bytes of a zip archive (header, then noise) renamed to a nodelist.
    std::string zip("PK\x03\x04\x14\x00\x00\x00\x08\x00", 10);
    std::mt19937 noise(12);
    for (int i = 0; i < 20000; ++i) zip.push_back(static_cast<char>(noise() & 0xFF));
    struct Case {
        const char* what;
        std::string list;
        const char* arg;
        std::string last_line;
    };
    const Case cases[] = {
        {"typo in /n", "", "/nNODELIST.632", "\rCould not open Nodelist File 'NODELIST.632' - Exiting\n"},
        {"empty list", "", "/nNODELIST.010", kNothing},
        {"comments only", e2e::dos(";A Nodelist for Friday\n;S all quiet\n;\n"), "/nNODELIST.010", kNothing},
        {"zip archive", zip, "/nNODELIST.010", kNothing},
        {"every entry down",
         e2e::dos(";A heading\nZone,1,Zed,Here,Zed_Coord,-Unpublished-,9600\n,1,B,C,Sy_Sop,-Unpublished-,300\n"),
         "/nNODELIST.010", kNothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir, saved;
        last_week(dir, saved, std::string(kAll) + "report\n", c.list);
        auto r = e2e::run_tarvex(dir, {c.arg});
        EXPECT_EQ(r.status, 1);
        ASSERT_GE(r.out.size(), c.last_line.size());
        EXPECT_EQ(r.out.substr(r.out.size() - c.last_line.size()), c.last_line) << r.out;
        EXPECT_EQ(r.out.find(kDone), std::string::npos);
        EXPECT_EQ(r.out.find("Network Size Report"), std::string::npos);
        EXPECT_EQ(r.out.find("Sorting SYSOP names"), std::string::npos);
        EXPECT_UNTOUCHED(saved, dir);
    }
    // Nothing but the messages: an empty list prints no progress at all.
    TempDir dir, saved;
    last_week(dir, saved, kAll, "");
    EXPECT_EQ(e2e::run_tarvex(dir, {"/nNODELIST.010"}).out,
              "Processing Configuration File 'TARVEX.CFG'\n\nProcessing Nodelist File 'NODELIST.010'\n" + kNothing);
}

TEST(FailedRun, OneEntryIsAList) {
    TempDir dir, saved;
    // The first line of a list is its heading, never an entry.
    last_week(dir, saved, "nodelist\n", e2e::dos(";A heading\nZone,1,Z,C,Zed_Coord,1-555-0001,9600\n"));
    auto r = e2e::run_tarvex(dir, {"/nNODELIST.010"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(kDone), std::string::npos);
    EXPECT_EQ(dir.read("NODELIST.BBS"), e2e::dos("ZONE 1 0 9600 Z 1-555-0001 C\n"));
}

// ---- A full disk ----------------------------------------------------------

// A tmpfs mounted on a directory for the life of the object.
class SmallDisk {
public:
    explicit SmallDisk(const TempDir& dir) : dir_(dir.path()) {
        auto r = e2e::run("/", {"mount", "-t", "tmpfs", "-o", "size=64m,mode=0755", "tmpfs", dir_});
        mounted_ = r.status == 0;
        why_ = r.err;
    }
    ~SmallDisk() {
        if (mounted_) e2e::run("/", {"umount", dir_});
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }

    size_t used() const {
        struct statvfs s;
        if (::statvfs(dir_.c_str(), &s) != 0) return 0;
        return static_cast<size_t>(s.f_blocks - s.f_bfree) * s.f_frsize;
    }
    // Room for `bytes` more (in whole pages) than the disk holds now.
    bool leave_room(size_t bytes) {
        size_t kib = (used() + bytes + 4095) / 4096 * 4;
        return e2e::run("/", {"mount", "-o", "remount,size=" + std::to_string(kib) + "k", dir_}).status == 0;
    }

private:
    std::string dir_;
    bool mounted_ = false;
    std::string why_;
};

struct DiskCase {
    const char* test_name;
    const char* config;
    std::vector<const char*> outputs;    // what the run writes
    bool sysop_list;                     // whether it sorts a raw sysop list
    std::vector<const char*> must_fail;  // outputs each the first to fail at some size
};

class FullDisk : public ::testing::TestWithParam<DiskCase> {};

TEST_P(FullDisk, EndsTheRunAndKeepsLastWeeksFilesAtEverySize) {
    const DiskCase& c = GetParam();
    // Long names make big records, but cut to a key they all look alike:
    // a sysop list wants names that stay unique.
    const std::string list = big_list(100, 300, !c.sysop_list, 10);
    TempDir ref;
    reference(ref, c.config, list);
    size_t peak = 0;  // bytes of temporaries at the fullest moment of the run
    for (const char* name : c.outputs) peak += file_size(ref.file(name));
    ASSERT_GT(peak, 200000u);
    if (c.sysop_list) {
        // The raw list (65 columns a line where FIDOUSER.LST has 60, nearly
        // every name unique) stays to the end, beside FIDOUSER.LST; a list
        // this small is sorted in memory, with no copy on the disk.
        size_t list_size = file_size(ref.file("FIDOUSER.LST"));
        peak += list_size / 62 * 67;
    }

    TempDir dir;
    SmallDisk disk(dir);
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (not root?): " << disk.why();
    TempDir saved;
    last_week(dir, saved, c.config, list);

    // Each size gives out at another point of the run: during the node
    // files, while the raw sysop list is written, at the last output.
    std::vector<std::string> failed;
    for (int eighths = 1; eighths <= 7; ++eighths) {
        SCOPED_TRACE(std::to_string(eighths) + "/8 of the room needed");
        ASSERT_TRUE(disk.leave_room(peak * static_cast<size_t>(eighths) / 8));
        auto r = e2e::run_tarvex(dir, {"/nNODELIST.010"});
        const std::string tail = r.out.substr(r.out.size() > 300 ? r.out.size() - 300 : 0);
        EXPECT_EQ(r.status, 1) << tail;
        const std::string full = std::string(": ") + std::strerror(ENOSPC);
        size_t at = r.out.rfind("\rError writing ");
        if (at != std::string::npos && r.out.find(full, at) != std::string::npos)
            failed.push_back(r.out.substr(at + 15, r.out.find(full, at) - at - 15));
        else if (r.out.find("Error sorting SYSOP names (") != std::string::npos && r.out.find(full) != std::string::npos)
            failed.push_back("the sort");
        else
            ADD_FAILURE() << "no disk full message: " << tail;
        EXPECT_UNTOUCHED(saved, dir);
    }
    // "A|B": either of them.
    for (const char* names : c.must_fail) {
        bool seen = false;
        std::string_view rest = names;
        while (!rest.empty()) {
            const std::string_view name = rest.substr(0, rest.find('|'));
            seen = seen || std::find(failed.begin(), failed.end(), name) != failed.end();
            rest.remove_prefix(std::min(rest.size(), name.size() + 1));
        }
        EXPECT_TRUE(seen) << names << " never failed: " << ::testing::PrintToString(failed);
    }

    // With room for all of it, the run replaces the set as if on any disk.
    ASSERT_TRUE(disk.leave_room(2 * peak + (1 << 20)));
    auto r = e2e::run_tarvex(dir, {"/nNODELIST.010"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(e2e::compare_dirs(ref.path(), dir), Names{});
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, FullDisk,
    ::testing::Values(DiskCase{"Listings", "nodelist\nmatrixprn\nmatrixtxt\n",
                               {"NODELIST.BBS", "MATRIX.PRN", "MATRIX.TXT"}, false,
                               {"NODELIST.BBS", "MATRIX.PRN", "MATRIX.TXT"}},
                      DiskCase{"Version6AndSysopList", "version6\nuserlist\n", {"NODELIST.DAT", "NODELIST.IDX", "FIDOUSER.LST"},
                               true, {"NODELIST.DAT", "FIDOUSER.$$1", "FIDOUSER.LST"}},
                      DiskCase{"Version5", "version5\n", {"NODELIST.SYS", "NODELIST.IDX"}, false, {"NODELIST.SYS"}},
                      // The helpers of the two indexes write them at once
                      // at the end: on a disk short of room either may be
                      // the one that gives out.
                      DiskCase{"Version7", "node 1:100/5\nversion7\nuserlist\n",
                               {"NODEX.DAT", "NODEX.NDX", "SYSOP.NDX"}, false,
                               {"NODEX.DAT", "NODEX.NDX|SYSOP.NDX"}},
                      // The raw lines wait in a side file while the list is
                      // read, and a failure there names NODEX.DTP: on the
                      // smallest disks it gives out before NODEX.DAT.
                      DiskCase{"Version7Plus", "node 1:100/5\nversion7\nuserlist\nv7plus\n",
                               {"NODEX.DAT", "NODEX.NDX", "SYSOP.NDX", "NODEX.DTP", "NODEX.PDX"}, false,
                               {"NODEX.DAT", "NODEX.DTP"}}),
    [](const ::testing::TestParamInfo<DiskCase>& info) { return std::string(info.param.test_name); });

// ---- Runs stopped from outside, and a second run beside one ---------------

const char* const kSignalConfig = "node 1:100/5\nversion7\nuserlist\nversion6\n";

// A list that takes the program a good part of a second.
std::string long_list() { return big_list(100, 300, false, 250); }

// A run long enough to act on while it goes, in a directory of last week's
// outputs, and the outputs it makes when nothing stops it.
class LongRun : public ::testing::Test {
protected:
    void SetUp() override {
        reference(ref_, kSignalConfig, list_);
        last_week(dir_, saved_, kSignalConfig, list_);
    }

    const std::string list_ = long_list();
    TempDir ref_, dir_, saved_;
};

TEST_F(LongRun, SignalsRemoveTheTemporariesAndReplaceNothing) {
    const size_t final_size = file_size(ref_.file("NODEX.DAT"));
    struct Case {
        int sig;
        int percent;  // of NODEX.DAT written when the signal is sent
    };
    for (const Case& c : {Case{SIGTERM, 5}, Case{SIGINT, 50}, Case{SIGHUP, 75}}) {
        SCOPED_TRACE(std::string(strsignal(c.sig)) + " at " + std::to_string(c.percent) + "%");
        TempDir dir;
        dir.copy_from(dir_.path());
        e2e::Started child(dir.path(), e2e::tarvex_argv({"/nNODELIST.010"}));
        ASSERT_TRUE(wait_for_size(child, dir.file(".tarvex-tmp.NODEX.DAT"), final_size * c.percent / 100))
            << "the run ended before the signal: " << child.wait().out.substr(0, 500);
        expect_readers_see_last_week(saved_, dir);
        child.signal(c.sig);
        auto r = child.wait();
        EXPECT_EQ(r.status, 128 + c.sig);
        EXPECT_UNTOUCHED(saved_, dir);
    }
}

TEST_F(LongRun, TheRunAfterAKilledOneRemovesItsLeftoversAndCompletes) {
    {
        e2e::Started child(dir_.path(), e2e::tarvex_argv({"/nNODELIST.010"}));
        ASSERT_TRUE(wait_for_size(child, dir_.file(".tarvex-tmp.NODEX.DAT"), file_size(ref_.file("NODEX.DAT")) / 2));
        child.signal(SIGKILL);
        EXPECT_EQ(child.wait().status, 128 + SIGKILL);
    }
    // The killed run could not clean up, but replaced nothing either.
    EXPECT_TRUE(dir_.exists(".tarvex-tmp.NODEX.DAT"));
    EXPECT_TRUE(dir_.exists(".tarvex-tmp.FIDOUSER.$$1"));
    for (const std::string& name : saved_.files()) EXPECT_TRUE(dir_.read(name) == saved_.read(name)) << name;

    auto r = e2e::run_tarvex(dir_, {"/nNODELIST.010"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(e2e::compare_dirs(ref_.path(), dir_), Names{});
}

TEST_F(LongRun, ASecondRunFindsTheDirectoryTakenAndTouchesNothing) {
    e2e::Started first(dir_.path(), e2e::tarvex_argv({"/nNODELIST.010"}));
    // Its first temporary exists only once it holds the lock.
    ASSERT_TRUE(wait_for_size(first, dir_.file(".tarvex-tmp.NODEX.DAT"), 1));
    auto second = e2e::run_tarvex(dir_, {"/nNODELIST.010"});
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.out, "Another Tarvex run is compiling in this directory - Exiting\n");
    expect_readers_see_last_week(saved_, dir_);

    auto r = first.wait();
    EXPECT_EQ(r.status, 0) << r.out.substr(0, 500);
    EXPECT_EQ(e2e::compare_dirs(ref_.path(), dir_), Names{});
    auto v = cbt::check_index_file(dir_.file("NODEX.NDX"), nodex_compare);
    EXPECT_TRUE(v.empty()) << v.front();
}

// ---- Outputs that cannot be made ------------------------------------------

TEST(IncompleteSet, KeepsItsOldFilesWholeAndSaysSo) {
    const std::string list = big_list(100, 30, false, 2);
    TempDir ref;
    const std::string ref_out = reference(ref, kAll, list);
    const std::string first_line = "Processing Configuration File 'TARVEX.CFG'\n";
    ASSERT_EQ(ref_out.rfind(first_line, 0), 0u);
    const std::string v7 = "Version 7 files (NODEX.DAT, NODEX.NDX, SYSOP.NDX)";
    const std::string v6 = "Version 6 files (NODELIST.DAT, NODELIST.IDX)";
    const std::string v5 = "Version 5 files (NODELIST.SYS, NODELIST.IDX)";
    const std::string kept = " not replaced, one of them was not generated - old files kept\n";

    struct Case {
        const char* what;
        const char* directory;  // made in the way of an output
        std::string messages;   // printed by open_outfiles
        Names kept_sets;
        Names old_files;        // the rest are this week's
    };
    const Case cases[] = {
        {"temporary NODELIST.IDX", ".tarvex-tmp.NODELIST.IDX",
         "Error opening NODELIST.IDX - NODELIST.DAT not generated\n"
         "Error opening NODELIST.IDX - NODELIST.SYS not generated\n",
         {v6, v5}, {"NODELIST.DAT", "NODELIST.IDX", "NODELIST.SYS"}},
        // NODELIST.IDX goes with NODELIST.SYS, the set that is complete.
        {"final NODELIST.DAT", "NODELIST.DAT", "Error opening NODELIST.DAT - not generated\n", {v6}, {}},
        {"temporary SYSOP.NDX", ".tarvex-tmp.SYSOP.NDX", "Error opening SYSOP.NDX - not generated\n", {v7},
         {"NODEX.DAT", "NODEX.NDX", "SYSOP.NDX"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string in_the_way = c.directory;
        TempDir dir, saved;
        last_week(dir, saved, kAll, list);
        std::filesystem::remove(dir.file(in_the_way));
        ASSERT_TRUE(std::filesystem::create_directory(dir.file(in_the_way)));
        auto r = e2e::run_tarvex(dir, {"/nNODELIST.010"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, first_line + c.messages + ref_out.substr(first_line.size()));
        std::string expected_err;
        for (const std::string& set : c.kept_sets) expected_err += set + kept;
        ASSERT_GE(r.err.size(), expected_err.size());
        EXPECT_EQ(r.err.substr(r.err.size() - expected_err.size()), expected_err);
        // The directory in the way stays: this program did not make it.
        EXPECT_TRUE(std::filesystem::is_directory(dir.file(in_the_way)));
        Names expected_files;
        for (const std::string& name : ref.files()) {
            if (name == in_the_way) continue;
            expected_files.push_back(name);
            bool old = std::find(c.old_files.begin(), c.old_files.end(), name) != c.old_files.end();
            std::string expected = (old ? saved : ref).read(name);
            // Without NODELIST.DAT, NODELIST.IDX is the Version 5 one.
            if (in_the_way == "NODELIST.DAT" && name == "NODELIST.IDX") expected[0] = 5;
            EXPECT_TRUE(dir.read(name) == expected) << name << (old ? " not kept" : " not this week's");
        }
        EXPECT_EQ(dir.files(), expected_files) << "no temporary left";
    }
}

}  // namespace
