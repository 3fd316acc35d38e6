// Small services for the driver, the configuration reader and the line
// processor: splitting nodelist fields, normalising keywords, reading
// numbers and addresses the way the configuration language writes them,
// finding input files and the newest weekly nodelist.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace tarvex {

// The six white-space bytes: tab, line feed, vertical tab, form feed,
// carriage return and blank.  Bytes from 0x80 up are never white space.
inline bool is_white(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }
inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
inline unsigned char ascii_upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }
inline unsigned char ascii_lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// The FNV-1a hash of `key` with a to z taken as A to Z, for tables of keys
// compared without regard to ASCII case.  `folded`, when given, receives
// the key's folded bytes.
inline uint32_t folded_hash(std::string_view key, unsigned char* folded = nullptr) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < key.size(); ++i) {
        const unsigned char c = ascii_upper(static_cast<unsigned char>(key[i]));
        if (folded) folded[i] = c;
        h = (h ^ c) * 16777619u;
    }
    return h;
}

void upper_in_place(std::string& s);
void lower_in_place(std::string& s);

// Compares the first n characters of a and b without regard to ASCII case;
// a text that ends before n characters only equals one that ends there too.
// Inline: every entry's phone is compared with each dial and cost rule.
inline bool prefix_equal_nocase(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        // Phones and rules are mostly digits: equal bytes need no folding.
        if (x != y && ascii_lower(x) != ascii_lower(y)) return false;
        if (x == 0) return true;
    }
    return true;
}

// The white-space bytes of [p, end) removed in place; returns the new end.
char* remove_white(char* p, char* end);

// A nodelist line is scanned eight bytes a step, as one 64-bit word whose
// lowest byte is the first: a word none of whose bytes is of interest is
// passed over whole.
namespace word_scan {

inline constexpr size_t kWord = 8;
inline constexpr uint64_t kOnes = 0x0101010101010101u;
inline constexpr uint64_t kHighs = 0x8080808080808080u;

inline uint64_t load_word(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, kWord);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
}

// The high bit of each byte of `w` that is zero; a byte above a zero byte
// may be marked too (the subtraction borrows through the zero), so only the
// lowest mark is sure, and there is one whenever some byte is zero.
inline uint64_t zero_bytes(uint64_t w) { return (w - kOnes) & ~w & kHighs; }

// Whether some byte of `w` is below `n` (at most 128): no byte at or above
// n borrows, and a byte from 0x80 up has its high bit cleared by ~w.
inline bool has_byte_below(uint64_t w, unsigned n) { return ((w - kOnes * n) & ~w & kHighs) != 0; }

// The place of the first comma or (with kLineFeed) line feed of `text`,
// or its size.
template <bool kLineFeed>
inline size_t field_end(std::string_view text) {
    const char* p = text.data();
    const size_t n = text.size();
    size_t i = 0;
    for (; n - i >= kWord; i += kWord) {
        const uint64_t w = load_word(p + i);
        uint64_t marks = zero_bytes(w ^ (kOnes * ','));
        if constexpr (kLineFeed) marks |= zero_bytes(w ^ (kOnes * '\n'));
        if (marks) return i + static_cast<size_t>(std::countr_zero(marks)) / 8;
    }
    while (i < n && p[i] != ',' && !(kLineFeed && p[i] == '\n')) ++i;
    return i;
}

// Each byte of `w` that is `c` made `c ^ flip`, the others left: an exact
// test of every byte, with no borrow from one into the next.
inline uint64_t flip_bytes(uint64_t w, unsigned char c, unsigned char flip) {
    constexpr uint64_t kLow7 = kOnes * 0x7F;
    const uint64_t t = w ^ (kOnes * c);
    const uint64_t zero = ~(((t & kLow7) + kLow7) | t | kLow7);  // 0x80 in each byte that was c
    return w ^ ((zero >> 7) * flip);
}

}  // namespace word_scan

// Turns every underscore of `s` into a blank, as the names of a nodelist
// entry are shown: eight bytes a step, without a branch, as names hold many
// underscores at no foreseeable places.
inline void blanks_for_underscores(std::string& s) {
    using namespace word_scan;
    constexpr unsigned char kFlip = '_' ^ ' ';
    char* p = s.data();
    const size_t n = s.size();
    size_t i = 0;
    for (; n - i >= kWord; i += kWord) {
        uint64_t w;
        std::memcpy(&w, p + i, kWord);
        w = flip_bytes(w, '_', kFlip);
        std::memcpy(p + i, &w, kWord);
    }
    for (; i < n; ++i) p[i] = p[i] == '_' ? ' ' : p[i];
}

