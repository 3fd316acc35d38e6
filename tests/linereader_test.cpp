// Reading DOS text in pieces: line ends, Ctrl-Z, zero bytes and long lines.

#include "linereader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using tarvex::LineReader;
using Pieces = std::vector<std::string>;

// Every piece of `bytes` read with pieces of at most `max_chars` characters.
Pieces read_all(const std::string& bytes, size_t max_chars) {
    FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    if (!f) return {};
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    LineReader in(f);
    Pieces out;
    std::string line = "stale";
    while (in.next(line, max_chars)) out.push_back(line);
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

TEST(LineReader, LongLinesComeInPiecesOfTheGivenSize) {
    const std::string x300(299, 'x');   // 299 characters and the line feed: 300
    const std::string x255(255, 'y');
    const std::string x254(254, 'z');
    const std::string c126(126, 'c');
    struct Case {
        const char* name;
        std::string bytes;
        size_t max_chars;
        Pieces pieces;
    };
    const std::vector<Case> cases = {
        {"300 characters as 255 and 45", x300 + "\r\nnext\r\n", 255,
         {std::string(255, 'x'), std::string(44, 'x') + "\n", "next\n"}},
        {"255 characters, then the line feed alone", x255 + "\n", 255, {x255, "\n"}},
        {"255 characters with dos line end", x255 + "\r\nq\r\n", 255, {x255, "\n", "q\n"}},
        {"254 characters and the line feed fit", x254 + "\r\n", 255, {x254 + "\n"}},
        {"lone carriage return at the edge of a piece", x254 + "\rab\n", 255, {x254 + "\r", "ab\n"}},
        {"a configuration line of 130 characters", c126 + "abc\r\n", 126, {c126, "abc\n"}},
        {"a configuration line of 125 characters and its line feed", std::string(125, 'c') + "\r\n", 126,
         {std::string(125, 'c') + "\n"}},
        {"zero byte inside the first piece only", S("ab\0cdefg\n", 9), 5, {"ab", "efg\n"}},
        {"ctrl-z inside a long line", x255 + "ab\x1A" "cd\n", 255, {x255, "ab"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_all(c.bytes, c.max_chars), c.pieces);
    }
}

TEST(LineReader, CarriageReturnAndLineFeedSplitAcrossTheReadBuffer) {
    // Lines of 100 characters with CR LF (102 bytes); the 643rd line is put
    // so that its carriage return is byte 65535 and its line feed byte
    // 65536, on either side of a 64 KiB boundary.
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

}  // namespace
