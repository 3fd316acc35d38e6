// The listing formatter against the C library's printf: every conversion the
// listings use, over values that reach each cut, pad and sign rule.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "textfmt.h"

namespace {

using namespace tarvex::textfmt;

// What printf gives, with each line feed as CR LF, as a DOS text output
// receives it.
template <typename... A>
std::string printf_dos(const char* fmt, A... args) {
    char buf[1024];
    int n = std::snprintf(buf, sizeof buf, fmt, args...);
    std::string out;
    for (int i = 0; i < n; ++i) {
        if (buf[i] == '\n') out += '\r';
        out += buf[i];
    }
    return out;
}

// A conversion of width w, from a pattern such as "%%-%zu.%zus".
std::string conversion(const char* pattern, size_t w) {
    char buf[32];
    std::snprintf(buf, sizeof buf, pattern, w, w);
    return buf;
}

template <typename F>
std::string formatted(F f) {
    char buf[1024];
    char* end = f(buf);
    return std::string(buf, static_cast<size_t>(end - buf));
}

const std::vector<std::string> kTexts = {
    "",
    "A",
    "Zone ",
    "Exactly_ten",  // 11: one past the narrowest column
    "0123456789",
    "01234567890123456789",            // exactly 20
    "012345678901234567890",           // 21
    "Caf\x82_M\xFCnchen_\xE1\xFF",    // bytes above 0x7F
    std::string("Zero\0Byte", 9),       // a C string ends at its zero byte
    "Line\nFeed",                       // leaves as CR LF
    // Zero bytes and line feeds on either side of each other, near and far
    // apart, and bytes that differ from them by a bit or two.
    std::string("ab\0c\nd", 6),
    std::string("ab\0c\ndefghij", 13),
    std::string("ab\ncd\0efghij", 12),
    std::string("abcdefg\n\0x", 10),
    std::string("Ab\ncdefghij\0kl", 14),
    std::string("abcdefgh\0ijklmn\nop", 18),
    std::string("abcdefgh\0\x01\x0b\n", 12),
    std::string("0123456789012345678901234567\n\x0b\x8a\x80\x81_012345\0tail\n", 46),
    "\x8a\x80\x0b\x8a\x80\x0b\x8a\x80\x0b\x8a",
    "-Unpublished-",
    std::string(49, 'L'),
    std::string(255, 'H'),
};

const std::vector<int32_t> kNumbers = {0,     1,      -1,     9,      10,      -9,     999,   1000,
                                       -999,  9999,   10000,  -1000,  99999,   -99999, 32767, -32768,
                                       65535, 100000, -100000, INT_MAX, INT_MIN};

TEST(TextFormat, TextConversionsMatchPrintf) {
    for (const std::string& s : kTexts) {
        SCOPED_TRACE(testing::PrintToString(s));
        EXPECT_EQ(formatted([&](char* p) { return put(p, s); }), printf_dos("%s", s.c_str()));
        for (size_t w : {1u, 4u, 6u, 10u, 13u, 17u, 19u, 20u, 25u, 40u}) {
            const std::string left = conversion("%%-%zu.%zus", w);
            const std::string right = conversion("%%%zu.%zus", w);
            EXPECT_EQ(formatted([&](char* p) { return put_left(p, s, w); }), printf_dos(left.c_str(), s.c_str()))
                << left;
            EXPECT_EQ(formatted([&](char* p) { return put_right(p, s, w); }), printf_dos(right.c_str(), s.c_str()))
                << right;
        }
    }
}

TEST(TextFormat, NumberConversionsMatchPrintf) {
    for (int32_t v : kNumbers) {
        SCOPED_TRACE(v);
        EXPECT_EQ(formatted([&](char* p) { return put_int(p, v); }), printf_dos("%d", v));
        for (size_t w : {1u, 4u, 5u, 6u, 12u}) {
            const std::string right = conversion("%%%zud", w);
            const std::string left = conversion("%%-%zud", w);
            EXPECT_EQ(formatted([&](char* p) { return put_int(p, v, w); }), printf_dos(right.c_str(), v)) << right;
            EXPECT_EQ(formatted([&](char* p) { return put_int_left(p, v, w); }), printf_dos(left.c_str(), v)) << left;
        }
    }
}

// Whole lines of the listings, built the way their writers build them.
TEST(TextFormat, ListingLinesMatchPrintf) {
    for (const std::string& s : kTexts) {
        for (int32_t v : {0, -1, 32767, -32768, 12345}) {
            SCOPED_TRACE(testing::PrintToString(s) + " " + std::to_string(v));
            EXPECT_EQ(formatted([&](char* p) {
                          p = put_left(p, s, 10);
                          *p++ = ' ';
                          p = put_int(p, v, 4);
                          *p++ = ' ';
                          p = put_left(p, s, 20);
                          return put_eol(p);
                      }),
                      printf_dos("%-10.10s %4d %-20.20s\n", s.c_str(), v, s.c_str()));
            EXPECT_EQ(formatted([&](char* p) {
                          p = put(p, s);
                          p = put_int(p, v);
                          *p++ = ' ';
                          p = put_int(p, -v);
                          *p++ = ' ';
                          return put_eol(put(p, s));
                      }),
                      printf_dos("%s%d %d %s\n", s.c_str(), v, -v, s.c_str()));
            EXPECT_EQ(formatted([&](char* p) {
                          p = put_left(p, s, 40);
                          p = put_right(p, s, 13);
                          *p++ = '/';
                          p = put_int_left(p, v, 6);
                          return put_eol(put_int(p, v, 5));
                      }),
                      printf_dos("%-40.40s%13.13s/%-6d%5d\n", s.c_str(), s.c_str(), v, v));
        }
    }
}

}  // namespace
