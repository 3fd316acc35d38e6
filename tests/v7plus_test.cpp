// The Version 7+ writer: the pointer in NODEX.DAT records, the bytes of
// NODEX.DTP, the line and the phone key it keeps.  The worked network below
// is the ten-line example of the V7+ format description (a zone, a region, a
// host with a node and a hub, two nodes under the hub, two points of one of
// them); its offsets, sizes and links were worked out by hand there.
#include "v7plus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bytes.h"
#include "nodex.h"
#include "support/e2e.h"

namespace {

using tarvex::LinkNode;
using tarvex::NodeEntry;
using Bytes = std::vector<unsigned char>;
constexpr uint32_t NONE = 0xFFFFFFFF;

std::string unpack(const unsigned char* p, size_t len) {
    static const char alphabet[] = " EANROSTILCHBDMUGPKYWFVJXZQ-'0123456789";
    std::string text;
    for (size_t i = 0; i + 1 < len; i += 2) {
        unsigned v = le::get16(p + i);
        for (unsigned x : {v / 1600, v / 40 % 40, v % 40}) text.push_back(x < 39 ? alphabet[x] : '\0');
    }
    return text;
}

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> f(1);
    for (char c : line) {
        if (c == ',')
            f.emplace_back();
        else
            f.back().push_back(c);
    }
    return f;
}

std::string spaces(std::string s) {
    for (char& c : s)
        if (c == '_') c = ' ';
    return s;
}

// One system of the example as the line processor hands it over.
struct Example {
    const char* line;
    uint16_t net, node, point, region, hub;  // hub and region as the context gives them
    uint16_t flags;
};

const Example kExample[] = {
    {"Zone,2,Zone_2_Coordination,Europe,Jane_Zed,49-30-1000001,33600,CM,XA,V34", 2, 0, 0, 0, 0, tarvex::NF_ZONE},
    {"Region,24,Region_24_Germany,Germany,Rolf_Region,49-30-1000002,33600,CM,XA,V34", 24, 0, 0, 24, 0,
     tarvex::NF_REGION},
    {"Host,2474,Net_2474_Berlin,Berlin,Anna_Host,49-30-1000003,33600,CM,XA,V34", 2474, 0, 0, 24, 0, tarvex::NF_HOST},
    {",1,First_BBS,Berlin,Karl_One,49-30-1000004,33600,CM,V34", 2474, 1, 0, 24, 0, 0},
    {"Hub,100,Hub_100_Berlin,Berlin,Anna_Host,49-30-1000003,33600,CM,XA,V34", 2474, 100, 0, 24, 100, tarvex::NF_HUB},
    {",101,Pauls_Place,Berlin,Paul_Boss,49-30-1000005,33600,XA,V34,U,TAF", 2474, 101, 0, 24, 100, 0},
    {"Pvt,102,Quiet_Corner,Berlin,Nina_Two,-Unpublished-,300,MO", 2474, 102, 0, 24, 100, 0},
    {",1,Pauls_Point,Berlin,Paul_Boss,-Unpublished-,300,MO", 2474, 101, 1, 0, 0, tarvex::NF_POINT},
    {",2,Pias_Point,Berlin,Pia_Point,-Unpublished-,300,MO", 2474, 101, 2, 0, 0, tarvex::NF_POINT},
};

NodeEntry entry_of(const Example& x) {
    auto f = split(x.line);
    NodeEntry e;
    e.node = static_cast<int16_t>(x.node);
    // A point's V7 hub field holds its number; a node's its hub.
    e.hub_node = static_cast<int16_t>((x.flags & tarvex::NF_POINT) ? x.point : x.hub);
    e.node_flags = x.flags;
    e.board_name = spaces(f[2]);
    e.city = spaces(f[3]);
    e.sysop = spaces(f[4]);
    e.phone = e.listed_phone = f[5];
    e.baud = static_cast<int16_t>(std::min(std::stoi(f[6]), 9600));  // the default baud cap
    return e;
}

// Writes the example through the writer; returns the DAT and DTP bytes and
// the DTP offset each record was given.
struct Written {
    Bytes dat, dtp;
    std::vector<uint32_t> dat_offsets, pointers;
    std::vector<std::pair<std::string, int32_t>> phones;  // handed to the phone index
};

