// NODELIST.DAT (Version 6) and NODELIST.SYS (Version 5) records and the
// NODELIST.IDX pairs.

#include "nodefiles.h"
#include "support/e2e.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using tarvex::NodeEntry;
using Bytes = std::vector<unsigned char>;

// Expected records are built from zeros, placing each field by hand.
void put_word(Bytes& b, size_t at, uint16_t v) {
    // Low byte first, so 100 is stored as 64 00 in hex. A word of -1 has to be given as 0xFFFF.
    b[at] = static_cast<unsigned char>(v & 0xFF);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}

// Writes no terminator; the zeros already in the buffer serve as one. The buffer must have room
// for the text from `at` on.
void put_chars(Bytes& b, size_t at, const std::string& s) { std::copy(s.begin(), s.end(), b.begin() + at); }

// Encodes into a buffer filled with 0xAA (the encoder must clear the
// record) that is longer than the record (it must not write past its end).
template <size_t Size, typename Encode>
Bytes encode(Encode encoder) {
    // The 16 bytes behind the record are a guard zone that has to keep its 0xAA.
    unsigned char buf[Size + 16];
    std::fill(std::begin(buf), std::end(buf), 0xAA);
    encoder(buf);
    for (size_t i = Size; i < sizeof buf; ++i) EXPECT_EQ(buf[i], 0xAA) << "written past the record at " << i;
    // Returns the record without the guard bytes. A byte the encoder left unset is still 0xAA here
    // and fails the comparison with an expected record built from zeros.
    return Bytes(buf, buf + Size);
}

// The size comes from the library's constant; comparing with a 128-byte vector in the whole-record
// test pins that constant too.
Bytes v6(const NodeEntry& e, const tarvex::Addr& a) {
    return encode<tarvex::v6_record_size>([&](unsigned char* r) { tarvex::encode_v6_record(e, a, r); });
}

Bytes v5(const NodeEntry& e, const tarvex::Addr& a) {
    return encode<tarvex::v5_record_size>([&](unsigned char* r) { tarvex::encode_v5_record(e, a, r); });
}

// Returns node first and net second, the order of the words in the index. Both start at 0x5555, a
// value no case expects, so an output left unset shows up.
std::pair<int16_t, int16_t> pair_of(const NodeEntry& e, const tarvex::Addr& a) {
    int16_t node = 0x5555, net = 0x5555;
    tarvex::idx_pair(e, a, node, net);
    return {node, net};
}

// Host,100,Some_Net,Falls_Church,... after the overrides and cvtspace.
NodeEntry some_host() {
    // The fields differ from each other in value where possible, so that two swapped fields in a
    // record are noticed. The tests that need a plain node change a copy of this entry.
    NodeEntry e;
    e.keyword = "HOST ";
    e.level = 3;
    e.number = 100;
    e.node = 0;
    e.board_name = "Some Net";
    e.city = "Falls Church";
    e.sysop = "Joe Sysop";
    e.phone = "1-703-555-1212";
    e.listed_phone = e.phone;
    e.password = "pw";
    e.baud = 2400;
    e.call_cost = 25;
    e.msg_fee = 30;
    e.hub_node = 0;
    e.modem_type = 5;
    e.node_flags = tarvex::NF_HOST | tarvex::NF_CM;
    return e;
}

// The third value is the net that ends up in the records and index pairs; the node word comes from
// the entry, not from here.
const tarvex::Addr net_100{1, 10, 100, 100};

// Starting from zeros also checks the gaps: the rest of each text field and the last two bytes,
// 126 and 127, must be zero.
TEST(NodefilesV6, WholeRecordAndZeroBytes) {
    Bytes expected(128, 0);
    put_word(expected, 0, 100);   // net
    put_word(expected, 2, 0);     // node
    put_word(expected, 4, 30);    // message fee
    put_chars(expected, 6, "Some Net");
    put_chars(expected, 40, "1-703-555-1212");
    put_chars(expected, 80, "Falls Church");
    put_chars(expected, 110, "pw");
    put_word(expected, 118, 25);  // call cost
    put_word(expected, 120, 0);   // hub
    expected[122] = 8;            // 2400 / 300
    expected[123] = 5;            // modem type
    // The host and CM flags of some_host() together.
    put_word(expected, 124, 0x0012);
    EXPECT_EQ(v6(some_host(), net_100), expected);
}

