// End-to-end runs with `v7plus`: the Version 7+ files of a small network
// worked out by hand (points under several bosses, a hub with its points, an
// orphan whose host is Down, a sysop with three systems, 300 systems that
// share -Unpublished-), and over generated and real lists the whole set read
// back as its readers do and checked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "bytes.h"
#include "cbcheck.h"
#include "cbt.h"
#include "support/e2e.h"
#include "v7plus_check.h"

using e2e::dos;
using e2e::TempDir;

namespace {

constexpr uint32_t NONE = 0xFFFFFFFF;
const char kConfig[] = "version7\nuserlist\nv7plus\n";

std::string pvt_net() {
    std::string s = "Host,300,Net_300,Town,Hank_Host,1-555-0300,9600\n";
    for (int i = 1; i <= 300; ++i)
        s += "Pvt," + std::to_string(i) + ",Quiet_" + std::to_string(i) + ",Town,Sysop_" + std::to_string(i) +
             ",-Unpublished-,9600\n";
    return s;
}

// Every line that gives a record, in file order; the Down node and the host
// without a phone give none.
const std::string kNetwork =
    "Zone,1,Zone_One,Town,Zed_Zone,1-555-0001,9600,CM\n"       //  0 1:1/0
    ",5,Zone_Node,Town,Nat_Node,1-555-0005,9600\n"             //  1 1:1/5
    "Point,1,Zone_Point,Town,Nat_Node,1-555-0006,9600\n"       //  2 1:1/5.1
    "Region,10,Region_Ten,Town,Rita_Reg,1-555-0010,9600\n"     //  3 1:10/0
    "Host,100,Net_100,Town,Harry_Host,1-555-0100,9600\n"       //  4 1:100/0
    ",1,Node_One,Town,Sam_Three,1-555-0101,9600\n"             //  5 1:100/1
    "Point,1,Pt_One,Town,Sam_Three,1-555-0102,9600\n"          //  6 1:100/1.1
    "Point,2,Pt_Two,Town,Pat_Pt,1-555-0103,9600\n"             //  7 1:100/1.2
    "Hub,20,Hub_Twenty,Town,Hugo_Hub,1-555-0120,9600\n"        //  8 1:100/20
    "Point,1,Hub_Point,Town,Hugo_Hub,1-555-0121,9600\n"        //  9 1:100/20.1
    ",21,Hub_Node,Town,Sam_Three,1-555-0121,9600\n"            // 10 1:100/21
    "Point,1,Node_Point,Town,Nick_N,1-555-0122,9600\n"         // 11 1:100/21.1
    "Down,22,Gone,Town,Dan_Down,1-555-0123,9600\n"             //    no record
    "Point,1,Orphan_Point,Town,Olga_O,1-555-0124,9600\n"       // 12 1:100/22.1, its boss Down
    "Host,200,Net_200,Town,Hal_Gone,-Unpublished-,9600\n"      //    dropped: no phone
    ",1,Orphan,Town,Orm_Orphan,1-555-0201,9600\n";             // 13 1:200/1, its host gone

dump::Bytes file_bytes(const TempDir& dir, const std::string& name) {
    const std::string s = dir.read(name);
    return dump::Bytes(s.begin(), s.end());
}

bool is_point(const dump::NodexRecord& r) { return (r.node_flags & 0x1000) != 0; }

struct Set {
    dump::Bytes dtp;
    dump::NodexFile dat;
    std::vector<dump::NodexRecord>& records = dat.records;
    std::vector<dump::DtpEntry> entries;
    std::map<uint32_t, size_t> at;  // DAT offset -> record number
};

void read_set(const TempDir& dir, Set& s) {
    s.dat = dump::walk_nodex(file_bytes(dir, "NODEX.DAT"));
    s.dtp = file_bytes(dir, "NODEX.DTP");
    EXPECT_EQ(s.dat.stopped, "");
    for (size_t i = 0; i < s.records.size(); ++i) {
        const auto& r = s.records[i];
        EXPECT_EQ(r.damage, std::vector<std::string>{}) << "record " << i;
        s.at[static_cast<uint32_t>(r.offset)] = i;
        dump::DtpEntry e;
        std::string problem;
        EXPECT_TRUE(r.has_pointer && dump::read_dtp_entry(s.dtp, r.dtp_offset, is_point(r), &e, &problem)) << problem;
        s.entries.push_back(e);
    }
}

// Record numbers along a DAT-offset chain.
std::vector<size_t> chain(const Set& s, uint32_t first) {
    std::vector<size_t> out;
    for (uint32_t link = first; link != NONE && out.size() <= s.records.size();) {
        auto it = s.at.find(link);
        if (it == s.at.end()) {
            ADD_FAILURE() << "link " << link << " is no record";
            break;
        }
        out.push_back(it->second);
        link = s.entries[it->second].next_down;
    }
    return out;
}

std::vector<size_t> ring(const Set& s, size_t start, bool phone) {
    std::vector<size_t> out = {start};
    for (;;) {
        const auto& e = s.entries[out.back()];
        uint32_t link = phone ? e.phone_next : e.sysop_next;
        if (link == NONE) return out.size() == 1 ? out : std::vector<size_t>{};
        size_t next = s.at.at(link);
        if (next == start || out.size() > s.records.size()) return out;
        out.push_back(next);
    }
}

TEST(V7PlusRun, SmallNetworkWorkedByHand) {
    TempDir dir;
    dir.write("NODELIST.001", dos(";A Test list\n" + kNetwork + pvt_net()));
    dir.write("tarvex.cfg", kConfig);
    auto r = e2e::run_tarvex(dir, {"/nNODELIST.001"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("failure"), std::string::npos) << r.out;

    Set s;
    read_set(dir, s);
    ASSERT_EQ(s.records.size(), 14u + 301);
    std::vector<std::string> lines;
    for (const std::string& l : {kNetwork, pvt_net()}) {
        for (size_t b = 0, e; b < l.size(); b = e + 1) {
            e = l.find('\n', b);
            std::string line = l.substr(b, e - b);
            if (line.rfind("Down,", 0) != 0 && line.rfind("Host,200", 0) != 0) lines.push_back(line);
        }
    }
    ASSERT_EQ(lines.size(), s.records.size());
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(s.entries[i].line, lines[i]) << "record " << i;

    // Region and hub: 0 under the zone, the region's number below it, the
    // hub's own number for the hub and the systems under it; points take
    // their boss's, the orphaned point its host's region and no hub.
    const std::vector<std::pair<uint16_t, uint16_t>> region_hub = {
        {0, 0},   {0, 0},   {0, 0},   {10, 0}, {10, 0},  {10, 0},  {10, 0},
        {10, 0},  {10, 20}, {10, 20}, {10, 20}, {10, 20}, {10, 0}, {10, 0}};
    for (size_t i = 0; i < region_hub.size(); ++i) {
        EXPECT_EQ(std::make_pair(s.entries[i].region, s.entries[i].hub), region_hub[i]) << "record " << i;
    }

    auto downs = [&](size_t i) {
        EXPECT_TRUE(s.entries[i].has_downs);
        auto c = chain(s, s.entries[i].first_down);
        EXPECT_EQ(c.size(), s.entries[i].ndowns) << "record " << i;
        return c;
    };
    using V = std::vector<size_t>;
    EXPECT_EQ(chain(s, le::get32(s.dtp.data() + 7)), V{0});
    EXPECT_EQ(downs(0), (V{1, 3}));        // zone: its node, the region
    EXPECT_EQ(downs(1), V{2});             // the zone's node: its point
    // The region: its hosts, the orphan of the missing net 200 among them
    // in net order.
    EXPECT_EQ(downs(3), (V{4, 13, 14}));
    // Host 100: node 1, the point whose boss is Down, then the hub.
    EXPECT_EQ(downs(4), (V{5, 12, 8}));
    EXPECT_EQ(downs(5), (V{6, 7}));
    EXPECT_EQ(downs(8), (V{9, 10}));       // the hub: its point (20.1), its node 21
    EXPECT_EQ(downs(10), V{11});
    EXPECT_EQ(downs(13), V{});
    EXPECT_EQ(s.entries[13].first_down, NONE);
    EXPECT_FALSE(s.entries[12].has_downs);
    EXPECT_EQ(downs(14).size(), 300u);     // host 300 with its Pvt systems

    // Sam_Three runs 1:100/1, its point 1:100/1.1 and 1:100/21.
    EXPECT_EQ(ring(s, 5, false), (V{5, 6, 10}));
    EXPECT_EQ((std::vector<int>{s.entries[5].sysop_pos, s.entries[6].sysop_pos, s.entries[10].sysop_pos}),
              (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(ring(s, 1, false), (V{1, 2}));
    EXPECT_EQ(ring(s, 8, false), (V{8, 9}));
    EXPECT_EQ(ring(s, 7, false), V{7});
    EXPECT_EQ(s.entries[7].sysop_pos, 0xFF);
    // The hub's point and node 21 share a number.
    EXPECT_EQ(ring(s, 9, true), (V{9, 10}));
    EXPECT_EQ(ring(s, 0, true), V{0});
    // The 300 Pvt systems share -Unpublished- (their records carry the
    // host's number): one ring in node order, numbered 0..255, 0..43.
    auto pvt = ring(s, 15, true);
    ASSERT_EQ(pvt.size(), 300u);
    for (size_t j = 0; j < 300; ++j) {
        EXPECT_EQ(pvt[j], 15 + j);
        EXPECT_EQ(s.entries[pvt[j]].phone_pos, j % 256);
    }
    EXPECT_EQ(s.records[15].phone, "1-555-0300");

    dump::V7PlusSummary sum;
    EXPECT_EQ(dump::check_v7plus(s.dat, s.dtp, &sum), std::vector<std::string>{});
    EXPECT_EQ(sum.entries, 315);
    EXPECT_EQ(sum.top, 1u);
    EXPECT_EQ(sum.sysop_rings, 3u);
    EXPECT_EQ(sum.phone_rings, 2u);

    // The phone index: every record under its key, -Unpublished- 300 times.
    cbt::index_image pdx;
    std::string err;
    ASSERT_TRUE(cbt::load_index(dir.file("NODEX.PDX"), &pdx, &err)) << err;
    EXPECT_EQ(cbt::check_index(pdx, cbkeycmp), std::vector<std::string>{});
    std::vector<cbt::index_pair> keys;
    ASSERT_TRUE(cbt::walk_index(pdx, &keys, &err)) << err;
    ASSERT_EQ(keys.size(), s.records.size());
    size_t unpublished = 0;
    for (const auto& k : keys) {
        ASSERT_EQ(s.at.count(static_cast<uint32_t>(k.item)), 1u);
        const auto& rec = s.records[s.at[static_cast<uint32_t>(k.item)]];
        const std::string key(k.key.begin(), k.key.end());
        if (key == "-Unpublished-") {
            ++unpublished;
        } else {
            std::string digits = rec.phone;
            std::erase(digits, '-');
            EXPECT_EQ(key, digits);
        }
    }
    EXPECT_EQ(unpublished, 300u);

    char target[64] = {};
    ASSERT_GT(::readlink(dir.file("NODEX.SDX").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "SYSOP.NDX");
}

// The inspection tool: find shows the line and the uplink, list marks the
// records without a pointer.
TEST(V7PlusRun, DumpFindAndList) {
    TempDir dir;
    dir.write("NODELIST.001", dos(";A Test list\n" + kNetwork));
    dir.write("tarvex.cfg", kConfig);
    ASSERT_EQ(e2e::run_tarvex(dir, {"/nNODELIST.001"}).status, 0);
    struct Case {
        const char* address;
        const char* line;
        const char* uplink;
    };
    const Case cases[] = {
        {"1:100/21.1", "Point,1,Node_Point,Town,Nick_N,1-555-0122,9600", "uplink: 1:100/21 (record at offset "},
        {"1:200/1", ",1,Orphan,Town,Orm_Orphan,1-555-0201,9600", "uplink: 1:10/0 (record at offset "},
        {"1:100/22.1", "Point,1,Orphan_Point,Town,Olga_O,1-555-0124,9600", "uplink: 1:100/0 (record at offset "},
        {"1:1/0", "Zone,1,Zone_One,Town,Zed_Zone,1-555-0001,9600,CM", "uplink: none (top level)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        auto r = e2e::run(dir.path(), {TARVEX_DUMP_BIN, "find", c.address, "."});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(std::string("nodelist line: ") + c.line + "\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.uplink), std::string::npos) << r.out;
    }
    auto j = e2e::run(dir.path(), {TARVEX_DUMP_BIN, "find", "1:200/1", ".", "--json"});
    EXPECT_NE(j.out.find("\"uplink\":\"1:10/0\""), std::string::npos) << j.out;

    // The records of a plain run beside last week's NODEX.DTP: each marked.
    TempDir plain;
    plain.write("NODELIST.001", dos(";A Test list\n" + kNetwork));
    plain.write("tarvex.cfg", "version7\npoints4d\n");
    ASSERT_EQ(e2e::run_tarvex(plain, {"/nNODELIST.001"}).status, 0);
    plain.write("NODEX.DTP", dir.read("NODEX.DTP"));
    auto l = e2e::run(plain.path(), {TARVEX_DUMP_BIN, "list", "v7", "."});
    EXPECT_EQ(l.status, 0) << l.err;
    size_t marked = 0;
    for (size_t at = l.out.find(" none "); at != std::string::npos; at = l.out.find(" none ", at + 1)) ++marked;
    EXPECT_EQ(marked, 14u) << l.out;
    auto c = e2e::run(plain.path(), {TARVEX_DUMP_BIN, "check", "."});
    EXPECT_EQ(c.status, 1);
    EXPECT_NE(c.out.find("no pointer behind the names"), std::string::npos) << c.out;
}

// A plain V7 reader sees the same records, apart from pack_len and the
// packed text behind the names; the console says nothing new.
TEST(V7PlusRun, PlainVersion7ViewUnchanged) {
    TempDir plus, plain;
    const std::string list = dos(";A Test list\n" + kNetwork + pvt_net());
    plus.write("NODELIST.001", list);
    plain.write("NODELIST.001", list);
    plus.write("tarvex.cfg", kConfig);
    plain.write("tarvex.cfg", "version7\nuserlist\npoints4d\n");
    auto a = e2e::run_tarvex(plus, {"/nNODELIST.001"});
    auto b = e2e::run_tarvex(plain, {"/nNODELIST.001"});
    ASSERT_EQ(a.status, 0);
    ASSERT_EQ(b.status, 0);
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(a.err, b.err);

    const std::string dat_a = plus.read("NODEX.DAT"), dat_b = plain.read("NODEX.DAT");
    const auto ra = dump::walk_nodex(file_bytes(plus, "NODEX.DAT")).records;
    const auto rb = dump::walk_nodex(file_bytes(plain, "NODEX.DAT")).records;
    ASSERT_EQ(ra.size(), rb.size());
    for (size_t i = 0; i < ra.size(); ++i) {
        SCOPED_TRACE(i);
        const auto* x = reinterpret_cast<const unsigned char*>(dat_a.data()) + ra[i].offset;
        const auto* y = reinterpret_cast<const unsigned char*>(dat_b.data()) + rb[i].offset;
        EXPECT_EQ(std::string(x, x + 20), std::string(y, y + 20));
        EXPECT_EQ(x[21], y[21]);
        EXPECT_EQ(std::string(x + 22, x + 22 + x[15] + x[16]), std::string(y + 22, y + 22 + y[15] + y[16]));
        EXPECT_EQ(std::tie(ra[i].board, ra[i].sysop, ra[i].city), std::tie(rb[i].board, rb[i].sysop, rb[i].city));
        EXPECT_TRUE(ra[i].has_pointer);
        EXPECT_FALSE(rb[i].has_pointer);
    }
    EXPECT_FALSE(plain.exists("NODEX.DTP"));
    EXPECT_FALSE(plain.exists("NODEX.PDX"));
    struct stat st;
    EXPECT_NE(::lstat(plain.file("NODEX.SDX").c_str(), &st), 0);
}

TEST(V7PlusRun, OnlyWithVersion7AndTheSysopLinkOnlyWithTheSysopIndex) {
    TempDir dir;
    dir.write("NODELIST.001", dos(";A Test list\n" + kNetwork));
    dir.write("tarvex.cfg", "v7plus\nversion6\n");
    ASSERT_EQ(e2e::run_tarvex(dir, {"/nNODELIST.001"}).status, 0);
    EXPECT_FALSE(dir.exists("NODEX.DTP"));
    EXPECT_FALSE(dir.exists("NODEX.PDX"));

    TempDir v7;
    v7.write("NODELIST.001", dos(";A Test list\n" + kNetwork));
    v7.write("tarvex.cfg", "version7\nv7plus\n");
    ASSERT_EQ(e2e::run_tarvex(v7, {"/nNODELIST.001"}).status, 0);
    EXPECT_TRUE(v7.exists("NODEX.DTP"));
    struct stat st;
    EXPECT_NE(::lstat(v7.file("NODEX.SDX").c_str(), &st), 0) << "no sysop index, no link to it";

    // A file of that name that is not our link stays as it is.
    TempDir other;
    other.write("NODELIST.001", dos(";A Test list\n" + kNetwork));
    other.write("tarvex.cfg", kConfig);
    other.write("NODEX.SDX", "someone else's");
    auto r = e2e::run_tarvex(other, {"/nNODELIST.001"});
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(other.read("NODEX.SDX"), "someone else's");
    EXPECT_NE(r.err.find("NODEX.SDX"), std::string::npos);
}

std::string shared_dir() { return std::string(TARVEX_SOURCE_DIR) + "/../shared"; }

// The inspection tool finds every file of the set sound, and so does the
// checker called directly, which also gives the number of entries.
void expect_sound_set(const TempDir& dir) {
    auto r = e2e::run(dir.path(), {TARVEX_DUMP_BIN, "check", "."});
    EXPECT_EQ(r.status, 0) << r.out.substr(0, 3000) << r.err;
    for (const char* file : {"NODEX.DAT: sound", "NODEX.DTP: sound", "NODEX.PDX: sound"})
        EXPECT_NE(r.out.find(file), std::string::npos) << r.out.substr(0, 3000);
    dump::V7PlusSummary sum;
    const dump::NodexFile dat = dump::walk_nodex(file_bytes(dir, "NODEX.DAT"));
    EXPECT_EQ(dump::check_v7plus(dat, file_bytes(dir, "NODEX.DTP"), &sum), std::vector<std::string>{});
    cbt::index_image pdx;
    std::string err;
    ASSERT_TRUE(cbt::load_index(dir.file("NODEX.PDX"), &pdx, &err)) << err;
    EXPECT_EQ(cbt::check_index(pdx, cbkeycmp), std::vector<std::string>{});
    std::vector<cbt::index_pair> keys;
    ASSERT_TRUE(cbt::walk_index(pdx, &keys, &err)) << err;
    EXPECT_EQ(static_cast<int64_t>(keys.size()), sum.entries) << "one phone key per record";
}

// With lowernames the Version 7+ files and the sysop link answer to the
// readers' spellings too (one reader opens nodex.dtp, another NODEX.dtp).
TEST(V7PlusRun, ReaderSpellingsWithLowernames) {
    TempDir dir;
    dir.write("NODELIST.001", dos(";A Test list\n" + kNetwork));
    dir.write("tarvex.cfg", std::string(kConfig) + "lowernames\n");
    ASSERT_EQ(e2e::run_tarvex(dir, {"/nNODELIST.001"}).status, 0);
    for (const char* base : {"DTP", "PDX", "SDX"}) {
        const std::string upper = std::string("NODEX.") + base;
        std::string ext = base;
        for (char& c : ext) c = static_cast<char>(c - 'A' + 'a');
        for (const std::string& name : {"nodex." + ext, "NODEX." + ext}) {
            SCOPED_TRACE(name);
            EXPECT_TRUE(std::filesystem::is_symlink(dir.file(name)));
            EXPECT_EQ(dir.read(name), dir.read(base == std::string("SDX") ? "SYSOP.NDX" : upper));
        }
    }
}

// NODEX.DTP cannot be made: the whole Version 7 set stays last week's, and
// the sysop link is not touched.
TEST(V7PlusRun, SetKeptWholeWhenNodexDtpCannotBeMade) {
    TempDir dir;
    dir.write("NODELIST.001", dos(";A Test list\n" + kNetwork));
    dir.write("tarvex.cfg", kConfig);
    ASSERT_EQ(e2e::run_tarvex(dir, {"/nNODELIST.001"}).status, 0);
    const std::vector<std::string> set = {"NODEX.DAT", "NODEX.NDX", "SYSOP.NDX", "NODEX.DTP", "NODEX.PDX"};
    std::map<std::string, std::string> before;
    for (const auto& f : set) before[f] = dir.read(f);

    dir.write("NODELIST.002", dos(";A Test list\n" + kNetwork + pvt_net()));
    std::filesystem::create_directory(dir.file(".tarvex-tmp.NODEX.DTP"));
    auto r = e2e::run_tarvex(dir, {"/nNODELIST.002"});
    EXPECT_NE(r.err.find("Error opening NODEX.DTP - not generated"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("old files kept"), std::string::npos) << r.err;
    for (const auto& f : set) EXPECT_EQ(dir.read(f), before[f]) << f;
    std::filesystem::remove(dir.file(".tarvex-tmp.NODEX.DTP"));
    ASSERT_EQ(e2e::run_tarvex(dir, {"/nNODELIST.002"}).status, 0);
    EXPECT_NE(dir.read("NODEX.DTP"), before["NODEX.DTP"]);
    expect_sound_set(dir);
}

// The example site: every output, overrides, dialling, and an extra and a
// private list merged into the own zone, each read with its own position.
TEST(V7PlusRun, ExampleNetworkWithMergedLists) {
    TempDir dir;
    dir.copy_from(std::string(TARVEX_SOURCE_DIR) + "/examples");
    dir.write("tarvex.cfg", dir.read("tarvex.cfg") + "v7plus\n");
    auto r = e2e::run_tarvex(dir, {});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Adding Nodelist File"), std::string::npos) << "the extra lists are merged";
    expect_sound_set(dir);
}

TEST(V7PlusRun, GeneratedListsWithPoints) {
    std::string gen = shared_dir() + "/tools/gen_nodelist.py";
    if (!e2e::file_exists(gen)) GTEST_SKIP() << "no ../shared beside the project: the generated lists are skipped";
    for (const char* seed : {"3", "12"}) {
        SCOPED_TRACE(seed);
        TempDir dir;
        auto g = e2e::run(dir.path(), {"python3", gen, "--entries", "30000", "--seed", seed, "--points", "--nasty",
                                       "-o", "NODELIST.200"});
        ASSERT_EQ(g.status, 0) << g.err;
        dir.write("tarvex.cfg", "version7\nuserlist\nv7plus\nnode 2:250/1\nhost\n");
        auto r = e2e::run_tarvex(dir, {"/nNODELIST.200"});
        ASSERT_EQ(r.status, 0) << r.out.substr(0, 2000);
        expect_sound_set(dir);
        TempDir all;
        all.write("NODELIST.200", dir.read("NODELIST.200"));
        all.write("tarvex.cfg", kConfig);
        ASSERT_EQ(e2e::run_tarvex(all, {"/nNODELIST.200"}).status, 0);
        expect_sound_set(all);
    }
}

TEST(V7PlusRun, RealNodelists) {
    std::string real = shared_dir() + "/corpus/real";
    if (!e2e::file_exists(real)) GTEST_SKIP() << "no ../shared beside the project: the real nodelists are skipped";
    for (const auto& ent : std::filesystem::directory_iterator(real)) {
        std::string name = ent.path().filename().string();
        if (name.find('.') == std::string::npos || name.substr(name.size() - 3) == ".md") continue;
        SCOPED_TRACE(name);
        TempDir dir;
        std::filesystem::copy_file(ent.path(), dir.file(name));
        // With ipnodes the internet networks keep their systems, all under
        // one -Unpublished- or host-name phone.
        dir.write("tarvex.cfg", std::string(kConfig) + "ipnodes\n");
        auto r = e2e::run_tarvex(dir, {"/n" + name});
        ASSERT_EQ(r.status, 0) << r.out.substr(0, 2000);
        expect_sound_set(dir);
    }
}

}  // namespace
