/*
 * Makes test data for a weekly nodelist cycle: a list with a correct CRC, a changed list for the
 * week after, and the diff that leads from one to the other. generated_list and next_week both
 * take a list apart with lines_of and rebuild it with make_list, which computes the header's CRC
 * afresh from the final body. make_nodediff compares two such lists line by line and writes copy,
 * delete and add commands. Separately, zip_archive packs members into a ZIP in memory when the
 * build has the archive library.
 */
#include "support/weekly.h"

#include "support/genlist.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#ifdef TARVEX_TEST_ARCHIVES
#include <archive.h>
#include <archive_entry.h>
#endif

namespace weekly {

// Takes each byte from its highest bit down. A lone byte 0x01 changes nothing until its last bit,
// which then differs from the clear top bit and gives 0x1021. Empty input gives 0.
uint16_t reference_crc(std::string_view bytes) {
    uint16_t crc = 0;
    for (unsigned char c : bytes) {
        for (int bit = 7; bit >= 0; --bit) {
            // The top bit has to be read before the shift, since the cast back to 16 bits drops
            // it.
            bool top = (crc & 0x8000) != 0;
            bool in = ((c >> bit) & 1) != 0;
            crc = static_cast<uint16_t>(crc << 1);
            if (top != in) crc ^= 0x1021;
        }
    }
    return crc;
}

std::string header_line(const std::string& title, int day, std::string_view body) {
    char tail[64];
    std::snprintf(tail, sizeof tail, " -- Day number %03d : %05u", day, static_cast<unsigned>(reference_crc(body)));
    return title + tail;
}

std::string make_list(const std::string& title, int day, const std::vector<std::string>& body_lines) {
    std::string body;
    for (const std::string& l : body_lines) body += l + "\r\n";
    // The CRC covers the body with its CR LF line ends, but neither the header nor the Ctrl-Z.
    return header_line(title, day, body) + "\r\n" + body + "\x1A";
}

namespace {

// A small deterministic generator (the same numbers on every platform).
struct Rng {
    uint32_t state;
    explicit Rng(unsigned seed) : state(seed * 2654435761u + 12345u) {}
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, and below takes a remainder
        // that would show them, so the lowest eight are dropped.
        return state >> 8;
    }
    int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
};

bool is_entry(const std::string& line) { return !line.empty() && line[0] != ';'; }

}  // namespace

std::string generated_list(int day, int entries, unsigned seed) {
    genlist::Options o;
    o.seed = seed;
    o.entries = entries;
    o.day = day;
    // One zone of ordinary names and no points: next_week removes and adds
    // plain nodes, and a point left behind a removed node would land under
    // the one before it.
    o.zones = 1;
    o.points = false;
    o.long_names = false;
    // The generator leaves the header's CRC at zero; a diff is only applied
    // when the list it gives matches the CRC its first line states.
    std::vector<std::string> lines = lines_of(genlist::nodelist(o));
    std::string title = lines[0].substr(0, lines[0].find(" -- Day number"));
    return make_list(title, day, std::vector<std::string>(lines.begin() + 1, lines.end()));
}

std::vector<std::string> lines_of(std::string_view text) {
    // Without a Ctrl-Z, find gives npos and substr keeps the whole text.
    text = text.substr(0, text.find('\x1A'));
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string_view l = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        // A CR is dropped only in front of an LF, so "a\r\n\r\nb\r" gives "a", "" and "b\r". An LF
        // at the very end adds no empty line.
        if (!l.empty() && l.back() == '\r' && nl != std::string_view::npos) l.remove_suffix(1);
        lines.emplace_back(l);
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    return lines;
}

std::string next_week(const std::string& list, int new_day, unsigned seed, int every) {
    Rng rng(seed);
    std::vector<std::string> old_lines = lines_of(list);
    if (old_lines.empty()) throw std::invalid_argument("empty list");
    std::vector<std::string> body;
    int added = 0;
    for (size_t i = 1; i < old_lines.size(); ++i) {
        const std::string& l = old_lines[i];
        // Only ordinary nodes change, so that the coordinators stay put.
        bool ordinary = is_entry(l) && l[0] == ',';
        // Three of every * 3 values lead to a change, one each for removing, changing and adding.
        // With every at 12 that is 3 in 36, or one ordinary node in twelve. every must be
        // positive; other lines get -1 and use no random number.
        int pick = ordinary ? rng.below(every * 3) : -1;
        if (pick == 0) continue;  // removed
        if (pick == 1) {          // changed: another phone, another baud
            std::string changed = l;
            size_t comma = 0;
            // The search starts from the comma that opens the line, so five steps reach the one
            // before the baud field. There 2400 becomes 9400 while 9600 stays as it is; the flag
            // appended below makes the line differ in either case.
            for (int f = 0; f < 5 && comma != std::string::npos; ++f) comma = changed.find(',', comma + 1);
            if (comma != std::string::npos && comma + 2 < changed.size()) changed[comma + 1] = '9';
            body.push_back(changed + ",V32B");
            continue;
        }
        body.push_back(l);
        if (pick == 2) {  // a new node behind this one
            char line[120];
            // Numbers from 9000 up stay clear of the 1 to 64 that genlist gives out inside a net.
            std::snprintf(line, sizeof line, ",%d,Fresh_BBS_%d,Herndon_VA,New_Sysop_%d,1-703-555-%04d,9600,XA",
                          9000 + added, added, added, added);
            body.push_back(line);
            ++added;
        }
    }
    std::string title = old_lines[0].substr(0, old_lines[0].find(" -- Day number"));
    return make_list(title, new_day, body);
}

