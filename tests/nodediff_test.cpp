// Applying nodediffs: small hand-made lists and diffs with their results
// written out, the refusals, and whole lists of a week and the next.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "nodediff.h"
#include "support/e2e.h"
#include "support/weekly.h"

using tarvex::apply_nodediff;

namespace {

using Lines = std::vector<std::string>;

// Built from the source directory fixed at compile time. The folder lies beside the project and
// may be absent, so the tests that use it look for it first and skip themselves.
std::string shared_dir() { return std::string(TARVEX_SOURCE_DIR) + "/../shared"; }

// Every line gets a line end, the last one too, and an empty list gives an empty text. The case
// with an empty old list relies on that.
std::string crlf(const Lines& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    return text;
}

// The new list's first line, with the CRC of `body`, stands for "@" in the
// commands of a case.
const std::string kNewTitle = ";A Test Net Nodelist";

// The CRC covers the body alone, not the header itself. The returned line has no line end, so
// callers add their own.
std::string new_header(const Lines& body) { return weekly::header_line(kNewTitle, 11, crlf(body)); }

// `first` is the line the diff claims the old list begins with. `body` serves just to compute the
// CRC in the "@" line; its added lines must still be spelled out in `commands`, or the stated CRC
// will not fit the list that results.
std::string diff_text(const std::string& first, const Lines& commands, const Lines& body) {
    Lines lines{first};
    for (const std::string& c : commands) lines.push_back(c == "@" ? new_header(body) : c);
    return crlf(lines) + "\x1A";
}

// One diff that must apply. `commands` starts behind the diff's first line, which the test takes
// from `old_list[0]`.
struct Applies {
    const char* what;
    Lines old_list;  // first line included
    Lines commands;
    Lines new_body;  // the new list behind its first line
};

// In the first case D1 drops H, A1 adds the new header, C1 copies a, D1 drops b, A2 adds x and y,
// and C2 copies c and d, giving a, x, y, c, d. In the last case A3 takes C5 and D1 as plain text,
// so the next command read is the final C1.
TEST(ApplyNodediff, HandMadeDiffs) {
    // Thirteen lines with the header: D001 drops H, C10 copies l1 to l10, and D02 drops l11 and
    // l12.
    const Lines twelve = {"H", "l1", "l2", "l3", "l4", "l5", "l6", "l7", "l8", "l9", "l10", "l11", "l12"};
    const Applies cases[] = {
        {"add, copy and delete", {"H", "a", "b", "c", "d"},
         {"D1", "A1", "@", "C1", "D1", "A2", "x", "y", "C2"}, {"a", "x", "y", "c", "d"}},
        {"a delete at the end", {"H", "a", "b", "c"}, {"D1", "A1", "@", "C2", "D1"}, {"a", "b"}},
        {"everything deleted", {"H", "a", "b"}, {"D3", "A1", "@"}, {}},
        {"zero counts", {"H", "a"}, {"A0", "C0", "D0", "D1", "A1", "@", "C1", "A0", "D0"}, {"a"}},
        {"several digits and leading zeros", twelve, {"D001", "A1", "@", "C10", "D02"},
         {"l1", "l2", "l3", "l4", "l5", "l6", "l7", "l8", "l9", "l10"}},
        {"blanks behind a count", {"H", "a", "b"}, {"D1  ", "A1\t", "@", "C2 "}, {"a", "b"}},
        {"added lines that look like commands", {"H", "a"}, {"D1", "A3", "@", "C5", "D1", "C1"}, {"C5", "D1", "a"}},
    };
    for (const Applies& c : cases) {
        SCOPED_TRACE(c.what);
        tarvex::DiffResult r = apply_nodediff(crlf(c.old_list) + "\x1A", diff_text(c.old_list[0], c.commands, c.new_body),
                                              "NODELIST.004");
        // A fatal check, since comparing the list of a refused diff would only bury the reason.
        ASSERT_TRUE(r.ok) << r.reason;
        EXPECT_EQ(r.list, new_header(c.new_body) + "\r\n" + crlf(c.new_body) + "\x1A");
        // The reported CRC leaves out the first line, so for "everything deleted" it is the CRC of
        // an empty text.
        EXPECT_EQ(r.crc, weekly::reference_crc(crlf(c.new_body)));
    }
}

// One diff that must be refused. `reason` is the start of the expected message, not necessarily
// the whole of it.
struct Refused {
    const char* what;
    Lines old_list;
    std::string diff;  // "@" lines replaced as above, with the new body {"a"}
    std::string reason;
};

TEST(ApplyNodediff, RefusesADiffThatDoesNotApply) {
    const Lines old_list = {"H", "a", "b"};
    // The header made for "@" states the CRC of the single line a, which is why adding b instead
    // gives a mismatch.
    auto diff = [](const Lines& commands) { return diff_text("H", commands, {"a"}); };
    const Refused cases[] = {
        {"another list's diff", old_list, diff_text("G", {"D3", "A1", "@", "A1", "a"}, {"a"}),
         "its first line is not the first line of NODELIST.004"},
        {"copy past the end", old_list, diff({"D1", "A1", "@", "C3"}),
         "line 5 of the diff: C3 runs past the end of NODELIST.004"},
        {"delete past the end", old_list, diff({"D1", "A1", "@", "C1", "D2"}),
         "line 6 of the diff: D2 runs past the end of NODELIST.004"},
        {"a count too large for any list", old_list, diff({"C99999999999999999999999"}),
         "line 2 of the diff: C99999999999999999999999 runs past the end of NODELIST.004"},
        {"add past the end of the diff", old_list, diff({"D3", "A3", "@"}),
         "line 3 of the diff: A3 adds lines past the end of the diff"},
        {"lines left over", old_list, diff({"D1", "A1", "@", "C1"}),
         "its commands end 1 line before the end of NODELIST.004"},
        {"no line at all", old_list, "", "the diff is empty"},
        {"an empty old list", {}, diff({"A1", "@"}), "its first line is not the first line of NODELIST.004"},
        {"CRC mismatch", old_list, diff({"D3", "A2", "@", "b"}),
         "CRC mismatch: the new list's first line states "},
        {"no CRC in the new first line", old_list, diff({"D3", "A2", "H2", "a"}),
         "the new list's first line carries no CRC to check it against"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.what);
        tarvex::DiffResult r = apply_nodediff(crlf(c.old_list), c.diff, "NODELIST.004");
        EXPECT_FALSE(r.ok);
        // Compared as a prefix because the CRC message goes on with values that the table does not
        // spell out.
        EXPECT_EQ(r.reason.substr(0, c.reason.size()), c.reason);
    }
    for (const char* command : {"X1", "C", "c1", "C1x", "", "+1", "C 1", "-1"}) {
        SCOPED_TRACE(command);
        tarvex::DiffResult r = apply_nodediff(crlf(old_list), diff({"D1", command}), "NODELIST.004");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.reason, "line 3 of the diff: unknown command '" + std::string(command) + "'");
    }
}

