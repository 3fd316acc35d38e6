// The sysop score, the order of raw sysop lines, and the step that reduces
// FIDOUSER.$$1 to FIDOUSER.LST.
#include "sysops.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "outfile.h"
#include "support/e2e.h"

namespace tarvex {
namespace {

// ---------------------------------------------------------------- score

struct ScoreCase {
    const char* what;
    const char* flags;
    int16_t level, zone, net, node, baud, myzone;
    int16_t expected;
};

// Each expected score is worked out term by term: start (8000 ordinary
// node, 6000 point or node 0), zone penalty 3000, net term, baud/8, 2500 for
// CM/XP/WZ, 100 more for WZ, 100 off for each of MO, WK, WE, DA.
const ScoreCase kScores[] = {
    {"own zone, CM and XA, 9600", "XA,CM", 0, 1, 270, 101, 9600, 1, 8000 + 2270 + 1200 + 2500},  // 13970
    {"same system in zone 2", "XA,CM", 0, 2, 270, 101, 9600, 1, 10970},
    {"net 5 with XA, WZ, MO at 2400", "XA,WZ,MO", 0, 1, 5, 3, 2400, 1, 8000 + 250 + 300 + 2600 - 100},  // 11050
    {"net 1000 with WK, WE, DA at 2400", "WK,WE,DA", 0, 1, 1000, 3, 2400, 1, 7000},
    {"point in net 270, no flags, 2400", "", 5, 1, 270, 7, 2400, 1, 6000 + 2270 + 300},  // 8570
    {"own zone unknown: zone 2 not penalised", "XA,CM", 0, 2, 270, 101, 9600, -1, 13970},
    {"own zone 0 counts as unknown", "XA,CM", 0, 2, 270, 101, 9600, 0, 13970},
    {"ordinary node 0 starts like a point", "XA,CM", 0, 1, 270, 0, 9600, 1, 6000 + 2270 + 1200 + 2500},
    {"net 99 is below 100", "", 0, 1, 99, 1, 0, 1, 8250},
    {"net 100 is the first three-digit net", "", 0, 1, 100, 1, 0, 1, 10100},
    {"net 999 is the last three-digit net", "", 0, 1, 999, 1, 0, 1, 10999},
    {"a negative net is below 100", "", 0, 1, -5, 1, 0, 1, 8250},
    {"XP alone", "XP", 0, 1, 270, 1, 0, 1, 12770},
    {"WZ alone", "WZ", 0, 1, 270, 1, 0, 1, 12870},
    {"CM, XP and WZ give 2500 once", "CM,XP,WZ", 0, 1, 270, 1, 0, 1, 12870},
    {"all four weak flags", "MO,WK,WE,DA", 0, 1, 270, 1, 0, 1, 10270 - 400},
    {"a weak flag twice counts once", "MO,MO", 0, 1, 270, 1, 0, 1, 10170},
    {"flags in lower case do not count", "cm,xp,wz,mo,wk,we,da", 0, 1, 270, 1, 0, 1, 10270},
    {"a flag anywhere in the text counts", "MNP,HCMX", 0, 1, 270, 1, 0, 1, 12770},
    {"flags that touch or share a letter", "MOWKWEDA", 0, 1, 270, 1, 0, 1, 10270 - 400},
    {"WZ in the last two bytes", "XXWZ", 0, 1, 270, 1, 0, 1, 12870},
    {"a lone first letter at the end", "XA,C", 0, 1, 270, 1, 0, 1, 10270},
    {"baud 7 adds nothing", "", 0, 1, 270, 1, 7, 1, 10270},
    {"negative baud rounds toward zero", "", 0, 1, 270, 1, -100, 1, 10270 - 12},
    {"largest baud", "", 0, 1, 270, 1, 32767, 1, 10270 + 4095},
};

TEST(SysopsScore, WorkedCases) {
    for (const ScoreCase& c : kScores) {
        Addr addr;
        addr.zone = c.zone;
        addr.region = 77;  // never read
        addr.net = c.net;
        addr.hub = 88;     // never read
        EXPECT_EQ(how_likely(c.flags, c.level, addr, c.node, c.baud, c.myzone), c.expected) << c.what;
    }
}

// ---------------------------------------------------------------- order

// A raw line as the listing step writes it, without its line end.
std::string raw(const std::string& name, const std::string& net, int node, int score) {
    char line[128];
    std::snprintf(line, sizeof line, "%-40.40s%13.13s/%-6d%5d", name.c_str(), net.c_str(), node, score);
    return line;
}

int sign(int v) { return (v > 0) - (v < 0); }

struct OrderCase {
    const char* what;
    std::string first, second;
    int expected;  // sign of compare(first, second)
};

TEST(SysopsOrder, ColumnKeys) {
    const OrderCase cases[] = {
        {"names ascend", raw("Adams, Al", "100", 1, 100), raw("Baker, Bo", "100", 1, 9999), -1},
        {"upper case before lower case", raw("SMITH, JOE", "100", 1, 100), raw("Smith, Joe", "100", 1, 9999), -1},
        {"bytes are unsigned: 0xE9 after z", raw("\xE9tienne, Al", "100", 1, 100), raw("zed, Al", "100", 1, 100),
         1},
        {"higher score first", raw("Smith, Joe", "270", 101, 13970), raw("Smith, Joe", "2:270", 101, 10970), -1},
        {"equal scores: greater net text first", raw("Smith, Joe", "200", 5, 8000), raw("Smith, Joe", "100", 5, 8000),
         -1},
        {"net texts are right-justified: 1000 before 999", raw("Smith, Joe", "1000", 5, 8000),
         raw("Smith, Joe", "999", 5, 8000), -1},
        {"zone:net is the longer net text", raw("Smith, Joe", "2:100", 5, 8000), raw("Smith, Joe", "300", 5, 8000),
         -1},
        {"node field as text: 10 before 9", raw("Smith, Joe", "100", 10, 8000), raw("Smith, Joe", "100", 9, 8000),
         -1},
        {"node 1 before node 2", raw("Smith, Joe", "100", 1, 8000), raw("Smith, Joe", "100", 2, 8000), -1},
        {"identical lines", raw("Smith, Joe", "100", 1, 8000), raw("Smith, Joe", "100", 1, 8000), 0},
        // Column 41 belongs to the name key: a 13-character net text puts
        // a "-" there, which sorts after the blank of a shorter net text
        // whatever the scores.
        {"column 41 is part of the name key", raw("Smith, Joe", "100", 1, 100), raw("Smith, Joe", "-32768:-32768", 1, 13970),
         -1},
        {"short line: missing columns are blanks", "Smith, Joe", raw("Smith, Joe", "270", 101, 13970), 1},
        {"trailing blanks make no difference", "abc", "abc   ", 0},
        {"empty line before any name", "", raw("Adams, Al", "100", 1, 100), -1},
    };
    for (const OrderCase& c : cases) {
        EXPECT_EQ(sign(compare_sysop_lines(c.first, c.second)), c.expected) << c.what;
        EXPECT_EQ(sign(compare_sysop_lines(c.second, c.first)), -c.expected) << c.what << " (reversed)";
        // The sort's keys give the same order.
        unsigned char k1[sysop_key_width], k2[sysop_key_width];
        sysop_line_key(c.first, k1);
        sysop_line_key(c.second, k2);
        EXPECT_EQ(sign(std::memcmp(k1, k2, sysop_key_width)), c.expected) << c.what << " (keys)";
    }
}

// ---------------------------------------------------------------- do_names

const char kSorting[] = "Sorting SYSOP names.\n";
const char kDeleting[] = "\nDeleting duplicate SYSOP names.\n";
const char kNotGenerated[] = "Error opening FIDOUSER.LST - not generated\n";

std::string unique_msg(int n) {
    std::string msg = "\r";
    msg += std::to_string(n);
    msg += " Unique SYSOP names found in nodelist.\n";
    return msg;
}

// Runs do_names inside a fresh directory, capturing what it prints.
class SysopsDoNames : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(::getcwd(old_cwd_, sizeof old_cwd_));
        ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
    }
    void TearDown() override { ASSERT_EQ(::chdir(old_cwd_), 0); }

