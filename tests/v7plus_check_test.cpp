// The Version 7+ checker of the inspection tool: clean on a sound set, and
// each kind of damage reported.
#include "v7plus_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bytes.h"
#include "support/e2e.h"

namespace {

// Host 2474 (#2), node 1 (#3), hub 100 (#4) with node 101 (#5) and its
// point (#6), node 102 (#7); Anna_Host runs the host and the hub.
const char kList[] =
    ";A Test\n"
    "Zone,2,Zone_2,Europe,Jane_Zed,49-30-1000001,9600,CM\n"
    "Region,24,Region_24,Germany,Rolf_Region,49-30-1000002,9600,CM\n"
    "Host,2474,Net_2474,Berlin,Anna_Host,49-30-1000003,9600,CM\n"
    ",1,First_BBS,Berlin,Karl_One,49-30-1000004,9600,CM\n"
    "Hub,100,Hub_100,Berlin,Anna_Host,49-30-1000003,9600,CM\n"
    ",101,Pauls_Place,Berlin,Paul_Boss,49-30-1000005,9600\n"
    "Point,1,Pauls_Point,Berlin,Paul_Boss,49-30-1000006,9600\n"
    ",102,Quiet_Corner,Berlin,Nina_Two,49-30-1000007,9600\n";

using dump::Bytes;

// The two result files of a v7plus run over kList, and the NODEX.DAT of a run over the same list
// without that setting.
struct Built {
    Bytes dat, dtp, plain_dat;
    // Walked from dat, not plain_dat, in list order, so index 4 is the hub.
    std::vector<dump::NodexRecord> records;
};

Bytes file_bytes(const e2e::TempDir& dir, const std::string& name) {
    const std::string s = dir.read(name);
    return Bytes(s.begin(), s.end());
}

// The static local runs the tool on the first call only. Both tests share the result, so a test
// that alters bytes must work on copies.
const Built& built() {
    static const Built b = [] {
        Built x;
        e2e::TempDir dir, plain;
        for (const e2e::TempDir* d : {&dir, &plain}) d->write("NODELIST.001", e2e::dos(kList));
        dir.write("tarvex.cfg", "version7\nv7plus\n");
        plain.write("tarvex.cfg", "version7\npoints4d\n");
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda has to
        // return one.
        EXPECT_EQ(e2e::run_tarvex(dir, {"/nNODELIST.001"}).status, 0);
        EXPECT_EQ(e2e::run_tarvex(plain, {"/nNODELIST.001"}).status, 0);
        x.dat = file_bytes(dir, "NODEX.DAT");
        x.dtp = file_bytes(dir, "NODEX.DTP");
        x.plain_dat = file_bytes(plain, "NODEX.DAT");
        x.records = dump::walk_nodex(x.dat).records;
        return x;
    }();
    return b;
}

// False for an empty list, so damage that draws no report at all fails its case too.
bool any_contains(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& l : lines)
        if (l.find(text) != std::string::npos) return true;
    return false;
}

TEST(V7PlusCheck, SoundSetIsClean) {
    const Built& b = built();
    ASSERT_EQ(b.records.size(), 8u);
    dump::V7PlusSummary sum;
    EXPECT_EQ(dump::check_v7plus(dump::walk_nodex(b.dat), b.dtp, &sum), std::vector<std::string>{});
    EXPECT_EQ(sum.entries, 8);
    // The zone alone has nothing above it; the region hangs under the zone and the host under the
    // region.
    EXPECT_EQ(sum.top, 1);
    // Only names held by more than one entry count: the list has six different sysops, and four of
    // them stand alone.
    EXPECT_EQ(sum.sysop_rings, 2);  // Anna_Host, Paul_Boss
    EXPECT_EQ(sum.phone_rings, 1);  // the host's number, the hub's
}

TEST(V7PlusCheck, EachDamageIsReported) {
    const Built& b = built();
    // Where an entry starts in NODEX.DTP. The links stored inside entries are offsets into
    // NODEX.DAT instead, so the cases write records[i].offset as a link value.
    auto entry = [&](size_t i) { return b.records[i].dtp_offset; };
    auto put32 = [](Bytes& s, size_t at, uint32_t v) { le::put32(s.data() + at, v); };
    struct Case {
        const char* what;
        std::function<void(Bytes& dat, Bytes& dtp)> damage;
        const char* reported;
    };
    // Offsets within an entry: sysop link 4, phone link 8, next sibling 12, ring positions 16 and
    // 17, down count 18, first down 20, line length 24, line text 26. The host has two entries
    // below it, node 1 and then the hub. Cutting node 1's sibling link therefore loses the hub,
    // and pointing the hub's back at node 1 visits that node twice. Text byte 4 of ",1,First_BBS"
    // is the "i" of the board name, which then differs from the name in the DAT record.
    const std::vector<Case> cases = {
        {"plain V7 records", [&](Bytes& dat, Bytes&) { dat = b.plain_dat; }, "no pointer"},
        {"cut short", [](Bytes&, Bytes& dtp) { dtp.pop_back(); }, "past the end"},
        {"no header", [](Bytes&, Bytes& dtp) { dtp.resize(10); }, "no 11-byte header"},
        {"sysop ring opened", [&](Bytes&, Bytes& dtp) { put32(dtp, entry(4) + 4, dump::dtp_none); },
         "does not close"},
        {"sysop ring to a stranger",
         [&](Bytes&, Bytes& dtp) { put32(dtp, entry(4) + 4, static_cast<uint32_t>(b.records[3].offset)); }, "ring"},
        {"phone position", [&](Bytes&, Bytes& dtp) { dtp[entry(4) + 17] = 5; }, "phone position 5"},
        {"alone but numbered", [&](Bytes&, Bytes& dtp) { dtp[entry(3) + 16] = 0; }, "alone"},
        {"sibling skipped",
         [&](Bytes&, Bytes& dtp) { put32(dtp, entry(3) + 12, dump::dtp_none); }, "not reached"},
        {"sibling twice",
         [&](Bytes&, Bytes& dtp) { put32(dtp, entry(4) + 12, static_cast<uint32_t>(b.records[3].offset)); }, "reached again"},
        {"down count", [&](Bytes&, Bytes& dtp) { dtp[entry(2) + 18] = 3; }, "ndowns says 3"},
        {"link into a record",
         [&](Bytes&, Bytes& dtp) { put32(dtp, entry(2) + 20, static_cast<uint32_t>(b.records[3].offset + 1)); },
         "no record start"},
        {"line of another system", [&](Bytes&, Bytes& dtp) { dtp[entry(3) + 24 + 2 + 4] = 'X'; },
         "another system's line"},
        {"header", [](Bytes&, Bytes& dtp) { dtp[3] = 17; }, "header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh copies for each case, so no damage carries over into the next.
        Bytes dat = b.dat, dtp = b.dtp;
        c.damage(dat, dtp);
        const auto problems = dump::check_v7plus(dump::walk_nodex(dat), dtp, nullptr);
        // One matching report is enough; others may stand beside it, since a single broken link
        // can upset several checks.
        EXPECT_TRUE(any_contains(problems, c.reported)) << testing::PrintToString(problems);
    }
}

}  // namespace
