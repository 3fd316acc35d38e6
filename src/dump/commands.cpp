/*
 * Turns a command line into one of six read-only looks at the node files, and into an exit status.
 * dump_main parses the options, loads what the command needs, a NodeDir or a single file, and
 * hands over to the command's own function. Results are appended to con.out and messages to
 * con.err instead of being printed, which keeps the two apart. find and sysop differ in how they
 * make their key and then share search, show_found and show_record. With --json, the figures that
 * would make up the text go into JsonLine objects.
 */
#include "commands.h"

#include <cstdio>
#include <sys/stat.h>

#include "cbcheck.h"
#include "nodecheck.h"
#include "flatfiles.h"
#include "indexfiles.h"
#include "json.h"
#include "node.h"
#include "nodex_compare.h"
#include "tarvex.h"
#include "text.h"
#include "v7plus_check.h"

namespace dump {

namespace {

// A change to the commands, options or statuses in dump_main has to be made here too, and a new
// command also in the short form that usage prints.
constexpr const char* kUsage =
    "usage: tarvex-dump COMMAND [ARGUMENTS] [--json]\n"
    "\n"
    "Looks inside the node files that tarvex writes; it never changes them.\n"
    "DIR is the directory of the node files, the current one by default.\n"
    "\n"
    "  check [DIR]              check every node file in DIR, and the files against each other\n"
    "  check FILE [--keys text|address]\n"
    "                           check one file (an index's comparison is told by its name)\n"
    "  find ADDRESS [DIR]       look up zone:net/node or zone:net/node.point in NODEX.NDX\n"
    "  sysop NAME [DIR]         look up \"Last, First\" or \"First Last\" in SYSOP.NDX\n"
    "  list v7|v6|v5 [DIR]      every record of NODEX.DAT, NODELIST.DAT or NODELIST.SYS\n"
    "  stats [DIR]              keys, blocks, fill and sizes of every node file\n"
    "  dump FILE [--keys text|address]\n"
    "                           every block of an index file\n"
    "\n"
    "  --json                   one JSON object per line (check, find, sysop, list, stats)\n"
    "  --help, --version\n"
    "\n"
    "Exit status: 0 sound or found, 1 problems or not found, 2 usage error or\n"
    "unreadable file.  Passwords are shown only by their length.\n"
    "The manual page is tarvex-dump(1).\n";

// Returns the status 2 itself, so that a caller can end with `return usage(con, ...)`.
int usage(Console& con, const std::string& why) {
    con.err += "tarvex-dump: " + why + "\n" + "usage: tarvex-dump check|find|sysop|list|stats|dump ... (tarvex-dump --help)\n";
    return 2;
}

// A message on standard error, and the status to end with.
int fail(Console& con, const std::string& message, int status) {
    con.err += "tarvex-dump: " + message + "\n";
    return status;
}

// Taking int64_t lets one function serve the signed and unsigned fields of every smaller width;
// sizes are cast by the caller.
std::string num(int64_t v) { return std::to_string(v); }

std::string percent(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f%%", v);
    return buf;
}

// The separator goes in front of each part but the first, so an empty list gives an empty string
// and one part stands alone.
std::string join(const std::vector<std::string>& parts, const char* sep) {
    std::string s;
    for (size_t i = 0; i < parts.size(); ++i) s += (i ? sep : "") + parts[i];
    return s;
}

// The value in hex, followed by its set bits: 0x05 gives "0x05 (modem 1, modem 3)" and 0x10 gives
// "0x10 (bit 4)". Slots count from 1, the bits above them keep their own number, and 0 gives the
// hex alone.
std::string modem_text(uint8_t m) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", m);
    // Bits 0 to 3 stand for the modem verb's slots 1 to 4.
    std::vector<std::string> slots;
    for (int b = 0; b < 8; ++b)
        if (m & (1u << b)) slots.push_back(b < 4 ? "modem " + num(b + 1) : "bit " + num(b));
    return slots.empty() ? buf : std::string(buf) + " (" + join(slots, ", ") + ")";
}

// Takes only the length, so the password itself cannot reach the output through here.
std::string password_text(int len) { return len == 0 ? "none" : count_of(len, "character", "characters"); }

// ---- find and sysop -------------------------------------------------------

void show_record(const NodexRecord& r, const Options& opt, JsonLine* json, Console& con) {
    // A point's own number is not part of this address. The text form adds "(point)" and the
    // number appears in the hub field, which is where address_of takes it from.
    const std::string address = num(r.zone) + ":" + num(r.net) + "/" + num(r.node);
    const auto flags = flag_names(r.node_flags);
    // `json` must not be null with --json. The fields are added to the caller's object and the
    // caller prints it, so that it can put fields of its own before and after these.
    if (opt.json) {
        json->num("offset", r.offset)
            .num("size", static_cast<int64_t>(r.size))
            .str("address", address)
            .num("zone", r.zone)
            .num("net", r.net)
            .num("node", r.node)
            .num("hub_node", r.hub_node)
            .num("node_flags", r.node_flags)
            .strings("flags", flags)
            .num("modem_type", r.modem_type)
            .num("call_cost", r.call_cost)
            .num("msg_fee", r.msg_fee)
            .num("baud", r.baud_rate * 300)
            .str("phone", r.phone)
            .num("password_length", r.password_len)
            .str("board_name", r.board)
            .str("sysop", r.sysop)
            .str("city", r.city);
        return;
    }
    std::string& o = con.out;
    o += "record at offset " + grouped(r.offset) + ", " + num(static_cast<int64_t>(r.size)) + " bytes\n";
    o += "address: " + address + ((r.node_flags & tarvex::NF_POINT) ? " (point)" : "") + "\n";
    o += "hub: " + num(r.hub_node) + "\n";
    o += "flags: " + (flags.empty() ? std::string("none") : join(flags, ", ")) + "\n";
    o += "modem type: " + modem_text(r.modem_type) + "\n";
    o += "call cost: " + num(r.call_cost) + "\n";
    o += "message fee: " + num(r.msg_fee) + "\n";
    // The record holds the rate in units of 300, so a stored 8 is shown as 2400.
    o += "baud: " + num(r.baud_rate * 300) + "\n";
    // The text form passes stored strings through printable; the JSON form above hands them to
    // JsonLine as they are.
    o += "phone: " + printable(r.phone) + "\n";
    o += "password: " + password_text(r.password_len) + "\n";
    o += "board name: " + printable(r.board) + "\n";
    o += "sysop: " + printable(r.sysop) + "\n";
    o += "city: " + printable(r.city) + "\n";
}

// What is wrong inside a record goes to standard error, in every form of
// output, so that a script's JSON lines stay records.
void report_damage(const NodexRecord& r, Console& con) {
    // Damage reported here does not change the exit status: show_found and list_v7 both go on as
    // if the record were whole.
    for (const auto& d : r.damage) con.err += "tarvex-dump: NODEX.DAT: record at offset " + num(r.offset) + ": " + d + "\n";
}

std::string address_of(const NodexRecord& r) {
    std::string a = num(r.zone) + ":" + num(r.net) + "/" + num(r.node);
    // A point record keeps its point number in hub_node: zone 2, net 280, node 5 and hub_node 7
    // read 2:280/5.7.
    if (r.node_flags & tarvex::NF_POINT) a += "." + num(r.hub_node);
    return a;
}

// What NODEX.DTP holds for a record: its nodelist line and its uplink.
void show_v7plus(const NodeDir& dir, const NodexRecord& r, const Options& opt, JsonLine* json, Console& con) {
    const Bytes* dtp = dir.get("NODEX.DTP");
    // A set without NODEX.DTP, or a record without a pointer, is an ordinary case and gets no
    // message.
    if (!dtp || !r.has_pointer) return;
    DtpEntry e;
    std::string why;
    if (!read_dtp_entry(*dtp, r.dtp_offset, (r.node_flags & tarvex::NF_POINT) != 0, &e, &why)) {
        // A bad entry costs a message and the extra fields, not the status, since the record asked
        // for was found and shown.
        con.err += "tarvex-dump: NODEX.DTP: the entry of the record at offset " + num(r.offset) + ": " + why + "\n";
        return;
    }
    // NODEX.DAT is present here, because show_found calls this only after decoding a record from
    // it. The whole file is walked again for each record shown, and `dat` has to outlive `u`,
    // which points into it.
    const NodexFile dat = walk_nodex(*dir.get("NODEX.DAT"));
    const uint32_t up = uplink_of(dat, *dtp, r.offset);
    // dtp_none is a marker and not an offset, so it is tested before the value is used to look up
    // a record.
    const NodexRecord* u = up == dtp_none ? nullptr : dat.at(static_cast<int32_t>(up));
    if (opt.json) {
        json->num("dtp_offset", r.dtp_offset).str("line", e.line).num("region", e.region).num("hub", e.hub);
        // Without an uplink both fields are left out of the object, where the text form says
        // "none".
        if (u) json->str("uplink", address_of(*u)).num("uplink_offset", u->offset);
        return;
    }
    con.out += "nodelist line: " + printable(e.line) + "\n";
    con.out += "region: " + num(e.region) + ", hub: " + num(e.hub) + "\n";
    con.out += "uplink: " + (u ? address_of(*u) + " (record at offset " + grouped(u->offset) + ")" : "none (top level)") +
               "\n";
}

// The pairs found in an index, each with the record it names.
int show_found(const NodeDir& dir, const char* index, const std::vector<cbt::index_pair>& found, bool address,
               const Options& opt, Console& con) {
    // The index alone can still answer the search, so a missing NODEX.DAT brings one message and
    // leaves the status at 0.
    const Bytes* dat = dir.get("NODEX.DAT");
    if (!dat) con.err += "tarvex-dump: no NODEX.DAT in " + dir.dir + ": only the index is shown\n";
    int status = 0;
    for (size_t i = 0; i < found.size(); ++i) {
        const auto& p = found[i];
        const std::string key = address ? address_text(p.key) : std::string(p.key.begin(), p.key.end());
        // Filled in both forms but printed only with --json; show_record and show_v7plus add their
        // fields to it below.
        JsonLine json;
        json.str("index", index).str("key", key).num("item", p.item);
        if (!opt.json) {
            if (i) con.out += "\n";
            con.out += std::string(index) + ": key " + (address ? key : "\"" + printable(key) + "\"") + ", item " +
                       num(p.item) + "\n";
        }
        // -1 marks a key without a record. It has to be caught before the tests below, which would
        // report it as a bad offset.
        if (p.item == -1) {
            if (!opt.json) con.out += "no record of its own (item -1)\n";
        } else if (dat) {
            NodexRecord r;
            std::string why;
            // The order matters: an item pointing into the middle of a record could still decode
            // into fields that look right, so the start is checked before the bytes are read as a
            // record.
            if (dir.record_starts_at(p.item) && decode_nodex(*dat, static_cast<size_t>(p.item), &r, &why)) {
                show_record(r, opt, &json, con);
                report_damage(r, con);
                show_v7plus(dir, r, opt, &json, con);
            } else {
                con.err += "tarvex-dump: item " + num(p.item) + " is not the start of a whole NODEX.DAT record\n";
                // The loop goes on, so the remaining pairs are still shown, but one bad item makes
                // the status of the whole search 1.
                status = 1;
            }
        }
        // Printed even when no record could be decoded, so that each pair found gives one JSON
        // line.
        if (opt.json) con.out += json.line();
    }
    return status;
}

// After a search found nothing: a damaged index is the likelier cause.
void mention_damage(const cbt::index_image& img, key_compare_fn cmp, const char* name, Console& con) {
    // This goes through the whole index, which is why it is done after a miss and not before each
    // search. It only adds a message; search returns 1 either way.
    const size_t problems = cbt::check_index(img, cmp).size();
    if (problems)
        con.err += std::string("tarvex-dump: ") + name + " is damaged (" +
                   count_of(static_cast<int64_t>(problems), "problem", "problems") + "): see tarvex-dump check\n";
}

// The shared half of find and sysop: gets the index, looks the key up and passes the hits to
// show_found. `address` chooses both the comparison and the way keys are printed, while `shown` is
// the search term as the miss message gives it.
int search(const NodeDir& dir, const char* index, const Bytes& key, bool address, const std::string& shown,
           const Options& opt, Console& con) {
    std::string error;
    const cbt::index_image* img = dir.index(index, &error);
    if (!img) {
        con.err += "tarvex-dump: " + error + "\n";
        // An index that is there but cannot be decoded counts as a problem found (1), a missing
        // one as input that cannot be used (2).
        return dir.get(index) ? 1 : 2;
    }
    // The comparison has to be the one the index was ordered by, or the lookup can miss keys that
    // are there.
    const key_compare_fn cmp = address ? nodex_compare : cbkeycmp;
    const auto found = cbt::lookup_pairs(*img, key.data(), static_cast<int16_t>(key.size()), cmp);
    if (found.empty()) {
        con.err += "tarvex-dump: " + shown + " is not in " + index + "\n";
        mention_damage(*img, cmp, index, con);
        return 1;
    }
    return show_found(dir, index, found, address, opt, con);
}

// ---- list -----------------------------------------------------------------

std::string idx_cell(const Bytes* idx, size_t k) {
    // Entry k ends at byte (k + 1) * idx_size. With no index, or one too short for it, the cell is
    // a dash so that the row keeps its number of columns.
    if (!idx || (k + 1) * idx_size > idx->size()) return "-";
    const IdxPair p = decode_idx(*idx, k);
    return num(p.node) + "," + num(p.net);
}

int list_v7(const NodeDir& dir, const Options& opt, Console& con) {
    const Bytes* b = dir.get("NODEX.DAT");
    if (!b) return fail(con, "no NODEX.DAT in " + dir.dir, 2);
    const NodexFile dat = walk_nodex(*b);
    // A Version 7+ set: the column of pointers into NODEX.DTP marks the
    // records that have none.
    bool v7plus = dir.get("NODEX.DTP") != nullptr;
    // One record with a pointer is enough to bring in the column, even when NODEX.DTP itself is
    // not there.
    for (const auto& r : dat.records) v7plus = v7plus || r.has_pointer;
    std::vector<std::string> heading = {"offset", "address", "flags", "hub", "cost", "fee", "baud", "modem", "phone",
                                        "pw", "board name", "sysop", "city"};
    // Goes in right after the offset, the same place as in the rows below; the two inserts have to
    // stay in step or the headings no longer match their cells.
    if (v7plus) heading.insert(heading.begin() + 1, "dtp");
    Columns cols(heading);
    for (const auto& r : dat.records) {
        report_damage(r, con);
        if (opt.json) {
            JsonLine json;
            show_record(r, opt, &json, con);
            // Left out for a record without a pointer, where the table says "none".
            if (r.has_pointer) json.num("dtp_offset", r.dtp_offset);
            con.out += json.line();
            continue;
        }
        std::vector<std::string> row = {
            num(r.offset), num(r.zone) + ":" + num(r.net) + "/" + num(r.node),
            r.node_flags ? join(flag_names(r.node_flags, true), ",") : "-", num(r.hub_node), num(r.call_cost),
            num(r.msg_fee), num(r.baud_rate * 300), num(r.modem_type), printable(r.phone), num(r.password_len),
            printable(r.board), printable(r.sysop), printable(r.city)};
        if (v7plus) row.insert(row.begin() + 1, r.has_pointer ? num(r.dtp_offset) : "none");
        cols.add(std::move(row));
    }
    // The table is printed after the loop, once every row has been added, while JSON lines have
    // already gone out one by one.
    if (!opt.json) con.out += cols.text();
    // The records before the break have been listed by now, so the output is kept and only the
    // status tells that the file did not end properly.
    if (!dat.stopped.empty()) return fail(con, "NODEX.DAT: " + dat.stopped, 1);
    return 0;
}

// Both files are plain arrays of fixed-size records, so one loop serves them. Record k goes with
// entry k of NODELIST.IDX, which is shown beside it when it exists.
int list_flat(const NodeDir& dir, bool v6, const Options& opt, Console& con) {
    const char* name = v6 ? "NODELIST.DAT" : "NODELIST.SYS";
    const size_t size = v6 ? v6_size : v5_size;
    const Bytes* b = dir.get(name);
    if (!b) return fail(con, std::string("no ") + name + " in " + dir.dir, 2);
    const Bytes* idx = dir.get("NODELIST.IDX");
    // Each heading list has to match the cols.add call of its version below, in number and order:
    // 14 cells for v6, 10 for v5.
    Columns cols = v6 ? Columns({"#", "net", "node", "flags", "hub", "cost", "fee", "baud", "modem", "phone", "pw",
                                 "idx", "board name", "city"})
                      : Columns({"#", "node", "net", "cost", "baud", "phone", "pw", "idx", "board name", "city"});
    // The division leaves a partial last record out of the loop; its bytes are reported at the
    // end. Record 0, which stats counts as the header, is listed like the others.
    const size_t count = b->size() / size;
    for (size_t k = 0; k < count; ++k) {
        JsonLine json;
        json.num("record", static_cast<int64_t>(k));
        // NODELIST.IDX may be absent or hold fewer entries than there are records; the two fields
        // are then left out, where the table shows a dash.
        if (idx && (k + 1) * idx_size <= idx->size()) {
            const IdxPair p = decode_idx(*idx, k);
            json.num("idx_node", p.node).num("idx_net", p.net);
        }
        if (v6) {
            const V6Record r = decode_v6(*b, k);
            json.num("net", r.net).num("node", r.node).num("node_flags", r.node_flags).strings("flags", flag_names(r.node_flags))
                .num("hub_node", r.hub_node).num("call_cost", r.call_cost).num("msg_fee", r.msg_fee)
                .num("baud", r.baud_rate * 300).num("modem_type", r.modem_type).str("phone", r.phone)
                .num("password_length", r.password_len).str("board_name", r.board).str("city", r.city);
            cols.add({num(static_cast<int64_t>(k)), num(r.net), num(r.node),
                      r.node_flags ? join(flag_names(r.node_flags, true), ",") : "-", num(r.hub_node),
                      num(r.call_cost), num(r.msg_fee), num(r.baud_rate * 300), num(r.modem_type), printable(r.phone),
                      num(r.password_len), idx_cell(idx, k), printable(r.board), printable(r.city)});
        } else {
            // This record's baud is shown as decoded, without the factor of 300 that the v6 record
            // needs.
            const V5Record r = decode_v5(*b, k);
            json.num("node", r.node).num("net", r.net).num("call_cost", r.call_cost).num("baud", r.baud)
                .str("phone", r.phone).num("password_length", r.password_len).str("board_name", r.board)
                .str("city", r.city);
            cols.add({num(static_cast<int64_t>(k)), num(r.node), num(r.net), num(r.call_cost), num(r.baud),
                      printable(r.phone), num(r.password_len), idx_cell(idx, k), printable(r.board), printable(r.city)});
        }
        if (opt.json) con.out += json.line();
    }
    if (!opt.json) con.out += cols.text();
    if (b->size() % size != 0) {
        con.err += std::string("tarvex-dump: ") + name + ": " + num(static_cast<int64_t>(b->size() % size)) +
                   " bytes at the end, not a whole record\n";
        return 1;
    }
    return 0;
}

// ---- dump -----------------------------------------------------------------

std::string show_key(const unsigned char* key, int len, bool address) {
    // An address key is a row of 2-byte parts, at least three of them. A key of another length
    // cannot be one and is shown as quoted text, so a damaged key stays visible: 8 bytes print as
    // an address, 7 as text.
    if (address && len % 2 == 0 && len >= 6) return address_text(key, static_cast<size_t>(len));
    std::string s = "\"";
    for (int i = 0; i < len; ++i) {
        unsigned char c = key[i];
        // The quote and the backslash are escaped as well, so that the text can be read back in
        // one way only: the bytes 41 22 00 come out as "A\x22\x00".
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            s += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            s += buf;
        }
    }
    return s + "\"";
}

