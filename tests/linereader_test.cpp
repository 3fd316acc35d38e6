// Reading DOS text in pieces: line ends, Ctrl-Z, zero bytes and long lines.

#include "linereader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using tarvex::LineReader;
using Pieces = std::vector<std::string>;

// Every line of `bytes` read with pieces of at most `max_chars` characters;
// `cut` receives the numbers of the lines that were longer than their piece.
Pieces read_all(const std::string& bytes, size_t max_chars, std::vector<long>* cut = nullptr) {
    FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    if (!f) return {};
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    LineReader in(f);
    Pieces out;
    std::string line = "stale";
    while (in.next(line, max_chars)) {
        out.push_back(line);
        EXPECT_EQ(in.line_number(), static_cast<long>(out.size()));
        if (in.was_cut() && cut) cut->push_back(in.line_number());
    }
    return out;
}

std::string S(const char* p, size_t n) { return std::string(p, n); }

TEST(LineReader, DosLineEndsCtrlZAndZeroBytes) {
    struct Case {
        const char* name;
        std::string bytes;
        Pieces pieces;
    };
    const std::vector<Case> cases = {
        {"empty file", "", {}},
        {"unix line ends", "a\nb\n", {"a\n", "b\n"}},
        {"dos line ends", "a\r\nb\r\n", {"a\n", "b\n"}},
        {"empty lines", "\r\n\n", {"\n", "\n"}},
        {"last line without line feed", "a\r\nbc", {"a\n", "bc"}},
        {"lone carriage return is kept", "a\rb\r\n", {"a\rb\n"}},
        {"only the carriage return before the line feed goes", "a\r\r\n", {"a\r\n"}},
        {"carriage return at the end of the file", "a\r", {"a\r"}},
        {"ctrl-z ends the text", "a\r\nb\x1A" "c\r\nd\n", {"a\n", "b"}},
        {"ctrl-z at the start of a line", "a\n\x1A" "b\n", {"a\n"}},
        {"ctrl-z behind a carriage return", "a\r\x1A\n", {"a\r"}},
        {"ctrl-z alone", "\x1A", {}},
        {"zero byte ends the text of its line", S("ab\0cd\r\nef\n", 10), {"ab", "ef\n"}},
        {"zero byte first", S("\0x\ny\n", 5), {"", "y\n"}},
        {"zero byte then ctrl-z", S("a\0b\x1A" "c\n", 6), {"a"}},
        {"other control bytes are kept", "\x01\x7F\xFF\t\f\n", {"\x01\x7F\xFF\t\f\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_all(c.bytes, 255), c.pieces);
    }
}

TEST(LineReader, LongLinesKeepTheirFirstPieceAndSkipTheRest) {
    const std::string x300(299, 'x');   // 299 characters and the line feed: 300
    const std::string x255(255, 'y');
    const std::string x254(254, 'z');
    const std::string c126(126, 'c');
    struct Case {
        const char* name;
        std::string bytes;
        size_t max_chars;
        Pieces pieces;
        std::vector<long> cut;  // lines that lost characters other than their line end
    };
    const std::vector<Case> cases = {
        {"300 characters: the first 255", x300 + "\r\nnext\r\n", 255, {std::string(255, 'x'), "next\n"}, {1}},
        {"255 characters: only the line feed is left behind", x255 + "\nq\n", 255, {x255, "q\n"}, {}},
        {"255 characters with dos line end", x255 + "\r\nq\r\n", 255, {x255, "q\n"}, {}},
        {"254 characters and the line feed fit", x254 + "\r\n", 255, {x254 + "\n"}, {}},
        {"5000 characters are one line", "a\n" + std::string(5000, 'L') + "\nb\n", 255,
         {"a\n", std::string(255, 'L'), "b\n"}, {2}},
        {"long last line without line feed", "a\n" + std::string(300, 'L'), 255, {"a\n", std::string(255, 'L')}, {2}},
        {"lone carriage return at the edge of a piece", x254 + "\rab\nc\n", 255, {x254 + "\r", "c\n"}, {1}},
        {"a configuration line of 129 characters", c126 + "abc\r\nd\n", 126, {c126, "d\n"}, {1}},
        {"a configuration line of 125 characters and its line feed", std::string(125, 'c') + "\r\n", 126,
         {std::string(125, 'c') + "\n"}, {}},
        {"zero byte: the rest of its line goes with it", S("ab\0cdefg\nh\n", 11), 5, {"ab", "h\n"}, {1}},
        {"zero byte in a short line", S("ab\0c\nh\n", 7), 5, {"ab", "h\n"}, {}},
        {"ctrl-z inside the skipped rest", x255 + "ab\x1A" "cd\n", 255, {x255}, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<long> cut;
        EXPECT_EQ(read_all(c.bytes, c.max_chars, &cut), c.pieces);
        EXPECT_EQ(cut, c.cut);
    }
}

TEST(LineReader, CarriageReturnAndLineFeedSplitAcrossTheReadBuffer) {
    // Lines of 100 characters with CR LF (102 bytes); the 643rd line is put
    // so that its carriage return is byte 65535 and its line feed byte
    // 65536, on either side of a 64 KiB boundary of the file.
    std::string bytes;
    Pieces expected;
    for (int i = 0; i < 642; ++i) {
        std::string text(100, static_cast<char>('a' + i % 26));
        bytes += text + "\r\n";
        expected.push_back(text + "\n");
    }
    ASSERT_EQ(bytes.size(), 65484u);
    std::string edge(51, 'E');
    bytes += edge + "\r\n";
    ASSERT_EQ(bytes[65535], '\r');
    expected.push_back(edge + "\n");
    for (const char* tail : {"\rlone\r\n", "last"}) bytes += tail;
    expected.push_back("\rlone\n");
    expected.push_back("last");

    EXPECT_EQ(read_all(bytes, 255), expected);
}

TEST(LineReader, LoneCarriageReturnAtTheBufferEdgeIsKept) {
    std::string bytes(65535, 'k');
    for (size_t i = 254; i < bytes.size(); i += 255) bytes[i] = '\n';  // lines of 254 and LF
    bytes += "\rz\n";                                                     // CR is byte 65535
    Pieces pieces = read_all(bytes, 255);
    ASSERT_FALSE(pieces.empty());
    const std::string& last = pieces.back();
    EXPECT_EQ(last.substr(last.size() - 3), "\rz\n");
    std::string joined;
    for (const auto& p : pieces) joined += p;
    EXPECT_EQ(joined, bytes);  // nothing dropped or added
}

// Lines of every length from 1 to 300 characters, with CR LF, over several
// refills of the read buffer (4.5 MB in all), so that line ends, carriage
// returns and cut lines fall at every position of a refill.
TEST(LineReader, EveryLineLengthAcrossManyRefills) {
    std::string bytes;
    Pieces expected;
    std::vector<long> cut_expected;
    long number = 0;
    for (int round = 0; round < 100; ++round) {
        for (size_t len = 1; len <= 300; ++len) {
            std::string text(len, static_cast<char>('a' + (len + round) % 26));
            if (len % 7 == 0) text[len / 2] = '\r';  // a lone carriage return stays
            bytes += text + "\r\n";
            ++number;
            if (len < 255) {
                expected.push_back(text + "\n");
            } else {
                expected.push_back(text.substr(0, 255));
                if (len > 255) cut_expected.push_back(number);
            }
        }
    }
    ASSERT_GT(bytes.size(), 4u << 20);
    std::vector<long> cut;
    EXPECT_EQ(read_all(bytes, 255, &cut), expected);
    EXPECT_EQ(cut, cut_expected);
}

// Zero bytes in lines of every length over several refills, and a Ctrl-Z
// far into the file: both are looked for once per read buffer, so a place
// kept from before a refill or from an earlier line must never be used.
TEST(LineReader, ZeroBytesAndCtrlZAcrossManyRefills) {
    std::string bytes;
    Pieces expected;
    std::vector<long> cut_expected;
    long number = 0;
    for (int round = 0; round < 40; ++round) {
        for (size_t len = 1; len <= 300; ++len) {
            std::string text(len, static_cast<char>('a' + (len + round) % 26));
            const bool zero = (len + static_cast<size_t>(round)) % 5 == 0;
            const size_t at = len * static_cast<size_t>(round % 4) / 4;  // 0 to 3/4 of the line
            if (zero) text[at] = '\0';
            bytes += text + "\r\n";
            ++number;
            std::string piece = len < 255 ? text + "\n" : text.substr(0, 255);
            if (zero) piece.resize(at);  // at is below 255 for every length
            expected.push_back(piece);
            if (len > 255) cut_expected.push_back(number);
        }
    }
    ASSERT_GT(bytes.size(), 1u << 20);
    std::vector<long> cut;
    EXPECT_EQ(read_all(bytes, 255, &cut), expected);
    EXPECT_EQ(cut, cut_expected);

    // A Ctrl-Z in the middle of a line behind the first megabyte ends the
    // text there; a zero byte behind it changes nothing.
    const size_t stop = bytes.find("\r\n", size_t{1} << 20) + 2 + 1;  // the second byte of a line
    ASSERT_NE(bytes[stop - 1], '\0');
    std::string stopped = bytes;
    stopped[stop] = '\x1A';
    const Pieces got = read_all(stopped, 255);
    ASSERT_FALSE(got.empty());
    const size_t lines_before = static_cast<size_t>(std::count(bytes.begin(), bytes.begin() + static_cast<long>(stop), '\n'));
    ASSERT_EQ(got.size(), lines_before + 1);
    EXPECT_EQ(got.back(), std::string(1, bytes[stop - 1]));
    EXPECT_EQ(Pieces(got.begin(), got.end() - 1), Pieces(expected.begin(), expected.begin() + static_cast<long>(lines_before)));
}

// A line longer than the read buffer is passed over in several reads; a
// Ctrl-Z inside such a line still ends the text.
TEST(LineReader, LineLongerThanTheReadBuffer) {
    const std::string huge(1 << 20, 'h');
    std::vector<long> cut;
    EXPECT_EQ(read_all("a\n" + huge + "\r\nnext\r\n", 255, &cut), (Pieces{"a\n", std::string(255, 'h'), "next\n"}));
    EXPECT_EQ(cut, std::vector<long>{2});
    std::string stopped = huge;
    stopped[700000] = '\x1A';
    EXPECT_EQ(read_all(stopped + "\nnext\n", 255), Pieces{std::string(255, 'h')});
}

}  // namespace