    // Writes FIDOUSER.$$1 from raw lines, each ended with CR LF.
    void write_raw(const std::vector<std::string>& lines) {
        std::string bytes;
        for (const std::string& l : lines) bytes += l + "\r\n";
        dir_.write("FIDOUSER.$$1", bytes);
    }

    std::string run(const SortOptions& opts = {}) {
        testing::internal::CaptureStdout();
        do_names(opts);
        return testing::internal::GetCapturedStdout();
    }

    e2e::TempDir dir_;
    char old_cwd_[4096];
};

// A FIDOUSER.LST line: columns 1-60 of the raw line, then CR LF.
std::string listed(const std::string& name, const std::string& net, int node) {
    return raw(name, net, node, 0).substr(0, 60) + "\r\n";
}

TEST_F(SysopsDoNames, KeepsTheHighestScoredLineOfAName) {
    write_raw({raw("Smith, Joe", "2:270", 101, 10970), raw("Smith, Joe", "270", 101, 13970)});
    EXPECT_EQ(run(), std::string(kSorting) + kDeleting + unique_msg(1));
    // The kept line is the 13970 one: net text 270, without its score.
    EXPECT_EQ(dir_.read("FIDOUSER.LST"), "Smith, Joe" + std::string(30, ' ') + "          270/101   \r\n");
    EXPECT_FALSE(dir_.exists("FIDOUSER.$$1"));
}

