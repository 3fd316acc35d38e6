/*
 * Writes a made-up nodelist into one string, steered by a seeded stream of random numbers. A
 * Writer gives each zone its share of the entry lines; a zone splits into regions, nets and nodes,
 * and all of them write through entry. Two pieces of state tie these levels together: the random
 * stream, and left_, the number of entry lines still to write. Only entry lowers left_, and the
 * loops above it test it before they write more, while comment lines do not count.
 */
#include "genlist.h"

#include <cstdio>
#include <vector>

namespace genlist {

namespace {

// splitmix64: small, fast, and the same everywhere.
class Rng {
public:
    explicit Rng(uint64_t seed) : s_(seed) {}
    uint64_t next() {
        uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 .. n-1
    int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
    bool chance(int percent) { return below(100) < percent; }

private:
    uint64_t s_;
};

// The lengths of these tables are repeated as plain numbers where they are drawn from, such as
// below(20) for names, so a row added or removed means changing those calls too. Outside kFlags no
// text holds a comma, which would shift the fields of an entry line.
const char* const kFirst[] = {"John", "Mary", "Bob", "Alice", "Joe", "Eve", "Ralf", "Ute", "Kees", "Jan",
                              "Pierre", "Ana", "Sven", "Olga", "Wu", "Li", "Ed", "Di", "Tom", "Kim"};
const char* const kLast[] = {"Smith", "Jones", "Miller", "Davis", "Meyer", "Schulz", "de_Vries", "Jansen",
                             "Dupont", "Garcia", "Berg", "Ivanova", "Chen", "Wang", "Brown", "Lee",
                             "O'Brien", "Kowalski", "Nakamura", "Svensson"};
const char* const kWords[] = {"Bulletin", "Board", "Mail", "Net", "Point", "Castle", "Dragon", "Harbor",
                              "Valley", "Tower", "Link", "Node", "Cafe", "Archive", "Hacker", "Gate"};
const char* const kCities[] = {"Falls_Church_VA", "Norfolk_VA", "Amsterdam_NL", "Berlin_DE", "Paris_FR",
                               "Sydney_AU", "Tokyo_JP", "Toronto_ON", "Oslo_NO", "Madrid_ES"};
const char* const kFlags[] = {"CM,XA,V32B", "XA", "CM,XA,HST", "XA,MO", "XW,V32B,V42B", "CM,XA,WZ",
                              "XA,WK,WE", "XP,V32B", "CM,IBN", "XA,DA"};
// Repeated rows act as weights: 9600 fills three of the ten places, so about 30 percent of the
// entries get it.
const int kBauds[] = {9600, 9600, 9600, 2400, 14400, 300, 1200, 19200, 28800, 33600};
// Country and area parts, so that the dial and cost rules of a site meet
// local, national and international numbers.
const char* const kAreas[] = {"1-703-", "1-800-", "1-212-", "1-757-", "31-20-", "49-30-", "33-1-", "61-2-",
                              "44-171-", "7-095-"};
// Bytes above 0x7F as a CP437 list carries them.
const char* const kHigh[] = {"\x81", "\x84", "\x8E", "\x94", "\x99", "\x9A", "\xE1", "\xA4", "\xFF"};

// A text of exactly `len` characters made of words, '_' between them.
std::string sized(Rng& r, const char* const* words, int n_words, int len, bool high) {
    std::string s;
    while (static_cast<int>(s.size()) < len) {
        if (!s.empty()) s += '_';
        s += words[r.below(n_words)];
        if (high && r.chance(20)) s += kHigh[r.below(9)];
    }
    // The loop may overshoot, so the text is cut here. For len 5, "Mail" grows to "Mail_Net", is
    // cut to "Mail_" and ends as "Mailx", never on an underscore. len must be at least 1, because
    // back() needs a character.
    s.resize(static_cast<size_t>(len));
    if (s.back() == '_') s.back() = 'x';
    return s;
}

// Holds the options by reference, so they must outlive it. run moves the text out and uses up
// left_, so one Writer makes one list.
class Writer {
public:
    Writer(const Options& o) : o_(o), r_(o.seed) {}

    std::string run() {
        char head[160];
        std::snprintf(head, sizeof head, ";A Generated Network Nodelist for Friday, February 19, 2027 -- Day number %03d : 00000",
                      o_.day);
        line(head);
        line(";A");
        line(";A A list made by the project's generator; every system in it is made up.");
        line(";S Sysops: this network does not exist.");
        const int zones = o_.zones < 1 ? 1 : o_.zones;
        for (int z = 1; z <= zones && left_ > 0; ++z) {
            // Zone 1 and 2 hold most of the list, as in the real network.
            const long share = z == 1 ? o_.entries * 35 / 100 : z == 2 ? o_.entries * 50 / 100
                                                                        : o_.entries * 15 / 100 / (zones > 2 ? zones - 2 : 1);
            // end is the value of left_ at which the zone stops. With 1000 entries and 6 zones,
            // zone 1 aims at 350 lines, zone 2 at 500 and zones 3 to 5 at 37 each; the last zone
            // runs to 0 and takes up what rounding left.
            long end = z == zones ? 0 : left_ - share;
            if (end < 0) end = 0;
            zone(z, end);
        }
        line(";S End of list");
        out_ += '\x1A';
        return std::move(out_);
    }

private:
    void line(const std::string& s) {
        out_ += s;
        out_ += "\r\n";
    }