void dump_index(const cbt::index_image& img, bool address, Console& con) {
    using namespace cbt;
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "control block: block_size %d root %d last_block %d first_leaf %d last_leaf %d free_head %d "
                  "depth %d parity 0x%04X\n",
                  img.block_size, img.root, img.last_block, img.first_leaf, img.last_leaf, img.free_head, img.depth,
                  img.parity);
    con.out += buf;
    // Starts at 1 because block 0 is the control block, whose fields are in the line above.
    for (int32_t b = 1; b < img.block_count(); ++b) {
        const unsigned char* n = img.block(b);
        bool leaf = nd_is_leaf(n);
        int count = nd_count(n);
        std::snprintf(buf, sizeof buf, "block %d: %s left %d right %d key_count %d key_start %u", b,
                      leaf ? "leaf" : "index", nd_left(n), nd_right(n), count, nd_key_start(n));
        con.out += buf;
        if (!leaf) con.out += " low_path " + num(nd_low_path(n));
        con.out += "\n";
        int esize = leaf ? LEAF_ENTRY : INDEX_ENTRY;
        // The entry table has to lie inside the block before any entry is read. With a count that
        // is negative or too large, the block gets its heading line, which shows that count, and
        // no entries.
        if (count < 0 || NODE_HEADER + count * esize > img.block_size) continue;
        for (int i = 0; i < count; ++i) {
            int off = e_key_offset(n, i), len = e_key_len(n, i);
            std::snprintf(buf, sizeof buf, "  [%d] offset %d len %d item %d", i, off, len, e_item(n, i));
            con.out += buf;
            if (!leaf) con.out += " subtree " + num(e_subtree(n, i));
            // Offset and length have been printed as stored; the key's bytes are read only when
            // they end inside the block, so a damaged entry shows its numbers without a key.
            if (len >= 0 && off + len <= img.block_size) con.out += " key " + show_key(n + off, len, address);
            con.out += "\n";
        }
    }
}