TEST(ApplyNodediff, LineEndsAndEndOfFileMark) {
    const Lines body = {"a", "b"};
    std::string header = new_header(body);
    std::string diff = "H\r\nD3\r\nA1\r\n" + header + "\r\nA2\r\na\r\nb\r\n";
    // The old list with bare line feeds and no Ctrl-Z, the diff without a
    // Ctrl-Z: the new list is DOS text and ends without one.
    tarvex::DiffResult r = apply_nodediff("H\nx\ny", diff, "NODELIST.004");
    // D3 fits only if the last old line, y, counts as a line without a line feed behind it.
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(r.list, header + "\r\na\r\nb\r\n");
    // What follows a Ctrl-Z is not part of either file.
    r = apply_nodediff("H\r\nx\r\ny\r\n\x1A" "junk\r\n", diff + "\x1A" "C9\r\n", "NODELIST.004");
    // Had the C9 behind the mark been read, the diff would be refused, as D3 has already used up
    // the old list.
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(r.list, header + "\r\na\r\nb\r\n\x1A");
}

// Makes the diff from week1 to week2, applies it to week1 and expects week2 back. The fatal checks
// need a void function, and they leave this helper without ending the test that called it.
void expect_round_trip(const std::string& week1, const std::string& week2) {
    std::string diff = weekly::make_nodediff(week1, week2);
    // Deleting the whole old list and adding the whole new one would also pass the round trip, but
    // such a diff is longer than week2.
    ASSERT_LT(diff.size(), week2.size()) << "the diff should be smaller than the list it makes";
    tarvex::DiffResult r = apply_nodediff(week1, diff, "NODELIST.old");
    ASSERT_TRUE(r.ok) << r.reason;
    // Compared inside EXPECT_TRUE so that a failure prints the first difference instead of two
    // whole lists.
    EXPECT_TRUE(r.list == week2) << e2e::first_difference(week2, r.list);
}

