// The line processor's decisions: classification of keywords, tracking of
// the hierarchy, dropping and redirection, the gate, merging order.  Each
// case runs process_file over a small list in a fresh directory and looks at
// the counters and at NODELIST.BBS, which shows every entry that reached the
// node files with its final phone, baud and cost.
#include <gtest/gtest.h>

#include <unistd.h>

#include "globals.h"
#include "listings.h"
#include "parsecfg.h"
#include "process.h"
#include "support/e2e.h"

using e2e::dos;
using e2e::TempDir;
using namespace tarvex;

namespace {

using e2e::InDir;

// Holds copies of all a case looks at, because both the Run and the directory are gone once
// process() returns.
struct Outcome {
    Counters count;
    std::string bbs;  // NODELIST.BBS without its CR bytes
    std::string txt;  // MATRIX.TXT without its CR bytes
    std::string dat;  // NODELIST.DAT records (no header record here)
    std::string console;
    std::string console_err;  // standard error
};

// Takes out CR bytes wherever they stand, so the expected texts can be written with plain "\n"
// line ends.
std::string strip_cr(std::string s) {
    std::string out;
    for (char c : s)
        if (c != '\r') out.push_back(c);
    return out;
}

// Runs the processor over `files` (name, contents; the first is the main
// list) with the configuration `cfg_text`, NODELIST.BBS and MATRIX.TXT open.
Outcome process(const std::string& cfg_text, const std::vector<std::pair<std::string, std::string>>& files) {
    TempDir dir;
    // The contents are written as given; a case that wants CR LF line ends passes its text through
    // dos() first.
    for (const auto& [name, text] : files) dir.write(name, text);
    dir.write("test.cfg", cfg_text);
    Outcome o;
    {
        // The configuration and the lists are opened by bare name, so the run has to happen inside
        // the fresh directory. The block also ends the run before its files are read back.
        InDir in(dir.path());
        Run run;
        // Only the first file is entered here, so `files` must not be empty. The others merely lie
        // in the directory until a `mylist` line of the configuration names them. Assigning after
        // parse_config would throw away what those lines add.
        run.cfg.files.assign(1, ListFile{files[0].first, 0});
        // Capturing starts before the configuration is parsed, since its messages belong to the
        // console text that cases compare.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        parse_config(run.cfg, "test.cfg", nullptr, nullptr);
        // All three outputs are opened here whatever the configuration says, so a case can look at
        // NODELIST.BBS without asking for it.
        run.out.bbs_file.create();
        run.out.dat_fd.create();
        if (run.out.txt_file.create()) run.lst.txt_pg_lines = nothing_listed;
        // The loop has no step of its own: it ends only because process_file moves fn on. A call
        // may use up more than one file, as when a list is merged into the one being read, so an
        // increment here would skip lists.
        run.cfg.fn = 0;
        while (run.cfg.fn < run.cfg.files.size()) process_file(run, true);
        // The files are closed before they are read below, so that the strings hold complete
        // outputs.
        run.out.bbs_file.close();
        run.out.txt_file.close();
        run.out.dat_fd.close();
        o.console = testing::internal::GetCapturedStdout();
        o.console_err = testing::internal::GetCapturedStderr();
        o.count = run.count;
    }
    o.bbs = strip_cr(dir.read("NODELIST.BBS"));
    o.txt = strip_cr(dir.read("MATRIX.TXT"));
    // Kept byte for byte: in a binary record a 0x0D is data, and removing it would shift the
    // offsets behind it.
    o.dat = dir.read("NODELIST.DAT");
    return o;
}

const std::string kHead = ";A Test list -- Day number 010 : 00000\n";

// Zone, Host, Hub and Point match any word that begins with them, in either case, and the whole
// word is written in capitals: "hostess" counts as a net and gives HOSTESS. Region must match as a
// whole, so "Regional" and "Region2" are dropped as unknown words are. An empty keyword is an
// ordinary node, written with its number first.
TEST(LineProcessor, KeywordsAreClassifiedByPrefixAndUnknownOnesDropped) {
    struct Case {
        const char* keyword;
        const char* bbs_prefix;  // start of the NODELIST.BBS line, or null when dropped
        // What the tested line alone adds; the Host line in front of it adds one more net.
        int zones, regions, nets, hubs;
    } cases[] = {
        {"Zone", "ZONE 9 ", 1, 0, 0, 0},         {"Zonegate", "ZONEGATE 9 ", 1, 0, 0, 0},
        {"ZONE", "ZONE 9 ", 1, 0, 0, 0},         {"Region", "REGION 9 ", 0, 1, 0, 0},
        {"region", "REGION 9 ", 0, 1, 0, 0},     {"Regional", nullptr, 0, 0, 0, 0},
        {"Region2", nullptr, 0, 0, 0, 0},        {"Host", "HOST 9 ", 0, 0, 1, 0},
        {"hostess", "HOSTESS 9 ", 0, 0, 1, 0},   {"Hub", "HUB 9 ", 0, 0, 0, 1},
        {"hubx", "HUBX 9 ", 0, 0, 0, 1},         {"Point", "POINT 9 ", 0, 0, 0, 0},
        {"Pointer", "POINTER 9 ", 0, 0, 0, 0},   {"Down", nullptr, 0, 0, 0, 0},
        {"Boss", nullptr, 0, 0, 0, 0},           {"Private", nullptr, 0, 0, 0, 0},
        {"", "9 ", 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyword);
        // The host line before gives the entry a coordinator; its phone is real.
        std::string list = kHead + "Host,5,H,C,S,1-555-0005,9600\n" + c.keyword + ",9,Name,City,Sysop,1-555-0009,9600\n";
        Outcome o = process("", {{"NODELIST.010", dos(list)}});
        // A dropped line still counts as processed, so the total is 2 in every case and ndown
        // tells the difference.
        EXPECT_EQ(o.count.nnodes, 2);
        EXPECT_EQ(o.count.nzones, c.zones);
        EXPECT_EQ(o.count.nregions, c.regions);
        EXPECT_EQ(o.count.nnets, 1 + c.nets);
        EXPECT_EQ(o.count.nhubs, c.hubs);
        EXPECT_EQ(o.count.ndown, c.bbs_prefix ? 0 : 1);
        // Start of the second output line. The host gives "HOST 5 0 9600 H 1-555-0005 C" and a
        // line feed, 29 bytes, so `second` is 29; a dropped entry leaves the file ending right
        // there.
        size_t second = o.bbs.find('\n') + 1;
        if (c.bbs_prefix)
            EXPECT_EQ(o.bbs.substr(second, std::string(c.bbs_prefix).size()), c.bbs_prefix) << o.bbs;
        else
            EXPECT_EQ(o.bbs.size(), second) << o.bbs;
    }
}

// A redirected entry keeps its number, name and city but takes the phone and the baud rate of the
// coordinator line last kept: under hub 6, node 7 goes from 9600 to 1200 with the hub's phone. An
// override from the configuration counts as a real phone, so that entry keeps its own 9600 and is
// not redirected.
TEST(LineProcessor, PhoneDecidesBetweenKeepingRedirectingAndDropping) {
    struct Case {
        const char* name;
        std::string list;
        const char* cfg;
        std::string bbs;  // the lines behind the first one
        // An entry adds to one of these at most. With the unpublished host under region 4, the
        // host makes ndown 1 and its node makes nredirect 1.
        int ndown, nredirect;
    } cases[] = {
        {"hold with a real phone goes to its host",
         "Host,5,H,C,S,1-555-0005,2400,CM\nHold,7,N,C,S,1-555-0007,9600,XA\n", "",
         "HOST 5 0 2400 H 1-555-0005 C\n7 0 2400 N 1-555-0005 C\n", 0, 1},
        {"hold with a phone override keeps the override",
         "Host,5,H,C,S,1-555-0005,2400\nHold,7,N,C,S,1-555-0007,9600\n", "phone 5/7 1-555-7777\n",
         "HOST 5 0 2400 H 1-555-0005 C\n7 0 9600 N 1-555-7777 C\n", 0, 0},
        {"pvt under a host is redirected",
         "Host,5,H,C,S,1-555-0005,2400\nPvt,7,N,C,S,-Unpublished-,9600\n", "",
         "HOST 5 0 2400 H 1-555-0005 C\n7 0 2400 N 1-555-0005 C\n", 0, 1},
        {"pvt directly under a region is dropped",
         "Region,5,R,C,S,1-555-0005,2400\nPvt,7,N,C,S,-Unpublished-,9600\n", "", "REGION 5 0 2400 R 1-555-0005 C\n", 1,
         0},
        {"pvt under a hub goes to the hub",
         "Host,5,H,C,S,1-555-0005,2400\nHub,6,U,C,S,1-555-0006,1200\nPvt,7,N,C,S,-Unpublished-,9600\n", "",
         "HOST 5 0 2400 H 1-555-0005 C\nHUB 6 0 1200 U 1-555-0006 C\n7 0 1200 N 1-555-0006 C\n", 0, 1},
        {"an unpublished host is dropped; its pvt node goes to the line kept before it",
         "Region,4,R,C,S,1-555-0004,300\nHost,5,H,C,S,-Unpublished-,2400\nPvt,7,N,C,S,-Unpublished-,9600\n", "",
         "REGION 4 0 300 R 1-555-0004 C\n7 0 300 N 1-555-0004 C\n", 1, 1},
        {"no coordinator line kept yet in the file: nothing to redirect to",
         "Host,5,H,C,S,-Unpublished-,2400\nPvt,7,N,C,S,-Unpublished-,9600\n", "", "", 2, 0},
        {"an ordinary node without a digit in front is redirected",
         "Host,5,H,C,S,1-555-0005,2400\n,7,N,C,S,none,9600\n", "",
         "HOST 5 0 2400 H 1-555-0005 C\n7 0 2400 N 1-555-0005 C\n", 0, 1},
        {"a point without a phone is dropped",
         "Host,5,H,C,S,1-555-0005,2400\nPoint,1,P,C,S,-Unpublished-,9600\n", "", "HOST 5 0 2400 H 1-555-0005 C\n", 1,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome o = process(c.cfg, {{"NODELIST.010", dos(kHead + c.list)}});
        // The whole file is compared, so an entry that should have been dropped or a wrong baud
        // rate shows up as well.
        EXPECT_EQ(o.bbs, c.bbs);
        EXPECT_EQ(o.count.ndown, c.ndown);
        EXPECT_EQ(o.count.nredirect, c.nredirect);
    }
}

TEST(LineProcessor, RedirectedEntriesAreNotListed) {
    // "Shown" is the control: finding it proves that MATRIX.TXT was written, so the absence of
    // "Hidden" means something.
    Outcome o = process("matrixtxt\n", {{"NODELIST.010", dos(kHead + "Host,5,H,C,S,1-555-0005,2400\nPvt,7,Hidden,C,S,-Unpublished-,9600\n,8,Shown,C,S,1-555-0008,9600\n")}});
    EXPECT_EQ(o.txt.find("Hidden"), std::string::npos);
    EXPECT_NE(o.txt.find("Shown"), std::string::npos);
}

TEST(LineProcessor, GateLetsOnlyTheTopOfForeignZonesIntoTheNodeFiles) {
    std::string list = kHead +
                       "Zone,1,Z1,C,S,1-555-0001,9600\n"
                       "Host,100,H1,C,S,1-555-0100,9600\n"
                       ",1,N1,C,S,1-555-0101,9600\n"
                       "Zone,2,Z2,C,S,31-555-0002,9600\n"
                       ",5,Gate,C,S,31-555-0005,9600\n"
                       "Region,20,R2,C,S,31-555-0020,9600\n"
                       ",7,Behind,C,S,31-555-0007,9600\n"
                       "Host,200,H2,C,S,31-555-0200,9600\n";
    // The own address puts zone 1 at home and makes zone 2 foreign. Of zone 2 only its zone line
    // and node 5 pass; the gate shuts at Region 20 and stays shut for Host 200.
    Outcome o = process("node 1:100/1\ngated\nmatrixtxt\n", {{"NODELIST.010", dos(list)}});
    EXPECT_EQ(o.bbs,
              "ZONE 1 0 9600 Z1 1-555-0001 C\n"
              "HOST 100 0 9600 H1 1-555-0100 C\n"
              "1 0 9600 N1 1-555-0101 C\n"
              "ZONE 2 0 9600 Z2 31-555-0002 C\n"
              "5 0 9600 Gate 31-555-0005 C\n");
    // Every entry is still counted and listed.
    EXPECT_EQ(o.count.nnodes, 8);
    EXPECT_NE(o.txt.find("Behind"), std::string::npos);
    EXPECT_NE(o.txt.find("H2"), std::string::npos);
}

TEST(LineProcessor, LongLinesKeepTheirFirst255Characters) {
    // 300 characters: the first 255 are the entry, the 45 behind them (which
    // look like an entry of their own) are skipped.
    std::string first = ",1,A,C,S,1-555-0001,9600,";
    // The text so far has 25 characters, so 230 X fill it up to exactly 255. They land behind the
    // baud rate and leave phone and speed readable.
    first += std::string(255 - first.size(), 'X');
    std::string second = ",2,B,C,S,1-555-0002,9600,";
    // Again 25 characters, here with 20 Y to make 45. It starts like a valid entry so that reading
    // on at character 256 would give a node 2.
    second += std::string(45 - second.size(), 'Y');
    Outcome o = process("", {{"NODELIST.010", dos(kHead + "Host,5,H,C,S,1-555-0005,2400\n" + first + second + "\n")}});
    // The host and node 1; a tail taken for an entry would make it 3.
    EXPECT_EQ(o.count.nnodes, 2);
    EXPECT_EQ(o.bbs, "HOST 5 0 2400 H 1-555-0005 C\n1 0 9600 A 1-555-0001 C\n");
    EXPECT_EQ(o.console_err, "\rWarning: NODELIST.010 line 3 is longer than 255 characters; the rest of it is skipped\n");
}

TEST(LineProcessor, CommentsAndWhiteSpace) {
    // In "\xe9l" and "\xe8ne" the letter behind the escape is no hex digit. A letter from a to f
    // there would become part of the escape.
    std::string list = kHead +
                       "  ;A indented, not an opening comment\n"
                       ";S kept out\n"
                       "Host,5,H\xe9l\xe8ne,C,S,1-555-0005,2400\n"
                       " \t \n"  // white space only: no entry
                       "\n";
    Outcome o = process("comments\nmatrixtxt\n", {{"NODELIST.010", dos(list)}});
    // The list's opening line is not echoed, while the indented ";A" line is, blanks included.
    // Zone 1 and Region 1 are shown although the list has no such lines.
    EXPECT_EQ(o.console,
              "Processing Configuration File 'TEST.CFG'\n"
              "\nProcessing Nodelist File 'NODELIST.010'\n"
              "  ;A indented, not an opening comment\n"
              ";S kept out\n"
              "\rZone  1, Region  1, Net     5");
    EXPECT_EQ(o.txt.find("indented"), std::string::npos);
    EXPECT_NE(o.bbs.find("H\xe9l\xe8ne"), std::string::npos) << "bytes from 0x80 up are kept";
    EXPECT_EQ(o.count.nnodes, 1);
    EXPECT_EQ(o.count.nredirect, 0) << "a blank line must not become node 0 of net 5";
    EXPECT_EQ(o.bbs, "HOST 5 0 2400 H\xe9l\xe8ne 1-555-0005 C\n");
}

TEST(LineProcessor, EntriesBeforeTheFirstZoneLineBelongToTheOwnZone) {
    // The main list ends in the own zone 1, so nothing is merged there; the
    // second file starts in zone 1 and its first zone line (zone 5) merges
    // the file behind it.
    std::string main = kHead + "Zone,1,Z1,C,S,1-555-0001,9600\n";
    std::string second = ";A second\nHost,7,H7,C,S,1-555-0007,9600\nZone,5,Z5,C,S,5-555-0005,9600\n";
    std::string third = ",9,Merged,C,S,1-555-0009,9600\n";
    // The `mylist` names are in lower case and the files in upper case, so on a case-sensitive
    // file system this also needs the lookup to ignore case.
    Outcome o = process("node 1:7/1\nmylist second.lst\nmylist third.lst\n",
                        {{"NODELIST.010", dos(main)}, {"SECOND.LST", dos(second)}, {"THIRD.LST", dos(third)}});
    // Node 9 stands before ZONE 5 although its file comes last: it was read when the zone 5 line
    // was met, before that line was written.
    EXPECT_EQ(o.bbs,
              "ZONE 1 0 9600 Z1 1-555-0001 C\n"
              "HOST 7 0 9600 H7 1-555-0007 C\n"
              "9 0 9600 Merged 1-555-0009 C\n"
              "ZONE 5 0 9600 Z5 5-555-0005 C\n");
    EXPECT_NE(o.console.find("\nAdding Nodelist File 'third.lst' to Zone 1\n"
                             "\nReturning to finish file 'second.lst'\n"),
              std::string::npos)
        << o.console;
}

TEST(LineProcessor, HubNumberFollowsTheLastHubUntilAPointLine) {
    std::string list = kHead +
                       "Host,5,H,C,S,1-555-0005,9600\n"
                       "Hub,50,U,C,S,1-555-0050,9600\n"
                       ",51,A,C,S,1-555-0051,9600\n"
                       ",52,B,C,S,1-555-0052,9600\n"
                       ",53,C,C,S,1-555-0053,9600\n"
                       "Point,1,P,C,S,1-555-0051,9600\n"
                       ",54,D,C,S,1-555-0054,9600\n"
                       ",55,E,C,S,1-555-0055,9600\n";
    Outcome o = process("", {{"NODELIST.010", dos(list)}});
    // One value per list line, in order. The hub carries its own number, and the point line resets
    // it for itself and for nodes 54 and 55 behind it.
    const int expected[] = {0, 50, 50, 50, 50, 0, 0, 0};
    // Must hold before the loop, which indexes `expected` by record: 8 records of 128 bytes are
    // 1024.
    ASSERT_EQ(o.dat.size(), sizeof expected / sizeof expected[0] * 128);
    for (size_t i = 0; i < o.dat.size() / 128; ++i) {
        SCOPED_TRACE(i);
        // hub_node is the 16-bit word at offset 120 of the 128-byte record.
        const unsigned char* r = reinterpret_cast<const unsigned char*>(o.dat.data()) + i * 128;
        // Low byte first: 50 is stored as 0x32 0x00. The unsigned bytes keep values from 0x80 up
        // from turning negative.
        EXPECT_EQ(r[120] | (r[121] << 8), expected[i]);
    }
}

}  // namespace