Written write_example(const e2e::TempDir& dir) {
    e2e::InDir in(dir.path());
    Written w;
    tarvex::V7Plus v7;
    EXPECT_TRUE(v7.begin());
    for (const Example& x : kExample) {
        NodeEntry e = entry_of(x);
        const tarvex::Addr a{2, 0, static_cast<int16_t>(x.net), 0};
        const uint32_t p = v7.next_dtp_offset();
        Bytes rec;
        tarvex::encode_nodex_record(e, a, rec, &p);
        w.dat_offsets.push_back(static_cast<uint32_t>(w.dat.size()));
        w.pointers.push_back(p);

        tarvex::V7PlusRecord r;
        r.position = LinkNode{2, x.region, x.net, x.hub, x.node, x.point, (x.flags & tarvex::NF_POINT) != 0};
        r.dat_offset = static_cast<int32_t>(w.dat.size());
        r.raw_line = x.line;
        const std::string sysop = tarvex::sysop_key(e.sysop), phone = tarvex::phone_key(e);
        r.sysop_key = sysop;
        r.phone_key = phone;
        v7.add(r);
        w.dat.insert(w.dat.end(), rec.begin(), rec.end());
    }
    {
        tarvex::OutFile f("NODEX.DTP");
        EXPECT_TRUE(f.create());
        v7.write(f);
        v7.each_phone([&](const std::string& key, int32_t dat) { w.phones.emplace_back(key, dat); });
        f.close();
    }
    std::string s = dir.read("NODEX.DTP");
    w.dtp.assign(s.begin(), s.end());
    EXPECT_FALSE(v7.active()) << "the side file is closed once NODEX.DTP is written";
    return w;
}

TEST(V7PlusWorkedExample, OffsetsSizesAndPointers) {
    e2e::TempDir dir;
    Written w = write_example(dir);
    struct Row {
        uint32_t dat_off, dat_size;
        const char* pointer;
        uint32_t dtp_size;
    };
    const Row rows[] = {
        {0x000, 63, "0000000B", 99}, {0x03F, 65, "0000006E", 104}, {0x080, 61, "000000D6", 99},
        {0x0BD, 57, "00000139", 82}, {0x0F6, 61, "0000018B", 96},  {0x133, 59, "000001EB", 93},
        {0x16E, 59, "00000248", 84}, {0x1A9, 59, "0000029C", 73},  {0x1E4, 57, "000002E5", 72},
    };
    ASSERT_EQ(w.dat.size(), 541u);
    ASSERT_EQ(w.dtp.size(), 813u);
    for (size_t i = 0; i < 9; ++i) {
        SCOPED_TRACE("record #" + std::to_string(i));
        const unsigned char* r = w.dat.data() + rows[i].dat_off;
        EXPECT_EQ(w.dat_offsets[i], rows[i].dat_off);
        const uint32_t size = 22 + r[15] + r[16] + r[20];
        EXPECT_EQ(size, rows[i].dat_size);
        EXPECT_EQ(r[20] % 2, 0);
        // The reader's way: skip the three names, take 8 hex digits.
        const std::string text = unpack(r + 22 + r[15] + r[16], r[20]);
        const size_t names = size_t{r[17]} + r[18] + r[19];
        EXPECT_EQ(text.substr(names, 8), rows[i].pointer);
        EXPECT_EQ(text.find_first_not_of(' ', names + 8), std::string::npos) << "only blanks after the pointer";
        EXPECT_EQ(std::stoul(rows[i].pointer, nullptr, 16), w.pointers[i]);
        const uint32_t next = i + 1 < 9 ? static_cast<uint32_t>(std::stoul(rows[i + 1].pointer, nullptr, 16)) : 813u;
        EXPECT_EQ(next - w.pointers[i], rows[i].dtp_size);
    }
    // The phone keys in key order ('-' before the digits), equal keys in DAT
    // order: dialable numbers without dashes, -Unpublished- as listed.
    const std::vector<std::pair<std::string, int32_t>> phones = {
        {"-Unpublished-", 0x16E}, {"-Unpublished-", 0x1A9}, {"-Unpublished-", 0x1E4},
        {"49301000001", 0x000},   {"49301000002", 0x03F},   {"49301000003", 0x080},
        {"49301000003", 0x0F6},   {"49301000004", 0x0BD},   {"49301000005", 0x133},
    };
    EXPECT_EQ(w.phones, phones);
}

