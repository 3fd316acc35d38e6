// End-to-end runs with the Version 7 outputs: NODEX.DAT byte for byte for a
// small list, and for larger and real lists the two index files checked
// against every shape rule and searched from the root as a mailer would.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <tuple>

#include "bytes.h"
#include "cbcheck.h"
#include "cbt.h"
#include "nodex_compare.h"
#include "support/address_key.h"
#include "support/e2e.h"

using e2e::address_key;
using e2e::dos;
using e2e::TempDir;

namespace {

const std::string kDone = "\rProcessing Completed Without Errors.\n\n";

// Unpacks a packed block: every 16-bit word holds three characters as
// c1 * 1600 + c2 * 40 + c3 over the packing alphabet; 39 ends the text.
std::string unpack(const unsigned char* p, size_t len) {
    static const char alphabet[] = " EANROSTILCHBDMUGPKYWFVJXZQ-'0123456789";
    std::string text;
    for (size_t i = 0; i + 1 < len; i += 2) {
        unsigned v = le::get16(p + i);
        unsigned c[3] = {v / 1600, v / 40 % 40, v % 40};
        for (unsigned x : c)
            if (x < 39) text.push_back(alphabet[x]);
    }
    return text;
}

// One NODEX.DAT record as a reader sees it.
struct Record {
    int16_t zone, net, node, hub, cost, fee;
    uint16_t flags;
    uint8_t modem;
    std::string phone, password, board, sysop, city;
    uint8_t baud;
    size_t size;  // bytes of the whole record
};

Record read_record(const std::string& dat, size_t off) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(dat.data()) + off;
    Record r{};
    r.zone = le::get16s(p);
    r.net = le::get16s(p + 2);
    r.node = le::get16s(p + 4);
    r.hub = le::get16s(p + 6);
    r.cost = le::get16s(p + 8);
    r.fee = le::get16s(p + 10);
    r.flags = le::get16(p + 12);
    r.modem = p[14];
    size_t phone_len = p[15], pw_len = p[16], board_len = p[17], sysop_len = p[18], city_len = p[19], pack_len = p[20];
    r.baud = p[21];
    r.phone.assign(dat, off + 22, phone_len);
    r.password.assign(dat, off + 22 + phone_len, pw_len);
    std::string text = unpack(p + 22 + phone_len + pw_len, pack_len);
    r.board = text.substr(0, board_len);
    r.sysop = text.substr(board_len, sysop_len);
    r.city = text.substr(board_len + sysop_len, city_len);
    EXPECT_EQ(text.size(), board_len + sysop_len + city_len) << "packed block of the record at " << off;
    EXPECT_EQ(pack_len, (text.size() + 2) / 3 * 2) << "three characters to a word";
    r.size = 22 + phone_len + pw_len + pack_len;
    return r;
}

std::vector<std::pair<size_t, Record>> read_records(const std::string& dat) {
    std::vector<std::pair<size_t, Record>> recs;
    for (size_t off = 0; off < dat.size();) {
        Record r = read_record(dat, off);
        recs.emplace_back(off, r);
        off += r.size;
    }
    return recs;
}

std::vector<int32_t> lookup(const cbt::index_image& img, const std::vector<unsigned char>& key, key_compare_fn cmp) {
    return cbt::lookup_index(img, key.data(), static_cast<int16_t>(key.size()), cmp);
}

const std::string kList = dos(
    ";A Index Test -- Day number 010 : 00000\n"
    "Zone,1,Zone_One,Falls_Church,Zed_Zoner,1-703-555-0100,9600,CM\n"
    "Host,100,Capital_Net,Falls_Church,John_Q_Public,1-703-555-1212,2400,XA,CM\n"
    ",5,Joe's_BBS,Falls_Church,Joe_Smith,1-703-555-1213,9600,XA\n"
    ",6,Second_BBS,Vienna,joe_smith,1-703-555-1214,9600\n"
    ",5,Listed_Twice,Vienna,Tim_Twice,1-703-555-1215,9600\n"
    "Point,1,Point_One,Falls_Church,Pete_Point,1-703-555-1213,9600\n"
    "Host,200,Far_Net,Norfolk,Hal_Host,1-757-555-0200,9600\n"
    ",7,Far_Node,Norfolk,Fay_Far,1-757-555-0207,9600\n");

