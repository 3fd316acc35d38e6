#include "process.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "indexkeys.h"
#include "internet.h"
#include "linereader.h"
#include "listings.h"
#include "misc.h"
#include "nodefiles.h"
#include "nodex.h"
#include "overrides.h"
#include "sysops.h"

namespace tarvex {

namespace {

// A nodelist line is read in pieces of at most 255 characters (line feed
// included); each field keeps at most 49 characters, the keyword 48 so that
// the blank appended by spec_word still fits.
constexpr size_t kLinePiece = 255;
constexpr size_t kFieldMax = 49;
constexpr size_t kKeywordMax = 48;
constexpr size_t kSavedMax = 29;

std::string cut(const std::string& s, size_t n) { return s.size() > n ? s.substr(0, n) : s; }

// The flags text behind the baud field that begins at `p`, read ahead of
// the baud because it decides whether the entry is kept.
std::string_view flags_behind_baud(const char* p) {
    std::string baud;
    p = nextfield(p, baud, kFieldMax);
    return {p, std::strcspn(p, "\n")};
}

void cvtspace(std::string& s) {
    for (auto& c : s)
        if (c == '_') c = ' ';
}

void start_listing_headings(Run& run, const std::string& first_line, int16_t kind) {
    derive_headings(run.lst, first_line);
    if (kind == 0) write_first_page_headings(run.lst, run.out.prn_file, run.out.txt_file);
}

// The NODEX.DAT record with its Version 7+ pointer, and what NODEX.DTP and
// NODEX.PDX keep of it.
void write_v7plus_record(Run& run, FileState& st, const NodeEntry& e, const std::string& raw) {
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
    const std::string sysop = sysop_key(e.sysop), phone = phone_key(e);
    r.sysop_key = sysop;
    r.phone_key = phone;
    out.v7plus.add(r);
}

// The node files, in the order their readers expect them to be written.
void write_node_files(Run& run, FileState& st, NodeEntry& e, const std::string& raw) {
    Outputs& out = run.out;
    const Addr& a = st.addr;
    write_bbs_line(out.bbs_file, e, run.cfg);
    e.hub_node = st.last_level == 4 ? a.hub : 0;
    cvtspace(e.board_name);
    cvtspace(e.city);
    cvtspace(e.sysop);
    // Only the Version 7 files know a point by its boss; the other node
    // files keep its listed number.
    std::optional<NodeEntry> by_boss;
    if (run.cfg.points4d && (e.node_flags & NF_POINT)) by_boss = point_under_boss(e, st.boss);
    const NodeEntry& v7 = by_boss ? *by_boss : e;
    if (out.nodex_fd.is_open() && host_rule_allows(run.cfg, v7, a)) {
        if (out.v7plus.active())
            write_v7plus_record(run, st, v7, raw);
        else
            write_nodex_record(out.nodex_fd, v7, a, st.record_offset);
    }
    if (out.dat_fd.is_open()) write_v6_record(out.dat_fd, e, a);
    if (out.sys_fd.is_open()) write_v5_record(out.sys_fd, e, a);
    if (out.nodex_ndx) insert_address_key(out.nodex_ndx, v7, a, st.record_offset);
    if (out.idx_fd.is_open()) write_idx_pair(out.idx_fd, e, a);
}

void write_sysop_name(Run& run, FileState& st, NodeEntry& e) {
    std::string key = sysop_key(e.sysop);
    if (run.out.sysops_ndx) insert_sysop_key(run.out.sysops_ndx, key, st.record_offset);
    if (run.out.user_file.is_open()) {
        run.likely = how_likely(e.flag_text, e.level, st.addr, e.node, e.baud, run.cfg.myzone);
        if (e.pvt || e.hold || e.redirected) run.likely = 100;
        write_user_line(run.out.user_file, key, e, st.addr, run.cfg, run.likely);
    }
}

class FileProcessor {
public:
    FileProcessor(Run& run, FileState& st) : run_(run), cfg_(run.cfg), count_(run.count), st_(st) {}
    void line(const std::string& raw);

private:
    bool classify(NodeEntry& e);
    void note_boss(const NodeEntry& e);
    void merge_extra_files();