// The fixed part's values other than the lengths are this writer's own: the
// baud field holds 9600 / 300, the default cap, where the example has 33600.
TEST(V7PlusWorkedExample, DatRecordOfPaulsPlaceByteForByte) {
    e2e::TempDir dir;
    Written w = write_example(dir);
    const Bytes expected = {
        0x02, 0x00, 0xAA, 0x09, 0x65, 0x00, 0x64, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0D, 0x00,
        0x0B, 0x09, 0x06, 0x18, 0x20, '4',  '9',  '-',  '3',  '0',  '-',  '1',  '0',  '0',  '0',  '0',  '0',
        '5',  0x9F, 0x6A, 0x30, 0x39, 0xAA, 0x6B, 0xB9, 0x3E, 0xE1, 0x0E, 0xE5, 0x01, 0x7C, 0x26, 0xE9, 0x06,
        0x95, 0x32, 0xE5, 0xB9, 0xF1, 0xB9, 0x00, 0x4B,
    };
    EXPECT_EQ(Bytes(w.dat.begin() + 0x133, w.dat.begin() + 0x133 + 59), expected);
}

// Every link of every entry, as the example's table gives them.
TEST(V7PlusWorkedExample, EveryLink) {
    e2e::TempDir dir;
    Written w = write_example(dir);
    const Bytes header = {0x05, 0x00, 0x00, 0x12, 0x06, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(Bytes(w.dtp.begin(), w.dtp.begin() + 11), header);

    struct Links {
        uint16_t region, hub;
        uint32_t sofs, pofs, feofs;
        uint8_t sn, pn;
        uint16_t ndowns;
        uint32_t flofs;
    };
    const Links want[] = {
        {0, 0, NONE, NONE, NONE, 0xFF, 0xFF, 1, 0x3F},
        {24, 0, NONE, NONE, NONE, 0xFF, 0xFF, 1, 0x80},
        {24, 0, 0xF6, 0xF6, NONE, 0x00, 0x00, 2, 0xBD},
        {24, 0, NONE, NONE, 0xF6, 0xFF, 0xFF, 0, NONE},
        {24, 100, 0x80, 0x80, NONE, 0x01, 0x01, 2, 0x133},
        {24, 100, 0x1A9, NONE, 0x16E, 0x00, 0xFF, 2, 0x1A9},
        {24, 100, NONE, 0x1A9, NONE, 0xFF, 0x02, 0, NONE},
        {24, 100, 0x133, 0x1E4, 0x1E4, 0x01, 0x00, 0, 0},
        {24, 100, NONE, 0x16E, NONE, 0xFF, 0x01, 0, 0},
    };
    for (size_t i = 0; i < 9; ++i) {
        SCOPED_TRACE("entry #" + std::to_string(i));
        const unsigned char* e = w.dtp.data() + w.pointers[i];
        const bool point = (kExample[i].flags & tarvex::NF_POINT) != 0;
        EXPECT_EQ(le::get16(e + 0), want[i].region);
        EXPECT_EQ(le::get16(e + 2), want[i].hub);
        EXPECT_EQ(le::get32(e + 4), want[i].sofs);
        EXPECT_EQ(le::get32(e + 8), want[i].pofs);
        EXPECT_EQ(le::get32(e + 12), want[i].feofs);
        EXPECT_EQ(e[16], want[i].sn);
        EXPECT_EQ(e[17], want[i].pn);
        const unsigned char* raw = e + 18;
        if (!point) {
            EXPECT_EQ(le::get16(e + 18), want[i].ndowns);
            EXPECT_EQ(le::get32(e + 20), want[i].flofs);
            raw += 6;
        }
        const std::string line = kExample[i].line;
        ASSERT_EQ(le::get16(raw), line.size() + 1);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(raw + 2), line.size()), line);
        EXPECT_EQ(raw[2 + line.size()], 0);
    }
}

TEST(V7PlusWorkedExample, EntriesOfPaulsPlaceAndItsFirstPointByteForByte) {
    e2e::TempDir dir;
    Written w = write_example(dir);
    const std::string place = ",101,Pauls_Place,Berlin,Paul_Boss,49-30-1000005,33600,XA,V34,U,TAF";
    Bytes e5 = {0x18, 0x00, 0x64, 0x00, 0xA9, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x6E, 0x01,
                0x00, 0x00, 0x00, 0xFF, 0x02, 0x00, 0xA9, 0x01, 0x00, 0x00, 0x43, 0x00};
    e5.insert(e5.end(), place.begin(), place.end());
    e5.push_back(0);
    EXPECT_EQ(Bytes(w.dtp.begin() + 0x1EB, w.dtp.begin() + 0x1EB + 93), e5);

    const std::string point = ",1,Pauls_Point,Berlin,Paul_Boss,-Unpublished-,300,MO";
    Bytes e7 = {0x18, 0x00, 0x64, 0x00, 0x33, 0x01, 0x00, 0x00, 0xE4, 0x01,
                0x00, 0x00, 0xE4, 0x01, 0x00, 0x00, 0x01, 0x00, 0x35, 0x00};
    e7.insert(e7.end(), point.begin(), point.end());
    e7.push_back(0);
    EXPECT_EQ(Bytes(w.dtp.begin() + 0x29C, w.dtp.end() - 72), e7);
}

