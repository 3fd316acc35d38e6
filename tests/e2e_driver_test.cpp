// End-to-end runs of the program: switches, the choice of the nodelist,
// the configuration file, merging of extra lists and the console output,
// compared byte for byte.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <set>

#include "support/e2e.h"

using e2e::dos;
using e2e::TempDir;

namespace {

// Expected output is put together in print order: any configuration lines, then processing(), the
// progress lines of the list, and this closing text. It starts with a carriage return because the
// progress lines before it end without a newline, so it overwrites the last of them on a terminal.
const std::string kDone = "\rProcessing Completed Without Errors.\n\n";

// The name must be passed exactly as the program prints it. A list found by search or named with
// the n switch is shown in upper case, while one named by a mylist line keeps the case of the
// configuration file.
std::string processing(const std::string& name) { return "\nProcessing Nodelist File '" + name + "'\n"; }

// A small list: one zone with a host and two nodes.
const std::string kSmallList = dos(
    ";A Test Nodelist for Friday -- Day number 010 : 12345\n"
    "Zone,1,Zone_One,Here,Zed_Coord,1-555-0001,9600,CM\n"
    ",1,Gate,Here,Gate_Keeper,1-555-0002,9600\n"
    "Host,100,Net_100,There,Hal_Host,1-555-0100,9600,CM\n"
    ",5,Node_Five,There,Nora_Node,1-555-0105,2400\n");

// A progress line appears for a zone line and for a host line, but not for plain nodes, so the
// four entries of kSmallList give two. A zone line also sets region and net to the zone number,
// hence "Region  1, Net     1". The numbers are padded to fixed widths so that a shorter one fully
// covers what it overwrites.
const std::string kSmallListOut =
    "\rZone  1, Region  1, Net     1"
    "\rZone  1, Region  1, Net   100";

// Standard error is checked in three steps that must follow one another: banner, configuration
// warning, CRC warning. The run still succeeds, because a configuration file that cannot be opened
// merely leaves no outputs selected.
TEST(DriverRun, NoArgumentsAndNoConfigurationReadsTheNewestListAndWritesNothing) {
    TempDir dir;
    dir.write("NODELIST.010", kSmallList);
    auto r = e2e::run_tarvex(dir, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, processing("NODELIST.010") + kSmallListOut + kDone);
    // rfind with start position 0 can match only at the very beginning, so this is a prefix test;
    // the rest of the banner is left open.
    EXPECT_EQ(r.err.rfind("Tarvex [1.01] - ", 0), 0u) << r.err;
    const std::string warning = "\rConfiguration file 'TARVEX.CFG' could not be opened: no outputs are selected\n";
    size_t at = r.err.find(warning);
    // This has to be fatal: with npos, the substr below would start far past the end and throw
    // std::out_of_range.
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.substr(at - 2, 2), "\n\n") << "the banner ends with an empty line, then the warning";
    // The list's CRC is made up, so the CRC warning comes too, last: the
    // list is checked while it is compiled.
    const size_t crc_at = r.err.find("\rWarning: NODELIST.010 states CRC 12345 in its first line");
    ASSERT_NE(crc_at, std::string::npos) << r.err;
    EXPECT_GE(crc_at, at + warning.size()) << r.err;
    // The first newline after the CRC warning is also the last character of the stream, which
    // proves that the warning is a single line and that nothing follows it.
    EXPECT_EQ(r.err.find('\n', crc_at), r.err.size() - 1) << r.err;
    EXPECT_EQ(dir.files(), std::vector<std::string>{"NODELIST.010"});
}

