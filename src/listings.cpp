#include "listings.h"

#include <algorithm>
#include <cstdio>

namespace tarvex {

namespace {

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

bool starts_page(int16_t counter, int16_t level) {
    return (level >= 1 && level <= 3 && counter >= coordinator_break) || counter >= page_lines;
}

}  // namespace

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
    st.txt_first_line = text.substr(3);
    st.prn_first_line = "Bulletin Board Listing from " + st.txt_first_line;
    cap(st.txt_first_line);
    cap(st.prn_first_line);
}

void write_first_page_headings(ListingState& st, OutFile& prn, OutFile& txt) {
    if (prn.is_open()) prn.printf_dos("%s %d\n\n", st.prn_first_line.c_str(), ++st.prn_pagenum);
    if (txt.is_open()) txt.printf_dos("%s %d\n\n", st.txt_first_line.c_str(), ++st.txt_pagenum);
}

void copy_opening_comment(const ListingState& st, OutFile& prn, OutFile& txt, std::string_view line) {
    if (line.size() < 2 || line[0] != ';' || line[1] != 'A') return;
    const std::string_view text = line.substr(2);
    if (prn.is_open() && st.prn_pg_lines == nothing_listed) prn.put_text(text.data(), text.size());
    if (txt.is_open() && st.txt_pg_lines == nothing_listed) txt.put_text(text.data(), text.size());
}

void header(ListingState& st, OutFile& f, bool prn) {
    int16_t& pagenum = prn ? st.prn_pagenum : st.txt_pagenum;
    const std::string& heading = prn ? st.prn_first_line : st.txt_first_line;
    if (pagenum != 0) f.put_text("\f\n", 2);
    f.printf_dos("%s %d\n", heading.c_str(), ++pagenum);
    if (prn)
        f.put_text(prn_titles, sizeof prn_titles - 1);
    else
        f.put_text(txt_titles, sizeof txt_titles - 1);
    (prn ? st.prn_pg_lines : st.txt_pg_lines) = lines_after_heading;
}

void write_matrix_lines(ListingState& st, OutFile& prn, OutFile& txt, const NodeEntry& e) {
    if (e.redirected) return;
    if (prn.is_open()) {
        ++st.prn_pg_lines;
        if (starts_page(st.prn_pg_lines, e.level)) header(st, prn, true);
        prn.printf_dos("%-10.10s %4d %-20.20s %-20.20s %-25.25s %-20.20s %4d %-20.20s\n", e.keyword.c_str(),
                       e.number, e.board_name.c_str(), e.listed_phone.c_str(), e.city.c_str(), e.sysop.c_str(),
                       e.baud, e.flag_text.c_str());
    }
    if (txt.is_open()) {
        ++st.txt_pg_lines;
        if (starts_page(st.txt_pg_lines, e.level)) header(st, txt, false);
        txt.printf_dos("%-10.10s %4d %-20.20s %-17.17s %-19.19s %4d\n", e.keyword.c_str(), e.number,
                       e.board_name.c_str(), e.listed_phone.c_str(), e.city.c_str(), e.baud);
    }
}

void write_bbs_line(OutFile& bbs, NodeEntry& e, const Config& cfg) {
    if (!bbs.is_open()) return;
    if (cfg.has(F_NODASH)) e.phone.erase(std::remove(e.phone.begin(), e.phone.end(), '-'), e.phone.end());
    bbs.printf_dos("%s%d %d %d %s %s %s\n", e.keyword.c_str(), e.number, e.call_cost, e.baud, e.board_name.c_str(),
                   e.phone.c_str(), e.city.c_str());
}

void write_user_line(OutFile& user, const std::string& key, const NodeEntry& e, const Addr& a,
                     const Config& cfg, int16_t likely) {
    if (!user.is_open()) return;
    char where[16];
    if (cfg.myzone > 0 && a.zone != cfg.myzone)
        std::snprintf(where, sizeof where, "%d:%d", a.zone, a.net);
    else
        std::snprintf(where, sizeof where, "%d", a.net);
    user.printf_dos("%-40.40s%13.13s/%-6d%5d\n", key.c_str(), where, e.node, likely);
}

}  // namespace tarvex