// pack_len grows by 6 bytes when the names' length is 0 or 2 mod 3 and by 4
// when it is 1; the name lengths and every other field stay.
TEST(V7PlusPointer, PackedLengthAndNames) {
    struct Case {
        std::string board;
        int plain, with_pointer;  // pack_len
    };
    const Case cases[] = {
        {"AB", 6, 12},    // 9 characters; 17, padded to 18
        {"ABC", 8, 12},   // 10, padded to 12; 18
        {"ABCD", 8, 14},  // 11, padded to 12; 19, padded to 21
    };
    for (const Case& c : cases) {
        NodeEntry e;
        e.board_name = c.board;
        e.sysop = "JOE";
        e.city = "RIGA";
        Bytes plain, plus;
        tarvex::encode_nodex_record(e, {1, 1, 1, 1}, plain);
        const uint32_t p = 0xABCDEF01;
        tarvex::encode_nodex_record(e, {1, 1, 1, 1}, plus, &p);
        SCOPED_TRACE(c.board);
        EXPECT_EQ(plain[20], c.plain);
        EXPECT_EQ(plus[20], c.with_pointer);
        EXPECT_EQ(plus.size(), 22u + c.with_pointer);
        EXPECT_EQ(Bytes(plain.begin(), plain.begin() + 20), Bytes(plus.begin(), plus.begin() + 20));
        EXPECT_EQ(plain[21], plus[21]);
        const std::string text = unpack(plus.data() + 22, plus[20]);
        EXPECT_EQ(text, c.board + "JOERIGA" + "ABCDEF01" + std::string(text.size() - c.board.size() - 15, ' '));
    }
    NodeEntry big;
    big.board_name = big.sysop = big.city = std::string(49, 'W');
    Bytes rec;
    const uint32_t zero = 0;
    tarvex::encode_nodex_record(big, {1, 1, 1, 1}, rec, &zero);
    EXPECT_EQ(rec[20], 104);  // 147 + 8 = 155 characters, 156 with the blank
    EXPECT_EQ(unpack(rec.data() + 22, rec[20]).substr(147), "00000000 ");
}

TEST(V7PlusLine, OnlyTheLineEndIsTaken) {
    EXPECT_EQ(tarvex::dtp_line(",1,A,B,C,1-2,300\n"), ",1,A,B,C,1-2,300");
    EXPECT_EQ(tarvex::dtp_line(",1,A,B,C,1-2,300\r"), ",1,A,B,C,1-2,300");
    EXPECT_EQ(tarvex::dtp_line(",1,A,B,C,1-2,300  \xE4\n"), ",1,A,B,C,1-2,300  \xE4");
    EXPECT_EQ(tarvex::dtp_line(",1,a_b"), ",1,a_b");
    EXPECT_EQ(tarvex::dtp_line("\n"), "");
}