// ---- check ----------------------------------------------------------------

void print_report(const FileReport& r, const Options& opt, Console& con) {
    // Each problem gets a line of its own and the summary comes last, so a sound file gives the
    // summary alone. In JSON the two kinds of line differ in their fields: "problem" in the first,
    // "sound" and the figures in the second.
    for (const auto& p : r.problems)
        con.out += opt.json ? JsonLine().str("file", r.file).str("problem", p).line() : r.file + ": " + p + "\n";
    if (opt.json) {
        JsonLine json;
        json.str("file", r.file).flag("sound", r.sound()).num("problems", static_cast<int64_t>(r.problems.size()));
        for (const auto& f : r.figures) json.num(f.name, f.value);
        con.out += json.line();
    } else {
        con.out += summary_line(r) + "\n";
    }
}

bool is_dir(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Loads `names` from `dir`; reports what cannot be read.  False when `dir`
// itself cannot be used.
bool load(const std::string& dir, const std::vector<std::string>& names, NodeDir* nd, Console& con, bool* unreadable) {
    std::vector<std::string> errors;
    *unreadable = !load_node_dir(dir, names, nd, &errors);
    // A file that cannot be read is named here but does not end the load. Through `unreadable` the
    // caller decides whether to go on with the rest, as check and stats do, or to stop, as find,
    // sysop and list do.
    for (const auto& e : errors) con.err += "tarvex-dump: " + e + "\n";
    // On false the callers return 2 without a message of their own and rely on the errors printed
    // above.
    return is_dir(dir);
}

}  // namespace