// Node comes before net here, the reverse of Version 6. The message fee, modem type and flags set
// in some_host() must leave no trace, since the expected bytes hold none of them.
TEST(NodefilesV5, WholeRecordAndZeroBytes) {
    Bytes expected(108, 0);
    put_word(expected, 0, 0);     // node
    put_word(expected, 2, 100);   // net
    put_word(expected, 4, 25);    // call cost
    put_word(expected, 6, 2400);  // baud, not divided
    put_chars(expected, 8, "Some Net");
    put_chars(expected, 28, "1-703-555-1212");
    put_chars(expected, 68, "Falls Church");
    // The city starts at 68 and has 12 characters, so its zero is at 80 and the password follows
    // directly.
    put_chars(expected, 81, "pw");  // behind the city's zero at 80
    EXPECT_EQ(v5(some_host(), net_100), expected);
}

// In both formats the header holds 0xFFFF in the word where a record has its net, and the version
// in the word where it has its node. As the two words are swapped between the formats, so are the
// header's. The texts sit at the offsets of the board name and the city.
TEST(NodefilesHeaders, IdentifyTheGenerator) {
    Bytes dat(128, 0);
    put_word(dat, 0, 0xFFFF);
    put_word(dat, 2, 6);
    put_chars(dat, 6, "Tarvex");
    put_chars(dat, 80, "Tarvex 1.01");
    EXPECT_EQ(encode<128>([](unsigned char* r) { tarvex::encode_v6_header(r); }), dat);

    Bytes sys(108, 0);
    put_word(sys, 0, 5);
    put_word(sys, 2, 0xFFFF);
    put_chars(sys, 8, "Tarvex");
    put_chars(sys, 68, "Tarvex 1.01");
    EXPECT_EQ(encode<108>([](unsigned char* r) { tarvex::encode_v5_header(r); }), sys);
}

// Zones and regions get node -1 and so does a level 0 entry numbered 0, while a host, a hub 0 and
// a point 0 keep 0. For "node 7" the address still ends in 50, the hub, but the word must be the
// entry's own 7.
TEST(NodefilesAddresses, ZoneHostHubNodeAndPoint) {
    const struct {
        const char* what;
        int16_t level, node;
        tarvex::Addr a;
        int16_t node_word, net_word;
    } cases[] = {
        {"Zone,2", 1, 0, {2, 2, 2, 2}, -1, 2},
        {"Region,10", 2, 0, {1, 10, 10, 10}, -1, 10},
        {"Host,100", 3, 0, {1, 10, 100, 100}, 0, 100},
        {"Hub,50", 4, 50, {1, 10, 100, 50}, 50, 100},
        {"node 7", 0, 7, {1, 10, 100, 50}, 7, 100},
        {"point 3", 5, 3, {1, 10, 100, 0}, 3, 100},
        {"point 0", 5, 0, {1, 10, 100, 0}, 0, 100},
        {"node 0", 0, 0, {1, 10, 100, 0}, -1, 100},
        {"hub 0", 4, 0, {1, 10, 100, 0}, 0, 100},
    };
    for (const auto& c : cases) {
        NodeEntry e;
        e.level = c.level;
        e.node = c.node;
        EXPECT_EQ(pair_of(e, c.a), std::make_pair(c.node_word, c.net_word)) << c.what;

        const Bytes dat = v6(e, c.a);
        // Joined from two bytes the word is between 0 and 65535, so the expected value is made
        // unsigned as well; a node of -1 compares as 65535.
        EXPECT_EQ(dat[0] | dat[1] << 8, static_cast<uint16_t>(c.a.net)) << c.what;
        EXPECT_EQ(dat[2] | dat[3] << 8, static_cast<uint16_t>(c.node)) << c.what;
        const Bytes sys = v5(e, c.a);
        // The same two words in the opposite order from the Version 6 record.
        EXPECT_EQ(sys[0] | sys[1] << 8, static_cast<uint16_t>(c.node)) << c.what;
        EXPECT_EQ(sys[2] | sys[3] << 8, static_cast<uint16_t>(c.a.net)) << c.what;
    }
}

