// End-to-end runs with the ipnodes verb: a small list of a network reached
// mostly over the internet, worked out by hand, and the real lists of such
// networks, whose systems must all reach the node files and the indexes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "bytes.h"
#include "cbcheck.h"
#include "cbt.h"
#include "nodex_compare.h"
#include "support/address_key.h"
#include "support/e2e.h"

using e2e::address_key;
using e2e::dos;
using e2e::first_difference;
using e2e::TempDir;

namespace {

std::vector<unsigned char> text_key(const std::string& s) { return {s.begin(), s.end()}; }

// ---------------------------------------------------------------------------
// The hand-worked list.
//
// Own country 1.  Dial list, in order: "-U" -> "X-" + rest (it would turn
// -Unpublished- into X-npublished- if it were applied), then the own-country
// rule (match "1", prefix "9,1"); abroad "8,00-" + number.  Cost list: -Unp
// costs 7/8 (it too would match -Unpublished-); otherwise 10/10 at home and
// 50/50 abroad.  Modem slot 1 is IBN (bit 0, compared with regard to case).
// maxbaud stays 9600.
const char kConfig[] =
    "node 21:3/1\n"
    "version7\n"
    "userlist\n"
    "nodelist\n"
    "matrixtxt\n"
    "report\n"
    "password 21:1/101 BinkPass\n"
    "phone 21:3/312 1-555-3120\n"
    "modem 1 IBN\n"
    "dial 9,/ 8,00-/\n"
    "    -U  X-/\n"
    "end\n"
    "cost 10 50\n"
    "-Unp 7 8\n"
    "end\n";

// Zone 21 is reached over the internet from its top down to a point; net 3
// has a host with a telephone, under which an internet hub stands.
const std::string kList = dos(
    ";A Internet Test Nodelist for Friday -- Day number 100 : 12345\n"
    "Zone,21,Inet_Zone,Internet,Zed_Zone,-Unpublished-,9600,CM,IBN,INA:zone.example.net\n"
    "Region,2,Inet_Region,Internet,Rita_Region,-Unpublished-,9600,ibn\n"
    ",20,Region_Node,Internet,Rex_Regional,-Unpublished-,9600,IBN\n"
    "Host,1,Inet_Host,Internet,Hank_Host,-Unpublished-,9600,INA:bbs.example.net,IBN:24554\n"
    "Hub,100,Inet_Hub,Internet,Hugo_Hub,Unpublished,19200,ITN:2323\n"
    ",101,Binkp_Node,Somewhere,Nora_Node,-Unpublished-,9600,CM,IBN\n"
    ",102,Telnet_Node,Elsewhere,Ted_Telnet,-Unpublished-,9600,XA,itn\n"
    "Point,1,Inet_Point,Somewhere,Pia_Point,-Unpublished-,9600,IFT\n"
    ",103,Lookalike,Nowhere,Larry_Like,-Unpublished-,9600,IBNX\n"
    "Pvt,104,Hidden,Nowhere,Pat_Private,-Unpublished-,9600\n"
    "Pvt,105,Pvt_Inet,Nowhere,Peg_Pvt,-Unpublished-,9600,IVM\n"
    "Host,3,Dial_Host,Phoneville,Dora_Dial,1-555-0300,2400,CM,XA\n"
    "Hold,301,Held_Node,Phoneville,Hal_Hold,-Unpublished-,9600,IBN\n"
    ",302,Both_Ways,London,Bo_Both,44-20-555-0302,9600,IBN\n"
    "Hub,310,Inet_Hub_Two,Internet,Hedy_Hub,-Unpublished-,9600,IP,IFC\n"
    "Pvt,311,Quiet_Node,Phoneville,Quinn_Quiet,-Unpublished-,9600\n"
    ",312,Ovr_Node,Phoneville,Otto_Ovr,-Unpublished-,9600,IBN\n"
    "Down,313,Gone,Nowhere,Gus_Gone,-Unpublished-,9600,IBN\n");

// Every line above the zone's is an entry: 18 lines.  Dropped: Lookalike
// (IBNX is no internet flag, and no coordinator with a telephone has been
// kept yet), Hidden (no flag at all, likewise) and the Down line: 3.
// Redirected to Dial_Host: the Hold line (a Hold line is never an internet
// entry) and Quiet_Node: 2.  Coordinators are counted as read: 1 zone, 1
// region, 2 nets, 2 hubs.  Open: 18 - 3 - 2 = 13; independent: 13 - 6 = 7.
const char kReport[] =
    "Network Size Report:\n\n"
    "Total Nodes Processed        = 18\n"
    "Nodes Deleted (Down)         = 3\n"
    "Nodes ReDirected to Host/Hub = 2\n"
    "---------------------------------------\n"
    "Total Nodes Open for mail    = 13\n"
    "Zone Coordinators Listed     = 1\n"
    "Regional Coordinators Listed = 1\n"
    "Network Coordinators Listed  = 2\n"
    "Hub Coordinators Listed      = 2\n"
    "=======================================\n"
    "Total Independent Nodes      = 7\n\n";

const char kProgress[] =
    "Processing Configuration File 'TARVEX.CFG'\n"
    "\nProcessing Nodelist File 'NODELIST.100'\n"
    "\rZone 21, Region 21, Net    21"
    "\rZone 21, Region  2, Net     2"
    "\rZone 21, Region  2, Net     1"
    "\rZone 21, Region  2, Net     3"
    "\rProcessing Completed Without Errors.\n\n";

// One NODEX.DAT record of zone 21.  board, sysop and city are the texts of
// the packed block: blanks for underscores, upper case.
struct Rec {
    int16_t net, node, hub, cost, fee;
    uint16_t flags;
    uint8_t modem;
    std::string phone, password, board, sysop, city;
    int16_t baud;
    size_t offset;  // from the sizes of the records before: 22 + phone + password + 2 per 3 characters
};

// The records, in list order.  Internet entries keep the phone as listed,
// cost nothing, and take no dial rule; Dial_Host is the only coordinator
// whose values (phone, flags CM,XA, baud 2400, cost 10) are carried over.
// The hub number is the hub's while the last coordinator line read is a
// hub; the point sets it back to 0.
const std::vector<Rec> kRecords = {
    // Zone: its flags hold CM and IBN.  9 + 8 + 8 characters: 18 bytes.
    {21, 0, 0, 0, 0, 0x0018, 1, "-Unpublished-", "", "INET ZONE", "ZED ZONE", "INTERNET", 9600, 0},
    // Region: "ibn" is an internet flag in any case, but no modem string.
    {2, 0, 0, 0, 0, 0x0004, 0, "-Unpublished-", "", "INET REGION", "RITA REGION", "INTERNET", 9600, 53},
    // Directly under the region: kept, where a node to redirect is dropped.
    {2, 20, 0, 0, 0, 0x0000, 1, "-Unpublished-", "", "REGION NODE", "REX REGIONAL", "INTERNET", 9600, 108},
    // INA and IBN with values.
    {1, 0, 0, 0, 0, 0x0002, 1, "-Unpublished-", "", "INET HOST", "HANK HOST", "INTERNET", 9600, 165},
    // "Unpublished" begins with neither the country code nor -Unp: the cost
    // would be 50 and the number 8,00-Unpublished; 19200 is capped.
    {1, 100, 100, 0, 0, 0x0001, 0, "Unpublished", "", "INET HUB", "HUGO HUB", "INTERNET", 9600, 218},
    // CM, the modem string and the password override as for any system.
    {1, 101, 100, 0, 0, 0x0010, 1, "-Unpublished-", "binkpass", "BINKP NODE", "NORA NODE", "SOMEWHERE", 9600, 267},
    {1, 102, 100, 0, 0, 0x0000, 0, "-Unpublished-", "", "TELNET NODE", "TED TELNET", "ELSEWHERE", 9600, 330},
    {1, 1, 0, 0, 0, 0x1000, 0, "-Unpublished-", "", "INET POINT", "PIA POINT", "SOMEWHERE", 9600, 385},
    // Lookalike and Hidden are dropped; the Pvt node with IVM is kept.
    {1, 105, 0, 0, 0, 0x0000, 0, "-Unpublished-", "", "PVT INET", "PEG PVT", "NOWHERE", 9600, 440},
    // A host with a telephone: own country, 10/10, dialled 9,1-555-0300.
    {3, 0, 0, 10, 10, 0x0012, 0, "9,1-555-0300", "", "DIAL HOST", "DORA DIAL", "PHONEVILLE", 2400, 491},
    // The Hold line is redirected and takes the host's flags: CM, no IBN.
    {3, 301, 0, 10, 10, 0x0010, 0, "9,1-555-0300", "", "HELD NODE", "HAL HOLD", "PHONEVILLE", 2400, 545},
    // A telephone and IBN: abroad, 50/50, the international step.
    {3, 302, 0, 50, 50, 0x0000, 1, "8,00-44-20-555-0302", "", "BOTH WAYS", "BO BOTH", "LONDON", 9600, 597},
    {3, 310, 310, 0, 0, 0x0001, 0, "-Unpublished-", "", "INET HUB TWO", "HEDY HUB", "INTERNET", 9600, 654},
    // Redirected past the internet hub to the host: its phone, flags, baud
    // and cost, but the hub's number.
    {3, 311, 310, 10, 10, 0x0010, 0, "9,1-555-0300", "", "QUIET NODE", "QUINN QUIET", "PHONEVILLE", 2400, 709},
    // A phone override makes no internet entry: own country, 10/10, and the
    // own-country dial rule.
    {3, 312, 310, 10, 10, 0x0000, 1, "9,1-555-3120", "", "OVR NODE", "OTTO OVR", "PHONEVILLE", 9600, 765},
};
const size_t kDatSize = 817;

// The packed block: three characters of the packing alphabet to a 16-bit
// word, c1 * 1600 + c2 * 40 + c3, the missing ones of the last word 39.
std::string pack(const std::string& text) {
    static const std::string alphabet = " EANROSTILCHBDMUGPKYWFVJXZQ-'0123456789";
    std::string out;
    for (size_t i = 0; i < text.size(); i += 3) {
        unsigned v = 0;
        for (size_t j = i; j < i + 3; ++j) v = v * 40 + (j < text.size() ? static_cast<unsigned>(alphabet.find(text[j])) : 39u);
        out.push_back(static_cast<char>(v & 0xFF));
        out.push_back(static_cast<char>(v >> 8));
    }
    return out;
}

std::string record_bytes(const Rec& r) {
    unsigned char f[22] = {};
    le::put16s(f, 21);
    le::put16s(f + 2, r.net);
    le::put16s(f + 4, r.node);
    le::put16s(f + 6, r.hub);
    le::put16s(f + 8, r.cost);
    le::put16s(f + 10, r.fee);
    le::put16(f + 12, r.flags);
    std::string packed = pack(r.board + r.sysop + r.city);
    const size_t lengths[] = {r.phone.size(), r.password.size(), r.board.size(), r.sysop.size(), r.city.size(), packed.size()};
    f[14] = r.modem;
    for (size_t i = 0; i < 6; ++i) f[15 + i] = static_cast<unsigned char>(lengths[i]);
    f[21] = static_cast<unsigned char>(r.baud / 300);
    return std::string(reinterpret_cast<char*>(f), sizeof f) + r.phone + r.password + packed;
}

// The keywords and the phone as listed, with the entry's baud, for the
// MATRIX.TXT lines of every entry that is kept and not redirected.
struct Listed {
    const char* keyword;
    int number;
    const char* board;
    const char* phone;
    const char* city;
    int baud;
};

std::string expected_matrix_txt() {
    const std::string heading = "Internet Test Nodelist for Friday -- Day number 100 -- Page";
    std::string t = heading + " 1\n\n";
    // The first entry line of the run always starts a page.
    t += "\f\n" + heading + " 2\n";
    t += "Type       Node Board's Name         Phone Number      City                Baud\n";
    t += "~~~~       ~~~~ ~~~~~~~~~~~~         ~~~~~~~~~~~~      ~~~~                ~~~~\n";
    const Listed listed[] = {
        {"ZONE ", 21, "Inet Zone", "-Unpublished-", "Internet", 9600},
        {"REGION ", 2, "Inet Region", "-Unpublished-", "Internet", 9600},
        {"", 20, "Region Node", "-Unpublished-", "Internet", 9600},
        {"HOST ", 1, "Inet Host", "-Unpublished-", "Internet", 9600},
        {"HUB ", 100, "Inet Hub", "Unpublished", "Internet", 9600},
        {"", 101, "Binkp Node", "-Unpublished-", "Somewhere", 9600},
        {"", 102, "Telnet Node", "-Unpublished-", "Elsewhere", 9600},
        {"POINT ", 1, "Inet Point", "-Unpublished-", "Somewhere", 9600},
        {"", 105, "Pvt Inet", "-Unpublished-", "Nowhere", 9600},
        {"HOST ", 3, "Dial Host", "1-555-0300", "Phoneville", 2400},
        {"", 302, "Both Ways", "44-20-555-0302", "London", 9600},
        {"HUB ", 310, "Inet Hub Two", "-Unpublished-", "Internet", 9600},
        {"", 312, "Ovr Node", "-Unpublished-", "Phoneville", 9600},
    };
    for (const Listed& l : listed) {
        char line[128];
        std::snprintf(line, sizeof line, "%-10.10s %4d %-20.20s %-17.17s %-19.19s %4d\n", l.keyword, l.number, l.board,
                      l.phone, l.city, l.baud);
        t += line;
    }
    return dos(t);
}

e2e::Result run_fixture(const TempDir& dir, const std::string& config) {
    dir.write("NODELIST.100", kList);
    dir.write("tarvex.cfg", config);
    return e2e::run_tarvex(dir, {"/nNODELIST.100"});
}

TEST(IpnodesRun, InternetZoneWorkedOutByHand) {
    TempDir dir;
    e2e::Result r = run_fixture(dir, std::string(kConfig) + "ipnodes\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string(kProgress) + kReport);

    EXPECT_EQ(dir.files(), (std::vector<std::string>{"MATRIX.TXT", "NODELIST.100", "NODELIST.BBS", "NODEX.DAT",
                                                     "NODEX.NDX", "SYSOP.NDX", "tarvex.cfg"}));

    // Cost and baud are the final ones; the Hold line and Quiet_Node carry
    // Dial_Host's.
    std::string bbs = dos(
        "ZONE 21 0 9600 Inet_Zone -Unpublished- Internet\n"
        "REGION 2 0 9600 Inet_Region -Unpublished- Internet\n"
        "20 0 9600 Region_Node -Unpublished- Internet\n"
        "HOST 1 0 9600 Inet_Host -Unpublished- Internet\n"
        "HUB 100 0 9600 Inet_Hub Unpublished Internet\n"
        "101 0 9600 Binkp_Node -Unpublished- Somewhere\n"
        "102 0 9600 Telnet_Node -Unpublished- Elsewhere\n"
        "POINT 1 0 9600 Inet_Point -Unpublished- Somewhere\n"
        "105 0 9600 Pvt_Inet -Unpublished- Nowhere\n"
        "HOST 3 10 2400 Dial_Host 9,1-555-0300 Phoneville\n"
        "301 10 2400 Held_Node 9,1-555-0300 Phoneville\n"
        "302 50 9600 Both_Ways 8,00-44-20-555-0302 London\n"
        "HUB 310 0 9600 Inet_Hub_Two -Unpublished- Internet\n"
        "311 10 2400 Quiet_Node 9,1-555-0300 Phoneville\n"
        "312 10 9600 Ovr_Node 9,1-555-3120 Phoneville\n");
    EXPECT_EQ(first_difference(bbs, dir.read("NODELIST.BBS")), "");
    EXPECT_EQ(first_difference(expected_matrix_txt(), dir.read("MATRIX.TXT")), "");

    std::string dat;
    for (const Rec& rec : kRecords) {
        EXPECT_EQ(dat.size(), rec.offset) << "hand-worked offset of " << rec.net << "/" << rec.node;
        dat += record_bytes(rec);
    }
    EXPECT_EQ(dat.size(), kDatSize);
    EXPECT_EQ(first_difference(dat, dir.read("NODEX.DAT")), "");

    cbt::index_image ndx, sys;
    std::string err;
    ASSERT_TRUE(cbt::load_index(dir.file("NODEX.NDX"), &ndx, &err)) << err;
    ASSERT_TRUE(cbt::load_index(dir.file("SYSOP.NDX"), &sys, &err)) << err;
    EXPECT_EQ(cbt::check_index(ndx, nodex_compare), std::vector<std::string>{});
    EXPECT_EQ(cbt::check_index(sys, cbkeycmp), std::vector<std::string>{});

    // Every address once, in key order (net, node, the point behind its
    // node number's place), with the offset of its record.
    const std::vector<cbt::index_pair> want_keys = {
        {address_key(21, 1, 0, false), 165},   {address_key(21, 1, 1, true), 385},
        {address_key(21, 1, 100, false), 218}, {address_key(21, 1, 101, false), 267},
        {address_key(21, 1, 102, false), 330}, {address_key(21, 1, 105, false), 440},
        {address_key(21, 2, 0, false), 53},    {address_key(21, 2, 20, false), 108},
        {address_key(21, 3, 0, false), 491},   {address_key(21, 3, 301, false), 545},
        {address_key(21, 3, 302, false), 597}, {address_key(21, 3, 310, false), 654},
        {address_key(21, 3, 311, false), 709}, {address_key(21, 3, 312, false), 765},
        {address_key(21, 21, 0, false), 0},
    };
    std::vector<cbt::index_pair> keys;
    ASSERT_TRUE(cbt::walk_index(ndx, &keys, &err)) << err;
    EXPECT_EQ(keys, want_keys);
    for (const auto& k : want_keys)
        EXPECT_EQ(cbt::lookup_index(ndx, k.key.data(), static_cast<int16_t>(k.key.size()), nodex_compare),
                  std::vector<int32_t>{k.item});

    // Sysops of every kept entry but the coordinators, last name first.
    const std::vector<cbt::index_pair> want_names = {
        {text_key("Both, Bo"), 597},     {text_key("Hold, Hal"), 545},      {text_key("Node, Nora"), 267},
        {text_key("Ovr, Otto"), 765},    {text_key("Point, Pia"), 385},     {text_key("Pvt, Peg"), 440},
        {text_key("Quiet, Quinn"), 709}, {text_key("Regional, Rex"), 108}, {text_key("Telnet, Ted"), 330},
    };
    std::vector<cbt::index_pair> names;
    ASSERT_TRUE(cbt::walk_index(sys, &names, &err)) << err;
    EXPECT_EQ(names, want_names);
}

TEST(IpnodesRun, WithoutTheVerbTheInternetSystemsAreDroppedAsBefore) {
    TempDir dir;
    e2e::Result r = run_fixture(dir, kConfig);
    EXPECT_EQ(r.status, 0);
    // Kept: Dial_Host, Both_Ways and Ovr_Node; redirected to Dial_Host: the
    // Hold line and Quiet_Node (the internet hub between them is dropped, but
    // it is still the last coordinator line, so Quiet_Node keeps its number
    // in the hub field).  The other 13 lines are down.  Open 18 - 13 - 2 =
    // 3; independent 3 - 6 = -3, as the coordinators count when read.
    std::string report = kReport;
    for (auto [from, to] : {std::pair<std::string, std::string>{"(Down)         = 3", "(Down)         = 13"},
                            {"mail    = 13", "mail    = 3"},
                            {"Nodes      = 7", "Nodes      = -3"}})
        report.replace(report.find(from), from.size(), to);
    EXPECT_EQ(r.out, std::string(kProgress) + report);
    EXPECT_EQ(first_difference(dos("HOST 3 10 2400 Dial_Host 9,1-555-0300 Phoneville\n"
                                   "301 10 2400 Held_Node 9,1-555-0300 Phoneville\n"
                                   "302 50 9600 Both_Ways 8,00-44-20-555-0302 London\n"
                                   "311 10 2400 Quiet_Node 9,1-555-0300 Phoneville\n"
                                   "312 10 9600 Ovr_Node 9,1-555-3120 Phoneville\n"),
                               dir.read("NODELIST.BBS")),
              "");
    std::string dat;
    for (size_t i : {9, 10, 11, 13, 14}) dat += record_bytes(kRecords[i]);
    EXPECT_EQ(first_difference(dat, dir.read("NODEX.DAT")), "");
}

// ---------------------------------------------------------------------------
// Real lists of internet networks.

// An address with its phone, read by the test itself from a nodelist line
// or from a NODEX.DAT record.
struct ListedSystem {
    int16_t zone = 0, net = 0, node = 0;
    bool point = false, coordinator = false;
    std::string phone, sysop_key;  // sysop_key: "Last, First", lower case
};

std::string lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// "John_Q_Public" is the key "Public, John Q".
std::string sysop_key_of(std::string field) {
    for (auto& c : field)
        if (c == '_') c = ' ';
    size_t blank = field.rfind(' ');
    return lower(blank == std::string::npos ? field : field.substr(blank + 1) + ", " + field.substr(0, blank));
}

// Every entry line of the list that carries an internet flag, with its
// address; Down and Hold lines aside, which are dropped or redirected
// whatever flags they carry.  The own zone 1 stands before the first zone
// line.  Also every sysop key of the list with the addresses it is listed
// under.
std::vector<ListedSystem> internet_systems(const std::string& text,
                                           std::map<std::string, std::set<std::tuple<int, int, int>>>* sysops) {
    static const std::set<std::string> internet = {"ibn", "ifc", "ift", "itn", "ivm", "ina", "ip"};
    std::vector<ListedSystem> found;
    int16_t zone = 1, net = 1;
    size_t start = 0;
    const std::string body = text.substr(0, text.find('\x1a'));
    while (start < body.size()) {
        size_t end = body.find('\n', start);
        if (end == std::string::npos) end = body.size();
        std::string line;
        for (size_t i = start; i < end; ++i)
            if (!std::isspace(static_cast<unsigned char>(body[i]))) line.push_back(body[i]);
        start = end + 1;
        if (line.empty() || line[0] == ';') continue;
        std::vector<std::string> f;
        for (size_t from = 0;;) {
            size_t comma = line.find(',', from);
            f.push_back(line.substr(from, comma - from));
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
        f.resize(std::max<size_t>(f.size(), 7));
        const std::string kw = lower(f[0]);
        const auto number = static_cast<int16_t>(std::atoi(f[1].c_str()));
        ListedSystem s;
        if (kw == "zone") zone = net = number;
        if (kw == "region" || kw == "host") net = number;
        s.coordinator = kw == "zone" || kw == "region" || kw == "host" || kw == "hub";
        s.point = kw == "point";
        s.zone = zone;
        s.net = net;
        s.node = kw == "zone" || kw == "region" || kw == "host" ? 0 : number;
        s.phone = f[5];
        s.sysop_key = sysop_key_of(f[4]);
        (*sysops)[s.sysop_key].insert({s.zone, s.net, s.node});
        bool reached = false;
        for (size_t i = 7; i < f.size(); ++i) reached = reached || internet.count(lower(f[i].substr(0, f[i].find(':'))));
        if (kw != "down" && kw != "hold" && reached) found.push_back(s);
    }
    return found;
}

// The address and phone of every NODEX.DAT record, by offset.
std::map<int32_t, ListedSystem> nodex_records(const std::string& dat) {
    std::map<int32_t, ListedSystem> recs;
    const auto* p = reinterpret_cast<const unsigned char*>(dat.data());
    for (size_t off = 0; off + 22 <= dat.size(); off += 22u + p[off + 15] + p[off + 16] + p[off + 20]) {
        ListedSystem r;
        r.zone = le::get16s(p + off);
        r.net = le::get16s(p + off + 2);
        r.node = le::get16s(p + off + 4);
        r.point = (le::get16(p + off + 12) & 0x1000) != 0;
        r.phone = dat.substr(off + 22, p[off + 15]);
        recs[static_cast<int32_t>(off)] = r;
    }
    return recs;
}

TEST(IpnodesRun, RealInternetListsReachTheNodeFilesAndBothIndexes) {
    const std::string real = std::string(TARVEX_SOURCE_DIR) + "/../shared/corpus/real";
    if (!e2e::file_exists(real)) GTEST_SKIP() << "no ../shared beside the project: the real internet lists are skipped";
    // Counted from the lists: entry lines with an internet flag (none is a
    // Down or Hold line), and of those the ordinary, Pvt and point entries,
    // whose sysops go into SYSOP.NDX.  A single line of each of the first
    // two lists has a telephone number besides.
    const struct {
        const char* name;
        size_t systems, with_sysop;
    } lists[] = {{"FSXNET.050", 258, 251}, {"tqwnet.233", 167, 159}, {"retrox.070", 7, 3}};
    for (const auto& l : lists) {
        SCOPED_TRACE(l.name);
        TempDir dir;
        std::filesystem::copy_file(real + "/" + l.name, dir.file(l.name));
        dir.write("tarvex.cfg", "node 1:100/5\nversion7\nuserlist\nipnodes\n");
        auto r = e2e::run_tarvex(dir, {std::string("/n") + l.name});
        ASSERT_EQ(r.status, 0) << r.out.substr(0, 2000);

        std::map<std::string, std::set<std::tuple<int, int, int>>> sysops;
        const auto systems = internet_systems(e2e::read_file(real + "/" + l.name), &sysops);
        ASSERT_EQ(systems.size(), l.systems);
        const auto recs = nodex_records(dir.read("NODEX.DAT"));

        cbt::index_image ndx, sys;
        std::string err;
        ASSERT_TRUE(cbt::load_index(dir.file("NODEX.NDX"), &ndx, &err)) << err;
        ASSERT_TRUE(cbt::load_index(dir.file("SYSOP.NDX"), &sys, &err)) << err;
        EXPECT_EQ(cbt::check_index(ndx, nodex_compare), std::vector<std::string>{});
        EXPECT_EQ(cbt::check_index(sys, cbkeycmp), std::vector<std::string>{});

        // Each system has a record of its own with the phone as listed (none
        // is dialled: no dial block), found from the root under its address;
        // an address listed twice (a region numbered as its zone) finds the
        // first record.  Each sysop is found under a system of that name.
        std::multiset<std::tuple<int, int, int, bool, std::string>> unmatched;
        for (const auto& [off, rec] : recs) unmatched.insert({rec.zone, rec.net, rec.node, rec.point, rec.phone});
        size_t missing_record = 0, missing_key = 0, missing_sysop = 0, with_sysop = 0;
        std::string first_missing;
        for (const ListedSystem& s : systems) {
            auto it = unmatched.find({s.zone, s.net, s.node, s.point, s.phone});
            if (it == unmatched.end()) {
                if (missing_record++ == 0)
                    first_missing = std::to_string(s.zone) + ":" + std::to_string(s.net) + "/" + std::to_string(s.node);
            } else {
                unmatched.erase(it);
            }
            auto key = address_key(s.zone, s.net, s.node, s.point);
            auto items = cbt::lookup_index(ndx, key.data(), static_cast<int16_t>(key.size()), nodex_compare);
            auto rec = items.size() == 1 ? recs.find(items[0]) : recs.end();
            if (rec == recs.end() || rec->second.zone != s.zone || rec->second.net != s.net || rec->second.node != s.node)
                ++missing_key;
            if (s.coordinator) continue;
            ++with_sysop;
            auto names = cbt::lookup_index(sys, reinterpret_cast<const unsigned char*>(s.sysop_key.data()),
                                           static_cast<int16_t>(s.sysop_key.size()), cbkeycmp);
            auto at = names.size() == 1 ? recs.find(names[0]) : recs.end();
            if (at == recs.end() || !sysops[s.sysop_key].count({at->second.zone, at->second.net, at->second.node}))
                ++missing_sysop;
        }
        EXPECT_EQ(missing_record, 0u) << "of " << systems.size() << " systems, the first " << first_missing;
        EXPECT_EQ(missing_key, 0u) << "of " << systems.size() << " addresses";
        EXPECT_EQ(with_sysop, l.with_sysop);
        EXPECT_EQ(missing_sysop, 0u) << "of " << with_sysop << " sysops";
    }
}

}  // namespace
