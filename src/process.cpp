#include "process.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string_view>

#include "indexkeys.h"
#include "internet.h"
#include "linereader.h"
#include "listings.h"
#include "misc.h"
#include "nodefiles.h"
#include "nodex.h"
#include "overrides.h"
#include "recordwriter.h"
#include "sidewriter.h"
#include "sysops.h"
#include "textfmt.h"

namespace tarvex {

namespace {

// A nodelist line is read in pieces of at most 255 characters (line feed
// included); each field keeps at most 49 characters, the keyword 48 so that
// the blank appended by spec_word still fits.
constexpr size_t kLinePiece = 255;
constexpr size_t kFieldMax = 49;
constexpr size_t kKeywordMax = 48;
constexpr size_t kSavedMax = 29;
// Address numbers above this would wrap onto other addresses in the 16-bit
// record fields, or sort apart in readers that compare them unsigned.
constexpr int64_t kNumberMax = 32767;

// The next field of a line cleaned by remove_white: a line feed is white
// space, so only commas are left to end its fields.
std::string_view clean_field(std::string_view& rest, size_t cap) { return nextfield<false>(rest, cap); }

// The flags text behind the baud field that begins `rest`, read ahead of
// the baud because it decides whether the entry is kept.
std::string_view flags_behind_baud(std::string_view rest) {
    clean_field(rest, kFieldMax);
    return rest;
}

void cvtspace(std::string& s) { blanks_for_underscores(s); }

// "\rZone %2d, Region %2d, Net %5d", formatted without printf: it is
// printed for every net of the list.  With a record writer it goes with the
// entry's piece of work, `rec`.
void show_progress(const Addr& a, RecordEntry* rec) {
    char text[64];
    char* out = text;
    out = textfmt::put(out, "\rZone ");
    out = textfmt::put_int(out, a.zone, 2);
    out = textfmt::put(out, ", Region ");
    out = textfmt::put_int(out, a.region, 2);
    out = textfmt::put(out, ", Net ");
    out = textfmt::put_int(out, a.net, 5);
    const size_t n = static_cast<size_t>(out - text);
    if (!rec) {
        std::fwrite(text, 1, n, stdout);
        return;
    }
    rec->print = true;
    rec->text.assign(text, n);
}

void warn_long_line(const std::string& file, long line_number) {
    warn("Warning: %s line %ld is longer than %zu characters; the rest of it is skipped\n", file.c_str(),
         line_number, kLinePiece);
}

void write_listing_headings(Run& run, std::string_view first_line, int16_t kind) {
    derive_headings(run.lst, first_line);
    if (kind == 0) write_first_page_headings(run.lst, run.out.prn_file, run.out.txt_file);
}

// The listings are the side writer's while it runs: what goes into them
// goes through it, in list order.
void start_listing_headings(Run& run, std::string_view first_line, int16_t kind) {
    if (!run.side) return write_listing_headings(run, first_line, kind);
    SideEntry& s = run.side->slot();
    s.kind = SideEntry::headings;
    s.text.assign(first_line);
    s.list_kind = kind;
    run.side->add();
}

void copy_comment(Run& run, std::string_view line) {
    if (!run.side) return copy_opening_comment(run.lst, run.out.prn_file, run.out.txt_file, line);
    SideEntry& s = run.side->slot();
    s.kind = SideEntry::comment;
    s.text.assign(line);
    run.side->add();
}

// The NODEX.DAT record with its Version 7+ pointer, and what NODEX.DTP and
// NODEX.PDX keep of it.  `sysop` is the entry's sysop key when it is made
// already.
void write_v7plus_record(Run& run, FileState& st, const NodeEntry& e, std::string_view raw,
                         const std::string* sysop) {
    Outputs& out = run.out;
    const Addr& a = st.addr;
    const uint32_t dtp_offset = out.v7plus.next_dtp_offset();
    write_nodex_record(out.nodex_fd, e, a, st.record_offset, &dtp_offset);

    V7PlusRecord r;
    const bool point = (e.node_flags & NF_POINT) != 0;
    r.position = LinkNode{static_cast<uint16_t>(a.zone), st.v7_region,
                          static_cast<uint16_t>(a.net),  st.v7_hub,
                          static_cast<uint16_t>(e.node), static_cast<uint16_t>(point ? e.hub_node : 0),
                          point};
    r.dat_offset = st.record_offset;
    r.raw_line = dtp_line(raw);
    if (!sysop) {
        sysop_key(e.sysop, st.v7_sysop_key);
        sysop = &st.v7_sysop_key;
    }
    phone_key(e, st.v7_phone_key);
    r.sysop_key = *sysop;
    r.phone_key = st.v7_phone_key;
    out.v7plus.add(r);
}

// What an entry with node files is given before any of them gets it: the
// dashes go from its phone (nodash: the phone of every node file, this
// process's too), and its names get blanks for underscores, as every node
// file but NODELIST.BBS shows them (which turns them back).
void prepare_node_files_entry(Run& run, NodeEntry& e) {
    drop_phone_dashes(run.out.bbs_file, e, run.cfg);
    cvtspace(e.board_name);
    cvtspace(e.city);
    cvtspace(e.sysop);
}

// The files made from the entry alone, each with the calls of the single
// pass this was: the node files (`node_part`, when the entry has them) and
// the listings (`listing_part`, when it is listed), prepared by
// prepare_node_files_entry when it has node files.  The side writer's
// threads write a part each, from what they only read.
void write_entry_files(Run& run, const NodeEntry& e, const Addr& a, bool node_files, bool listed, bool node_part,
                       bool listing_part) {
    Outputs& out = run.out;
    if (node_part && node_files) {
        write_bbs_line_converted(out.bbs_file, e);
        if (out.dat_fd.is_open()) write_v6_record(out.dat_fd, e, a);
        if (out.sys_fd.is_open()) write_v5_record(out.sys_fd, e, a);
        if (out.idx_fd.is_open()) write_idx_pair(out.idx_fd, e, a);
    }
    if (listing_part && listed) write_matrix_lines(run.lst, out.prn_file, out.txt_file, e);
}

// The raw sysop list's line of the entry, whose key is `key`.
void write_user_entry(Run& run, const std::string& key, const NodeEntry& e, const Addr& a) {
    int16_t likely = how_likely(e.flag_text, e.level, a, e.node, e.baud, run.cfg.myzone);
    if (e.pvt || e.hold || e.redirected) likely = 100;
    write_user_line(run.out.user_file, key, e, a, run.cfg, likely);
}

// Hands the entry to the side writer, or writes its files in place when
// there is none; with node files its names are converted either way.  With
// a side writer it also takes the entry's line of the raw sysop list, when
// `user_line`, and makes its key; in place that line is write_sysop_name's.
void write_side_files(Run& run, NodeEntry& e, const Addr& a, bool node_files, bool listed, bool user_line) {
    if (node_files) prepare_node_files_entry(run, e);
    if (!run.side) return write_entry_files(run, e, a, node_files, listed, true, true);
    SideEntry& s = run.side->slot();
    s.kind = SideEntry::entry;
    s.e = e;
    s.a = a;
    s.node_files = node_files;
    s.listed = listed;
    s.user_line = user_line;
    run.side->add();
}

// Whether the side writer writes the entry's line of the raw sysop list:
// `listed` (the entry's sysop is listed), and a side writer writes the list.
bool side_user_line(const Run& run, bool listed) { return listed && run.side && run.out.user_file.is_open(); }

// The entry's NODEX.DAT record goes to the record writer, in `rec`; the
// line processor keeps count of where it begins.
void hand_over_record(Run& run, FileState& st, RecordEntry& rec, const NodeEntry& v7, const Addr& a) {
    RecordWriter& w = *run.records;
    if (w.size() >= max_record_start) {
        // As the record would be refused in place: after everything before it.
        finish_record_writer(run);
        run.out.nodex_fd.fail("larger than its index can address");
    }
    st.record_offset = static_cast<int32_t>(w.size());
    gather_nodex_record(v7, a, rec.parts);
    w.grow(rec.parts.size());
    rec.record = true;
}

// The node files, in the order their readers expect them to be written, and
// the listings when `listed`.  `raw` is the line as read, for NODEX.DTP;
// `sysop`, the entry's sysop key when it is made already; `sysop_listed`,
// whether the entry has a line in the raw sysop list.  With a record
// writer, `rec` is the entry's piece of work for it.
void write_node_files(Run& run, FileState& st, NodeEntry& e, std::string_view raw, bool listed,
                      const std::string* sysop, bool sysop_listed, RecordEntry* rec) {
    Outputs& out = run.out;
    const Addr& a = st.addr;
    e.hub_node = st.last_level == 4 ? a.hub : 0;
    // Either way the names are converted by now.
    write_side_files(run, e, a, true, listed, side_user_line(run, sysop_listed));
    // Only the Version 7 files know a point by its boss; the other node
    // files keep its listed number.
    // (A pointer: an empty std::optional<NodeEntry> costs clearing its
    // storage for every entry.)
    std::unique_ptr<NodeEntry> by_boss;
    if (run.cfg.points4d && (e.node_flags & NF_POINT))
        by_boss = std::make_unique<NodeEntry>(point_under_boss(e, st.boss));
    const NodeEntry& v7 = by_boss ? *by_boss : e;
    if (out.nodex_fd.is_open() && host_rule_allows(run.cfg, v7, a)) {
        if (out.v7plus.active())
            write_v7plus_record(run, st, v7, raw, sysop);
        else if (rec)
            hand_over_record(run, st, *rec, v7, a);
        else
            write_nodex_record(out.nodex_fd, v7, a, st.record_offset);
    }
    const int16_t point = by_boss ? e.number : 0;
    if (rec)
        rec->key_len = nodex_key(v7, a, rec->key, point);
    else if (out.nodex_process.running())
        insert_address_key(out.nodex_process, out.nodex_keys, v7, a, st.record_offset, point);
    else if (out.nodex_ndx)
        insert_address_key(out.nodex_ndx, v7, a, st.record_offset, point);
}

// The entry's sysop key into `key`, whose storage is kept from entry to
// entry, from its name as the node files show it; false when it is not
// made here, but where it is used (by the record writer for SYSOP.NDX, by
// the side writer for the raw sysop list).  On the helper path its slot in
// the table of keys sent starts coming from memory here, to be read in
// write_sysop_name once the node files are written.
bool prepare_sysop_name(Run& run, NodeEntry& e, bool node_files, std::string& key, SentSysopKeys::Lookup& sent) {
    // The conversion write_node_files makes too: no node file shows the
    // name as listed.
    if (node_files) cvtspace(e.sysop);
    // (The record writer never runs beside Version 7+ files, which want the
    // key here.)
    if (run.records && (run.side || !run.out.user_file.is_open())) return false;
    sysop_key(e.sysop, key);
    if (run.out.sysops_process.running() && !run.records) run.out.sysop_keys_sent.look_up(key, sent);
    return true;
}

// SYSOP.NDX and the raw sysop list get the entry, whose key is `key`; with
// a record writer, SYSOP.NDX through `rec`, which makes the key itself.
void write_sysop_name(Run& run, FileState& st, NodeEntry& e, const std::string& key,
                      const SentSysopKeys::Lookup& sent, RecordEntry* rec) {
    Outputs& out = run.out;
    if (out.sysops_process.running()) {
        if (rec) {
            rec->sysop = true;
            // The record's parts hold the name already, whole: a name
            // field keeps at most 49 characters, as the parts do.
            rec->sysop_in_parts = rec->record && e.sysop.size() == rec->parts.sysop_len;
            if (!rec->sysop_in_parts) rec->sysop_name = e.sysop;
        } else if (!out.sysop_keys_sent.seen(sent)) {
            out.sysops_process.insert(key, st.record_offset);
        }
    } else if (out.sysops_ndx) {
        insert_sysop_key(out.sysops_ndx, key, st.record_offset);
    }
    // With a side writer the line went to it with the entry.
    if (out.user_file.is_open() && !run.side) write_user_entry(run, key, e, st.addr);
}

// The coordinator level a normalised keyword is classified at: 1 zone,
// 2 region, 3 host, 4 hub; 0 for every other keyword.  Normalised keywords
// are upper case already, so they are compared as they are.
int16_t coordinator_level(std::string_view kw) {
    if (kw.starts_with("ZONE")) return 1;
    if (kw == "REGION ") return 2;
    if (kw.starts_with("HOST")) return 3;
    if (kw.starts_with("HUB")) return 4;
    return 0;
}

class FileProcessor {
public:
    FileProcessor(Run& run, FileState& st) : run_(run), cfg_(run.cfg), count_(run.count), st_(st) {}
    // One line as read; its bytes are cleaned in place.  `line_number` is
    // the line's number in the file, for warnings.
    void line(std::span<char> raw, long line_number);
    // Reports a segment still being dropped when the file ends.
    void finish() { end_dropped_segment(); }

private:
    void kept_entry(NodeEntry& e, std::string_view rest, RecordEntry* rec);
    bool classify(NodeEntry& e, int16_t coord_level);
    void note_boss(const NodeEntry& e);
    bool drop_out_of_range(std::string_view clean, int16_t coord_level, std::string_view number_field,
                           const int64_t* number, long line_number);
    void end_dropped_segment();
    void merge_extra_files();