TEST_F(SysopsDoNames, EqualScoresKeepGreaterNetThenLowerNodeText) {
    write_raw({
        raw("Baker, Bo", "100", 9, 8000),
        raw("Able, Al", "100", 5, 8000),
        raw("Baker, Bo", "100", 10, 8000),
        raw("Able, Al", "200", 7, 8000),
        raw("Able, Al", "150", 3, 7999),
    });
    EXPECT_EQ(run(), std::string(kSorting) + kDeleting + unique_msg(2));
    EXPECT_EQ(dir_.read("FIDOUSER.LST"), listed("Able, Al", "200", 7) + listed("Baker, Bo", "100", 10));
}

TEST_F(SysopsDoNames, NamesAreTheirFirstFortyCharactersWithRegardToCase) {
    const std::string long_a = "Featherstonehaugh-Cholmondeley, Bartholomew";  // 43 characters
    const std::string long_b = "Featherstonehaugh-Cholmondeley, Bartholomeus";
    write_raw({
        raw(long_a, "100", 1, 9000),
        raw(long_b, "200", 2, 9500),
        raw("smith, joe", "300", 3, 100),
        raw("SMITH, JOE", "400", 4, 100),
        // Column 41 orders these two (a blank before "-"), but the name is
        // the first 40 columns: the line sorted first is kept, whatever its
        // score.
        raw("Jones, Al", "-32768:-32768", 1, 13970),
        raw("Jones, Al", "100", 1, 100),
    });
    EXPECT_EQ(run(), std::string(kSorting) + kDeleting + unique_msg(4));
    EXPECT_EQ(dir_.read("FIDOUSER.LST"), listed(long_b, "200", 2) + listed("Jones, Al", "100", 1) +
                                             listed("SMITH, JOE", "400", 4) + listed("smith, joe", "300", 3));
}

TEST_F(SysopsDoNames, CountsProgressEveryHundredNames) {
    // 250 names, each twice (the better line second), in descending order,
    // sorted with a budget small enough to need many runs.
    std::vector<std::string> lines;
    for (int i = 249; i >= 0; --i) {
        char name[32];
        std::snprintf(name, sizeof name, "Sysop %03d, Test", i);
        lines.push_back(raw(name, "2:100", i, 5000));
        lines.push_back(raw(name, "100", i, 8000));
    }
    write_raw(lines);
    SortOptions tiny;
    tiny.memory_budget = 2048;
    tiny.max_fan_in = 4;
    EXPECT_EQ(run(tiny), std::string(kSorting) + kDeleting + "\r100\r200" + unique_msg(250));

    std::string expected;
    for (int i = 0; i < 250; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Sysop %03d, Test", i);
        expected += listed(name, "100", i);
    }
    EXPECT_EQ(dir_.read("FIDOUSER.LST"), expected);
    EXPECT_EQ(dir_.files(), std::vector<std::string>{"FIDOUSER.LST"});
}

TEST_F(SysopsDoNames, EmptyRawListGivesEmptyList) {
    dir_.write("FIDOUSER.$$1", "");
    EXPECT_EQ(run(), std::string(kSorting) + kDeleting + unique_msg(0));
    EXPECT_TRUE(dir_.exists("FIDOUSER.LST"));
    EXPECT_EQ(dir_.read("FIDOUSER.LST"), "");
    EXPECT_FALSE(dir_.exists("FIDOUSER.$$1"));
}