int check_dir_command(const NodeDir& dir, const Options& opt, Console& con) {
    const auto reports = check_node_dir(dir);
    bool sound = true;
    for (const auto& r : reports) {
        // Printed before the result is combined, so every file gets its report even after an
        // unsound one.
        print_report(r, opt, con);
        sound = sound && r.sound();
    }
    return sound ? 0 : 1;
}

int find_command(const NodeDir& dir, const std::string& address, const Options& opt, Console& con) {
    Bytes key;
    if (!parse_address(address, &key))
        return usage(con, "not an address: " + address + " (zone:net/node or zone:net/node.point)");
    return search(dir, "NODEX.NDX", key, true, address, opt, con);
}

int sysop_command(const NodeDir& dir, const std::string& name, const Options& opt, Console& con) {
    // The name is turned into the form the index uses for its keys. A miss message quotes this key
    // and not the typed name, so the user sees what was really looked up.
    const std::string key = sysop_search_key(name);
    if (key.empty()) return usage(con, "no sysop name given");
    return search(dir, "SYSOP.NDX", Bytes(key.begin(), key.end()), false, "\"" + key + "\"", opt, con);
}

int list_command(const NodeDir& dir, const std::string& version, const Options& opt, Console& con) {
    if (version == "v7") return list_v7(dir, opt, con);
    if (version == "v6" || version == "v5") return list_flat(dir, version == "v6", opt, con);
    return usage(con, "list what: v7, v6 or v5, not " + version);
}

