// tarvex-dump over node files that tarvex wrote: the example network, lists
// with points made here, and generated lists when ../shared is present.
// Sound outputs check clean and every key and sysop is found; each kind of
// damage is reported; passwords never show; every --json line parses.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "bytes.h"
#include "cbcheck.h"
#include "cbt.h"
#include "commands.h"
#include "indexkeys.h"
#include "node.h"
#include "nodex.h"
#include "nodex_compare.h"
#include "state.h"
#include "support/e2e.h"

using e2e::dos;
using e2e::TempDir;
using json = nlohmann::json;

namespace {

// Runs the built program as a process of its own, inside `dir`, so a command given no directory
// works on the files there. `args` is taken by value because the program's path is put in front of
// it; the caller's vector stays as it was.
e2e::Result run_dump(const TempDir& dir, std::vector<std::string> args) {
    args.insert(args.begin(), TARVEX_DUMP_BIN);
    return e2e::run(dir.path(), args);
}

// In this process: fast enough to search every key of a large list.
int dump_here(const std::vector<std::string>& args, dump::Console& con) { return dump::dump_main(args, con); }

// Every line is one JSON object.
std::vector<json> json_lines(const std::string& out) {
    // Splits the output at its line feeds and parses each piece. The checks are EXPECTs, not
    // ASSERTs, since a function that returns a value cannot use ASSERT; a bad line is therefore
    // reported and still stored, and the caller's count of objects stays true to the count of
    // lines.
    std::vector<json> objects;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        EXPECT_NE(end, std::string::npos) << "the last line has no line feed";
        // Without this reset the loop would not end: npos + 1 wraps to 0, and the scan would begin
        // again at the first line. With it, an unfinished last line is still parsed, after its
        // failure has been recorded.
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(start, end - start);
        // With exceptions turned off, malformed text comes back as a discarded value, so the
        // failure can show the line instead of ending the test with a throw.
        json j = json::parse(line, nullptr, false);
        EXPECT_FALSE(j.is_discarded()) << "not JSON: " << line;
        EXPECT_TRUE(j.is_object()) << line;
        objects.push_back(std::move(j));
        start = end + 1;
    }
    return objects;
}

// Cuts text into lines without their line feeds. A final line feed adds no empty entry, so
// "a\nb\n" and "a\nb" both give two lines, while an empty line in the middle is kept. Line counts
// in the tests below rely on this.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The records of NODEX.DAT as the length fields lay them out: offset and
// password, read here without the tool.
std::map<int32_t, std::string> nodex_passwords(const std::string& dat) {
    std::map<int32_t, std::string> out;
    // The lengths are read through unsigned char, because a plain char may be signed and a length
    // of 128 or more would then turn negative.
    const auto* p = reinterpret_cast<const unsigned char*>(dat.data());
    // A record is 22 fixed bytes and then its texts. The loop needs only the fixed part to be
    // inside the file, so a whole, sound file is expected here. Callers use the size of the map as
    // the record count and its last key as the offset of the last record.
    for (size_t off = 0; off + 22 <= dat.size();) {
        // Byte 15 is the length of the text in front of the password and byte 16 that of the
        // password itself. With 13 and 6 there, the password of the record at offset 0 is bytes 35
        // to 40. A record without a password gets an empty string, not a missing entry.
        out[static_cast<int32_t>(off)] = dat.substr(off + 22 + p[off + 15], p[off + 16]);
        // The packed block, whose length is byte 20, ends the record. Lengths 13, 6 and 20 put the
        // next record 22 + 13 + 6 + 20 = 61 bytes further on.
        off += 22u + p[off + 15] + p[off + 16] + p[off + 20];
    }
    return out;
}

// Reads an index with the index library itself, not with the dump tool, so the tool's answers can
// be held against a second reading. A failed load or walk is recorded as a test failure, and the
// caller gets whatever pairs were gathered, perhaps none.
std::vector<cbt::index_pair> pairs_of(const std::string& path) {
    cbt::index_image img;
    std::string err;
    EXPECT_TRUE(cbt::load_index(path, &img, &err)) << err;
    std::vector<cbt::index_pair> pairs;
    EXPECT_TRUE(cbt::walk_index(img, &pairs, &err)) << err;
    return pairs;
}

// Turns an index key back into the address a user would type. A key is 16-bit little-endian signed
// words: zone, net and node, 6 bytes in all, with a fourth word for a point. The key must hold at
// least the first three.
std::string address_of(const std::vector<unsigned char>& key) {
    std::string s = std::to_string(le::get16s(key.data())) + ":" + std::to_string(le::get16s(key.data() + 2)) + "/" +
                    std::to_string(le::get16s(key.data() + 4));
    // The length of the key decides, not the value of the fourth word: an 8-byte key ending in 0
    // gives "1:100/1.0", which is a different key from the 6-byte "1:100/1".
    if (key.size() == 8) s += "." + std::to_string(le::get16s(key.data() + 6));
    return s;
}

// A name as the packed block of a record keeps it: upper case, and every
// character outside the packing alphabet a blank.
std::string packed(std::string s) {
    // Works one character for one, so the length never changes: "Ann Caf\xE9_#1" becomes "ANN CAF
    // 1", with three blanks for the three characters that cannot be packed. The casts to unsigned
    // char are needed because the cctype functions are undefined for negative values.
    for (char& c : s) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (!(std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) || c == '-' ||
              c == '\'' || c == ' '))
            c = ' ';
    }
    return s;
}

