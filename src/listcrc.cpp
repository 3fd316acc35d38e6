#include "listcrc.h"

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

bool check_list_crc(const std::string& name) {
    // Far beyond any real list; a larger file is compiled unchecked.
    constexpr uint64_t kCheckLimit = uint64_t{256} << 20;
    std::string why;
    std::optional<std::string> bytes = read_input(name, kCheckLimit, why);
    if (!bytes) return true;
    std::string_view text = list_text(*bytes);
    std::optional<uint16_t> stated = header_crc(text.substr(0, text.find('\n')));
    if (!stated) return true;
    BodyCrc computed = list_body_crc(text);
    if (computed.matches(*stated)) return true;
    std::fflush(stdout);
    std::fprintf(stderr, "Warning: %s states CRC %05u in its first line, but its contents give %05u - the list may be damaged or edited\n",
                 name.c_str(), static_cast<unsigned>(*stated), static_cast<unsigned>(computed.raw));
    return false;
}

}  // namespace tarvex
