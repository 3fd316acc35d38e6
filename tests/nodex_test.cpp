// NODEX.DAT records, the text packer, the host rule and the keys of
// NODEX.NDX and SYSOP.NDX.

#include "nodex.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "nodex_compare.h"
#include "support/e2e.h"

namespace {

using tarvex::NodeEntry;
using Bytes = std::vector<unsigned char>;

// Packs `text` from a zero-filled area, as the record writer does, and
// returns the packed bytes.  Also checks the zero byte PACK leaves behind
// the last group.
Bytes pack(const std::string& text) {
    char area[tarvex::pack_area_size] = {};
    std::copy(text.begin(), text.end(), area);
    // Room for the packing of a whole area (two bytes for three) and its
    // zero byte.
    unsigned char out[tarvex::pack_area_size / 3 * 2 + 3];
    std::fill(std::begin(out), std::end(out), 0xAA);
    int n = tarvex::PACK(area, out);
    EXPECT_GE(n, 0);
    EXPECT_EQ(out[n], 0) << "no zero byte behind the packed block of '" << text << "'";
    return Bytes(out, out + n);
}

TEST(NodexPack, WorkedExamples) {
    struct Case {
        const char* text;
        Bytes packed;
    };
    const Case cases[] = {
        {"abc", {0x6A, 0x0E}},  // 2*1600 + 12*40 + 10 = 3690
        {"ab", {0x87, 0x0E}},   // third position is the end: 39
        {"a", {0xBF, 0x12}},    // 2*1600 + 39*40 + 39 = 4799
        {"", {}},
        {"-'0", {0x3D, 0xAD}},  // 27*1600 + 28*40 + 29 = 44349
        {"789", {0xEE, 0xE6}},  // 36*1600 + 37*40 + 38 = 59118
        {"abcd", {0x6A, 0x0E, 0x7F, 0x57}},  // D: 13*1600 + 39*40 + 39 = 22399
    };
    for (const Case& c : cases) EXPECT_EQ(pack(c.text), c.packed) << c.text;
}

TEST(NodexPack, EmptyTextStoresOnlyAZeroByte) {
    char area[4] = {};
    unsigned char out[2] = {0xAA, 0xAA};
    EXPECT_EQ(tarvex::PACK(area, out), 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0xAA);
}

TEST(NodexPack, EveryAlphabetCharacterHasItsPosition) {
    // A single character c packs to value(c) * 1600 + 39 * 40 + 39.
    const std::string alphabet = " EANROSTILCHBDMUGPKYWFVJXZQ-'0123456789";
    ASSERT_EQ(alphabet.size(), 39u);
    for (size_t i = 0; i < alphabet.size(); ++i) {
        const unsigned value = static_cast<unsigned>(i) * 1600 + 1599;
        EXPECT_EQ(pack(std::string(1, alphabet[i])), (Bytes{static_cast<unsigned char>(value & 0xFF),
                                                             static_cast<unsigned char>(value >> 8)}))
            << "character '" << alphabet[i] << "'";
    }
}

TEST(NodexPack, CharactersOutsideTheAlphabet) {
    EXPECT_EQ(pack("joe's bbs"), pack("JOE'S BBS"));
    EXPECT_EQ(pack("zq"), pack("ZQ"));
    for (const char* like_blank : {"A.B", "A/B", "A,B", "A!B", "A\x80" "B", "A\xE9" "B", "A\xFF" "B"})
        EXPECT_EQ(pack(like_blank), pack("A B")) << like_blank;
    EXPECT_NE(pack("A-B"), pack("A B"));
    EXPECT_NE(pack("A'B"), pack("A B"));
}

TEST(NodexPack, UpperCasesTheTextInPlace) {
    char area[16] = "Joe's bbs 9z";
    unsigned char out[16];
    tarvex::PACK(area, out);
    EXPECT_STREQ(area, "JOE'S BBS 9Z");
}

TEST(NodexPack, LongestText) {
    // 147 characters: 49 groups, 98 bytes, "999" = 38*1600 + 38*40 + 38.
    const Bytes b = pack(std::string(147, '9'));
    ASSERT_EQ(b.size(), 98u);
    for (size_t i = 0; i < b.size(); i += 2) {
        EXPECT_EQ(b[i], 0x96);  // 62358 = 0xF396
        EXPECT_EQ(b[i + 1], 0xF3);
    }
    // 146 characters: the last group ends in one end value.
    const Bytes c = pack(std::string(146, '9'));
    ASSERT_EQ(c.size(), 98u);
    EXPECT_EQ(c[96], 0x97);  // 38*1600 + 38*40 + 39 = 62359
    EXPECT_EQ(c[97], 0xF3);
}

NodeEntry joes_bbs() {
    NodeEntry e;
    e.level = 0;
    e.number = 5;
    e.node = 5;
    e.board_name = "Joe's BBS";
    e.sysop = "Joe Smith";
    e.city = "Falls Church";
    e.phone = "1-703-555-1212";
    e.listed_phone = e.phone;
    e.baud = 2400;
    e.hub_node = 50;
    e.call_cost = 300;
    e.msg_fee = 400;
    e.node_flags = tarvex::NF_CM;
    e.modem_type = 3;
    return e;
}

const tarvex::Addr net_100{1, 10, 100, 50};

TEST(NodexRecord, JoesBbsByteForByte) {
    Bytes rec;
    tarvex::encode_nodex_record(joes_bbs(), net_100, rec);
    const Bytes expected = {
        0x01, 0x00,  // zone 1
        0x64, 0x00,  // net 100
        0x05, 0x00,  // node 5
        0x32, 0x00,  // hub 50
        0x2C, 0x01,  // call cost 300
        0x90, 0x01,  // message fee 400
        0x10, 0x00,  // continuous mail
        0x03,        // modem type
        14, 0, 9, 9, 12, 20,  // phone, password, board, sysop, city, pack lengths
        8,                    // 2400 / 300
        '1', '-', '7', '0', '3', '-', '5', '5', '5', '-', '1', '2', '1', '2',
        // "JOE'S BBSJOE SMITHFALLS CHURCH" in ten groups:
        0x89, 0x90,  // JOE 23*1600 + 5*40 + 1 = 37001
        0xF0, 0xAF,  // 'S_ 28*1600 + 6*40 + 0 = 45040
        0xE6, 0x4C,  // BBS 12*1600 + 12*40 + 6 = 19686
        0x89, 0x90,  // JOE
        0xFE, 0x00,  // _SM 0 + 6*40 + 14 = 254
        0x23, 0x33,  // ITH 8*1600 + 7*40 + 11 = 13091
        0x99, 0x83,  // FAL 21*1600 + 2*40 + 9 = 33689
        0x30, 0x39,  // LS_ 9*1600 + 6*40 + 0 = 14640
        0x47, 0x40,  // CHU 10*1600 + 11*40 + 15 = 16455
        0x9B, 0x1A,  // RCH 4*1600 + 10*40 + 11 = 6811
    };
    EXPECT_EQ(rec, expected);
}

TEST(NodexRecord, PasswordAndPointFields) {
    NodeEntry e;
    e.level = 5;
    e.number = 7;
    e.node = 7;
    e.node_flags = tarvex::NF_POINT;
    e.board_name = "ab";
    e.phone = "555";
    e.password = "secret12";
    e.baud = 9600;
    Bytes rec;
    tarvex::encode_nodex_record(e, {2, 2, -3, 0}, rec);
    const Bytes expected = {
        0x02, 0x00, 0xFD, 0xFF, 0x07, 0x00,  // 2:-3/7
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // hub, costs
        0x00, 0x10,                          // point
        0x00,                                // modem type
        3, 8, 2, 0, 0, 2,                    // lengths
        32,                                  // 9600 / 300
        '5', '5', '5', 's', 'e', 'c', 'r', 'e', 't', '1', '2',
        0x87, 0x0E,  // AB + end
    };
    EXPECT_EQ(rec, expected);
}

TEST(NodexRecord, BaudRateByte) {
    const struct {
        int32_t baud;
        unsigned char rate;
    } cases[] = {
        {2400, 8}, {9600, 32}, {300, 1}, {299, 0}, {0, 0}, {32767, 109}, {33600, 112}, {40000, 133},
        {115200, 128},  // 384, low 8 bits
        {-25536, 171},  // -85, low 8 bits
    };
    for (const auto& c : cases) {
        NodeEntry e;
        e.baud = c.baud;
        Bytes rec;
        tarvex::encode_nodex_record(e, net_100, rec);
        ASSERT_EQ(rec.size(), 22u);
        EXPECT_EQ(rec[21], c.rate) << c.baud;
    }
}

TEST(NodexRecord, LongestNamesFillThePackedBlock) {
    NodeEntry e;
    e.board_name = std::string(49, 'b');
    e.sysop = std::string(49, 's');
    e.city = std::string(49, 'c');
    e.phone = std::string(49, '1');
    Bytes rec;
    tarvex::encode_nodex_record(e, net_100, rec);
    ASSERT_EQ(rec.size(), 22u + 49 + 98);
    EXPECT_EQ(rec[15], 49);
    EXPECT_EQ(rec[17], 49);
    EXPECT_EQ(rec[18], 49);
    EXPECT_EQ(rec[19], 49);
    EXPECT_EQ(rec[20], 98);
    EXPECT_EQ(Bytes(rec.begin() + 22 + 49, rec.end()), pack(e.board_name + e.sysop + e.city));
}

// The record writer packs its own copy of the names without upper-casing
// it, by values that fold the case; that must give what PACK gives, with
// and without the Version 7+ pointer: every byte value, both cases, names
// ending at every place of a group, and a zero byte inside a name, which
// ends PACK's upper-casing but not its packing.
TEST(NodexRecord, PackedBlockIsWhatPackGives) {
    std::vector<std::array<std::string, 3>> cases = {
        {"", "", ""},
        {"a", "", ""},
        {"Joe's bbs", "joe q. Public", "Falls_church"},
        {"xY", "z", "-'09azAZ"},
        {std::string("ab\0cd", 5), "ef", "gh"},
        {"ab", std::string("c\0de", 5), "f"},
        {"", "", std::string("\0zq", 3)},
    };
    for (int start = 0; start < 256; start += 49) {
        std::array<std::string, 3> names;
        for (int i = 0; i < 49 * 3; ++i)
            if (const int byte = start + i; byte < 256 && byte > 0) names[static_cast<size_t>(i / 49)] += static_cast<char>(byte);
        cases.push_back(names);
    }
    for (const auto& [board, sysop, city] : cases)
        for (size_t trim = 0; trim < 3; ++trim) {
            NodeEntry e;
            e.board_name = board.substr(0, board.size() > trim ? board.size() - trim : 0);
            e.sysop = sysop;
            e.city = city;
            const std::string names = e.board_name + e.sysop + e.city;
            SCOPED_TRACE(testing::PrintToString(names));
            Bytes rec;
            tarvex::encode_nodex_record(e, net_100, rec);
            EXPECT_EQ(Bytes(rec.begin() + 22, rec.end()), pack(names));

            const uint32_t pointer = 0x1234ABCD;
            std::string with_pointer = names + "1234ABCD";
            while (with_pointer.size() % 3) with_pointer += ' ';
            tarvex::encode_nodex_record(e, net_100, rec, &pointer);
            EXPECT_EQ(Bytes(rec.begin() + 22, rec.end()), pack(with_pointer));
        }
}

TEST(NodexRecord, OverlongTextsAreCutToTheirFields) {
    NodeEntry e;
    e.board_name = std::string(60, 'B');
    e.phone = std::string(55, '9');
    e.password = "abcdefghijk";
    Bytes rec;
    tarvex::encode_nodex_record(e, net_100, rec);
    EXPECT_EQ(rec[15], 49);
    EXPECT_EQ(rec[16], 8);
    EXPECT_EQ(rec[17], 49);
    EXPECT_EQ(rec[20], 34);  // 49 characters: 17 groups
    ASSERT_EQ(rec.size(), 22u + 49 + 8 + 34);
    EXPECT_EQ(std::string(rec.begin() + 22 + 49, rec.begin() + 22 + 49 + 8), "abcdefgh");
}

constexpr uint32_t kPointer = 0x0BADCAFE;

// The record writer gets a record as its parts, gathered while the entry is
// at hand, and works out where the next record begins from their size: the
// parts must hold all the record needs, and the size must be the record's,
// zero bytes inside the names included.
TEST(NodexRecord, PartsGiveTheRecordAndItsSize) {
    std::vector<NodeEntry> cases = {joes_bbs(), NodeEntry{}};
    NodeEntry overlong = joes_bbs();
    overlong.board_name = std::string(60, 'B');
    overlong.phone = std::string(55, '9');
    overlong.password = "abcdefghijk";
    cases.push_back(overlong);
    for (size_t len = 0; len <= 50; ++len) {
        NodeEntry e = joes_bbs();
        e.board_name = std::string(len, 'x');
        e.sysop = std::string(len % 7, 'y');
        e.city = std::string(len % 3, 'z');
        e.password = std::string(len % 10, 'p');
        cases.push_back(e);
    }
    for (int which = 0; which < 3; ++which)
        for (size_t at = 0; at < 5; ++at) {
            NodeEntry e = joes_bbs();
            std::string& name = which == 0 ? e.board_name : which == 1 ? e.sysop : e.city;
            name.insert(std::min(at, name.size()), 1, '\0');
            cases.push_back(e);
        }
    for (const NodeEntry& e : cases) {
        SCOPED_TRACE(testing::PrintToString(e.board_name + "|" + e.sysop + "|" + e.city));
        for (const uint32_t* pointer : {static_cast<const uint32_t*>(nullptr), &kPointer}) {
            Bytes rec;
            tarvex::encode_nodex_record(e, net_100, rec, pointer);
            tarvex::NodexParts parts;
            {
                NodeEntry gone = e;
                tarvex::gather_nodex_record(gone, net_100, parts, pointer);
                gone.board_name.assign(70, '?');
                gone.phone.clear();
            }
            EXPECT_EQ(parts.size(), rec.size());
            unsigned char built[tarvex::nodex_record_area];
            const size_t n = tarvex::build_nodex_record(parts, built);
            EXPECT_EQ(Bytes(built, built + n), rec);
        }
    }
}

using e2e::TempDir;

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(NodexRecord, WriteAppendsAndSetsTheOffset) {
    TempDir dir;
    tarvex::OutFile f(dir.file("NODEX.DAT"));
    ASSERT_TRUE(f.create());
    NodeEntry host;
    host.level = 3;
    host.number = 100;
    host.phone = "1-703-555-1000";
    host.board_name = "Hub";

    int32_t offset = -1;
    tarvex::write_nodex_record(f, joes_bbs(), net_100, offset);
    EXPECT_EQ(offset, 0);
    tarvex::write_nodex_record(f, host, net_100, offset);
    EXPECT_EQ(offset, 56);  // 22 + 14 + 20
    f.close();

    Bytes first, second;
    tarvex::encode_nodex_record(joes_bbs(), net_100, first);
    tarvex::encode_nodex_record(host, net_100, second);
    Bytes both = first;
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_EQ(read_file(dir.file("NODEX.DAT")), both);
}

// The index items are signed 32-bit offsets, so the last record may begin at
// 2^31 - 1.  The file is made sparse up to just below that, so that no
// gigabytes are written.  Joe's record is 56 bytes: from 2^31 - 57 the first
// record ends at 2^31 - 1, the second begins there, the third would begin
// beyond it and ends the run.
TEST(NodexRecordDeathTest, StopsWhenARecordWouldBeginBeyondTheIndexItems) {
    TempDir dir;
    const std::string path = dir.file("NODEX.DAT");
    auto write_three = [&] {
        ::dup2(2, 1);  // the message goes to standard output; the death test sees standard error
        tarvex::OutFile f(path);
        if (!f.create()) std::exit(3);
        f.skip_to((int64_t{1} << 31) - 57);
        int32_t offset = -1;
        for (int i = 0; i < 3; ++i) {
            tarvex::write_nodex_record(f, joes_bbs(), net_100, offset);
            std::printf("%ld\n", static_cast<long>(offset));
            std::fflush(stdout);
        }
        std::exit(0);
    };
    EXPECT_EXIT(write_three(), testing::ExitedWithCode(1),
                "^2147483591\n2147483647\n\rError writing .*NODEX.DAT: larger than its index can address\n$");
}

TEST(NodexHostRule, OwnNetAndCoordinatorsOnly) {
    tarvex::Config with_host;
    with_host.flags = tarvex::F_HOST | tarvex::F_VERSION7;
    with_host.myzone = 1;
    with_host.mynet = 100;
    with_host.mynode = 5;
    tarvex::Config without_host = with_host;
    without_host.flags = tarvex::F_VERSION7;

    const struct {
        int16_t level, zone, net;
        bool written_with_host;
    } cases[] = {
        {0, 1, 100, true},   // node of the own net
        {4, 1, 100, true},   // hub of the own net
        {5, 1, 100, true},   // point of the own net
        {3, 1, 100, true},   // own host
        {3, 1, 200, true},   // other host
        {0, 1, 200, false},  // node of another net
        {4, 1, 200, false},  // hub of another net
        {5, 1, 200, false},  // point of another net
        {1, 2, 2, true},     // zone coordinator
        {2, 2, 20, true},    // region coordinator
        {0, 2, 100, false},  // net 100 of another zone is not the own net
        {0, 2, 2, false},    // listed directly under a foreign zone line
    };
    for (const auto& c : cases) {
        NodeEntry e;
        e.level = c.level;
        const tarvex::Addr a{c.zone, 0, c.net, 0};
        EXPECT_EQ(tarvex::host_rule_allows(with_host, e, a), c.written_with_host)
            << "level " << c.level << " at " << c.zone << ":" << c.net;
        EXPECT_TRUE(tarvex::host_rule_allows(without_host, e, a));
    }
}

Bytes key_of(const NodeEntry& e, const tarvex::Addr& a, int16_t point = 0) {
    unsigned char key[8];
    std::fill(std::begin(key), std::end(key), 0xAA);
    int n = tarvex::nodex_key(e, a, key, point);
    EXPECT_TRUE(n == 6 || n == 8);
    return Bytes(key, key + n);
}

NodeEntry entry(int16_t level, int16_t node, uint16_t node_flags = 0) {
    NodeEntry e;
    e.level = level;
    e.node = node;
    e.node_flags = node_flags;
    return e;
}

TEST(NodexKey, HostNodeAndPointKeys) {
    EXPECT_EQ(key_of(entry(3, 0, tarvex::NF_HOST), net_100), (Bytes{1, 0, 100, 0, 0, 0}));
    EXPECT_EQ(key_of(entry(0, 5), net_100), (Bytes{1, 0, 100, 0, 5, 0}));
    EXPECT_EQ(key_of(entry(5, 5, tarvex::NF_POINT), net_100), (Bytes{1, 0, 100, 0, 5, 0, 0, 0}));
    EXPECT_EQ(key_of(entry(0, 300), {2, 0, -1, 0}), (Bytes{2, 0, 0xFF, 0xFF, 0x2C, 0x01}));
}

TEST(NodexKey, PointUnderItsBoss) {
    // Point 3 of node 100/5: known as 1:100/5.3, the record's node 5 and
    // hub_node 3; everything else of the entry as it was.
    NodeEntry p = entry(5, 3, tarvex::NF_POINT);
    p.number = 3;
    p.sysop = "Pat Point";
    const NodeEntry v7 = tarvex::point_under_boss(p, 5);
    EXPECT_EQ(key_of(v7, net_100, 3), (Bytes{1, 0, 100, 0, 5, 0, 3, 0}));
    EXPECT_EQ(std::tie(v7.node, v7.hub_node, v7.number, v7.node_flags, v7.sysop),
              std::make_tuple(int16_t{5}, int16_t{3}, int16_t{3}, uint16_t{tarvex::NF_POINT}, std::string("Pat Point")));
    Bytes rec;
    tarvex::encode_nodex_record(v7, net_100, rec);
    ASSERT_GE(rec.size(), 22u);
    EXPECT_EQ(Bytes(rec.begin(), rec.begin() + 8), (Bytes{1, 0, 100, 0, 5, 0, 3, 0}));
    EXPECT_EQ(rec[12], 0x00);
    EXPECT_EQ(rec[13], 0x10);
}

TEST(NodexKey, OrderUnderTheIndexComparison) {
    // Listed in the order the index must keep them.
    const std::vector<Bytes> ordered = {
        key_of(entry(0, 5), {1, 0, -1, 0}),                 // net -1 is below net 0
        key_of(entry(3, 0, tarvex::NF_HOST), net_100),      // 1:100/0
        key_of(entry(0, 5), net_100),                       // 1:100/5
        key_of(entry(5, 5, tarvex::NF_POINT), net_100),     // its point key, 8 bytes
        key_of(entry(0, 6), net_100),                       // 1:100/6
        key_of(entry(0, 1), {1, 0, 300, 0}),                // 1:300/1
        key_of(entry(1, 0, tarvex::NF_ZONE), {2, 2, 2, 2}), // 2:2/0
    };
    auto cmp = [](const Bytes& x, const Bytes& y) {
        return nodex_compare(x.data(), static_cast<int16_t>(x.size()), y.data(), static_cast<int16_t>(y.size()));
    };
    for (size_t i = 0; i < ordered.size(); ++i) {
        EXPECT_EQ(cmp(ordered[i], ordered[i]), 0) << i;
        for (size_t j = i + 1; j < ordered.size(); ++j) {
            EXPECT_EQ(cmp(ordered[i], ordered[j]), -1) << i << " before " << j;
            EXPECT_EQ(cmp(ordered[j], ordered[i]), 1) << j << " after " << i;
        }
    }
}

TEST(NodexSysopKey, LastNameFirst) {
    auto blanks = [](std::string s) {
        std::replace(s.begin(), s.end(), '_', ' ');
        return s;
    };
    const struct {
        std::string sysop, key;
    } cases[] = {
        {blanks("John_Q_Public"), "Public, John Q"},
        {blanks("Joe_Smith"), "Smith, Joe"},
        {"Sysop", "Sysop"},
        {"", ""},
        {"John_Q_Public", "John_Q_Public"},  // a gated entry keeps its underscores
        {"Joe ", ", Joe"},
        {" Smith", "Smith, "},
    };
    for (const auto& c : cases) EXPECT_EQ(tarvex::sysop_key(c.sysop), c.key) << "'" << c.sysop << "'";
}

TEST(NodexSysopKey, AtMostFiftyCharacters) {
    // A 49-character name with a blank grows by one to exactly 50.
    const std::string first(20, 'f'), last(28, 'l');
    EXPECT_EQ(tarvex::sysop_key(first + " " + last), last + ", " + first);
    EXPECT_EQ(tarvex::sysop_key(first + " " + last).size(), 50u);
    // Longer names keep the first 50 characters of their key.
    const std::string longer = std::string(30, 'a') + " " + std::string(30, 'b');
    EXPECT_EQ(tarvex::sysop_key(longer), std::string(30, 'b') + ", " + std::string(18, 'a'));
    EXPECT_EQ(tarvex::sysop_key(std::string(70, 'x')), std::string(50, 'x'));
}

}  // namespace