TEST(Version7Outputs, SmallListByteForByte) {
    TempDir dir;
    dir.write("NODELIST.010", kList);
    dir.write("tarvex.cfg", "node 1:100/5\nversion7\nuserlist\nhost\npassword 1:100/5 SeCrEt\n");
    auto r = e2e::run_tarvex(dir, {});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Processing Configuration File 'TARVEX.CFG'\n"
                     "\nProcessing Nodelist File 'NODELIST.010'\n"
                     "\rZone  1, Region  1, Net     1"
                     "\rZone  1, Region  1, Net   100"
                     "context: inserting key into node, function: cbinsert\n"
                     "duplicate key not allowed\n"
                     "\n Nodex.NDX failure at: 1:100/5.0\n"
                     "\rZone  1, Region  1, Net   200" +
                         kDone);

    // Worked out from the list: with the host rule, net 100 (the own net) is
    // written whole, net 200 only its host.  Offsets follow from the sizes:
    // 22 + phone + password + 2 bytes per three characters of the texts.
    struct Want {
        size_t offset;
        Record rec;
    } want[] = {
        {0, {1, 1, 0, 0, 0, 0, 0x0018, 0, "1-703-555-0100", "", "ZONE ONE", "ZED ZONER", "FALLS CHURCH", 32, 56}},
        {56, {1, 100, 0, 0, 0, 0, 0x0012, 0, "1-703-555-1212", "", "CAPITAL NET", "JOHN Q PUBLIC", "FALLS CHURCH", 8, 60}},
        {116, {1, 100, 5, 0, 0, 0, 0x0000, 0, "1-703-555-1213", "secret", "JOE'S BBS", "JOE SMITH", "FALLS CHURCH", 32, 62}},
        {178, {1, 100, 6, 0, 0, 0, 0x0000, 0, "1-703-555-1214", "", "SECOND BBS", "JOE SMITH", "VIENNA", 32, 54}},
        {232, {1, 100, 5, 0, 0, 0, 0x0000, 0, "1-703-555-1215", "secret", "LISTED TWICE", "TIM TWICE", "VIENNA", 32, 60}},
        {292, {1, 100, 1, 0, 0, 0, 0x1000, 0, "1-703-555-1213", "", "POINT ONE", "PETE POINT", "FALLS CHURCH", 32, 58}},
        {350, {1, 200, 0, 0, 0, 0, 0x0002, 0, "1-757-555-0200", "", "FAR NET", "HAL HOST", "NORFOLK", 32, 52}},
    };
    std::string dat = dir.read("NODEX.DAT");
    ASSERT_EQ(dat.size(), 402u);
    auto recs = read_records(dat);
    ASSERT_EQ(recs.size(), std::size(want));
    for (size_t i = 0; i < recs.size(); ++i) {
        SCOPED_TRACE(i);
        const Record& g = recs[i].second;
        const Record& w = want[i].rec;
        EXPECT_EQ(recs[i].first, want[i].offset);
        EXPECT_EQ(std::tie(g.zone, g.net, g.node, g.hub, g.cost, g.fee, g.flags, g.modem, g.baud),
                  std::tie(w.zone, w.net, w.node, w.hub, w.cost, w.fee, w.flags, w.modem, w.baud));
        EXPECT_EQ(std::tie(g.phone, g.password, g.board, g.sysop, g.city),
                  std::tie(w.phone, w.password, w.board, w.sysop, w.city));
        EXPECT_EQ(g.size, w.size);
    }

    cbt::index_image ndx, sys;
    std::string err;
    ASSERT_TRUE(cbt::load_index(dir.file("NODEX.NDX"), &ndx, &err)) << err;
    ASSERT_TRUE(cbt::load_index(dir.file("SYSOP.NDX"), &sys, &err)) << err;
    EXPECT_EQ(cbt::check_index(ndx, nodex_compare), std::vector<std::string>{});
    EXPECT_EQ(cbt::check_index(sys, cbkeycmp), std::vector<std::string>{});

    // Every address key in order, each with the offset of its record; node
    // 200/7 has no record of its own and carries its host's.
    std::vector<cbt::index_pair> keys;
    ASSERT_TRUE(cbt::walk_index(ndx, &keys, &err)) << err;
    std::vector<cbt::index_pair> want_keys = {
        {address_key(1, 1, 0, false), 0},     {address_key(1, 100, 0, false), 56},
        {address_key(1, 100, 1, true), 292},  {address_key(1, 100, 5, false), 116},
        {address_key(1, 100, 6, false), 178}, {address_key(1, 200, 0, false), 350},
        {address_key(1, 200, 7, false), 350},
    };
    EXPECT_EQ(keys, want_keys);

    // Sysop names, last name first; the second system of Joe Smith (written
    // in lower case) is refused without a message; coordinators are left out.
    std::vector<cbt::index_pair> names;
    ASSERT_TRUE(cbt::walk_index(sys, &names, &err)) << err;
    auto K = [](const std::string& s) { return std::vector<unsigned char>(s.begin(), s.end()); };
    std::vector<cbt::index_pair> want_names = {
        {K("Far, Fay"), 350}, {K("Point, Pete"), 292}, {K("Smith, Joe"), 116}, {K("Twice, Tim"), 232}};
    EXPECT_EQ(names, want_names);
    EXPECT_EQ(lookup(sys, K("SMITH, JOE"), cbkeycmp), std::vector<int32_t>{116});
}