std::string make_nodediff(const std::string& old_list, const std::string& new_list) {
    std::vector<std::string> a = lines_of(old_list), b = lines_of(new_list);
    // A diff opens with the old list's first line, which names the list it applies to. For old
    // H1,a,b,c and new H2,a,x,c the rest is D1, A1, H2, C1, D1, A1, x, C1.
    std::string out = a.empty() ? std::string() : a[0] + "\r\n";
    auto command = [&](char op, size_t n) {
        if (n) out += op + std::to_string(n) + "\r\n";
    };
    size_t i = 0, j = 0;
    const size_t na = a.size(), nb = b.size();
    constexpr size_t kWindow = 400;
    while (i < na || j < nb) {
        size_t run = 0;
        while (i + run < na && j + run < nb && a[i + run] == b[j + run]) ++run;
        if (run) {
            command('C', run);
            i += run;
            j += run;
            continue;
        }
        // The nearest pair of equal lines ahead (fewest lines skipped in
        // both), or the two ends together.
        size_t del = na - i, add = nb - j;
        bool found = false;
        // s is the total of lines skipped in both lists, tried in rising order, so the first match
        // is the nearest. It starts at 1 because the current lines are already known not to match.
        // The limit of 800 bounds the work on lists that differ widely.
        for (size_t s = 1; s <= 2 * kWindow && !found; ++s) {
            for (size_t d = 0; d <= s; ++d) {
                size_t ii = i + d, jj = j + (s - d);
                if (ii > na || jj > nb) continue;
                if ((ii == na && jj == nb) || (ii < na && jj < nb && a[ii] == b[jj])) {
                    del = d;
                    add = s - d;
                    found = true;
                    break;
                }
            }
        }
        command('D', del);
        command('A', add);
        for (size_t k = 0; k < add; ++k) out += b[j + k] + "\r\n";
        i += del;
        j += add;
    }
    if (new_list.find('\x1A') != std::string::npos) out += '\x1A';
    return out;
}

#ifdef TARVEX_TEST_ARCHIVES

bool archives_available() { return true; }

namespace {

la_ssize_t append_to_string(archive*, void* client, const void* buf, size_t n) {
    static_cast<std::string*>(client)->append(static_cast<const char*>(buf), n);
    // Returning the full count tells the library that the whole block was taken.
    return static_cast<la_ssize_t>(n);
}

}  // namespace

std::string zip_archive(const std::vector<Member>& members) {
    std::string bytes;
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    // A last block size of 1 keeps the library from padding the end of the archive with zeros.
    archive_write_set_bytes_in_last_block(a, 1);
    if (archive_write_open(a, &bytes, nullptr, append_to_string, nullptr) != ARCHIVE_OK)
        throw std::runtime_error(archive_error_string(a));
    for (const Member& m : members) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, m.name.c_str());
        archive_entry_set_perm(e, 0644);
        if (m.type == Member::symlink) {
            archive_entry_set_filetype(e, AE_IFLNK);
            // For a symlink, bytes holds the target path, not file content, so the entry's size is
            // 0.
            archive_entry_set_symlink(e, m.bytes.c_str());
            archive_entry_set_size(e, 0);
        } else if (m.type == Member::directory) {
            archive_entry_set_filetype(e, AE_IFDIR);
            archive_entry_set_size(e, 0);
        } else {
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_size(e, static_cast<int64_t>(m.bytes.size()));
        }
        if (archive_write_header(a, e) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a));
        if (m.type == Member::file && !m.bytes.empty() &&
            archive_write_data(a, m.bytes.data(), m.bytes.size()) < 0)
            throw std::runtime_error(archive_error_string(a));
        archive_entry_free(e);
    }
    // Closing writes the ZIP's central directory through the callback, so bytes is complete only
    // after this call.
    archive_write_close(a);
    archive_write_free(a);
    return bytes;
}

#else

bool archives_available() { return false; }
// Callers need to ask archives_available first, since this build throws for any member list, even
// an empty one.
std::string zip_archive(const std::vector<Member>&) { throw std::logic_error("built without the archive library"); }

#endif

}  // namespace weekly
