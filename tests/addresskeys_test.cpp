// The set of address keys must refuse exactly the keys NODEX.NDX refuses,
// with the same error code: each insertion sequence below goes into a real
// index with the address comparison and into the set, and every answer is
// compared.
#include "addresskeys.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bytes.h"
#include "cbt.h"
#include "nodex_compare.h"
#include "support/e2e.h"

namespace {

struct Key {
    int16_t words[4];
    int len;  // 6 or 8
    int32_t item;
};

Key node(int zone, int net, int number, int32_t item) {
    return {{static_cast<int16_t>(zone), static_cast<int16_t>(net), static_cast<int16_t>(number), 0}, 6, item};
}
Key point(int zone, int net, int number, int pt, int32_t item) {
    return {{static_cast<int16_t>(zone), static_cast<int16_t>(net), static_cast<int16_t>(number), static_cast<int16_t>(pt)},
            8, item};
}

struct Sequence {
    const char* name;
    std::function<std::vector<Key>()> make;
};

// Items as NODEX.DAT offsets are given: a run of entries without a record of
// their own shares the last one's.
struct Offsets {
    std::mt19937 rng;
    int32_t at = -1;
    int32_t next(int percent_new) {
        if (static_cast<int>(rng() % 100) < percent_new) at = at < 0 ? 0 : at + 60;
        return at;
    }
};

const Sequence kSequences[] = {
    {"AddressOrderWithLateDuplicates",
     [] {
         // Nets of ascending nodes with their points; now and then a node or
         // point listed again, a moment later or thousands of keys later.
         std::vector<Key> keys;
         Offsets off{std::mt19937(1)};
         std::mt19937 rng(2);
         for (int net = 1; net <= 120; ++net)
             for (int n = 0; n < 150; ++n) {
                 keys.push_back(node(1, net, n, off.next(90)));
                 if (n % 7 == 3)
                     for (int p = 1; p <= 3; ++p) keys.push_back(point(1, net, n, p, off.next(90)));
                 if (rng() % 40 == 0) {
                     const size_t back = rng() % 2 ? rng() % 3 : rng() % 30000;
                     Key again = keys[keys.size() - 1 - std::min(back, keys.size() - 1)];
                     again.item = off.next(50);
                     keys.push_back(again);
                 }
             }
         return keys;
     }},
    {"PointNumbersUnderEveryNode",
     [] {
         // Points keyed by their own number (no boss): every node's points
         // repeat the keys of the node before, the six-byte node key beside
         // the eight-byte key with point 0 of the same words.
         std::vector<Key> keys;
         Offsets off{std::mt19937(3)};
         for (int net = 1; net <= 40; ++net)
             for (int n = 1; n <= 60; ++n) {
                 keys.push_back(node(2, net, n, off.next(80)));
                 for (int p = 1; p <= n % 9; ++p) keys.push_back(point(2, net, p, 0, off.next(80)));
             }
         return keys;
     }},
    {"DescendingThenAgain",
     [] {
         // Every key below the ones before it: the merge of the late keys
         // runs again and again; then all of them once more, each refused.
         std::vector<Key> keys;
         for (int i = 20000; i > 0; --i) keys.push_back(node(1, i / 100, i % 100, i));
         for (int i = 1; i <= 20000; ++i) keys.push_back(node(1, i / 100, i % 100, i % 3 == 0 ? i : -1));
         return keys;
     }},
    {"RandomOverFewAddressesAndItems",
     [] {
         // Any order, signed words at their limits, few items: every answer
         // the index can give, many times.
         std::vector<Key> keys;
         std::mt19937 rng(4);
         const int16_t words[] = {-32768, -32767, -2, -1, 0, 1, 2, 3, 255, 256, 32766, 32767};
         for (int i = 0; i < 30000; ++i) {
             auto w = [&] { return words[rng() % 12]; };
             const int32_t item = static_cast<int32_t>(rng() % 4) - 1;
             keys.push_back(rng() % 2 ? point(w(), w(), w(), w(), item) : node(w(), w(), w(), item));
         }
         return keys;
     }},
};

void PrintTo(const Sequence& s, std::ostream* os) { *os << s.name; }

class AddressKeys : public ::testing::TestWithParam<Sequence> {
protected:
    void SetUp() override { cbt_reset(); }
    void TearDown() override { cbt_reset(); }
    e2e::TempDir dir_;
};

TEST_P(AddressKeys, RefuseWhatTheIndexRefusesWithItsCode) {
    ASSERT_EQ(cbinit(18, 512), 1);
    tree_handle* ndx = cbcreate(dir_.file("NODEX.NDX").c_str(), nodex_compare, 512);
    ASSERT_NE(ndx, nullptr);
    tarvex::AddressKeySet set;
    int taken = 0, refused17 = 0, refused18 = 0;
    const std::vector<Key> keys = GetParam().make();
    for (size_t i = 0; i < keys.size(); ++i) {
        const Key& k = keys[i];
        unsigned char bytes[8];
        for (int w = 0; w < 4; ++w) le::put16s(bytes + 2 * w, k.words[w]);
        const int r = cbinsert(ndx, bytes, static_cast<int16_t>(k.len), k.item, 0);
        const int16_t library = r == 1 ? 0 : cberrcode();
        ASSERT_TRUE(library == 0 || library == 17 || library == 18) << "insertion " << i << ": error " << library;
        ASSERT_EQ(set.insert(bytes, k.len, k.item), library)
            << "insertion " << i << ": " << k.words[0] << ":" << k.words[1] << "/" << k.words[2] << "." << k.words[3]
            << " (" << k.len << " bytes), item " << k.item;
        (library == 0 ? taken : library == 17 ? refused17 : refused18)++;
    }
    EXPECT_EQ(cbclose(ndx), 1);
    // Each sequence must reach both kinds of refusal, among many keys taken.
    EXPECT_GT(refused17, 0);
    EXPECT_GT(refused18, 0);
    EXPECT_GT(taken, 1000);
}

INSTANTIATE_TEST_SUITE_P(Sequences, AddressKeys, ::testing::ValuesIn(kSequences),
                         [](const ::testing::TestParamInfo<Sequence>& info) { return std::string(info.param.name); });

}  // namespace
