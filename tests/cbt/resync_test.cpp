// Parent updates when one insertion changes a node's parent more than once:
// keys of widely varying length in random order make a node shift keys to a
// sibling, lose its own entry, and post several children in one insertion.
// Positions in the grandparent found on the way down then no longer name the
// node's place; this tree must still keep every shape rule.
#include <random>
#include <set>

#include "cbt_fixture.h"

using namespace cbt;

namespace {

using ResyncTest = CbtTest;

struct Mix {
    unsigned seed;
    int short_percent;  // keys of 0..24 bytes; the rest 0..484
    int count;
    int16_t dups;
};

class MixedLengths : public CbtTest, public testing::WithParamInterface<Mix> {};

TEST_P(MixedLengths, EveryShapeRuleHoldsAndNothingIsLost) {
    const Mix m = GetParam();
    ASSERT_EQ(cbinit(18, 512), 1);
    lib.verify_resync = true;
    std::string file = path("SYSOP.NDX");
    tree_handle* t = cbcreate(file.c_str(), nullptr, 512);
    std::mt19937 rng(m.seed);
    std::uniform_int_distribution<int> any_len(0, 484), short_len(0, 24), letter('a', 'z'), pct(0, 99);
    std::set<std::pair<std::string, int32_t>> model;  // keys are lower-case letters: byte order is key order
    std::set<std::string> keys;
    for (int i = 0; i < m.count; ++i) {
        int l = pct(rng) < m.short_percent ? short_len(rng) : any_len(rng);
        std::string k;
        for (int j = 0; j < l; ++j) k += static_cast<char>(letter(rng));
        int32_t item = m.dups ? static_cast<int32_t>(pct(rng)) : i;
        bool fresh = m.dups ? !model.count({k, item}) : !keys.count(k);
        ASSERT_EQ(insert(t, K(k), item, m.dups), fresh ? 1 : -1) << "insertion " << i;
        if (fresh) {
            model.insert({k, item});
            keys.insert(k);
        }
        if (i % 50 == 49) {
            auto v = flushed_violations(t, file, cbkeycmp);
            ASSERT_TRUE(v.empty()) << "after " << i + 1 << ": " << first_of(v);
        }
    }
    ASSERT_EQ(cbclose(t), 1);
    auto img = load(file);
    EXPECT_TRUE(check_index(img, cbkeycmp).empty());
    EXPECT_GE(img.depth, 4);
    std::vector<index_pair> walked;
    std::string err;
    ASSERT_TRUE(walk_index(img, &walked, &err)) << err;
    ASSERT_EQ(walked.size(), model.size());
    auto it = model.begin();
    for (const auto& p : walked) {
        ASSERT_EQ(std::string(p.key.begin(), p.key.end()), it->first);
        ASSERT_EQ(p.item, it->second);
        ++it;
    }
}

INSTANTIATE_TEST_SUITE_P(Resync, MixedLengths,
                         testing::Values(Mix{1, 85, 1200, 0}, Mix{2, 60, 1200, 0}, Mix{4, 90, 2000, 0},
                                         Mix{1, 90, 2000, 1}, Mix{10, 70, 2000, 0}, Mix{4, 97, 3000, 0}));

TEST_F(ResyncTest, ZeroLengthKeysAmongOthers) {
    ASSERT_EQ(cbinit(18, 512), 1);
    lib.verify_resync = true;
    std::string file = path("Z.NDX");
    tree_handle* t = cbcreate(file.c_str(), nullptr, 512);
    std::mt19937 rng(77);
    std::uniform_int_distribution<int> len(1, 120), letter('a', 'z'), coin(0, 3);
    std::multiset<std::pair<std::string, int32_t>> model;
    int empties = 0;
    for (int i = 0; i < 1500; ++i) {
        std::string k;
        if (coin(rng) != 0) {
            int l = len(rng);
            for (int j = 0; j < l; ++j) k += static_cast<char>(letter(rng));
        } else {
            ++empties;
        }
        ASSERT_EQ(insert(t, K(k), i, 1), 1) << "insertion " << i;
        model.insert({k, i});
    }
    // A new item for the empty key goes first; the same pair again is refused.
    ASSERT_EQ(insert(t, K(""), -1, 1), 1);
    ++empties;
    EXPECT_EQ(insert(t, K(""), -1, 1), -1);
    EXPECT_EQ(cberrcode(), 18);
    auto v = flushed_violations(t, file, cbkeycmp);
    ASSERT_TRUE(v.empty()) << first_of(v);
    auto img = load(file);
    std::vector<index_pair> walked;
    std::string err;
    ASSERT_TRUE(walk_index(img, &walked, &err));
    int walked_empties = 0;
    for (const auto& p : walked) walked_empties += p.key.empty();
    EXPECT_EQ(walked_empties, empties);
    EXPECT_EQ(lookup_index(img, nullptr, 0, cbkeycmp).size(), static_cast<size_t>(empties));
    // The empty keys lead the first leaf and share one (empty) copy.
    const unsigned char* first = img.block(img.first_leaf);
    ASSERT_GE(nd_count(first), 2);
    EXPECT_EQ(e_key_len(first, 0), 0);
    EXPECT_TRUE(e_shared(first, 0, 1));
    EXPECT_EQ(e_key_offset(first, 0), nd_key_start(first));
    cbclose(t);
}

}  // namespace