TEST_F(SysopsDoNames, ReadsDosTextInPiecesOf126Characters) {
    // A line feed alone ends a line as well as CR LF; a lone carriage
    // return stays in the text; a line of 130 characters is read as one of
    // 126 and one of 4, each a name of its own.
    std::string with_cr = raw("Cr\rInside, Al", "100", 1, 100);
    std::string long_line = std::string(40, 'Z') + std::string(86, 'y') + "tail";
    dir_.write("FIDOUSER.$$1", raw("Lf, Only", "100", 2, 100) + "\n" + with_cr + "\r\n" + long_line + "\r\n" +
                                   raw("Last, Unended", "100", 3, 100));
    EXPECT_EQ(run(), std::string(kSorting) + kDeleting + unique_msg(5));
    EXPECT_EQ(dir_.read("FIDOUSER.LST"), with_cr.substr(0, 60) + "\r\n" + listed("Last, Unended", "100", 3) +
                                             listed("Lf, Only", "100", 2) + long_line.substr(0, 60) + "\r\n" +
                                             "tail\r\n");
}

// The same reading over some 3 MB of lines, so that lines, CR LF pairs and
// the 126-character cut meet the ends of the reading buffer at many
// places: what FIDOUSER.LST gets is worked out here from the rules (a CR
// right before an LF is dropped, any other byte kept, a piece ends after
// its LF or at 126 characters, the first line of each 40-character name
// is listed with its first 60 characters).
TEST_F(SysopsDoNames, ReadsDosTextAcrossItsReadingBuffer) {
    // Ascending names, so that the sort keeps the order written; what
    // follows column 65 varies in length and holds the odd lone CR.
    std::string bytes;
    unsigned seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245 + 12345, (seed >> 16) & 0x7fff; };
    for (int i = 0; i < 30000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "N%05d", i);
        std::string line = raw(name, "100", i % 7, 100);
        const unsigned shape = next() % 8;
        const size_t extra = shape == 0 ? 125 - line.size() + next() % 3   // about the cut
                             : shape == 1 ? 60 + next() % 200             // cut in two or three
                                          : next() % 30;
        for (size_t j = 0; j < extra; ++j) line += (next() % 40 == 0) ? '\r' : 'x';
        bytes += line + ((next() % 3 == 0) ? "\n" : "\r\n");
    }
    bytes += raw("Z, Unended", "100", 1, 100) + "\r";
    dir_.write("FIDOUSER.$$1", bytes);

    std::string expected;
    std::string last;
    int count = 0;
    for (size_t i = 0; i < bytes.size();) {
        std::string piece;
        while (piece.size() < 126 && i < bytes.size()) {
            char c = bytes[i++];
            if (c == '\r' && i < bytes.size() && bytes[i] == '\n') c = bytes[i++];
            piece += c;
            if (c == '\n') break;
        }
        if (!piece.empty() && piece.back() == '\n') piece.pop_back();
        const std::string name = piece.substr(0, 40);
        if (count > 0 && name == last) continue;
        ++count;
        expected += piece.substr(0, 60) + "\r\n";
        last = name;
    }
    const std::string out = run();
    EXPECT_TRUE(out.ends_with(unique_msg(count))) << out.substr(out.size() - 60);
    EXPECT_TRUE(dir_.read("FIDOUSER.LST") == expected);
}