TEST(ApplyNodediff, WeekToWeekOfGeneratedLists) {
    std::string week1 = weekly::generated_list(4, 600, 7);
    std::string week2 = weekly::next_week(week1, 11, 8);
    // Two equal weeks would let the round trip pass without a change to apply.
    ASSERT_NE(week1, week2);
    expect_round_trip(week1, week2);
    // The second step starts from a list that has itself been through next_week.
    expect_round_trip(week2, weekly::next_week(week2, 18, 9, 3));
}

TEST(ApplyNodediff, WeekToWeekOfTheSharedGenerator) {
    std::string gen = shared_dir() + "/tools/gen_nodelist.py";
    if (!e2e::file_exists(gen)) GTEST_SKIP() << "no ../shared/tools/gen_nodelist.py beside the project: skipped";
    e2e::TempDir dir;
    std::string cmd = "python3 " + gen + " --entries 5000 --seed 3 --points --nasty --day 200 -o " + dir.file("week1");
    // A failing generator fails the test; only a missing script skips it.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::string week1 = dir.read("week1");
    // 207 is the generator's day 200 plus one week.
    expect_round_trip(week1, weekly::next_week(week1, 207, 4));
}

// The two real FidoNet lists of the last week of 1996 and the first of
// 1997: the diff between them, made here, gives the second byte for byte.
TEST(ApplyNodediff, RealListsAcrossTheTurnOfTheYear) {
    std::string real = shared_dir() + "/corpus/real";
    if (!e2e::file_exists(real)) GTEST_SKIP() << "no ../shared/corpus/real beside the project: skipped";
    // The extensions are days of the year: 1996 had 366 days, so a week after day 362 is day 3 of
    // 1997.
    expect_round_trip(e2e::read_file(real + "/NODELIST.362"), e2e::read_file(real + "/NODELIST.003"));
}

// A bare line feed ends a line just as CR LF does, while a CR without a line feed stays in the
// text, as in c and d. The literal is split before "e" because e is a hex digit and would
// otherwise become part of the \x1A escape.
TEST(TextLines, SplitsADosText) {
    EXPECT_EQ(tarvex::text_lines("a\r\nb\n\r\nc\rd\r\n\x1A" "e"),
              (std::vector<std::string_view>{"a", "b", "", "c\rd"}));
    // A last line without a line end still counts, and no empty line follows it.
    EXPECT_EQ(tarvex::text_lines("a\r\nlast"), (std::vector<std::string_view>{"a", "last"}));
    // A mark at the very start leaves no lines, whatever comes behind it.
    EXPECT_TRUE(tarvex::text_lines("\x1A" "a\r\n").empty());
}

}  // namespace