TEST(Version7Outputs, KeysBeforeTheFirstRecordOfAFileCarryNoRecord) {
    TempDir dir;
    // With the host rule and the own net 100, an ordinary node of another net
    // listed before the file's first record gets no record: its keys carry
    // -1, "no record".  (A coordinator would always get a record.)
    dir.write("NODELIST.010", dos(";A x\n"
                                  ",1,Hub_Less,C,Nina_Node,1-555-0301,9600\n"
                                  "Host,300,Far,C,Hank_Host,1-555-0300,9600\n"));
    dir.write("tarvex.cfg", "node 1:100/5\nversion7\nuserlist\nhost\n");
    auto r = e2e::run_tarvex(dir, {"/nNODELIST.010"});
    ASSERT_EQ(r.status, 0) << r.out;
    cbt::index_image ndx, sys;
    std::string err;
    ASSERT_TRUE(cbt::load_index(dir.file("NODEX.NDX"), &ndx, &err)) << err;
    ASSERT_TRUE(cbt::load_index(dir.file("SYSOP.NDX"), &sys, &err)) << err;
    // Node 1 stands before any coordinator line, in net 1 of zone 1 (the file
    // starts at the own zone), which is not the own net 100.
    EXPECT_EQ(lookup(ndx, address_key(1, 1, 1, false), nodex_compare), std::vector<int32_t>{-1});
    EXPECT_EQ(lookup(ndx, address_key(1, 300, 0, false), nodex_compare), std::vector<int32_t>{0});
    std::vector<unsigned char> nina{'N', 'o', 'd', 'e', ',', ' ', 'N', 'i', 'n', 'a'};
    EXPECT_EQ(lookup(sys, nina, cbkeycmp), std::vector<int32_t>{-1});
}