// The sort begun while the raw list is written gives the list and the
// console of the sort of the finished file, whether its lines end in
// memory, in a sorted file, or merged from the runs in ranges, each rid of
// its duplicates on its own: names run across the ranges' edges.
TEST(SysopsFedNames, EveryWayOfFinishingGivesTheListOfTheFileSort) {
    std::string bytes;
    unsigned seed = 777;
    auto next = [&seed] { return seed = seed * 1103515245 + 12345, (seed >> 16) & 0x7fff; };
    for (int i = 0; i < 6000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "Name%02u", next() % 40);
        std::string line = raw(name, std::to_string(100 + next() % 5), static_cast<int>(next() % 50),
                               static_cast<int>(next() % 9000));
        if (i % 50 == 0) line += std::string(70 + next() % 100, 'x') + "\r" + "tail";  // cut by the reader
        bytes += line + "\r\n";
    }
    char old_cwd[4096];
    ASSERT_TRUE(::getcwd(old_cwd, sizeof old_cwd));
    auto names_in = [&](e2e::TempDir& dir, const SortOptions& opts, bool fed, std::string& out) {
        ASSERT_EQ(::chdir(dir.path().c_str()), 0);
        testing::internal::CaptureStdout();
        if (fed) {
            OutFile rawfile("FIDOUSER.$$1");
            ASSERT_TRUE(rawfile.create());
            std::unique_ptr<SortFeed> feed = start_names_sort(rawfile, opts, nullptr);
            for (size_t at = 0; at < bytes.size(); at += 1000) rawfile.write(bytes.data() + at, std::min<size_t>(1000, bytes.size() - at));
            rawfile.close();
            feed->finish_in_background();
            EXPECT_TRUE(do_names(opts, nullptr, feed.get()));
        } else {
            dir.write("FIDOUSER.$$1", bytes);
            EXPECT_TRUE(do_names(opts));
        }
        out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(::chdir(old_cwd), 0);
    };
    e2e::TempDir ref_dir;
    std::string ref_out;
    names_in(ref_dir, SortOptions{}, false, ref_out);
    const std::string expected = ref_dir.read("FIDOUSER.LST");
    ASSERT_GT(expected.size(), 40u * 62);

    // Runs of about 200 lines: one merge takes them all, as in a run.
    const struct {
        const char* what;
        size_t budget, threads, fan_in;
    } cases[] = {
        {"in memory", size_t{1} << 20, 4, 64},
        {"a sorted file", 65536, 1, 64},
        {"a sorted file after a first merge", 65536, 4, 8},
        {"two ranges", 65536, 2, 64},
        {"four ranges", 65536, 4, 64},
        {"seven ranges", 65536, 7, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SortOptions opts;
        opts.memory_budget = c.budget;
        opts.merge_threads = c.threads;
        opts.max_fan_in = c.fan_in;
        e2e::TempDir dir;
        std::string out;
        names_in(dir, opts, true, out);
        EXPECT_EQ(out, ref_out);
        EXPECT_TRUE(dir.read("FIDOUSER.LST") == expected);
        EXPECT_EQ(dir.files(), std::vector<std::string>{"FIDOUSER.LST"});
    }
}

TEST_F(SysopsDoNames, MissingRawListIsReportedAndSkipped) {
    EXPECT_EQ(run(), std::string(kSorting) + kNotGenerated);
    EXPECT_FALSE(dir_.exists("FIDOUSER.LST"));
    EXPECT_TRUE(dir_.files().empty());
}

TEST_F(SysopsDoNames, ListThatCannotBeCreatedLeavesRawListInPlace) {
    ASSERT_EQ(::mkdir("FIDOUSER.LST", 0755), 0);  // a directory cannot be opened for writing
    write_raw({raw("Zed, Al", "100", 1, 100), raw("Able, Al", "100", 1, 100)});
    EXPECT_EQ(run(), std::string(kSorting) + kNotGenerated);
    // FIDOUSER.$$1 stays, with the same lines (sorted by now).
    EXPECT_EQ(dir_.read("FIDOUSER.$$1"), raw("Able, Al", "100", 1, 100) + "\r\n" + raw("Zed, Al", "100", 1, 100) + "\r\n");
    EXPECT_EQ(dir_.files(), std::vector<std::string>{"FIDOUSER.$$1"});
}

TEST_F(SysopsDoNames, RawListThatCannotBeSortedIsReportedAndSkipped) {
    ASSERT_EQ(::mkdir("FIDOUSER.$$1", 0755), 0);  // opens, but cannot be read as a file
    std::string out = run();
    const std::string head = std::string(kSorting) + "Error sorting SYSOP names (";
    const std::string tail = ") - FIDOUSER.LST not generated\n";
    ASSERT_GE(out.size(), head.size() + tail.size());
    EXPECT_EQ(out.substr(0, head.size()), head);
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    EXPECT_NE(out.find("FIDOUSER.$$1"), std::string::npos) << out;
    EXPECT_FALSE(dir_.exists("FIDOUSER.LST"));
    EXPECT_TRUE(dir_.exists("FIDOUSER.$$1"));
    EXPECT_TRUE(dir_.files().empty());  // no temporary file left behind
}

}  // namespace
}  // namespace tarvex
