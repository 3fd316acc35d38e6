/*
 * Supplies text scanning, input file lookup, the choice of the weekly nodelist, and console
 * messages. The number readers all rest on one scan_number, which yields the wrapped low bits and
 * a bounded value; get_addr builds on scan_int. File reading goes from read_input through
 * open_input to resolve_input, which finds names regardless of case. nfile_name joins get_nl_list,
 * today_day_number and choose_nodelist, and ends the program when no list is found.
 */
#include "misc.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <new>
#include <sys/stat.h>
#include <vector>

#include "lane.h"

namespace tarvex {

void upper_in_place(std::string& s) {
    for (auto& c : s) c = static_cast<char>(ascii_upper(static_cast<unsigned char>(c)));
}

void lower_in_place(std::string& s) {
    for (auto& c : s) c = static_cast<char>(ascii_lower(static_cast<unsigned char>(c)));
}

namespace {

using namespace word_scan;

// The first white-space byte of [p, end), or end.  Every white-space byte
// is below 0x21, and nodelist lines hold next to none but their line end.
char* first_white(char* p, char* end) {
    // Remembers that the text has at least eight bytes, so that the load at end - kWord further
    // down stays inside it. With 13 bytes the loop covers 0 to 7 and that last load covers 5 to
    // 12.
    const bool whole_word = end - p >= static_cast<ptrdiff_t>(kWord);
    for (; end - p >= static_cast<ptrdiff_t>(kWord); p += kWord)
        if (has_byte_below(load_word(p), 0x21))
            for (size_t i = 0; i < kWord; ++i)
                if (is_white(static_cast<unsigned char>(p[i]))) return p + i;
    // The last few bytes are looked at as the word that ends the text: the
    // bytes it shares with the words above are known not to be white.
    if (whole_word && p != end && !has_byte_below(load_word(end - kWord), 0x21)) return end;
    while (p != end && !is_white(static_cast<unsigned char>(*p))) ++p;
    return p;
}

}  // namespace

// Bytes before the first white space stay where they are; the rest are moved down over the gaps.
// Nothing is written behind the returned end, so old bytes remain there and the caller has to use
// the new end.
char* remove_white(char* p, char* end) {
    p = first_white(p, end);
    char* out = p;
    for (; p != end; ++p)
        if (!is_white(static_cast<unsigned char>(*p))) *out++ = *p;
    return out;
}

void spec_word(std::string& word) {
    upper_in_place(word);
    word.push_back(' ');
}

size_t scan_number(std::string_view text, uint32_t& low, int64_t& value) {
    constexpr uint64_t kHeld = uint64_t{1} << 40;
    size_t i = 0;
    while (i < text.size() && is_white(static_cast<unsigned char>(text[i]))) ++i;
    bool neg = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        neg = text[i] == '-';
        ++i;
    }
    // Returns before `low` and `value` are touched, so a lone sign or an empty text leaves both as
    // they were.
    if (i == text.size() || !is_digit(static_cast<unsigned char>(text[i]))) return 0;
    // Up to 19 digits the number is exact in 64 bits, and its low 32 bits
    // are the low 32 bits of it; only a longer one needs the held value
    // and the low bits carried on their own.
    constexpr size_t kExactDigits = 19;
    const size_t digits_from = i;
    uint64_t exact = 0;
    for (; i < text.size() && is_digit(static_cast<unsigned char>(text[i])) && i - digits_from < kExactDigits; ++i)
        exact = exact * 10u + static_cast<unsigned>(text[i] - '0');
    uint32_t bits = static_cast<uint32_t>(exact);
    uint64_t magnitude = std::min(exact, kHeld);
    for (; i < text.size() && is_digit(static_cast<unsigned char>(text[i])); ++i) {
        // Unsigned arithmetic wraps modulo 2^32, which keeps the low bits right however many
        // digits follow.
        bits = bits * 10u + static_cast<unsigned>(text[i] - '0');
        magnitude = kHeld;  // 20 digits are far above it
    }
    // Subtracting from 0u gives the two's complement: "-1" yields 0xFFFFFFFF, which low16 turns
    // back into -1.
    low = neg ? 0u - bits : bits;
    value = neg ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return i;
}

