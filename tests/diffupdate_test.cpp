// The weekly update end to end: a list, next week's list made from it, the
// diff between them packed the way networks send it; the run unpacks,
// applies, checks and compiles, and its outputs equal those of a run over
// next week's list itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "support/e2e.h"
#include "support/weekly.h"

using e2e::TempDir;

namespace {

#define REQUIRE_FAKETIME()                                                                   \
    do {                                                                                     \
        if (!e2e::file_exists("/usr/bin/faketime")) GTEST_SKIP() << "faketime is not installed"; \
    } while (0)

#define REQUIRE_ARCHIVES()                                                                         \
    do {                                                                                           \
        if (!weekly::archives_available())                                                         \
            GTEST_SKIP() << "built without the archive library (TARVEX_UNPACK=OFF): nothing to unpack"; \
    } while (0)

const std::string kConfig = "diffupdate\nnodelist\nversion7\nversion6\nreport\n";
const std::string kPlainConfig = "nodelist\nversion7\nversion6\nreport\n";
const std::string kConfigLine = "Processing Configuration File 'TARVEX.CFG'\n";

// The day number of each date is the one its list is named for.
e2e::Result run_on(const TempDir& dir, const char* date) {
    return e2e::run(dir.path(), {"/usr/bin/faketime", date, e2e::tarvex_bin()}, {"TZ=UTC"});
}

std::string applied(int diff, int from, const std::string& list) {
    std::string body = list.substr(list.find('\n') + 1);
    body.resize(body.find('\x1A'));
    char line[120];
    std::snprintf(line, sizeof line, "Applied NODEDIFF.%03d to NODELIST.%03d giving NODELIST.%03d (CRC %05u ok)\n", diff,
                  from, diff, static_cast<unsigned>(weekly::reference_crc(body)));
    return line;
}

void expect_no_temporary_file(const TempDir& dir) {
    for (const std::string& f : dir.files()) EXPECT_NE(f.rfind(".tarvex-in", 0), 0u) << f << " left behind";
}

// A run without diffupdate over `list` alone, named `name`: what the update
// must come to.
struct Reference {
    TempDir dir;
    e2e::Result result;
    Reference(const std::string& name, const std::string& list, const char* date) {
        dir.write(name, list);
        dir.write("tarvex.cfg", kPlainConfig);
        result = run_on(dir, date);
    }
    // Its standard output with the update's lines behind the configuration
    // line.
    std::string out_with(const std::string& update_lines) const {
        std::string out = result.out;
        EXPECT_EQ(out.rfind(kConfigLine, 0), 0u) << out;
        return out.insert(kConfigLine.size(), update_lines);
    }
};

struct Weeks {
    std::string w1 = weekly::generated_list(4, 300, 21);
    std::string w2 = weekly::next_week(w1, 11, 22);
    std::string w3 = weekly::next_week(w2, 18, 23);
};

TEST(DiffUpdate, UnpacksAppliesAndCompilesNextWeeksList) {
    REQUIRE_FAKETIME();
    REQUIRE_ARCHIVES();
    Weeks w;
    TempDir dir;
    dir.write("NODELIST.004", w.w1);
    dir.write("NODEDIFF.Z11", weekly::zip_archive({{"NODEDIFF.011", weekly::make_nodediff(w.w1, w.w2)}}));
    dir.write("tarvex.cfg", kConfig);
    e2e::Result r = run_on(dir, "2026-01-12 12:00:00");
    Reference ref("NODELIST.011", w.w2, "2026-01-12 12:00:00");

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, ref.out_with("Unpacked NODEDIFF.011 from NODEDIFF.Z11\n" + applied(11, 4, w.w2)));
    EXPECT_EQ(r.err, ref.result.err) << "no warning expected";
    EXPECT_TRUE(dir.read("NODELIST.011") == w.w2) << e2e::first_difference(w.w2, dir.read("NODELIST.011"));
    const std::vector<std::string> inputs = {"NODEDIFF.011", "NODEDIFF.Z11", "NODELIST.004", "NODELIST.011", "tarvex.cfg"};
    EXPECT_EQ(e2e::compare_dirs(ref.dir.path(), dir, inputs), std::vector<std::string>{});
    expect_no_temporary_file(dir);