// A text is cut one byte short of its field so that a zero fits behind it. The Version 6 name
// field, offsets 6 to 39, has 34 bytes and keeps 33 characters; the Version 5 one, 8 to 27, has 20
// and keeps 19.
TEST(NodefilesTexts, CutToFieldWidth) {
    NodeEntry e;
    // Forty different characters, so a cut at the wrong place or from the wrong end changes the
    // result.
    e.board_name = "0123456789abcdefghijABCDEFGHIJ0123456789";  // 40 characters
    e.phone = std::string(45, '7');
    e.city = std::string(35, 'c');
    ASSERT_EQ(e.board_name.size(), 40u);

    const Bytes dat = v6(e, net_100);
    EXPECT_EQ(std::string(dat.begin() + 6, dat.begin() + 39), e.board_name.substr(0, 33));
    EXPECT_EQ(dat[39], 0);
    EXPECT_EQ(std::string(dat.begin() + 40, dat.begin() + 79), std::string(39, '7'));
    EXPECT_EQ(dat[79], 0);
    EXPECT_EQ(std::string(dat.begin() + 80, dat.begin() + 109), std::string(29, 'c'));
    EXPECT_EQ(dat[109], 0);

    const Bytes sys = v5(e, net_100);
    EXPECT_EQ(std::string(sys.begin() + 8, sys.begin() + 27), e.board_name.substr(0, 19));
    EXPECT_EQ(sys[27], 0);
    EXPECT_EQ(std::string(sys.begin() + 28, sys.begin() + 67), std::string(39, '7'));
    EXPECT_EQ(sys[67], 0);
    // The same 35 characters that Version 6 cuts to 29 fit whole here, with their zero at 103.
    EXPECT_EQ(std::string(sys.begin() + 68, sys.begin() + 103), std::string(35, 'c'));
    EXPECT_EQ(sys[103], 0);
}

// The password field is 110 to 117, and eight characters fill it. A reader has to stop after eight
// bytes, because the call cost follows at once.
TEST(NodefilesV6, EightCharacterPasswordHasNoTerminator) {
    NodeEntry e;
    e.password = "abcdefgh";
    // Both bytes are nonzero and differ, so a terminator written past the password would be seen
    // at 118.
    e.call_cost = 0x0201;
    const Bytes dat = v6(e, net_100);
    EXPECT_EQ(std::string(dat.begin() + 110, dat.begin() + 118), "abcdefgh");
    EXPECT_EQ(dat[118], 0x01);  // the next byte is the call cost
    EXPECT_EQ(dat[119], 0x02);

    e.password = "abcdefghijkl";  // never longer than 8 in a record
    const Bytes cut = v6(e, net_100);
    EXPECT_EQ(std::string(cut.begin() + 110, cut.begin() + 118), "abcdefgh");
    EXPECT_EQ(cut[118], 0x01);
}

// The password has no fixed offset in Version 5: it starts behind the city's zero, at 68 + city
// length + 1, and takes up to eight bytes as far as the record reaches. With a 33-character city
// it starts at 102 and six characters remain.
TEST(NodefilesV5, PasswordBehindTheCity) {
    const struct {
        size_t city_len;
        const char* password;
        size_t kept;  // password bytes that fit before offset 108
    } cases[] = {
        {10, "secret", 6},     // city 68..77, zero at 78, password 79..84
        {0, "abcdefgh", 8},    // empty city: zero at 68, password 69..76
        {31, "abcdefgh", 8},   // the 8-byte area ends exactly at 107
        {33, "abcdefgh", 6},   // zero at 101, password 102..107
        {38, "abcdefgh", 1},   // zero at 106, one character at 107
        {39, "abcdefgh", 0},   // zero at 107, no room
        {45, "abcdefgh", 0},   // city cut to 39
        {10, "abcdefghijk", 8},
    };
    for (const auto& c : cases) {
        NodeEntry e;
        e.city = std::string(c.city_len, 'c');
        e.password = c.password;
        // The city gives way to its own zero at 107, hence 39 of the 40 bytes from 68 on.
        const size_t city_kept = std::min<size_t>(c.city_len, 39);
        Bytes tail(40, 0);  // offsets 68..107
        put_chars(tail, 0, std::string(city_kept, 'c'));
        // For a city of 39 or more the position is 40, the end of `tail`, which is fine because
        // `kept` is 0 there and nothing is copied.
        put_chars(tail, city_kept + 1, std::string(c.password, c.kept));
        const Bytes sys = v5(e, net_100);
        EXPECT_EQ(Bytes(sys.begin() + 68, sys.end()), tail) << "city " << c.city_len << ", password " << c.password;
    }
}