// Both '/' and '-' introduce a switch. A switch that is not recognised is echoed whole, value
// included, as with '/q5', and a lone '/' counts as one too. The word "extra" has no switch
// character and is passed over without a message. None of this changes the exit status or the
// choice of the list.
TEST(DriverRun, InvalidSwitchesAreReportedAndOtherArgumentsIgnored) {
    TempDir dir;
    dir.write("NODELIST.010", kSmallList);
    auto r = e2e::run_tarvex(dir, {"/x", "/", "extra", "-1", "/q5"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "Invalid switch '/x' - Ignored!\n\n"
              "Invalid switch '/' - Ignored!\n\n"
              "Invalid switch '-1' - Ignored!\n\n"
              "Invalid switch '/q5' - Ignored!\n\n" +
                  processing("NODELIST.010") + kSmallListOut + kDone);
}

// Help and version answer on standard output and end the program at once:
// no banner, no configuration read (its update command would leave a
// file), no output touched.
TEST(DriverRun, HelpAndVersionAnswerWithoutTouchingAnyFile) {
    // The flag help tells which of the two answers is expected. Cases with two arguments put the
    // deciding one last, showing that an ordinary switch before it does not prevent the answer.
    struct Case {
        std::vector<std::string> args;
        bool help;
    } cases[] = {
        {{"--help"}, true}, {{"-h"}, true},  {{"-?"}, true},          {{"/?"}, true},
        {{"/h"}, true},     {{"/H"}, true},  {{"/b2400", "--help"}, true}, {{"--version"}, false},
        {{"-V"}, false},    {{"/cOTHER.CFG", "-V"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        TempDir dir;
        dir.write("NODELIST.010", kSmallList);
        // Every line here would leave a trace if the file were read: the update command would
        // create UPDATED, and the others would create output files. The exact file listing below
        // catches both.
        dir.write("tarvex.cfg", "version7\nversion6\nnodelist\nupdate touch UPDATED\n");
        // An output opened for writing would lose this text, so comparing it afterwards shows that
        // the old file was not even truncated.
        dir.write("NODELIST.BBS", "kept\r\n");
        auto r = e2e::run_tarvex(dir, c.args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        if (c.help) {
            // Only the first line is compared exactly. The remaining help text may be reworded as
            // long as it still mentions the names in the loop below.
            EXPECT_EQ(r.out.rfind("usage: tarvex [/cFILE] [/nFILE] [/mFILE] [/pFILE] [/bBAUD]\n", 0), 0u) << r.out;
            for (const char* part : {"/cFILE", "/nFILE", "/mFILE", "/pFILE", "/bBAUD", "tarvex.cfg", "tarvex(1)"})
                EXPECT_NE(r.out.find(part), std::string::npos) << part;
        } else {
            EXPECT_EQ(r.out, "Tarvex 1.01\n");
        }
        EXPECT_EQ(dir.files(), (std::vector<std::string>{"NODELIST.010", "NODELIST.BBS", "tarvex.cfg"}));
        EXPECT_EQ(dir.read("NODELIST.BBS"), "kept\r\n");
    }
}

// Of two n switches the later one counts. The first names a list that does not exist, so using it
// would end the run with status 1.
TEST(DriverRun, LastNSwitchNamesTheListAndNoSearchIsMade) {
    TempDir dir;
    // NODELIST.130 is not the newest by day number, and is written in lower
    // case on disk: the n switch still selects it, found without regard to case.
    dir.write("nodelist.130", kSmallList);
    // This list holds zone 7 instead of zone 1, so picking it by search would show both in the
    // printed name and in the progress lines.
    dir.write("NODELIST.005", dos(";A other\nZone,7,Z,C,S,1-555,9600\n"));
    auto r = e2e::run_tarvex(dir, {"/nnodelist.123", "-Nnodelist.130"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, processing("NODELIST.130") + kSmallListOut + kDone);
}

// Each name breaks the pattern in its own way: number zero, two digits, a letter among the digits,
// no digits at all, four digits. The contents are a valid list, so the names alone can be the
// reason for the refusal.
TEST(DriverRun, NoNodelistEndsWithStatusOne) {
    TempDir dir;
    // None of these names has the form NODELIST.ddd with ddd from 001 to 999.
    for (const char* name : {"NODELIST.000", "NODELIST.12", "NODELIST.1A2", "NODELIST.ZIP", "NODELIST.0123"})
        dir.write(name, kSmallList);
    auto r = e2e::run_tarvex(dir, {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "\n\nCannot find a valid NODELIST.xxx file - Exiting\n\n");
}

// The name from the switch is reported in upper case. The error replaces the "Processing Nodelist
// File" line, so the file is opened before that line is printed.
TEST(DriverRun, NodelistThatCannotBeOpenedEndsWithStatusOne) {
    TempDir dir;
    auto r = e2e::run_tarvex(dir, {"/nmissing.001"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "\rCould not open Nodelist File 'MISSING.001' - Exiting\n");
}

// The main list is processed to its end before the extra file is opened, so its progress lines are
// complete. The closing success text is then absent and the status is 1. The name keeps its lower
// case because it comes from a mylist line.
TEST(DriverRun, ExtraFileThatCannotBeOpenedEndsTheRunAfterTheMainList) {
    TempDir dir;
    dir.write("NODELIST.010", kSmallList);
    dir.write("tarvex.cfg", "mylist nothere.lst\n");
    auto r = e2e::run_tarvex(dir, {});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Processing Configuration File 'TARVEX.CFG'\n" + processing("NODELIST.010") + kSmallListOut +
                         "\rCould not open Nodelist File 'nothere.lst' - Exiting\n");
}

// A missing include file is not an error. Reading goes on with the next line of the outer file,
// which the report at the end proves, since the report command stands after the include.
TEST(DriverRun, IncludeOfAMissingFileOnlyAnnouncesTheReturn) {
    TempDir dir;
    dir.write("NODELIST.010", kSmallList);
    dir.write("my.cfg", "include extra.cfg\nreport\n");
    auto r = e2e::run_tarvex(dir, {"/cmy.cfg"});
    EXPECT_EQ(r.status, 0);
    // The counts follow from kSmallList: zone, node 1, host and node 5 make 4 entries, none of
    // them down or redirected. Taking away 1 zone and 1 network coordinator leaves 4 - 1 - 1 = 2
    // independent nodes. The heading line is not counted.
    std::string report =
        "Network Size Report:\n\n"
        "Total Nodes Processed        = 4\n"
        "Nodes Deleted (Down)         = 0\n"
        "Nodes ReDirected to Host/Hub = 0\n"
        "---------------------------------------\n"
        "Total Nodes Open for mail    = 4\n"
        "Zone Coordinators Listed     = 1\n"
        "Regional Coordinators Listed = 0\n"
        "Network Coordinators Listed  = 1\n"
        "Hub Coordinators Listed      = 0\n"
        "=======================================\n"
        "Total Independent Nodes      = 2\n\n";
    EXPECT_EQ(r.out, "Processing Configuration File 'MY.CFG'\n"
                     "Continuing Processing on File 'MY.CFG'\n" +
                         processing("NODELIST.010") + kSmallListOut + kDone + report);
}

TEST(DriverRun, MissingConfigurationIgnoresTheMAndPFiles) {
    TempDir dir;
    dir.write("NODELIST.010", kSmallList);
    dir.write("EXTRA.LST", kSmallList);
    auto r = e2e::run_tarvex(dir, {"/cnone.cfg", "/mextra.lst", "/pextra.lst"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, processing("NODELIST.010") + kSmallListOut + kDone);
}

// Three zones; the extra lists are merged at the end of the own zone.
const std::string kThreeZones = dos(
    ";A Three Zone List -- Day number 010 : 00000\n"
    "Zone,1,Z1,Here,Zed_One,1-555-0001,9600\n"
    "Host,100,Net_100,There,Hal_Host,1-555-0100,9600\n"
    ",5,Node_Five,There,Nora_Node,1-555-0105,9600\n"
    "Zone,2,Z2,Abroad,Zed_Two,31-555-0002,9600\n"
    ",1,Two_One,Abroad,Tom_Two,31-555-0021,9600\n"
    "Zone,3,Z3,Far,Zed_Three,61-555-0003,9600\n"
    ",1,Three_One,Far,Tim_Three,61-555-0031,9600\n");

// This list opens with a plain node ahead of any host line, so that node depends on the zone and
// net in force when the file is entered. It has no heading line either, which matters because a
// merged file is read as entries from its first line on.
const std::string kListA = dos(
    ",7,A_Seven,Mine,Al_A,1-555-0107,9600\n"
    "Host,300,Net_300,Mine,Ann_A,1-555-0300,9600\n");
const std::string kListB = dos(",8,B_Eight,Mine,Bo_B,1-555-0108,9600\n");

// The zone of the node address decides where the extra lists go. With 1:100/5 the merge happens
// when the Zone 2 line is met: the main list is suspended, both files are read in configuration
// order, and then the main list is resumed. b.lst gives no progress line because it contains just
// a plain node.
TEST(DriverRun, ExtraListsAreMergedAtTheEndOfTheOwnZone) {
    TempDir dir;
    dir.write("NODELIST.010", kThreeZones);
    dir.write("A.LST", kListA);
    dir.write("B.LST", kListB);
    dir.write("tarvex.cfg", "node 1:100/5\nnodelist\nmylist a.lst\nmylist b.lst\n");
    auto r = e2e::run_tarvex(dir, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Processing Configuration File 'TARVEX.CFG'\n" + processing("NODELIST.010") +
                         "\rZone  1, Region  1, Net     1"
                         "\rZone  1, Region  1, Net   100"
                         "\nAdding Nodelist File 'a.lst' to Zone 1\n"
                         "\rZone  1, Region  1, Net   300"
                         "\nAdding Nodelist File 'b.lst' to Zone 1\n"
                         "\nReturning to finish file 'NODELIST.010'\n"
                         "\rZone  2, Region  2, Net     2"
                         "\rZone  3, Region  3, Net     3" +
                         kDone);
    // The merged entries stand between the last entry of zone 1 and the Zone 2
    // line; node 7 of A.LST belongs to the net the file started in (the own
    // address's zone), its host line sets net 300.
    EXPECT_EQ(dir.read("NODELIST.BBS"), dos("ZONE 1 0 9600 Z1 1-555-0001 Here\n"
                                            "HOST 100 0 9600 Net_100 1-555-0100 There\n"
                                            "5 0 9600 Node_Five 1-555-0105 There\n"
                                            "7 0 9600 A_Seven 1-555-0107 Mine\n"
                                            "HOST 300 0 9600 Net_300 1-555-0300 Mine\n"
                                            "8 0 9600 B_Eight 1-555-0108 Mine\n"
                                            "ZONE 2 0 9600 Z2 31-555-0002 Abroad\n"
                                            "1 0 9600 Two_One 31-555-0021 Abroad\n"
                                            "ZONE 3 0 9600 Z3 61-555-0003 Far\n"
                                            "1 0 9600 Three_One 61-555-0031 Far\n"));
}

// With an own address in zone 3 no later zone line can trigger the merge, so the extra files are
// read one after another once the main list has ended. They are then announced like a main list
// instead of with "Adding".
TEST(DriverRun, ExtraListsOfTheLastZoneAreReadAfterTheListAtTopLevel) {
    TempDir dir;
    dir.write("NODELIST.010", kThreeZones);
    // At top level the first line of each file is its heading line.
    dir.write("A.LST", dos(";A heading of A\n") + kListA);
    dir.write("B.LST", dos(";A heading of B\n") + kListB);
    dir.write("tarvex.cfg", "node 3:1/1\nnodelist\nmylist a.lst\nmylist b.lst\n");
    auto r = e2e::run_tarvex(dir, {});
    EXPECT_EQ(r.status, 0);
    // A.LST has no zone line, yet its host is shown in zone 3, region 3: the position reached at
    // the end of the main list carries over into the next file. The closing text comes once, after
    // the last file.
    EXPECT_EQ(r.out, "Processing Configuration File 'TARVEX.CFG'\n" + processing("NODELIST.010") +
                         "\rZone  1, Region  1, Net     1"
                         "\rZone  1, Region  1, Net   100"
                         "\rZone  2, Region  2, Net     2"
                         "\rZone  3, Region  3, Net     3" +
                         processing("a.lst") + "\rZone  3, Region  3, Net   300" + processing("b.lst") + kDone);
}

// The order depends on the kind of list, not on the command line: /p is given before /m here, yet
// the /m file is merged first, then the /p file, then the mylist file.
TEST(DriverRun, MAndPFilesComeBeforeTheConfiguredListsAndPrivateEntriesStayUnlisted) {
    TempDir dir;
    dir.write("NODELIST.010", kThreeZones);
    dir.write("M.LST", dos(",9,M_Nine,Mine,Mo_M,1-555-0109,9600\n"));
    dir.write("P.LST", dos(",10,P_Ten,Mine,Pia_P,1-555-0110,9600\n"));
    dir.write("A.LST", kListB);
    dir.write("tarvex.cfg", "node 1:100/5\nnodelist\nmatrixtxt\nmylist a.lst\n");
    auto r = e2e::run_tarvex(dir, {"/pp.lst", "/mm.lst"});
    EXPECT_EQ(r.status, 0);
    std::string bbs = dir.read("NODELIST.BBS");
    size_t m = bbs.find("M_Nine"), p = bbs.find("P_Ten"), a = bbs.find("B_Eight"), z2 = bbs.find("ZONE 2");
    // npos is the largest value of its type, so an entry that was not found would pass as the
    // right-hand side of a less-than comparison. The positions are therefore checked before they
    // are compared.
    ASSERT_NE(m, std::string::npos);
    ASSERT_NE(p, std::string::npos);
    ASSERT_NE(a, std::string::npos);
    EXPECT_LT(m, p);
    EXPECT_LT(p, a);
    EXPECT_LT(a, z2);
    std::string txt = dir.read("MATRIX.TXT");
    // The listings come after the underscores were turned into blanks.
    EXPECT_NE(txt.find("M Nine"), std::string::npos) << "a /m file is a listed file";
    // The same entry was found in NODELIST.BBS above, so a private list is compiled like any other
    // and is held back just from this listing.
    EXPECT_EQ(txt.find("P Ten"), std::string::npos) << "a /p file is private";
}

// The directory holds no list when the program starts. The run can succeed only if the update
// command has already created NODELIST.001 by the time the search is made.
TEST(DriverRun, UpdateCommandRunsBeforeTheNodelistIsChosen) {
    TempDir dir;
    // The backslashes are doubled so that the script itself contains \r and \n as escapes, which
    // the shell's printf then turns into the line endings.
    dir.write("mk.sh", "printf ';A made\\r\\nZone,4,Z,C,S,1-5,9600\\r\\n' > NODELIST.001\n");
    // The word "/ignored" does not appear in the command that the program echoes, while the slash
    // inside "./mk.sh" is kept.
    dir.write("tarvex.cfg", "update ./mk.sh /ignored\n");
    ASSERT_EQ(e2e::run(dir.path(), {"/bin/chmod", "+x", "mk.sh"}).status, 0);
    auto r = e2e::run_tarvex(dir, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Processing Configuration File 'TARVEX.CFG'\n"
                     "Updating Nodelist file using:\n./mk.sh\n" +
                         processing("NODELIST.001") + "\rZone  4, Region  4, Net     4" + kDone);
}

// The newest list is chosen by today's day number, wrapping to last year's
// numbers around New Year.
TEST(DriverRun, NewestListFollowsTheDateUnderFakedTime) {
    if (!e2e::file_exists("/usr/bin/faketime")) GTEST_SKIP() << "faketime is not installed";
    // The lists of a case have identical contents, so the chosen name is what tells them apart. On
    // 19 February, day 31 + 19 = 50, NODELIST.050 is taken over 043. On day 2 both 360 and 353 lie
    // ahead of today and count as last year's, so the higher number is the newer.
    struct Case {
        const char* date;
        std::vector<std::string> lists;
        std::string chosen;
    } cases[] = {
        {"2027-01-10 12:00:00", {"NODELIST.003", "NODELIST.360"}, "NODELIST.003"},  // day 10
        {"2027-01-02 12:00:00", {"NODELIST.360", "NODELIST.353"}, "NODELIST.360"},  // day 2, wraps
        {"2027-02-19 12:00:00", {"NODELIST.050", "NODELIST.043"}, "NODELIST.050"},  // today's own number
        {"2027-02-19 12:00:00", {"NODELIST.051"}, "NODELIST.051"},                  // tomorrow, nothing else
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        TempDir dir;
        for (const auto& l : c.lists) dir.write(l, dos(";A x\nZone,1,Z,C,S,1-5,9600\n"));
        // The day number depends on the time zone, so it is fixed to UTC; otherwise the machine's
        // own setting could move the date.
        auto r = e2e::run(dir.path(), {"/usr/bin/faketime", c.date, e2e::tarvex_bin()}, {"TZ=UTC"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(r.out, processing(c.chosen) + "\rZone  1, Region  1, Net     1" + kDone);
    }
}

// The entry runs at 33600 and the configuration caps it at 4800. A positive value in the switch
// replaces that cap, while zero, an empty value or a negative one leaves it at 4800. With 70000
// the cap lies above the entry's own speed, so 33600 comes through unchanged.
TEST(DriverRun, BaudSwitchReplacesTheConfiguredCap) {
    struct Case {
        const char* sw;
        const char* baud;
    } cases[] = {
        {"-B2400", "2400"}, {"/b2400", "2400"}, {"/b0", "4800"}, {"/b", "4800"}, {"/b-5", "4800"}, {"/b70000", "33600"},
        {"/b4294969696", "2400"},  // 2^32 + 2400: the low 32 bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sw);
        TempDir dir;
        dir.write("NODELIST.010", dos(";A x\nZone,1,Z,C,S,1-555,33600\n"));
        dir.write("tarvex.cfg", "nodelist\nmaxbaud 4800\n");
        auto r = e2e::run_tarvex(dir, {c.sw});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(dir.read("NODELIST.BBS"), dos(std::string("ZONE 1 0 ") + c.baud + " Z 1-555 C\n"));
    }
}

}  // namespace

namespace {

// Two entries, a zone and one node. The file sizes expected in the tests below are derived from
// this count. The heading states no CRC, so these runs give no CRC warning.
const std::string kOneZone = dos(";A x\nZone,1,Z,C,Zed,1-555,9600\n,5,N,C,Nora_Node,1-555-5,9600\n");

// Both versions write to one NODELIST.IDX, and its first byte names the version. When both are
// selected the header says 6, whatever the order of the two.
TEST(DriverOutputs, IndexHeaderIsSharedByTheVersion6AndVersion5Files) {
    struct Case {
        const char* cfg;
        // The explicit length 4 is needed because the second byte is zero; built from the bare
        // literal, the string would end after one byte.
        std::string idx_header;  // the first four bytes of NODELIST.IDX
    } cases[] = {
        {"version6\nversion5\n", std::string("\x06\x00\xff\xff", 4)},
        {"version5\n", std::string("\x05\x00\xff\xff", 4)},
        {"version6\n", std::string("\x06\x00\xff\xff", 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cfg);
        TempDir dir;
        dir.write("NODELIST.010", kOneZone);
        dir.write("tarvex.cfg", c.cfg);
        auto r = e2e::run_tarvex(dir, {});
        EXPECT_EQ(r.status, 0);
        std::string idx = dir.read("NODELIST.IDX");
        // Two entries and the header make 3 pairs of 4 bytes, 12 in all. A wrong size stops the
        // test before the header is cut out.
        ASSERT_EQ(idx.size(), 3u * 4) << "header pair and one pair per entry";
        EXPECT_EQ(idx.substr(0, 4), c.idx_header);
    }
}

// The three Version 7 files refer to one another, so they are replaced together or not at all. One
// that cannot be generated keeps the old copies of the others, yet the run goes on and ends with
// status 0.
TEST(DriverOutputs, UncreatableNodexIndexKeepsTheWholeVersion7Set) {
    TempDir dir;
    dir.write("NODELIST.010", kOneZone);
    dir.write("tarvex.cfg", "version7\nuserlist\n");
    dir.write("NODEX.DAT", "last week's records");
    dir.write("SYSOP.NDX", "last week's sysop index");
    ASSERT_EQ(e2e::run(dir.path(), {"/bin/mkdir", "NODEX.NDX"}).status, 0);  // a directory cannot be replaced
    auto r = e2e::run_tarvex(dir, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Processing Configuration File 'TARVEX.CFG'\n"
                     "Error opening NODEX.NDX - NODEX.DAT not generated\n" +
                         processing("NODELIST.010") + "\rZone  1, Region  1, Net     1" + kDone);
    // SYSOP.NDX was made, but its items would point into the old NODEX.DAT.
    EXPECT_NE(r.err.find("Version 7 files (NODEX.DAT, NODEX.NDX, SYSOP.NDX) not replaced, one of them was not "
                         "generated - old files kept\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(dir.read("NODEX.DAT"), "last week's records");
    EXPECT_EQ(dir.read("SYSOP.NDX"), "last week's sysop index");
    // The exact listing also shows that no half-made working file stays behind. NODEX.NDX is
    // absent from it because it is a directory here.
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"NODELIST.010", "NODEX.DAT", "SYSOP.NDX", "tarvex.cfg"}));
}

// SYSOP.NDX needs both userlist and version7. The sysop list step is tied to version6 instead, but
// without userlist no names are collected, which is why it reports 0 names.
TEST(DriverOutputs, SysopOutputsFollowTheirOwnBits) {
    {
        // userlist without version7: no SYSOP.NDX.
        TempDir dir;
        dir.write("NODELIST.010", kOneZone);
        dir.write("tarvex.cfg", "userlist\nnodelist\n");
        auto r = e2e::run_tarvex(dir, {});
        EXPECT_EQ(r.status, 0);
        EXPECT_FALSE(dir.exists("SYSOP.NDX"));
    }
    {
        // version6 alone: the raw sysop list is opened, stays empty, and the
        // sysop list step still runs and leaves an empty FIDOUSER.LST.
        TempDir dir;
        dir.write("NODELIST.010", kOneZone);
        dir.write("tarvex.cfg", "version6\n");
        auto r = e2e::run_tarvex(dir, {});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "Processing Configuration File 'TARVEX.CFG'\n" + processing("NODELIST.010") +
                             "\rZone  1, Region  1, Net     1" + kDone +
                             "Sorting SYSOP names.\n"
                             "\nDeleting duplicate SYSOP names.\n"
                             "\r0 Unique SYSOP names found in nodelist.\n");
        EXPECT_TRUE(dir.exists("FIDOUSER.LST"));
        EXPECT_EQ(dir.read("FIDOUSER.LST"), "");
        // The raw list is an intermediate file and is removed once the sorted list has been made.
        EXPECT_FALSE(dir.exists("FIDOUSER.$$1"));
    }
}

// Two directories get the same input and differ in the lowernames option alone. The plain run
// serves as the reference for standard output and standard error, so the expected text need not be
// repeated here.
TEST(DriverOutputs, LowerNamesLinkEveryPublishedOutputOnceAndLeaveForeignNamesAlone) {
    namespace fs = std::filesystem;
    const std::string cfg = "node 1:1/5\nversion7\nversion6\nversion5\nuserlist\nnodelist\nmatrixprn\nmatrixtxt\n";
    TempDir dir, plain;
    dir.write("NODELIST.010", kOneZone);
    dir.write("tarvex.cfg", cfg + "lowernames\n");
    plain.write("NODELIST.010", kOneZone);
    plain.write("tarvex.cfg", cfg);
    dir.write("nodex.ndx", "the sysop's own file");
    // The target MATRIX.OLD does not exist, so this is a dangling link. A check that follows links
    // would take the name to be free.
    fs::create_symlink("MATRIX.OLD", dir.file("MATRIX.txt"));
    const std::string warnings =
        "Warning: nodex.ndx exists and is not a link to NODEX.NDX - left alone\n"
        "Warning: MATRIX.txt is a link that does not lead to MATRIX.TXT - left alone\n";
    auto rp = e2e::run_tarvex(plain, {});
    ASSERT_EQ(rp.status, 0) << rp.out;
    // The two input files and the ten outputs.
    EXPECT_EQ(plain.files().size(), 2u + 10) << "without the option no links";

    const std::vector<std::string> published = {"NODELIST.BBS", "NODEX.DAT",    "NODEX.NDX",  "SYSOP.NDX",
                                                "NODELIST.DAT", "NODELIST.SYS", "NODELIST.IDX", "MATRIX.PRN",
                                                "MATRIX.TXT",   "FIDOUSER.LST"};
    // Collects every name in the directory, links included, even dangling ones, because the
    // iterator does not follow them.
    auto entries = [&] {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path())) names.insert(e.path().filename().string());
        return names;
    };
    std::set<std::string> after_first;
    // The second run meets the links left by the first. Its list has one more node, so the outputs
    // change and links to outdated contents would be noticed.
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(pass);
        if (pass == 2) dir.write("NODELIST.010", kOneZone + dos(",6,M,C,Mo_Node,1-555-6,9600\n"));
        auto r = e2e::run_tarvex(dir, {});
        ASSERT_EQ(r.status, 0) << r.out;
        if (pass == 1) {
            EXPECT_EQ(r.out, rp.out) << "standard output as without the option";
            EXPECT_EQ(r.err, rp.err + warnings);
        } else {
            EXPECT_EQ(r.err, rp.err + warnings) << "the links of the first run stay, nothing new to say";
        }
        for (const std::string& name : published) {
            SCOPED_TRACE(name);
            // symlink_status looks at the name itself. The upper-case name must be the real file,
            // not another link.
            ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(dir.file(name))));
            // Two spellings are derived from each output. NODEX.DAT gives "nodex.dat", wholly in
            // lower case, and "NODEX.dat", with just the extension lowered. The dot stays with the
            // extension.
            const std::string base = name.substr(0, name.find('.')), ext = name.substr(name.find('.'));
            std::string lower = name, mixed = base;
            // The cast to unsigned char is required because tolower is undefined for negative
            // values other than EOF, and char may be signed.
            for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            for (auto& c : ext) mixed.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
            for (const std::string& link : {lower, mixed}) {
                // These two names are taken by the foreign file and the foreign link, which are
                // checked after this loop.
                if (link == "nodex.ndx" || link == "MATRIX.txt") continue;
                ASSERT_TRUE(fs::is_symlink(fs::symlink_status(dir.file(link)))) << link;
                // The link stores the bare file name, so it is resolved within its own directory
                // and stays valid if the directory is moved.
                EXPECT_EQ(fs::read_symlink(dir.file(link)).string(), name);
                EXPECT_EQ(dir.read(link), dir.read(name));
            }
        }
        EXPECT_EQ(dir.read("nodex.ndx"), "the sysop's own file");
        EXPECT_EQ(fs::read_symlink(dir.file("MATRIX.txt")).string(), "MATRIX.OLD");
        if (pass == 1) after_first = entries();
    }
    EXPECT_EQ(entries(), after_first);
    // The list and the configuration, ten outputs and their twenty
    // spellings (two of them the foreign names); none for the raw sysop
    // list, which a complete run deletes.
    EXPECT_EQ(after_first.size(), 2u + 10 + 20);
    EXPECT_EQ(after_first.count("fidouser.$$1"), 0u);
    EXPECT_NE(dir.read("nodex.dat"), plain.read("NODEX.DAT")) << "the links lead to the second run's files";
}

// NODEX.DAT is present here but is last week's copy, and it gets no links: what counts is that a
// set was published in this run, not that a file of that name exists. The Version 6 files and
// FIDOUSER.LST are linked as usual.
TEST(DriverOutputs, LowerNamesOnlyForTheSetsThatWerePublished) {
    namespace fs = std::filesystem;
    TempDir dir;
    dir.write("NODELIST.010", kOneZone);
    dir.write("tarvex.cfg", "version7\nversion6\nlowernames\n");
    dir.write("NODEX.DAT", "last week's records");
    ASSERT_EQ(e2e::run(dir.path(), {"/bin/mkdir", "NODEX.NDX"}).status, 0);  // the Version 7 set stays old
    auto r = e2e::run_tarvex(dir, {});
    ASSERT_EQ(r.status, 0) << r.out;
    // exists is applied to symlink_status so that a dangling link would count as present too; a
    // plain exists would follow it and report nothing there.
    for (const char* name : {"nodex.dat", "NODEX.dat", "nodex.ndx", "NODEX.ndx"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir.file(name)))) << name;
    for (const char* name : {"nodelist.dat", "NODELIST.idx", "fidouser.lst"})
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir.file(name)))) << name;
    EXPECT_EQ(r.err.find("Warning"), std::string::npos) << r.err;
}

// The old files are far longer than the new ones, so writing over them without truncation would
// leave a tail of 'x' and fail both checks.
TEST(DriverOutputs, OutputsAreCreatedAnew) {
    TempDir dir;
    dir.write("NODELIST.010", kOneZone);
    dir.write("tarvex.cfg", "nodelist\nversion6\n");
    dir.write("NODELIST.BBS", std::string(10000, 'x'));
    dir.write("NODELIST.DAT", std::string(10000, 'x'));
    auto r = e2e::run_tarvex(dir, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.read("NODELIST.BBS"), dos("ZONE 1 0 9600 Z 1-555 C\n5 0 9600 N 1-555-5 C\n"));
    // NODELIST.DAT is made of 128-byte blocks, one more than the two entries, which gives 384
    // bytes instead of the former 10000.
    EXPECT_EQ(dir.read("NODELIST.DAT").size(), 3u * 128);
}

}  // namespace