    // The next run finds everything done: nothing unpacked, nothing applied.
    e2e::Result again = run_on(dir, "2026-01-12 12:00:00");
    EXPECT_EQ(again.out, ref.result.out);
    EXPECT_EQ(again.err, ref.result.err);
}

TEST(DiffUpdate, TwoWeeksOfDiffsInARow) {
    REQUIRE_FAKETIME();
    Weeks w;
    TempDir dir;
    dir.write("NODELIST.004", w.w1);
    dir.write("NODEDIFF.011", weekly::make_nodediff(w.w1, w.w2));
    dir.write("nodediff.018", weekly::make_nodediff(w.w2, w.w3));
    dir.write("tarvex.cfg", kConfig);
    e2e::Result r = run_on(dir, "2026-01-19 08:00:00");
    Reference ref("NODELIST.018", w.w3, "2026-01-19 08:00:00");

    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, ref.out_with(applied(11, 4, w.w2) + applied(18, 11, w.w3)));
    EXPECT_EQ(r.err, ref.result.err);
    EXPECT_EQ(dir.read("NODELIST.011"), w.w2);
    EXPECT_EQ(dir.read("NODELIST.018"), w.w3);
    EXPECT_EQ(e2e::compare_dirs(ref.dir.path(), dir,
                                {"NODEDIFF.011", "nodediff.018", "NODELIST.004", "NODELIST.011", "NODELIST.018",
                                 "tarvex.cfg"}),
              std::vector<std::string>{});
}

TEST(DiffUpdate, YearWrap) {
    REQUIRE_FAKETIME();
    std::string w1 = weekly::generated_list(362, 200, 31);
    std::string w2 = weekly::next_week(w1, 4, 32);
    TempDir dir;
    dir.write("NODELIST.362", w1);
    dir.write("NODEDIFF.004", weekly::make_nodediff(w1, w2));
    dir.write("tarvex.cfg", kConfig);
    e2e::Result r = run_on(dir, "2027-01-05 12:00:00");
    Reference ref("NODELIST.004", w2, "2027-01-05 12:00:00");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, ref.out_with(applied(4, 362, w2)));
    EXPECT_EQ(dir.read("NODELIST.004"), w2);
}

// A diff that does not apply is left as it is, with one message, and the
// newest list that exists is compiled as without the update.
struct Unusable {
    const char* what;
    std::string diff_name;
    std::string diff;
    std::string message;
};

TEST(DiffUpdate, DiffsThatDoNotApply) {
    REQUIRE_FAKETIME();
    Weeks w;
    std::string good = weekly::make_nodediff(w.w1, w.w2);
    // One added line changed in the diff: the list it gives is not the one
    // its first line vouches for.
    const std::string added = ",9000,Fresh_BBS_0,";
    ASSERT_NE(good.find(added), std::string::npos) << "next week's list should have gained a node";
    std::string corrupt = good, corrupt_w2 = w.w2;
    corrupt.replace(corrupt.find(added), added.size(), ",9000,Fresh_BBX_0,");
    corrupt_w2.replace(corrupt_w2.find(added), added.size(), ",9000,Fresh_BBX_0,");
    std::string corrupt_body = corrupt_w2.substr(corrupt_w2.find('\n') + 1);
    corrupt_body.resize(corrupt_body.size() - 1);
    char mismatch[200];
    std::snprintf(mismatch, sizeof mismatch,
                  "NODEDIFF.011 not applied to NODELIST.004: CRC mismatch: the new list's first line states %05u, its "
                  "contents give %05u\n",
                  static_cast<unsigned>(weekly::reference_crc(w.w2.substr(w.w2.find('\n') + 1, corrupt_body.size()))),
                  static_cast<unsigned>(weekly::reference_crc(corrupt_body)));
    std::string cut = good.substr(0, good.size() / 2);

    const Unusable cases[] = {
        {"a diff for another list", "NODEDIFF.018", weekly::make_nodediff(w.w2, w.w3),
         "NODEDIFF.018 not applied: its first line is not the first line of NODELIST.004, the newest list\n"},
        {"a corrupt diff", "NODEDIFF.011", corrupt, mismatch},
        {"a diff cut short", "NODEDIFF.011", cut, ""},
    };
    Reference ref("NODELIST.004", w.w1, "2026-01-12 12:00:00");
    for (const Unusable& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("NODELIST.004", w.w1);
        dir.write(c.diff_name, c.diff);
        dir.write("tarvex.cfg", kConfig);
        e2e::Result r = run_on(dir, "2026-01-12 12:00:00");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, ref.result.out);
        std::string messages = r.err.substr(ref.result.err.size());
        EXPECT_EQ(r.err.substr(0, ref.result.err.size()), ref.result.err);
        if (!c.message.empty())
            EXPECT_EQ(messages, c.message);
        else
            EXPECT_EQ(messages.rfind("NODEDIFF.011 not applied to NODELIST.004: ", 0), 0u) << messages;
        EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << messages;
        EXPECT_FALSE(dir.exists("NODELIST.011") || dir.exists("NODELIST.018")) << "no new list";
        expect_no_temporary_file(dir);
        EXPECT_EQ(dir.read(c.diff_name), c.diff) << "the diff is left as it is";
        EXPECT_EQ(e2e::compare_dirs(ref.dir.path(), dir, {c.diff_name, "tarvex.cfg"}), std::vector<std::string>{});
    }
}