TEST(Version7Outputs, ASysopNameIsStoredOnceAlsoWhenItsLaterItemIsLower) {
    // The extra file's entry gets no NODEX.DAT record (net 1 is not the own
    // net 100 under the host rule), so its sysop key carries -1, lower than
    // the item of the same name in the main list.  The name keeps its first
    // key, wherever that key stands among the leaves.
    std::string list = ";A x\nZone,1,Z,C,Zed_Zoner,1-555-0001,9600\nHost,100,H,C,Hal_Host,1-555-0100,9600\n";
    for (int n = 1; n <= 199; ++n) {
        char line[96];
        std::snprintf(line, sizeof line, ",%d,B%d,C,Sysop_Number%03d_Smith,1-555-%04d,9600\n", n, n, n, n);
        list += line;
    }
    list += "Zone,2,Z2,C,Zed_Two,31-555-0002,9600\n";
    TempDir dir;
    dir.write("NODELIST.010", dos(list));
    dir.write("EXTRA.LST", dos(",7,Club,C,Sysop_Number017_Smith,1-555-7777,9600\n"));
    dir.write("tarvex.cfg", "node 1:100/5\nversion7\nuserlist\nhost\nmylist EXTRA.LST\n");
    auto r = e2e::run_tarvex(dir, {});
    ASSERT_EQ(r.status, 0) << r.out;
    cbt::index_image sys;
    std::string err;
    ASSERT_TRUE(cbt::load_index(dir.file("SYSOP.NDX"), &sys, &err)) << err;
    EXPECT_EQ(cbt::check_index(sys, cbkeycmp), std::vector<std::string>{});
    std::vector<cbt::index_pair> names;
    ASSERT_TRUE(cbt::walk_index(sys, &names, &err)) << err;
    EXPECT_EQ(names.size(), 199u) << "one key per name";
    std::string key = "Smith, Sysop Number017";
    auto items = cbt::lookup_index(sys, reinterpret_cast<const unsigned char*>(key.data()),
                                   static_cast<int16_t>(key.size()), cbkeycmp);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_GT(items[0], 0) << "the main list's record, not the extra file's -1";
}

TEST(Version7Outputs, GatedForeignSysopKeepsUnderscores) {
    TempDir dir;
    dir.write("NODELIST.010", dos(";A x\n"
                                  "Zone,1,Z1,C,Zed_One,1-555-0001,9600\n"
                                  "Zone,2,Z2,C,Zed_Two,31-555-0002,9600\n"
                                  "Region,20,R,C,Rita_Reg,31-555-0020,9600\n"
                                  ",5,Behind,C,Bert_Behind,31-555-0025,9600\n"));
    dir.write("tarvex.cfg", "node 1:1/1\nversion7\nuserlist\ngated\n");
    auto r = e2e::run_tarvex(dir, {});
    ASSERT_EQ(r.status, 0) << r.out;
    cbt::index_image sys;
    std::string err;
    ASSERT_TRUE(cbt::load_index(dir.file("SYSOP.NDX"), &sys, &err)) << err;
    std::vector<cbt::index_pair> names;
    ASSERT_TRUE(cbt::walk_index(sys, &names, &err)) << err;
    // The entry behind the Region line of the foreign zone reaches no node
    // file; its key is the whole field and its item the last record written,
    // the Zone 2 line at offset 56 (22 + 10 + 24 bytes for zone 1's record).
    std::string key = "Bert_Behind";
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].key, std::vector<unsigned char>(key.begin(), key.end()));
    std::string dat = dir.read("NODEX.DAT");
    auto recs = read_records(dat);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(names[0].item, static_cast<int32_t>(recs[1].first));
    EXPECT_EQ(recs[1].second.zone, 2);
}

// Points under several bosses: before any node, under the zone, region and
// host lines, two nodes of one net with points of equal numbers, a point
// numbered like a node of its net, a point of a Down node, of a hub, a
// point dropped for its phone (which is no boss), and a point behind a line
// dropped for its number (which is no boss either: 65536 would be node 0).
const std::string kPointList = dos(
    ";A Points Test -- Day number 010 : 00000\n"
    "Point,1,Early,C,Ed_Early,1-555-0001,9600\n"
    "Zone,1,Zone_One,C,Zed_Zoner,1-555-0100,9600\n"
    "Point,2,Zone_Pt,C,Zoe_Point,1-555-0102,9600\n"
    "Region,10,Region_Ten,C,Rita_Reg,1-555-0010,9600\n"
    "Point,1,Region_Pt,C,Rex_Point,1-555-0011,9600\n"
    "Host,100,Net_100,C,Hal_Host,1-555-1000,9600\n"
    "Point,1,Host_Pt,C,Hope_Point,1-555-1001,9600\n"
    ",5,Five,C,Fay_Five,1-555-1005,9600\n"
    "Point,1,Five_One,C,Pat_One,1-555-1051,9600\n"
    "Point,2,Five_Two,C,Pam_Two,1-555-1052,9600\n"
    ",6,Six,C,Sid_Six,1-555-1006,9600\n"
    "Point,1,Six_One,C,Sue_One,1-555-1061,9600\n"
    "Point,5,Six_Five,C,Sam_Five,1-555-1065,9600\n"
    "Down,7,Seven,C,Dan_Down,1-555-1007,9600\n"
    "Point,1,Seven_One,C,Sal_One,1-555-1071,9600\n"
    "Hub,20,Hub_20,C,Bob_Hub,1-555-1020,9600\n"
    "Point,3,Hub_Pt,C,Pia_Hub,1-555-1023,9600\n"
    ",21,Under_Hub,C,Una_Hub,1-555-1021,9600\n"
    "Point,9,Gone_Pt,C,Gil_Gone,-Unpublished-,9600\n"
    "Point,2,Una_Two,C,Uli_Two,1-555-2102,9600\n"
    ",22,Last,C,Lou_Last,1-555-1022,9600\n"
    ",65536,Wrapped,C,Wade_Wrap,1-555-6553,9600\n"
    "Point,4,Last_Pt,C,Lily_Last,1-555-2204,9600\n");

