// The readers behind tarvex-dump on their own: addresses and names as the
// indexes key them, the packed text of NODEX.DAT records, the pairing of
// NODELIST.IDX with its records, and the JSON and text writers.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bytes.h"
#include "flatfiles.h"
#include "indexfiles.h"
#include "json.h"
#include "nodecheck.h"
#include "nodefiles.h"
#include "nodex.h"
#include "nodexdat.h"
#include "text.h"

namespace {

using dump::Bytes;

TEST(DumpReaders, AddressesAsKeys) {
    struct Case {
        const char* text;
        std::vector<int16_t> words;  // empty: not an address
    } cases[] = {
        {"1:100/5", {1, 100, 5}},
        {"2:280/1.7", {2, 280, 1, 7}},
        {"1:100/5.0", {1, 100, 5, 0}},
        {"-1:32767/-32768", {-1, 32767, -32768}},
        {"1:100", {}},
        {"1:100/", {}},
        {"1/100:5", {}},
        {"1:100/5.1.2", {}},
        {"1:100/32768", {}},
        {"1:100/5x", {}},
        {" 1:100/5", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Bytes key;
        const bool ok = dump::parse_address(c.text, &key);
        ASSERT_EQ(ok, !c.words.empty());
        if (!ok) continue;
        ASSERT_EQ(key.size(), c.words.size() * 2);
        for (size_t i = 0; i < c.words.size(); ++i) EXPECT_EQ(le::get16s(key.data() + 2 * i), c.words[i]);
        EXPECT_EQ(dump::address_text(key), c.text);
    }
}

TEST(DumpReaders, SysopNamesAsTheIndexKeysThem) {
    // Asked for as "First Last" the name is turned round as the compiler
    // turns it; "Last, First" is the key itself.
    EXPECT_EQ(dump::sysop_search_key("John Q Public"), "Public, John Q");
    EXPECT_EQ(dump::sysop_search_key("Public, John Q"), "Public, John Q");
    EXPECT_EQ(dump::sysop_search_key("Sysop"), "Sysop");
    // A key names the sysop of a record in the packed block's form.
    EXPECT_EQ(dump::sysop_name_of_key("Public, John Q"), "JOHN Q PUBLIC");
    EXPECT_EQ(dump::sysop_name_of_key("O'Neil-Smith, Ann"), "ANN O'NEIL-SMITH");
    EXPECT_EQ(dump::sysop_name_of_key("Bert_Behind"), "BERT BEHIND");
    EXPECT_EQ(dump::sysop_name_of_key("Vries, Dirk de"), "DIRK DE VRIES");
}

TEST(DumpReaders, PackedTextAndItsDamage) {
    // "abc" packs to 6A 0E, "a" to BF 12 (the missing places are 39).
    std::vector<std::string> damage;
    const unsigned char abc_a[] = {0x6A, 0x0E, 0xBF, 0x12};
    EXPECT_EQ(dump::unpack_text(abc_a, 2, &damage), "ABC");
    EXPECT_EQ(dump::unpack_text(abc_a + 2, 2, &damage), "A");
    EXPECT_TRUE(damage.empty());

    struct Case {
        std::vector<unsigned char> block;
        const char* damage;  // the start of the one problem
    } cases[] = {
        {{0xFF, 0xFF}, "packed word 65535 at byte 0 of the block is above 63999"},
        {{0xBF, 0x12, 0x6A, 0x0E}, "characters behind the end of the packed text at byte 2"},
        {{0x6A, 0x0E, 0x00}, "packed block of 3 bytes, not whole words"},
    };
    for (const Case& c : cases) {
        damage.clear();
        dump::unpack_text(c.block.data(), c.block.size(), &damage);
        ASSERT_EQ(damage.size(), 1u) << c.damage;
        EXPECT_EQ(damage[0].rfind(c.damage, 0), 0u) << damage[0];
    }
}

TEST(DumpReaders, RecordsReadBackAsWritten) {
    tarvex::NodeEntry e;
    tarvex::Addr a;
    a.zone = 1, a.net = 100;
    e.node = 5, e.phone = "1-703-555-1213", e.password = "SeCrEt";
    e.board_name = "Joe's BBS", e.sysop = "Joe Smith", e.city = "Falls Church";
    std::vector<unsigned char> rec;
    tarvex::encode_nodex_record(e, a, rec);
    Bytes file(rec.begin(), rec.end());
    file.insert(file.end(), rec.begin(), rec.end());
    const dump::NodexFile f = dump::walk_nodex(file);
    ASSERT_EQ(f.records.size(), 2u);
    EXPECT_EQ(f.stopped, "");
    EXPECT_EQ(f.records[1].offset, static_cast<int32_t>(rec.size()));
    EXPECT_EQ(f.records[1].board, "JOE'S BBS");
    EXPECT_EQ(f.records[1].sysop, "JOE SMITH");
    EXPECT_EQ(f.records[1].city, "FALLS CHURCH");
    EXPECT_EQ(f.records[1].password_len, 6);
    EXPECT_TRUE(f.records[1].damage.empty());
    EXPECT_EQ(f.at(static_cast<int32_t>(rec.size())), &f.records[1]);
    EXPECT_EQ(f.at(1), nullptr);
    EXPECT_EQ(dump::record_offsets(file), (std::vector<int32_t>{0, static_cast<int32_t>(rec.size())}));

    // A board length that disagrees with the packed text: "Joe's BBS" is 9
    // characters of the 30 packed.
    Bytes wrong = file;
    wrong[17] = 10;
    const dump::NodexFile bad = dump::walk_nodex(wrong);
    ASSERT_EQ(bad.records.size(), 2u);
    EXPECT_EQ(bad.records[0].damage,
              std::vector<std::string>{"name lengths 10 + 9 + 12 but the packed block holds 30 characters"});

    // Cut inside the second record: the walk stops there and says why.
    file.pop_back();
    const dump::NodexFile cut = dump::walk_nodex(file);
    ASSERT_EQ(cut.records.size(), 1u);
    EXPECT_EQ(cut.stopped, "record at offset " + std::to_string(rec.size()) + " needs " + std::to_string(rec.size()) +
                               " bytes, " + std::to_string(rec.size() - 1) + " are left in the file");

    // A Version 5 record keeps the password behind the city; only its length
    // is read out of the file.
    unsigned char v5[tarvex::v5_record_size];
    tarvex::encode_v5_record(e, a, v5);
    Bytes sys(v5, v5 + sizeof v5);
    const dump::V5Record r = dump::decode_v5(sys, 0);
    EXPECT_EQ(r.city, "Falls Church");
    EXPECT_EQ(r.password_len, 6);
}

TEST(DumpReaders, IndexPairsMatchTheirRecords) {
    // Header and three entries: a zone (-1), a host (0) and a node.
    Bytes dat(tarvex::v6_record_size * 4), idx;
    tarvex::encode_v6_header(dat.data());
    auto pair = [&](int16_t node, int16_t net) {
        idx.resize(idx.size() + 4);
        le::put16s(idx.data() + idx.size() - 4, node);
        le::put16s(idx.data() + idx.size() - 2, net);
    };
    pair(6, -1);
    struct {
        int16_t net, node, level;
        uint16_t flags;
    } entries[] = {{2, 0, 1, tarvex::NF_ZONE}, {100, 0, 3, tarvex::NF_HOST}, {100, 7, 0, 0}};
    for (int i = 0; i < 3; ++i) {
        tarvex::NodeEntry e;
        tarvex::Addr a;
        a.net = entries[i].net;
        e.node = entries[i].node, e.level = entries[i].level, e.node_flags = entries[i].flags;
        tarvex::encode_v6_record(e, a, dat.data() + tarvex::v6_record_size * (i + 1));
        int16_t node_word, net_word;
        tarvex::idx_pair(e, a, node_word, net_word);
        pair(node_word, net_word);
    }
    dump::NodeDir dir;
    dir.files["NODELIST.DAT"] = dat;
    dir.files["NODELIST.IDX"] = idx;
    auto idx_report = [&] { return dump::check_node_dir(dir).back(); };
    EXPECT_EQ(idx_report().problems, std::vector<std::string>{});

    // The host's pair with -1, as if it were a zone entry.
    le::put16s(dir.files["NODELIST.IDX"].data() + 8, -1);
    EXPECT_EQ(idx_report().problems,
              std::vector<std::string>{"pair 2 at offset 8: -1, 100, but record 2 of NODELIST.DAT is net 100 node 0 "
                                       "(pair 0, 100)"});
    EXPECT_EQ(dump::summary_line(idx_report()), "NODELIST.IDX: 1 problem, header and 3 pairs");
}

TEST(DumpWriters, JsonStringsOfAnyBytesParse) {
    struct Case {
        std::string bytes;
        std::string text;  // as the parser returns it, in UTF-8
    } cases[] = {
        {"plain", "plain"},
        {"\"q\" \\ /", "\"q\" \\ /"},
        {std::string("\x00\x01\x1f\x7f", 4), std::string("\x00\x01\x1f\x7f", 4)},
        {"Caf\x82 G\x94ran \xFF", "Caf\u0082 G\u0094ran \u00FF"},
    };
    for (const Case& c : cases) {
        const std::string line = dump::JsonLine().str("t", c.bytes).num("n", -7).flag("b", true).line();
        ASSERT_EQ(line.back(), '\n');
        const auto j = nlohmann::json::parse(line);
        EXPECT_EQ(j["t"], c.text) << line;
        EXPECT_EQ(j["n"], -7);
        EXPECT_EQ(j["b"], true);
    }
    const auto j = nlohmann::json::parse(dump::JsonLine().strings("l", {"a", "b\x90"}).fixed1("f", 68.26).line());
    EXPECT_EQ(j["l"], (std::vector<std::string>{"a", "b\u0090"}));
    EXPECT_DOUBLE_EQ(j["f"].get<double>(), 68.3);
}

TEST(DumpWriters, TextForTheTerminal) {
    EXPECT_EQ(dump::grouped(0), "0");
    EXPECT_EQ(dump::grouped(999), "999");
    EXPECT_EQ(dump::grouped(1000), "1,000");
    EXPECT_EQ(dump::grouped(32770), "32,770");
    EXPECT_EQ(dump::grouped(1234567), "1,234,567");
    EXPECT_EQ(dump::grouped(-1234), "-1,234");
    EXPECT_EQ(dump::printable(std::string("a\\b\x01\xE9", 5)), "a\\\\b\\x01\\xE9");
    dump::Columns c({"#", "name"});
    c.add({"10", "x"});
    c.add({"7", ""});
    EXPECT_EQ(c.text(), "#   name\n10  x\n7\n");
}

}  // namespace
