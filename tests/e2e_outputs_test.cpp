// One run with every output of the node files and the listings on:
// NODELIST.BBS, MATRIX.PRN, MATRIX.TXT, NODELIST.DAT, NODELIST.SYS,
// NODELIST.IDX and the sysop list (FIDOUSER.LST), over a small network built
// to reach the interesting paths of the line processing and the overrides.
//
// Every expected value below was worked out by hand from the configuration
// and the nodelist line, and is written down per entry in the tables; the
// helpers only lay those values out in each file's format (the record
// fields at their offsets, the listing lines in their columns).  Nothing is
// derived from what the program writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace {

using e2e::dos;
using e2e::first_difference;

std::string format(const char* fmt, auto... args) {
    char buf[512];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

// ---------------------------------------------------------------------------
// The configuration.
//
// The first phone line stands before the node line, so its zone is -1 and
// it applies in every zone (it is met in zone 2).  After the node line the
// short forms take zone 1.
//
// Dial list, in order: 1-703- -> "" + rest; 1-800- -> "1-800-" + rest; the
// own-country rule (match "1", prefix "9,1"); abroad "9,011-" + number.
// Cost list, in order: 1-800 0/0, 1-703 5/7, 1-7 20/25, 1-212 20/20 (one
// number), 44 40/45; otherwise 10/10 in the own country, 50/50 abroad.
// Modem slots: V32 bit 0, HST bit 1 (it replaced H96), PEP bit 3.
const char kConfig[] =
    "; every output of the node files and listings\n"
    "phone 20/2 33-1-555-9999\n"
    "node 1:100/1\n"
    "nodelist\n"
    "nodash\n"
    "version6\n"
    "version5\n"
    "matrixprn\n"
    "fidotxt\n"
    "userlist\n"
    "report\n"
    "mylist mylist.lst\n"
    "pvtlist pvtlist.lst\n"
    "phone 1:100/3 1-703-555-0303\n"
    "phone 300/99 1-800-555-3099   ; zone 1 from the node line\n"
    "password 100/2 SeCrEtPw99\n"
    "password 1:100/0 HostPw\n"
    "password 100/4 Marlboro\n"
    "baud 1:100/4 19200\n"
    "cm 100/6\n"
    "cm 2:20/1\n"
    "modem 1 V32\n"
    "modem 2 H96\n"
    "modem 2 HST\n"
    "modem 4 PEP\n"
    "dial 9,/ 9,011-/\n"
    "    1-703-   /\n"
    "    1-800-   1-800-/\n"
    "end\n"
    "cost 10 50\n"
    "1-800 0 0\n"
    "1-703 5 7\n"
    "1-7 20 25\n"
    "1-212 20\n"
    "44 40 45\n"
    "end\n";

// ---------------------------------------------------------------------------
// The entries.

// What the node files hold for an entry (NODELIST.DAT, NODELIST.SYS and
// NODELIST.IDX).  `name` and `city` are the whole texts with underscores
// turned into blanks; each writer cuts them to its own field.  `phone` is
// the final dial string, without dashes (nodash).
struct Rec {
    int16_t net = 0, node = 0, msg_fee = 0;
    std::string name{}, phone{}, city{}, password{};
    int16_t call_cost = 0, hub_node = 0, baud = 0;
    uint8_t modem = 0;
    uint16_t flags = 0;
    int16_t idx_node = 0;  // node word of the NODELIST.IDX pair
};

enum class Page { none, same, fresh };  // not listed; listed; listed after a new page heading

// What the MATRIX listings show: name, city and baud come from the record.
struct Listed {
    Page page = Page::none;
    std::string type{};  // the normalised keyword, with its blank
    int16_t number = 0;
    std::string phone{}, sysop{}, flags{};  // phone as listed
};

struct Row {
    std::string line{};  // as in the nodelist file
    std::string bbs{};   // NODELIST.BBS line; empty when the line reaches no node file
    Rec rec{};
    Listed lst{};
};

// NODELIST.123 up to the end of zone 1.  The first line is the heading line
// and no entry.  Page counters of the listings are noted as "counter n":
// the first page heading (page 1) leaves the counter at 100, so the first
// entry starts page 2 and stands at counter 4.
std::vector<Row> zone1_rows() {
    return {
        {.line = ";A"},
        {.line = ";A Copyright 2024 by the Tarvex test network"},
        {.line = ";S Sysop notes are never listed"},
        {.line = ";a A lower-case a does not open the listings"},
        {.line = "  ;A Indented, so its second byte is a blank"},
        // Zone line: 1-703 costs 5/7, dial 1-703- leaves 555-0001; CM; V32
        // inside V32B.
        {.line = "Zone,1,Zone_One_Coordinator,Falls_Church_VA,Zack_Zoner,1-703-555-0001,9600,CM,XA,V32B",
         .bbs = "ZONE 1 5 9600 Zone_One_Coordinator 5550001 Falls_Church_VA",
         .rec = {.net = 1, .node = 0, .msg_fee = 7, .name = "Zone One Coordinator", .phone = "5550001",
                 .city = "Falls Church VA", .call_cost = 5, .baud = 9600, .modem = 1, .flags = 0x0018,
                 .idx_node = -1},
         .lst = {Page::fresh, "ZONE ", 1, "1-703-555-0001", "Zack Zoner", "CM,XA,V32B"}},  // counter 4, page 2
        // Node of the zone's own net 1: 1-800 costs 0/0 and keeps its digits.
        {.line = ",2,Zone_Gate,Falls_Church_VA,Gail_Gate,1-800-555-0002,2400,XA",
         .bbs = "2 0 2400 Zone_Gate 18005550002 Falls_Church_VA",
         .rec = {.net = 1, .node = 2, .name = "Zone Gate", .phone = "18005550002", .city = "Falls Church VA",
                 .baud = 2400, .idx_node = 2},
         .lst = {Page::same, "", 2, "1-800-555-0002", "Gail Gate", "XA"}},  // 5
        // 1-804 matches only the own-country rule: 9,1-804-..., costs 10/10.
        {.line = "Region,10,Region_Ten,Richmond_VA,Rita_Region,1-804-555-0010,9600,CM,XA",
         .bbs = "REGION 10 10 9600 Region_Ten 9,18045550010 Richmond_VA",
         .rec = {.net = 10, .node = 0, .msg_fee = 10, .name = "Region Ten", .phone = "9,18045550010",
                 .city = "Richmond VA", .call_cost = 10, .baud = 9600, .flags = 0x0014, .idx_node = -1},
         .lst = {Page::same, "REGION ", 10, "1-804-555-0010", "Rita Region", "CM,XA"}},  // 6
        // No phone directly under a region line: dropped.
        {.line = "Pvt,11,Region_Private,Richmond_VA,Ray_Private,-Unpublished-,2400,XA"},
        {.line = "Down,12,Gone_BBS,Richmond_VA,Dan_Down,1-804-555-0012,2400,XA"},
        // A city of 10 characters with a password of 6 (1:100/0): in NODELIST.SYS the
        // password starts right behind the city's zero.
        {.line = "Host,100,Net_100_Host,Alexandria,Hal_Host,1-703-555-0100,9600,CM,XA,HST",
         .bbs = "HOST 100 5 9600 Net_100_Host 5550100 Alexandria",
         .rec = {.net = 100, .node = 0, .msg_fee = 7, .name = "Net 100 Host", .phone = "5550100",
                 .city = "Alexandria", .password = "hostpw", .call_cost = 5, .baud = 9600, .modem = 2,
                 .flags = 0x0012, .idx_node = 0},
         .lst = {Page::same, "HOST ", 100, "1-703-555-0100", "Hal Host", "CM,XA,HST"}},  // 7
        // V32B and HST: modem type 3; no CM anywhere in the flags.
        {.line = ",1,Own_System,Alexandria,Oscar_Owner,1-703-555-0101,9600,XA,V32B,HST",
         .bbs = "1 5 9600 Own_System 5550101 Alexandria",
         .rec = {.net = 100, .node = 1, .msg_fee = 7, .name = "Own System", .phone = "5550101", .city = "Alexandria",
                 .call_cost = 5, .baud = 9600, .modem = 3, .idx_node = 1},
         .lst = {Page::same, "", 1, "1-703-555-0101", "Oscar Owner", "XA,V32B,HST"}},  // 8
        // Pvt: redirected to the host's phone and given its flags (CM, HST),
        // baud 9600 and call cost 5 as both costs; password cut to 8.
        {.line = "Pvt,2,Private_BBS,Alexandria,Paula_Pvt,-Unpublished-,2400,XA",
         .bbs = "2 5 9600 Private_BBS 5550100 Alexandria",
         .rec = {.net = 100, .node = 2, .msg_fee = 5, .name = "Private BBS", .phone = "5550100", .city = "Alexandria",
                 .password = "secretpw", .call_cost = 5, .baud = 9600, .modem = 2, .flags = 0x0010,
                 .idx_node = 2}},
        // Hold with a phone override: kept with the override's number,
        // dialled by the 1-703- rule; listed with the phone of the nodelist.
        {.line = "Hold,3,Held_BBS,Alexandria,Harry_Hold,1-703-555-0103,2400,XA",
         .bbs = "3 5 2400 Held_BBS 5550303 Alexandria",
         .rec = {.net = 100, .node = 3, .msg_fee = 7, .name = "Held BBS", .phone = "5550303", .city = "Alexandria",
                 .call_cost = 5, .baud = 2400, .idx_node = 3},
         .lst = {Page::same, "", 3, "1-703-555-0103", "Harry Hold", "XA"}},  // 9
        // Baud override 19200, capped to 9600; PEP is bit 3.  The city has 34
        // characters: NODELIST.DAT keeps 29, NODELIST.SYS all 34, its zero at
        // offset 102 and only "marlb" of the password at 103 to 107.
        {.line = ",4,Fast_BBS,Upper_Marlboro_and_Greater_Suburbs,Fay_Fast,1-703-555-0104,2400,XA,PEP",
         .bbs = "4 5 9600 Fast_BBS 5550104 Upper_Marlboro_and_Greater_Suburbs",
         .rec = {.net = 100, .node = 4, .msg_fee = 7, .name = "Fast BBS", .phone = "5550104",
                 .city = "Upper Marlboro and Greater Suburbs", .password = "marlboro", .call_cost = 5, .baud = 9600,
                 .modem = 8, .idx_node = 4},
         .lst = {Page::same, "", 4, "1-703-555-0104", "Fay Fast", "XA,PEP"}},  // 10
        // Hold with a real phone and no override: redirected like a Pvt.
        {.line = "Hold,5,Holding_BBS,Alexandria,Hank_Holder,1-703-555-0105,2400,XA",
         .bbs = "5 5 9600 Holding_BBS 5550100 Alexandria",
         .rec = {.net = 100, .node = 5, .msg_fee = 5, .name = "Holding BBS", .phone = "5550100",
                 .city = "Alexandria", .call_cost = 5, .baud = 9600, .modem = 2, .flags = 0x0010, .idx_node = 5}},
        // A name of 40 characters; baud 14400 capped; CM from the cm line
        // only; H96 no longer is a modem string.
        {.line = ",6,The_Very_Long_Board_Name_of_Carl_Cms_BBS,Alexandria,Carl_Cm,1-703-555-0106,14400,XA,H96",
         .bbs = "6 5 9600 The_Very_Long_Board_Name_of_Carl_Cms_BBS 5550106 Alexandria",
         .rec = {.net = 100, .node = 6, .msg_fee = 7, .name = "The Very Long Board Name of Carl Cms BBS",
                 .phone = "5550106", .city = "Alexandria", .call_cost = 5, .baud = 9600, .flags = 0x0010,
                 .idx_node = 6},
         .lst = {Page::same, "", 6, "1-703-555-0106", "Carl Cm", "XA,H96"}},  // 11
        // Hub 50 and its nodes carry hub number 50.
        {.line = "Hub,50,Hub_Fifty,Arlington_VA,Hugo_Hub,1-703-555-0150,9600,XA,V32B",
         .bbs = "HUB 50 5 9600 Hub_Fifty 5550150 Arlington_VA",
         .rec = {.net = 100, .node = 50, .msg_fee = 7, .name = "Hub Fifty", .phone = "5550150",
                 .city = "Arlington VA", .call_cost = 5, .hub_node = 50, .baud = 9600, .modem = 1, .flags = 0x0001,
                 .idx_node = 50},
         .lst = {Page::same, "HUB ", 50, "1-703-555-0150", "Hugo Hub", "XA,V32B"}},  // 12
        // 1-212: the one-number cost rule (20/20), then the own-country rule.
        {.line = ",51,Hub_Node,Arlington_VA,Nina_Node,1-212-555-0151,2400,XA,MO",
         .bbs = "51 20 2400 Hub_Node 9,12125550151 Arlington_VA",
         .rec = {.net = 100, .node = 51, .msg_fee = 20, .name = "Hub Node", .phone = "9,12125550151",
                 .city = "Arlington VA", .call_cost = 20, .hub_node = 50, .baud = 2400, .idx_node = 51},
         .lst = {Page::same, "", 51, "1-212-555-0151", "Nina Node", "XA,MO"}},  // 13
        // Redirected to the hub: its phone, flags (V32B), baud and cost.
        {.line = "Pvt,52,Hub_Private,Arlington_VA,Pat_Hidden,-Unpublished-,2400,",
         .bbs = "52 5 9600 Hub_Private 5550150 Arlington_VA",
         .rec = {.net = 100, .node = 52, .msg_fee = 5, .name = "Hub Private", .phone = "5550150",
                 .city = "Arlington VA", .call_cost = 5, .hub_node = 50, .baud = 9600, .modem = 1, .idx_node = 52}},
        // A point ends the hub's numbering.  1-713: the rule 1-703 does not
        // fit, 1-7 does (20/25).
        {.line = "Point,1,Point_One,Arlington_VA,Polly_Point,1-713-555-0161,2400,XA",
         .bbs = "POINT 1 20 2400 Point_One 9,17135550161 Arlington_VA",
         .rec = {.net = 100, .node = 1, .msg_fee = 25, .name = "Point One", .phone = "9,17135550161",
                 .city = "Arlington VA", .call_cost = 20, .baud = 2400, .flags = 0x1000, .idx_node = 1},
         .lst = {Page::same, "POINT ", 1, "1-713-555-0161", "Polly Point", "XA"}},  // 14
        {.line = ",53,After_Point,Arlington_VA,Otto_After,1-703-555-0153,2400,XA,WZ",
         .bbs = "53 5 2400 After_Point 5550153 Arlington_VA",
         .rec = {.net = 100, .node = 53, .msg_fee = 7, .name = "After Point", .phone = "5550153",
                 .city = "Arlington VA", .call_cost = 5, .baud = 2400, .idx_node = 53},
         .lst = {Page::same, "", 53, "1-703-555-0153", "Otto After", "XA,WZ"}},  // 15
        // The last coordinator line kept before the dropped host 200.
        {.line = "Hub,60,Hub_Sixty,Arlington_VA,Hilda_Hub,1-800-555-0160,2400,XA,WK",
         .bbs = "HUB 60 0 2400 Hub_Sixty 18005550160 Arlington_VA",
         .rec = {.net = 100, .node = 60, .name = "Hub Sixty", .phone = "18005550160", .city = "Arlington VA",
                 .hub_node = 60, .baud = 2400, .flags = 0x0001, .idx_node = 60},
         .lst = {Page::same, "HUB ", 60, "1-800-555-0160", "Hilda Hub", "XA,WK"}},  // 16
        // Host without a phone: dropped, but net 200 goes on.
        {.line = "Host,200,Net_200_Host,Baltimore_MD,Uma_Unlisted,-Unpublished-,9600,CM"},
        // Redirected to hub 60 of the previous net (phone, flags XA,WK, baud
        // 2400, cost 0); hub number 0, the last level read being the host.
        {.line = "Pvt,201,Net200_Private,Baltimore_MD,Vic_Private,-Unpublished-,2400,",
         .bbs = "201 0 2400 Net200_Private 18005550160 Baltimore_MD",
         .rec = {.net = 200, .node = 201, .name = "Net200 Private", .phone = "18005550160", .city = "Baltimore MD",
                 .baud = 2400, .idx_node = 201}},
        {.line = ",202,Net200_Node,Baltimore_MD,Oscar_Owner,1-410-555-0202,2400,XA",
         .bbs = "202 10 2400 Net200_Node 9,14105550202 Baltimore_MD",
         .rec = {.net = 200, .node = 202, .msg_fee = 10, .name = "Net200 Node", .phone = "9,14105550202",
                 .city = "Baltimore MD", .call_cost = 10, .baud = 2400, .idx_node = 202},
         .lst = {Page::same, "", 202, "1-410-555-0202", "Oscar Owner", "XA"}},  // 17
        {.line = "Host,300,Net_300_Host,Towson_MD,Tom_Towson,1-410-555-0300,9600,XA",
         .bbs = "HOST 300 10 9600 Net_300_Host 9,14105550300 Towson_MD",
         .rec = {.net = 300, .node = 0, .msg_fee = 10, .name = "Net 300 Host", .phone = "9,14105550300",
                 .city = "Towson MD", .call_cost = 10, .baud = 9600, .flags = 0x0002, .idx_node = 0},
         .lst = {Page::same, "HOST ", 300, "1-410-555-0300", "Tom Towson", "XA"}},  // 18: no break below 40
        // Pvt with a phone override: kept, listed with -Unpublished-.
        {.line = "Pvt,99,Pvt_With_Phone,Towson_MD,Olga_Override,-Unpublished-,2400,XA",
         .bbs = "99 0 2400 Pvt_With_Phone 18005553099 Towson_MD",
         .rec = {.net = 300, .node = 99, .name = "Pvt With Phone", .phone = "18005553099", .city = "Towson MD",
                 .baud = 2400, .idx_node = 99},
         .lst = {Page::same, "", 99, "-Unpublished-", "Olga Override", "XA"}},  // 19
    };
}

// Filler nodes 1 to 75 of net 300, each dialled by the own-country rule and
// costing 10/10.  Node i stands at counter 19 + i: nodes 1 to 40 fill page 2
// up to counter 59, node 41 reaches 60 and opens page 3 (counter 4), node 75
// stands at counter 38.
constexpr int kFillers = 75;

Row filler(int i) {
    const auto node = static_cast<int16_t>(i);
    return {.line = format(",%d,Filler_%03d,Towson_MD,Sam_S%03d,1-410-555-3%03d,2400,XA", i, i, i, i),
            .bbs = format("%d 10 2400 Filler_%03d 9,14105553%03d Towson_MD", i, i, i),
            .rec = {.net = 300, .node = node, .msg_fee = 10, .name = format("Filler %03d", i),
                    .phone = format("9,14105553%03d", i), .city = "Towson MD", .call_cost = 10, .baud = 2400,
                    .idx_node = node},
            .lst = {i == 41 ? Page::fresh : Page::same, "", node, format("1-410-555-3%03d", i),
                    format("Sam S%03d", i), "XA"}};
}

// mylist.lst, merged at the end of zone 1 (before the Zone 2 line).  It
// starts in net 1 of the own zone; its first line is an entry.
std::vector<Row> mylist_rows() {
    return {
        {.line = ",7,Mylist_Seven,Springfield_VA,Mona_Mine,1-703-555-0107,9600,XA,CM",
         .bbs = "7 5 9600 Mylist_Seven 5550107 Springfield_VA",
         .rec = {.net = 1, .node = 7, .msg_fee = 7, .name = "Mylist Seven", .phone = "5550107",
                 .city = "Springfield VA", .call_cost = 5, .baud = 9600, .flags = 0x0010, .idx_node = 7},
         .lst = {Page::same, "", 7, "1-703-555-0107", "Mona Mine", "XA,CM"}},  // page 3, counter 39
        {.line = ";A Mylist comment, never copied to a listing"},
        // Counter 40: a host opens page 4.
        {.line = "Host,400,Net_400_Host,Springfield_VA,Hector_Host,1-703-555-0400,9600,XA",
         .bbs = "HOST 400 5 9600 Net_400_Host 5550400 Springfield_VA",
         .rec = {.net = 400, .node = 0, .msg_fee = 7, .name = "Net 400 Host", .phone = "5550400",
                 .city = "Springfield VA", .call_cost = 5, .baud = 9600, .flags = 0x0002, .idx_node = 0},
         .lst = {Page::fresh, "HOST ", 400, "1-703-555-0400", "Hector Host", "XA"}},  // page 4, counter 4
        {.line = ",1,Net_400_Node,Springfield_VA,Mona_Mine,1-703-555-0401,2400,XA",
         .bbs = "1 5 2400 Net_400_Node 5550401 Springfield_VA",
         .rec = {.net = 400, .node = 1, .msg_fee = 7, .name = "Net 400 Node", .phone = "5550401",
                 .city = "Springfield VA", .call_cost = 5, .baud = 2400, .idx_node = 1},
         .lst = {Page::same, "", 1, "1-703-555-0401", "Mona Mine", "XA"}},  // 5
        {.line = "Pvt,2,Net_400_Pvt,Springfield_VA,Mel_Mine,-Unpublished-,2400,",
         .bbs = "2 5 9600 Net_400_Pvt 5550400 Springfield_VA",
         .rec = {.net = 400, .node = 2, .msg_fee = 5, .name = "Net 400 Pvt", .phone = "5550400",
                 .city = "Springfield VA", .call_cost = 5, .baud = 9600, .idx_node = 2}},
    };
}

// pvtlist.lst, merged behind mylist.lst: in the node files, never listed.
std::vector<Row> pvtlist_rows() {
    return {
        {.line = ";A Private comment, never copied to a listing"},
        // An ordinary entry numbered 0: index node word -1.
        {.line = ",0,Pvt_List_Zero,Fairfax_VA,Zoe_Zero,1-703-555-0500,2400,XA",
         .bbs = "0 5 2400 Pvt_List_Zero 5550500 Fairfax_VA",
         .rec = {.net = 1, .node = 0, .msg_fee = 7, .name = "Pvt List Zero", .phone = "5550500", .city = "Fairfax VA",
                 .call_cost = 5, .baud = 2400, .idx_node = -1}},
        {.line = "Host,500,Pvt_Net_500,Fairfax_VA,Pia_Private,1-703-555-0500,9600,CM,XA",
         .bbs = "HOST 500 5 9600 Pvt_Net_500 5550500 Fairfax_VA",
         .rec = {.net = 500, .node = 0, .msg_fee = 7, .name = "Pvt Net 500", .phone = "5550500", .city = "Fairfax VA",
                 .call_cost = 5, .baud = 9600, .flags = 0x0012, .idx_node = 0}},
        // Abroad: cost rule 44 (40/45), then the international step.
        {.line = ",1,Pvt_Net_Node,Fairfax_VA,Pete_Pvtlist,44-20-555-0501,2400,XA",
         .bbs = "1 40 2400 Pvt_Net_Node 9,01144205550501 Fairfax_VA",
         .rec = {.net = 500, .node = 1, .msg_fee = 45, .name = "Pvt Net Node", .phone = "9,01144205550501",
                 .city = "Fairfax VA", .call_cost = 40, .baud = 2400, .idx_node = 1}},
        {.line = "Pvt,2,Pvt_Net_Private,Fairfax_VA,Penny_Pvtlist,-Unpublished-,2400,",
         .bbs = "2 5 9600 Pvt_Net_Private 5550500 Fairfax_VA",
         .rec = {.net = 500, .node = 2, .msg_fee = 5, .name = "Pvt Net Private", .phone = "5550500",
                 .city = "Fairfax VA", .call_cost = 5, .baud = 9600, .flags = 0x0010, .idx_node = 2}},
        // HST, V32B and PEP: modem type 1 + 2 + 8.
        {.line = ",3,Pvt_Hst_Node,Fairfax_VA,Quinn_Quick,1-703-555-0503,9600,XA,HST,V32B,PEP",
         .bbs = "3 5 9600 Pvt_Hst_Node 5550503 Fairfax_VA",
         .rec = {.net = 500, .node = 3, .msg_fee = 7, .name = "Pvt Hst Node", .phone = "5550503", .city = "Fairfax VA",
                 .call_cost = 5, .baud = 9600, .modem = 11, .idx_node = 3}},
        {.line = ",4,Pvt_Weekend,Fairfax_VA,Wendy_Weekend,1-703-555-0504,1200,WK,WE,DA,MO",
         .bbs = "4 5 1200 Pvt_Weekend 5550504 Fairfax_VA",
         .rec = {.net = 500, .node = 4, .msg_fee = 7, .name = "Pvt Weekend", .phone = "5550504", .city = "Fairfax VA",
                 .call_cost = 5, .baud = 1200, .idx_node = 4}},
        {.line = ",5,Pvt_Xp_Node,Fairfax_VA,Xavier_Express,1-703-555-0505,300,XP,V34",
         .bbs = "5 5 300 Pvt_Xp_Node 5550505 Fairfax_VA",
         .rec = {.net = 500, .node = 5, .msg_fee = 7, .name = "Pvt Xp Node", .phone = "5550505", .city = "Fairfax VA",
                 .call_cost = 5, .baud = 300, .idx_node = 5}},
    };
}

// Zone 2, a foreign zone, behind the merged files; page 4 goes on at
// counter 6.
std::vector<Row> zone2_rows() {
    return {
        {.line = "Zone,2,Zone_Two_Coordinator,London_UK,Zelda_Zwei,44-71-555-0002,9600,CM,XA",
         .bbs = "ZONE 2 40 9600 Zone_Two_Coordinator 9,01144715550002 London_UK",
         .rec = {.net = 2, .node = 0, .msg_fee = 45, .name = "Zone Two Coordinator", .phone = "9,01144715550002",
                 .city = "London UK", .call_cost = 40, .baud = 9600, .flags = 0x0018, .idx_node = -1},
         .lst = {Page::same, "ZONE ", 2, "44-71-555-0002", "Zelda Zwei", "CM,XA"}},  // 6
        {.line = ",1,Zone_Two_Node,London_UK,Nigel_Node,44-71-555-0021,19200,XA,CM",
         .bbs = "1 40 9600 Zone_Two_Node 9,01144715550021 London_UK",
         .rec = {.net = 2, .node = 1, .msg_fee = 45, .name = "Zone Two Node", .phone = "9,01144715550021",
                 .city = "London UK", .call_cost = 40, .baud = 9600, .flags = 0x0010, .idx_node = 1},
         .lst = {Page::same, "", 1, "44-71-555-0021", "Nigel Node", "XA,CM"}},  // 7
        // 33 has no cost rule: 50/50 abroad.
        {.line = "Host,20,Net_20_Host,Paris_FR,Pierre_Hote,33-1-555-0020,9600,XA",
         .bbs = "HOST 20 50 9600 Net_20_Host 9,0113315550020 Paris_FR",
         .rec = {.net = 20, .node = 0, .msg_fee = 50, .name = "Net 20 Host", .phone = "9,0113315550020",
                 .city = "Paris FR", .call_cost = 50, .baud = 9600, .flags = 0x0002, .idx_node = 0},
         .lst = {Page::same, "HOST ", 20, "33-1-555-0020", "Pierre Hote", "XA"}},  // 8
        // CM from "cm 2:20/1"; a sysop of three words.
        {.line = ",1,Paris_BBS,Paris_FR,Jean_Luc_Picard,33-1-555-0201,2400,XA",
         .bbs = "1 50 2400 Paris_BBS 9,0113315550201 Paris_FR",
         .rec = {.net = 20, .node = 1, .msg_fee = 50, .name = "Paris BBS", .phone = "9,0113315550201",
                 .city = "Paris FR", .call_cost = 50, .baud = 2400, .flags = 0x0010, .idx_node = 1},
         .lst = {Page::same, "", 1, "33-1-555-0201", "Jean Luc Picard", "XA"}},  // 9
        // The any-zone override: kept, and an overridden phone gets no
        // international step.
        {.line = "Pvt,2,Paris_Pvt,Paris_FR,Marie_Cache,-Unpublished-,2400,XA",
         .bbs = "2 50 2400 Paris_Pvt 3315559999 Paris_FR",
         .rec = {.net = 20, .node = 2, .msg_fee = 50, .name = "Paris Pvt", .phone = "3315559999", .city = "Paris FR",
                 .call_cost = 50, .baud = 2400, .idx_node = 2},
         .lst = {Page::same, "", 2, "-Unpublished-", "Marie Cache", "XA"}},  // 10
        // Redirected to the host: the international step on its phone.
        {.line = "Pvt,3,Paris_Hidden,Paris_FR,Luc_Cache,-Unpublished-,2400,",
         .bbs = "3 50 9600 Paris_Hidden 9,0113315550020 Paris_FR",
         .rec = {.net = 20, .node = 3, .msg_fee = 50, .name = "Paris Hidden", .phone = "9,0113315550020",
                 .city = "Paris FR", .call_cost = 50, .baud = 9600, .idx_node = 3}},
    };
}

const char kHeadingLine[] = ";A Test: Tarvex Nodelist for Friday -- Day number 123 : 45678";
// The line from its last colon on becomes "-- Page"; the headings take it
// from its fourth character.
const char kTxtHeading[] = "Test: Tarvex Nodelist for Friday -- Day number 123 -- Page";
const char kPrnHeading[] = "Bulletin Board Listing from Test: Tarvex Nodelist for Friday -- Day number 123 -- Page";

// Sysops in the order of FIDOUSER.LST (names compared byte by byte), each
// with the address of its best-scored line.  Two names have two lines:
// Owner, Oscar at 100/1 (score 8000 + 2100 + 1200 = 11300) beats 200/202
// (8000 + 2200 + 300 = 10500); Mine, Mona at 1/7 (8000 + 250 + 1200 + 2500
// for CM = 11950) beats 400/1 (8000 + 2400 + 300 = 10700), although the net
// text 400 would come first on a tie.  Zone 2 shows as zone:net.
struct Sysop {
    std::string key, where;
    int node;
};

std::vector<Sysop> sysop_list() {
    std::vector<Sysop> all = {
        {"After, Otto", "100", 53},      {"Cache, Luc", "2:20", 3},    {"Cache, Marie", "2:20", 2},
        {"Cm, Carl", "100", 6},          {"Express, Xavier", "500", 5}, {"Fast, Fay", "100", 4},
        {"Gate, Gail", "1", 2},          {"Hidden, Pat", "100", 52},   {"Hold, Harry", "100", 3},
        {"Holder, Hank", "100", 5},      {"Mine, Mel", "400", 2},      {"Mine, Mona", "1", 7},
        {"Node, Nigel", "2:2", 1},       {"Node, Nina", "100", 51},    {"Override, Olga", "300", 99},
        {"Owner, Oscar", "100", 1},      {"Picard, Jean Luc", "2:20", 1}, {"Point, Polly", "100", 1},
        {"Private, Vic", "200", 201},    {"Pvt, Paula", "100", 2},     {"Pvtlist, Penny", "500", 2},
        {"Pvtlist, Pete", "500", 1},     {"Quick, Quinn", "500", 3},
    };
    for (int i = 1; i <= kFillers; ++i) all.push_back({format("S%03d, Sam", i), "300", i});
    all.push_back({"Weekend, Wendy", "500", 4});
    all.push_back({"Zero, Zoe", "1", 0});
    return all;
}

// What the console shows.  Entry lines total 115 (comments and the heading
// line are not entries); dropped: the Pvt under the region, the Down line
// and host 200; redirected: seven Pvt and Hold entries.
const char kConsole[] =
    "Processing Configuration File 'TARVEX.CFG'\n"
    "\nProcessing Nodelist File 'NODELIST.123'\n"
    "\rZone  1, Region  1, Net     1"
    "\rZone  1, Region 10, Net    10"
    "\rZone  1, Region 10, Net   100"
    "\rZone  1, Region 10, Net   200"
    "\rZone  1, Region 10, Net   300"
    "\nAdding Nodelist File 'mylist.lst' to Zone 1\n"
    "\rZone  1, Region  1, Net   400"
    "\nAdding Nodelist File 'pvtlist.lst' to Zone 1\n"
    "\rZone  1, Region  1, Net   500"
    "\nReturning to finish file 'NODELIST.123'\n"
    "\rZone  2, Region  2, Net     2"
    "\rZone  2, Region  2, Net    20"
    "\rProcessing Completed Without Errors.\n\n"
    "Network Size Report:\n\n"
    "Total Nodes Processed        = 115\n"
    "Nodes Deleted (Down)         = 3\n"
    "Nodes ReDirected to Host/Hub = 7\n"
    "---------------------------------------\n"
    "Total Nodes Open for mail    = 105\n"
    "Zone Coordinators Listed     = 2\n"
    "Regional Coordinators Listed = 1\n"
    "Network Coordinators Listed  = 6\n"
    "Hub Coordinators Listed      = 2\n"
    "=======================================\n"
    "Total Independent Nodes      = 94\n\n"
    "Sorting SYSOP names.\n"
    "\nDeleting duplicate SYSOP names.\n"
    "\r100"
    "\r100 Unique SYSOP names found in nodelist.\n";

// ---------------------------------------------------------------------------
// Layout helpers: each file's format, filled with the values above.

std::vector<Row> zone1_with_fillers() {
    std::vector<Row> rows = zone1_rows();
    for (int i = 1; i <= kFillers; ++i) rows.push_back(filler(i));
    return rows;
}

std::string file_text(const std::vector<Row>& rows) {
    std::string s;
    for (const Row& r : rows) s += r.line + "\n";
    return dos(s);
}

// Rows in the order the entries are processed: zone 1, the merged files,
// zone 2.
std::vector<Row> processing_order() {
    std::vector<Row> all;
    for (auto part : {zone1_with_fillers(), mylist_rows(), pvtlist_rows(), zone2_rows()})
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

std::vector<Row> kept(const std::vector<Row>& rows) {
    std::vector<Row> out;
    for (const Row& r : rows)
        if (!r.bbs.empty()) out.push_back(r);
    return out;
}

std::string expected_bbs() {
    std::string s;
    for (const Row& r : kept(processing_order())) s += r.bbs + "\n";
    return dos(s);
}

// Both listings have the same pages: the first page heading, the opening
// comments (from their third character), then the entries with a page
// heading where the table says so.
std::string expected_matrix(bool prn) {
    const char* heading = prn ? kPrnHeading : kTxtHeading;
    const char* titles =
        prn ? "Type       Node Board's Name         Phone Number         City                      "
              "Sysop's Name         Baud Flags\n"
              "~~~~       ~~~~ ~~~~~~~~~~~~         ~~~~~~~~~~~~         ~~~~                      "
              "~~~~~~~~~~~~         ~~~~ ~~~~~\n"
              "\n"
            : "Type       Node Board's Name         Phone Number      City                Baud\n"
              "~~~~       ~~~~ ~~~~~~~~~~~~         ~~~~~~~~~~~~      ~~~~                ~~~~\n";
    int page = 1;
    std::string s = format("%s %d\n\n", heading, page);
    s += "\n";                                            // ";A"
    s += " Copyright 2024 by the Tarvex test network\n";  // ";A Copyright ..."
    for (const Row& r : processing_order()) {
        const Listed& l = r.lst;
        if (l.page == Page::none) continue;
        if (l.page == Page::fresh) s += "\f\n" + format("%s %d\n", heading, ++page) + titles;
        const char* type = l.type.c_str();
        const char* name = r.rec.name.c_str();
        const char* city = r.rec.city.c_str();
        if (prn)
            s += format("%-10.10s %4d %-20.20s %-20.20s %-25.25s %-20.20s %4d %-20.20s\n", type, l.number, name,
                        l.phone.c_str(), city, l.sysop.c_str(), r.rec.baud, l.flags.c_str());
        else
            s += format("%-10.10s %4d %-20.20s %-17.17s %-19.19s %4d\n", type, l.number, name, l.phone.c_str(), city,
                        r.rec.baud);
    }
    return dos(s);
}

std::string expected_fidouser() {
    std::string s;
    for (const Sysop& u : sysop_list()) s += format("%-40.40s%13.13s/%-6d\n", u.key.c_str(), u.where.c_str(), u.node);
    return dos(s);
}

using Bytes = std::string;

void put16(Bytes& b, size_t at, int v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// Copies at most `max` characters of `s` to `at`; the rest stays zero.
size_t put_text(Bytes& b, size_t at, const std::string& s, size_t max) {
    const size_t n = std::min(s.size(), max);
    b.replace(at, n, s, 0, n);
    return n;
}

// NODELIST.DAT: net 0, node 2, msg_fee 4, name 6 (33), phone 40 (39),
// city 80 (29), password 110 (8), call_cost 118, hub_node 120, baud/300 122,
// modem 123, flags 124, reserved 126.
Bytes dat_record(const Rec& r) {
    Bytes b(128, '\0');
    put16(b, 0, r.net);
    put16(b, 2, r.node);
    put16(b, 4, r.msg_fee);
    put_text(b, 6, r.name, 33);
    put_text(b, 40, r.phone, 39);
    put_text(b, 80, r.city, 29);
    put_text(b, 110, r.password, 8);
    put16(b, 118, r.call_cost);
    put16(b, 120, r.hub_node);
    b[122] = static_cast<char>(r.baud / 300);
    b[123] = static_cast<char>(r.modem);
    put16(b, 124, r.flags);
    return b;
}

// NODELIST.SYS: node 0, net 2, call_cost 4, baud 6, name 8 (19), phone 28
// (39), city 68 (39) with the password's 8 bytes behind its zero, as far as
// they fit before offset 108.
Bytes sys_record(const Rec& r) {
    Bytes b(108, '\0');
    put16(b, 0, r.node);
    put16(b, 2, r.net);
    put16(b, 4, r.call_cost);
    put16(b, 6, r.baud);
    put_text(b, 8, r.name, 19);
    put_text(b, 28, r.phone, 39);
    const size_t pw_at = 68 + put_text(b, 68, r.city, 39) + 1;
    put_text(b, pw_at, r.password, 108 - pw_at);
    return b;
}

Bytes dat_header() {
    Bytes b(128, '\0');
    put16(b, 0, -1);
    put16(b, 2, 6);
    put_text(b, 6, "Tarvex", 33);
    put_text(b, 80, "Tarvex 1.01", 29);
    return b;
}

Bytes sys_header() {
    Bytes b(108, '\0');
    put16(b, 0, 5);
    put16(b, 2, -1);
    put_text(b, 8, "Tarvex", 19);
    put_text(b, 68, "Tarvex 1.01", 39);
    return b;
}

Bytes idx_pair(int node_word, int net) {
    Bytes b(4, '\0');
    put16(b, 0, node_word);
    put16(b, 2, net);
    return b;
}

int word_at(const std::string& file, size_t at) {
    return static_cast<int16_t>(static_cast<uint8_t>(file[at]) | static_cast<uint8_t>(file[at + 1]) << 8);
}

// Every byte of [from, to) behind the first zero byte of the range is zero.
bool zero_after_text(const std::string& file, size_t from, size_t to) {
    size_t i = from;
    while (i < to && file[i] != '\0') ++i;
    for (; i < to; ++i)
        if (file[i] != '\0') return false;
    return true;
}

// ---------------------------------------------------------------------------
// The run, made once for all the checks below.

class Outputs : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<e2e::TempDir>();
        dir_->write("tarvex.cfg", kConfig);
        // A Ctrl-Z ends the nodelist: the line behind it is never read.
        dir_->write("NODELIST.123", dos(std::string(kHeadingLine) + "\n") + file_text(zone1_with_fillers()) +
                                        file_text(zone2_rows()) + "\x1A" +
                                        dos("Zone,3,Never_Read,Nowhere,No_One,1-555-0003,9600\n"));
        dir_->write("mylist.lst", file_text(mylist_rows()));
        dir_->write("pvtlist.lst", file_text(pvtlist_rows()));
        result_ = e2e::run_tarvex(*dir_, {});
    }
    static void TearDownTestSuite() { dir_.reset(); }

    static const e2e::TempDir& dir() { return *dir_; }
    static const e2e::Result& result() { return result_; }

private:
    static std::unique_ptr<e2e::TempDir> dir_;
    static e2e::Result result_;
};

std::unique_ptr<e2e::TempDir> Outputs::dir_;
e2e::Result Outputs::result_;

TEST_F(Outputs, ConsoleShowsProgressMergingReportAndSysopCount) {
    EXPECT_EQ(result().status, 0);
    EXPECT_EQ(result().out, kConsole) << first_difference(kConsole, result().out);
}

TEST_F(Outputs, OnlyTheFinishedOutputsAreLeft) {
    // FIDOUSER.$$1 went on to FIDOUSER.LST and was deleted.
    EXPECT_EQ(dir().files(), (std::vector<std::string>{"FIDOUSER.LST", "MATRIX.PRN", "MATRIX.TXT", "NODELIST.123",
                                                       "NODELIST.BBS", "NODELIST.DAT", "NODELIST.IDX", "NODELIST.SYS",
                                                       "mylist.lst", "pvtlist.lst", "tarvex.cfg"}));
}

TEST_F(Outputs, NodelistBbsHasEveryEntryOfTheNodeFiles) {
    const std::string expected = expected_bbs();
    EXPECT_EQ(dir().read("NODELIST.BBS"), expected) << first_difference(expected, dir().read("NODELIST.BBS"));
}

TEST_F(Outputs, MatrixPrn) {
    const std::string expected = expected_matrix(true);
    EXPECT_EQ(dir().read("MATRIX.PRN"), expected) << first_difference(expected, dir().read("MATRIX.PRN"));
}

TEST_F(Outputs, MatrixTxt) {
    const std::string expected = expected_matrix(false);
    EXPECT_EQ(dir().read("MATRIX.TXT"), expected) << first_difference(expected, dir().read("MATRIX.TXT"));
}

TEST_F(Outputs, NodelistDat) {
    Bytes expected = dat_header();
    for (const Row& r : kept(processing_order())) expected += dat_record(r.rec);
    EXPECT_EQ(dir().read("NODELIST.DAT"), expected) << first_difference(expected, dir().read("NODELIST.DAT"));
}

TEST_F(Outputs, NodelistSys) {
    Bytes expected = sys_header();
    for (const Row& r : kept(processing_order())) expected += sys_record(r.rec);
    EXPECT_EQ(dir().read("NODELIST.SYS"), expected) << first_difference(expected, dir().read("NODELIST.SYS"));
}

TEST_F(Outputs, NodelistIdxSharedWithTheVersion6Header) {
    Bytes expected = idx_pair(6, -1);
    for (const Row& r : kept(processing_order())) expected += idx_pair(r.rec.idx_node, r.rec.net);
    EXPECT_EQ(dir().read("NODELIST.IDX"), expected) << first_difference(expected, dir().read("NODELIST.IDX"));
}

TEST_F(Outputs, NodeFilesHoldTheSameNumberOfRecords) {
    // 115 entry lines, 3 dropped: 112 records behind the header.
    const size_t dat = dir().read("NODELIST.DAT").size();
    const size_t sys = dir().read("NODELIST.SYS").size();
    const size_t idx = dir().read("NODELIST.IDX").size();
    EXPECT_EQ(dat % 128, 0u);
    EXPECT_EQ(sys % 108, 0u);
    EXPECT_EQ(idx % 4, 0u);
    EXPECT_EQ(dat / 128, 113u);
    EXPECT_EQ(sys / 108, 113u);
    EXPECT_EQ(idx / 4, 113u);
}

// The layout of a few records checked at fixed offsets, and every record's
// unused bytes: the rest of each text field behind its zero, the reserved
// word, the tail of a NODELIST.SYS record behind the password.
TEST_F(Outputs, RecordFieldsAtTheirOffsetsAndUnusedBytesZero) {
    const std::string dat = dir().read("NODELIST.DAT");
    const std::string sys = dir().read("NODELIST.SYS");
    ASSERT_EQ(dat.size(), 113u * 128);
    ASSERT_EQ(sys.size(), 113u * 108);

    // Record 4 is Host,100 (behind the header, the zone, node 2 and the
    // region): city of 10 characters at 68, its zero at 78, the password
    // "hostpw" at 79 to 84, zero up to 107.
    const std::string host = sys.substr(4 * 108, 108);
    EXPECT_EQ(word_at(host, 0), 0);
    EXPECT_EQ(word_at(host, 2), 100);
    EXPECT_EQ(host.substr(68, 11), std::string("Alexandria\0", 11));
    EXPECT_EQ(host.substr(79, 6), "hostpw");
    EXPECT_EQ(host.substr(85), std::string(23, '\0'));
    // Record 6 is Pvt,2 of net 100: an 8-character password fills its field,
    // the call cost follows at once; baud 9600 is 32, in NODELIST.SYS 9600.
    const std::string pvt = dat.substr(6 * 128, 128);
    EXPECT_EQ(pvt.substr(110, 8), "secretpw");
    EXPECT_EQ(word_at(pvt, 118), 5);
    EXPECT_EQ(pvt[122], 32);
    EXPECT_EQ(word_at(sys.substr(6 * 108, 108), 6), 9600);
    // Record 7 is Hold,3: baud 2400 is 8.
    EXPECT_EQ(dat[7 * 128 + 122], 8);

    for (size_t k = 0; k < 113; ++k) {
        SCOPED_TRACE("record " + std::to_string(k));
        const std::string d = dat.substr(k * 128, 128);
        EXPECT_TRUE(zero_after_text(d, 6, 40)) << "board name";
        EXPECT_TRUE(zero_after_text(d, 40, 80)) << "phone";
        EXPECT_TRUE(zero_after_text(d, 80, 110)) << "city";
        EXPECT_TRUE(zero_after_text(d, 110, 118)) << "password";
        EXPECT_EQ(word_at(d, 126), 0) << "reserved";

        const std::string s = sys.substr(k * 108, 108);
        EXPECT_TRUE(zero_after_text(s, 8, 28)) << "board name";
        EXPECT_TRUE(zero_after_text(s, 28, 68)) << "phone";
        size_t city_end = 68;
        while (city_end < 108 && s[city_end] != '\0') ++city_end;
        ASSERT_LT(city_end, 108u) << "city without its zero";
        const size_t pw_end = std::min<size_t>(city_end + 1 + 8, 108);
        EXPECT_TRUE(zero_after_text(s, city_end + 1, pw_end)) << "password";
        EXPECT_EQ(s.substr(pw_end), std::string(108 - pw_end, '\0')) << "behind the password";
    }
}

TEST_F(Outputs, FidouserLstHoldsEachSysopOnceWithItsBestAddress) {
    const std::string expected = expected_fidouser();
    EXPECT_EQ(dir().read("FIDOUSER.LST"), expected) << first_difference(expected, dir().read("FIDOUSER.LST"));
}

}  // namespace