// Gives one line for each file present, in the order of node_file_names. Absent files are passed
// over in silence; a damaged one sets the status to 1 and the loop goes on to the next.
int stats_command(const NodeDir& dir, const Options& opt, Console& con) {
    int status = 0;
    for (const auto& name : node_file_names) {
        const Bytes* b = dir.get(name);
        if (!b) continue;
        JsonLine json;
        json.str("file", name);
        std::string line = name + ": ";
        const int64_t bytes = static_cast<int64_t>(b->size());
        // A name with a key comparison is an index file. This has to be settled before the last
        // branch, which takes every remaining name for an array of fixed-size records.
        if (comparison_for(name)) {
            std::string error;
            const cbt::index_image* img = dir.index(name, &error);
            if (!img) {
                con.err += "tarvex-dump: " + name + ": " + error + "\n";
                status = 1;
                // Skips the output line, as an index that cannot be decoded has no figures to
                // show.
                continue;
            }
            const IndexStats s = index_stats(*img);
            json.num("keys", s.keys).num("blocks", s.blocks).num("leaves", s.leaves).num("index_nodes", s.index_nodes)
                .num("depth", s.depth).fixed1("leaf_fill_mean", s.leaf_fill_mean).fixed1("leaf_fill_min", s.leaf_fill_min)
                .fixed1("index_fill_mean", s.index_fill_mean).fixed1("index_fill_min", s.index_fill_min)
                .num("block_size", img->block_size).num("bytes", bytes);
            line += count_of(s.keys, "key", "keys") + ", " + count_of(s.blocks, "block", "blocks") + " (" +
                    count_of(s.leaves, "leaf", "leaves") + ", " + count_of(s.index_nodes, "index node", "index nodes") +
                    "), depth " + num(s.depth) + ", leaf fill " + percent(s.leaf_fill_mean) + " mean " +
                    percent(s.leaf_fill_min) + " min";
            // A tree that is a single leaf has no index nodes and so no fill to speak of; the text
            // leaves the part out, while the JSON fields are there in both cases.
            if (s.index_nodes) line += ", index fill " + percent(s.index_fill_mean) + " mean " + percent(s.index_fill_min) + " min";
            line += ", " + count_of(bytes, "byte", "bytes");
        } else if (name == "NODEX.DTP") {
            json.num("bytes", bytes);
            line += count_of(bytes, "byte", "bytes");
        } else if (name == "NODEX.DAT") {
            const NodexFile dat = walk_nodex(*b);
            json.num("records", static_cast<int64_t>(dat.records.size())).num("bytes", bytes);
            line += count_of(static_cast<int64_t>(dat.records.size()), "record", "records") + ", " +
                    count_of(bytes, "byte", "bytes");
            // The count above covers the records up to the break, and is printed in spite of it.
            if (!dat.stopped.empty()) {
                con.err += "tarvex-dump: NODEX.DAT: " + dat.stopped + "\n";
                status = 1;
            }
        } else {
            // The size also tells the wording further down: idx_size means pairs, the other two
            // mean records.
            const size_t size = name == "NODELIST.DAT" ? v6_size : name == "NODELIST.SYS" ? v5_size : idx_size;
            const int64_t count = static_cast<int64_t>(b->size() / size);
            // The first record is the header and is not counted: 10 records give 9. An empty file
            // gives 0, not -1.
            json.num(size == idx_size ? "pairs" : "records", count ? count - 1 : 0).num("bytes", bytes);
            line += "header and " + count_of(count ? count - 1 : 0, size == idx_size ? "pair" : "record",
                                             size == idx_size ? "pairs" : "records") +
                    ", " + count_of(bytes, "byte", "bytes");
            if (b->size() % size != 0) {
                con.err += "tarvex-dump: " + name + ": " + num(static_cast<int64_t>(b->size() % size)) +
                           " bytes at the end, not a whole record\n";
                status = 1;
            }
        }
        con.out += opt.json ? json.line() : line + "\n";
    }
    return status;
}

