#include "misc.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <new>
#include <sys/stat.h>
#include <vector>

namespace tarvex {

void upper_in_place(std::string& s) {
    for (auto& c : s) c = static_cast<char>(ascii_upper(static_cast<unsigned char>(c)));
}

void lower_in_place(std::string& s) {
    for (auto& c : s) c = static_cast<char>(ascii_lower(static_cast<unsigned char>(c)));
}

bool prefix_equal_nocase(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = ascii_lower(static_cast<unsigned char>(a[i]));
        unsigned char y = ascii_lower(static_cast<unsigned char>(b[i]));
        if (x != y) return false;
        if (x == 0) return true;
    }
    return true;
}

const char* nextfield(const char* p, std::string& dest, size_t cap) {
    dest.clear();
    while (*p && *p != ',' && *p != '\n') {
        if (dest.size() < cap) dest.push_back(*p);
        ++p;
    }
    if (*p) ++p;
    return p;
}

void spec_word(std::string& word) {
    upper_in_place(word);
    word.push_back(' ');
}

bool scan_int(const char*& p, int16_t& out) {
    const char* q = p;
    while (is_white(static_cast<unsigned char>(*q))) ++q;
    bool neg = false;
    if (*q == '+' || *q == '-') {
        neg = *q == '-';
        ++q;
    }
    if (!is_digit(static_cast<unsigned char>(*q))) return false;
    uint16_t v = 0;
    while (is_digit(static_cast<unsigned char>(*q))) {
        v = static_cast<uint16_t>(v * 10u + static_cast<unsigned>(*q - '0'));
        ++q;
    }
    if (neg) v = static_cast<uint16_t>(0u - v);
    out = static_cast<int16_t>(v);
    p = q;
    return true;
}

int16_t atoi16(const char* p) {
    int16_t v = 0;
    return scan_int(p, v) ? v : 0;
}

bool scan_word(const char*& p, std::string& out) {
    const char* q = p;
    while (is_white(static_cast<unsigned char>(*q))) ++q;
    if (!*q) return false;
    out.clear();
    while (*q && !is_white(static_cast<unsigned char>(*q))) out.push_back(*q++);
    p = q;
    return true;
}

bool get_addr(const char* text, int16_t myzone, int16_t mynet, int16_t& zone, int16_t& net, int16_t& node) {
    const char* p = text;
    if (scan_int(p, zone) && *p == ':') {
        ++p;
        if (scan_int(p, net) && *p == '/') {
            ++p;
            if (scan_int(p, node)) return true;
        }
    }
    zone = myzone;
    p = text;
    if (!scan_int(p, net)) return false;
    if (*p == '/') {
        ++p;
        if (scan_int(p, node)) return true;
    }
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
    std::string dir = slash == std::string::npos ? "." : name.substr(0, slash == 0 ? 1 : slash);
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    DIR* d = ::opendir(dir.c_str());
    if (!d) return name;
    std::string best;
    bool found = false;
    while (dirent* ent = ::readdir(d)) {
        std::string entry = ent->d_name;
        if (entry.size() != base.size() || !prefix_equal_nocase(entry.c_str(), base.c_str(), base.size())) continue;
        if (!found || entry < best) best = entry;
        found = true;
    }
    ::closedir(d);
    if (!found) return name;
    return slash == std::string::npos ? best : name.substr(0, slash + 1) + best;
}

FILE* open_input(const std::string& name) {
    std::string real = resolve_input(name);
    if (real.empty() || is_directory(real)) return nullptr;
    return std::fopen(real.c_str(), "rb");
}

std::optional<std::string> read_input(const std::string& name, uint64_t limit, std::string& why) {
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
        if (bytes.size() > limit) {
            std::fclose(f);
            why = "larger than " + std::to_string(limit >> 20) + " MiB";
            return std::nullopt;
        }
    }
    bool bad = std::ferror(f);
    std::fclose(f);
    if (bad) {
        why = "read error";
        return std::nullopt;
    }
    return bytes;
}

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
    if (!d) return marks;
    while (dirent* ent = ::readdir(d)) {
        const char* n = ent->d_name;
        // Exactly NODELIST.ddd, in any case, with ddd from 001 to 999.
        int num = day_number_of(n, "NODELIST");
        if (num <= 0) continue;
        struct stat st;
        std::string path = dir + "/" + n;
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        marks[static_cast<size_t>(num)] = true;
    }
    ::closedir(d);
    return marks;
}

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
    return local.tm_yday + 1;
}

std::string nfile_name() {
    int num = choose_nodelist(get_nl_list("."), today_day_number());
    if (num == 0) {
        std::printf("\n\nCannot find a valid NODELIST.xxx file - Exiting\n\n");
        std::exit(1);
    }
    char name[24];
    std::snprintf(name, sizeof name, "NODELIST.%03d", num);
    return name;
}

static void out_of_memory() {
    std::printf("\n\nNot Enough Memory - Exiting\n\n");
    std::exit(1);
}

void install_memory_handler() { std::set_new_handler(out_of_memory); }

}  // namespace tarvex
