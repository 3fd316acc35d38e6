// The in-place external merge sort of a file's lines.
#include "extsort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "support/e2e.h"
#include "sysops.h"

namespace tarvex {
namespace {

// The line as the comparator must see it: without LF, or CR LF.
std::string_view body(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

int bytes_order(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    int c = std::memcmp(a.data(), b.data(), n);
    if (c != 0) return c;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Looks at two bytes only, so that many different lines tie: the output
// shows whether tied lines keep their input order.
int two_byte_order(std::string_view a, std::string_view b) { return bytes_order(a.substr(0, 2), b.substr(0, 2)); }

// Random lines over a small alphabet (ties and duplicates are frequent),
// including empty lines, lone carriage returns, zero and 0xFF bytes, both
// line ends, a few lines of more than a kilobyte and a last line without a
// line end.
std::vector<std::string> random_lines(unsigned seed, size_t count) {
    static const char alphabet[] = {'a', 'b', 'A', ' ', '0', '\r', '\0', '\xff'};
    std::mt19937 rng(seed);
    std::vector<std::string> lines;
    for (size_t i = 0; i < count; ++i) {
        size_t len = rng() % 50 == 0 ? 1000 + rng() % 1000 : rng() % 12;
        std::string l;
        for (size_t j = 0; j < len; ++j) l += alphabet[rng() % sizeof alphabet];
        l += (rng() % 2) ? "\n" : "\r\n";
        lines.push_back(l);
    }
    lines.back() = std::string(body(lines.back()));
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += l;
    return s;
}

struct SortConfig {
    size_t budget, fan_in;
    bool in_memory;      // the whole file fits: one run, no merge
    bool multi_pass;     // more runs than one merge takes
};

TEST(ExtSort, MatchesStableSortOfRandomLines) {
    const SortConfig configs[] = {
        {256, 2, false, true},
        {512, 3, false, true},
        {4096, 16, false, true},
        {size_t{1} << 20, 16, true, false},
    };
    const std::vector<std::string> lines = random_lines(7, 3000);
    for (const auto& [name, cmp] : {std::pair<const char*, LineCompare>{"bytes", bytes_order},
                                    std::pair<const char*, LineCompare>{"two bytes", two_byte_order}}) {
        std::vector<std::string> expected = lines;
        expected.back() += "\r\n";  // the sort ends the unended last line
        std::stable_sort(expected.begin(), expected.end(),
                         [&](const std::string& a, const std::string& b) { return cmp(body(a), body(b)) < 0; });
        for (const SortConfig& c : configs) {
            SCOPED_TRACE(std::string(name) + ", budget " + std::to_string(c.budget) + ", fan-in " +
                         std::to_string(c.fan_in));
            e2e::TempDir dir;
            dir.write("LINES.TXT", joined(lines));
            SortOptions opts;
            opts.memory_budget = c.budget;
            opts.max_fan_in = c.fan_in;
            SortResult r = sort_lines_in_place(dir.file("LINES.TXT"), cmp, opts);
            ASSERT_TRUE(r.ok) << r.message;
            EXPECT_EQ(r.lines, lines.size());
            EXPECT_TRUE(dir.read("LINES.TXT") == joined(expected));
            if (c.in_memory) {
                EXPECT_EQ(r.runs, 1u);
                EXPECT_EQ(r.merge_passes, 0u);
            } else {
                EXPECT_GT(r.runs, c.fan_in);
            }
            if (c.multi_pass) {
                EXPECT_GE(r.merge_passes, 2u);
            }
            EXPECT_EQ(dir.files(), std::vector<std::string>{"LINES.TXT"});  // no run left behind
        }
    }
}

TEST(ExtSort, FilesWithoutOrdinaryLines) {
    struct Case {
        const char* what;
        std::string in, out;
    } cases[] = {
        {"empty file", "", ""},
        {"only line ends, kept as they are", "\n\r\n\n", "\n\r\n\n"},
        {"one unended line", "abc", "abc\r\n"},
        {"one line", "abc\n", "abc\n"},
    };
    for (const Case& c : cases) {
        e2e::TempDir dir;
        dir.write("F", c.in);
        SortOptions opts;
        opts.memory_budget = 100;
        SortResult r = sort_lines_in_place(dir.file("F"), bytes_order, opts);
        ASSERT_TRUE(r.ok) << c.what << ": " << r.message;
        EXPECT_EQ(dir.read("F"), c.out) << c.what;
        EXPECT_EQ(dir.files(), std::vector<std::string>{"F"}) << c.what;
    }
}

TEST(ExtSort, AddedLineEndIsConfigurable) {
    e2e::TempDir dir;
    dir.write("F", "b\na");
    SortOptions opts;
    opts.added_eol = "\n";
    ASSERT_TRUE(sort_lines_in_place(dir.file("F"), bytes_order, opts).ok);
    EXPECT_EQ(dir.read("F"), "a\nb\n");

    // Sorted in memory, the key of a line given a line end is that of the
    // line as it was: "a\r" (CR below the blank that pads "a") goes first,
    // which it would not if the added LF turned its CR into a line end.
    dir.write("K", "a\na\r");
    ASSERT_TRUE(sort_lines_in_place(dir.file("K"), LineKey{sysop_key_width, sysop_line_key}, opts).ok);
    EXPECT_EQ(dir.read("K"), "a\r\na\n");
}

TEST(ExtSort, SortedFileKeepsItsPermissions) {
    e2e::TempDir dir;
    dir.write("F", "b\r\na\r\n");
    ASSERT_EQ(::chmod(dir.file("F").c_str(), 0640), 0);
    ASSERT_TRUE(sort_lines_in_place(dir.file("F"), bytes_order).ok);
    struct stat st;
    ASSERT_EQ(::stat(dir.file("F").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(dir.read("F"), "a\r\nb\r\n");
}

TEST(ExtSort, FailuresAreReportedAndLeaveNothingBehind) {
    e2e::TempDir dir;
    SortResult missing = sort_lines_in_place(dir.file("NONE"), bytes_order);
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.failure, SortFailure::open_input);
    EXPECT_EQ(missing.err, ENOENT);
    EXPECT_NE(missing.message.find(dir.file("NONE")), std::string::npos) << missing.message;

    ASSERT_EQ(::mkdir(dir.file("SUB").c_str(), 0755), 0);
    SortResult directory = sort_lines_in_place(dir.file("SUB"), bytes_order);
    EXPECT_FALSE(directory.ok);
    EXPECT_EQ(directory.failure, SortFailure::read);
    EXPECT_EQ(directory.err, EISDIR);
    EXPECT_TRUE(dir.files().empty());

    // A file that reads but sits where no file can be created: the runs
    // and the result have nowhere to go.
    const std::string proc = "/proc/version";
    if (e2e::read_file(proc).empty()) GTEST_SKIP() << proc << " not readable";
    SortResult no_temp = sort_lines_in_place(proc, bytes_order);
    EXPECT_FALSE(no_temp.ok);
    EXPECT_EQ(no_temp.failure, SortFailure::temp);
}

// ------------------------------------------------------ sort fed while written

// Sysop lines with names of few distinct values (ties everywhere), and
// the awkward lines of random_lines mixed in.
std::vector<std::string> feed_lines(unsigned seed, size_t count) {
    std::vector<std::string> lines = random_lines(seed, count);
    std::mt19937 rng(seed);
    char buf[96];
    for (size_t i = 0; i < lines.size() - 1; i += 2) {
        std::snprintf(buf, sizeof buf, "%-40.40s%13u/%-6u%5u\r\n", rng() % 3 ? "Smith, Jo" : "Ann Lee",
                      static_cast<unsigned>(rng() % 40), static_cast<unsigned>(rng() % 9),
                      static_cast<unsigned>(rng() % 9000));
        lines[i] = buf;
    }
    return lines;
}

// The last merge split into key ranges merged side by side gives the bytes
// of the plain merge, whose own tests check it against a stable sort: for
// ties across the cuts (many lines of one name, every line of one key),
// long lines that are runs of their own, an unended last line given
// several line ends, and more threads than sampled keys.
TEST(ExtSort, SplitLastMergeGivesTheBytesOfOneMerge) {
    const LineKey key{sysop_key_width, sysop_line_key};
    std::string one_key;
    for (int i = 0; i < 3000; ++i) one_key += i % 2 ? "Same, Name\r\n" : "Same, Name\n";
    const struct {
        const char* what;
        std::string content;
    } inputs[] = {
        {"sysop and awkward lines", joined(feed_lines(5, 6000))},
        {"one key only", one_key},
        {"two lines", "b\na"},
    };
    const size_t budgets[] = {256, 4096, 65536};
    for (const auto& in : inputs) {
        for (size_t budget : budgets) {
            for (const char* eol : {"\r\n", "", "\n"}) {
                SortOptions opts;
                opts.memory_budget = budget;
                opts.max_fan_in = 100000;  // one merge pass: the one that is split
                opts.added_eol = eol;
                e2e::TempDir dir;
                dir.write("PLAIN", in.content);
                const SortResult plain = sort_lines_in_place(dir.file("PLAIN"), key, opts);
                ASSERT_TRUE(plain.ok) << plain.message;
                for (size_t threads : {2, 3, 8}) {
                    SCOPED_TRACE(std::string(in.what) + ", budget " + std::to_string(budget) + ", " +
                                 std::to_string(threads) + " threads, added line end of " +
                                 std::to_string(std::strlen(eol)));
                    SortOptions split = opts;
                    split.merge_threads = threads;
                    dir.write("SPLIT", in.content);
                    const SortResult r = sort_lines_in_place(dir.file("SPLIT"), key, split);
                    ASSERT_TRUE(r.ok) << r.message;
                    EXPECT_EQ(r.runs, plain.runs);
                    EXPECT_EQ(r.merge_passes, plain.merge_passes);
                    EXPECT_TRUE(dir.read("SPLIT") == dir.read("PLAIN"));
                    EXPECT_EQ(dir.files(), (std::vector<std::string>{"PLAIN", "SPLIT"}));
                }
            }
        }
    }
}

// Writes `content` the way a run writes its raw list: the file grows piece
// by piece, each piece fed to the sort as it is written.
void write_fed(e2e::TempDir& dir, const std::string& name, const std::string& content, size_t piece,
               SortFeed& feed) {
    FILE* f = std::fopen(dir.file(name).c_str(), "wb");
    ASSERT_TRUE(f);
    for (size_t at = 0; at < content.size(); at += piece) {
        const size_t n = std::min(piece, content.size() - at);
        feed.feed(content.data() + at, n);
        ASSERT_EQ(std::fwrite(content.data() + at, 1, n, f), n);
    }
    ASSERT_EQ(std::fclose(f), 0);
}

TEST(SortFeed, GivesTheSortOfTheWholeFile) {
    const LineKey key{sysop_key_width, sysop_line_key};
    const struct {
        const char* what;
        std::string content;
    } inputs[] = {
        {"empty", ""},
        {"one unended line", "abc"},
        {"only line ends", "\n\r\n\n"},
        {"sysop and awkward lines", joined(feed_lines(11, 2000))},
    };
    const size_t budgets[] = {256, 4096, size_t{1} << 20};  // every line a run, many runs, one run
    const size_t pieces[] = {1, 7, 4096, size_t{1} << 20};
    for (const auto& in : inputs) {
        e2e::TempDir plain_dir;
        for (size_t budget : budgets) {
            SortOptions opts;
            opts.memory_budget = budget;
            opts.max_fan_in = 3;
            plain_dir.write("PLAIN", in.content);
            const SortResult plain = sort_lines_in_place(plain_dir.file("PLAIN"), key, opts);
            ASSERT_TRUE(plain.ok) << plain.message;
            const std::string expected = plain_dir.read("PLAIN");
            for (size_t piece : pieces) {
                SCOPED_TRACE(std::string(in.what) + ", budget " + std::to_string(budget) + ", pieces of " +
                             std::to_string(piece));
                e2e::TempDir dir;
                size_t temps_made = 0;
                SortOptions counted = opts;
                counted.make_temp = [&](std::string& tmpl) {
                    ++temps_made;
                    return ::mkstemp(tmpl.data());
                };
                SortFeed feed(dir.file("RAW"), key, counted);
                write_fed(dir, "RAW", in.content, piece, feed);
                // Lines beyond one arena are cut into runs while they come,
                // not when the sort is finished.
                if (budget < 4096 * 2 && in.content.size() > 4096) {
                    EXPECT_GT(temps_made, 0u);
                }
                const SortResult r = feed.finish();
                ASSERT_TRUE(r.ok) << r.message;
                EXPECT_EQ(r.lines, plain.lines);
                EXPECT_TRUE(dir.read("RAW") == expected);
                EXPECT_EQ(dir.files(), std::vector<std::string>{"RAW"});
            }
        }
    }
}

// Everything a finish with SortedLines gives: from memory, through pieces
// of `chunk` bytes, or else from the sorted file.
std::string finished_bytes(SortFeed& feed, e2e::TempDir& dir, size_t chunk, bool& held, SortResult& r) {
    SortedLines lines;
    // Begun on a thread of its own for reads of 7 bytes, here for the others.
    if (chunk == 7) feed.finish_in_background();
    r = feed.finish(lines);
    held = lines.held();
    if (!held) return dir.read("RAW");
    std::string got;
    std::vector<char> buf(chunk);
    for (size_t r = 0; r < lines.ranges(); ++r) {
        while (size_t n = lines.read(r, buf.data(), buf.size())) got.append(buf.data(), n);
        EXPECT_EQ(lines.read(r, buf.data(), buf.size()), 0u);
        EXPECT_EQ(lines.failure(r), nullptr);
    }
    return got;
}

TEST(SortFeed, LinesStillInMemoryAreGivenFromThereAndTheFileStaysAsWritten) {
    const LineKey key{sysop_key_width, sysop_line_key};
    const struct {
        const char* what;
        std::vector<std::string> lines;
    } inputs[] = {
        {"one unended line", {"abc"}},
        {"only line ends", {"\n", "\r\n", "\n"}},
        {"sysop and awkward lines", feed_lines(11, 2000)},
    };
    for (const auto& in : inputs) {
        const std::string content = joined(in.lines);
        e2e::TempDir plain_dir;
        plain_dir.write("PLAIN", content);
        ASSERT_TRUE(sort_lines_in_place(plain_dir.file("PLAIN"), key).ok);
        const std::string expected = plain_dir.read("PLAIN");
        // What the lines take in an arena: their bytes, keys and entries.
        const size_t arena_bytes = content.size() + in.lines.size() * (sysop_key_width + 8);
        const struct {
            size_t budget;
            size_t runs_written;  // while fed
            bool held;
            size_t threads = 1;   // for the last merge
        } cases[] = {
            {size_t{1} << 20, 0, true},         // one arena
            {arena_bytes * 8 / 5, 1, true},      // two: the first written as a run, and kept
            {4096, 2, false},                    // many runs: the file is sorted
            {4096, 2, true, 3},                  // many runs merged in ranges as they are read
        };
        for (const auto& c : cases) {
            if (c.runs_written > 0 && in.lines.size() < 100) continue;  // too few lines to cut
            for (size_t chunk : {size_t{1}, size_t{7}, size_t{65536}}) {
                SCOPED_TRACE(std::string(in.what) + ", budget " + std::to_string(c.budget) + ", read " +
                             std::to_string(chunk) + " at a time");
                e2e::TempDir dir;
                size_t temps_made = 0;
                SortOptions opts;
                opts.memory_budget = c.budget;
                opts.merge_threads = c.threads;
                opts.max_fan_in = 100000;  // one merge
                opts.make_temp = [&](std::string& tmpl) {
                    ++temps_made;
                    return ::mkstemp(tmpl.data());
                };
                bool held = false;
                SortResult r;
                {
                    SortFeed feed(dir.file("RAW"), key, opts);
                    write_fed(dir, "RAW", content, 4096, feed);
                    if (c.runs_written < 2) {
                        EXPECT_EQ(temps_made, c.runs_written);
                    } else {
                        EXPECT_GE(temps_made, c.runs_written);
                    }
                    EXPECT_TRUE(finished_bytes(feed, dir, chunk, held, r) == expected);
                    ASSERT_TRUE(r.ok) << r.message;
                    EXPECT_EQ(held, c.held);
                    EXPECT_EQ(r.lines, in.lines.size());
                    if (held && c.threads > 1) {
                        EXPECT_EQ(r.merge_passes, 1u);
                    }
                    if (held) {
                        EXPECT_TRUE(dir.read("RAW") == content);
                    }
                }
                // With the feed gone, so is any run it wrote.
                EXPECT_EQ(dir.files(), std::vector<std::string>{"RAW"});
            }
        }
    }
}

TEST(SortFeed, AFailureWhileFedSortsTheFileAnew) {
    const LineKey key{sysop_key_width, sysop_line_key};
    const std::string content = joined(feed_lines(5, 600));
    e2e::TempDir plain_dir;
    plain_dir.write("PLAIN", content);
    SortOptions opts;
    opts.memory_budget = 2048;
    ASSERT_TRUE(sort_lines_in_place(plain_dir.file("PLAIN"), key, opts).ok);

    // The second temporary file cannot be made: the runs cut so far go, and
    // the complete file is sorted from its start, with the same result.
    {
        e2e::TempDir dir;
        int calls = 0;
        SortOptions failing = opts;
        failing.make_temp = [&](std::string& tmpl) {
            if (++calls == 2) {
                errno = ENOSPC;
                return -1;
            }
            return ::mkstemp(tmpl.data());
        };
        SortFeed feed(dir.file("RAW"), key, failing);
        write_fed(dir, "RAW", content, 100, feed);
        EXPECT_EQ(dir.files(), std::vector<std::string>{"RAW"});  // the first run is gone
        const SortResult r = feed.finish();
        ASSERT_TRUE(r.ok) << r.message;
        EXPECT_TRUE(dir.read("RAW") == plain_dir.read("PLAIN"));
        EXPECT_EQ(dir.files(), std::vector<std::string>{"RAW"});
    }
    // No temporary file at all: the failure is that of the sort of the file,
    // which stays as it was.
    {
        e2e::TempDir dir;
        SortOptions none = opts;
        none.make_temp = [](std::string&) {
            errno = EACCES;
            return -1;
        };
        SortFeed feed(dir.file("RAW"), key, none);
        write_fed(dir, "RAW", content, 100, feed);
        const SortResult r = feed.finish();
        const SortResult direct = sort_lines_in_place(dir.file("RAW"), key, none);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.failure, SortFailure::temp);
        EXPECT_EQ(r.message, direct.message);
        EXPECT_TRUE(dir.read("RAW") == content);
    }
}

// ------------------------------------------------------ bounded memory

uint64_t fnv1a(const char* p, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(p[i])) * 1099511628211ull;
    return h;
}

// Both orders: the comparison function, and the sysop sort's own settings
// (keys, a fan-in of 64, the last merge split over four threads).
TEST(ExtSortMemory, FewMillionLinesSortInBoundedMemory) {
    constexpr size_t kLines = 3000000;
    constexpr long kBoundKiB = 40 * 1024;  // default budget 8 MiB, plus the process itself
    SortOptions sysop_opts;
    sysop_opts.max_fan_in = 64;
    sysop_opts.merge_threads = 4;
    const struct {
        const char* what;
        std::function<SortResult(const std::string&)> sort;
    } sorts[] = {
        {"comparison", [](const std::string& path) { return sort_lines_in_place(path, compare_sysop_lines); }},
        {"keys, split merge",
         [&](const std::string& path) {
             return sort_lines_in_place(path, LineKey{sysop_key_width, sysop_line_key}, sysop_opts);
         }},
    };
    for (const auto& sort : sorts) {
        SCOPED_TRACE(sort.what);
        e2e::TempDir dir;
        const std::string path = dir.file("FIDOUSER.$$1");

        // Raw sysop lines; the sum of the line hashes is the same for any order
        // of the same lines, so it shows that the sort lost or changed none.
        uint64_t hash_sum = 0;
        {
            FILE* f = std::fopen(path.c_str(), "wb");
            ASSERT_TRUE(f);
            std::mt19937 rng(1993);
            char line[96];
            for (size_t i = 0; i < kLines; ++i) {
                char name[48];
                std::snprintf(name, sizeof name, "Name%05u, First%03u", static_cast<unsigned>(rng() % 100000),
                              static_cast<unsigned>(rng() % 1000));
                int n = std::snprintf(line, sizeof line, "%-40.40s%13.13s/%-6d%5d\r\n", name,
                                      std::to_string(rng() % 4000).c_str(), static_cast<int>(rng() % 1000),
                                      static_cast<int>(rng() % 17000));
                hash_sum += fnv1a(line, static_cast<size_t>(n));
                ASSERT_EQ(std::fwrite(line, 1, static_cast<size_t>(n), f), static_cast<size_t>(n));
            }
            ASSERT_EQ(std::fclose(f), 0);
        }

        // The sort runs in a child process, whose peak resident size is then
        // the sort's own (plus the test process it was forked from).
        std::fflush(nullptr);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            SortResult r = sort.sort(path);
            ::_exit(r.ok && r.lines == kLines ? 0 : 1);
        }
        int status = 0;
        struct rusage ru {};
        ASSERT_EQ(::wait4(pid, &status, 0, &ru), pid);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 0);
        std::printf("[ measured ] %zu lines sorted with peak RSS %ld KiB\n", kLines, static_cast<long>(ru.ru_maxrss));
        RecordProperty("peak_rss_kib", static_cast<int>(ru.ru_maxrss));
        EXPECT_LT(ru.ru_maxrss, kBoundKiB);

        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_TRUE(f);
        char* buf = nullptr;
        size_t cap = 0;
        std::string prev;
        size_t count = 0, out_of_order = 0;
        uint64_t sum = 0;
        ssize_t n;
        while ((n = ::getline(&buf, &cap, f)) > 0) {
            sum += fnv1a(buf, static_cast<size_t>(n));
            std::string_view cur = body(std::string_view(buf, static_cast<size_t>(n)));
            if (count > 0 && compare_sysop_lines(prev, cur) > 0) ++out_of_order;
            prev.assign(cur);
            ++count;
        }
        std::free(buf);
        std::fclose(f);
        EXPECT_EQ(count, kLines);
        EXPECT_EQ(out_of_order, 0u);
        EXPECT_EQ(sum, hash_sum);
        EXPECT_EQ(dir.files(), std::vector<std::string>{"FIDOUSER.$$1"});
    }
}

}  // namespace
}  // namespace tarvex