// Needs a zero-terminated text, as the view is made from the bare pointer. On failure `used` is 0
// and `p` stays in place.
bool scan_number(const char*& p, uint32_t& low, int64_t& value) {
    const size_t used = scan_number(std::string_view(p), low, value);
    p += used;
    return used > 0;
}

// Numbers outside 16 bits wrap and still count as read: "70000" gives 4464 and "40000" gives
// -25536. A caller that has to check a range needs `value` from scan_number.
bool scan_int(const char*& p, int16_t& out) {
    uint32_t low;
    int64_t value;
    if (!scan_number(p, low, value)) return false;
    out = low16(low);
    return true;
}

bool scan_int32(const char*& p, int32_t& out) {
    uint32_t low;
    int64_t value;
    if (!scan_number(p, low, value)) return false;
    out = static_cast<int32_t>(low);
    return true;
}

int16_t atoi16(std::string_view text) {
    uint32_t low = 0;
    int64_t value;
    return scan_number(text, low, value) ? low16(low) : 0;
}

int32_t atoi32(std::string_view text) {
    uint32_t low = 0;
    int64_t value;
    return scan_number(text, low, value) ? static_cast<int32_t>(low) : 0;
}

// `p` and `out` change only when a word is found, so a failed call can be followed by another
// reading of the same text.
bool scan_word(const char*& p, std::string& out) {
    const char* q = p;
    while (is_white(static_cast<unsigned char>(*q))) ++q;
    if (!*q) return false;
    out.clear();
    while (*q && !is_white(static_cast<unsigned char>(*q))) out.push_back(*q++);
    p = q;
    return true;
}

// With myzone 1 and mynet 105, "2:5020/7" gives 2:5020/7, "5020/7" gives 1:5020/7 and "7" gives
// 1:105/7. Text behind the address is ignored.
bool get_addr(const char* text, int16_t myzone, int16_t mynet, int16_t& zone, int16_t& net, int16_t& node) {
    const char* p = text;
    if (scan_int(p, zone) && *p == ':') {
        ++p;
        if (scan_int(p, net) && *p == '/') {
            ++p;
            if (scan_int(p, node)) return true;
        }
    }
    // The attempt at the full form may have changed all three places and moved `p`, so zone is set
    // again and the scan restarts at the beginning.
    zone = myzone;
    p = text;
    if (!scan_int(p, net)) return false;
    if (*p == '/') {
        ++p;
        if (scan_int(p, node)) return true;
    }
    // A single number was first read into net; it is moved to node before net takes its default.
    node = net;
    net = mynet;
    return true;
}

static bool is_directory(const std::string& name) {
    struct stat st;
    return ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string resolve_input(const std::string& name) {
    struct stat st;
    if (name.empty() || ::stat(name.c_str(), &st) == 0) return name;
    size_t slash = name.rfind('/');
    // A slash in first place means the root directory, which must stay "/" and not become an empty
    // name.
    std::string dir = slash == std::string::npos ? "." : name.substr(0, slash == 0 ? 1 : slash);
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    DIR* d = ::opendir(dir.c_str());
    if (!d) return name;
    std::string best;
    bool found = false;
    while (dirent* ent = ::readdir(d)) {
        std::string entry = ent->d_name;
        // Equal lengths turn the prefix comparison into one of the whole name.
        if (entry.size() != base.size() || !prefix_equal_nocase(entry.c_str(), base.c_str(), base.size())) continue;
        // readdir promises no order, so the smallest match is kept to give the same choice in each
        // run.
        if (!found || entry < best) best = entry;
        found = true;
    }
    ::closedir(d);
    if (!found) return name;
    return slash == std::string::npos ? best : name.substr(0, slash + 1) + best;
}

FILE* open_input(const std::string& name) {
    std::string real = resolve_input(name);
    // On Linux, fopen can open a directory for reading and the failure would show only at the
    // first read.
    if (real.empty() || is_directory(real)) return nullptr;
    return std::fopen(real.c_str(), "rb");
}

std::optional<std::string> read_input(const std::string& name, uint64_t limit, std::string& why) {
    // Cleared so that a refusal which sets no error number, such as an empty name, gets the
    // general wording below.
    errno = 0;
    FILE* f = open_input(name);
    if (!f) {
        why = errno ? std::strerror(errno) : "cannot be opened";
        return std::nullopt;
    }
    std::string bytes;
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        bytes.append(buf, n);
        // Tested after each block, so a huge file is given up at most 64 KiB past the limit. A
        // file of exactly `limit` bytes is accepted.
        if (bytes.size() > limit) {
            std::fclose(f);
            why = "larger than " + std::to_string(limit >> 20) + " MiB";
            return std::nullopt;
        }
    }
    // fread returns 0 both at the end and on an error; ferror tells them apart and has to be asked
    // before the stream is closed.
    bool bad = std::ferror(f);
    std::fclose(f);
    if (bad) {
        why = "read error";
        return std::nullopt;
    }
    return bytes;
}