TEST(Version7Outputs, PointsKeyedUnderTheirBoss) {
    TempDir dir, plain;
    const std::string cfg = "node 1:100/5\nversion7\nversion6\nversion5\nuserlist\nnodelist\n";
    dir.write("NODELIST.010", kPointList);
    dir.write("tarvex.cfg", cfg + "points4d\n");
    plain.write("NODELIST.010", kPointList);
    plain.write("tarvex.cfg", cfg);
    auto r = e2e::run_tarvex(dir, {});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("failure"), std::string::npos) << r.out;
    auto rp = e2e::run_tarvex(plain, {});
    ASSERT_EQ(rp.status, 0) << rp.out;
    EXPECT_NE(rp.out.find("\n Nodex.NDX failure at: 1:100/1.0\n"), std::string::npos)
        << "without the option the points of one net collide";

    // Worked out from the list: the file starts in zone 1, net 1 (the own
    // zone); a point's node is its boss (0 under zone, region and host lines
    // and before any node) and its hub_node the point's number.  The hub's
    // own hub_node is 20; the node behind the hub's point has none, the
    // point line having ended the hub's group.
    struct Want {
        int16_t zone, net, node, hub;
        uint16_t flags;
        const char* sysop;
    } want[] = {
        {1, 1, 0, 1, 0x1000, "ED EARLY"},     {1, 1, 0, 0, 0x0008, "ZED ZONER"},
        {1, 1, 0, 2, 0x1000, "ZOE POINT"},    {1, 10, 0, 0, 0x0004, "RITA REG"},
        {1, 10, 0, 1, 0x1000, "REX POINT"},   {1, 100, 0, 0, 0x0002, "HAL HOST"},
        {1, 100, 0, 1, 0x1000, "HOPE POINT"}, {1, 100, 5, 0, 0x0000, "FAY FIVE"},
        {1, 100, 5, 1, 0x1000, "PAT ONE"},    {1, 100, 5, 2, 0x1000, "PAM TWO"},
        {1, 100, 6, 0, 0x0000, "SID SIX"},    {1, 100, 6, 1, 0x1000, "SUE ONE"},
        {1, 100, 6, 5, 0x1000, "SAM FIVE"},   {1, 100, 7, 1, 0x1000, "SAL ONE"},
        {1, 100, 20, 20, 0x0001, "BOB HUB"},  {1, 100, 20, 3, 0x1000, "PIA HUB"},
        {1, 100, 21, 0, 0x0000, "UNA HUB"},   {1, 100, 21, 2, 0x1000, "ULI TWO"},
        {1, 100, 22, 0, 0x0000, "LOU LAST"},  {1, 100, 22, 4, 0x1000, "LILY LAST"},
    };
    const std::string dat = dir.read("NODEX.DAT"), plain_dat = plain.read("NODEX.DAT");
    auto recs = read_records(dat);
    ASSERT_EQ(recs.size(), std::size(want));
    ASSERT_EQ(plain_dat.size(), dat.size());

    cbt::index_image ndx;
    std::string err;
    ASSERT_TRUE(cbt::load_index(dir.file("NODEX.NDX"), &ndx, &err)) << err;
    EXPECT_EQ(cbt::check_index(ndx, nodex_compare), std::vector<std::string>{});
    std::vector<cbt::index_pair> keys;
    ASSERT_TRUE(cbt::walk_index(ndx, &keys, &err)) << err;
    EXPECT_EQ(keys.size(), std::size(want)) << "no key refused";

    for (size_t i = 0; i < recs.size(); ++i) {
        SCOPED_TRACE(want[i].sysop);
        const auto& [off, g] = recs[i];
        const Want& w = want[i];
        EXPECT_EQ(std::tie(g.zone, g.net, g.node, g.hub, g.flags), std::tie(w.zone, w.net, w.node, w.hub, w.flags));
        EXPECT_EQ(g.sysop, w.sysop);
        // Found from the root at zone:net/boss.point, or a node at its own
        // address, on its own record.
        const bool point = (w.flags & 0x1000) != 0;
        auto key = address_key(w.zone, w.net, w.node, point);
        if (point) le::put16s(key.data() + 6, w.hub);
        EXPECT_EQ(lookup(ndx, key, nodex_compare), std::vector<int32_t>{static_cast<int32_t>(off)});
        // The record written without the option, where a point has its own
        // number as node and hub_node 0: only those two words differ.
        std::string same = plain_dat.substr(off, g.size);
        if (point) {
            auto* words = reinterpret_cast<unsigned char*>(same.data());
            EXPECT_EQ(std::make_pair(le::get16s(words + 4), le::get16s(words + 6)), std::make_pair(w.hub, int16_t{0}));
            le::put16s(words + 4, w.node);
            le::put16s(words + 6, w.hub);
        }
        EXPECT_EQ(dat.substr(off, g.size), same);
    }
    // The other node files, the listing and the sysop index know nothing of
    // the option.
    for (const char* name : {"NODELIST.DAT", "NODELIST.SYS", "NODELIST.IDX", "NODELIST.BBS", "SYSOP.NDX"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(e2e::first_difference(plain.read(name), dir.read(name)), "");
    }
}