    std::string sysop() {
        // Every tenth sysop runs several systems; some names come back in
        // another case.
        if (!names_.empty() && r_.chance(10)) {
            // The upper-cased form goes out to the caller only; the pool keeps the name as it was
            // first made.
            std::string n = names_[static_cast<size_t>(r_.below(static_cast<int>(names_.size())))];
            if (r_.chance(30))
                for (char& c : n)
                    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
            return n;
        }
        std::string n;
        if (o_.long_names && r_.chance(40)) {
            // The counter steps through the lengths 1 to 60 in turn, so sixty such names cover
            // each length once.
            n = sized(r_, kLast, 20, 1 + static_cast<int>(counter_++ % 60), r_.chance(10));
        } else {
            n = std::string(kFirst[r_.below(20)]) + "_" + kLast[r_.below(20)];
            if (r_.chance(5)) n += kHigh[r_.below(9)];
        }
        // The pool stops growing at 4096 names; from then on a new name replaces a random old one.
        if (names_.size() < 4096) names_.push_back(n);
        else names_[static_cast<size_t>(r_.below(4096))] = n;
        return n;
    }

    std::string phone() {
        char digits[16];
        std::snprintf(digits, sizeof digits, "555-%04d", r_.below(10000));
        return std::string(kAreas[r_.below(10)]) + digits;
    }

    std::string text(const char* const* words, int n, int typical) {
        if (o_.long_names && r_.chance(25)) return sized(r_, words, n, 1 + r_.below(60), r_.chance(10));
        // Gives lengths from half of typical to just under one and a half times it: 9 to 26 for
        // 18.
        return sized(r_, words, n, typical / 2 + r_.below(typical), false);
    }

    // One entry line; the phone is kept for its points.
    void entry(const std::string& keyword, int number, const std::string& ph) {
        // An empty keyword leaves the line starting with a comma, which marks an ordinary node.
        // next_week in weekly.cpp picks its lines by that comma.
        std::string s = keyword + "," + std::to_string(number) + "," + text(kWords, 16, 18) + "," +
                        (r_.chance(20) ? text(kCities, 10, 15) : kCities[r_.below(10)]) + "," + sysop() + "," + ph +
                        "," + std::to_string(kBauds[r_.below(10)]) + "," + kFlags[r_.below(10)];
        line(s);
        --left_;
    }

    void node(int number) {
        const int kind = r_.below(100);
        std::string ph = phone();
        if (kind < 3) {
            entry("Down", number, ph);
        } else if (kind < 5) {
            entry("Pvt", number, "-Unpublished-");
            return;
        } else if (kind < 6) {
            entry("Hold", number, ph);
        } else {
            entry("", number, ph);
        }
        // Points test left_ against 0, not against the zone's end, so a node may run a few lines
        // past its zone's share but not past the whole count. A Pvt node has returned by now and
        // gets none.
        if (o_.points && r_.chance(6))
            for (int p = 1, n = 1 + r_.below(13); p <= n && left_ > 0; ++p)
                entry("Point", p, r_.chance(30) ? "-Unpublished-" : ph);
    }

    void net(int number, long end) {
        entry("Host", number, phone());
        // Hubs and nodes draw from one counter, so no number comes twice in a net.
        int n = 1;
        const int size = 5 + r_.below(60);
        for (int i = 0; i < size && left_ > end; ++i) {
            if (r_.chance(8)) entry("Hub", n++, phone());
            else node(n++);
        }
    }

    void zone(int z, long end) {
        entry("Zone", z, phone());
        for (int g = 2; g < 5 && left_ > end; ++g) entry("", g, phone());
        int region = z * 10;
        int net_no = z * 100;
        while (left_ > end) {
            line(";");
            entry("Region", region++, phone());
            for (int i = 0, n = 1 + r_.below(3); i < n && left_ > end; ++i) node(90 + i);
            // The remainder keeps net numbers within 1 to 32000. In zone 1 net_no goes from 100 to
            // 101, which gives 102 as the first net.
            for (int i = 0, n = 3 + r_.below(10); i < n && left_ > end; ++i) net(++net_no % 32000 + 1, end);
        }
    }

    const Options& o_;
    Rng r_;
    std::string out_;
    long left_ = o_.entries;
    long counter_ = 0;
    std::vector<std::string> names_;
};

}  // namespace

std::string nodelist(const Options& opt) { return Writer(opt).run(); }

}  // namespace genlist
