// The configuration reader: verbs and their order, include, the own address
// and country, extra nodelist files, and the override statements with the
// dial and cost blocks.

#include "parsecfg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "overrides.h"
#include "support/e2e.h"

namespace {

using namespace tarvex;

// Opening line that parse_config prints once tarvex.cfg is open, with the name in upper case.
// Tests compare the whole captured output with this text plus what they expect behind it, so a
// stray message fails them as surely as a missing one.
const std::string kHead = "Processing Configuration File 'TARVEX.CFG'\n";

using e2e::InDir;

// Result of one run. Each run starts from a newly built Config, so flags, addresses and list
// entries of one table case cannot leak into the next.
struct Parsed {
    Config cfg;
    std::string out;  // console output
};

// The tests hand parse_config bare file names such as tarvex.cfg, while dir_ writes the files into
// a temporary directory. The two meet only while in_ is in effect, so a test that names a file
// relies on both members.
class ParseConfigTest : public testing::Test {
protected:
    e2e::TempDir dir_;
    // Has to stay below dir_: members are built in the order of their declaration and this one
    // takes dir_.path(). They go in reverse order, so in_ is gone before the directory object is.
    InDir in_{dir_.path()};

    // Writes `text` as tarvex.cfg and reads it into a fresh configuration.
    Parsed parse(const std::string& text, const std::string* m = nullptr, const std::string* p = nullptr) {
        // The same name is written again for each case of a table, so a file holds just the text
        // of the case being run.
        dir_.write("tarvex.cfg", text);
        return parse_file("tarvex.cfg", m, p);
    }
    // Reads a file the test has prepared itself, or one that is deliberately absent. The strings m
    // and p are passed on as pointers, where null means that the switch was not given.
    Parsed parse_file(const std::string& name, const std::string* m = nullptr, const std::string* p = nullptr) {
        Parsed r;
        // Googletest permits one stdout capture at a time, so the capture has to be closed by
        // GetCapturedStdout before another run begins. Only parse_config runs in between, which
        // keeps other output out of the exact comparisons.
        testing::internal::CaptureStdout();
        parse_config(r.cfg, name, m, p);
        r.out = testing::internal::GetCapturedStdout();
        return r;
    }
};

// ---------------------------------------------------------------- skip

TEST(ParseConfigSkip, PassesOverBlanksAndTabsOnly) {
    struct Case {
        std::string text;
        size_t at;
    };
    // The number is how many characters skip passes over. Space and tab count as blanks; line
    // feed, carriage return and vertical tab stop it, so " \n" gives 1 and "\r" gives 0. An empty
    // text gives 0, which means the terminator is not passed.
    const std::vector<Case> cases = {
        {" \t x", 3}, {"x ", 0}, {"", 0}, {"  ", 2}, {" \n", 1}, {"\v x", 0}, {"\r", 0},
    };
    for (const auto& c : cases) {
        // PrintToString shows control characters as escapes, so a failing case with a tab or line
        // feed can be told from the others in the report.
        SCOPED_TRACE(testing::PrintToString(c.text));
        // Compares addresses, not characters: skip has to return a pointer into the text it was
        // given. Both c_str() calls yield the same buffer because the string is not changed in
        // between.
        EXPECT_EQ(skip(c.text.c_str()), c.text.c_str() + c.at);
    }
}

// ---------------------------------------------------------------- option verbs

TEST_F(ParseConfigTest, OptionVerbsSetTheirBits) {
    struct Case {
        std::string text;
        uint16_t flags;
    };
    // Bits add up over the lines of a file: version7 gives 0x0004, userlist 0x0010 and report
    // 0x0100, together 0x0114. A repeated verb leaves its bit set instead of toggling it. Verbs
    // match in any letter case and by their leading letters, so fidotxtx counts as fidotxt. Text
    // from a semicolon on is ignored.
    const std::vector<Case> cases = {
        {"version7\nuserlist\nreport\n", 0x0114},
        {"nodelist\n", 0x2000},
        {"nodash\n", 0x0080},
        {"VERSION6 ; old format\n", 0x0002},
        {"MatrixPrn\n", 0x0400},
        {"fidoprn\n", 0x0400},
        {"fidotxtx\n", 0x0800},
        {"matrixtxt\n", 0x0800},
        {"gated\nhost\nversion5\ncomments\nozone\ninterlist\n", 0x4000 | 0x8000 | 0x0001 | 0x0040 | 0x0200 | 0x0020},
        {"hostroute\n", 0x8000},
        {"Version7\nversion7\n", 0x0004},
        {" \t version5\n", 0x0001},
        {"version6", 0x0002},  // last line without line feed
        {"version7\r\nreport\r\n", 0x0104},
        {"; version7\n", 0},
        {"  ;report\n", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        Parsed r = parse(c.text);
        EXPECT_EQ(r.cfg.flags, c.flags);
        // Nothing but the opening line may appear, which proves that each verb in the table was
        // recognised and not merely left without effect.
        EXPECT_EQ(r.out, kHead);
    }
}

TEST_F(ParseConfigTest, ReaderOptionVerbsSetTheirOwnOptionsNotFlags) {
    struct Case {
        std::string text;
        bool points4d, lowernames;
        std::string printed;  // behind the opening line
    };
    // A verb needs all of its letters but may have more behind them: points4dx is accepted while
    // points4 and lowername, one letter short, are reported. The last case shows that the two
    // options do not exclude each other.
    const std::vector<Case> cases = {
        {"points4d\n", true, false, ""},
        {"POINTS4D ; readers of today\n", true, false, ""},
        {"points4dx\n", true, false, ""},  // by its letters, as every verb
        {"points4\n", false, false, "Unknown verb in line:\npoints4\n"},
        {"point\n", false, false, "Unknown verb in line:\npoint\n"},
        {"lowernames\n", false, true, ""},
        {"LowerNamesToo\n", false, true, ""},
        {"lowername\n", false, false, "Unknown verb in line:\nlowername\n"},
        {"lowernames\npoints4d\n", true, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        Parsed r = parse(c.text);
        EXPECT_EQ(r.cfg.points4d, c.points4d);
        EXPECT_EQ(r.cfg.lowernames, c.lowernames);
        // These options live in members of their own. A bit appearing in flags here would mean
        // that a verb was taken for one of the older option verbs.
        EXPECT_EQ(r.cfg.flags, 0);
        EXPECT_EQ(r.out, kHead + c.printed);
    }
}

// v7plus turns points4d on as well: its readers know points by their boss.
TEST_F(ParseConfigTest, V7plusSetsItsOptionAndPoints4d) {
    struct Case {
        std::string text;
        bool v7plus, points4d;
        std::string printed;
    };
    // The link runs one way: v7plus switches points4d on, but the last case shows that points4d
    // alone leaves v7plus off. As the match goes by leading letters, v7plusx is accepted, while
    // v7plu and v7 are too short.
    const std::vector<Case> cases = {
        {"v7plus\n", true, true, ""},
        {"V7PLUS ; GoldED and friends\n", true, true, ""},
        {"v7plusx\n", true, true, ""},
        {"v7plu\n", false, false, "Unknown verb in line:\nv7plu\n"},
        {"v7\n", false, false, "Unknown verb in line:\nv7\n"},
        {"points4d\n", false, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        Parsed r = parse(c.text);
        EXPECT_EQ(r.cfg.v7plus, c.v7plus);
        EXPECT_EQ(r.cfg.points4d, c.points4d);
        EXPECT_EQ(r.cfg.flags, 0);
        EXPECT_EQ(r.out, kHead + c.printed);
    }
}

// The word nodelist starts with the four letters of node, and verbs are matched by prefix, so the
// longer verb has to be tried before node. The values checked are those of a configuration whose
// own address was never set.
TEST_F(ParseConfigTest, NodashAndNodelistAreNotTheNodeVerb) {
    for (const char* text : {"nodelist 2:3/4\n", "nodash 2:3/4\n"}) {
        SCOPED_TRACE(text);
        Parsed r = parse(text);
        EXPECT_EQ(r.cfg.myzone, -1);
        EXPECT_EQ(r.cfg.mynet, 0);
        EXPECT_EQ(r.cfg.mynode, 0);
    }
}

TEST_F(ParseConfigTest, DiffupdateSetsItsOwnSwitchAndNoFlagBit) {
    struct Case {
        std::string text;
        bool on;
        std::string out;
    };
    // The words diff and dial share their first two letters. The last case also carries a complete
    // dial block, so its lines up to end must be consumed by the block without any message.
    const std::vector<Case> cases = {
        {"diffupdate\n", true, kHead},
        {"DiffUpdate ; weekly\n", true, kHead},
        {"diffupdates\n", true, kHead},  // prefix matching, as for every verb
        {"diff\n", false, kHead + "Unknown verb in line:\ndiff\n"},
        {"dial 9,/ 9,011-/\nend\n", false, kHead},  // dial comes first and is not taken for it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        Parsed r = parse(c.text);
        EXPECT_EQ(r.cfg.diffupdate, c.on);
        EXPECT_EQ(r.cfg.flags, 0);
        EXPECT_EQ(r.out, c.out);
    }
}

TEST_F(ParseConfigTest, IpnodesSetsItsOwnSwitchAndNoFlagBit) {
    struct Case {
        std::string text;
        bool ipnodes;
        std::string printed;  // behind the opening line
    };
    const std::vector<Case> cases = {
        {"ipnodes\n", true, ""},
        {"IPNodes ; keep internet systems\n", true, ""},
        {"ipnodesx\n", true, ""},  // taken by its letters, like every verb
        {"ipnode\n", false, "Unknown verb in line:\nipnode\n"},
        {"version7\n", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        Parsed r = parse(c.text);
        EXPECT_EQ(r.cfg.ipnodes, c.ipnodes);
        // One case uses version7 as a control, so its bit is masked out. Any other bit would mean
        // that ipnodes had touched the flags.
        EXPECT_EQ(r.cfg.flags & ~F_VERSION7, 0);
        EXPECT_EQ(r.out, kHead + c.printed);
    }
}

// ---------------------------------------------------------------- lines that are not verbs

TEST_F(ParseConfigTest, UnknownVerbsAndIgnoredLines) {
    // Fills a line exactly to the kept length, so that the word report placed behind it falls
    // entirely into the part that is dropped.
    const std::string x126(126, 'x');
    struct Case {
        std::string text;
        std::string printed;  // behind the opening line
    };
    // A line shorter than three characters, its line feed included, is ignored: "a\n" has two and
    // passes silently, "ab\n" has three and is reported. The remark is cut off first, so "x;"
    // counts as one character and "foo ; remark" is echoed without a line feed. Leading blanks
    // count towards the length but are not echoed, which is why three blanks give an empty line.
    // The string with the zero byte needs its explicit length of 10, or the constructor would stop
    // at that byte.
    const std::vector<Case> cases = {
        {"ab\n", "Unknown verb in line:\nab\n"},
        {"a\n", ""},
        {"ab", ""},      // two characters without line feed
        {"abc", "Unknown verb in line:\nabc"},
        {"a\r\n", ""},   // the carriage return does not count
        {"\n\n", ""},
        {"   \n", "Unknown verb in line:\n\n"},
        {"foo ; remark\n", "Unknown verb in line:\nfoo "},
        {"  \tbar baz\n", "Unknown verb in line:\nbar baz\n"},
        {"x;\n", ""},
        {"no\n", "Unknown verb in line:\nno\n"},
        {"nod 1:2/3\n", "Unknown verb in line:\nnod 1:2/3\n"},
        {"versio7\n", "Unknown verb in line:\nversio7\n"},
        {"matrix\n", "Unknown verb in line:\nmatrix\n"},
        {std::string("ver\0sion7\n", 10), "Unknown verb in line:\nver"},
        // A line keeps its first 126 characters; the rest of it is skipped.
        {x126 + "report\n", "Unknown verb in line:\n" + x126},
        {"ab\nversion7\ncd\n", "Unknown verb in line:\nab\nUnknown verb in line:\ncd\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        Parsed r = parse(c.text);
        EXPECT_EQ(r.out, kHead + c.printed);
    }
    // The dropped tail must not be read as a line of its own. If it were, report would set its bit
    // here; in the same way the text behind a zero byte must not set one.
    EXPECT_EQ(parse(x126 + "report\n").cfg.flags, 0);
    EXPECT_EQ(parse(std::string("ver\0sion7\n", 10)).cfg.flags, 0);
}

// The verbs stand here without arguments. A missing argument is not an error for the reader, and
// above all it must not make a known verb look unknown.
TEST_F(ParseConfigTest, OverrideVerbsAreNeverUnknown) {
    Parsed r = parse("phone\npassword\ncm\nbaud\nmodem\nmaxbaud\ncountry\nmylist\npvtlist\nnode\n");
    EXPECT_EQ(r.out, kHead);
}

// Both switch files are given and still none is listed: they are added only after the
// configuration file could be opened. The opening line also depends on that, so the output stays
// empty.
TEST_F(ParseConfigTest, MissingFileIsSilentAndAddsNoExtraFiles) {
    std::string m = "addon.lst", p = "mine.pvt";
    Parsed r = parse_file("absent.cfg", &m, &p);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.cfg.flags, 0);
    EXPECT_TRUE(r.cfg.files.empty());
}

TEST_F(ParseConfigTest, FileNameIsFoundWithoutRegardToCaseAndShownUpperCased) {
    dir_.write("Site.Cfg", "version7\n");
    Parsed r = parse_file("site.cfg");
    EXPECT_EQ(r.out, "Processing Configuration File 'SITE.CFG'\n");
    EXPECT_EQ(r.cfg.flags, F_VERSION7);
}

// ---------------------------------------------------------------- update

TEST_F(ParseConfigTest, UpdateKeepsOneWordBehindOneSeparator) {
    struct Case {
        std::string text, command;
    };
    // One character behind the verb is passed over whatever it is, then blanks, and the command
    // runs to the next blank. So "update nlupd.bat /quick" loses its argument, and "updatecmd.bat"
    // loses the c.
    const std::vector<Case> cases = {
        {"update nlupd.bat /quick\n", "nlupd.bat"},
        {"update \t  cmd.bat\n", "cmd.bat"},
        {"UPDATE\tx.bat", "x.bat"},
        {"updatecmd.bat\n", "md.bat"},  // the first character behind the letters is passed over
        {"update\n", ""},
        {"update;x\n", ""},
        {"update", ""},
        {"update ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        Parsed r = parse(c.text);
        EXPECT_EQ(r.cfg.updparm, c.command);
        // The bit is set even when no command follows, so code that sees F_UPDATE has to expect an
        // empty updparm.
        EXPECT_EQ(r.cfg.flags, F_UPDATE);
        EXPECT_EQ(r.out, kHead);
    }
}

// ---------------------------------------------------------------- include

TEST_F(ParseConfigTest, IncludeOfAMissingFileOnlyAnnouncesTheReturn) {
    // An include without a name behaves like one whose file does not exist. The opening line is
    // missing because nothing was opened, but the return to the outer file is announced
    // regardless.
    for (const char* text : {"include extra.cfg\n", "include\n", "include", "include;x\n"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        Parsed r = parse(text);
        EXPECT_EQ(r.out, kHead + "Continuing Processing on File 'TARVEX.CFG'\n");
    }
}

TEST_F(ParseConfigTest, IncludedFileIsReadInPlaceOfTheInclude) {
    dir_.write("Extra.CFG", "userlist\nmylist a.lst\ninclude deep.cfg\nnode 2:20/2\n");
    dir_.write("deep.cfg", "pvtlist d.lst\n");
    // Included files write into the same configuration, so what they set outlasts the return. The
    // address 2:20/2 from extra.cfg replaces 1:10/1, and the list files come out in reading order:
    // b.lst, then a.lst and d.lst from the two nested files, then c.lst.
    Parsed r = parse("version7\nnode 1:10/1\nmylist b.lst\ninclude extra.cfg\npvtlist c.lst\nreport\n");
    EXPECT_EQ(r.out, kHead +
                         "Processing Configuration File 'EXTRA.CFG'\n"
                         "Processing Configuration File 'DEEP.CFG'\n"
                         "Continuing Processing on File 'EXTRA.CFG'\n"
                         "Continuing Processing on File 'TARVEX.CFG'\n");
    EXPECT_EQ(r.cfg.flags, F_VERSION7 | F_USERLIST | F_REPORT);
    EXPECT_EQ(r.cfg.myzone, 2);
    EXPECT_EQ(r.cfg.mynet, 20);
    // Ends the test when the size is wrong, because the loop below indexes the list by the
    // expected count and would otherwise read past its end.
    ASSERT_EQ(r.cfg.files.size(), 4u);
    const std::vector<std::pair<std::string, int16_t>> expected = {
        {"b.lst", 0}, {"a.lst", 0}, {"d.lst", 1}, {"c.lst", 1}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(r.cfg.files[i].name, expected[i].first);
        EXPECT_EQ(r.cfg.files[i].kind, expected[i].second);
    }
}

TEST_F(ParseConfigTest, SelfIncludingFileStopsAtSixteenOpenFiles) {
    dir_.write("self.cfg", "include self.cfg\nmylist x.lst\n");
    Parsed r = parse_file("self.cfg");
    std::string expected;
    for (int i = 0; i < 16; ++i) expected += "Processing Configuration File 'SELF.CFG'\n";
    // The file at level 16 finds its include refused like a missing file, yet still announces the
    // return. That makes 16 such lines, not 15, to go with the 16 opening lines.
    for (int i = 0; i < 16; ++i) expected += "Continuing Processing on File 'SELF.CFG'\n";
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.cfg.files.size(), 16u);  // every level read its own mylist line
    // Each level has to give back its place when it ends. A count left above zero would leave
    // fewer levels for a later read into the same configuration.
    EXPECT_EQ(r.cfg.include_depth, 0);
}

TEST_F(ParseConfigTest, FileIncludingItselfSeveralTimesIsReadAtMost256Times) {
    // Three includes of itself would nest 3^15 reads before the nesting limit
    // stops them; the run reads no more than 256 configuration files.
    dir_.write("self.cfg", "include self.cfg\ninclude self.cfg\ninclude self.cfg\nmylist x.lst\n");
    Parsed r = parse_file("self.cfg");
    size_t reads = 0;
    // The step by one character moves the search off the match just found; without it find would
    // return the same position forever.
    for (size_t pos = 0; (pos = r.out.find("Processing Configuration File 'SELF.CFG'\n", pos)) != std::string::npos; ++pos)
        ++reads;
    EXPECT_EQ(reads, 256u);
    EXPECT_EQ(r.cfg.files.size(), 256u) << "each file read adds its own mylist line";
}

// ---------------------------------------------------------------- node, country, maxbaud

TEST_F(ParseConfigTest, NodeSetsTheOwnAddress) {
    struct Case {
        std::string text;
        int16_t zone, net, node;
    };
    // The form zone:net/node is tried first. If it fails, the zone becomes -1 and the text is read
    // again as net/node. So "node 3:300" behind 1:270/101 yields net 3, stops at the colon and
    // keeps node 101. An address without a zone does not inherit the zone of an earlier node line,
    // as the third case shows.
    const std::vector<Case> cases = {
        {"node 1:270/101\n", 1, 270, 101},
        {"node 270/101\n", -1, 270, 101},
        {"node 1:270/101\nnode 270/102\n", -1, 270, 102},
        {"node 2:280/5\nnode 1:270/101\n", 1, 270, 101},
        {"node1:270/101", 1, 270, 101},
        // Values that the reads do not reach keep what they held.
        {"node 1:270\n", -1, 1, 0},
        {"node 1:270/101\nnode 3:300\n", -1, 3, 101},
        {"node 1:270/101\nnode\n", -1, 270, 101},
        {"Nodes 1:2/3\n", -1, 0, 0},  // taken as node, its text begins with "s"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        Parsed r = parse(c.text);
        EXPECT_EQ(r.cfg.myzone, c.zone);
        EXPECT_EQ(r.cfg.mynet, c.net);
        EXPECT_EQ(r.cfg.mynode, c.node);
        EXPECT_EQ(r.out, kHead);
    }
}

TEST_F(ParseConfigTest, CountryAndMaxbaud) {
    struct Case {
        std::string text;
        std::string cntry;
        int32_t maxbaud;
    };
    // A country is one word of at most 9 characters, and an empty one keeps the value held before,
    // which is "1" at the start. A maxbaud without a number is different: it does not keep the
    // 9600 but sets 0. Digits count up to the first other character, so 19200x gives 19200.
    const std::vector<Case> cases = {
        {"country 44\n", "44", 9600},
        {"country\n", "1", 9600},
        {"country   \n", "1", 9600},
        {"country 44 extra\n", "44", 9600},
        {"country 49\ncountry\n", "49", 9600},
        {"country 1234567890123\n", "123456789", 9600},
        {"maxbaud 2400\n", "1", 2400},
        {"maxbaud\n", "1", 0},
        {"maxbaud abc\n", "1", 0},
        {"maxbaud -5\n", "1", -5},
        {"maxbaud 19200x\n", "1", 19200},
        // 32 bits wide: today's modems are faster than 32767 baud.
        {"maxbaud 38400\n", "1", 38400},
        {"maxbaud 70000\n", "1", 70000},
        {"maxbaud 2147483647\n", "1", 2147483647},
        {"maxbaud 4294967295\n", "1", -1},      // beyond 32 bits: the low 32 bits
        {"maxbaud 4294977296\n", "1", 10000},  // 2^32 + 10000
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        Parsed r = parse(c.text);
        EXPECT_EQ(r.cfg.cntry, c.cntry);
        EXPECT_EQ(r.cfg.maxbaud, c.maxbaud);
    }
}

// ---------------------------------------------------------------- extra nodelist files

TEST_F(ParseConfigTest, SwitchFilesComeFirstUpperCasedThenListVerbsAsWritten) {
    dir_.write("tarvex.cfg", "mylist extra.lst\npvtlist Pvt.Lst\nmylist;x\npvtlist");
    std::string m = "addon.lst", p = "Mine.pvt";
    Parsed r;
    // The entry is put in beforehand to show that parse_config appends to the list and does not
    // clear it. That is also why this test calls the reader itself: the fixture's helpers start
    // from an empty configuration.
    r.cfg.files.assign(1, ListFile{"NODELIST.123", 0});
    testing::internal::CaptureStdout();
    parse_config(r.cfg, "tarvex.cfg", &m, &p);
    r.out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(r.out, kHead);
    // Kind 0 marks the files of m and mylist, kind 1 those of p and pvtlist. Only the names from
    // the switches are upper-cased. A list verb without a name still adds an entry, with an empty
    // name, so users of the list have to cope with that.
    const std::vector<std::pair<std::string, int16_t>> expected = {
        {"NODELIST.123", 0}, {"ADDON.LST", 0}, {"MINE.PVT", 1}, {"extra.lst", 0},
        {"Pvt.Lst", 1},      {"", 0},          {"", 1}};
    ASSERT_EQ(r.cfg.files.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.cfg.files[i].name, expected[i].first);
        EXPECT_EQ(r.cfg.files[i].kind, expected[i].second);
    }
    EXPECT_EQ(m, "addon.lst");  // the caller's texts stay as given
}

TEST_F(ParseConfigTest, OnlyTheSwitchFilesThatAreGiven) {
    std::string p = "p.lst";
    // An empty file still opens, in contrast to an absent one, so the switch file is added. The
    // null pointer for m contributes no entry at all.
    Parsed r = parse("", nullptr, &p);
    ASSERT_EQ(r.cfg.files.size(), 1u);
    EXPECT_EQ(r.cfg.files[0].name, "P.LST");
    EXPECT_EQ(r.cfg.files[0].kind, 1);
}

// ---------------------------------------------------------------- address statements

struct AddrRec {
    // Expected record for the phone, password, cm and baud tables. A zone of -1 stands for an
    // address read while no own zone was known.
    int16_t zone, net, node;
    std::string text;  // number or password; empty for cm
    int32_t value;     // baud
};

// Works for any record type with zone, net and node members; the verb's own value is left to the
// caller. A failed ASSERT_EQ leaves only this function and not the test, so callers bound their
// following loops by both sizes.
template <typename R>
void expect_addresses(const std::vector<R>& got, const std::vector<AddrRec>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].zone, want[i].zone);
        EXPECT_EQ(got[i].net, want[i].net);
        EXPECT_EQ(got[i].node, want[i].node);
    }
}

TEST_F(ParseConfigTest, PhoneLinesKeepTheirOrderAndTheZoneOfTheMomentTheyAreRead) {
    struct Case {
        std::string text;
        std::vector<AddrRec> recs;
    };
    // Longer than the 29 characters a number may keep, so the expected text is its first 29.
    const std::string n35 = "12345678901234567890123456789012345";
    // A record copies the own zone when its line is read. The second case goes from no zone (-1)
    // to 1 by "node 1:270/100" and back to -1 by "node 280/1", while the records already stored
    // stay as they were. Two lines for one address both remain, in file order.
    const std::vector<Case> cases = {
        {"phone 1:270/101 555-1212\nphone 1:270/101 555-9999\n",
         {{1, 270, 101, "555-1212", 0}, {1, 270, 101, "555-9999", 0}}},
        {"phone 270/101 555-1212\nnode 1:270/100\nphone 270/101 555-3333\nnode 280/1\nphone 270/101 4\n",
         {{-1, 270, 101, "555-1212", 0}, {1, 270, 101, "555-3333", 0}, {-1, 270, 101, "4", 0}}},
        {"phone1:270/101\t1-2-3 rest\n", {{1, 270, 101, "1-2-3", 0}}},
        {"phone 1:270/101 " + n35 + "\n", {{1, 270, 101, n35.substr(0, 29), 0}}},
        // No number: no record, whichever form the address takes.
        {"phone 1:270/101\nphone 270/101\nphone 101 555\nphone abc\nphone\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        Parsed r = parse(c.text);
        expect_addresses(r.cfg.ph, c.recs);
        for (size_t i = 0; i < r.cfg.ph.size() && i < c.recs.size(); ++i) EXPECT_EQ(r.cfg.ph[i].number, c.recs[i].text);
        EXPECT_EQ(r.out, kHead);
    }
}

TEST_F(ParseConfigTest, PasswordsAreLowerCasedAndCut) {
    struct Case {
        std::string text;
        std::vector<AddrRec> recs;
    };
    // The long password has 36 characters and keeps 28: the 26 letters and then 01. A line without
    // a password adds no record, so an empty password never gets into this list from here.
    const std::vector<Case> cases = {
        {"password 1:270/101 SeCrEt\n", {{1, 270, 101, "secret", 0}}},
        {"password 270/101 ABC\nnode 2:5/6\npassword 7/8 Q\n", {{-1, 270, 101, "abc", 0}, {2, 7, 8, "q", 0}}},
        {"password 1:270/101 ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\n",
         {{1, 270, 101, "abcdefghijklmnopqrstuvwxyz01", 0}}},
        {"password 1:270/101\npassword 270/101\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        Parsed r = parse(c.text);
        expect_addresses(r.cfg.pw, c.recs);
        for (size_t i = 0; i < r.cfg.pw.size() && i < c.recs.size(); ++i)
            EXPECT_EQ(r.cfg.pw[i].password, c.recs[i].text);
    }
}

TEST_F(ParseConfigTest, CmTakesAnyAddressForm) {
    struct Case {
        std::string text;
        std::vector<AddrRec> recs;
    };
    // A bare number takes zone and net from the own address, net/node only the zone. Without an
    // own address "cm 9" becomes net 0 and zone -1; the net of the cm line before it is not
    // carried over. A line that yields no number at all adds nothing.
    const std::vector<Case> cases = {
        {"node 1:270/100\ncm 101\n", {{1, 270, 101, "", 0}}},
        {"node 1:270/100\ncm 280/5\ncm 2:3/4\n", {{1, 280, 5, "", 0}, {2, 3, 4, "", 0}}},
        {"cm 270/101\ncm 9\n", {{-1, 270, 101, "", 0}, {-1, 0, 9, "", 0}}},
        {"cm\ncm abc\ncm :5\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        Parsed r = parse(c.text);
        expect_addresses(r.cfg.cm, c.recs);
        EXPECT_EQ(r.out, kHead);
    }
}

TEST_F(ParseConfigTest, BaudLinesAreKeptAsWritten) {
    struct Case {
        std::string text;
        std::vector<AddrRec> recs;
    };
    // Speeds above the default maxbaud of 9600 are stored uncut, and 115200 needs the 32-bit
    // field. A missing or non-numeric speed adds no record, instead of one with speed 0.
    const std::vector<Case> cases = {
        {"baud 1:270/101 19200\n", {{1, 270, 101, "", 19200}}},
        {"baud 270/101 2400\nnode 3:1/1\nbaud 270/101 1200\n", {{-1, 270, 101, "", 2400}, {3, 270, 101, "", 1200}}},
        {"baud 1:270/101\nbaud 270/101 fast\nbaud\n", {}},
        {"baud 1:270/101 33600\nbaud 270/5 115200\n", {{1, 270, 101, "", 33600}, {-1, 270, 5, "", 115200}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        Parsed r = parse(c.text);
        expect_addresses(r.cfg.bd, c.recs);
        for (size_t i = 0; i < r.cfg.bd.size() && i < c.recs.size(); ++i) EXPECT_EQ(r.cfg.bd[i].baud, c.recs[i].value);
    }
    // A later maxbaud does not change a baud record; the cap is applied to entries.
    Parsed r = parse("baud 1:270/101 19200\nmaxbaud 9600\n");
    ASSERT_EQ(r.cfg.bd.size(), 1u);
    EXPECT_EQ(r.cfg.bd[0].baud, 19200);
}

TEST_F(ParseConfigTest, ModemSlots) {
    using Slots = std::array<std::string, 4>;
    struct Case {
        std::string text;
        Slots slots;
    };
    // Slot numbers 1 to 4 map to indexes 0 to 3, and other numbers are ignored without a message.
    // A later line replaces the slot's text. Names are cut to 9 characters, so ABCDEFGHIJKL
    // becomes ABCDEFGHI, and a slot number without a name leaves its slot alone.
    const std::vector<Case> cases = {
        {"modem 1 V32\nmodem 2 HST\n", {"V32", "HST", "", ""}},
        {"modem 2 HST\nmodem 2 V32\n", {"", "V32", "", ""}},
        {"modem 4 ZYX\nmodem 3 ABCDEFGHIJKL\n", {"", "", "ABCDEFGHI", "ZYX"}},
        {"modem 0 X\nmodem 5 Y\nmodem -1 Z\nmodem 1\nmodem x HST\nmodem\n", {"", "", "", ""}},
        {"modem1 H16 extra\n", {"H16", "", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        Parsed r = parse(c.text);
        EXPECT_EQ(r.cfg.mdm_string, c.slots);
        EXPECT_EQ(r.out, kHead);
    }
}

// ---------------------------------------------------------------- dial block

struct Rule {
    std::string match;  // "<cntry>" for the own-country rule
    // For the own-country rule this is the length of the country code at the time the dial block
    // was read, not at the time of the check.
    int16_t len;
    std::string prefix, suffix;
};

void expect_dial(const Config& cfg, const std::vector<Rule>& want) {
    ASSERT_EQ(cfg.dl.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("rule " + std::to_string(i));
        const DialRule& r = cfg.dl[i];
        // The own-country rule is known by its flag and not by a stored text, so r.match is not
        // checked for it. Its length, prefix and suffix are checked like those of any other rule.
        if (want[i].match == "<cntry>") {
            EXPECT_TRUE(r.match_is_cntry);
        } else {
            EXPECT_FALSE(r.match_is_cntry);
            EXPECT_EQ(r.match, want[i].match);
        }
        EXPECT_EQ(r.match_len, want[i].len);
        EXPECT_EQ(r.prefix, want[i].prefix);
        EXPECT_EQ(r.suffix, want[i].suffix);
    }
}

// The phone after the dial rules, for an entry without phone override.
std::string dialled(const Config& cfg, const std::string& phone) {
    NodeEntry e;
    e.phone = phone;
    // Changes the entry in place, so the number to check is read back from it afterwards.
    apply_dial_rules(cfg, e, false);
    return e.phone;
}

TEST_F(ParseConfigTest, DialBlockWithLocalAndTollFreeRules) {
    Parsed r = parse(
        "dial 9,/ 9,011-/\n"
        "    1-703-   /\n"
        "    1-800-   1-800-/\n"
        "end\n");
    EXPECT_EQ(r.out, kHead);
    // Closing the block adds the own-country rule behind the listed ones. Its prefix joins the
    // domestic prefix and the country code, "9," and "1" to "9,1", because the rule strips the
    // code from the number and has to put it back.
    expect_dial(r.cfg, {{"1-703-", 6, "", ""}, {"1-800-", 6, "1-800-", ""}, {"<cntry>", 1, "9,1", ""}});
    EXPECT_EQ(r.cfg.intl_pre_dl, "9,011-");
    EXPECT_EQ(r.cfg.intl_post_dl, "");

    struct Case {
        std::string phone, dialled;
    };
    // The first matching rule takes its match off the front and puts its prefix there. For
    // 1-212-555-1212 neither listed rule fits; the own-country rule removes the 1 and puts 9,1 in
    // front, giving 9,1-212-555-1212. The number starting with 44 matches no rule and gets the
    // international prefix 9,011- before its full text.
    const std::vector<Case> cases = {
        {"1-703-555-1212", "555-1212"},
        {"1-800-555-1212", "1-800-555-1212"},
        {"1-212-555-1212", "9,1-212-555-1212"},
        {"44-71-123-4567", "9,011-44-71-123-4567"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phone);
        EXPECT_EQ(dialled(r.cfg, c.phone), c.dialled);
    }
}

TEST_F(ParseConfigTest, DialBlockRulesAndHeaders) {
    const std::string long_match(35, 'm');
    // With 25 characters the domestic prefix leaves room for four more under the limit of 29. A
    // country code of nine digits is thus cut inside itself, to 1234, while the rule's match
    // length stays 9.
    const std::string long_dom(25, 'd');
    struct Case {
        const char* name;
        std::string text;
        std::vector<Rule> rules;
        std::string pre, post;
        uint16_t flags;  // set by lines behind the block
    };
    // Each header part and each rule is written prefix/suffix, and a part without a slash is all
    // prefix. Rule lines are not held to the three-character minimum of statements. The
    // own-country rule appears even if the file ends inside the block, and its text is built from
    // the country known at that point, as with 44 giving 044.
    const std::vector<Case> cases = {
        {"suffix without prefix", "dial\n1-703- /1\nend\n", {{"1-703-", 6, "", "1"}, {"<cntry>", 1, "1", ""}}, "", "", 0},
        {"match only", "dial\n  1-703-\nend\n", {{"1-703-", 6, "", ""}, {"<cntry>", 1, "1", ""}}, "", "", 0},
        {"tabs and extra words", "dial\n\t1-703-\t9/2 extra\nend\n", {{"1-703-", 6, "9", "2"}, {"<cntry>", 1, "1", ""}},
         "", "", 0},
        {"header suffixes", "dial 9,/W 9,011-/X\nend\n", {{"<cntry>", 1, "9,1", "W"}}, "9,011-", "X", 0},
        {"header without slashes", "dial 8 00\nEND\n", {{"<cntry>", 1, "81", ""}}, "00", "", 0},
        {"header with only the domestic part", "dial 8/S\nend\n", {{"<cntry>", 1, "81", "S"}}, "", "", 0},
        {"comment on the header", "dial 9, 011- ; remark\nend\n", {{"<cntry>", 1, "9,1", ""}}, "011-", "", 0},
        {"indented end closes the block", "dial 9, 011-\n  1-703-\n   END of block\nversion7\n",
         {{"1-703-", 6, "", ""}, {"<cntry>", 1, "9,1", ""}}, "011-", "", F_VERSION7},
        {"end with anything behind it", "dial\nendless\n1-2-\nend\n", {{"<cntry>", 1, "1", ""}}, "", "",
         0},  // 1-2- and the last end are read as statements: end is an unknown verb
        {"blank and comment lines add no rule", "dial\n\n   \n\t\n; note\n  ; note\n1-212- x ; why\nend\n",
         {{"1-212-", 6, "x", ""}, {"<cntry>", 1, "1", ""}}, "", "", 0},
        {"short lines are rules inside the block", "dial\na\nend\n", {{"a", 1, "", ""}, {"<cntry>", 1, "1", ""}}, "",
         "", 0},
        {"end of file inside the block", "dial 8/ 7/\n1-703-", {{"1-703-", 6, "", ""}, {"<cntry>", 1, "81", ""}}, "7",
         "", 0},
        {"country before the block", "country 44\ndial 0/ 00/\nend\n", {{"<cntry>", 2, "044", ""}}, "00", "", 0},
        {"texts longer than 29", "dial " + long_dom + " x\n" + long_match + " " + long_match + "/" + long_match + "\nend\n",
         {{long_match.substr(0, 29), 29, long_match.substr(0, 29), long_match.substr(0, 29)},
          {"<cntry>", 1, long_dom + "1", ""}},
         "x", "", 0},
        {"own-country prefix cut to 29", "country 123456789\ndial " + long_dom + "\nend\n",
         {{"<cntry>", 9, long_dom + "1234", ""}}, "", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Parsed r = parse(c.text);
        expect_dial(r.cfg, c.rules);
        EXPECT_EQ(r.cfg.intl_pre_dl, c.pre);
        EXPECT_EQ(r.cfg.intl_post_dl, c.post);
        // Shows where the block ended: version7 behind an indented end must take effect as a
        // statement and not turn into one more dial rule.
        EXPECT_EQ(r.cfg.flags, c.flags);
    }
}

TEST_F(ParseConfigTest, TwoDialBlocks) {
    Parsed r = parse(
        "dial 9,/ 011-/X\n"
        "1-703-\n"
        "end\n"
        "dial 8,/ 00-\n"
        "1-212- 5\n"
        "end\n");
    // Rules of both blocks pile up in one list, each block closing with its own-country rule,
    // whereas the international prefix and suffix exist once and belong to the last header.
    expect_dial(r.cfg,
                {{"1-703-", 6, "", ""}, {"<cntry>", 1, "9,1", ""}, {"1-212-", 6, "5", ""}, {"<cntry>", 1, "8,1", ""}});
    EXPECT_EQ(r.cfg.intl_pre_dl, "00-");
    EXPECT_EQ(r.cfg.intl_post_dl, "");  // replaced, also when the second header has none
    // The first block's own-country rule comes before the second block's rules.
    EXPECT_EQ(dialled(r.cfg, "1-212-555-1212"), "9,1-212-555-1212");
    EXPECT_EQ(dialled(r.cfg, "1-703-555-1212"), "555-1212");
    EXPECT_EQ(dialled(r.cfg, "49-30-1234"), "00-49-30-1234");
}

TEST_F(ParseConfigTest, CountryAfterTheDialBlockChangesOnlyWhatTheOwnRuleMatches) {
    Parsed r = parse(
        "dial 9,/ 011-/\n"
        "end\n"
        "country 44\n");
    // Length 1 and prefix 9,1 were fixed when the block closed, under country 1. Only the text to
    // compare with is taken from the configuration when the rule is applied, so a country line
    // belongs before the dial block.
    expect_dial(r.cfg, {{"<cntry>", 1, "9,1", ""}});
    EXPECT_EQ(r.cfg.cntry, "44");
    // The rule now compares one character with the first one of "44", and
    // puts the old country code in front of the rest.
    EXPECT_EQ(dialled(r.cfg, "44-71-123-4567"), "9,14-71-123-4567");
    // The whole number is used up by the match, leaving just the prefix.
    EXPECT_EQ(dialled(r.cfg, "4"), "9,1");
    // A number of the old country is now foreign.
    EXPECT_EQ(dialled(r.cfg, "1-212-555-1212"), "011-1-212-555-1212");
}

// ---------------------------------------------------------------- cost block

struct Cost {
    // Carries no length of its own: expect_costs derives it from this text, since a cost rule's
    // match_len has to equal the size of its match.
    std::string match;
    int16_t call, fee;
};

// Also checks the order, as the rules are compared index by index with the list as written.
void expect_costs(const Config& cfg, const std::vector<Cost>& want) {
    ASSERT_EQ(cfg.co.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("rule " + std::to_string(i));
        EXPECT_EQ(cfg.co[i].match, want[i].match);
        EXPECT_EQ(cfg.co[i].match_len, static_cast<int16_t>(want[i].match.size()));
        EXPECT_EQ(cfg.co[i].call_cost, want[i].call);
        EXPECT_EQ(cfg.co[i].msg_fee, want[i].fee);
    }
}

TEST_F(ParseConfigTest, CostBlocks) {
    struct Case {
        const char* name;
        std::string text;
        int16_t loc, intl;
        std::vector<Cost> rules;
        uint16_t flags;
    };
    // The header sets the local and then the international cost; a number that is missing or
    // unreadable keeps the old value. In a rule a single number serves for both call cost and fee,
    // and a rule without numbers takes the local cost for both. Unlike in a dial block, an
    // indented end is a rule here and does not close the block. Costs keep 16 bits: 70000 - 65536
    // = 4464, and 65535 becomes -1.
    const std::vector<Case> cases = {
        {"rules in list order", "cost 0 50\n1-703 0 5\n1-7 20 25\nend\n", 0, 50, {{"1-703", 0, 5}, {"1-7", 20, 25}}, 0},
        {"one number and match only", "cost 3 4\n1-800 7\n1-900\n\t1-901 ; no costs\nend\n", 3, 4,
         {{"1-800", 7, 7}, {"1-900", 3, 3}, {"1-901", 3, 3}}, 0},
        {"match only takes loc_cost of its moment", "cost 3 4\n1-900\nend\ncost 8\n1-901\nend\n", 8, 4,
         {{"1-900", 3, 3}, {"1-901", 8, 8}}, 0},
        {"cost 10 keeps intl_cost", "cost 1 2\nend\ncost 10\nend\n", 10, 2, {}, 0},
        {"header without numbers", "cost 1 2\nend\ncost\nend\ncost x 5\nend\n", 1, 2, {}, 0},
        {"indented end is a rule", "cost 5 9\n  end\n1-703 1 2\nend\nversion7\n", 5, 9, {{"end", 5, 5}, {"1-703", 1, 2}},
         F_VERSION7},
        {"end in any case, anything behind it", "cost\nEnDing 1 2\n1-703 1 2\nend\n", 0, 0, {}, 0},
        {"blank and comment lines add no rule", "cost 1 1\n\n  \t\n; x\n   ; y\n1-2 3 4 ; z\nend\n", 1, 1,
         {{"1-2", 3, 4}}, 0},
        {"end of file inside the block", "cost 1 2\n1-703 3", 1, 2, {{"1-703", 3, 3}}, 0},
        {"costs wrap to 16 bits", "cost 70000 -1\n1 65536 65535\nend\n", 4464, -1, {{"1", 0, -1}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Parsed r = parse(c.text);
        EXPECT_EQ(r.cfg.loc_cost, c.loc);
        EXPECT_EQ(r.cfg.intl_cost, c.intl);
        expect_costs(r.cfg, c.rules);
        EXPECT_EQ(r.cfg.flags, c.flags);
    }
}

TEST_F(ParseConfigTest, LinesBehindABlockAreStatementsAgain) {
    // "1-703 1 2" behind the cost block's end and "end" itself are lines of
    // their own again: the first is an unknown verb, the second too.
    Parsed r = parse("cost\nend\n1-703 1 2\nend\n");
    EXPECT_EQ(r.out, kHead + "Unknown verb in line:\n1-703 1 2\nUnknown verb in line:\nend\n");
    // Had the block stayed open past its end line, 1-703 would have been stored here as a cost
    // rule instead of being reported.
    EXPECT_TRUE(r.cfg.co.empty());
}

}  // namespace
