#include "listcrc.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "misc.h"

namespace tarvex {

namespace {

constexpr std::array<uint16_t, 256> make_crc_table() {
    std::array<uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned c = i << 8;
        for (int b = 0; b < 8; ++b) c = (c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1;
        t[i] = static_cast<uint16_t>(c);
    }
    return t;
}

constexpr std::array<uint16_t, 256> kCrcTable = make_crc_table();

inline uint16_t crc_step(uint16_t crc, unsigned char byte) {
    return static_cast<uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ byte) & 0xFF]);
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
    for (char c : bytes) crc = crc_step(crc, static_cast<unsigned char>(c));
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

BodyCrc list_body_crc(std::string_view text) {
    BodyCrc crc;
    size_t nl = text.find('\n');
    if (nl == std::string_view::npos) return crc;
    // The byte before the body is the first line's line feed, so a bare
    // line feed is one that does not follow a carriage return.
    std::string_view body = text.substr(nl + 1);
    crc.raw = crc.dos = crc16(body);
    bool bare = false;
    for (size_t p = body.find('\n'); p != std::string_view::npos && !bare; p = body.find('\n', p + 1))
        bare = p == 0 || body[p - 1] != '\r';
    if (!bare) return crc;
    crc.dos = 0;
    char prev = '\n';
    for (char c : body) {
        if (c == '\n' && prev != '\r') crc.dos = crc_step(crc.dos, '\r');
        crc.dos = crc_step(crc.dos, static_cast<unsigned char>(c));
        prev = c;
    }
    return crc;
}

namespace {

// The first line and the body CRC of a list file, read in pieces so that a
// list of any size is checked in constant memory.  With `dos`, every bare
// line feed of the body counts as CR LF.
struct ListScan {
    std::string first_line;
    uint16_t crc = 0;
    bool bare_line_feed = false;
    bool ok = false;
};

ListScan scan_list(const std::string& name, bool dos) {
    // A first line longer than this carries no header the compiler would
    // ever read.
    constexpr size_t kFirstLineLimit = 4096;
    ListScan scan;
    FILE* f = open_input(name);
    if (!f) return scan;
    bool in_body = false, ended = false;
    char prev = '\n';  // the byte before the body is the first line's line feed
    char buf[1 << 16];
    size_t n;
    while (!ended && (n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        std::string_view piece(buf, n);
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
            piece = piece.substr(nl + 1);
        }
        for (char c : piece) {
            if (c == '\n' && prev != '\r') {
                scan.bare_line_feed = true;
                if (dos) scan.crc = crc_step(scan.crc, '\r');
            }
            scan.crc = crc_step(scan.crc, static_cast<unsigned char>(c));
            prev = c;
        }
    }
    scan.ok = !std::ferror(f);
    std::fclose(f);
    return scan;
}

}  // namespace

bool check_list_crc(const std::string& name) {
    ListScan raw = scan_list(name, false);
    if (!raw.ok) return true;
    std::optional<uint16_t> stated = header_crc(raw.first_line);
    if (!stated || *stated == raw.crc) return true;
    // Only a list with a bare line feed has a second reading, and only a
    // mismatch needs it: the second pass is the rare case.
    if (raw.bare_line_feed) {
        ListScan dos = scan_list(name, true);
        if (dos.ok && *stated == dos.crc) return true;
    }
    std::fflush(stdout);
    std::fprintf(stderr, "Warning: %s states CRC %05u in its first line, but its contents give %05u - the list may be damaged or edited\n",
                 name.c_str(), static_cast<unsigned>(*stated), static_cast<unsigned>(raw.crc));
    return false;
}

}  // namespace tarvex