    Run& run_;
    Config& cfg_;
    Counters& count_;
    FileState& st_;
    NodeEntry entry_;  // reused from line to line, strings and all
    std::string raw_;  // the line as read, kept for NODEX.DTP before it is cleaned
    std::string sysop_key_;  // reused like entry_
};

// Reads the files behind the current one into the own zone, at the point
// where the own zone ends.
void FileProcessor::merge_extra_files() {
    if (cfg_.fn < cfg_.files.size()) ++cfg_.fn;
    int merged = 0;
    while (cfg_.fn < cfg_.files.size()) {
        process_file(run_, false);
        ++merged;
    }
    if (merged) console_text(run_, "\nReturning to finish file '" + st_.name + "'\n");
}

// Sets the level, flags and counters from the normalised keyword, whose
// coordinator level is `coord_level`; false when the line is dropped for an
// unknown keyword.
bool FileProcessor::classify(NodeEntry& e, int16_t coord_level) {
    const std::string_view k = e.keyword;
    if (coord_level == 1) {
        if (cfg_.myzone > 0 && st_.addr.zone == cfg_.myzone && count_.nzones != 0) merge_extra_files();
        e.level = 1;
        e.node_flags = NF_ZONE;
        ++count_.nzones;
        if (cfg_.has(F_GATED) && cfg_.myzone > 0) st_.gate_state = e.number != cfg_.myzone ? 1 : 0;
    } else if (coord_level == 2) {
        e.level = 2;
        e.node_flags = NF_REGION;
        ++count_.nregions;
        if (st_.gate_state == 1) st_.gate_state = 2;
    } else if (coord_level == 3) {
        e.level = 3;
        e.node_flags = NF_HOST;
        ++count_.nnets;
        if (st_.gate_state == 1) st_.gate_state = 2;
    } else if (coord_level == 4) {
        e.level = 4;
        e.node_flags = NF_HUB;
        ++count_.nhubs;
        if (st_.gate_state == 1) st_.gate_state = 2;
    } else if (k.starts_with("PVT")) {
        e.keyword.clear();
        e.pvt = true;
    } else if (k.starts_with("HOLD")) {
        e.keyword.clear();
        e.hold = true;
    } else if (k.starts_with("POINT")) {
        e.level = 5;
        e.node_flags = NF_POINT;
    } else {
        ++count_.ndown;
        return false;
    }
    return true;
}

// Points follow the node they belong to.  A Down line still names that
// node: its points stay reachable under its address.
void FileProcessor::note_boss(const NodeEntry& e) {
    if (e.level == 5) return;
    st_.boss = e.level >= 1 && e.level <= 3 ? 0 : e.number;
}

// Drops an entry line whose number lies outside 0 to 32767, or that stands
// inside the segment of a coordinator line dropped so; true when dropped.
// `number` is what the number field reads as, null when it holds no number.
bool FileProcessor::drop_out_of_range(std::string_view clean, int16_t coord_level, std::string_view number_field,
                                      const int64_t* number, long line_number) {
    FileState::DroppedSegment& seg = st_.dropped;
    if (seg.level != 0) {
        if (coord_level == 0 || coord_level > seg.level) {
            ++count_.ndown;
            ++seg.entries;
            return true;
        }
        end_dropped_segment();
    }
    if (!number || (*number >= 0 && *number <= kNumberMax)) return false;

    ++count_.ndown;
    if (coord_level == 0) {
        const std::string shown(number_field);
        warn("Warning: %s line %ld: number %s is outside 0 to 32767; the entry is dropped\n", st_.name.c_str(),
             line_number, shown.c_str());
        return true;
    }
    seg.level = coord_level;
    seg.line = line_number;
    std::string_view fields = clean;
    seg.keyword = clean_field(fields, kKeywordMax);
    seg.number = number_field;
    seg.entries = 0;
    return true;
}

void FileProcessor::end_dropped_segment() {
    FileState::DroppedSegment& seg = st_.dropped;
    if (seg.level == 0) return;
    warn("Warning: %s line %ld: %s number %s is outside 0 to 32767; the line is dropped with the %ld entry %s of "
         "its segment\n",
         st_.name.c_str(), seg.line, seg.keyword.c_str(), seg.number.c_str(), seg.entries,
         seg.entries == 1 ? "line" : "lines");
    seg.level = 0;
}

void FileProcessor::line(std::span<char> raw, long line_number) {
    char* first = raw.data();
    char* const end = first + raw.size();
    while (first != end && is_white(static_cast<unsigned char>(*first))) ++first;

    // A line of nothing but white space is no entry.
    if (first == end) return;

    if (*first == ';') {
        if (cfg_.has(F_COMMENTS)) console_text(run_, std::string_view(raw.data(), raw.size()));
        if (st_.kind == 0 && raw.size() > 1 && raw[1] == 'A')
            copy_comment(run_, std::string_view(raw.data(), raw.size()));
        return;
    }

    // The line is cleaned in place; NODEX.DTP wants it as it was read.
    if (run_.out.v7plus.active()) raw_.assign(raw.data(), raw.size());

    // Every field below is a view into the cleaned line.
    // Nearly every line ends in a line feed and holds no other white space:
    // without it, remove_white finds nothing to move.
    char* const text_end = end[-1] == '\n' ? end - 1 : end;
    const std::string_view clean(first, static_cast<size_t>(remove_white(first, text_end) - first));
    std::string_view rest = clean;
    NodeEntry& e = entry_;
    e.reset();

    ++count_.nnodes;
    // reset() left every text of the entry empty with its storage kept, so
    // the fields are appended: the same as assigning, by a shorter path
    // (assign allows for a source inside the string itself).
    e.keyword.append(clean_field(rest, kKeywordMax));
    const std::string_view number_field = clean_field(rest, kFieldMax);
    // Read once for both uses: the record's 16 bits, the range check's value.
    uint32_t low = 0;
    int64_t value = 0;
    const bool has_number = scan_number(number_field, low, value) > 0;
    e.number = has_number ? low16(low) : 0;

    int16_t coord_level = 0;
    if (!e.keyword.empty()) {
        spec_word(e.keyword);
        coord_level = coordinator_level(e.keyword);
    }
    if (drop_out_of_range(clean, coord_level, number_field, has_number ? &value : nullptr, line_number)) return;
    const bool listed = e.keyword.empty() || classify(e, coord_level);
    // Every line that gets this far is a possible boss, dropped or not; a
    // line dropped above for its number never was an address.
    note_boss(e);
    if (!listed) return;

    // Taken only now: a Zone line may have merged other files above, whose
    // lines handed over pieces of work of their own.
    RecordEntry* rec = run_.records ? &run_.records->slot() : nullptr;
    if (rec) rec->clear();
    kept_entry(e, rest, rec);
    if (rec && !rec->empty()) {
        rec->item = st_.record_offset;
        run_.records->add();
    }
}

// The rest of an entry line that is neither dropped nor of an unknown kind;
// `rest` holds the fields behind the number.
void FileProcessor::kept_entry(NodeEntry& e, std::string_view rest, RecordEntry* rec) {
    Addr& a = st_.addr;
    if (e.level >= 1 && e.level <= 5) {
        const uint16_t number = static_cast<uint16_t>(e.number);
        switch (e.level) {
        case 1:
            a.zone = a.region = a.net = a.hub = e.number;
            st_.v7_region = st_.v7_hub = 0;
            break;
        case 2:
            a.region = a.net = a.hub = e.number;
            st_.v7_region = number;
            st_.v7_hub = 0;
            break;
        case 3:
            a.net = a.hub = e.number;
            st_.v7_hub = 0;
            break;
        case 4:
            a.hub = e.number;
            st_.v7_hub = number;
            break;
        default: break;
        }
        st_.last_level = e.level;
    }
    if (e.level >= 1 && e.level <= 3) {
        show_progress(a, rec);
        e.node = 0;
    } else {
        e.node = e.number;
    }

    e.board_name.append(clean_field(rest, kFieldMax));
    e.city.append(clean_field(rest, kFieldMax));
    e.sysop.append(clean_field(rest, kFieldMax));
    e.phone.append(clean_field(rest, kFieldMax));
    e.listed_phone.append(e.phone);

    const PhoneOverride* ovr = find_phone_override(cfg_, a, e.node);
    if (ovr) e.phone = ovr->number;
    bool overridden = ovr != nullptr;
    e.phone_overridden = overridden;
    bool usable = is_dialable(e.phone);
    // A system reached over the internet keeps the phone it lists: it is
    // neither dropped nor redirected, and as no number of it can be dialled
    // it never becomes the number that later entries are redirected to.
    const bool internet = cfg_.ipnodes && is_internet_entry(e, overridden, flags_behind_baud(rest));

    // A coordinator or point line without a usable phone is dropped, but the
    // hierarchy it set stays: the entries behind it still belong to it.
    if (e.level >= 1 && e.level <= 5 && !internet) {
        if (!usable && !overridden) {
            ++count_.ndown;
            return;
        }
        st_.saved_phone.assign(e.phone, 0, kSavedMax);
        st_.saved = true;
    }

    if ((!usable || e.hold) && !overridden && !internet) {
        // Mail for an entry without a phone goes to its coordinator; with no
        // net-level coordinator (or none kept yet) it cannot be delivered.
        if (st_.last_level < 3 || !st_.saved) {
            ++count_.ndown;
            return;
        }
        e.phone = st_.saved_phone;
        e.redirected = true;
        ++count_.nredirect;
    }

    if (internet) {
        e.call_cost = e.msg_fee = 0;  // nothing is dialled, so nothing is charged
    } else {
        apply_costs(cfg_, e);
        apply_dial_rules(cfg_, e, overridden);
    }

    e.baud = apply_baud(cfg_, a, e.node, atoi32(clean_field(rest, kFieldMax)));
    e.flag_text.append(rest);

    if (e.level >= 1 && e.level <= 5 && !internet) {
        st_.saved_flag_text.assign(e.flag_text, 0, kSavedMax);
        st_.saved_baud = e.baud;
        st_.saved_cost = e.call_cost;
    }
    if (e.redirected) {
        e.flag_text = st_.saved_flag_text;
        e.baud = st_.saved_baud;
        e.call_cost = st_.saved_cost;
        e.msg_fee = st_.saved_cost;
    }

    apply_cm_password_modem(cfg_, e, a);

    const bool in_listings = st_.kind == 0 && !e.redirected;
    const bool node_files = st_.gate_state != 2;
    const bool wanted = cfg_.has(F_USERLIST) || (a.zone == cfg_.myzone && cfg_.has(F_INTERLIST));
    const bool sysop_listed = wanted && (e.node_flags & (NF_ZONE | NF_REGION | NF_HOST | NF_HUB)) == 0;
    SentSysopKeys::Lookup sent;
    const bool key_made = sysop_listed && prepare_sysop_name(run_, e, node_files, sysop_key_, sent);

    const std::string* sysop = key_made ? &sysop_key_ : nullptr;
    if (node_files)
        write_node_files(run_, st_, e, raw_, in_listings, sysop, sysop_listed, rec);
    else if (in_listings || side_user_line(run_, sysop_listed))
        write_side_files(run_, e, st_.addr, false, in_listings, side_user_line(run_, sysop_listed));

    if (sysop_listed) write_sysop_name(run_, st_, e, sysop_key_, sent, rec);
}

}  // namespace

void write_side_entry(Run& run, const SideEntry& s, bool node_part, bool listing_part, std::string& key) {
    Outputs& out = run.out;
    switch (s.kind) {
    case SideEntry::entry:
        write_entry_files(run, s.e, s.a, s.node_files, s.listed, node_part, listing_part);
        if (node_part && s.user_line) {
            // The key the line processor makes in place, of the name as the
            // entry has it here.
            sysop_key(s.e.sysop, key);
            write_user_entry(run, key, s.e, s.a);
        }
        break;
    case SideEntry::headings:
        if (listing_part) write_listing_headings(run, s.text, s.list_kind);
        break;
    case SideEntry::comment:
        if (listing_part) copy_opening_comment(run.lst, out.prn_file, out.txt_file, s.text);
        break;
    }
}

void process_file(Run& run, bool top) {
    Config& cfg = run.cfg;
    const ListFile& lf = cfg.files[cfg.fn];
    FileState st;
    st.kind = lf.kind;
    st.name = lf.name;

    FILE* f = open_input(lf.open_name());
    if (!f) {
        settle_console();
        std::printf("\rCould not open Nodelist File '%s' - Exiting\n", st.name.c_str());
        std::exit(1);
    }
    LineReader in(f);
    if (run.out.sysop_keys_made.joinable()) run.out.sysop_keys_made.join();
    std::span<char> line;

    if (top) {
        console_text(run, "\nProcessing Nodelist File '" + st.name + "'\n");
        if (!in.next(line, kLinePiece)) line = {};
        if (in.was_cut()) warn_long_line(st.name, in.line_number());
        start_listing_headings(run, std::string_view(line.data(), line.size()), st.kind);
    } else {
        console_text(run, "\nAdding Nodelist File '" + st.name + "' to Zone " + std::to_string(cfg.myzone) + "\n");
    }

    int16_t start = cfg.myzone > 0 ? cfg.myzone : 1;
    st.addr = Addr{start, start, start, start};

    FileProcessor proc(run, st);
    while (in.next(line, kLinePiece)) {
        if (in.was_cut()) warn_long_line(st.name, in.line_number());
        proc.line(line, in.line_number());
    }
    proc.finish();

    if (cfg.fn < cfg.files.size()) ++cfg.fn;
}

}  // namespace tarvex
