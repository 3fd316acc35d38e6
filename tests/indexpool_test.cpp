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
// the given pool limit; the child's console goes nowhere.  Its exit status.
int compile_in(const TempDir& dir, int32_t pool_limit, const std::vector<std::string>& args) {
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int nowhere = open("/dev/null", O_WRONLY);
        if (chdir(dir.path().c_str()) != 0 || nowhere < 0) _exit(126);
        dup2(nowhere, 1);
        dup2(nowhere, 2);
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

}  // namespace