// Options may stand anywhere among the arguments; everything else is collected in `pos`, with the
// command first. Arguments are taken from left to right, so --help or --version ends the run at
// once unless a wrong option came before it.
int dump_main(const std::vector<std::string>& args, Console& con) {
    Options opt;
    std::vector<std::string> pos;
    std::string keys;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            con.out += kUsage;
            return 0;
        }
        if (a == "--version" || a == "-V") {
            con.out += std::string("tarvex-dump (Tarvex) ") + tarvex::version + "\n";
            return 0;
        }
        if (a == "--json") {
            opt.json = true;
        } else if (a == "--keys") {
            // The value is the next argument, which the ++i below takes out of the loop's way, so
            // --keys cannot come last.
            if (i + 1 == args.size()) return usage(con, "--keys needs text or address");
            keys = args[++i];
            if (keys != "text" && keys != "address") return usage(con, "--keys text or --keys address, not " + keys);
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            // Only words with two dashes are refused. One with a single dash, apart from -h and
            // -V, becomes an ordinary argument.
            return usage(con, "unknown option " + a);
        } else {
            pos.push_back(a);
        }
    }
    if (pos.empty()) return usage(con, "no command given");
    const std::string cmd = pos[0];
    // Counts the arguments after the command, while pos includes it: arg_count(1, 2) accepts a pos
    // of 2 or 3 words.
    auto arg_count = [&](size_t least, size_t most) { return pos.size() >= least + 1 && pos.size() <= most + 1; };
    auto dir_at = [&](size_t i) { return pos.size() > i ? pos[i] : std::string("."); };
    // Null without --keys, which leaves the choice to the file's name.
    const key_compare_fn forced = keys.empty() ? nullptr : keys == "address" ? nodex_compare : cbkeycmp;
    if (!keys.empty() && cmd != "check" && cmd != "dump") return usage(con, "--keys goes with check and dump only");
    if (opt.json && cmd == "dump") return usage(con, "dump has no --json form");

    NodeDir dir;
    bool unreadable = false;
    if (cmd == "check") {
        if (!arg_count(0, 1)) return usage(con, "check [DIR] or check FILE");
        const std::string target = dir_at(1);
        // Whatever is not a directory is taken for a file, so a path that does not exist ends in
        // read_whole's error and status 2.
        if (!is_dir(target)) {
            Bytes bytes;
            std::string error;
            if (!read_whole(target, &bytes, &error)) return fail(con, error, 2);
            key_compare_fn cmp = forced ? forced : comparison_for(target);
            FileReport r = check_one_file(target, bytes, cmp);
            // No figures is taken to mean that the kind of file could not be told. That is a usage
            // error with status 2, not a finding about the file.
            if (r.figures.empty())
                return usage(con, "cannot tell from its name what " + target +
                                      " is; for an index file give --keys text or --keys address");
            print_report(r, opt, con);
            return r.sound() ? 0 : 1;
        }
        if (!load(target, node_file_names, &dir, con, &unreadable)) return 2;
        // Said only when no file failed to load, since load has already reported those that did.
        if (dir.files.empty() && !unreadable) return fail(con, "no node files in " + target, 2);
        const int status = check_dir_command(dir, opt, con);
        // What could be read has been checked and shown, but one unreadable file makes the status
        // 2 whatever the check found.
        return unreadable ? 2 : status;
    }
    if (cmd == "dump") {
        if (!arg_count(1, 1)) return usage(con, "dump FILE");
        cbt::index_image img;
        std::string error;
        if (!read_whole(pos[1], &img.bytes, &error)) return fail(con, error, 2);
        if (!cbt::decode_index(&img, &error)) return fail(con, pos[1] + ": " + error, 2);
        // Refused before dump_index, which reads node fields out of every block and relies on this
        // size for its bounds.
        if (img.block_size < 37) {
            con.err += "tarvex-dump: block size " + num(img.block_size) + " is too small\n";
            return 2;
        }
        // The comparison serves only to tell how keys are printed; nothing is looked up. A name
        // without a known comparison gives null and so quoted text.
        dump_index(img, (forced ? forced : comparison_for(pos[1])) == nodex_compare, con);
        return 0;
    }
    if (cmd == "find" || cmd == "sysop") {
        if (!arg_count(1, 2)) return usage(con, cmd == "find" ? "find ADDRESS [DIR]" : "sysop NAME [DIR]");
        const char* index = cmd == "find" ? "NODEX.NDX" : "SYSOP.NDX";
        // Loads just the files a search can show: the index for the key, NODEX.DAT for the record,
        // and NODEX.DTP for its nodelist line and uplink.
        if (!load(dir_at(2), {"NODEX.DAT", index, "NODEX.DTP"}, &dir, con, &unreadable)) return 2;
        // Unlike check and stats, a search stops here: with a file unread, "not found" or a bare
        // index entry could mislead.
        if (unreadable) return 2;
        return cmd == "find" ? find_command(dir, pos[1], opt, con) : sysop_command(dir, pos[1], opt, con);
    }
    if (cmd == "list") {
        if (!arg_count(1, 2)) return usage(con, "list v7|v6|v5 [DIR]");
        if (!load(dir_at(2), node_file_names, &dir, con, &unreadable)) return 2;
        if (unreadable) return 2;
        return list_command(dir, pos[1], opt, con);
    }
    if (cmd == "stats") {
        if (!arg_count(0, 1)) return usage(con, "stats [DIR]");
        if (!load(dir_at(1), node_file_names, &dir, con, &unreadable)) return 2;
        if (dir.files.empty() && !unreadable) return fail(con, "no node files in " + dir_at(1), 2);
        const int status = stats_command(dir, opt, con);
        // As with check, the figures of the readable files are printed first and the unreadable
        // one decides the status.
        return unreadable ? 2 : status;
    }
    return usage(con, "unknown command " + cmd);
}

}  // namespace dump