// The JSON text of bytes from a node file: each byte from 0x80 up is the
// code point of the same number.
std::string as_json_text(const std::string& bytes) {
    // The JSON parser returns UTF-8, so raw bytes of a key cannot be compared with it directly.
    std::string s;
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else {
            // Two bytes are enough, since the code point is at most 0xFF. For 0xE9 the first is
            // 0xC0 | 3 = 0xC3 and the second 0x80 | 0x29 = 0xA9.
            s += static_cast<char>(0xC0 | (c >> 6));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return s;
}

// "Last, First" names "First Last".
std::string first_last(const std::string& key) {
    // Splits at the first comma and blank: "Vries, Dirk de" becomes "Dirk de Vries". A key of one
    // word, such as "Sysop", has no comma and is returned as it is.
    size_t comma = key.find(", ");
    return comma == std::string::npos ? key : key.substr(comma + 2) + " " + key.substr(0, comma);
}

// Fills `dir` with the example network and compiles it there. The ASSERT leaves only this function
// when the compile fails; the calling test runs on and will fail at its own checks.
void compile_example(const TempDir& dir) {
    dir.copy_from(std::string(TARVEX_SOURCE_DIR) + "/examples");
    auto r = e2e::run_tarvex(dir, {});
    ASSERT_EQ(r.status, 0) << r.out;
}

// A list with zones, regions, nets, hubs, nodes and points, so that the
// indexes have several levels; some sysops run two systems.
std::string list_with_points(int nets) {
    // Each net adds 19 lines: a host, twelve nodes (the sixth a hub) and two points behind nodes
    // 1, 5 and 9. With the zone and region lines, 40 nets give 2 x (2 + 40 x 19) = 1524 entries.
    // Both zones use the same net numbers, so many addresses differ in their zone alone, and the
    // host and hub names of one zone come again in the other.
    std::string list = ";A Generated list with points : 00000\n";
    int serial = 0;
    // Writes one entry. An empty `kw` makes the line begin with its comma, which is the form of an
    // ordinary node. The serial number keeps board names unique, while cities repeat after 37
    // entries; the phone's last part stays between 1000 and 9999, so it has four digits
    // throughout.
    auto line = [&](const std::string& kw, int number, const std::string& sysop) {
        ++serial;
        list += kw + "," + std::to_string(number) + ",Board_" + std::to_string(serial) + ",City_" +
                std::to_string(serial % 37) + "," + sysop + ",1-555-" + std::to_string(1000 + serial % 9000) +
                ",9600,XA\n";
    };
    for (int zone = 1; zone <= 2; ++zone) {
        line("Zone", zone, "Zed_Zoner" + std::to_string(zone));
        line("Region", zone * 10, "Rita_Region" + std::to_string(zone));
        for (int n = 0; n < nets; ++n) {
            const int net = 100 + n;
            line("Host", net, "Hal_Host" + std::to_string(net));
            for (int node = 1; node <= 12; ++node) {
                if (node == 6) line("Hub", node, "Hugh_Hub" + std::to_string(net));
                else line("", node, "Sysop_" + std::to_string((net * 13 + node) % 211) + "_Smith");
                // Points stand directly behind their node and are numbered from it: 11 and 12
                // behind node 1, 51 and 52 behind node 5, 91 and 92 behind node 9. None of them
                // meets a node number, which ends at 12 only in the sense that points 11 and 12
                // share those numbers and differ by the length of their keys.
                if (node % 4 == 1)
                    for (int p = 1; p <= 2; ++p) line("Point", node * 10 + p, "Pete_Point" + std::to_string(net * 100 + node * 10 + p));
            }
        }
    }
    return dos(list);
}

// Every key of NODEX.NDX found by `find` on the record it names, every name
// of SYSOP.NDX by `sysop` (in both of its forms) on a record of that sysop.
// Under the host rule the nodes of other nets have no record and their keys
// name their coordinator's.
void expect_every_key_found(const TempDir& dir, bool host_rule = false) {
    // The keys come from the index library and the answers from the tool, so a key the tool's own
    // search misses cannot go unnoticed. An empty index fails at once, as the loops below would
    // otherwise pass without checking anything.
    const auto keys = pairs_of(dir.file("NODEX.NDX"));
    ASSERT_FALSE(keys.empty());
    // Read once and searched many times, in this process.
    dump::NodeDir nd;
    std::vector<std::string> errors;
    ASSERT_TRUE(dump::load_node_dir(dir.path(), dump::node_file_names, &nd, &errors));
    const dump::Options as_json{.json = true};
    // Counts the point keys that name a record, for the check at the end of this function.
    size_t points = 0;
    for (const auto& p : keys) {
        // A new console for each search, so that its output holds this one answer and the count of
        // one object means something.
        dump::Console con;
        const std::string address = address_of(p.key);
        ASSERT_EQ(dump::find_command(nd, address, as_json, con), 0) << address << ": " << con.err;
        const auto objs = json_lines(con.out);
        ASSERT_EQ(objs.size(), 1u) << con.out;
        const json& j = objs[0];
        EXPECT_EQ(j["key"], address);
        EXPECT_EQ(j["item"], p.item) << address;
        // An item of -1 names no record, so the answer has only its key and item to compare.
        if (p.item == -1) continue;
        EXPECT_EQ(j["offset"], p.item);
        const bool point = p.key.size() == 8;
        points += point;
        const auto& flags = j["flags"];
        auto has = [&](const char* f) { return std::find(flags.begin(), flags.end(), f) != flags.end(); };
        // The words of the key are wrapped as JSON values so that the tuple can be compared with
        // the fields taken out of the answer.
        const auto own = std::make_tuple(json(le::get16s(p.key.data())), json(le::get16s(p.key.data() + 2)),
                                         json(le::get16s(p.key.data() + 4)));
        // Under the host rule a key may lead to a record with another address, but that record
        // must then be flagged as a host, region or zone. A key that leads to its own record falls
        // through to the strict checks, and without the host rule every key does.
        if (host_rule && std::make_tuple(j["zone"], j["net"], j["node"]) != own) {
            EXPECT_TRUE(has("host") || has("region") || has("zone")) << address << ": " << j;
            continue;
        }
        EXPECT_EQ(has("point"), point) << address;
        EXPECT_EQ(std::make_tuple(j["zone"], j["net"], j["node"]), own) << address;
    }
    const auto names = pairs_of(dir.file("SYSOP.NDX"));
    ASSERT_FALSE(names.empty());
    for (const auto& p : names) {
        const std::string key(p.key.begin(), p.key.end());
        // Asks for "Smith, Joe" and for "Joe Smith" in turn. A name of one word is the same in
        // both forms and is simply asked for twice.
        for (const std::string& asked : {key, first_last(key)}) {
            dump::Console con;
            ASSERT_EQ(dump::sysop_command(nd, asked, as_json, con), 0) << asked << ": " << con.err;
            const auto objs = json_lines(con.out);
            ASSERT_EQ(objs.size(), 1u) << con.out;
            // The answer must show the key as the index stores it, whichever form was asked for.
            EXPECT_EQ(objs[0]["key"], as_json_text(key));
            EXPECT_EQ(objs[0]["item"], p.item);
            // The sysop of the record can be compared only where the key names that sysop's own
            // record; under the host rule it may be the coordinator's, with another name in it.
            if (p.item != -1 && !host_rule) {
                EXPECT_EQ(objs[0]["sysop"], packed(first_last(key))) << asked;
            }
        }
    }
    // A list without points would pass all of the above while leaving the 8-byte keys untried, so
    // that counts as a failure. Lists handed to this function must therefore contain points.
    if (points == 0) ADD_FAILURE() << "no point keys: the list does not test what it should";
}

// The check of a sound directory: status 0 and one summary line per file,
// with figures counted here from the files themselves.
void expect_clean_check(const TempDir& dir) {
    // All six files must be in `dir`, so the configuration compiled there has to ask for every
    // version. The whole output is compared at the end, which also fixes the order of the lines
    // and lets no extra line pass.
    auto r = run_dump(dir, {"check"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    const std::string dat = dir.read("NODEX.DAT");
    auto depth = [&](const char* name) {
        cbt::index_image img;
        std::string err;
        EXPECT_TRUE(cbt::load_index(dir.file(name), &img, &err));
        return std::to_string(img.depth);
    };
    // Groups digits here instead of calling dump::grouped, so that a mistake in the tool's
    // grouping would show. For 32770 a comma goes in at i = 2, where three digits are left;
    // testing i first keeps a number such as 999 from starting with a comma.
    auto grouped = [](size_t n) {
        std::string d = std::to_string(n), s;
        for (size_t i = 0; i < d.size(); ++i) {
            if (i && (d.size() - i) % 3 == 0) s += ',';
            s += d[i];
        }
        return s;
    };
    // The NODELIST files have fixed sizes of 128 and 108 bytes a record and 4 bytes a pair. The
    // first of each is the header, which the summary names apart, hence the - 1. NODEX.DAT has no
    // header record, so its count is taken whole.
    const std::vector<std::string> want = {
        "NODEX.DAT: sound, " + grouped(nodex_passwords(dat).size()) + " records, " + grouped(dat.size()) + " bytes",
        "NODEX.NDX: sound, " + grouped(pairs_of(dir.file("NODEX.NDX")).size()) + " keys, depth " + depth("NODEX.NDX"),
        "SYSOP.NDX: sound, " + grouped(pairs_of(dir.file("SYSOP.NDX")).size()) + " keys, depth " + depth("SYSOP.NDX"),
        "NODELIST.DAT: sound, header and " + grouped(dir.read("NODELIST.DAT").size() / 128 - 1) + " records",
        "NODELIST.SYS: sound, header and " + grouped(dir.read("NODELIST.SYS").size() / 108 - 1) + " records",
        "NODELIST.IDX: sound, header and " + grouped(dir.read("NODELIST.IDX").size() / 4 - 1) + " pairs",
    };
    EXPECT_EQ(lines_of(r.out), want);
}

TEST(DumpCheck, ExampleNetworkIsSoundFileByFileAndAsAWhole) {
    TempDir dir;
    compile_example(dir);
    expect_clean_check(dir);
    // One file on its own: its own rules, the comparison told by its name.
    for (const char* name : {"NODEX.DAT", "NODEX.NDX", "SYSOP.NDX", "NODELIST.DAT", "NODELIST.SYS", "NODELIST.IDX"}) {
        // A file named alone must give exactly one line, beginning with its own name, even though
        // the rest of the directory is there beside it.
        auto r = run_dump(dir, {"check", name});
        EXPECT_EQ(r.status, 0) << name << ": " << r.out << r.err;
        ASSERT_EQ(lines_of(r.out).size(), 1u) << r.out;
        EXPECT_EQ(r.out.rfind(std::string(name) + ": sound, ", 0), 0u) << r.out;
    }
    // The whole directory from elsewhere, and as JSON.
    TempDir elsewhere;
    // The process runs in an empty directory here, so the files can only come from the path given
    // as an argument.
    auto j = run_dump(elsewhere, {"check", dir.path(), "--json"});
    EXPECT_EQ(j.status, 0);
    const auto objs = json_lines(j.out);
    ASSERT_EQ(objs.size(), 6u);
    for (const auto& o : objs) {
        EXPECT_EQ(o["sound"], true) << o;
        EXPECT_EQ(o["problems"], 0) << o;
    }
    // The JSON objects come in the same order as the text lines, with NODEX.NDX second.
    EXPECT_EQ(objs[1]["file"], "NODEX.NDX");
    EXPECT_EQ(objs[1]["keys"], pairs_of(dir.file("NODEX.NDX")).size());
}

TEST(DumpCheck, ListWithPointsIsSoundAndEveryKeyIsFound) {
    TempDir dir;
    dir.write("NODELIST.100", list_with_points(40));
    // The three version lines and userlist bring out the full set of six files that
    // expect_clean_check needs.
    dir.write("tarvex.cfg", "node 1:100/1\nversion7\nversion6\nversion5\nuserlist\npassword 1:101/3 Hush1234\n");
    auto r = e2e::run_tarvex(dir, {});
    ASSERT_EQ(r.status, 0) << r.out.substr(0, 2000);
    cbt::index_image img;
    std::string err;
    ASSERT_TRUE(cbt::load_index(dir.file("NODEX.NDX"), &img, &err));
    // Below depth 2 the search would never go down from an index node to a leaf, and the key
    // checks that follow would leave that path unused.
    EXPECT_GE(img.depth, 2) << "a tree of one leaf tests little";
    expect_clean_check(dir);
    expect_every_key_found(dir);
}

TEST(DumpCheck, HostRuleKeysOnTheirCoordinatorsRecordAreSound) {
    // With the host rule the nodes of other nets get no record: their keys
    // carry the host's record, their sysop keys too.  Nothing is wrong.
    TempDir dir;
    // Six nets give 2 x (2 + 6 x 19) = 232 entries, most of them outside net 100 of zone 1 and so
    // under the host rule.
    dir.write("NODELIST.100", list_with_points(6));
    dir.write("tarvex.cfg", "node 1:100/1\nversion7\nuserlist\nhost\n");
    auto r = e2e::run_tarvex(dir, {});
    ASSERT_EQ(r.status, 0) << r.out.substr(0, 2000);
    // expect_clean_check does not fit here: this configuration asks for version 7 alone, and the
    // summary has added words about keys without their own record.
    auto c = run_dump(dir, {"check"});
    EXPECT_EQ(c.status, 0) << c.out;
    EXPECT_NE(c.out.find(" without a record of their own"), std::string::npos) << c.out;
    expect_every_key_found(dir, true);
}

TEST(DumpCheck, GeneratedListsFromTheSharedGenerator) {
    const std::string gen = std::string(TARVEX_SOURCE_DIR) + "/../shared/tools/gen_nodelist.py";
    // The generator lies outside the project, so a machine without it skips this test and does not
    // fail it.
    if (!e2e::file_exists(gen)) GTEST_SKIP() << "no ../shared/tools/gen_nodelist.py beside the project: skipped";
    TempDir dir;
    // The fixed seed gives the same list on each run with the same generator, so a failure can be
    // repeated. The --points option is needed because expect_every_key_found fails on a list
    // without point keys.
    auto g = e2e::run(dir.path(), {"python3", gen, "--entries", "20000", "--seed", "5", "--points", "-o", "NODELIST.200"});
    ASSERT_EQ(g.status, 0) << g.err;
    dir.write("tarvex.cfg", "node 1:100/5\nversion7\nversion6\nversion5\nuserlist\n");
    auto r = e2e::run_tarvex(dir, {});
    ASSERT_EQ(r.status, 0) << r.out.substr(0, 2000);
    expect_clean_check(dir);
    expect_every_key_found(dir);
}

// ---- Damaged files ---------------------------------------------------------

struct Damage {
    // One way to damage a sound directory, with what the check must then say. `apply` is a plain
    // function pointer, so its lambdas can capture nothing and must work out the expected line
    // from the files in the directory they are given.
    const char* what;
    const char* file;  // the file damaged, which must be named
    // Damages the directory and returns a line that the check must print.
    std::string (*apply)(const TempDir& dir);
};

// The control block at the start of an index holds the number of the first leaf as a 32-bit
// little-endian value at byte 10. It counts blocks, so callers multiply it by 512 to get a byte
// offset.
int32_t first_leaf(const std::string& ndx) {
    return le::get32s(reinterpret_cast<const unsigned char*>(ndx.data()) + 10);
}

// Each entry makes one small change and builds the exact text of the line expected for it. The
// figures in that text are taken from the files, not written out, so the example network can
// change without these entries changing too.
const Damage kDamages[] = {
    {"a truncated NODEX.DAT", "NODEX.DAT",
     [](const TempDir& d) {
         // The last record begins at the highest offset and runs to the end of the file, which
         // gives its full size. If it starts at 500 in a file of 560 bytes it needs 60, and after
         // the cut 57 are left.
         std::string dat = d.read("NODEX.DAT");
         const auto recs = nodex_passwords(dat);
         const int32_t last = recs.rbegin()->first;
         const size_t size = dat.size() - static_cast<size_t>(last);
         d.write("NODEX.DAT", dat.substr(0, dat.size() - 3));
         return "NODEX.DAT: record at offset " + std::to_string(last) + " needs " + std::to_string(size) + " bytes, " +
                std::to_string(size - 3) + " are left in the file; the walk stops there";
     }},
    {"a flipped byte in a leaf", "NODEX.NDX",
     [](const TempDir& d) {
         // The high byte of the first key's zone word: the first key now
         // sorts after the second.
         std::string ndx = d.read("NODEX.NDX");
         const int32_t leaf = first_leaf(ndx);
         const size_t block = static_cast<size_t>(leaf) * 512;
         const auto* n = reinterpret_cast<const unsigned char*>(ndx.data()) + block;
         // Behind the node header stand the entries of the block, each starting with the 16-bit
         // place of its key inside the block. The block's own offset must be added to reach the
         // key in the file.
         const size_t key_at = block + le::get16(n + cbt::NODE_HEADER);
         // The words are little-endian, so byte 1 of the key is the high byte of the zone.
         // Flipping 0x40 there adds 16384: zone 1 becomes 16385 and sorts behind the next key,
         // while the entry's item is left alone.
         ndx[key_at + 1] = static_cast<char>(ndx[key_at + 1] ^ 0x40);
         d.write("NODEX.NDX", ndx);
         return "NODEX.NDX: block " + std::to_string(leaf) + ": entries 0 and 1 out of order";
     }},
    {"a wrong parity", "NODEX.NDX",
     [](const TempDir& d) {
         std::string ndx = d.read("NODEX.NDX");
         // The parity is read before the change, since it is the value the check must still
         // compute. Only the stored word at byte 24 is altered, in its lowest bit, so the two
         // values in the message differ by that bit.
         const uint16_t parity = le::get16(reinterpret_cast<const unsigned char*>(ndx.data()) + 24);
         ndx[24] = static_cast<char>(ndx[24] ^ 0x01);
         d.write("NODEX.NDX", ndx);
         char line[96];
         std::snprintf(line, sizeof line, "NODEX.NDX: control block: parity 0x%04x stored, 0x%04x computed",
                       parity ^ 0x01, parity);
         return std::string(line);
     }},
    {"NODELIST.IDX one pair short", "NODELIST.IDX",
     [](const TempDir& d) {
         // Both counts include the header. An index of 48 bytes has 12 pairs; after the cut the
         // message must say 11 pairs against 12 records.
         std::string idx = d.read("NODELIST.IDX");
         d.write("NODELIST.IDX", idx.substr(0, idx.size() - 4));
         return "NODELIST.IDX: " + std::to_string(idx.size() / 4 - 1) + " pairs but " +
                std::to_string(d.read("NODELIST.DAT").size() / 128) + " records in NODELIST.DAT (headers included)";
     }},
    {"a SYSOP.NDX item in the middle of a record", "SYSOP.NDX",
     [](const TempDir& d) {
         std::string ndx = d.read("SYSOP.NDX");
         const size_t block = static_cast<size_t>(first_leaf(ndx)) * 512;
         auto* n = reinterpret_cast<unsigned char*>(ndx.data()) + block;
         // An entry is the key's place (2 bytes), its length (2 bytes) and its item (4 bytes), so
         // the item is at + 4. One byte past the start of a record is never another start, as a
         // record has at least 22 bytes. The first key must name a record: an item of -1 would
         // become 0, which is a valid offset.
         const int32_t item = le::get32s(n + cbt::NODE_HEADER + 4) + 1;
         le::put32s(n + cbt::NODE_HEADER + 4, item);
         // The message quotes the key, so it is copied out of the block by the place and length in
         // its entry; it is not terminated there.
         const std::string key(reinterpret_cast<const char*>(n) + le::get16(n + cbt::NODE_HEADER),
                               static_cast<size_t>(le::get16s(n + cbt::NODE_HEADER + 2)));
         d.write("SYSOP.NDX", ndx);
         return "SYSOP.NDX: key \"" + key + "\": item " + std::to_string(item) +
                " is not the start of a NODEX.DAT record";
     }},
};

TEST(DumpCheck, EachDamagedFileIsReported) {
    // The example is compiled once and copied afresh for each kind of damage, so that no damage
    // carries over to the next.
    TempDir sound;
    compile_example(sound);
    for (const Damage& dmg : kDamages) {
        SCOPED_TRACE(dmg.what);
        TempDir dir;
        for (const auto& name : sound.files()) dir.write(name, sound.read(name));
        const std::string want = dmg.apply(dir);
        auto r = run_dump(dir, {"check", dir.path()});
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        const auto lines = lines_of(r.out);
        EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << "want: " << want << "\n" << r.out;
        const std::string summary = std::string(dmg.file) + ": ";
        bool reported = false;
        // Looks for the summary line of the damaged file, told from its problem lines by the word
        // " problem" and by the absence of "sound". Damage in one file may bring reports on others
        // as well, so only the named file is required here.
        for (const auto& l : lines)
            reported = reported || (l.rfind(summary, 0) == 0 && l.find(" problem") != std::string::npos &&
                                    l.find("sound") == std::string::npos);
        EXPECT_TRUE(reported) << "no summary with problems for " << dmg.file << "\n" << r.out;

        auto j = run_dump(dir, {"check", dir.path(), "--json"});
        EXPECT_EQ(j.status, 1);
        bool damaged = false;
        // Not every object of the output need have a "sound" member. It must be looked for before
        // it is read, because operator[] on a constant JSON object must not be given a key that is
        // not there.
        for (const auto& o : json_lines(j.out))
            damaged = damaged || (o["file"] == dmg.file && o.contains("sound") && o["sound"] == false);
        EXPECT_TRUE(damaged) << j.out;
    }
}

// Every truncation and a sweep of flipped bytes over the example's files,
// through every command in this process: never a crash (the sanitizer build
// runs this too), never a status outside 0 to 2, and the damage that must
// show does.
TEST(DumpCheck, TruncatedAndFlippedFilesNeverCrashTheReaders) {
    TempDir sound;
    compile_example(sound);
    // The files are read into memory once. The sweeps below change copies of this object and never
    // go back to the disk, which is what makes so many runs affordable.
    dump::NodeDir good;
    std::vector<std::string> errors;
    ASSERT_TRUE(dump::load_node_dir(sound.path(), dump::node_file_names, &good, &errors));
    ASSERT_EQ(good.files.size(), 6u);
    // Runs the commands over one directory in text and in JSON and returns the status of the
    // check. The other commands may fail in their own way on damaged files, so they are held only
    // to the range 0 to 2.
    auto run_all = [&](const dump::NodeDir& dir) {
        // -1 stands for no verdict yet; the first pass sets it and the second must agree with it.
        int checked = -1;
        for (bool as_json : {false, true}) {
            const dump::Options opt{.json = as_json};
            dump::Console con;
            const int c = dump::check_dir_command(dir, opt, con);
            if (checked == -1) checked = c;
            EXPECT_EQ(c, checked) << "the same verdict in both forms";
            // Parsed here, while the console holds the output of the check alone; the commands
            // that follow write to the same console.
            if (as_json) json_lines(con.out);
            const int statuses[] = {dump::stats_command(dir, opt, con), dump::list_command(dir, "v7", opt, con),
                                    dump::list_command(dir, "v6", opt, con), dump::list_command(dir, "v5", opt, con),
                                    dump::find_command(dir, "1:100/1", opt, con),
                                    dump::find_command(dir, "1:100/1.0", opt, con),
                                    dump::sysop_command(dir, "Joe Smith", opt, con)};
            for (int st : statuses) EXPECT_TRUE(st >= 0 && st <= 2) << st;
        }
        return checked;
    };
    // The undamaged files must pass first, or a status of 1 in the sweeps would prove nothing.
    ASSERT_EQ(run_all(good), 0);
    for (const auto& [name, bytes] : good.files) {
        SCOPED_TRACE(name);
        // Starts at length 0, so an empty file is among the cases, and stops short of the full
        // size, so every copy is truly cut. The small NODELIST.IDX is cut at every byte, the
        // others at every fifth.
        for (size_t len = 0; len < bytes.size(); len += name == "NODELIST.IDX" ? 1 : 5) {
            dump::NodeDir cut = good;
            cut.files[name].resize(len);
            EXPECT_EQ(run_all(cut), 1) << "cut to " << len << " bytes";
        }
        // A step of 7 shares no factor with the record sizes 128 and 108 or the pair size 4, so
        // the flips move through the different positions of a record instead of hitting the same
        // field each time.
        for (size_t at = 0; at < bytes.size(); at += 7) {
            dump::NodeDir flipped = good;
            // XOR with a value other than zero changes the byte whatever it was, so no flip is
            // without effect.
            flipped.files[name][at] ^= 0x5A;
            const int status = run_all(flipped);
            // The parity covers the control block; the net and node words of
            // a node file's record are matched against NODELIST.IDX.
            const bool must_show = (name.ends_with(".NDX") && at < 26) ||
                                   (name == "NODELIST.DAT" && at >= 128 && at % 128 < 4) ||
                                   (name == "NODELIST.SYS" && at >= 108 && at % 108 < 4) || name == "NODELIST.IDX";
            if (must_show) {
                EXPECT_EQ(status, 1) << "byte " << at;
            } else {
                // A changed byte elsewhere, in a name for instance, can still leave a file that
                // keeps its rules, so both verdicts are allowed. What is ruled out is status 2, as
                // the files could be read.
                EXPECT_LE(status, 1) << "byte " << at;
            }
        }
    }
}

// ---- What the tool shows ---------------------------------------------------

TEST(DumpFind, ShowsTheRecordOfAnAddressAndOfASysop) {
    TempDir dir;
    compile_example(dir);
    // ",1,Joes_BBS,Falls_Church_VA,Joe_Smith,1-703-555-1213,9600,CM,XA,V32B"
    // in net 100, with the password SeCrEt12, modem 2 set to V32B and local
    // calls in 703 dialled without prefix at no cost.
    auto r = run_dump(dir, {"find", "1:100/1"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = lines_of(r.out);
    // Each text must be a whole line of the answer, not just a part of one. The password appears
    // by its length alone: SeCrEt12 has 8 characters.
    for (const char* want : {"address: 1:100/1", "hub: 0", "flags: continuous mail", "modem type: 0x02 (modem 2)",
                             "call cost: 0", "baud: 9600", "phone: 555-1213", "password: 8 characters",
                             "board name: JOES BBS", "sysop: JOE SMITH", "city: FALLS CHURCH VA"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end()) << want << "\n" << r.out;
    EXPECT_EQ(lines[0].rfind("NODEX.NDX: key 1:100/1, item ", 0), 0u) << lines[0];

    // "Point,1,Own_Point,...,Pete_Point" behind node 5 is keyed 1:100/1.0.
    auto p = run_dump(dir, {"find", "1:100/1.0"});
    ASSERT_EQ(p.status, 0) << p.err;
    EXPECT_NE(p.out.find("address: 1:100/1 (point)\n"), std::string::npos) << p.out;
    EXPECT_NE(p.out.find("sysop: PETE POINT\n"), std::string::npos) << p.out;

    // The name is found in either order and in any of these cases, while the heading shows the key
    // as it is stored.
    for (const char* name : {"Joe Smith", "Smith, Joe", "SMITH, JOE"}) {
        auto s = run_dump(dir, {"sysop", name});
        ASSERT_EQ(s.status, 0) << name << ": " << s.err;
        EXPECT_EQ(s.out.rfind("SYSOP.NDX: key \"Smith, Joe\", item ", 0), 0u) << s.out;
        EXPECT_NE(s.out.find("address: 1:100/1\n"), std::string::npos) << "the first of his two systems\n" << s.out;
    }
}

TEST(DumpFind, DecodedFieldsEqualWhatTheWriterWasGiven) {
    // An address and an entry as the writer takes them. They are kept beside the offsets so that
    // every decoded field can be compared with its source.
    struct Given {
        tarvex::Addr a;
        tarvex::NodeEntry e;
    };
    // Sets what makes up the key and the flags; the other fields keep the defaults of NodeEntry
    // until a block below fills them in.
    auto entry = [](int16_t zone, int16_t net, int16_t node, uint16_t flags) {
        Given g;
        g.a.zone = zone;
        g.a.net = net;
        g.e.node = node;
        g.e.node_flags = flags;
        return g;
    };
    std::vector<Given> given;
    {
        Given g = entry(1, 100, 5, tarvex::NF_CM);
        g.e.hub_node = 200, g.e.call_cost = 10, g.e.msg_fee = 5, g.e.modem_type = 0x05, g.e.baud = 9600;
        g.e.phone = "1-703-555-1213", g.e.password = "SeCrEt", g.e.board_name = "Joe's BBS";
        g.e.sysop = "Joe Q Smith", g.e.city = "Falls Church";
        given.push_back(g);
    }
    {
        Given g = entry(1, 100, 7, tarvex::NF_POINT);
        g.e.hub_node = 5, g.e.baud = 2400, g.e.phone = "1-703-555-0007";
        g.e.board_name = "Point", g.e.sysop = "Pete", g.e.city = "Vienna";
        given.push_back(g);
    }
    {
        // Texts cut to their fields, a negative cost, a baud above 300 x 255
        // that keeps its low 8 bits, characters outside the alphabet.
        Given g = entry(2, -5, 32767, tarvex::NF_HOST | tarvex::NF_HUB);
        // These values lie at or near the ends of their fields, and the cost is negative so that a
        // reader taking it as unsigned would show.
        g.e.call_cost = -3, g.e.msg_fee = 32767, g.e.baud = 28800, g.e.modem_type = 0xFF;
        g.e.phone = std::string(60, '7'), g.e.password = "LongerThanEight";
        g.e.board_name = std::string(55, 'b') + "!", g.e.sysop = "Ann Caf\xE9_#1", g.e.city = "a.b/c";
        given.push_back(g);
    }
    TempDir dir;
    std::string dat;
    std::vector<int32_t> offsets;
    cbt_reset();
    ASSERT_EQ(cbinit(18, 512), 1);
    // The address index needs a comparison of its own because its keys are little-endian words:
    // compared byte by byte, 256 (00 01) would sort before 1 (01 00). The sysop index holds text
    // and is created without one.
    tree_handle* ndx = cbcreate(dir.file("NODEX.NDX").c_str(), nodex_compare, 512);
    tree_handle* sys = cbcreate(dir.file("SYSOP.NDX").c_str(), nullptr, 512);
    ASSERT_TRUE(ndx && sys);
    for (const auto& g : given) {
        std::vector<unsigned char> rec;
        tarvex::encode_nodex_record(g.e, g.a, rec);
        // The offset is taken before the record is appended, so it is the record's start, which is
        // what both indexes store as the item.
        offsets.push_back(static_cast<int32_t>(dat.size()));
        dat.append(rec.begin(), rec.end());
        unsigned char key[8];
        // The length is that of the key actually built, 8 bytes for a point and 6 otherwise, so
        // the buffer is sized for the longer one.
        const int len = tarvex::nodex_key(g.e, g.a, key);
        ASSERT_EQ(cbinsert(ndx, key, static_cast<int16_t>(len), offsets.back(), 0), 1);
        const std::string name = tarvex::sysop_key(g.e.sysop);
        ASSERT_EQ(cbinsert(sys, reinterpret_cast<const unsigned char*>(name.data()), static_cast<int16_t>(name.size()),
                           offsets.back(), 0),
                  1);
    }
    // Both indexes are closed before the tool opens the files from the disk. NODEX.DAT is written
    // in one piece afterwards, and these three files are all that find and sysop are given.
    ASSERT_EQ(cbclose(ndx), 1);
    ASSERT_EQ(cbclose(sys), 1);
    cbt_reset();
    dir.write("NODEX.DAT", dat);

    for (size_t i = 0; i < given.size(); ++i) {
        const auto& [a, e] = given[i];
        SCOPED_TRACE(i);
        std::string address = std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(e.node);
        // Here the entry's node number is the point's own number, and the fourth word of its key
        // is 0, so the point numbered 7 is asked for as 1:100/7.0.
        if (e.node_flags & tarvex::NF_POINT) address += ".0";
        // The address and the sysop's name must lead to the same record, so both answers go
        // through the same comparisons.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"find", address, dir.path(), "--json"},
              std::vector<std::string>{"sysop", e.sysop, dir.path(), "--json"}}) {
            dump::Console con;
            ASSERT_EQ(dump_here(args, con), 0) << con.err;
            EXPECT_EQ(con.err, "");
            const auto objs = json_lines(con.out);
            ASSERT_EQ(objs.size(), 1u);
            const json& j = objs[0];
            EXPECT_EQ(j["offset"], offsets[i]);
            EXPECT_EQ(j["zone"], a.zone);
            EXPECT_EQ(j["net"], a.net);
            EXPECT_EQ(j["node"], e.node);
            EXPECT_EQ(j["hub_node"], e.hub_node);
            EXPECT_EQ(j["node_flags"], e.node_flags);
            EXPECT_EQ(j["modem_type"], e.modem_type);
            EXPECT_EQ(j["call_cost"], e.call_cost);
            EXPECT_EQ(j["msg_fee"], e.msg_fee);
            // The record keeps the baud rate as a count of 300s in one byte. The division is done
            // before the mask: 9600 / 300 = 32 comes back as 9600, and 28800 / 300 = 96 as 28800.
            EXPECT_EQ(j["baud"], (e.baud / 300 & 0xFF) * 300);
            // The phone keeps at most 49 characters, so the 60 sevens come back as 49.
            EXPECT_EQ(j["phone"], e.phone.substr(0, 49));
            // Of the 15 characters of "LongerThanEight" 8 are kept, and the answer gives that
            // number; the next check makes sure the text itself is not a member.
            EXPECT_EQ(j["password_length"], std::min<size_t>(e.password.size(), 8));
            EXPECT_FALSE(j.contains("password"));
            // The cut comes before the packing: 55 letters and a "!" are reduced to 49 letters, so
            // the "!" is gone and leaves no blank behind.
            EXPECT_EQ(j["board_name"], packed(e.board_name.substr(0, 49)));
            EXPECT_EQ(j["sysop"], packed(e.sysop));
            EXPECT_EQ(j["city"], packed(e.city));
        }
    }
}

TEST(DumpList, EveryRecordInFileOrderInColumns) {
    TempDir dir;
    compile_example(dir);
    const size_t v7 = nodex_passwords(dir.read("NODEX.DAT")).size();
    // Unlike the counts in the check's summary, these include the header records, because the list
    // shows them as rows.
    const size_t v6 = dir.read("NODELIST.DAT").size() / 128, v5 = dir.read("NODELIST.SYS").size() / 108;
    for (const auto& [version, rows] : {std::pair<std::string, size_t>{"v7", v7}, {"v6", v6}, {"v5", v5}}) {
        SCOPED_TRACE(version);
        auto r = run_dump(dir, {"list", version});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto lines = lines_of(r.out);
        ASSERT_EQ(lines.size(), rows + 1) << "a heading and one line per record";
        // Aligned: the second column starts at the same place on every line.
        const size_t col = lines[0].find_first_not_of(' ', lines[0].find(' '));
        for (const auto& l : lines) {
            // This must be an ASSERT: the two checks behind it read the line at `col` and would go
            // past the end of a shorter one.
            ASSERT_GT(l.size(), col) << l;
            EXPECT_NE(l[col], ' ') << l;
            EXPECT_EQ(l.substr(col - 2, 2), "  ") << l;
        }
        auto j = run_dump(dir, {"list", version, ".", "--json"});
        ASSERT_EQ(j.status, 0);
        // The JSON form has no heading, so here the count is the rows alone.
        EXPECT_EQ(json_lines(j.out).size(), rows);
    }
    // File order: offsets ascending from 0 in NODEX.DAT, records numbered
    // from the header in the others.
    auto j = run_dump(dir, {"list", "v7", "--json"});
    const auto objs = json_lines(j.out);
    ASSERT_FALSE(objs.empty());
    // The first record starts at 0 and each next one where the one before it ends, so the list can
    // neither skip a record nor show one twice.
    EXPECT_EQ(objs[0]["offset"], 0);
    for (size_t i = 1; i < objs.size(); ++i)
        EXPECT_EQ(objs[i]["offset"], objs[i - 1]["offset"].get<int>() + objs[i - 1]["size"].get<int>());
    auto v6j = json_lines(run_dump(dir, {"list", "v6", "--json"}).out);
    EXPECT_EQ(v6j[0]["net"], -1) << "the header record";
    EXPECT_EQ(v6j[0]["node"], 6);
    EXPECT_EQ(v6j[0]["city"], "Tarvex 1.01");
}

TEST(DumpStats, FiguresOfEveryFile) {
    TempDir dir;
    dir.write("NODELIST.100", list_with_points(30));
    // There is no version5 line, so NODELIST.SYS is not written, and stats has five files to
    // report on instead of six.
    dir.write("tarvex.cfg", "node 1:100/1\nversion7\nversion6\nuserlist\n");
    ASSERT_EQ(e2e::run_tarvex(dir, {}).status, 0);
    auto r = run_dump(dir, {"stats", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, json> by_file;
    // Gathered by file name, so the checks do not depend on the order of the output.
    for (const auto& o : json_lines(r.out)) by_file[o["file"]] = o;
    ASSERT_EQ(by_file.size(), 5u) << r.out;
    for (const char* name : {"NODEX.NDX", "SYSOP.NDX"}) {
        SCOPED_TRACE(name);
        const json& s = by_file[name];
        const std::string bytes = dir.read(name);
        cbt::index_image img;
        std::string err;
        ASSERT_TRUE(cbt::load_index(dir.file(name), &img, &err));
        EXPECT_EQ(s["keys"], pairs_of(dir.file(name)).size());
        EXPECT_EQ(s["blocks"], bytes.size() / 512 - 1) << "every block but the control block";
        // Every counted block is either a leaf or an index node, so the two figures must add up to
        // the total.
        EXPECT_EQ(s["leaves"].get<int>() + s["index_nodes"].get<int>(), s["blocks"].get<int>());
        EXPECT_EQ(s["depth"], img.depth);
        EXPECT_EQ(s["bytes"], bytes.size());
        EXPECT_GT(s["index_nodes"], 0) << "the list is large enough for index nodes";
        for (const char* f : {"leaf_fill_mean", "leaf_fill_min", "index_fill_mean", "index_fill_min"}) {
            EXPECT_GT(s[f].get<double>(), 0.0) << f;
            EXPECT_LE(s[f].get<double>(), 100.0) << f;
        }
        // A minimum above the mean would show that the two were gathered over different sets of
        // blocks.
        EXPECT_LE(s["leaf_fill_min"].get<double>(), s["leaf_fill_mean"].get<double>());
    }
    EXPECT_EQ(by_file["NODEX.DAT"]["records"], nodex_passwords(dir.read("NODEX.DAT")).size());
    EXPECT_EQ(by_file["NODELIST.DAT"]["records"], dir.read("NODELIST.DAT").size() / 128 - 1);
    EXPECT_EQ(by_file["NODELIST.IDX"]["pairs"], dir.read("NODELIST.IDX").size() / 4 - 1);
    auto text = run_dump(dir, {"stats"});
    EXPECT_EQ(lines_of(text.out).size(), 5u) << text.out;
}

// Passwords of the outputs, read here from NODEX.DAT and NODELIST.DAT, are
// in no output of any command, plain or --json.
TEST(DumpOutput, NoPasswordInAnyOutput) {
    TempDir dir;
    compile_example(dir);
    std::set<std::string> passwords;
    // The set merges passwords found in both files, and records without one are left out: an empty
    // string would be found in any output.
    for (const auto& [off, pw] : nodex_passwords(dir.read("NODEX.DAT")))
        if (!pw.empty()) passwords.insert(pw);
    const std::string v6 = dir.read("NODELIST.DAT");
    // Starts at 1 to pass over the header record.
    for (size_t k = 1; k < v6.size() / 128; ++k) {
        // The field is 8 bytes from byte 110 and is filled up with NULs. A password of full length
        // has none, so find returns npos and substr keeps all 8.
        std::string pw = v6.substr(k * 128 + 110, 8);
        pw = pw.substr(0, pw.find('\0'));
        if (!pw.empty()) passwords.insert(pw);
    }
    // Fewer passwords would mean that the search below looks for little or nothing and passes for
    // that reason.
    ASSERT_GE(passwords.size(), 2u) << "the example network sets two passwords";
    for (const auto& pw : passwords) ASSERT_GE(pw.size(), 6u) << "a short password would match by chance";

    std::vector<std::vector<std::string>> commands = {{"check"},       {"stats"},       {"list", "v7"}, {"list", "v6"},
                                                      {"list", "v5"},  {"dump", "NODEX.NDX"}, {"dump", "SYSOP.NDX"}};
    for (const char* f : {"NODEX.DAT", "NODEX.NDX", "SYSOP.NDX", "NODELIST.DAT", "NODELIST.SYS", "NODELIST.IDX"})
        commands.push_back({"check", f});
    // Every key of both indexes is asked for, so the record of each password that a key leads to
    // is really shown by some command.
    for (const auto& p : pairs_of(dir.file("NODEX.NDX"))) commands.push_back({"find", address_of(p.key)});
    for (const auto& p : pairs_of(dir.file("SYSOP.NDX"))) commands.push_back({"sysop", std::string(p.key.begin(), p.key.end())});
    // Both sides are compared in lower case, because the packed texts are upper case and a
    // password shown that way would otherwise slip through.
    auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    size_t runs = 0;
    // `args` is a copy, so adding --json for the second pass leaves the list of commands
    // unchanged. The plain run has to come first, as the option stays on the copy.
    for (auto args : commands) {
        for (bool as_json : {false, true}) {
            // The dump command is run in its text form only.
            if (as_json && args[0] == "dump") continue;
            if (as_json) args.push_back("--json");
            auto r = run_dump(dir, args);
            ++runs;
            EXPECT_LE(r.status, 1) << args[0] << " " << args[1];
            // Error messages are searched along with the normal output.
            const std::string all = lower(r.out + r.err);
            for (const auto& pw : passwords)
                EXPECT_EQ(all.find(lower(pw)), std::string::npos) << "password shown by " << args[0] << " " << args[1];
            if (as_json) json_lines(r.out);
        }
    }
    // Makes sure that the indexes really supplied their keys, and that the loop did not pass on a
    // handful of commands.
    EXPECT_GT(runs, 50u);
}

// ---- The command line ------------------------------------------------------

TEST(DumpCommandLine, UsageErrorsUnreadableFilesAndAnswers) {
    TempDir dir;
    compile_example(dir);
    TempDir empty;
    TempDir odd;  // a node file that is a directory
    std::filesystem::create_directory(odd.file("NODEX.DAT"));
    // The length is given because the bytes contain a NUL, at which the string would otherwise
    // end. They are one pair, node 6 and net -1, which is the header pair, so this file alone is
    // sound.
    odd.write("NODELIST.IDX", std::string("\x06\x00\xff\xff", 4));
    // One command line with its outcome. Status 0 is an answer, 1 a well-formed question whose key
    // is not in the index, and 2 a wrong command line or files that are absent or cannot be read.
    // A null pointer leaves that stream without a text to look for.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* out_begins;  // or null
        const char* err_holds;   // or null
    } cases[] = {
        {{"--help"}, 0, "usage: tarvex-dump COMMAND", nullptr},
        {{"-h"}, 0, "usage: tarvex-dump COMMAND", nullptr},
        {{"--version"}, 0, "tarvex-dump (Tarvex) 1.01\n", nullptr},
        {{"-V"}, 0, "tarvex-dump (Tarvex) 1.01\n", nullptr},
        {{}, 2, nullptr, "no command given"},
        {{"frobnicate"}, 2, nullptr, "unknown command frobnicate"},
        {{"check", "--frob"}, 2, nullptr, "unknown option --frob"},
        {{"check", "NODEX.NDX", "--keys", "morse"}, 2, nullptr, "--keys text or --keys address"},
        {{"find", "1:100"}, 2, nullptr, "not an address: 1:100"},
        {{"find", "1:100/x"}, 2, nullptr, "not an address"},
        {{"find", "1:100/40000"}, 2, nullptr, "not an address"},
        {{"find", "1:100/99"}, 1, nullptr, "1:100/99 is not in NODEX.NDX"},
        {{"find", "1:100/1.7"}, 1, nullptr, "1:100/1.7 is not in NODEX.NDX"},
        {{"sysop", "Nobody Here"}, 1, nullptr, "\"Here, Nobody\" is not in SYSOP.NDX"},
        {{"list", "v9"}, 2, nullptr, "list what"},
        {{"stats", empty.path()}, 2, nullptr, "no node files in"},
        {{"check", empty.path()}, 2, nullptr, "no node files in"},
        {{"check", empty.file("absent")}, 2, nullptr, "No such file or directory"},
        {{"find", "1:100/1", empty.path()}, 2, nullptr, "no NODEX.NDX in"},
        {{"check", odd.path()}, 2, "NODELIST.IDX: sound", "NODEX.DAT: is a directory"},
        {{"check", "NODELIST.BBS"}, 2, nullptr, "cannot tell from its name"},
    };
    for (const Case& c : cases) {
        // The arguments are joined only to name the case in a failure message.
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        auto r = run_dump(dir, c.args);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        if (c.out_begins) {
            EXPECT_EQ(r.out.rfind(c.out_begins, 0), 0u) << r.out;
        }
        if (c.err_holds) {
            EXPECT_NE(r.err.find(c.err_holds), std::string::npos) << r.err;
        }
        // A command that ends with status 2 must leave standard output empty. The exception is the
        // directory with one unreadable file, where the check still reports on the other file;
        // that case has its own expected beginning.
        if (c.status == 2 && !c.out_begins) {
            EXPECT_EQ(r.out, "");
        }
    }
}

}  // namespace
