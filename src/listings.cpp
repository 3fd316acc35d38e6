/*
 * Formats nodelist entries as output lines and keeps the page state of the two board listings.
 * derive_headings has to run before write_first_page_headings and header, which print the headings
 * it stores. write_matrix_lines advances the line counters in ListingState and calls header when
 * starts_page asks for a new page. The line writers share one pattern: reserve room for the
 * longest line, write through a moving pointer, then commit its final place. write_bbs_line also
 * changes the entry, so later readers of e.phone see the shortened number.
 */
#include "listings.h"

#include <algorithm>

#include "textfmt.h"

namespace tarvex {

namespace {

// The titles stand over the columns written by write_matrix_lines (10, 4, 20, 20, 25, 20, 4, 20,
// one blank between), so a width changed there must be changed here too.
constexpr char prn_titles[] =
    "Type       Node Board's Name         Phone Number         City                      Sysop's Name         Baud Flags\n"
    "~~~~       ~~~~ ~~~~~~~~~~~~         ~~~~~~~~~~~~         ~~~~                      ~~~~~~~~~~~~         ~~~~ ~~~~~\n"
    "\n";

constexpr char txt_titles[] =
    "Type       Node Board's Name         Phone Number      City                Baud\n"
    "~~~~       ~~~~ ~~~~~~~~~~~~         ~~~~~~~~~~~~      ~~~~                ~~~~\n";

// A zone, region or host entry opens a new page once this many lines are
// on the current one, so a net rarely starts at the foot of a page.
constexpr int16_t coordinator_break = 40;
constexpr int16_t page_lines = 60;
constexpr int16_t lines_after_heading = 4;

void cap(std::string& s) {
    if (s.size() > max_heading) s.resize(max_heading);
}

// The counter already includes the entry about to be written. At 40 a host entry (level 1 to 3)
// starts a new page while another entry stays; at 60 both do.
bool starts_page(int16_t counter, int16_t level) {
    return (level >= 1 && level <= 3 && counter >= coordinator_break) || counter >= page_lines;
}

using namespace textfmt;

// "<heading> <page>" and `eols` line ends.
void heading_line(OutFile& f, const std::string& heading, int16_t page, int eols) {
    // An upper bound: the heading, one blank, the longest number and two bytes for each CR LF.
    // commit then takes just what was written.
    char* p = f.reserve(text_room(heading.size()) + 1 + int_room + 2 * eols);
    p = put(p, heading);
    *p++ = ' ';
    p = put_int(p, page);
    for (int i = 0; i < eols; ++i) p = put_eol(p);
    f.commit(p);
}

}  // namespace

// For ";A Nodelist for Friday: 12345" the text before the last colon gives the heading "Nodelist
// for Friday-- Page", to which heading_line adds a blank and the page number.
void derive_headings(ListingState& st, std::string_view first_line) {
    const std::string_view line = first_line.substr(0, first_line.find('\0'));
    const size_t colon = line.rfind(':');
    if (colon == std::string_view::npos) {
        st.prn_first_line.clear();
        st.txt_first_line.clear();
        return;
    }
    // At least ";-- Page" is left, so the fourth character always exists.
    std::string text(line.substr(0, colon));
    text += "-- Page";
    // Even a colon in first place leaves the seven characters "-- Page", so substr(3) cannot
    // throw; the heading is then "Page".
    st.txt_first_line = text.substr(3);
    st.prn_first_line = "Bulletin Board Listing from " + st.txt_first_line;
    // The cut comes after "-- Page" was added, so a very long first line loses that ending and
    // keeps its beginning.
    cap(st.txt_first_line);
    cap(st.prn_first_line);
}

// The page number is no longer 0 after this, so the next call of header puts a form feed first.
// Starting from 0, page 1 holds the heading and the opening comments, and the entries begin on
// page 2.
void write_first_page_headings(ListingState& st, OutFile& prn, OutFile& txt) {
    if (prn.is_open()) heading_line(prn, st.prn_first_line, ++st.prn_pagenum, 2);
    if (txt.is_open()) heading_line(txt, st.txt_first_line, ++st.txt_pagenum, 2);
}

void copy_opening_comment(const ListingState& st, OutFile& prn, OutFile& txt, std::string_view line) {
    if (line.size() < 2 || line[0] != ';' || line[1] != 'A') return;
    const std::string_view text = line.substr(2);
    // Each listing is judged by its own counter. The first header call sets it to 4 and a new page
    // starts at 60, so it does not come back to nothing_listed and later comments are left out.
    if (prn.is_open() && st.prn_pg_lines == nothing_listed) prn.put_text(text.data(), text.size());
    if (txt.is_open() && st.txt_pg_lines == nothing_listed) txt.put_text(text.data(), text.size());
}

// `prn` selects the page number, heading, titles and counter together, so it must agree with the
// file passed as `f`.
void header(ListingState& st, OutFile& f, bool prn) {
    int16_t& pagenum = prn ? st.prn_pagenum : st.txt_pagenum;
    const std::string& heading = prn ? st.prn_first_line : st.txt_first_line;
    if (pagenum != 0) f.put_text("\f\n", 2);
    heading_line(f, heading, ++pagenum, 1);
    if (prn)
        f.put_text(prn_titles, sizeof prn_titles - 1);
    else
        f.put_text(txt_titles, sizeof txt_titles - 1);
    (prn ? st.prn_pg_lines : st.txt_pg_lines) = lines_after_heading;
}

void write_matrix_lines(ListingState& st, OutFile& prn, OutFile& txt, const NodeEntry& e) {
    if (e.redirected) return;
    if (prn.is_open()) {
        // Counting comes before the test, so nothing_listed (100) becomes 101 and the first entry
        // forces a heading. That entry is printed with the counter at 4 and others follow at 5 to
        // 59: at most 56 entries a page.
        ++st.prn_pg_lines;
        if (starts_page(st.prn_pg_lines, e.level)) header(st, prn, true);
        // "%-10.10s %4d %-20.20s %-20.20s %-25.25s %-20.20s %4d %-20.20s\n"
        char* p = prn.reserve(text_room(10 + 20 + 20 + 25 + 20 + 20) + 2 * int_room + 7 + 2);
        p = put_left(p, e.keyword, 10);
        *p++ = ' ';
        p = put_int(p, e.number, 4);
        *p++ = ' ';
        p = put_left(p, e.board_name, 20);
        *p++ = ' ';
        p = put_left(p, e.listed_phone, 20);
        *p++ = ' ';
        p = put_left(p, e.city, 25);
        *p++ = ' ';
        p = put_left(p, e.sysop, 20);
        *p++ = ' ';
        p = put_int(p, e.baud, 4);
        *p++ = ' ';
        p = put_left(p, e.flag_text, 20);
        prn.commit(put_eol(p));
    }
    if (txt.is_open()) {
        ++st.txt_pg_lines;
        if (starts_page(st.txt_pg_lines, e.level)) header(st, txt, false);
        // "%-10.10s %4d %-20.20s %-17.17s %-19.19s %4d\n"
        char* p = txt.reserve(text_room(10 + 20 + 17 + 19) + 2 * int_room + 5 + 2);
        p = put_left(p, e.keyword, 10);
        *p++ = ' ';
        p = put_int(p, e.number, 4);
        *p++ = ' ';
        p = put_left(p, e.board_name, 20);
        *p++ = ' ';
        p = put_left(p, e.listed_phone, 17);
        *p++ = ' ';
        p = put_left(p, e.city, 19);
        *p++ = ' ';
        p = put_int(p, e.baud, 4);
        txt.commit(put_eol(p));
    }
}

// Works on e.phone and leaves e.listed_phone alone, which is why the board listings still show the
// dashes.
void drop_phone_dashes(const OutFile& bbs, NodeEntry& e, const Config& cfg) {
    if (bbs.is_open() && cfg.has(F_NODASH)) e.phone.erase(std::remove(e.phone.begin(), e.phone.end(), '-'), e.phone.end());
}

namespace {

// A name of the entry, blanks made underscores again when `as_listed`.
char* put_name(char* p, const std::string& name, bool as_listed) {
    // The blanks are replaced in the output buffer after copying, so the entry itself keeps its
    // names with blanks.
    char* const from = p;
    p = put(p, name);
    if (as_listed)
        for (char* c = from; c != p; ++c) *c = *c == ' ' ? '_' : *c;
    return p;
}

// "%s%d %d %d %s %s %s\n"
void bbs_line(OutFile& bbs, const NodeEntry& e, bool names_as_listed) {
    char* p = bbs.reserve(text_room(e.keyword.size() + e.board_name.size() + e.phone.size() + e.city.size()) +
                          3 * int_room + 5 + 2);
    // Nothing is put between keyword and number; a gap there has to be part of the keyword.
    p = put(p, e.keyword);
    p = put_int(p, e.number);
    *p++ = ' ';
    p = put_int(p, e.call_cost);
    *p++ = ' ';
    p = put_int(p, e.baud);
    *p++ = ' ';
    p = put_name(p, e.board_name, names_as_listed);
    *p++ = ' ';
    p = put(p, e.phone);
    *p++ = ' ';
    p = put_name(p, e.city, names_as_listed);
    bbs.commit(put_eol(p));
}

}  // namespace

void write_bbs_line(OutFile& bbs, NodeEntry& e, const Config& cfg) {
    if (!bbs.is_open()) return;
    // Must come before the line is formatted, or NODELIST.BBS would show the long phone while
    // later outputs get the short one.
    drop_phone_dashes(bbs, e, cfg);
    bbs_line(bbs, e, false);
}

void write_bbs_line_converted(OutFile& bbs, const NodeEntry& e) {
    if (bbs.is_open()) bbs_line(bbs, e, true);
}

void write_user_line(OutFile& user, const std::string& key, const NodeEntry& e, const Addr& a,
                     const Config& cfg, int16_t likely) {
    if (!user.is_open()) return;
    // "%-40.40s%13.13s/%-6d%5d\n", the address as "zone:net" or "net".
    char where[2 * int_room + 1];
    char* w = where;
    // With myzone 2 the address 1:105 is written as "1:105", with myzone 1 as "105". A myzone of 0
    // or less leaves the zone out for all entries.
    if (cfg.myzone > 0 && a.zone != cfg.myzone) {
        w = put_int(w, a.zone);
        *w++ = ':';
    }
    w = put_int(w, a.net);
    // Key and address take 53 columns, which puts the slash in column 54; a longer key is cut at
    // 40 so that the columns behind it stay in place.
    char* p = user.reserve(text_room(40 + 13) + 2 * int_room + 1 + 2);
    p = put_left(p, key, 40);
    p = put_right(p, std::string_view(where, static_cast<size_t>(w - where)), 13);
    *p++ = '/';
    p = put_int_left(p, e.node, 6);
    p = put_int(p, likely, 5);
    user.commit(put_eol(p));
}

}  // namespace tarvex
