// The index files do not depend on the buffer pool: a whole run with the
// growing pool (every block of both index files held in memory, written at
// the close) and one with the fixed pool of 18 buffers (blocks pushed out and
// read back all through the run) must leave the same bytes in every file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cbt.h"
#include "support/e2e.h"
#include "support/genlist.h"
#include "tarvex.h"

using e2e::TempDir;

namespace {

constexpr int32_t kFixedPool = 0;
constexpr int32_t kGrowingPool = 256 << 20;

// Every output on, overrides, dialling and costs over several countries.
const char* const kAllOutputs =
    "node 1:100/5\ncountry 1\nmaxbaud 9600\n"
    "version7\nversion6\nversion5\nuserlist\nnodelist\nmatrixprn\nmatrixtxt\nreport\n"
    "phone 1:300/1 1-703-555-0301\npassword 1:100/1 SeCrEt12\ncm 100/201\nbaud 1:100/2 19200\n"
    "modem 1 HST\nmodem 2 V32B\n"
    "dial 9,/ 9,011-/\n    1-703-   /\n    1-800-   1-800-/\n    49-      00049-/#\nend\n"
    "cost 10 50\n1-703  0\n1-800  0 0\nend\n";

// The sysop index of every zone, and the address index of the own net
// only: another insertion order for each file.
const char* const kInterlistHost = "node 2:2400/5\nversion7\ninterlist\nhost\n";

// Runs the whole program in `dir` in a child process whose index library has
// the given pool limit; the child's standard output and error go to the
// files named (nowhere by default).  Its exit status.
int compile_in(const TempDir& dir, int32_t pool_limit, const std::vector<std::string>& args,
               const std::string& out_file = "/dev/null", const std::string& err_file = "/dev/null") {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        // One file for both: a console that shows both streams.
        const int err = err_file == out_file ? dup(out) : open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (chdir(dir.path().c_str()) != 0 || out < 0 || err < 0) _exit(126);
        dup2(out, 1);
        dup2(err, 2);
        cbt_reset();
        cbpoollimit(pool_limit);
        std::vector<std::string> store{"tarvex"};
        store.insert(store.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& s : store) argv.push_back(s.data());
        argv.push_back(nullptr);
        const int status = tarvex::tarvex_main(static_cast<int>(store.size()), argv.data());
        std::fflush(stdout);
        _exit(status);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct Inputs {
    std::vector<std::pair<std::string, std::string>> files;  // name, bytes
    std::vector<std::string> args;
};

// Compiles the inputs with both pools and compares the exit statuses and
// every file.  After a complete run both index files must be at least
// `min_blocks` blocks, so that the fixed pool of 18 really had to push
// blocks out.  The exit status of the runs.
int expect_same_files(const Inputs& in, size_t min_blocks) {
    TempDir fixed, growing;
    for (const TempDir* d : {&fixed, &growing})
        for (const auto& [name, bytes] : in.files) d->write(name, bytes);
    const int status = compile_in(fixed, kFixedPool, in.args);
    EXPECT_EQ(compile_in(growing, kGrowingPool, in.args), status);
    if (status == 0) {
        for (const char* index : {"NODEX.NDX", "SYSOP.NDX"}) {
            EXPECT_TRUE(fixed.exists(index)) << index;
            EXPECT_GE(fixed.read(index).size(), min_blocks * 512) << index;
        }
    }
    std::string problems;
    for (const std::string& p : e2e::compare_dirs(fixed.path(), growing)) problems += p + "\n";
    EXPECT_EQ(problems, "");
    return status;
}

std::string shared_dir() { return std::string(TARVEX_SOURCE_DIR) + "/../shared"; }

TEST(IndexPool, ExampleNetworkGivesTheSameFiles) {
    Inputs in;
    const std::string examples = std::string(TARVEX_SOURCE_DIR) + "/examples";
    for (const auto& ent : std::filesystem::directory_iterator(examples))
        if (ent.is_regular_file())
            in.files.emplace_back(ent.path().filename().string(), e2e::read_file(ent.path().string()));
    EXPECT_EQ(expect_same_files(in, 1), 0);
}

struct Generated {
    uint64_t seed;
    long entries;
    const char* config;
};

void PrintTo(const Generated& g, std::ostream* os) { *os << "seed " << g.seed << ", " << g.entries << " entries"; }

class IndexPoolGenerated : public ::testing::TestWithParam<Generated> {};

// Points, sysop names of every length from 1 to 60 (past the 50 a sysop key
// keeps), names repeated in another case, bytes above 0x7F.
TEST_P(IndexPoolGenerated, GivesTheSameFiles) {
    const Generated& g = GetParam();
    genlist::Options o;
    o.seed = g.seed;
    o.entries = g.entries;
    o.zones = 4;
    Inputs in;
    in.files = {{"NODELIST.050", genlist::nodelist(o)}, {"tarvex.cfg", g.config}};
    in.args = {"/nNODELIST.050"};
    EXPECT_EQ(expect_same_files(in, 100), 0);
}

INSTANTIATE_TEST_SUITE_P(Lists, IndexPoolGenerated,
                         ::testing::Values(Generated{1, 12000, kAllOutputs}, Generated{2, 12000, kInterlistHost}),
                         [](const ::testing::TestParamInfo<Generated>& info) {
                             return "Seed" + std::to_string(info.param.seed);
                         });

TEST(IndexPool, RealNodelistsGiveTheSameFiles) {
    const std::string real = shared_dir() + "/corpus/real";
    if (!e2e::file_exists(real)) GTEST_SKIP() << "no ../shared/corpus/real beside the project: the real nodelists are skipped";
    int lists = 0, complete = 0;
    for (const auto& ent : std::filesystem::directory_iterator(real)) {
        const std::string name = ent.path().filename().string();
        if (!ent.is_regular_file() || name.ends_with(".md")) continue;
        SCOPED_TRACE(name);
        Inputs in;
        in.files = {{name, e2e::read_file(ent.path().string())}, {"tarvex.cfg", kAllOutputs}};
        in.args = {"/n" + name};
        // A list that keeps no entry (retrox.070: every phone unpublished)
        // ends with status 1 and leaves nothing new; both runs must agree.
        if (expect_same_files(in, 1) == 0) ++complete;
        ++lists;
    }
    EXPECT_GT(lists, 0) << "no nodelist in " << real;
    EXPECT_GT(complete, 0) << "no complete run over the lists of " << real;
}

// ---- Refused address keys ---------------------------------------------

// With the growing pool NODEX.NDX is written by a helper process, and the
// keys it refuses are told by the set this process keeps; with the fixed
// pool the index is in this process and the library itself refuses them.
// The console must be the same byte for byte, the refusals printed at their
// place among the progress lines.

std::string entry(const char* keyword, int number) {
    return std::string(keyword) + "," + std::to_string(number) + ",Board,City,Sy_Sop,1-555-" +
           std::to_string(1000 + number % 9000) + ",9600,CM\n";
}

std::string nodes(int from, int to) {
    std::string s;
    for (int n = from; n <= to; ++n) s += entry("", n);
    return s;
}

// Nodes and points in and out of address order, and the same addresses
// again: at once, after a few keys, and thousands of keys later.
std::string refusals_list() {
    std::string s = ";A Refusals\n" + entry("Zone", 1) + entry("Host", 100) + entry("", 0) + nodes(1, 7) +
                    entry("", 7) + nodes(8, 9) + entry("", 3) + entry("", 10) + entry("Point", 1) +
                    entry("Point", 2) + entry("", 11) + entry("Point", 1) + nodes(12, 400);
    // Net 150 comes after net 300, below every key so far: some 4000 of its
    // keys are gathered before they join the others.
    s += entry("Host", 300) + nodes(1, 5000) + entry("Host", 150) + nodes(1, 5000) + entry("", 20) + entry("", 4500);
    s += entry("Host", 100) + entry("", 5) + entry("Host", 200) + entry("", 0) + entry("", 1) + entry("", 1);
    return e2e::dos(s);
}

// The refusals on the console, in order: the error code's text and the
// address.
std::vector<std::string> refusals_in(const std::string& console) {
    static const std::string head = "context: inserting key into node, function: cbinsert\n";
    static const std::string tail = "\n\n Nodex.NDX failure at: ";
    std::vector<std::string> found;
    for (size_t at = console.find(head); at != std::string::npos; at = console.find(head, at + 1)) {
        const size_t text = at + head.size(), text_end = console.find(tail, text);
        if (text_end == std::string::npos) break;
        const std::string error = console.substr(text, text_end - text);
        const size_t addr = text_end + tail.size(), addr_end = console.find('\n', addr);
        if (addr_end == std::string::npos) break;
        const std::string address = console.substr(addr, addr_end - addr);
        const bool address_like =
            !address.empty() && address.find_first_not_of("-0123456789:/.") == std::string::npos;
        if (!address_like) continue;
        if (error == "duplicate key not allowed") found.push_back("17 " + address);
        else if (error == "duplicate key/item pair") found.push_back("18 " + address);
    }
    return found;
}

struct RefusalCase {
    const char* name;
    const char* config;
    std::vector<std::string> refusals;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class IndexPoolRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(IndexPoolRefusals, GiveTheSameConsoleAndFiles) {
    const RefusalCase& c = GetParam();
    TempDir fixed, growing, console;
    for (const TempDir* d : {&fixed, &growing}) {
        d->write("NODELIST.050", refusals_list());
        d->write("tarvex.cfg", c.config);
    }
    ASSERT_EQ(compile_in(fixed, kFixedPool, {}, console.file("fixed.out"), console.file("fixed.err")), 0);
    ASSERT_EQ(compile_in(growing, kGrowingPool, {}, console.file("growing.out"), console.file("growing.err")), 0);
    EXPECT_EQ(refusals_in(console.read("fixed.out")), c.refusals);
    EXPECT_TRUE(console.read("growing.out") == console.read("fixed.out"))
        << "the consoles differ; the refusals with the growing pool: "
        << ::testing::PrintToString(refusals_in(console.read("growing.out")));
    EXPECT_EQ(console.read("growing.err"), console.read("fixed.err"));
    std::string problems;
    for (const std::string& p : e2e::compare_dirs(fixed.path(), growing)) problems += p + "\n";
    EXPECT_EQ(problems, "");
}

// Every entry of the list has a NODEX.DAT record of its own, so every
// refusal but those of the host rule is 17.  A point's key holds its own
// number with 0 behind it unless it is keyed under its boss: 1:100/1.0 is
// then listed twice, and is never the six-byte 1:100/1 of node 1.  With the
// host rule an entry outside net 100 has no record and takes the item of
// its Host's: listed twice there, or as ",0" behind the Host, it is refused
// as the same key and item, 18.
INSTANTIATE_TEST_SUITE_P(
    Configs, IndexPoolRefusals,
    ::testing::Values(
        RefusalCase{"PointsByNumber",
                    "node 1:100/5\nversion7\nuserlist\n",
                    {"17 1:100/0.0", "17 1:100/7.0", "17 1:100/3.0", "17 1:100/1.0", "17 1:150/20.0",
                     "17 1:150/4500.0", "17 1:100/0.0", "17 1:100/5.0", "17 1:200/0.0", "17 1:200/1.0"}},
        RefusalCase{"PointsUnderTheirBoss",
                    "node 1:100/5\nversion7\npoints4d\n",
                    {"17 1:100/0.0", "17 1:100/7.0", "17 1:100/3.0", "17 1:150/20.0", "17 1:150/4500.0",
                     "17 1:100/0.0", "17 1:100/5.0", "17 1:200/0.0", "17 1:200/1.0"}},
        RefusalCase{"HostRule",
                    "node 1:100/5\nversion7\nhost\n",
                    {"17 1:100/0.0", "17 1:100/7.0", "17 1:100/3.0", "17 1:100/1.0", "18 1:150/20.0",
                     "18 1:150/4500.0", "17 1:100/0.0", "17 1:100/5.0", "18 1:200/0.0", "18 1:200/1.0"}}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// ---- The console ----------------------------------------------------------

// With the growing pool the progress lines and the refusals are printed by
// the thread that writes NODEX.DAT, behind the line processor; whatever the
// line processor prints itself (the comments it copies, the messages of a
// merged file, warnings on standard error) must still come at its place.
// Both streams go to one file, as on a console that shows both.
TEST(IndexPool, AConsoleOfBothStreamsShowsEverythingInItsPlace) {
    std::string list = ";A Console\n" + entry("Zone", 1) + entry("Host", 100) + nodes(1, 300) + ";S between nodes\n" +
                       entry("", 301).substr(0, 20) + std::string(300, 'x') + "\n" + entry("", 40000) +
                       entry("", 5) + entry("Host", 200) + nodes(1, 1500) + ";S near the zone's end\n" +
                       entry("Zone", 2) + entry("Host", 7) + nodes(1, 900) + entry("", 70000) + entry("", 3);
    std::string extra = ";A Extra\n" + entry("Host", 300) + nodes(1, 700) + ";S in the merged file\n" + entry("", 99999) +
                        entry("", 2);
    TempDir fixed, growing, console;
    for (const TempDir* d : {&fixed, &growing}) {
        d->write("NODELIST.050", e2e::dos(list));
        d->write("EXTRA.LST", e2e::dos(extra));
        d->write("tarvex.cfg", "node 1:100/5\nversion7\nuserlist\ncomments\nmylist EXTRA.LST\n");
    }
    ASSERT_EQ(compile_in(fixed, kFixedPool, {}, console.file("fixed.out"), console.file("fixed.out")), 0);
    ASSERT_EQ(compile_in(growing, kGrowingPool, {}, console.file("growing.out"), console.file("growing.out")), 0);
    const std::string shown = console.read("fixed.out");
    // What the list is made to show, in the order it must show it.
    size_t at = 0;
    for (const char* part : {";S between nodes", "line 305 is longer", "number 40000", "17 ", "Adding Nodelist File",
                             ";S in the merged file", "number 99999", "Returning to finish file", "Zone  2, Region  2",
                             "number 70000", "Processing Completed"}) {
        const std::string want = std::string_view(part) == "17 " ? " Nodex.NDX failure at: 1:100/5.0" : part;
        const size_t found = shown.find(want, at);
        ASSERT_NE(found, std::string::npos) << want << " missing or out of order in:\n" << shown;
        at = found;
    }
    EXPECT_TRUE(console.read("growing.out") == shown) << "the consoles differ:\n" << console.read("growing.out");
}

}  // namespace
