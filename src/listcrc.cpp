#include "listcrc.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "misc.h"
#include "worker.h"

namespace tarvex {

namespace {

// kCrcTables[k][b] is the CRC of byte b followed by k zero bytes.  Row 0 is
// the usual one-byte table; the others let crc16 take eight bytes a step:
// the CRC is linear, so the CRC of eight bytes is the xor of the CRCs of
// each byte moved through the zero bytes behind it, and the CRC carried in
// from before is two bytes xored onto the first two.
constexpr size_t kStepBytes = 8;
using CrcTables = std::array<std::array<uint16_t, 256>, kStepBytes>;

constexpr CrcTables make_crc_tables() {
    CrcTables t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned c = i << 8;
        for (int b = 0; b < 8; ++b) c = (c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1;
        t[0][i] = static_cast<uint16_t>(c);
    }
    for (size_t k = 1; k < kStepBytes; ++k)
        for (unsigned i = 0; i < 256; ++i) {
            const uint16_t prev = t[k - 1][i];
            t[k][i] = static_cast<uint16_t>((prev << 8) ^ t[0][prev >> 8]);
        }
    return t;
}

constexpr CrcTables kCrcTables = make_crc_tables();

inline uint16_t crc_step(uint16_t crc, unsigned char byte) {
    return static_cast<uint16_t>((crc << 8) ^ kCrcTables[0][((crc >> 8) ^ byte) & 0xFF]);
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Reads the decimal digits that end at `end` (exclusive), moving `end` to
// their start; false when there are none.
bool digits_before(std::string_view s, size_t& end, unsigned long& value) {
    size_t start = end;
    while (start > 0 && is_digit(static_cast<unsigned char>(s[start - 1]))) --start;
    if (start == end || end - start > 5) return false;
    value = 0;
    for (size_t i = start; i < end; ++i) value = value * 10 + static_cast<unsigned long>(s[i] - '0');
    end = start;
    return true;
}

}  // namespace

uint16_t crc16(std::string_view bytes, uint16_t crc) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t n = bytes.size();
    const CrcTables& t = kCrcTables;
    for (; n >= kStepBytes; p += kStepBytes, n -= kStepBytes)
        crc = t[7][p[0] ^ (crc >> 8)] ^ t[6][p[1] ^ (crc & 0xFF)] ^ t[5][p[2]] ^ t[4][p[3]] ^ t[3][p[4]] ^
              t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    for (; n > 0; ++p, --n) crc = crc_step(crc, *p);
    return crc;
}

std::string_view list_text(std::string_view file) {
    size_t eof = file.find('\x1A');
    return eof == std::string_view::npos ? file : file.substr(0, eof);
}

std::optional<uint16_t> header_crc(std::string_view line) {
    size_t end = line.size();
    while (end > 0 && is_white(static_cast<unsigned char>(line[end - 1]))) --end;
    unsigned long crc = 0, day = 0;
    if (!digits_before(line, end, crc) || crc > 0xFFFF) return std::nullopt;
    while (end > 0 && is_blank(line[end - 1])) --end;
    if (end == 0 || line[end - 1] != ':') return std::nullopt;
    --end;
    while (end > 0 && is_blank(line[end - 1])) --end;
    if (!digits_before(line, end, day)) return std::nullopt;
    while (end > 0 && is_blank(line[end - 1])) --end;
    static constexpr std::string_view kDayNumber = "day number";
    if (end < kDayNumber.size() ||
        !prefix_equal_nocase(line.data() + end - kDayNumber.size(), kDayNumber.data(), kDayNumber.size()))
        return std::nullopt;
    return static_cast<uint16_t>(crc);
}

void BodyCrcScan::add(std::string_view piece) {
    // Runs of bytes are taken whole; only a bare line feed, which the DOS
    // reading counts with a carriage return before it, splits them.
    size_t from = 0;
    for (size_t lf = piece.find('\n'); lf != std::string_view::npos; lf = piece.find('\n', lf + 1)) {
        if ((lf == 0 ? prev_ : piece[lf - 1]) == '\r') continue;
        const std::string_view run = piece.substr(from, lf - from);
        if (bare_line_feed_) dos_ = crc16(run, dos_);
        raw_ = crc16(run, raw_);
        if (!bare_line_feed_) dos_ = raw_;
        bare_line_feed_ = true;
        dos_ = crc_step(dos_, '\r');
        from = lf;
    }
    const std::string_view run = piece.substr(from);
    if (bare_line_feed_) dos_ = crc16(run, dos_);
    raw_ = crc16(run, raw_);
    if (!piece.empty()) prev_ = piece.back();
}

BodyCrc list_body_crc(std::string_view text) {
    size_t nl = text.find('\n');
    if (nl == std::string_view::npos) return {};
    BodyCrcScan scan;
    scan.add(text.substr(nl + 1));
    return scan.crc();
}

namespace {

// The first line and the body CRC of a list file, read in pieces so that a
// list of any size is checked in constant memory.
struct ListScan {
    std::string first_line;
    BodyCrcScan body;
    bool ok = false;
};

ListScan scan_list(const std::string& name) {
    // A first line longer than this carries no header the compiler would
    // ever read.
    constexpr size_t kFirstLineLimit = 4096;
    ListScan scan;
    FILE* f = open_input(name);
    if (!f) return scan;
    bool in_body = false, ended = false;
    std::vector<char> buf(size_t{1} << 18);
    size_t n;
    while (!ended && (n = std::fread(buf.data(), 1, buf.size(), f)) > 0) {
        std::string_view piece(buf.data(), n);
        size_t eof = piece.find('\x1A');
        if (eof != std::string_view::npos) {
            piece = piece.substr(0, eof);
            ended = true;
        }
        if (!in_body) {
            size_t nl = piece.find('\n');
            size_t take = nl == std::string_view::npos ? piece.size() : nl;
            if (scan.first_line.size() < kFirstLineLimit)
                scan.first_line.append(piece.substr(0, std::min(take, kFirstLineLimit - scan.first_line.size())));
            if (nl == std::string_view::npos) continue;
            in_body = true;
            // A list that states no CRC is not checked: its body need not be read.
            if (!header_crc(scan.first_line)) break;
            piece = piece.substr(nl + 1);
        }
        scan.body.add(piece);
    }
    scan.ok = !std::ferror(f);
    std::fclose(f);
    return scan;
}

}  // namespace

std::string list_crc_warning(const std::string& name) {
    ListScan scan = scan_list(name);
    if (!scan.ok) return {};
    std::optional<uint16_t> stated = header_crc(scan.first_line);
    const BodyCrc crc = scan.body.crc();
    if (!stated || crc.matches(*stated)) return {};
    char text[96];
    std::snprintf(text, sizeof text, " states CRC %05u in its first line, but its contents give %05u",
                  static_cast<unsigned>(*stated), static_cast<unsigned>(crc.raw));
    return "Warning: " + name + text + " - the list may be damaged or edited\n";
}

bool check_list_crc(const std::string& name) {
    const std::string warning = list_crc_warning(name);
    if (warning.empty()) return true;
    std::fflush(stdout);
    std::fputs(warning.c_str(), stderr);
    return false;
}

namespace {

// The check whose warning is still to come, for an exit from anywhere in
// the run: the warning belongs to every run, failed ones most of all.
ListCrcCheck* g_pending = nullptr;

void report_pending_check() {
    if (g_pending) g_pending->report();
}

}  // namespace

ListCrcCheck::~ListCrcCheck() { report(); }

void ListCrcCheck::start(const std::string& name) {
    report();
    static bool at_exit_registered = false;
    if (!at_exit_registered) {
        std::atexit(report_pending_check);
        at_exit_registered = true;
    }
    if (!start_worker(thread_, [this, name] { warning_ = list_crc_warning(name); }))
        warning_ = list_crc_warning(name);
    pending_ = true;
    g_pending = this;
}

void ListCrcCheck::report() {
    if (!pending_) return;
    if (thread_.joinable()) thread_.join();
    pending_ = false;
    if (g_pending == this) g_pending = nullptr;
    if (warning_.empty()) return;
    // Printed at the end of the list's progress line, which it takes over
    // as the run's other warnings do.
    std::fflush(stdout);
    std::fputc('\r', stderr);
    std::fputs(warning_.c_str(), stderr);
    warning_.clear();
}

}  // namespace tarvex