// Takes the next field off the front of `rest`: the text up to a comma, a
// line feed or the end, of which at most `cap` characters are kept (the
// rest of the field is skipped).  `rest` is left behind the comma or line
// feed, or empty when the field ended the text.  Inline: the line processor
// takes eight fields off every entry.  A line whose white space is removed
// already holds no line feed, and is split with kLineFeed false.
template <bool kLineFeed = true>
inline std::string_view nextfield(std::string_view& rest, size_t cap) {
    const size_t end = word_scan::field_end<kLineFeed>(rest);
    std::string_view field = rest.substr(0, std::min(end, cap));
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
    return field;
}

// Upper-cases a keyword and appends one blank, so that a keyword written as
// a whole word can be told from a longer one.
void spec_word(std::string& word);

// Reads a decimal number the way the configuration and nodelist fields are
// read: leading white space, an optional sign, digits up to the first
// non-digit.  `low` receives its low 32 bits and `value` the number itself,
// held at +-2^40 when it is larger (far outside every range it is checked
// against).  Returns false (and leaves both) when no digit follows.  `p` is
// advanced past what was read.
bool scan_number(const char*& p, uint32_t& low, int64_t& value);
// The same within `text` (no terminator needed); returns the characters
// read, 0 when no digit follows.
size_t scan_number(std::string_view text, uint32_t& low, int64_t& value);
// The low 16 bits of what scan_number read, as a signed number.
inline int16_t low16(uint32_t low) { return static_cast<int16_t>(static_cast<uint16_t>(low & 0xFFFFu)); }
// scan_number keeping the low 16 bits, or the low 32 bits, as a signed number.
bool scan_int(const char*& p, int16_t& out);
bool scan_int32(const char*& p, int32_t& out);
// Like atoi: 0 when no digits follow.
int16_t atoi16(std::string_view text);
int32_t atoi32(std::string_view text);
// Reads a word ("%s"): skips white space, then takes every byte up to the
// next white space.  False when the text holds no word.
bool scan_word(const char*& p, std::string& out);

// Reads zone:net/node, net/node (zone = myzone) or a bare node (zone =
// myzone, net = mynet).  Returns false when the text begins with no number
// at all; the three places are then unspecified.
bool get_addr(const char* text, int16_t myzone, int16_t mynet, int16_t& zone, int16_t& net, int16_t& node);

// Finds an input file: the name as given when it exists, else the one entry
// of its directory that matches without regard to case (the first in byte
// order when several do).  Returns the name to open; when nothing matches,
// the name as given.
std::string resolve_input(const std::string& name);

// Opens an input file for reading in binary mode after resolving its name;
// a directory counts as a file that cannot be opened.
FILE* open_input(const std::string& name);

// Reads a whole input file (its name resolved as open_input does); none,
// with the reason in `why`, when it cannot be read or holds more than
// `limit` bytes.
std::optional<std::string> read_input(const std::string& name, uint64_t limit, std::string& why);

// The number ddd of a name of exactly the form KIND.ddd (`kind` of eight
// letters, any case, three decimal digits), else -1.
int day_number_of(const char* name, const char* kind);

// The day-number marks of the NODELIST.ddd files found in a directory.
using NodelistMarks = std::array<bool, 1000>;
NodelistMarks get_nl_list(const std::string& dir = ".");
// Chooses the newest list for today's day number (1..366): the highest
// marked number up to today, else the highest above it up to 366 (last
// year's lists).  Returns 0 when none qualifies.
int choose_nodelist(const NodelistMarks& marks, int today);
// Today's day number (1..366) by the local date.
int today_day_number();
// The name of the newest nodelist in the current directory, by the local
// date; prints the no-nodelist message and ends the program when there is
// none.
std::string nfile_name();

// Prints a warning for the sysop on standard error, on a line of its own
// after any progress line of standard output.
void warn(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Makes an allocation failure anywhere in the program print the
// out-of-memory message and end with status 1.
void install_memory_handler();

}  // namespace tarvex