// 33600 / 300 is 112, and 33600 itself is 0x8340, stored as 40 83. A rate too big for its place
// keeps its low bits: 115200 / 300 is 384, or 0x180, which leaves 128. For -25536 the signed
// division gives -85, stored as 171, while the low 16 bits are those of 40000, 0x9C40.
TEST(NodefilesBaud, DividedInV6AndWholeInV5) {
    const struct {
        int32_t baud;
        unsigned char v6_rate;
        unsigned char v5_low, v5_high;
    } cases[] = {
        {2400, 8, 0x60, 0x09},
        {9600, 32, 0x80, 0x25},
        {300, 1, 0x2C, 0x01},
        {33600, 112, 0x40, 0x83},
        {115200, 128, 0x00, 0xC2},  // 384 and 0x1C200: the low 8 and 16 bits
        {-25536, 171, 0x40, 0x9C},
    };
    for (const auto& c : cases) {
        NodeEntry e;
        e.baud = c.baud;
        EXPECT_EQ(v6(e, net_100)[122], c.v6_rate) << c.baud;
        const Bytes sys = v5(e, net_100);
        EXPECT_EQ(sys[6], c.v5_low) << c.baud;
        EXPECT_EQ(sys[7], c.v5_high) << c.baud;
    }
}

using e2e::TempDir;

// Binary mode keeps the bytes unchanged on each platform. A file that cannot be opened reads as
// empty, which the callers' size or content checks then report.
Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Entry n, with the header as 0, must be at n * 128 in the DAT file, n * 108 in the SYS file and n
// * 4 in the index, so that one position leads to the same entry in all three. This holds only if
// each file gets its header first and then one record per entry in the same order.
TEST(NodefilesWrite, FilesKeepInStep) {
    TempDir dir;
    tarvex::OutFile dat(dir.file("NODELIST.DAT")), sys(dir.file("NODELIST.SYS")), idx(dir.file("NODELIST.IDX"));
    ASSERT_TRUE(dat.create());
    ASSERT_TRUE(sys.create());
    ASSERT_TRUE(idx.create());

    tarvex::write_v6_header(dat);
    tarvex::write_idx_header(idx, 6);
    tarvex::write_v5_header(sys);

    // An ordinary node made from the host: level 0 and number 12, with the texts left as they
    // were.
    NodeEntry node = some_host();
    node.keyword.clear();
    node.level = 0;
    node.number = node.node = 12;
    node.node_flags = 0;
    for (const NodeEntry& e : {some_host(), node}) {
        tarvex::write_v6_record(dat, e, net_100);
        tarvex::write_v5_record(sys, e, net_100);
        tarvex::write_idx_pair(idx, e, net_100);
    }
    // The files are read back only once they are closed, so the comparison sees their final
    // contents.
    dat.close();
    sys.close();
    idx.close();

    const Bytes d = read_file(dir.file("NODELIST.DAT"));
    const Bytes s = read_file(dir.file("NODELIST.SYS"));
    const Bytes i = read_file(dir.file("NODELIST.IDX"));
    // Header, host and node.
    ASSERT_EQ(d.size(), 3 * 128u);
    ASSERT_EQ(s.size(), 3 * 108u);
    // As pairs of words: the header 6 and -1, the host 0 and 100, the node 12 and 100.
    EXPECT_EQ(i, (Bytes{6, 0, 0xFF, 0xFF, 0, 0, 100, 0, 12, 0, 100, 0}));

    unsigned char h6[128], h5[108];
    tarvex::encode_v6_header(h6);
    tarvex::encode_v5_header(h5);
    EXPECT_EQ(Bytes(d.begin(), d.begin() + 128), Bytes(std::begin(h6), std::end(h6)));
    EXPECT_EQ(Bytes(s.begin(), s.begin() + 108), Bytes(std::begin(h5), std::end(h5)));
    // The tests above settle the bytes of a record; here it matters that the writers store the
    // encoders' output unchanged and at the right place.
    EXPECT_EQ(Bytes(d.begin() + 128, d.begin() + 256), v6(some_host(), net_100));
    EXPECT_EQ(Bytes(d.begin() + 256, d.end()), v6(node, net_100));
    EXPECT_EQ(Bytes(s.begin() + 108, s.begin() + 216), v5(some_host(), net_100));
    EXPECT_EQ(Bytes(s.begin() + 216, s.end()), v5(node, net_100));
}

// The header's first word follows the version passed in, where the test above has 6. With no
// entries the index is just these four bytes.
TEST(NodefilesWrite, IndexHeaderForVersion5Alone) {
    TempDir dir;
    tarvex::OutFile idx(dir.file("NODELIST.IDX"));
    ASSERT_TRUE(idx.create());
    tarvex::write_idx_header(idx, 5);
    idx.close();
    EXPECT_EQ(read_file(dir.file("NODELIST.IDX")), (Bytes{5, 0, 0xFF, 0xFF}));
}

}  // namespace
