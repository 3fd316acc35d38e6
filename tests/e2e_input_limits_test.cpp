// End-to-end runs over what today's nodelists hold and the 16-bit layout
// did not foresee: baud rates above 32767, address numbers outside 0 to
// 32767, blank and over-long lines, paths with directories on the command
// line, and a run without configuration.  Every expected value is worked out
// by hand in the comments beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e.h"

using e2e::dos;
using e2e::TempDir;

namespace {

// The leading carriage return belongs to the expected text: a progress line ends without a
// newline, so this message follows it directly on standard output.
const std::string kDone = "\rProcessing Completed Without Errors.\n\n";

// Fills s with blanks on the right to a fixed column width. s must not be longer than width: the
// subtraction is unsigned, so a longer text would ask for a huge run of blanks and the string
// constructor would throw.
std::string pad(const std::string& s, size_t width) { return s + std::string(width - s.size(), ' '); }

// Standard error behind the banner: the banner holds no carriage return,
// every warning begins with one.  The lists here state no true CRC: the
// warning of that is left out.
std::string warnings(const std::string& err) {
    // Without a carriage return there was no warning, and the result is empty, so tests can
    // compare it with "" directly.
    size_t cr = err.find('\r');
    std::string w = cr == std::string::npos ? "" : err.substr(cr);
    size_t crc = w.find("\rWarning: NODELIST.010 states CRC ");
    // The count runs from the warning's carriage return through its newline, so the warnings
    // before and behind it join up unchanged. One such warning is removed, and just for
    // NODELIST.010; a list under another name would keep its own.
    if (crc != std::string::npos) w.erase(crc, w.find('\n', crc) + 1 - crc);
    return w;
}

// Two neighbouring bytes in file order, to be compared with a low-byte-first number. There is no
// bounds check, so a caller has to establish the file's size first.
std::string word(const std::string& bytes, size_t at) {
    return std::string{bytes[at], bytes[at + 1]};
}

// ---------------------------------------------------------------- baud rates

// Fay Fast runs two systems: node 1 at 33600 and node 2 at 2400.  Her score
// is 8000 (an ordinary node) + 100 + 2000 (net 100) + baud / 8, so node 1
// wins with 9600 (11300 against 10400) and with 33600 (14300); read into
// 16 bits, 33600 was -31936 and scored 6108, and node 2 won.
const std::string kBaudList = dos(
    ";A Baud test list -- Day number 010 : 00000\n"
    "Zone,1,Z,C,Zed,1-555-0001,9600\n"
    "Host,100,H,C,Hal,1-555-0100,9600\n"
    ",1,Fast,City,Fay_Fast,1-555-0101,33600\n"
    ",2,Slow,City,Fay_Fast,1-555-0102,2400\n"
    ",3,Slower,City,Sam_Slow,1-555-0103,300\n");

// Selects every output the baud test reads. It ends in a newline so that a case's cap statement
// can be appended as a line of its own; an empty cap leaves the program's default in force.
const char kBaudConfig[] = "node 1:100/9\nversion7\nversion6\nversion5\nuserlist\nnodelist\nmatrixprn\nmatrixtxt\n";

// Runs the same list under two caps and follows node 1's baud through each output. The cap changes
// the printed and stored rate, but not who wins in the user list: node 1 leads node 2 under both.
TEST(TodaysLists, BaudAbove32767InEveryOutput) {
    struct Case {
        const char* name;
        std::string cap;  // configuration line
        std::string fast;  // node 1's baud as printed
        unsigned char rate;  // node 1's baud / 300 in NODEX.DAT and NODELIST.DAT
        // Low byte first, as the two bytes lie in the file: 9600 is 0x2580, so 0x80 comes before
        // 0x25.
        unsigned char sys_low, sys_high;  // node 1's baud in NODELIST.SYS
    } cases[] = {
        {"default cap of 9600", "", "9600", 32, 0x80, 0x25},
        // 33600 = 0x8340; 112 = 33600 / 300.
        {"maxbaud 38400", "maxbaud 38400\n", "33600", 112, 0x40, 0x83},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh directory for each case, so that no output of the run before can satisfy a check
        // of this one.
        TempDir dir;
        dir.write("NODELIST.010", kBaudList);
        dir.write("tarvex.cfg", kBaudConfig + c.cap);
        auto r = e2e::run_tarvex(dir, {});
        // A failed ASSERT leaves the whole test function, so the remaining cases do not run
        // either. That suits this place: without a successful run the files below mean nothing.
        ASSERT_EQ(r.status, 0) << r.out;

        // Comparing the whole file also pins the order of the entries and shows that rates below
        // the cap, 2400 and 300, pass unchanged.
        EXPECT_EQ(dir.read("NODELIST.BBS"), dos("ZONE 1 0 9600 Z 1-555-0001 C\n"
                                                "HOST 100 0 9600 H 1-555-0100 C\n"
                                                "1 0 " + c.fast + " Fast 1-555-0101 City\n"
                                                "2 0 2400 Slow 1-555-0102 City\n"
                                                "3 0 300 Slower 1-555-0103 City\n"));

        // Baud of the five records: zone, host, nodes 1, 2 (2400) and 3 (300).
        const std::vector<unsigned char> rates = {32, 32, c.rate, 8, 1};
        // NODEX.DAT has records of varying length, so the n-th one can be reached just by walking
        // over those before it.
        const std::string v7 = dir.read("NODEX.DAT");
        size_t at = 0;
        for (unsigned char rate : rates) {
            // Keeps the reads below inside the string. If an earlier length byte were wrong, the
            // walk would stop here instead of indexing past the end.
            ASSERT_LT(at + 22, v7.size());
            EXPECT_EQ(static_cast<unsigned char>(v7[at + 21]), rate) << "NODEX.DAT record at " << at;
            // A record is 22 fixed bytes plus three variable parts whose lengths stand at offsets
            // 15, 16 and 20. The casts matter: where char is signed, a length above 127 would
            // otherwise count as negative and move the walk backwards.
            at += 22 + static_cast<unsigned char>(v7[at + 15]) + static_cast<unsigned char>(v7[at + 16]) +
                  static_cast<unsigned char>(v7[at + 20]);
        }
        // The walk must end exactly at the end of the file: a sixth record or stray bytes behind
        // the fifth would show here.
        EXPECT_EQ(at, v7.size());

        const std::string v6 = dir.read("NODELIST.DAT");
        const std::string v5 = dir.read("NODELIST.SYS");
        // Six records for five entries: record 0 belongs to no entry, so entry i (from 0) is in
        // record i + 1. The size checks also make the fixed offsets below valid.
        ASSERT_EQ(v6.size(), 6u * 128);
        ASSERT_EQ(v5.size(), 6u * 108);
        for (size_t i = 0; i < rates.size(); ++i)
            EXPECT_EQ(static_cast<unsigned char>(v6[128 * (i + 1) + 122]), rates[i]) << "NODELIST.DAT record " << i + 1;
        // Record 3 is node 1, behind the leading record, the zone and the host. Its baud word is
        // at offset 6, thus at byte 3 * 108 + 6 = 330.
        EXPECT_EQ(word(v5, 3 * 108 + 6), (std::string{static_cast<char>(c.sys_low), static_cast<char>(c.sys_high)}));
        // 300 is 0x012C, stored as 2C 01. A plain literal is enough here since neither byte is
        // zero; a zero byte would end it early.
        EXPECT_EQ(word(v5, 5 * 108 + 6), "\x2C\x01");  // 300 under either cap

        const std::string txt = dir.read("MATRIX.TXT");
        const std::string prn = dir.read("MATRIX.PRN");
        // The baud column is four wide and right-aligned: 300 gets a blank in front, 9600 fits,
        // and 33600 takes a fifth place and moves the line end by one.
        EXPECT_NE(txt.find(pad("", 10) + "    1 " + pad("Fast", 20) + " " + pad("1-555-0101", 17) + " " +
                           pad("City", 19) + " " + c.fast + "\r\n"),
                  std::string::npos)
            << txt;
        EXPECT_NE(txt.find(pad("", 10) + "    3 " + pad("Slower", 20) + " " + pad("1-555-0103", 17) + " " +
                           pad("City", 19) + "  300\r\n"),
                  std::string::npos)
            << txt;
        // The printer version has wider columns and adds the sysop, with the underscore of the
        // list turned into a blank. Behind a five-digit baud the last column shifts by one place
        // instead of losing a digit.
        EXPECT_NE(prn.find(pad("", 10) + "    1 " + pad("Fast", 20) + " " + pad("1-555-0101", 20) + " " +
                           pad("City", 25) + " " + pad("Fay Fast", 20) + " " + c.fast + " " + pad("", 20) + "\r\n"),
                  std::string::npos)
            << prn;

        // One line per person, sorted by last name, so Fay Fast appears once, with the address
        // that won on score. The sysops of the zone and host lines are not expected in it.
        EXPECT_EQ(dir.read("FIDOUSER.LST"), dos(pad("Fast, Fay", 40) + "          100/1     \n" +
                                                pad("Slow, Sam", 40) + "          100/3     \n"));
    }
}

// ---------------------------------------------------------------- address numbers

// Host 65806 is net 270 in 16 bits: its entries would land on the real
// systems of net 270 and take 270/1's password.  Its segment runs up to the
// Host 271 line: four entry lines (the comment is no entry).
const std::string kImpostorList = dos(
    ";A Net 270 test list -- Day number 010 : 00000\n"
    "Zone,2,Zone_Two,Berlin,Zed_Zoner,49-30-0001,9600\n"
    "Host,270,Net_270,Hamburg,Hal_Host,49-40-0270,9600\n"
    ",1,Real_One,Hamburg,Rolf_Real,49-40-0001,9600\n"
    ",2,Real_Two,Hamburg,Rita_Real,49-40-0002,9600\n"
    "Host,65806,Fake_Net,Nowhere,Ivan_Impostor,49-99-0000,9600\n"
    ",1,Fake_One,Nowhere,Igor_Impostor,49-99-0001,9600\n"
    ";S a comment inside the dropped segment\n"
    "Hub,2,Fake_Hub,Nowhere,Ilse_Impostor,49-99-0002,9600\n"
    ",2,Fake_Two,Nowhere,Inga_Impostor,49-99-0003,9600\n"
    "Point,1,Fake_Point,Nowhere,Ida_Impostor,49-99-0004,9600\n"
    "Host,271,Net_271,Bremen,Nina_Next,49-421-0271,9600\n"
    ",5,Next_Five,Bremen,Nils_Next,49-421-0005,9600\n");

// 65806 - 65536 = 270, so a number cut to 16 bits would merge the false host with the real net.
// The test looks for traces of that in each output, and checks that Host 271 behind the segment is
// read normally again.
TEST(TodaysLists, HostOutsideTheNumberRangeTakesNoRealSystemsAddress) {
    TempDir dir;
    dir.write("NODELIST.010", kImpostorList);
    // The password is written with a capital letter on purpose: the record checked at the end
    // holds it in lower case.
    dir.write("tarvex.cfg", "node 2:270/1\nversion6\nuserlist\nnodelist\nreport\npassword 2:270/1 Secret\n");
    auto r = e2e::run_tarvex(dir, {});
    ASSERT_EQ(r.status, 0) << r.out;

    // The four are node 1, Hub 2, node 2 and Point 1. The host line itself is not in that count,
    // but the report below does count it, which gives 5 deleted.
    EXPECT_EQ(warnings(r.err), "\rWarning: NODELIST.010 line 6: Host number 65806 is outside 0 to 32767; the line is "
                               "dropped with the 4 entry lines of its segment\n");
    // No progress line for the dropped host (it would show net 270 again).
    EXPECT_NE(r.out.find("Processing Nodelist File 'NODELIST.010'\n"
                         "\rZone  2, Region  2, Net     2\rZone  2, Region  2, Net   270"
                         "\rZone  2, Region  2, Net   271" + kDone),
              std::string::npos)
        << r.out;
    // 11 entry lines, 5 of them dropped; 6 open: 1 zone, 2 nets, 3 nodes.
    EXPECT_NE(r.out.find("Network Size Report:\n\n"
                         "Total Nodes Processed        = 11\n"
                         "Nodes Deleted (Down)         = 5\n"
                         "Nodes ReDirected to Host/Hub = 0\n"
                         "---------------------------------------\n"
                         "Total Nodes Open for mail    = 6\n"
                         "Zone Coordinators Listed     = 1\n"
                         "Regional Coordinators Listed = 0\n"
                         "Network Coordinators Listed  = 2\n"
                         "Hub Coordinators Listed      = 0\n"
                         "=======================================\n"
                         "Total Independent Nodes      = 3\n\n"),
              std::string::npos)
        << r.out;

    // Nodes 1 and 2 appear once, under Host 270. Were just the host line dropped, Fake_One and
    // Fake_Two would follow Real_Two here as further nodes of net 270.
    EXPECT_EQ(dir.read("NODELIST.BBS"), dos("ZONE 2 0 9600 Zone_Two 49-30-0001 Berlin\n"
                                            "HOST 270 0 9600 Net_270 49-40-0270 Hamburg\n"
                                            "1 0 9600 Real_One 49-40-0001 Hamburg\n"
                                            "2 0 9600 Real_Two 49-40-0002 Hamburg\n"
                                            "HOST 271 0 9600 Net_271 49-421-0271 Bremen\n"
                                            "5 0 9600 Next_Five 49-421-0005 Bremen\n"));
    // None of the sysops in the dropped segment may be listed, since a user would then be sent to
    // an address of net 270 that belongs to somebody else.
    EXPECT_EQ(dir.read("FIDOUSER.LST"), dos(pad("Next, Nils", 40) + "          271/5     \n" +
                                            pad("Real, Rita", 40) + "          270/2     \n" +
                                            pad("Real, Rolf", 40) + "          270/1     \n"));
    // Header pair, then (node, net): zone -1/2, host 0/270, 1/270, 2/270,
    // host 0/271, 5/271.
    const std::vector<int> idx_words = {6, -1, -1, 2, 0, 270, 1, 270, 2, 270, 0, 271, 5, 271};
    // Writes each number as two bytes, low byte first: 270 is 0x010E and becomes 0E 01, and -1
    // becomes FF FF. The 14 words make 28 bytes.
    std::string idx;
    for (int w : idx_words) idx += std::string{static_cast<char>(w & 0xFF), static_cast<char>((w >> 8) & 0xFF)};
    EXPECT_EQ(dir.read("NODELIST.IDX"), idx);
    // The password of 270/1 is in its record (number 3) and nowhere else.
    const std::string dat = dir.read("NODELIST.DAT");
    // Seven records: a leading one that is no entry, and the six open entries. More would mean
    // that a dropped line had been written.
    ASSERT_EQ(dat.size(), 7u * 128);
    // Starts behind the leading record. The password field is 8 bytes at offset 110, filled up
    // with zero bytes, which is why the expected strings are built with an explicit length.
    for (size_t rec = 1; rec < 7; ++rec)
        EXPECT_EQ(dat.substr(rec * 128 + 110, 8), rec == 3 ? std::string("secret\0\0", 8) : std::string(8, '\0'))
            << "record " << rec;
}

// An ordinary entry with a bad number is dropped alone, while a zone, region, host or hub takes
// along the lines under it, because these would otherwise fall to the coordinator before. Here
// that is Host 5, whose line must survive in every case.
TEST(TodaysLists, NumbersOutsideTheRangeDropTheLineAndCoordinatorsTheirSegment) {
    // Behind the heading (line 1) and Host 5 (line 2), so the case's lines
    // start at line 3.  Every entry has a phone of its own.
    struct Case {
        const char* name;
        std::string lines;
        std::string bbs;  // NODELIST.BBS behind the host line
        // nnodes counts every entry line, dropped ones and Host 5 included; ndown counts the
        // dropped lines with their coordinator. In the zone case, 7 lines less 4 (Zone 65536 and
        // the 3 below it) leave Host 5, Zone 3 and node 4.
        int nnodes, ndown;
        std::string warned;  // standard error behind the banner
    };
    const std::string node_drop = "is outside 0 to 32767; the entry is dropped\n";
    // A segment ends at the next line of the same or a higher level, so a bad zone swallows
    // regions and hosts, but a bad hub ends at the next hub. Within a dropped segment, a further
    // bad number gets no warning of its own: Hub 99999 is merely one of the 2 entry lines lost
    // with Host 70000. Host 80000 is on the same level, so it ends that segment and is reported
    // separately.
    const std::vector<Case> cases = {
        {"-1", ",-1,Neg,C,S,1-555-0001,9600\n", "", 2, 1, "\rWarning: NODELIST.010 line 3: number -1 " + node_drop},
        {"32767 is the last valid number", ",32767,Top,C,S,1-555-0001,9600\n", "32767 0 9600 Top 1-555-0001 C\n", 2,
         0, ""},
        {"32768", ",32768,Over,C,S,1-555-0001,9600\n", "", 2, 1,
         "\rWarning: NODELIST.010 line 3: number 32768 " + node_drop},
        {"65536 would be node 0", ",65536,Wrap,C,S,1-555-0001,9600\n", "", 2, 1,
         "\rWarning: NODELIST.010 line 3: number 65536 " + node_drop},
        {"2^32 + 5 would be node 5 in 32 bits", ",4294967301,Wrap,C,S,1-555-0001,9600\n", "", 2, 1,
         "\rWarning: NODELIST.010 line 3: number 4294967301 " + node_drop},
        {"2^64 + 5 would be node 5 in 64 bits", ",18446744073709551621,Wrap,C,S,1-555-0001,9600\n", "", 2, 1,
         "\rWarning: NODELIST.010 line 3: number 18446744073709551621 " + node_drop},
        {"an empty number is node 0", ",,Empty,C,S,1-555-0001,9600\n", "0 0 9600 Empty 1-555-0001 C\n", 2, 0, ""},
        {"a point or a Down line alone, counted down once",
         "Point,70000,P,C,S,1-555-0001,9600\nDown,70000,D,C,S,1-555-0002,9600\n,2,Two,C,S,1-555-0003,9600\n",
         "2 0 9600 Two 1-555-0003 C\n", 4, 2,
         "\rWarning: NODELIST.010 line 3: number 70000 " + node_drop +
             "\rWarning: NODELIST.010 line 4: number 70000 " + node_drop},
        {"host segment up to the next host",
         "Host,32768,Fake,C,S,1-555-0006,9600\n,1,FakeNode,C,S,1-555-0061,9600\n"
         "Host,6,Six,C,S,1-555-0006,9600\n,2,Two,C,S,1-555-0062,9600\n",
         "HOST 6 0 9600 Six 1-555-0006 C\n2 0 9600 Two 1-555-0062 C\n", 5, 2,
         "\rWarning: NODELIST.010 line 3: Host number 32768 is outside 0 to 32767; the line is dropped with the 1 "
         "entry line of its segment\n"},
        {"zone segment up to the next zone",
         "Zone,65536,Z,C,S,1-555-0010,9600\nRegion,3,R,C,S,1-555-0003,9600\nHost,7,H,C,S,1-555-0007,9600\n"
         ",1,N,C,S,1-555-0071,9600\nZone,3,Z3,C,S,1-555-0030,9600\n,4,Four,C,S,1-555-0034,9600\n",
         "ZONE 3 0 9600 Z3 1-555-0030 C\n4 0 9600 Four 1-555-0034 C\n", 7, 4,
         "\rWarning: NODELIST.010 line 3: Zone number 65536 is outside 0 to 32767; the line is dropped with the 3 "
         "entry lines of its segment\n"},
        {"region segment: a host inside it goes, the next region ends it",
         "Region,-1,R,C,S,1-555-0010,9600\nHost,8,H,C,S,1-555-0008,9600\n,1,N,C,S,1-555-0081,9600\n"
         "Region,2,R2,C,S,1-555-0020,9600\n,3,Three,C,S,1-555-0023,9600\n",
         "REGION 2 0 9600 R2 1-555-0020 C\n3 0 9600 Three 1-555-0023 C\n", 6, 3,
         "\rWarning: NODELIST.010 line 3: Region number -1 is outside 0 to 32767; the line is dropped with the 2 "
         "entry lines of its segment\n"},
        {"hub segment: its nodes and points, up to the next hub",
         "Hub,40000,Hb,C,S,1-555-0040,9600\n,1,N,C,S,1-555-0041,9600\nPoint,1,P,C,S,1-555-0042,9600\n"
         "Hub,7,Hub7,C,S,1-555-0070,9600\n,8,Eight,C,S,1-555-0078,9600\n",
         "HUB 7 0 9600 Hub7 1-555-0070 C\n8 0 9600 Eight 1-555-0078 C\n", 6, 3,
         "\rWarning: NODELIST.010 line 3: Hub number 40000 is outside 0 to 32767; the line is dropped with the 2 "
         "entry lines of its segment\n"},
        {"an invalid host ends a segment and starts its own; the file's end ends the last",
         "Host,70000,A,C,S,1-555-0001,9600\nHub,99999,B,C,S,1-555-0002,9600\n,1,C,C,S,1-555-0003,9600\n"
         "Host,80000,D,C,S,1-555-0004,9600\n,2,E,C,S,1-555-0005,9600\n",
         "", 6, 5,
         "\rWarning: NODELIST.010 line 3: Host number 70000 is outside 0 to 32767; the line is dropped with the 2 "
         "entry lines of its segment\n"
         "\rWarning: NODELIST.010 line 6: Host number 80000 is outside 0 to 32767; the line is dropped with the 1 "
         "entry line of its segment\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("NODELIST.010", dos(";A x\nHost,5,H,C,Hal,1-555-0005,9600\n" + c.lines));
        // The report is needed for the two counts; the nodelist output shows which entries were
        // kept.
        dir.write("tarvex.cfg", "nodelist\nreport\n");
        auto r = e2e::run_tarvex(dir, {});
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(dir.read("NODELIST.BBS"), dos("HOST 5 0 9600 H 1-555-0005 C\n" + c.bbs));
        // The blank before the number and the newline behind it pin the whole number, so an
        // expected 2 cannot match a 20 or a 12.
        EXPECT_NE(r.out.find("Total Nodes Processed        = " + std::to_string(c.nnodes) + "\n"), std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find("Nodes Deleted (Down)         = " + std::to_string(c.ndown) + "\n"), std::string::npos)
            << r.out;
        // The exact comparison also proves the absence of warnings: for the valid numbers nothing
        // may be said, and for a segment there is one message, not one per line.
        EXPECT_EQ(warnings(r.err), c.warned);
    }
}

// ---------------------------------------------------------------- blank and over-long lines

TEST(TodaysLists, BlankLinesAreNoEntryAndLongLinesKeepTheirFirst255Characters) {
    // ",7,Long,City," is 13 characters and the sysop 236, so the phone
    // starts at character 251: the first 255 keep "1-555" of it, and the
    // baud behind it is gone (0).  The 255-character line fits exactly; the
    // 256-character one loses the last digit of 24000.
    const std::string fits = ",8,Fits,City," + std::string(226, 'S') + ",1-555-0108,9600";
    // 13 + 226 + 11 characters reach the end of the phone, and ",24000" makes 256. The cut leaves
    // 2400, a believable baud, so the result tells a cut after 255 characters from one at any
    // other place.
    const std::string over = ",9,Over,City," + std::string(226, 'S') + ",1-555-0109,24000";
    const std::string cut_phone = ",7,Long,City," + std::string(236, 'S') + ",1-555-0107,9600";
    const std::string head = ",10,Huge,City,Sysop,1-555-0110,2400,";
    // The filler stands behind the baud, so the entry itself is complete within the first 255
    // characters. The other 4745 must be skipped up to the newline and not come back as lines of
    // their own.
    const std::string huge = head + std::string(5000 - head.size(), 'F');
    // Guards the test data: an edit to one of the texts above would move the boundary, and the
    // test could then pass without touching it.
    ASSERT_EQ(fits.size(), 255u);
    ASSERT_EQ(over.size(), 256u);
    ASSERT_EQ(huge.size(), 5000u);

    TempDir dir;
    dir.write("NODELIST.010", dos(";A x\n"                                // 1
                                  "Host,5,H,C,Hal,1-555-0005,9600\n"      // 2
                                  "\n"                                    // 3
                                  " \t \n" +                              // 4
                                  fits + "\n" +                           // 5
                                  over + "\n" +                           // 6
                                  cut_phone + "\n" +                      // 7
                                  huge + "\n" +                           // 8
                                  ",11,After,City,Sue,1-555-0111,2400\n"  // 9
                                  ));
    // Both outputs are needed: the entries show what was kept of a cut line, and the report shows
    // that neither a blank line nor a remainder was counted.
    dir.write("tarvex.cfg", "nodelist\nreport\n");
    auto r = e2e::run_tarvex(dir, {});
    ASSERT_EQ(r.status, 0) << r.out;
    // The entries stay in the order of the file, not of their numbers, so 7 follows 9. Node 11
    // shows that reading resumes at the right place after the 5000-character line.
    EXPECT_EQ(dir.read("NODELIST.BBS"), dos("HOST 5 0 9600 H 1-555-0005 C\n"
                                            "8 0 9600 Fits 1-555-0108 City\n"
                                            "9 0 2400 Over 1-555-0109 City\n"
                                            "7 0 0 Long 1-555 City\n"
                                            "10 0 2400 Huge 1-555-0110 City\n"
                                            "11 0 2400 After 1-555-0111 City\n"));
    // The host and five nodes; the two blank lines add nothing.
    EXPECT_NE(r.out.find("Total Nodes Processed        = 6\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Nodes Deleted (Down)         = 0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Nodes ReDirected to Host/Hub = 0\n"), std::string::npos) << r.out;
    const std::string rest = " is longer than 255 characters; the rest of it is skipped\n";
    EXPECT_EQ(warnings(r.err), "\rWarning: NODELIST.010 line 6" + rest + "\rWarning: NODELIST.010 line 7" + rest +
                                   "\rWarning: NODELIST.010 line 8" + rest);
}

TEST(TodaysLists, LongConfigurationCommentCannotHideAStatement) {
    // The comment's first 126 characters are the line; "include other.cfg"
    // behind them used to be read as a statement of its own.
    TempDir dir;
    dir.write("NODELIST.010", dos(";A x\nHost,5,H,C,Hal,1-555-0005,9600\n"));
    dir.write("other.cfg", "version6\n");
    // "; " and 124 letters are exactly 126 characters, so the cut falls right before "include".
    // That is the position where a remainder read as a new line would form a valid statement.
    dir.write("tarvex.cfg", "nodelist\n; " + std::string(124, 'x') + "include other.cfg\nreport\n");
    auto r = e2e::run_tarvex(dir, {});
    ASSERT_EQ(r.status, 0) << r.out;
    // The program announces a configuration file with its name in capitals, so the upper-case name
    // would appear if the include had been followed.
    EXPECT_EQ(r.out.find("OTHER.CFG"), std::string::npos) << r.out;
    // A second sign, independent of the messages: other.cfg asks for version6, and that output
    // writes NODELIST.DAT.
    EXPECT_FALSE(dir.exists("NODELIST.DAT"));
    EXPECT_NE(r.out.find("Network Size Report:"), std::string::npos) << "the next line is read as usual";
    EXPECT_EQ(warnings(r.err),
              "\rWarning: TARVEX.CFG line 2 is longer than 126 characters; the rest of it is skipped\n");
}

// ---------------------------------------------------------------- paths and the configuration

const std::string kSmallList = dos(";A x\nHost,5,H,C,Hal,1-555-0005,9600\n");

// Paths are shown in capitals but must be opened with the directories as typed; just the file name
// is matched without regard to case. The third case relies on a file system that tells "SUB" from
// "sub".
TEST(TodaysLists, PathsOnTheCommandLineKeepTheirDirectories) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string out;  // standard output
    };
    // The small list has no zone or region line, so both are shown as 1. The same text is expected
    // again for each further list, so the numbering starts afresh with every file.
    const std::string host = "\rZone  1, Region  1, Net     5";
    // The first three cases give no /c, and tarvex.cfg lies in cfg, not in the current directory,
    // so no configuration line is expected on standard output. In the last case the main list
    // comes first, then the /m list, then the /p list.
    const std::vector<Case> cases = {
        {"/n with a lower-case directory", {"/nsub/NODELIST.362"}, 0,
         "\nProcessing Nodelist File 'SUB/NODELIST.362'\n" + host + kDone},
        {"/n: the last component matches without regard to case", {"-nsub/nodelist.362"}, 0,
         "\nProcessing Nodelist File 'SUB/NODELIST.362'\n" + host + kDone},
        {"/n: the directory does not", {"/nSUB/NODELIST.362"}, 1,
         "\rCould not open Nodelist File 'SUB/NODELIST.362' - Exiting\n"},
        {"/c, /m and /p with lower-case directories",
         {"/ccfg/tarvex.cfg", "/nsub/NODELIST.362", "/mextra/my.lst", "/pextra/Pvt.lst"}, 0,
         "Processing Configuration File 'CFG/TARVEX.CFG'\n"
         "\nProcessing Nodelist File 'SUB/NODELIST.362'\n" + host +
             "\nProcessing Nodelist File 'EXTRA/MY.LST'\n" + host +
             "\nProcessing Nodelist File 'EXTRA/PVT.LST'\n" + host + kDone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The directories have to exist before the files are written into them.
        for (const char* sub : {"sub", "cfg", "extra"}) std::filesystem::create_directory(dir.file(sub));
        dir.write("sub/NODELIST.362", kSmallList);
        dir.write("extra/my.lst", kSmallList);
        dir.write("extra/pvt.lst", kSmallList);
        dir.write("cfg/tarvex.cfg", "nodelist\n");
        auto r = e2e::run_tarvex(dir, c.args);
        // The status is compared and not required to be 0, since the case with the wrong directory
        // must fail with 1 and without the closing message.
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
    }
}

// A missing or empty selection is reported on standard error but is no failure: the list is still
// read to its end and the status stays 0.
TEST(TodaysLists, AMissingConfigurationOrOneWithoutOutputsIsSaid) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* cfg;  // tarvex.cfg, or null for none
        std::string out_begin;  // standard output before the nodelist
        std::string warned;
    };
    // The report and the user list do not count as outputs on their own, while a single matrix
    // file or the weekly update does. In the second case a usable tarvex.cfg is present, yet the
    // file named with /c is not replaced by it.
    const std::vector<Case> cases = {
        {"no tarvex.cfg", {}, nullptr, "",
         "\rConfiguration file 'TARVEX.CFG' could not be opened: no outputs are selected\n"},
        {"/c names a missing file", {"/cnosuch.cfg"}, "nodelist\n", "",
         "\rConfiguration file 'NOSUCH.CFG' could not be opened: no outputs are selected\n"},
        {"a configuration that selects only the report", {}, "report\nuserlist\n",
         "Processing Configuration File 'TARVEX.CFG'\n",
         "\rConfiguration file 'TARVEX.CFG' selects no outputs: nothing is written\n"},
        {"one output is enough", {}, "matrixtxt\n", "Processing Configuration File 'TARVEX.CFG'\n", ""},
        // The weekly update writes the new list; with no archive or diff at
        // hand it finds nothing to do, and the list is read as it is.
        {"the weekly update alone", {}, "diffupdate\n", "Processing Configuration File 'TARVEX.CFG'\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("NODELIST.010", kSmallList);
        // With a null cfg no file is written at all, which differs from writing an empty one: the
        // first must give the "could not be opened" warning.
        if (c.cfg) dir.write("tarvex.cfg", c.cfg);
        auto r = e2e::run_tarvex(dir, c.args);
        EXPECT_EQ(r.status, 0);
        // rfind with position 0 can match at the very start alone, so this tests how the output
        // begins. What follows the closing message, such as the size report, is left open.
        EXPECT_EQ(r.out.rfind(c.out_begin + "\nProcessing Nodelist File 'NODELIST.010'\n\rZone  1, Region  1, Net     5" +
                                  kDone,
                              0),
                  0u)
            << r.out;
        EXPECT_EQ(warnings(r.err), c.warned);
    }
}

}  // namespace
