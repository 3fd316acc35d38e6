// The tarvex-dump command line: exit codes and what it prints.
#include <cstdio>
#include <sys/wait.h>

#include "cbt_fixture.h"
#include "nodex_compare.h"

using namespace cbt;

namespace {

// Runs the dump program as a child process and checks its exit status and its standard output. The
// index files are made in this process with the library and closed first, so that the child finds
// them complete on disk. Status 0 stands for success, 1 for an index with faults and 2 for a
// command that could not be carried out.
struct run_result {
    int status;
    std::string out;
};

// Runs the program through the shell, which splits args at spaces, and collects its standard
// output; error output is dropped. A status of -1 means that the pipe could not be opened or that
// the child did not exit normally, so it matches no expected code.
run_result run(const std::string& args) {
    std::string cmd = std::string(TARVEX_DUMP_BIN) + " " + args + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    run_result r{-1, ""};
    if (p == nullptr) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    // pclose waits for the child and returns a wait status, from which the exit code has to be
    // extracted.
    int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

class DumpTest : public CbtTest {
protected:
    // Forty node keys of 6 bytes and a point key of 8 need 40 * 18 + 20 = 740 bytes with their
    // 12-byte entries. A 512-byte block cannot hold that, so the leaf splits and the tree gets a
    // second level.
    std::string make_address_index() {
        EXPECT_EQ(cbinit(18, 512), 1);
        std::string p = path("NODEX.NDX");
        tree_handle* t = cbcreate(p.c_str(), nodex_compare, 512);
        for (int n = 0; n < 40; ++n) EXPECT_EQ(insert(t, addr_key(2, 250, n), n * 22), 1);
        EXPECT_EQ(insert(t, addr_key(2, 250, 3, 1), 999), 1);
        EXPECT_EQ(cbclose(t), 1);
        return p;
    }
};

TEST_F(DumpTest, CheckExitCodes) {
    std::string p = make_address_index();
    // A sound file is said to be so; the name tells its comparison.
    auto ok = run("check " + p);
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.out, p + ": sound, 41 keys, depth 2\n");

    auto bytes = read_file(p);
    bytes[24] ^= 0x10;  // parity
    std::string bad = path("BAD.NDX");
    write_file(bad, bytes);
    // The new file name is not that of the original index, so the comparison is given outright.
    auto r = run("check " + bad + " --keys address");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("control block: parity"), std::string::npos) << r.out;

    // Status 2 covers a missing file argument, an unknown comparison, an unknown command and a
    // file that does not exist.
    EXPECT_EQ(run("check").status, 2);
    EXPECT_EQ(run("check " + p + " --keys morse").status, 2);
    EXPECT_EQ(run("frobnicate " + p).status, 2);
    EXPECT_EQ(run("check " + path("absent")).status, 2);
}

TEST_F(DumpTest, DumpShowsControlBlockAndKeys) {
    std::string p = make_address_index();
    auto r = run("dump " + p + " --keys address");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("control block: block_size 512 root 3 last_block 3 first_leaf 1 last_leaf 2 free_head 0 depth 2"),
              std::string::npos)
        << r.out.substr(0, 300);
    EXPECT_NE(r.out.find("block 1: leaf left 0 right 2"), std::string::npos);
    EXPECT_NE(r.out.find("block 3: index left 0 right 0 key_count 1"), std::string::npos);
    EXPECT_NE(r.out.find("key 2:250/3.1"), std::string::npos) << "a point key";
    // Node 2 has item 2 * 22 = 44, and the newline makes sure that the key ends there.
    EXPECT_NE(r.out.find("item 44 key 2:250/2\n"), std::string::npos);

    // make_address_index left the library initialised, and a second cbinit without a reset would
    // fail.
    cbt_reset();
    ASSERT_EQ(cbinit(18, 512), 1);
    std::string s = path("SYSOP.NDX");
    tree_handle* t = cbcreate(s.c_str(), nullptr, 512);
    ASSERT_EQ(insert(t, K("Public, John Q"), 7), 1);
    ASSERT_EQ(insert(t, K("Caf\xE9 \"X\""), 8), 1);
    ASSERT_EQ(cbclose(t), 1);
    auto text = run("dump " + s);
    EXPECT_NE(text.out.find("key \"Public, John Q\""), std::string::npos) << text.out;
    // The byte 0xE9 is printed as an escape, and so is the quote, which would otherwise look like
    // the end of the key.
    EXPECT_NE(text.out.find("key \"Caf\\xE9 \\x22X\\x22\""), std::string::npos) << text.out;
    EXPECT_EQ(run("check " + s).status, 0);
    EXPECT_EQ(run("check " + s + " --keys text").status, 0);
}

}  // namespace