// ---- Runs stopped during the update -----------------------------------------

TEST(StoppedUpdate, TheNextRunRemovesWhatAKilledUpdateLeftAndNothingElse) {
    TempDir dir;
    dir.write("NODELIST.010", e2e::big_list(100, 5, false));
    dir.write(".tarvex-in.NODELIST.123.99999", "half a list");
    dir.write(".tarvex-in-notours", "someone else's");
    ASSERT_TRUE(std::filesystem::create_directory(dir.file(".tarvex-in.NODELIST.124.99999")));
    e2e::Result r = e2e::run_tarvex(dir, {"/nNODELIST.010"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(dir.files(), (std::vector<std::string>{".tarvex-in-notours", "NODELIST.010"}));
    EXPECT_EQ(dir.read(".tarvex-in-notours"), "someone else's");
    EXPECT_TRUE(std::filesystem::is_directory(dir.file(".tarvex-in.NODELIST.124.99999")));
}

// Holds the child stopped at a moment when `path` exists; false when it
// went on past the point where `path` could still appear (`done` exists or
// the child ended) without the moment being caught.  A stopped child only
// handles a signal sent meanwhile when it is continued, so whatever is sent
// then meets `path` as it was.
bool stop_while_exists(e2e::Started& child, const std::string& path, const std::string& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
        if (child.ended() || e2e::file_exists(done)) return false;
        child.signal(SIGSTOP);
        int status = 0;
        if (::waitpid(child.pid(), &status, WUNTRACED) != child.pid() || !WIFSTOPPED(status)) return false;
        if (e2e::file_exists(path)) return true;
        child.signal(SIGCONT);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
}

TEST(StoppedUpdate, ASignalWhileAListIsUnpackedLeavesNothingBehind) {
    REQUIRE_ARCHIVES();
    // Near the largest member taken out, so that unpacking it takes a
    // while: comment lines, which pack small.
    std::string list;
    while (list.size() < (size_t{60} << 20)) list += ";A comment line of a long list\r\n";
    const std::string archive = weekly::zip_archive({{"NODELIST.011", list}});
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        bool caught = false;
        // The run is stopped by polling; a machine too busy to poll while
        // the member is written gets another try.
        for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
            TempDir dir;
            dir.write("NODELIST.Z11", archive);
            dir.write("tarvex.cfg", "diffupdate\nversion7\n");
            e2e::Started child(dir.path(), e2e::tarvex_argv({}));
            std::string temp = dir.file(".tarvex-in.NODELIST.011." + std::to_string(child.pid()));
            if (!stop_while_exists(child, temp, dir.file("NODELIST.011"))) continue;
            caught = true;
            child.signal(sig);
            child.signal(SIGCONT);
            e2e::Result r = child.wait();
            EXPECT_EQ(r.status, 128 + sig);
            EXPECT_EQ(dir.files(), (std::vector<std::string>{"NODELIST.Z11", "tarvex.cfg"}));
        }
        EXPECT_TRUE(caught) << "the run was never stopped while it unpacked";
    }
}

}  // namespace