TEST(V7PlusPhoneKey, DialableLosesDashesOthersStayAsListed) {
    struct Case {
        const char* dat;
        const char* listed;
        bool redirected, overridden;
        const char* key;
    };
    const Case cases[] = {
        {"49-30-1000003", "49-30-1000003", false, false, "49301000003"},
        {"9-030-1000003", "49-30-1000003", false, false, "90301000003"},  // the dial string, as dialled
        {"49-30-1000003", "-Unpublished-", true, false, "-Unpublished-"},  // a Pvt system under its host
        {"1-703-555", "1-703-999", true, false, "1703999"},               // a Hold system: its own number
        {"1-555-1234", "-Unpublished-", false, true, "15551234"},         // an override reaches it
        {"123-abc.example.org", "123-abc.example.org", false, false, "123-abc.example.org"},
        {"", "", true, false, ""},
        {"1-2", "--", true, false, ""},  // nothing but dashes
        // Longer than any nodelist field: the same rules.
        {"", "1-2-3-4-5-6-7-8-9-0-1-2-3-4-5-6-7-8-9-0-1-2-3-4-5-6-7-8-9-0-1-2-3-4-5", true, false,
         "12345678901234567890123456789012345"},
        {"", "1-2-3-4-5-6-7-8-9-0-1-2-3-4-5-6-7-8-9-0-1-2-3-4-5-6-7-8-9-0-1-2-3-4-x", true, false,
         "1-2-3-4-5-6-7-8-9-0-1-2-3-4-5-6-7-8-9-0-1-2-3-4-5-6-7-8-9-0-1-2-3-4-x"},
    };
    std::string reused = "a key of the entry before, longer than the next";
    for (const Case& c : cases) {
        NodeEntry e;
        e.phone = c.dat;
        e.listed_phone = c.listed;
        e.redirected = c.redirected;
        e.phone_overridden = c.overridden;
        EXPECT_EQ(tarvex::phone_key(e), c.key) << c.dat << " / " << c.listed;
        tarvex::phone_key(e, reused);
        EXPECT_EQ(reused, c.key) << "into storage kept from key to key: " << c.dat << " / " << c.listed;
    }
}

TEST(V7PlusWriter, EmptySetHasAHeaderOnly) {
    e2e::TempDir dir;
    e2e::InDir in(dir.path());
    tarvex::V7Plus v7;
    ASSERT_TRUE(v7.begin());
    EXPECT_EQ(dir.files(), std::vector<std::string>{}) << "the side file leaves no name behind";
    tarvex::OutFile f("NODEX.DTP");
    ASSERT_TRUE(f.create());
    v7.write(f);
    f.close();
    EXPECT_EQ(dir.read("NODEX.DTP"), std::string("\x05\x00\x00\x12\x06\x00\x00\xFF\xFF\xFF\xFF", 11));
}

TEST(V7PlusWriter, OverlongLineIsCutWithAWarning) {
    e2e::TempDir dir;
    e2e::InDir in(dir.path());
    tarvex::V7Plus v7;
    ASSERT_TRUE(v7.begin());
    const std::string line(1500, 'x');
    tarvex::V7PlusRecord r;
    r.position = LinkNode{1, 0, 1, 0, 5, 0, false};
    r.raw_line = line;
    testing::internal::CaptureStderr();
    v7.add(r);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("1:1/5.0"), std::string::npos);
    EXPECT_EQ(v7.next_dtp_offset(), 11u + 24 + 2 + 1023);
    tarvex::OutFile f("NODEX.DTP");
    ASSERT_TRUE(f.create());
    v7.write(f);
    f.close();
    const std::string dtp = dir.read("NODEX.DTP");
    ASSERT_EQ(dtp.size(), 11u + 24 + 2 + 1023);
    EXPECT_EQ(le::get16(reinterpret_cast<const unsigned char*>(dtp.data()) + 11 + 24), 1023);
    EXPECT_EQ(dtp.back(), '\0');
}

