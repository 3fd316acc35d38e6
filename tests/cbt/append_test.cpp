// cbappend: pairs in ascending order fill the leaves left to right, every
// leaf but the last as full as its keys allow; anything else is inserted as
// cbinsert inserts it.
#include <algorithm>
#include <random>
#include <set>

#include "cbt_fixture.h"
#include "nodex_compare.h"

using namespace cbt;

namespace {

using Key = std::vector<unsigned char>;

struct Pair {
    Key key;
    int32_t item;
};

// Ascending pairs: `count` keys of `min_len` to `max_len` bytes (address
// keys when max_len is 0), each repeated up to `repeat` times with rising
// items, the copies in other spellings (a case apart).
std::vector<Pair> ascending(key_compare_fn cmp, int count, int min_len, int max_len, int repeat, unsigned seed) {
    std::mt19937 rng(seed);
    static const std::string alphabet = "abcdefghijKLMNOPQRST -,.0123456789\x80\xE9";
    std::uniform_int_distribution<int> pick(0, static_cast<int>(alphabet.size()) - 1), len(min_len, max_len),
        copies(1, repeat), num(0, 299);
    std::vector<Key> keys;
    for (int i = 0; i < count; ++i) {
        if (max_len == 0) {
            keys.push_back(addr_key(1 + num(rng) % 4, num(rng), num(rng), i % 5 == 0 ? num(rng) % 10 : -1));
            continue;
        }
        Key k;
        for (int j = len(rng); j > 0; --j) k.push_back(static_cast<unsigned char>(alphabet[static_cast<size_t>(pick(rng))]));
        keys.push_back(k);
    }
    auto order = [&](const Key& a, const Key& b) {
        return cmp(a.data(), static_cast<int16_t>(a.size()), b.data(), static_cast<int16_t>(b.size()));
    };
    std::stable_sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) { return order(a, b) < 0; });
    keys.erase(std::unique(keys.begin(), keys.end(), [&](const Key& a, const Key& b) { return order(a, b) == 0; }),
               keys.end());
    std::vector<Pair> pairs;
    int32_t item = 0;
    for (const Key& k : keys) {
        for (int c = copies(rng); c > 0; --c) {
            Key spelt = k;
            if (c % 2 == 0)
                for (auto& ch : spelt) ch = static_cast<unsigned char>(std::isalpha(ch) ? ch ^ 0x20 : ch);
            pairs.push_back({max_len == 0 ? k : spelt, item});
            item += 1 + num(rng) % 3;
        }
    }
    return pairs;
}

struct Case {
    const char* name;
    int count, min_len, max_len, repeat;
    int16_t dups;
    int min_depth;
};

class AppendTest : public CbtTest, public testing::WithParamInterface<Case> {
protected:
    key_compare_fn cmp() const { return GetParam().max_len == 0 ? nodex_compare : cbkeycmp; }

    // The pairs appended to a new file under the given pool limit; the
    // file's bytes.
    std::vector<unsigned char> build(const std::vector<Pair>& pairs, int32_t pool_limit, const std::string& name) {
        cbt_reset();
        cbpoollimit(pool_limit);
        EXPECT_EQ(cbinit(18, 512), 1);
        const std::string file = path(name);
        tree_handle* tree = cbcreate(file.c_str(), GetParam().max_len == 0 ? nodex_compare : nullptr, 512);
        EXPECT_NE(tree, nullptr);
        for (size_t i = 0; i < pairs.size(); ++i) {
            const Pair& p = pairs[i];
            if (cbappend(tree, p.key.data(), static_cast<int16_t>(p.key.size()), p.item, GetParam().dups) != 1) {
                ADD_FAILURE() << "pair " << i << ": error " << cberrcode();
                break;
            }
        }
        EXPECT_EQ(cbclose(tree), 1);
        return read_file(file);
    }
};

