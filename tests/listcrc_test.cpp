// The nodelist check value: the CRC routine, reading it from the first
// line, and the warning for a list whose contents do not match it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "listcrc.h"
#include "support/e2e.h"
#include "support/weekly.h"

using e2e::TempDir;

namespace {

std::string shared_dir() { return std::string(TARVEX_SOURCE_DIR) + "/../shared"; }

TEST(Crc16, KnownCheckValues) {
    // 0x31C3 is the published check value of this CRC over "123456789".
    EXPECT_EQ(tarvex::crc16("123456789"), 0x31C3);
    EXPECT_EQ(tarvex::crc16(""), 0);
    // Continuing from a partial CRC gives the CRC of the whole.
    EXPECT_EQ(tarvex::crc16("6789", tarvex::crc16("12345")), 0x31C3);
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
    EXPECT_EQ(tarvex::crc16(bytes), weekly::reference_crc(bytes));
}

// crc16 takes eight bytes a step and the rest one by one: every length
// around the step, every alignment, bytes above 0x7F and a CRC carried in
// must give what the bit-by-bit definition gives.
TEST(Crc16, EightByteStepsAgreeWithTheBitwiseDefinition) {
    std::string bytes;
    for (int i = 0; i < 67; ++i) bytes.push_back(static_cast<char>((i * 167 + 13) & 0xFF));
    bytes += "\r\n\n\x1A\x80\xFF";
    for (size_t start = 0; start < 9; ++start)
        for (size_t len = 0; start + len <= bytes.size(); ++len) {
            std::string_view piece(bytes.data() + start, len);
            SCOPED_TRACE(testing::Message() << "start " << start << " length " << len);
            ASSERT_EQ(tarvex::crc16(piece), weekly::reference_crc(piece));
            for (size_t cut : {size_t{1}, len / 2, len > 0 ? len - 1 : 0}) {
                if (cut > len) continue;
                ASSERT_EQ(tarvex::crc16(piece.substr(cut), tarvex::crc16(piece.substr(0, cut))),
                          weekly::reference_crc(piece));
            }
        }
}

TEST(HeaderCrc, ReadsTheValueAtTheEndOfTheFirstLine) {
    struct Case {
        const char* line;
        int crc;  // -1: the line carries none
    } cases[] = {
        {";A FidoNet Nodelist for Friday, January 3, 1997 -- Day number 003 : 02616", 2616},
        {";A FidoNet Nodelist for Friday, January 3, 1997 -- Day number 003 : 02616\r\n", 2616},
        {";A Net -- DAY NUMBER 3:65535  ", 65535},
        {";A Net -- Day number 123 : 0", 0},
        {";A Net -- Day number 123 : 65536", -1},   // beyond 16 bits
        {";A Net -- Day number 123 : 123456", -1},  // six digits
        {";A Net -- Day number 123   12345", -1},   // no colon
        {";A Net -- Day number : 12345", -1},      // no day number
        {";A Net for day 123 : 12345", -1},        // no "Day number"
        {";A Net -- Day number 123 : 12345 x", -1},
        {"", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::optional<uint16_t> crc = tarvex::header_crc(c.line);
        if (c.crc < 0)
            EXPECT_FALSE(crc.has_value());
        else
            EXPECT_EQ(crc, std::optional<uint16_t>(static_cast<uint16_t>(c.crc)));
    }
}

TEST(ListBodyCrc, CoversTheLinesBehindTheFirstUpToTheCtrlZ) {
    std::string body = ";A\r\nZone,1,Z,C,S,1-555-0001,9600\r\n,2,N,C,S,1-555-0002,2400\r\n";
    uint16_t expected = weekly::reference_crc(body);
    tarvex::BodyCrc crc = tarvex::list_body_crc(tarvex::list_text("first line\r\n" + body + "\x1A"));
    EXPECT_EQ(crc.raw, expected);
    EXPECT_EQ(crc.dos, expected);
    EXPECT_EQ(tarvex::list_body_crc("another first line\r\n" + body).raw, expected) << "the first line is not covered";
    EXPECT_EQ(tarvex::list_body_crc("only a first line").raw, 0);
    EXPECT_EQ(tarvex::list_text("abc\x1A" "def\x1A"), "abc");
}

TEST(ListBodyCrc, BareLineFeedsCountAsTheyStandOrAsCrLf) {
    std::string dos_body = ";A\r\nZone,1,Z\r\n,2,N\r\n";
    std::string unix_body = ";A\nZone,1,Z\n,2,N\n";
    tarvex::BodyCrc crc = tarvex::list_body_crc("x\n" + unix_body);
    EXPECT_EQ(crc.raw, weekly::reference_crc(unix_body));
    EXPECT_EQ(crc.dos, weekly::reference_crc(dos_body));
    EXPECT_TRUE(crc.matches(weekly::reference_crc(unix_body)));
    EXPECT_TRUE(crc.matches(weekly::reference_crc(dos_body)));
    EXPECT_FALSE(crc.matches(static_cast<uint16_t>(weekly::reference_crc(dos_body) + 1)));
    // A lone carriage return is one byte either way.
    crc = tarvex::list_body_crc("x\r\n;A\rB\r\n");
    EXPECT_EQ(crc.raw, weekly::reference_crc(";A\rB\r\n"));
    EXPECT_EQ(crc.dos, crc.raw);
}

// A body read in pieces gives what it gives in one: a CR LF, a bare line
// feed or a lone CR split across two pieces, or a piece of one byte, is
// counted the same.  The DOS reading is the body with every bare line feed
// made CR LF.
TEST(ListBodyCrc, PiecesOfAnySizeGiveTheValuesOfTheWhole) {
    auto as_dos = [](std::string_view body) {
        std::string dos;
        char prev = '\n';
        for (char c : body) {
            if (c == '\n' && prev != '\r') dos += '\r';
            dos += c;
            prev = c;
        }
        return dos;
    };
    const char* bodies[] = {
        "",
        "\n",
        "\r\n",
        "\r",
        "\n\n\r\n\r\r\n\n",
        ";A\r\nZone,1,Z\r\n,2,N\r\n",
        ";A\nZone,1,Z\n,2,N\n",
        ";A\r\nZone,1,Z\n,2,N_\xE9\xFF\r\n;S\rlone CR\r\n,3,last line without line end",
        "\x80\x81 bytes above 0x7F\n\x8D\n\r\r\n",
    };
    for (const char* text : bodies) {
        const std::string_view body(text);
        SCOPED_TRACE(testing::PrintToString(std::string(body)));
        const uint16_t raw = weekly::reference_crc(body), dos = weekly::reference_crc(as_dos(body));
        const tarvex::BodyCrc whole = tarvex::list_body_crc("first line\n" + std::string(body));
        EXPECT_EQ(whole.raw, raw);
        EXPECT_EQ(whole.dos, dos);
        for (size_t cut = 0; cut <= body.size(); ++cut) {
            tarvex::BodyCrcScan two;
            two.add(body.substr(0, cut));
            two.add(body.substr(cut));
            EXPECT_EQ(two.crc().raw, raw) << "cut at " << cut;
            EXPECT_EQ(two.crc().dos, dos) << "cut at " << cut;
            EXPECT_EQ(two.bare_line_feed(), as_dos(body) != body) << "cut at " << cut;
        }
        tarvex::BodyCrcScan bytes;
        for (size_t i = 0; i < body.size(); ++i) bytes.add(body.substr(i, 1));
        EXPECT_EQ(bytes.crc().raw, raw);
        EXPECT_EQ(bytes.crc().dos, dos);
    }
}

// Every real list whose header CRC is known to match checks; the one known
// not to match (its Ctrl-Z is followed by more bytes) does not.
TEST(CheckListCrc, RealLists) {
    std::string real = shared_dir() + "/corpus/real";
    if (!e2e::file_exists(real)) GTEST_SKIP() << "no ../shared/corpus/real beside the project: the real lists are skipped";
    for (const char* name : {"NODELIST.362", "NODELIST.003", "NODELIST.122", "FSXNET.050", "tqwnet.233"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(tarvex::check_list_crc(real + "/" + name));
    }
    testing::internal::CaptureStderr();
    EXPECT_FALSE(tarvex::check_list_crc(real + "/retrox.070"));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("states CRC 47145 in its first line, but its contents give 00587"), std::string::npos) << err;
}

TEST(CheckListCrc, GeneratedLists) {
    std::string gen = shared_dir() + "/tools/gen_nodelist.py";
    if (!e2e::file_exists(gen)) GTEST_SKIP() << "no ../shared/tools/gen_nodelist.py beside the project: skipped";
    TempDir dir;
    for (const char* args : {"--entries 3000 --seed 1", "--entries 500 --seed 2 --points --nasty --zones 3"}) {
        SCOPED_TRACE(args);
        std::string cmd = "python3 " + gen + " " + args + " -o " + dir.file("NODELIST.100");
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        EXPECT_TRUE(tarvex::check_list_crc(dir.file("NODELIST.100")));
    }
    EXPECT_TRUE(tarvex::check_list_crc(dir.file("no such file"))) << "a missing file is the line processor's to report";
}

// A list edited by hand is compiled as before, standard output unchanged,
// with one warning on standard error; an intact list draws none.  The list
// is checked beside the compile, and the warning given behind its progress
// line, a carriage return first, as the run's other warnings are.
TEST(CheckListCrc, WarningForAnEditedList) {
    std::vector<std::string> body = {";A", "Zone,1,Zone_One,Here,Zed,1-555-0001,9600,CM",
                                     "Host,100,Net_100,There,Hal,1-555-0100,9600", ",5,Node_Five,There,Nora,1-555-0105,2400"};
    std::string intact = weekly::make_list(";A Test Net Nodelist", 10, body);
    std::string edited = intact;
    edited.replace(edited.find("Nora"), 4, "Nina");
    uint16_t stated = *tarvex::header_crc(intact.substr(0, intact.find('\n')));

    TempDir a, b;
    a.write("NODELIST.010", intact);
    b.write("NODELIST.010", edited);
    e2e::Result ra = e2e::run_tarvex(a, {});
    e2e::Result rb = e2e::run_tarvex(b, {});
    EXPECT_EQ(ra.status, 0);
    EXPECT_EQ(rb.status, 0);
    EXPECT_EQ(ra.out, rb.out);
    char warning[200];
    std::string edited_body = edited.substr(edited.find('\n') + 1);
    std::snprintf(warning, sizeof warning,
                  "\rWarning: NODELIST.010 states CRC %05u in its first line, but its contents give %05u - the list "
                  "may be damaged or edited\n",
                  static_cast<unsigned>(stated),
                  static_cast<unsigned>(weekly::reference_crc(edited_body.substr(0, edited_body.size() - 1))));
    EXPECT_EQ(rb.err, ra.err + warning);
    EXPECT_EQ(ra.err.find("Warning"), std::string::npos) << ra.err;
}

// A run that ends early through a failure still warns of its list, once:
// here NODEX.DAT outgrows the file size limit while the list is read (its
// records leave in pieces of 256 KiB: the list makes many of them).
TEST(CheckListCrc, WarningOfARunThatFails) {
    const std::string list = e2e::big_list(100, 20000, true);  // its first line states 12345
    const std::string body = list.substr(list.find('\n') + 1);
    char warning[200];
    std::snprintf(warning, sizeof warning,
                  "\rWarning: NODELIST.010 states CRC 12345 in its first line, but its contents give %05u - the list "
                  "may be damaged or edited\n",
                  static_cast<unsigned>(weekly::reference_crc(body)));
    ASSERT_NE(weekly::reference_crc(body), 12345);
    TempDir dir;
    dir.write("NODELIST.010", list);
    dir.write("tarvex.cfg", "version7\n");
    e2e::Result r = e2e::run(dir.path(), {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 8 && exec \"$0\"", e2e::tarvex_bin()});
    EXPECT_EQ(r.status, 1);
    const std::string last = "\rError writing NODEX.DAT: File too large\n";
    ASSERT_GE(r.out.size(), last.size());
    EXPECT_EQ(r.out.substr(r.out.size() - last.size()), last);
    // Behind the banner, the only thing on standard error.
    ASSERT_GE(r.err.size(), std::strlen(warning));
    EXPECT_EQ(r.err.substr(r.err.size() - std::strlen(warning)), warning);
    EXPECT_EQ(r.err.find("Warning"), r.err.rfind("Warning"));
}

// The file is checked in pieces: a list of many pieces, with bare line feeds
// and a Ctrl-Z followed by more bytes, still gives the value of its text.
TEST(CheckListCrc, ListsLongerThanOneReadPiece) {
    std::string body;
    for (int i = 1; i <= 9000; ++i) {
        body += ',';
        body += std::to_string(i);
        body += ",Node,City,Sysop,1-555-0100,9600\r\n";
    }
    body += ";S a bare line feed\n;S and a lone CR\r;S at the end\r\n";
    auto list = [](const std::string& b, uint16_t crc) {
        char first[64];
        std::snprintf(first, sizeof first, ";A Test -- Day number 100 : %05u\r\n", static_cast<unsigned>(crc));
        return std::string(first) + b + "\x1A" + "trailing bytes after the end of the text";
    };
    // The bare line feed counted as it stands, and counted as CR LF.
    std::string as_dos = body;
    as_dos.replace(as_dos.find("feed\n"), 5, "feed\r\n");
    TempDir dir;
    for (uint16_t crc : {weekly::reference_crc(body), weekly::reference_crc(as_dos)}) {
        dir.write("NODELIST.100", list(body, crc));
        EXPECT_TRUE(tarvex::check_list_crc(dir.file("NODELIST.100")));
    }
    std::string changed = body;
    changed[body.size() / 2 + 3] ^= 1;
    dir.write("NODELIST.100", list(changed, weekly::reference_crc(body)));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(tarvex::check_list_crc(dir.file("NODELIST.100")));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("the list may be damaged or edited"), std::string::npos);
}

}  // namespace