// A set large enough that the side file goes to the writing thread in many
// batches and that the phone keys are sorted in parts and merged, its
// entries as short as can be; NODEX.DTP is written from it in large pieces
// and in pieces small enough that their ends fall on every byte of the
// parts before the lines.  The links must be those link_ring and
// link_hierarchy give for the set, each in its own entry; the phone keys
// must come in the order of a plain stable sort.
TEST(V7PlusWriter, LargeSetKeepsEveryEntryAndTheKeyOrder) {
    e2e::TempDir dir;
    e2e::InDir in(dir.path());
    const char* const sysops[] = {"Smith, Joe", "SMITH, JOE", "Lee, Ann", "Nakamura-Lindqvist, Margareta"};
    // Long keys that agree over their first sixteen bytes, a case apart,
    // one a prefix of another, empty ones.
    const char* const phones[] = {"1234567890123456B", "1234567890123456a", "1234567890123456", "1234567890123456A",
                                  "-Unpublished-",     "-UNPUBLISHED-",     "",                 "49301000003",
                                  "1234567890123456AB"};
    const uint32_t n = 200000;
    std::vector<LinkNode> nodes;
    std::vector<std::string> lines, sysop_keys, phone_keys;
    uint32_t seed = 1;
    for (uint32_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        const bool point = i % 3 == 2;
        const auto net = static_cast<uint16_t>(100 + i / 3000), node = static_cast<uint16_t>(i / 3 % 1000 + 1);
        nodes.push_back(LinkNode{1, static_cast<uint16_t>(i % 5), net, 0, node, static_cast<uint16_t>(point), point});
        lines.push_back(std::string(seed >> 27, static_cast<char>('a' + i % 26)));
        sysop_keys.push_back(sysops[(seed >> 8) % 4]);
        phone_keys.push_back(phones[(seed >> 12) % 9]);
    }

    auto hashes = [](const std::vector<std::string>& keys) {
        std::vector<uint32_t> h;
        for (const auto& k : keys) h.push_back(tarvex::ring_hash(k));
        return h;
    };
    tarvex::Ring sysop_ring, phone_ring;
    tarvex::link_ring(nodes, hashes(sysop_keys), [&](uint32_t i) -> std::string_view { return sysop_keys[i]; }, sysop_ring);
    tarvex::link_ring(nodes, hashes(phone_keys), [&](uint32_t i) -> std::string_view { return phone_keys[i]; }, phone_ring);
    std::vector<LinkNode> linked = nodes;
    tarvex::Hierarchy tree;
    tarvex::link_hierarchy(linked, tree);
    auto dat = [](uint32_t i) { return i == tarvex::link_none ? NONE : i * 7; };

    std::vector<uint32_t> want(n);
    for (uint32_t i = 0; i < n; ++i) want[i] = i;
    auto folded = [](std::string k) {
        for (char& c : k)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        return k;
    };
    std::stable_sort(want.begin(), want.end(),
                     [&](uint32_t a, uint32_t b) { return folded(phone_keys[a]) < folded(phone_keys[b]); });

    for (size_t piece : {size_t{1} << 20, size_t{26}, size_t{61}}) {
        SCOPED_TRACE(piece);
        tarvex::V7Plus v7;
        ASSERT_TRUE(v7.begin());
        for (uint32_t i = 0; i < n; ++i) {
            tarvex::V7PlusRecord r;
            r.position = nodes[i];
            r.dat_offset = static_cast<int32_t>(i * 7);
            r.raw_line = lines[i];
            r.sysop_key = sysop_keys[i];
            r.phone_key = phone_keys[i];
            v7.add(r);
        }
        tarvex::OutFile f("NODEX.DTP");
        ASSERT_TRUE(f.create());
        v7.write(f, piece);
        f.close();

        const std::string text = dir.read("NODEX.DTP");
        const auto* d = reinterpret_cast<const unsigned char*>(text.data());
        EXPECT_EQ(le::get16(d + 5), tree.top_count);
        EXPECT_EQ(le::get32(d + 7), dat(tree.top_first));
        size_t at = 11;
        for (uint32_t i = 0; i < n && at + 20 <= text.size(); ++i) {
            SCOPED_TRACE(i);
            const unsigned char* e = d + at;
            ASSERT_EQ(le::get16(e + 0), linked[i].region);
            ASSERT_EQ(le::get16(e + 2), linked[i].hub);
            ASSERT_EQ(le::get32(e + 4), dat(sysop_ring.next[i]));
            ASSERT_EQ(le::get32(e + 8), dat(phone_ring.next[i]));
            ASSERT_EQ(le::get32(e + 12), dat(tree.next_down[i]));
            ASSERT_EQ(e[16], sysop_ring.pos[i]);
            ASSERT_EQ(e[17], phone_ring.pos[i]);
            size_t fixed = 18;
            if (!nodes[i].is_point) {
                ASSERT_EQ(le::get16(e + 18), tree.ndowns[i]);
                ASSERT_EQ(le::get32(e + 20), dat(tree.first_down[i]));
                fixed = 24;
            }
            ASSERT_EQ(le::get16(e + fixed), lines[i].size() + 1);
            ASSERT_EQ(text.substr(at + fixed + 2, lines[i].size() + 1), lines[i] + '\0');
            at += fixed + 2 + lines[i].size() + 1;
        }
        EXPECT_EQ(at, text.size());

        std::vector<std::pair<std::string, int32_t>> got;
        v7.each_phone([&](const std::string& key, int32_t offset) { got.emplace_back(key, offset); });
        ASSERT_EQ(got.size(), n);
        for (uint32_t k = 0; k < n; ++k) {
            ASSERT_EQ(got[k].second, static_cast<int32_t>(want[k] * 7)) << k;
            ASSERT_EQ(got[k].first, phone_keys[want[k]]) << k;
        }
    }
}

}  // namespace