// The checks a mailer relies on, over a whole run: both index files sound;
// every address of NODEX.DAT found from the root, landing on the record of
// its first listing; every sysop key landing on a record of that sysop.
void check_version7_run(const TempDir& dir) {
    std::string dat = dir.read("NODEX.DAT");
    cbt::index_image ndx, sys;
    std::string err;
    ASSERT_TRUE(cbt::load_index(dir.file("NODEX.NDX"), &ndx, &err)) << err;
    ASSERT_TRUE(cbt::load_index(dir.file("SYSOP.NDX"), &sys, &err)) << err;
    auto v1 = cbt::check_index(ndx, nodex_compare);
    ASSERT_TRUE(v1.empty()) << v1.size() << " violations in NODEX.NDX, first: " << v1[0];
    auto v2 = cbt::check_index(sys, cbkeycmp);
    ASSERT_TRUE(v2.empty()) << v2.size() << " violations in SYSOP.NDX, first: " << v2[0];

    std::map<std::vector<unsigned char>, size_t, bool (*)(const std::vector<unsigned char>&,
                                                         const std::vector<unsigned char>&)>
        first([](const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
            return nodex_compare(a.data(), static_cast<int16_t>(a.size()), b.data(), static_cast<int16_t>(b.size())) < 0;
        });
    auto recs = read_records(dat);
    // A reader takes a point's number from the record's hub_node (0 for a
    // point keyed by its own number).
    for (const auto& [off, rec] : recs) {
        const bool point = (rec.flags & 0x1000) != 0;
        auto key = address_key(rec.zone, rec.net, rec.node, point);
        if (point) le::put16s(key.data() + 6, rec.hub);
        first.emplace(key, off);
    }
    size_t misses = 0;
    for (const auto& [key, off] : first) {
        auto items = lookup(ndx, key, nodex_compare);
        if (items != std::vector<int32_t>{static_cast<int32_t>(off)}) ++misses;
    }
    EXPECT_EQ(misses, 0u) << "of " << first.size() << " addresses";
    std::vector<cbt::index_pair> keys;
    ASSERT_TRUE(cbt::walk_index(ndx, &keys, &err)) << err;
    EXPECT_EQ(keys.size(), first.size()) << "one key per address";

    std::map<size_t, const Record*> by_offset;
    for (const auto& [off, rec] : recs) by_offset[off] = &rec;
    std::vector<cbt::index_pair> names;
    ASSERT_TRUE(cbt::walk_index(sys, &names, &err)) << err;
    if (!recs.empty()) {
        EXPECT_FALSE(names.empty());
    }
    size_t wrong = 0;
    for (const auto& p : names) {
        auto items = cbt::lookup_index(sys, p.key.data(), static_cast<int16_t>(p.key.size()), cbkeycmp);
        auto it = by_offset.find(static_cast<size_t>(p.item));
        if (items != std::vector<int32_t>{p.item} || it == by_offset.end()) {
            ++wrong;
            continue;
        }
        // "Last, First" names the sysop "First Last" of the record, in the
        // packed record's alphabet (upper case, other characters as blanks).
        std::string k(p.key.begin(), p.key.end()), name = k;
        size_t comma = k.find(", ");
        if (comma != std::string::npos) name = k.substr(comma + 2) + " " + k.substr(0, comma);
        static const std::string alphabet = " EANROSTILCHBDMUGPKYWFVJXZQ-'0123456789";
        for (auto& c : name) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
            if (alphabet.find(c) == std::string::npos) c = ' ';
        }
        if (it->second->sysop != name) ++wrong;
    }
    EXPECT_EQ(wrong, 0u) << "of " << names.size() << " sysop keys";
}

