// Unpacking list and diff archives end to end: what is taken out, what is
// refused and with which message, and what is left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e.h"
#include "support/weekly.h"

using e2e::TempDir;
using weekly::Member;

namespace {

// GTEST_SKIP returns from the function it stands in, so this has to be expanded in the test body
// itself; inside a helper it would end only the helper and the test would go on.
#define REQUIRE_ARCHIVES()                                                                         \
    do {                                                                                           \
        if (!weekly::archives_available())                                                         \
            GTEST_SKIP() << "built without the archive library (TARVEX_UNPACK=OFF): nothing to unpack"; \
    } while (0)

// The path is the one the tests pass to e2e::run, so a copy of faketime installed elsewhere still
// skips the test.
#define REQUIRE_FAKETIME()                                                                   \
    do {                                                                                     \
        if (!e2e::file_exists("/usr/bin/faketime")) GTEST_SKIP() << "faketime is not installed"; \
    } while (0)

// Day 12: NODELIST.004 is the newest list until NODELIST.011 comes.
const char kDate[] = "2026-01-12 12:00:00";

// Members are initialised in the order they are declared: w2 is built from w1 and diff from both,
// so reordering them would read strings not yet constructed.
struct Network {
    std::string w1 = weekly::generated_list(4, 80, 41);
    std::string w2 = weekly::next_week(w1, 11, 42, 4);
    std::string diff = weekly::make_nodediff(w1, w2);
};

// An ARC archive holding the diff stored without compression, laid out by
// hand (the archive library reads no ARC, and no test tool writes one):
// per member a 0x1A mark, the method (2: stored), the name in 13 bytes,
// the stored size, the DOS date and time, the CRC-16 of the data (the
// reflected 0xA001 form), the original size, the data; 0x1A 0x00 at the end.
std::string arc_archive(const std::string& name, const std::string& data) {
    // Low byte first: 0x1234 is appended as 34 12.
    auto u16 = [](std::string& s, unsigned v) {
        s.push_back(static_cast<char>(v & 0xFF));
        s.push_back(static_cast<char>((v >> 8) & 0xFF));
    };
    // Low half first, which with u16 gives four bytes in little-endian order.
    auto u32 = [&](std::string& s, size_t v) {
        u16(s, static_cast<unsigned>(v & 0xFFFF));
        u16(s, static_cast<unsigned>((v >> 16) & 0xFFFF));
    };
    // The sum starts at 0 and shifts right, low bit first. Reading the data as unsigned char keeps
    // bytes above 0x7F from being sign-extended into the upper bits of crc.
    unsigned crc = 0;
    for (unsigned char c : data) {
        crc ^= c;
        for (int b = 0; b < 8; ++b) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    std::string s = "\x1A\x02";
    std::string padded = name;
    // NODEDIFF.011 has 12 characters, so one zero byte ends it; a name longer than 13 would be cut
    // here without notice.
    padded.resize(13, '\0');
    s += padded;
    u32(s, data.size());
    // Years count from 1980 in the top seven bits, then four bits of month and five of day: 46, 1
    // and 12 give 0x5C2C.
    u16(s, (46u << 9) | (1u << 5) | 12u);  // 12 January 2026
    // The hour sits in the top five bits, so this is 12:00:00.
    u16(s, 12u << 11);
    u16(s, crc);
    u32(s, data.size());
    s += data;
    // The length is given because a plain C string would stop at the zero byte and lose the end
    // mark's second half.
    s += std::string("\x1A\x00", 2);
    return s;
}

// The run's messages after the banner.
std::string messages(const e2e::Result& r) {
    // The banner ends at the first blank line. Without one the whole of standard error is
    // returned, so a comparison that fails shows everything.
    size_t end = r.err.find("\n\n");
    return end == std::string::npos ? r.err : r.err.substr(end + 2);
}

// The CRC covers the text after the first line and before the 0x1A, so the list must contain that
// byte: without it, find returns npos and resize throws. %05u pads with zeros, so a CRC of 123 is
// printed as 00123.
std::string applied_line(const std::string& list) {
    std::string body = list.substr(list.find('\n') + 1);
    body.resize(body.find('\x1A'));
    char line[120];
    std::snprintf(line, sizeof line, "Applied NODEDIFF.011 to NODELIST.004 giving NODELIST.011 (CRC %05u ok)\n",
                  static_cast<unsigned>(weekly::reference_crc(body)));
    return line;
}

struct Case {
    const char* what;
    std::vector<Member> members;
    bool unpacked;         // NODEDIFF.011 comes out (and is applied)
    std::string messages;  // standard error behind the banner
};

TEST(Unpack, MembersTakenAndRefused) {
    REQUIRE_ARCHIVES();
    REQUIRE_FAKETIME();
    Network net;
    // 67108865 bytes, one more than 64 MiB, so the case sits right at the edge of the limit.
    const std::string big(static_cast<size_t>(64 << 20) + 1, '\0');
    const Case cases[] = {
        {"the diff alone", {{"NODEDIFF.011", net.diff}}, true, ""},
        {"a name in lower case", {{"nodediff.011", net.diff}}, true, ""},
        {"a second member", {{"NODEDIFF.011", net.diff}, {"README.TXT", "hello"}}, true,
         "NODEDIFF.Z11: member 'README.TXT' left in the archive: only NODEDIFF.nnn is taken out\n"},
        {"two diffs", {{"NODEDIFF.011", net.diff}, {"NODEDIFF.018", "x"}}, true,
         "NODEDIFF.Z11: member 'NODEDIFF.018' left in the archive: only one list is taken out of an archive\n"},
        {"a member path with ..", {{"../x", net.diff}}, false,
         "NODEDIFF.Z11: member '../x' refused: a path, not a plain file name\n"},
        {"a directory part", {{"net/NODEDIFF.011", net.diff}, {"C:NODEDIFF.011", net.diff}}, false,
         "NODEDIFF.Z11: member 'net/NODEDIFF.011' refused: a path, not a plain file name\n"
         "NODEDIFF.Z11: member 'C:NODEDIFF.011' refused: a path, not a plain file name\n"},
        {"a link", {{"NODEDIFF.011", "/etc/passwd", Member::symlink}}, false,
         "NODEDIFF.Z11: member 'NODEDIFF.011' refused: a link\n"},
        {"a list in a diff archive", {{"NODELIST.011", net.w2}}, false,
         "NODEDIFF.Z11: member 'NODELIST.011' left in the archive: only NODEDIFF.nnn is taken out\n"},
        {"an empty archive", {}, false, "NODEDIFF.Z11: holds no NODEDIFF.nnn - nothing unpacked\n"},
        {"a member beyond 64 MiB", {{"NODEDIFF.011", big}}, false,
         "NODEDIFF.Z11: member 'NODEDIFF.011' refused: larger than 64 MiB\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir top;
        // The run works one level below the temporary directory, so a member such as ../x that
        // escaped would land in top, where the files() check sees it.
        std::filesystem::create_directory(top.file("net"));
        e2e::write_file(top.file("net/NODELIST.004"), net.w1);
        e2e::write_file(top.file("net/tarvex.cfg"), "diffupdate\n");
        e2e::write_file(top.file("net/NODEDIFF.Z11"), weekly::zip_archive(c.members));
        // TZ=UTC makes kDate mean the same moment whatever the time zone of the machine.
        e2e::Result r = e2e::run(top.file("net"), {"/usr/bin/faketime", kDate, e2e::tarvex_bin()}, {"TZ=UTC"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(messages(r), c.messages);
        std::string update =
            c.unpacked ? "Unpacked NODEDIFF.011 from NODEDIFF.Z11\n" + applied_line(net.w2) : std::string();
        // Everything before the nodelist is processed must match exactly, so an unexpected
        // unpacking or update line fails the case as well as a missing one.
        EXPECT_EQ(r.out.substr(0, r.out.find("\nProcessing Nodelist")),
                  "Processing Configuration File 'TARVEX.CFG'\n" + update);
        EXPECT_EQ(e2e::file_exists(top.file("net/NODEDIFF.011")), c.unpacked);
        if (c.unpacked) {
            EXPECT_EQ(e2e::read_file(top.file("net/NODEDIFF.011")), net.diff);
        }
        EXPECT_EQ(top.files(), std::vector<std::string>{}) << "nothing written outside the nodelist's directory";
        // top.files() does not look into net, so temporaries are sought here; rfind with position
        // 0 matches only at the start of a name.
        for (const auto& ent : std::filesystem::directory_iterator(top.file("net")))
            EXPECT_NE(ent.path().filename().string().rfind(".tarvex-in", 0), 0u) << ent.path() << " left behind";
    }
}

TEST(Unpack, ListArchiveAndArchivesAlreadyUnpacked) {
    REQUIRE_ARCHIVES();
    REQUIRE_FAKETIME();
    Network net;
    TempDir dir;
    dir.write("NODELIST.004", net.w1);
    dir.write("nodelist.z11", weekly::zip_archive({{"NODELIST.011", net.w2}}));
    // The archived text differs from the file already there, so overwriting NODEDIFF.004 would
    // show in the last check.
    dir.write("NODEDIFF.Z04", weekly::zip_archive({{"NODEDIFF.004", "an old diff, unpacked by hand long ago"}}));
    dir.write("NODEDIFF.004", "kept as it is");
    dir.write("tarvex.cfg", "diffupdate\n");
    e2e::Result r = e2e::run(dir.path(), {"/usr/bin/faketime", kDate, e2e::tarvex_bin()}, {"TZ=UTC"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(messages(r), "");
    // The search for the closing quote starts at the Processing Nodelist line, since the
    // configuration line ends in the same two characters; adding 2 keeps them in the compared
    // text.
    EXPECT_EQ(r.out.substr(0, r.out.find("'\n", r.out.find("Processing Nodelist")) + 2),
              "Processing Configuration File 'TARVEX.CFG'\nUnpacked NODELIST.011 from nodelist.z11\n\n"
              "Processing Nodelist File 'NODELIST.011'\n");
    EXPECT_EQ(dir.read("NODELIST.011"), net.w2);
    EXPECT_EQ(dir.read("NODEDIFF.004"), "kept as it is");
}

TEST(Unpack, FormatsThatCannotBeRead) {
    REQUIRE_ARCHIVES();
    REQUIRE_FAKETIME();
    Network net;
    std::string zip = weekly::zip_archive({{"NODEDIFF.011", net.diff}});
    // message is compared as a prefix: the truncated zip fixes only the archive's name, leaving
    // the reason after it open.
    struct Unreadable {
        const char* name;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"NODEDIFF.A11", arc_archive("NODEDIFF.011", net.diff),
         "NODEDIFF.A11: not unpacked - the archive cannot be read (Unrecognized archive format)\n"},
        {"NODEDIFF.J11", "\x60\xEA not really an ARJ archive",
         "NODEDIFF.J11: not unpacked - the archive cannot be read (Unrecognized archive format)\n"},
        {"NODEDIFF.Z11", zip.substr(0, zip.size() / 2), "NODEDIFF.Z11: "},
    };
    for (const Unreadable& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("NODELIST.004", net.w1);
        dir.write(c.name, c.bytes);
        dir.write("tarvex.cfg", "diffupdate\n");
        e2e::Result r = e2e::run(dir.path(), {"/usr/bin/faketime", kDate, e2e::tarvex_bin()}, {"TZ=UTC"});
        EXPECT_EQ(r.status, 0) << "an archive that cannot be read does not end the run";
        EXPECT_EQ(messages(r).substr(0, c.message.size()), c.message);
        // The banner accounts for four line feeds, which leaves exactly one line of message for
        // the archive.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n') - 4, 1) << messages(r);
        // With no diff unpacked, the run falls back to the list it already has.
        EXPECT_NE(r.out.find("Processing Nodelist File 'NODELIST.004'"), std::string::npos);
        EXPECT_FALSE(dir.exists("NODEDIFF.011"));
    }
}

#ifdef TARVEX_I386_BIN
// The 32-bit x86 build has no archive library: it says so for each archive
// and carries on.
TEST(Unpack, BuildWithoutTheArchiveLibrary) {
    // This asks about the test's own build, which makes the zip, and not about the 32-bit program
    // run below.
    REQUIRE_ARCHIVES();
    Network net;
    TempDir dir;
    dir.write("NODELIST.004", net.w1);
    dir.write("NODEDIFF.Z11", weekly::zip_archive({{"NODEDIFF.011", net.diff}}));
    dir.write("tarvex.cfg", "diffupdate\n");
    e2e::Result r = e2e::run(dir.path(), {TARVEX_I386_BIN, "/nNODELIST.004"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(messages(r), "NODEDIFF.Z11: not unpacked - this build of tarvex cannot read archives\n");
    EXPECT_FALSE(dir.exists("NODEDIFF.011"));
}
#endif

}  // namespace
