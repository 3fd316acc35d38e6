/*
 * Checks node files one by one and against each other, gathering problems and figures in one
 * FileReport per file. NODEX.DAT is walked first, because its records are what the items of the
 * indexes and the entries of NODEX.DTP are held against. The indexes first pass a check of their
 * own structure, and their items are compared only if the leaf chain could be walked. NODELIST.IDX
 * is compared pair by pair with the record files beside it. A missing file gets no report of its
 * own, and the comparisons that need it are left out or, for NODEX.DTP, reported.
 */
#include "nodecheck.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "bytes.h"
#include "cbcheck.h"
#include "flatfiles.h"
#include "globals.h"
#include "indexfiles.h"
#include "nodex_compare.h"
#include "text.h"
#include "v7plus_check.h"

namespace dump {

namespace {

// A record with one of these bits does not count as an ordinary record of its sysop in
// check_sysop_items.
constexpr uint16_t coordinator_bits = tarvex::NF_ZONE | tarvex::NF_REGION | tarvex::NF_HOST | tarvex::NF_HUB;

std::string num(int64_t v) { return std::to_string(v); }

FileReport check_nodex_dat(const Bytes& bytes, NodexFile* walked) {
    FileReport r{"NODEX.DAT", {}, {}};
    *walked = walk_nodex(bytes);
    // A stopped walk is a problem but not a failure: the records collected in `walked` still serve
    // the later checks.
    if (!walked->stopped.empty()) r.problems.push_back(walked->stopped + "; the walk stops there");
    for (const auto& rec : walked->records)
        for (const auto& d : rec.damage) r.problems.push_back("record at offset " + num(rec.offset) + ": " + d);
    // Each figure holds a name, a value and the texts that summary_line puts before and after the
    // value.
    r.figures = {{"records", static_cast<int64_t>(walked->records.size()), "", " records"},
                 {"bytes", static_cast<int64_t>(bytes.size()), "", " bytes"}};
    return r;
}

// The index's own rules; the pairs of its leaf chain when it can be walked.
bool check_index_shape(const Bytes& bytes, key_compare_fn cmp, FileReport* r, std::vector<cbt::index_pair>* pairs) {
    cbt::index_image img;
    img.bytes = bytes;
    std::string error;
    // Without a decoded image there is nothing to walk, so the report shows 0 keys and the false
    // result keeps callers from comparing items.
    if (!cbt::decode_index(&img, &error)) {
        r->problems.push_back(error);
        r->figures = {{"keys", 0, "", " keys"}};
        return false;
    }
    for (auto& v : cbt::check_index(img, cmp)) r->problems.push_back(std::move(v));
    bool walked = false;
    // With a smaller block size `walked` stays false and the caller compares no items.
    if (img.block_size >= 37) {
        walked = cbt::walk_index(img, pairs, &error);
        if (!walked) r->problems.push_back("leaf chain: " + error);
    }
    // This assignment replaces the whole list, so the item checks that append a figure must run
    // after this function.
    r->figures = {{"keys", static_cast<int64_t>(pairs->size()), "", " keys"}, {"depth", img.depth, "depth ", ""}};
    return walked;
}

// The keys a NODEX.DAT record can be found under: its address, and for a
// point both keyings in use (the point number as node with a fourth word
// 0, or the boss as node with the point number, kept in hub_node, as the
// fourth word).
// Keys are held as strings of their bytes.
std::vector<std::string> keys_of(const NodexRecord& rec) {
    // The eight bytes are always filled, and the length decides whether the fourth word belongs to
    // the key. The length is passed to the string because the words may hold zero bytes.
    auto key = [&](bool point, int16_t fourth) {
        unsigned char k[8];
        le::put16s(k, rec.zone);
        le::put16s(k + 2, rec.net);
        le::put16s(k + 4, rec.node);
        le::put16s(k + 6, fourth);
        return std::string(reinterpret_cast<const char*>(k), point ? 8 : 6);
    };
    if (!(rec.node_flags & tarvex::NF_POINT)) return {key(false, 0)};
    if (rec.hub_node == 0) return {key(true, 0)};
    // A point with node 5 and hub_node 1 in 1:100 is found under 1:100/5.0 and 1:100/5.1. With
    // hub_node 0 both would be the same key, hence the single one above. The list is never empty,
    // and check_address_items relies on that when it names the record by its first key.
    return {key(true, 0), key(true, rec.hub_node)};
}

// Every item is -1 or the start of a record whose address is the key.  An
// address without any record of its own (an entry the host rule kept out)
// carries the record written before it, which is accepted and counted.
void check_address_items(const std::vector<cbt::index_pair>& pairs, const NodexFile& dat, FileReport* r) {
    // The addresses of all records are gathered before any key is judged, since a key may belong
    // to a record anywhere in the file.
    std::set<std::string> addresses;
    for (const auto& rec : dat.records)
        for (auto& k : keys_of(rec)) addresses.insert(std::move(k));
    int64_t borrowed = 0;
    for (const auto& p : pairs) {
        // A key of the wrong length is reported, but its item is still looked up.
        const std::string where = "key " + address_text(p.key);
        if (p.key.size() != 6 && p.key.size() != 8)
            r->problems.push_back(where + ": " + num(static_cast<int64_t>(p.key.size())) + " bytes, not 6 or 8");
        if (p.item == -1) continue;
        const NodexRecord* rec = dat.at(p.item);
        if (rec == nullptr) {
            r->problems.push_back(where + ": item " + num(p.item) + " is not the start of a NODEX.DAT record");
            continue;
        }
        const std::string key(p.key.begin(), p.key.end());
        const auto mine = keys_of(*rec);
        if (std::find(mine.begin(), mine.end(), key) != mine.end()) continue;
        // A key 1:100/5 whose item is the record of 1:100/4 is merely counted if no record has the
        // address 1:100/5. If one does, the item should have led there, and that is a problem.
        if (!addresses.count(key)) {
            ++borrowed;
            continue;
        }
        r->problems.push_back(where + ": item " + num(p.item) + " is the record of " +
                              address_text(reinterpret_cast<const unsigned char*>(mine.front().data()), mine.front().size()) +
                              ", not of its own address");
    }
    if (borrowed) r->figures.push_back({"keys_without_own_record", borrowed, "", " without a record of their own"});
}

// Every item is -1 or the start of a record of the key's sysop.  A name
// whose first listing had no record of its own (host and gated rules)
// carries the record written before that listing: accepted when no ordinary
// record of that name comes at or before the item.
void check_sysop_items(const std::vector<cbt::index_pair>& pairs, const NodexFile& dat, FileReport* r) {
    // emplace keeps the entry already there, so each name maps to the first ordinary record in the
    // order of the walk.
    std::map<std::string, int32_t> first_ordinary;
    for (const auto& rec : dat.records)
        if (!(rec.node_flags & coordinator_bits)) first_ordinary.emplace(rec.sysop, rec.offset);
    int64_t borrowed = 0;
    for (const auto& p : pairs) {
        if (p.item == -1) continue;
        const std::string key(p.key.begin(), p.key.end());
        const std::string where = "key \"" + printable(key) + "\"";
        const NodexRecord* rec = dat.at(p.item);
        if (rec == nullptr) {
            r->problems.push_back(where + ": item " + num(p.item) + " is not the start of a NODEX.DAT record");
            continue;
        }
        // The key holds the last name first, the record the packed form, so the key is converted
        // before the two are compared.
        const std::string name = sysop_name_of_key(key);
        // Any record of the right name is accepted, a coordinator's too and not only the first
        // ordinary one.
        if (rec->sysop == name) continue;
        auto first = first_ordinary.find(name);
        // With the item at 400, a first ordinary record at 900 came later and the item counts as
        // borrowed; one at 300 was already there, so the item is wrong.
        if (first == first_ordinary.end() || first->second > p.item) {
            ++borrowed;
            continue;
        }
        r->problems.push_back(where + ": item " + num(p.item) + " is the record of " + printable(rec->sysop) +
                              ", the sysop's own record is at " + num(first->second));
    }
    if (borrowed) r->figures.push_back({"keys_without_own_record", borrowed, "", " without a record of their own"});
}

// Every item is the start of a record, and every record has exactly one
// phone key (a Version 7+ set gives each record its own).
void check_phone_items(const std::vector<cbt::index_pair>& pairs, const NodexFile& dat, FileReport* r) {
    // Counts the keys leading to each record, by record offset. Unlike in the other two indexes,
    // an item of -1 gets no exemption here.
    std::map<int32_t, int> keys;
    for (const auto& p : pairs) {
        if (dat.at(p.item) == nullptr) {
            r->problems.push_back("key \"" + printable(std::string(p.key.begin(), p.key.end())) + "\": item " +
                                  num(p.item) + " is not the start of a NODEX.DAT record");
            continue;
        }
        ++keys[p.item];
    }
    // Looking up an offset no key led to creates a count of 0, so records without a key are
    // reported as well as those with two or more.
    for (const auto& rec : dat.records)
        if (keys[rec.offset] != 1)
            r->problems.push_back("record at offset " + num(rec.offset) + ": " +
                                  count_of(keys[rec.offset], "phone key", "phone keys") + ", not one");
}

// NODEX.DTP is reached only through the records of NODEX.DAT.
FileReport check_dtp(const Bytes& dtp, const NodexFile* dat) {
    FileReport r{"NODEX.DTP", {}, {}};
    V7PlusSummary sum;
    if (!dat)
        r.problems.push_back("no NODEX.DAT beside it, whose records lead into it");
    else
        r.problems = check_v7plus(*dat, dtp, &sum);
    r.figures = {{"entries", sum.entries, "", " entries"},
                 {"top", sum.top, "", " at the top"},
                 {"sysop_rings", sum.sysop_rings, "", " sysop rings"},
                 {"phone_rings", sum.phone_rings, "", " phone rings"}};
    return r;
}

// `record` is the size of one record in bytes; `unit` serves both as the name of the figure and as
// its text in the summary.
struct Flat {
    const char* name;
    size_t record;
    const char* unit;
};
// check_flat tells the files apart by the address of these objects, not by their names. They must
// be passed themselves, as a copy would skip the header test.
constexpr Flat v6_file{"NODELIST.DAT", v6_size, "records"};
constexpr Flat v5_file{"NODELIST.SYS", v5_size, "records"};
constexpr Flat idx_file{"NODELIST.IDX", idx_size, "pairs"};

// Whole records and a header; the number of records, header included.
size_t check_flat(const Flat& f, const Bytes& bytes, FileReport* r) {
    // Only whole records count. A NODELIST.DAT of 300 bytes has 2, and the 44 bytes from offset
    // 256 on are reported.
    const size_t count = bytes.size() / f.record;
    if (bytes.size() % f.record != 0)
        r->problems.push_back(num(static_cast<int64_t>(bytes.size() % f.record)) + " bytes at offset " +
                              num(static_cast<int64_t>(count * f.record)) + ", not a whole record of " +
                              num(static_cast<int64_t>(f.record)));
    // This test must come before the header is decoded, as decoding does not check that record 0
    // is there.
    if (count == 0) {
        r->problems.push_back("no header record");
    } else if (&f == &v6_file) {
        const V6Record h = decode_v6(bytes, 0);
        if (h.net != -1 || h.node != 6)
            r->problems.push_back("header record: net " + num(h.net) + ", node " + num(h.node) + ", expected -1 and 6");
    } else if (&f == &v5_file) {
        const V5Record h = decode_v5(bytes, 0);
        if (h.node != 5 || h.net != -1)
            r->problems.push_back("header record: node " + num(h.node) + ", net " + num(h.net) + ", expected 5 and -1");
    }
    // The figure leaves the header out while the returned count includes it: three records are
    // shown as "header and 2 records" and returned as 3.
    r->figures = {{f.unit, count == 0 ? 0 : static_cast<int64_t>(count - 1), "header and ", std::string(" ") + f.unit}};
    return count;
}

// NODELIST.IDX against the record files: its header, as many pairs as they
// have records, and each pair the one the compiler writes for its record.
void check_idx_pairs(const Bytes& idx, const Bytes* v6, const Bytes* v5, FileReport* r) {
    // check_flat looks only at the size of an index; the header pair is checked here because its
    // version depends on the files beside it.
    const size_t pairs = check_flat(idx_file, idx, r);
    if (pairs > 0) {
        const IdxPair h = decode_idx(idx, 0);
        // The Version 6 file decides when both are present. With neither, the header pair is not
        // compared.
        const int16_t version = v6 ? 6 : 5;
        if ((v6 || v5) && (h.node != version || h.net != -1))
            r->problems.push_back("header pair " + num(h.node) + ", " + num(h.net) + ", expected " + num(version) +
                                  ", -1");
    }
    for (const auto& [other, size, name] : {std::tuple{v6, v6_size, "NODELIST.DAT"}, std::tuple{v5, v5_size, "NODELIST.SYS"}}) {
        if (!other) continue;
        const size_t records = other->size() / size;
        if (records != pairs)
            r->problems.push_back(num(static_cast<int64_t>(pairs)) + " pairs but " + num(static_cast<int64_t>(records)) +
                                  " records in " + name + " (headers included)");
    }
    // A missing file stands in with the number of pairs and so does not lower the minimum. With 10
    // pairs, 8 records in NODELIST.DAT and no NODELIST.SYS, pairs 1 to 7 are compared. This bound
    // also keeps every decode below within a whole record.
    const size_t common = std::min({pairs, v6 ? v6->size() / v6_size : pairs, v5 ? v5->size() / v5_size : pairs});
    for (size_t k = 1; k < common; ++k) {
        const IdxPair p = decode_idx(idx, k);
        int16_t net, node;
        bool keeps_node;
        const char* from;
        if (v6) {
            const V6Record rec = decode_v6(*v6, k);
            net = rec.net;
            node = rec.node;
            // A node number other than 0 is expected in the pair as it stands. A 0 stays 0 only
            // for a host, hub or point; for other records the pair must hold -1.
            keeps_node = node != 0 || (rec.node_flags & (tarvex::NF_HOST | tarvex::NF_HUB | tarvex::NF_POINT));
            from = "NODELIST.DAT";
        } else if (v5) {
            const V5Record rec = decode_v5(*v5, k);
            net = rec.net;
            node = rec.node;
            // Without flags a host (0) cannot be told from a zone or region
            // entry (-1): both are accepted.
            keeps_node = node != 0 || p.node == 0;
            from = "NODELIST.SYS";
        } else {
            // With no record file there is nothing to compare, and `net` and `node` have no value
            // to go on with.
            break;
        }
        // For a Version 5 record with node 0, a pair node of 0 or -1 passes, while 7 is reported
        // with -1 as the expected value.
        const int16_t want = keeps_node ? node : static_cast<int16_t>(-1);
        if (p.node != want || p.net != net)
            r->problems.push_back("pair " + num(static_cast<int64_t>(k)) + " at offset " +
                                  num(static_cast<int64_t>(k * idx_size)) + ": " + num(p.node) + ", " + num(p.net) +
                                  ", but record " + num(static_cast<int64_t>(k)) + " of " + from + " is net " +
                                  num(net) + " node " + num(node) + " (pair " + num(want) + ", " + num(net) + ")");
    }
    // With both files present the loop above has used NODELIST.DAT alone, so NODELIST.SYS is tied
    // in here by comparing the addresses of the two, record by record.
    if (v5 && v6) {
        for (size_t k = 1; k < common; ++k) {
            const V6Record a = decode_v6(*v6, k);
            const V5Record b = decode_v5(*v5, k);
            if (a.net != b.net || a.node != b.node)
                r->problems.push_back("record " + num(static_cast<int64_t>(k)) + ": NODELIST.DAT has " + num(a.net) +
                                      "/" + num(a.node) + ", NODELIST.SYS " + num(b.net) + "/" + num(b.node));
        }
    }
}

}  // namespace

std::vector<FileReport> check_node_dir(const NodeDir& dir) {
    std::vector<FileReport> out;
    NodexFile dat;
    // This pointer, not `dat`, tells whether the file is there: an empty `dat` could also come
    // from a file that yielded no records.
    const Bytes* dat_bytes = dir.get("NODEX.DAT");
    if (dat_bytes) out.push_back(check_nodex_dat(*dat_bytes, &dat));
    for (const char* name : {"NODEX.NDX", "SYSOP.NDX"}) {
        const Bytes* b = dir.get(name);
        if (!b) continue;
        FileReport r{name, {}, {}};
        std::vector<cbt::index_pair> pairs;
        const bool address = std::string(name) == "NODEX.NDX";
        // check_index_shape has to come first in the condition, because it fills `pairs` and must
        // run even when there is no NODEX.DAT.
        if (check_index_shape(*b, address ? nodex_compare : cbkeycmp, &r, &pairs) && dat_bytes) {
            if (address) check_address_items(pairs, dat, &r);
            else check_sysop_items(pairs, dat, &r);
        }
        out.push_back(std::move(r));
    }
    // A null pointer instead of the empty `dat` lets check_dtp report the missing NODEX.DAT rather
    // than compare against no records.
    if (const Bytes* dtp = dir.get("NODEX.DTP")) out.push_back(check_dtp(*dtp, dat_bytes ? &dat : nullptr));
    if (const Bytes* pdx = dir.get("NODEX.PDX")) {
        FileReport r{"NODEX.PDX", {}, {}};
        std::vector<cbt::index_pair> pairs;
        if (check_index_shape(*pdx, cbkeycmp, &r, &pairs) && dat_bytes) check_phone_items(pairs, dat, &r);
        out.push_back(std::move(r));
    }
    const Bytes* v6 = dir.get(v6_file.name);
    const Bytes* v5 = dir.get(v5_file.name);
    // The loop goes over pointers so that check_flat receives the very objects whose addresses it
    // compares.
    for (const auto* f : {&v6_file, &v5_file}) {
        const Bytes* b = dir.get(f->name);
        if (!b) continue;
        FileReport r{f->name, {}, {}};
        check_flat(*f, *b, &r);
        out.push_back(std::move(r));
    }
    // Either record file may be null here; check_idx_pairs then leaves out the comparisons that
    // need it.
    if (const Bytes* idx = dir.get(idx_file.name)) {
        FileReport r{idx_file.name, {}, {}};
        check_idx_pairs(*idx, v6, v5, &r);
        out.push_back(std::move(r));
    }
    return out;
}

FileReport check_one_file(const std::string& name, const Bytes& bytes, key_compare_fn cmp) {
    FileReport r{name, {}, {}};
    // The last part of the path, or the whole name when it has no slash, is put in upper case so
    // that "data/nodex.dat" is recognised too.
    std::string base = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
    for (char& c : base)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    // A given comparison decides before the name does, so an index can be checked under any file
    // name.
    if (cmp) {
        // The pairs go no further than the key count, as there are no records here to hold the
        // items against.
        std::vector<cbt::index_pair> pairs;
        check_index_shape(bytes, cmp, &r, &pairs);
    } else if (base == "NODEX.DAT") {
        NodexFile dat;
        r = check_nodex_dat(bytes, &dat);
        // The report was replaced as a whole and now carries the fixed name, so the name the
        // caller gave is put back.
        r.file = name;
    } else if (base == "NODEX.DTP") {
        // Where its entries begin and end only NODEX.DAT tells: alone, only
        // the header can be checked.
        if (!dtp_header_sound(bytes)) r.problems.push_back(dtp_header_rule);
        r.figures = {{"bytes", static_cast<int64_t>(bytes.size()), "", " bytes"}};
    } else if (base == v6_file.name) {
        check_flat(v6_file, bytes, &r);
    } else if (base == v5_file.name) {
        check_flat(v5_file, bytes, &r);
    } else if (base == idx_file.name) {
        // Without record files this comes down to the size of the file and the presence of a
        // header pair.
        check_idx_pairs(bytes, nullptr, nullptr, &r);
    }
    return r;
}

// A sound NODELIST.DAT with a header and 12 records reads "NODELIST.DAT: sound, header and 12
// records". The figures follow in both cases, after "sound" or after the number of problems.
std::string summary_line(const FileReport& r) {
    std::string s = r.file + ": " + (r.sound() ? "sound" : count_of(static_cast<int64_t>(r.problems.size()), "problem", "problems"));
    for (const auto& f : r.figures) s += ", " + f.before + grouped(f.value) + f.after;
    return s;
}

}  // namespace dump