const char* kFullConfig = "node 1:100/5\nversion7\nuserlist\n";

std::string shared_dir() { return std::string(TARVEX_SOURCE_DIR) + "/../shared"; }

TEST(Version7Outputs, GeneratedListOf40000Entries) {
    std::string gen = shared_dir() + "/tools/gen_nodelist.py";
    if (!e2e::file_exists(gen)) GTEST_SKIP() << "no ../shared beside the project: the generated-list test is skipped";
    TempDir dir;
    auto g = e2e::run(dir.path(), {"python3", gen, "--entries", "40000", "--seed", "11", "--points", "-o", "NODELIST.200"});
    ASSERT_EQ(g.status, 0) << g.err;
    for (bool by_boss : {false, true}) {
        SCOPED_TRACE(by_boss ? "points under their bosses" : "points by their own numbers");
        dir.write("tarvex.cfg", std::string(kFullConfig) + (by_boss ? "points4d\n" : ""));
        auto r = e2e::run_tarvex(dir, {});
        ASSERT_EQ(r.status, 0) << r.out.substr(0, 2000);
        // By their own numbers the points of different nodes collide.
        EXPECT_EQ(r.out.find("Nodex.NDX failure") == std::string::npos, by_boss);
        check_version7_run(dir);
    }
}

TEST(Version7Outputs, RealNodelists) {
    std::string real = shared_dir() + "/corpus/real";
    if (!e2e::file_exists(real)) GTEST_SKIP() << "no ../shared beside the project: the real nodelists are skipped";
    int compiled = 0;
    for (const auto& ent : std::filesystem::directory_iterator(real)) {
        std::string name = ent.path().filename().string();
        if (name.find('.') == std::string::npos || name.size() < 4 || name.substr(name.size() - 3) == ".md") continue;
        SCOPED_TRACE(name);
        TempDir dir;
        std::filesystem::copy_file(ent.path(), dir.file(name));
        dir.write("tarvex.cfg", kFullConfig);
        auto r = e2e::run_tarvex(dir, {"/n" + name});
        if (r.out.find("\rNo entries found in the nodelist files - nothing replaced\n") != std::string::npos) {
            // A list whose every entry is dropped (phones unpublished)
            // compiles to nothing, and so replaces nothing.
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(dir.files(), (std::vector<std::string>{name, "tarvex.cfg"}));
            continue;
        }
        ++compiled;
        ASSERT_EQ(r.status, 0) << r.out.substr(0, 2000);
        check_version7_run(dir);
    }
    EXPECT_GT(compiled, 0);
}

}  // namespace
