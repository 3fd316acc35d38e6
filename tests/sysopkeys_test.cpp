// The sysop keys held back from the SYSOP.NDX helper: a key may be held back
// only when an equal one (a to z as A to Z, the same length) went before.
#include <gtest/gtest.h>

#include <string>

#include "cbt.h"
#include "sysopkeys.h"

namespace {

TEST(SentSysopKeys, HoldsBackOnlyKeysTheIndexWouldTakeForEqual) {
    struct Case {
        const char* key;
        bool seen;
    };
    const Case cases[] = {
        {"Smith, Joe", false},
        {"Smith, Joe", true},
        {"SMITH, JOE", true},       // the index folds a to z
        {"smith, joe", true},
        {"Smith, Joe ", false},     // longer
        {"Smith, Jo", false},       // shorter
        {"Smith; Joe", false},      // another byte
        {"M\xfcller, Anna", false},
        {"M\xdcller, Anna", false},  // bytes above 0x7F are not folded
        {"m\xfcller, anna", true},
        {"", false},                // the empty key is always handed on
        {"", false},
    };
    tarvex::SentSysopKeys sent;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.key)));
        EXPECT_EQ(sent.seen(c.key), c.seen);
    }
    // Every answer "seen" must be one the index gives too: the key compares
    // equal to one handed over before.
    const std::string a = "Smith, Joe", b = "SMITH, JOE";
    EXPECT_EQ(cbkeycmp(reinterpret_cast<const unsigned char*>(a.data()), static_cast<int16_t>(a.size()),
                       reinterpret_cast<const unsigned char*>(b.data()), static_cast<int16_t>(b.size())),
              0);
    const std::string long_key(64, 'X');
    EXPECT_FALSE(sent.seen(long_key));
    EXPECT_FALSE(sent.seen(long_key)) << "a key longer than a slot is always handed on";
    sent.clear();
    EXPECT_FALSE(sent.seen("Smith, Joe")) << "nothing is remembered after clear()";
}

TEST(SentSysopKeys, FoldsExactlyAToZAtEveryPlaceOfAKey) {
    // Each byte at the start, the middle and the end of a word, and in a
    // last word of its own; beside it, the byte 0x20 away (a letter's other
    // case, or for '@', '[', '`' and '{' a byte the index does not take for
    // equal).
    auto upper = [](int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
    for (int b = 0; b < 256; ++b) {
        const int other = b ^ 0x20;
        const bool equal = upper(b) == upper(other);
        for (size_t at : {size_t{0}, size_t{5}, size_t{7}, size_t{8}, size_t{13}}) {
            SCOPED_TRACE("byte " + std::to_string(b) + " at " + std::to_string(at));
            std::string key(at + 1 + (at % 3), 'k');
            key[at] = static_cast<char>(b);
            std::string twin = key;
            twin[at] = static_cast<char>(other);
            tarvex::SentSysopKeys sent;
            EXPECT_FALSE(sent.seen(key));
            EXPECT_EQ(sent.seen(twin), equal);
        }
    }
}

}  // namespace