TEST_P(AppendTest, FillsEveryLeafButTheLastAndKeepsEveryPair) {
    const Case& c = GetParam();
    const std::vector<Pair> pairs = ascending(cmp(), c.count, c.min_len, c.max_len, c.repeat, 7);
    const std::vector<unsigned char> bytes = build(pairs, 0, "A.NDX");
    EXPECT_TRUE(build(pairs, 256 << 20, "B.NDX") == bytes) << "the pool changed the file";

    const std::string file = path("A.NDX");
    EXPECT_EQ(check_index_file(file, cmp()), std::vector<std::string>{});
    index_image img = load(file);
    EXPECT_GE(img.depth, c.min_depth);
    std::vector<index_pair> walked;
    std::string err;
    ASSERT_TRUE(walk_index(img, &walked, &err)) << err;
    ASSERT_EQ(walked.size(), pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
        const Key& k = walked[i].key;
        ASSERT_EQ(cmp()(k.data(), static_cast<int16_t>(k.size()), pairs[i].key.data(),
                        static_cast<int16_t>(pairs[i].key.size())),
                  0)
            << "pair " << i;
        ASSERT_EQ(walked[i].item, pairs[i].item) << "pair " << i;
    }
    for (size_t i = 0; i < pairs.size(); i += 97) {
        const Key& k = pairs[i].key;
        std::vector<int32_t> want;
        for (const Pair& p : pairs)
            if (cmp()(p.key.data(), static_cast<int16_t>(p.key.size()), k.data(), static_cast<int16_t>(k.size())) == 0)
                want.push_back(p.item);
        ASSERT_EQ(lookup_index(img, k.data(), static_cast<int16_t>(k.size()), cmp()), want) << "pair " << i;
    }

    // A leaf is full when the first pair of the next one would not have fit:
    // its entry, and its key bytes unless it shares the last key's copy.
    int leaves = 0;
    for (int32_t b = img.first_leaf; b != img.last_leaf; ++leaves) {
        const unsigned char* n = img.block(b);
        const unsigned char* next = img.block(nd_right(n));
        const int count = nd_count(n);
        const int used = NODE_HEADER + count * LEAF_ENTRY + (512 - nd_key_start(n));
        const bool shares = cmp()(e_key(n, count - 1), e_key_len(n, count - 1), e_key(next, 0), e_key_len(next, 0)) == 0;
        EXPECT_GT(used + LEAF_ENTRY + (shares ? 0 : e_key_len(next, 0)), 512) << "leaf " << b << " has room left";
        b = nd_right(n);
    }
    EXPECT_GT(leaves, 10);
}

const Case cases[] = {
    {"addresses", 20000, 0, 0, 1, 0, 3},
    {"addresses_repeated", 8000, 0, 0, 4, 1, 3},
    {"phones_repeated", 12000, 8, 16, 5, 1, 3},
    {"names_0_to_60", 6000, 0, 60, 1, 0, 3},
    {"names_0_to_484_repeated", 1500, 0, 484, 3, 1, 4},
    {"names_near_484", 300, 470, 484, 1, 0, 4},
};

INSTANTIATE_TEST_SUITE_P(Ascending, AppendTest, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Pairs out of order, equal pairs and refused duplicates go the way of
// cbinsert, in a tree that cbappend has filled so far: each call ends as
// the model says, and the file stays sound and holds the model's pairs.
TEST_F(CbtTest, AppendOutOfOrderInsertsAsInsertDoes) {
    for (int16_t dups : {int16_t{0}, int16_t{1}}) {
        SCOPED_TRACE(dups);
        cbt_reset();
        cbpoollimit(0);
        ASSERT_EQ(cbinit(18, 512), 1);
        const std::string file = path(dups ? "D.NDX" : "U.NDX");
        tree_handle* tree = cbcreate(file.c_str(), nullptr, 512);
        ASSERT_NE(tree, nullptr);
        std::mt19937 rng(11);
        std::uniform_int_distribution<int> coin(0, 9), back(1, 400), len(0, 20);
        auto less = [](const index_pair& a, const index_pair& b) {
            const int c = cbkeycmp(a.key.data(), static_cast<int16_t>(a.key.size()), b.key.data(),
                                   static_cast<int16_t>(b.key.size()));
            return c != 0 ? c < 0 : a.item < b.item;
        };
        std::set<index_pair, decltype(less)> model(less);
        int next = 0;
        for (int i = 0; i < 12000; ++i) {
            // Mostly the next key up; now and then one from further back, or
            // a key given again.
            const int n = coin(rng) < 8 ? next++ : std::max(0, next - back(rng));
            std::string text = std::to_string(1000000 + n) + std::string(static_cast<size_t>(len(rng) % 3), 'x');
            index_pair p{Key(text.begin(), text.end()), coin(rng) == 0 ? 5 : i};
            int want = 1, want_err = 0;
            const auto at = model.lower_bound(index_pair{p.key, INT32_MIN});
            const bool key_there = at != model.end() && !less(index_pair{p.key, INT32_MAX}, *at);
            if (model.count(p)) want = -1, want_err = 18;
            else if (!dups && key_there) want = -1, want_err = 17;
            ASSERT_EQ(cbappend(tree, p.key.data(), static_cast<int16_t>(p.key.size()), p.item, dups), want) << i;
            if (want == 1) model.insert(p);
            else ASSERT_EQ(cberrcode(), want_err) << i;
        }
        ASSERT_EQ(cbclose(tree), 1);
        EXPECT_EQ(check_index_file(file, cbkeycmp), std::vector<std::string>{});
        std::vector<index_pair> walked;
        std::string err;
        ASSERT_TRUE(walk_index(load(file), &walked, &err)) << err;
        ASSERT_EQ(walked.size(), model.size());
        auto m = model.begin();
        for (size_t i = 0; i < walked.size(); ++i, ++m) {
            ASSERT_EQ(walked[i].key, m->key) << i;
            ASSERT_EQ(walked[i].item, m->item) << i;
        }
    }
}

}  // namespace
