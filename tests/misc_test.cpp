// Field splitting, keyword normalisation, number and address reading, the
// case-insensitive input lookup and the choice of the newest nodelist.

#include "misc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace {

using namespace tarvex;

using e2e::InDir;

// ---------------------------------------------------------------- nextfield

// Calls nextfield `calls` times from the start of `line`.
std::vector<std::string> split(const std::string& line, size_t calls, size_t cap = 49) {
    std::vector<std::string> out;
    std::string_view rest = line;
    for (size_t i = 0; i < calls; ++i) out.emplace_back(nextfield(rest, cap));
    return out;
}

TEST(MiscNextField, SplitsAtCommasAndLineFeedThenGivesEmptyFields) {
    struct Case {
        std::string line;
        size_t cap;
        std::vector<std::string> fields;
    };
    const std::vector<Case> cases = {
        {"Hub,100,Some_BBS\n", 49, {"Hub", "100", "Some_BBS", "", "", ""}},
        {"a,,b", 49, {"a", "", "b", "", ""}},
        {",,", 49, {"", "", "", ""}},
        {"", 49, {"", ""}},
        // The line feed ends a field like a comma; what follows it is the next field.
        {"x\ny,z", 49, {"x", "y", "z", ""}},
        // A field longer than the cap keeps its first characters; the rest of
        // it is skipped and never reaches the next field.
        {"abcdefgh,ij\n", 3, {"abc", "ij", ""}},
        {"\xE9t\xE9,2", 49, {"\xE9t\xE9", "2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.line));
        EXPECT_EQ(split(c.line, c.fields.size(), c.cap), c.fields);
    }
}

TEST(MiscNextField, StaysAtTheEndOnceTheTextIsUsedUp) {
    const std::string line = "Hub,100";
    std::string_view rest = line;
    EXPECT_EQ(nextfield(rest, 49), "Hub");
    EXPECT_EQ(rest.data(), line.c_str() + 4);  // behind the comma
    EXPECT_EQ(nextfield(rest, 49), "100");
    EXPECT_TRUE(rest.empty());
    EXPECT_EQ(nextfield(rest, 49), "");
    EXPECT_TRUE(rest.empty());
}

// Field ends and white space are found eight bytes a step: a separator or
// white byte at every place of a word and of the bytes behind the last
// whole word, next to bytes that differ from one by a single bit or lie
// from 0x80 up, must be found where a byte-by-byte scan finds it.
TEST(MiscWordScans, AgreeWithAByteByByteScanAtEveryPlace) {
    auto plain_field = [](std::string_view rest, size_t cap, bool line_feed_ends = true) {
        size_t end = 0;
        while (end < rest.size() && rest[end] != ',' && !(line_feed_ends && rest[end] == '\n')) ++end;
        return std::string(rest.substr(0, std::min(end, cap)));
    };
    auto plain_clean = [](std::string s) {
        std::erase_if(s, [](char c) { return is_white(static_cast<unsigned char>(c)); });
        return s;
    };
    const std::string filler = "Ab_9\x80\xFFz-";  // no separator, no white space
    const char specials[] = {',', '\n', ' ', '\t', '\v', '\f', '\r',
                             '\0', '\x01', '\x08', '\x0E', '\x1F', '!', '+', '-',
                             '\xAC', '\x8A', '\xA0', '\x89', '\x8D'};
    for (size_t len = 0; len <= 27; ++len) {
        std::string base;
        for (size_t i = 0; i < len; ++i) base += filler[i % filler.size()];
        for (char special : specials)
            for (size_t at = 0; at <= len; ++at) {
                std::string text = base;
                if (at < len) text[at] = special;
                text += special;  // a second one further on, behind the first
                SCOPED_TRACE(testing::Message() << "length " << len << ", byte " << int(static_cast<unsigned char>(special))
                                                << " at " << at);
                std::string_view rest = text;
                const std::string want = plain_field(rest, 49);
                ASSERT_EQ(nextfield(rest, 49), want);
                ASSERT_EQ(rest.data(), text.data() + std::min(text.size(), want.size() + 1));

                // The split of a cleaned line, where a line feed is no separator.
                std::string_view comma_rest = text;
                const std::string comma_want = plain_field(comma_rest, 49, false);
                ASSERT_EQ(nextfield<false>(comma_rest, 49), comma_want);
                ASSERT_EQ(comma_rest.data(), text.data() + std::min(text.size(), comma_want.size() + 1));

                std::string cleaned = text;
                char* end = remove_white(cleaned.data(), cleaned.data() + cleaned.size());
                ASSERT_EQ(std::string(cleaned.data(), end), plain_clean(text));
            }
    }
}

TEST(MiscBlanksForUnderscores, EveryByteValueAtEveryPlace) {
    for (size_t len = 0; len <= 26; ++len)
        for (int byte = 0; byte < 256; ++byte)
            for (size_t at = 0; at < std::max<size_t>(len, 1); ++at) {
                // Underscores and their neighbours in value around the byte.
                std::string s;
                for (size_t i = 0; i < len; ++i) s += "_^`_ A_\x7F\xDF_"[i % 10];
                if (at < len) s[at] = static_cast<char>(byte);
                std::string want = s;
                for (char& c : want)
                    if (c == '_') c = ' ';
                blanks_for_underscores(s);
                ASSERT_EQ(s, want) << "length " << len << ", byte " << byte << " at " << at;
            }
}

// ---------------------------------------------------------------- spec_word

TEST(MiscSpecWord, UpperCasesAsciiLettersAndAppendsOneBlank) {
    struct Case {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"Region", "REGION "},
        {"hub", "HUB "},
        {"ZONE", "ZONE "},
        {"Pvt2", "PVT2 "},
        {"\xE9z_", "\xE9Z_ "},  // bytes outside a..z are left alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        std::string w = c.in;
        spec_word(w);
        EXPECT_EQ(w, c.out);
    }
    std::string region = "Region";
    spec_word(region);
    EXPECT_EQ(region.size(), 7u);
}

// ---------------------------------------------------------------- numbers and words

TEST(MiscScanInt, ReadsSignedDecimalWithSixteenBitWrap) {
    struct Case {
        std::string text;
        bool ok;
        int16_t value;
        size_t consumed;  // characters passed over when ok
    };
    const std::vector<Case> cases = {
        {"42", true, 42, 2},
        {"  \t\n\v\f\r42,", true, 42, 9},
        {"-1", true, -1, 2},
        {"+7x", true, 7, 2},
        {"12abc", true, 12, 2},
        {"32767", true, 32767, 5},
        {"32768", true, -32768, 5},
        {"65535", true, -1, 5},
        {"70000", true, 4464, 5},
        {"-32768", true, -32768, 6},
        {"", false, 0, 0},
        {"abc", false, 0, 0},
        {"- 5", false, 0, 0},
        {"+", false, 0, 0},
        {"\xA0" "5", false, 0, 0},  // 0xA0 is not white space
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        const char* p = c.text.c_str();
        int16_t v = 1234;
        EXPECT_EQ(scan_int(p, v), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
            EXPECT_EQ(p, c.text.c_str() + c.consumed);
        } else {
            EXPECT_EQ(v, 1234) << "a failed read must leave its place alone";
            EXPECT_EQ(p, c.text.c_str());
        }
    }
}

TEST(MiscScanNumber, LowThirtyTwoBitsAndTheWholeValue) {
    struct Case {
        std::string text;
        int32_t low;    // scan_int32
        int64_t value;  // the number itself, held at +-2^40
    };
    const int64_t held = int64_t{1} << 40;
    const std::vector<Case> cases = {
        {"33600", 33600, 33600},
        {"-70000", -70000, -70000},
        {"2147483647", 2147483647, 2147483647},
        {"2147483648", INT32_MIN, 2147483648},
        {"4294967301", 5, 4294967301},  // 2^32 + 5
        {"-4294967301", -5, -4294967301},
        {"1099511627776", 0, held},  // 2^40 itself
        // 19 digits, the longest read exactly in 64 bits: (10^19 - 1) mod
        // 2^32 is 2313682943, -1981284353 as a signed 32-bit number.
        {"9999999999999999999", -1981284353, held},
        {"18446744073709551621", 5, held},  // 2^64 + 5: no 64-bit wrap either
        // (10^23 - 1) mod 2^32 is 4135583743; negated modulo 2^32, 159383553.
        {"-99999999999999999999999", 159383553, -held},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const char* p = c.text.c_str();
        uint32_t low = 0;
        int64_t value = 0;
        ASSERT_TRUE(scan_number(p, low, value));
        EXPECT_EQ(p, c.text.c_str() + c.text.size());
        EXPECT_EQ(static_cast<int32_t>(low), c.low);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(atoi32(c.text.c_str()), c.low);
    }
}

TEST(MiscAtoi16, ZeroWhenNoDigitsFollow) {
    struct Case {
        std::string text;
        int16_t value;
    };
    const std::vector<Case> cases = {
        {"9600", 9600}, {"", 0}, {"x12", 0}, {" -300", -300}, {"65535", -1}, {"14400,XA", 14400}, {"-", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(atoi16(c.text.c_str()), c.value);
    }
}

TEST(MiscScanWord, TakesOneWordUpToWhiteSpace) {
    struct Case {
        std::string text;
        bool ok;
        std::string word, rest;
    };
    const std::vector<Case> cases = {
        {" nlupd.bat /quick\n", true, "nlupd.bat", " /quick\n"},
        {"\t\v44\n", true, "44", "\n"},
        {"a;b", true, "a;b", ""},
        {"\xA0x y", true, "\xA0x", " y"},
        {"   \n", false, "", ""},
        {"", false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        const char* p = c.text.c_str();
        std::string w = "old";
        EXPECT_EQ(scan_word(p, w), c.ok);
        if (c.ok) {
            EXPECT_EQ(w, c.word);
            EXPECT_EQ(std::string(p), c.rest);
        } else {
            EXPECT_EQ(w, "old");
        }
    }
}

// ---------------------------------------------------------------- get_addr

TEST(MiscGetAddr, FullShortAndBareForms) {
    struct Case {
        std::string text;
        int16_t myzone, mynet;
        int16_t zone, net, node;
    };
    const std::vector<Case> cases = {
        {"2:270/101", 1, 100, 2, 270, 101},
        {" 2:270/101\n", 1, 100, 2, 270, 101},
        {"270/101", 1, 100, 1, 270, 101},
        {"101", 1, 270, 1, 270, 101},
        {" 101\n", 3, 5, 3, 5, 101},
        // A zone and a net without node reads as the single number 1.
        {"1:100", 2, 270, 2, 270, 1},
        // Before a node verb the own zone is -1, which stays in the result.
        {"270/101", -1, 0, -1, 270, 101},
        {"101", -1, 0, -1, 0, 101},
        // Full form broken at the node: the short form reads 2 and stops at ':'.
        {"2:270/x", 1, 300, 1, 300, 2},
        // Short form without node: the one number is the node.
        {"270/", 1, 300, 1, 300, 270},
        {"-5", 1, 300, 1, 300, -5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        int16_t z = 77, n = 77, d = 77;
        ASSERT_TRUE(get_addr(c.text.c_str(), c.myzone, c.mynet, z, n, d));
        EXPECT_EQ(z, c.zone);
        EXPECT_EQ(n, c.net);
        EXPECT_EQ(d, c.node);
    }
}

TEST(MiscGetAddr, NoNumberAtAllIsNoAddress) {
    for (const char* text : {"", "   \n", "abc", ":100/1", "/5", "x101"}) {
        SCOPED_TRACE(text);
        int16_t z = 0, n = 0, d = 0;
        EXPECT_FALSE(get_addr(text, 1, 270, z, n, d));
    }
}

// ---------------------------------------------------------------- input lookup

class MiscFilesTest : public testing::Test {
protected:
    e2e::TempDir dir_;
    InDir in_{dir_.path()};
};

TEST_F(MiscFilesTest, ResolveInputPrefersTheExactNameElseTheFirstCaseInsensitiveMatch) {
    dir_.write("Tarvex.cfg", "a");
    dir_.write("TARVEX.CFG", "b");
    dir_.write("tARVEX.cfg", "c");
    dir_.write("tarvex.cfg.bak", "d");
    std::filesystem::create_directory(dir_.file("sub"));
    dir_.write("sub/List.Txt", "e");

    struct Case {
        std::string asked, found;
    };
    const std::vector<Case> cases = {
        {"Tarvex.cfg", "Tarvex.cfg"},  // exists as given
        {"tARVEX.cfg", "tARVEX.cfg"},
        // Not on disk as given: of the three matches the first in byte order
        // (upper case sorts before lower case).
        {"tarvex.cfg", "TARVEX.CFG"},
        {"TARVEX.Cfg", "TARVEX.CFG"},
        {"missing.cfg", "missing.cfg"},
        {"tarvex.cf", "tarvex.cf"},  // a shorter name matches nothing
        {"sub/list.txt", "sub/List.Txt"},
        {"sub/other.txt", "sub/other.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        EXPECT_EQ(resolve_input(c.asked), c.found);
    }
}

TEST_F(MiscFilesTest, OpenInputReadsTheMatchAndRefusesDirectories) {
    dir_.write("NodeList.Bbs", "content");
    std::filesystem::create_directory(dir_.file("EXTRA.CFG"));

    FILE* f = open_input("NODELIST.BBS");
    ASSERT_NE(f, nullptr);
    char buf[16] = {};
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 7u);
    EXPECT_EQ(std::string(buf), "content");
    std::fclose(f);

    EXPECT_EQ(open_input("EXTRA.CFG"), nullptr);
    EXPECT_EQ(open_input("extra.cfg"), nullptr);
    EXPECT_EQ(open_input(""), nullptr);
    EXPECT_EQ(open_input("none.cfg"), nullptr);
}

// ---------------------------------------------------------------- nodelist search

TEST_F(MiscFilesTest, GetNlListMarksOnlyNamesOfTheFormNodelistDdd) {
    for (const char* name : {"NODELIST.000", "NODELIST.12", "NODELIST.1A2", "NODELIST.ZIP", "NODELIST.0123",
                             "NODELIST.1234", "NODELIST", "NODELIST.", "NODELIST.-12", "NODELIST. 12",
                             "NODELISTX123", "XNODELIST.123", "NODELIST.12 "})
        dir_.write(name, "x");
    std::filesystem::create_directory(dir_.file("NODELIST.100"));
    for (const char* name : {"NODELIST.001", "nodelist.123", "NodeList.045", "NODELIST.400", "NODELIST.999"})
        dir_.write(name, "x");

    NodelistMarks marks = get_nl_list(".");
    std::vector<size_t> marked;
    for (size_t i = 0; i < marks.size(); ++i)
        if (marks[i]) marked.push_back(i);
    EXPECT_EQ(marked, (std::vector<size_t>{1, 45, 123, 400, 999}));
}

TEST_F(MiscFilesTest, IgnoredNamesAloneLeaveNothingToChoose) {
    for (const char* name : {"NODELIST.000", "NODELIST.12", "NODELIST.1A2", "NODELIST.ZIP", "NODELIST.400"})
        dir_.write(name, "x");
    std::filesystem::create_directory(dir_.file("NODELIST.100"));
    NodelistMarks marks = get_nl_list(".");
    for (int today : {1, 100, 200, 366}) {
        SCOPED_TRACE(today);
        EXPECT_EQ(choose_nodelist(marks, today), 0);
    }
}

TEST_F(MiscFilesTest, NfileNameEndsTheRunWhenNothingQualifies) {
    dir_.write("NODELIST.400", "x");
    dir_.write("NODELIST.ARC", "x");
    EXPECT_EXIT(
        {
            testing::internal::CaptureStdout();
            nfile_name();
        },
        testing::ExitedWithCode(1), "");
}

TEST_F(MiscFilesTest, NfileNameFormsTheNameWithThreeDigits) {
    // A single list in 1..366 is the newest whatever today is (either at or
    // before today, or the highest of last year's numbers).
    dir_.write("nodelist.045", "x");
    dir_.write("NODELIST.400", "x");
    EXPECT_EQ(nfile_name(), "NODELIST.045");
}

TEST(MiscChooseNodelist, NewestUpToTodayElseLastYearsHighest) {
    struct Case {
        std::vector<int> present;
        int today;
        int chosen;
    };
    const std::vector<Case> cases = {
        {{3, 360}, 10, 3},
        {{360, 353}, 2, 360},
        {{9, 10}, 10, 10},       // today's own number
        {{10, 11}, 10, 10},
        {{11}, 10, 11},          // tomorrow only when nothing else
        {{11, 5}, 10, 5},
        {{11, 300}, 10, 300},    // a higher number of last year wins over tomorrow
        {{11, 366}, 10, 366},
        {{400}, 10, 0},          // marked but never chosen
        {{400, 367, 999}, 366, 0},
        {{400, 12}, 10, 12},
        {{1}, 366, 1},
        {{366}, 1, 366},
        {{}, 100, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.present) + " today " + std::to_string(c.today));
        NodelistMarks marks{};
        for (int d : c.present) marks[static_cast<size_t>(d)] = true;
        EXPECT_EQ(choose_nodelist(marks, c.today), c.chosen);
    }
}

}  // namespace