    Run& run_;
    Config& cfg_;
    Counters& count_;
    FileState& st_;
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
    if (merged) std::printf("\nReturning to finish file '%s'\n", st_.name.c_str());
}

// Sets the level, flags and counters from the normalised keyword; false when
// the line is dropped for an unknown keyword.
bool FileProcessor::classify(NodeEntry& e) {
    const std::string& kw = e.keyword;
    const char* k = kw.c_str();
    if (prefix_equal_nocase(k, "zone", 4)) {
        if (cfg_.myzone > 0 && st_.addr.zone == cfg_.myzone && count_.nzones != 0) merge_extra_files();
        e.level = 1;
        e.node_flags = NF_ZONE;
        ++count_.nzones;
        if (cfg_.has(F_GATED) && cfg_.myzone > 0) st_.gate_state = e.number != cfg_.myzone ? 1 : 0;
    } else if (kw.size() == 7 && prefix_equal_nocase(k, "region ", 7)) {
        e.level = 2;
        e.node_flags = NF_REGION;
        ++count_.nregions;
        if (st_.gate_state == 1) st_.gate_state = 2;
    } else if (prefix_equal_nocase(k, "host", 4)) {
        e.level = 3;
        e.node_flags = NF_HOST;
        ++count_.nnets;
        if (st_.gate_state == 1) st_.gate_state = 2;
    } else if (prefix_equal_nocase(k, "hub", 3)) {
        e.level = 4;
        e.node_flags = NF_HUB;
        ++count_.nhubs;
        if (st_.gate_state == 1) st_.gate_state = 2;
    } else if (prefix_equal_nocase(k, "pvt", 3)) {
        e.keyword.clear();
        e.pvt = true;
    } else if (prefix_equal_nocase(k, "hold", 4)) {
        e.keyword.clear();
        e.hold = true;
    } else if (prefix_equal_nocase(k, "point", 5)) {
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

void FileProcessor::line(const std::string& raw) {
    NodeEntry e;
    run_.likely = 0;
    std::string clean = clean_line(raw);

    if (clean[0] == ';') {
        if (cfg_.has(F_COMMENTS)) std::fwrite(raw.data(), 1, raw.size(), stdout);
        if (st_.kind == 0 && raw.size() > 1 && raw[1] == 'A')
            copy_opening_comment(run_.lst, run_.out.prn_file, run_.out.txt_file, raw);
        return;
    }

    ++count_.nnodes;
    std::string field;
    const char* p = nextfield(clean.c_str(), e.keyword, kKeywordMax);
    p = nextfield(p, field, kFieldMax);
    e.number = atoi16(field.c_str());

    bool listed = true;
    if (!e.keyword.empty()) {
        spec_word(e.keyword);
        listed = classify(e);
    }
    // Every line that gets this far is a possible boss, dropped or not; a
    // line refused before it never was an address.
    note_boss(e);
    if (!listed) return;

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
        std::printf("\rZone %2d, Region %2d, Net %5d", a.zone, a.region, a.net);
        e.node = 0;
    } else {
        e.node = e.number;
    }

    p = nextfield(p, e.board_name, kFieldMax);
    p = nextfield(p, e.city, kFieldMax);
    p = nextfield(p, e.sysop, kFieldMax);
    p = nextfield(p, e.phone, kFieldMax);
    e.listed_phone = e.phone;

    const PhoneOverride* ovr = find_phone_override(cfg_, a, e.node);
    if (ovr) e.phone = ovr->number;
    bool overridden = ovr != nullptr;
    e.phone_overridden = overridden;
    bool usable = is_dialable(e.phone);
    // A system reached over the internet keeps the phone it lists: it is
    // neither dropped nor redirected, and as no number of it can be dialled
    // it never becomes the number that later entries are redirected to.
    const bool internet = cfg_.ipnodes && is_internet_entry(e, overridden, flags_behind_baud(p));

    // A coordinator or point line without a usable phone is dropped, but the
    // hierarchy it set stays: the entries behind it still belong to it.
    if (e.level >= 1 && e.level <= 5 && !internet) {
        if (!usable && !overridden) {
            ++count_.ndown;
            return;
        }
        st_.saved_phone = cut(e.phone, kSavedMax);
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

    p = nextfield(p, field, kFieldMax);
    e.baud = apply_baud(cfg_, a, e.node, atoi16(field.c_str()));

    const char* end = p;
    while (*end && *end != '\n') ++end;
    e.flag_text.assign(p, end);

    if (e.level >= 1 && e.level <= 5 && !internet) {
        st_.saved_flag_text = cut(e.flag_text, kSavedMax);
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

    if (st_.gate_state != 2) write_node_files(run_, st_, e, raw);

    if (st_.kind == 0 && !e.redirected) write_matrix_lines(run_.lst, run_.out.prn_file, run_.out.txt_file, e);

    bool wanted = cfg_.has(F_USERLIST) || (a.zone == cfg_.myzone && cfg_.has(F_INTERLIST));
    if (wanted && (e.node_flags & (NF_ZONE | NF_REGION | NF_HOST | NF_HUB)) == 0) write_sysop_name(run_, st_, e);
}

}  // namespace

std::string clean_line(const std::string& line) {
    std::string out;
    out.reserve(line.size() + 1);
    for (char c : line)
        if (!is_white(static_cast<unsigned char>(c))) out.push_back(c);
    out.push_back('\n');
    return out;
}

void process_file(Run& run, bool top) {
    Config& cfg = run.cfg;
    const ListFile& lf = cfg.files[cfg.fn];
    FileState st;
    st.kind = lf.kind;
    st.name = lf.name;

    FILE* f = open_input(st.name);
    if (!f) {
        std::printf("\rCould not open Nodelist File '%s' - Exiting\n", st.name.c_str());
        std::exit(1);
    }
    LineReader in(f);
    std::string line;

    if (top) {
        std::printf("\nProcessing Nodelist File '%s'\n", st.name.c_str());
        if (!in.next(line, kLinePiece)) line.clear();
        start_listing_headings(run, line, st.kind);
    } else {
        std::printf("\nAdding Nodelist File '%s' to Zone %d\n", st.name.c_str(), cfg.myzone);
    }

    int16_t start = cfg.myzone > 0 ? cfg.myzone : 1;
    st.addr = Addr{start, start, start, start};

    FileProcessor proc(run, st);
    while (in.next(line, kLinePiece)) proc.line(line);

    if (cfg.fn < cfg.files.size()) ++cfg.fn;
}

}  // namespace tarvex
