// Formatting of the text listings' lines straight into an output buffer,
// byte for byte what the C library's printf gives for the same conversions:
//
//   put(out, s)                 %s
//   put_left(out, s, w)         %-w.ws   (cut to w, blanks after)
//   put_right(out, s, w)        %w.ws    (cut to w, blanks before)
//   put_int(out, v)             %d
//   put_int(out, v, w)          %wd      (blanks before; never cut)
//   put_int_left(out, v, w)     %-wd     (blanks after; never cut)
//
// A text ends at its first zero byte, as a C string does.  Every function
// writes at `out` and returns the end of what it wrote; the caller makes
// room first, text_room() bytes for a text (a line feed in it goes out as
// CR LF, as everything written to a DOS text file does), int_room for a
// number.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tarvex::textfmt {

// The most bytes a number takes: "-2147483648".
inline constexpr size_t int_room = 11;

// The most bytes a text of `width` characters (or `size` when shorter)
// takes once its line feeds are CR LF.
inline constexpr size_t text_room(size_t size) { return 2 * size; }

inline std::string_view c_text(std::string_view s, size_t max) {
    const size_t n = std::min(s.size(), max);
    if (n == 0) return {};
    const void* nul = std::memchr(s.data(), '\0', n);
    return s.substr(0, nul ? static_cast<size_t>(static_cast<const char*>(nul) - s.data()) : n);
}

inline char* copy(char* out, std::string_view s) {
    if (s.empty()) return out;
    if (std::memchr(s.data(), '\n', s.size()) == nullptr) {
        std::memcpy(out, s.data(), s.size());
        return out + s.size();
    }
    for (char c : s) {
        if (c == '\n') *out++ = '\r';
        *out++ = c;
    }
    return out;
}

inline char* blanks(char* out, size_t n) {
    std::memset(out, ' ', n);
    return out + n;
}

inline char* put(char* out, std::string_view s) { return copy(out, c_text(s, s.size())); }

inline char* put_left(char* out, std::string_view s, size_t width) {
    const std::string_view t = c_text(s, width);
    return blanks(copy(out, t), width - t.size());
}

inline char* put_right(char* out, std::string_view s, size_t width) {
    const std::string_view t = c_text(s, width);
    return copy(blanks(out, width - t.size()), t);
}

// The digits of v with its sign, at the end of buf; the first byte used.
inline char* int_text(char* buf_end, int32_t v) {
    uint32_t u = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    char* p = buf_end;
    do {
        *--p = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (v < 0) *--p = '-';
    return p;
}

inline char* put_int(char* out, int32_t v, size_t width = 0) {
    char buf[int_room];
    const char* p = int_text(buf + sizeof buf, v);
    const size_t n = static_cast<size_t>(buf + sizeof buf - p);
    if (n < width) out = blanks(out, width - n);
    std::memcpy(out, p, n);
    return out + n;
}

inline char* put_int_left(char* out, int32_t v, size_t width) {
    char buf[int_room];
    const char* p = int_text(buf + sizeof buf, v);
    const size_t n = static_cast<size_t>(buf + sizeof buf - p);
    std::memcpy(out, p, n);
    out += n;
    return n < width ? blanks(out, width - n) : out;
}

inline char* put_char(char* out, char c) {
    if (c == '\n') *out++ = '\r';
    *out++ = c;
    return out;
}

inline char* put_eol(char* out) {
    out[0] = '\r';
    out[1] = '\n';
    return out + 2;
}

}  // namespace tarvex::textfmt