// The length is tested first, which keeps the later indexes up to 11 within the name.
// "nodelist.045" gives 45, "NODELIST.000" gives 0 and "NODELIST.04A" gives -1.
int day_number_of(const char* name, const char* kind) {
    if (std::char_traits<char>::length(name) != 12 || !prefix_equal_nocase(name, kind, 8) || name[8] != '.')
        return -1;
    int num = 0;
    for (size_t i = 9; i < 12; ++i) {
        if (!is_digit(static_cast<unsigned char>(name[i]))) return -1;
        num = num * 10 + (name[i] - '0');
    }
    return num;
}

NodelistMarks get_nl_list(const std::string& dir) {
    NodelistMarks marks{};
    DIR* d = ::opendir(dir.c_str());
    // A directory that cannot be opened gives the same result as one without nodelists.
    if (!d) return marks;
    while (dirent* ent = ::readdir(d)) {
        const char* n = ent->d_name;
        // Exactly NODELIST.ddd, in any case, with ddd from 001 to 999.
        int num = day_number_of(n, "NODELIST");
        if (num <= 0) continue;
        struct stat st;
        std::string path = dir + "/" + n;
        // stat follows links, so a link to a regular file counts as a nodelist while a directory
        // of that name does not.
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        marks[static_cast<size_t>(num)] = true;
    }
    ::closedir(d);
    return marks;
}

// With 10 and 350 marked, day 20 chooses 10, and day 5 finds nothing up to today and chooses 350.
// Numbers above 366 are not considered for a day in the year.
int choose_nodelist(const NodelistMarks& marks, int today) {
    for (int d = today; d >= 1; --d)
        if (marks[static_cast<size_t>(d)]) return d;
    for (int d = 366; d > today; --d)
        if (marks[static_cast<size_t>(d)]) return d;
    return 0;
}

int today_day_number() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    // tm_yday counts from 0, so the first of January becomes 1.
    return local.tm_yday + 1;
}

std::string nfile_name() {
    int num = choose_nodelist(get_nl_list("."), today_day_number());
    if (num == 0) {
        std::printf("\n\nCannot find a valid NODELIST.xxx file - Exiting\n\n");
        std::exit(1);
    }
    char name[24];
    // The name is built in upper case whatever the file on disk is called, so it has to be opened
    // by way of resolve_input to find "nodelist.045".
    std::snprintf(name, sizeof name, "NODELIST.%03d", num);
    return name;
}

// Standard output is flushed first so that its pending text appears before the warning. No line
// end is added; the format has to bring its own.
void warn(const char* fmt, ...) {
    settle_console();
    std::fflush(stdout);
    std::fputc('\r', stderr);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
}

// operator new calls its handler again and again until memory is found, so this one must not
// return; it ends the program.
static void out_of_memory() {
    std::printf("\n\nNot Enough Memory - Exiting\n\n");
    std::exit(1);
}

void install_memory_handler() { std::set_new_handler(out_of_memory); }

}  // namespace tarvex
