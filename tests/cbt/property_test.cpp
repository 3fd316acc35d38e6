// Insertion properties over thousands of keys: after every stretch of
// insertions the checker finds nothing wrong, and the leaves hold exactly the
// pairs a sorted model holds.
#include <algorithm>
#include <random>
#include <set>

#include "cbt_fixture.h"
#include "nodex_compare.h"

using namespace cbt;

namespace {

using Key = std::vector<unsigned char>;

struct pair_less {
    key_compare_fn cmp;
    bool operator()(const index_pair& a, const index_pair& b) const {
        int c = cmp(a.key.data(), static_cast<int16_t>(a.key.size()), b.key.data(), static_cast<int16_t>(b.key.size()));
        return c != 0 ? c < 0 : a.item < b.item;
    }
};
struct key_less {
    key_compare_fn cmp;
    bool operator()(const Key& a, const Key& b) const {
        return cmp(a.data(), static_cast<int16_t>(a.size()), b.data(), static_cast<int16_t>(b.size())) < 0;
    }
};

// Key sets.
std::vector<Key> addresses(std::mt19937& rng, int n) {
    std::vector<Key> keys;
    std::uniform_int_distribution<int> zone(1, 4), net(1, 400), node(0, 700), point(0, 9), coin(0, 9);
    for (int i = 0; i < n; ++i)
        keys.push_back(coin(rng) == 0 ? addr_key(zone(rng), net(rng), node(rng), point(rng))
                                      : addr_key(zone(rng), net(rng), node(rng)));
    return keys;
}

// Names of widely varying length: mostly sysop-like, some empty, some up to
// the longest key the library takes.
std::vector<Key> names(std::mt19937& rng, int n, int min_len, int max_len) {
    static const std::string alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ ,._-'0123456789\x80\xE9";
    std::uniform_int_distribution<int> pick(0, static_cast<int>(alphabet.size()) - 1), len(min_len, max_len),
        shape(0, 19);
    std::vector<Key> keys;
    for (int i = 0; i < n; ++i) {
        int l = len(rng);
        int s = shape(rng);
        if (min_len == 0 && s == 0) l = 0;
        else if (s < 12 && l > 40) l = 4 + l % 30;
        Key k;
        for (int j = 0; j < l; ++j) k.push_back(static_cast<unsigned char>(alphabet[static_cast<size_t>(pick(rng))]));
        keys.push_back(k);
    }
    return keys;
}

enum class Order { ascending, descending, random, clustered };

void arrange(std::vector<Key>& keys, Order order, key_compare_fn cmp, std::mt19937& rng) {
    key_less less{cmp};
    switch (order) {
        case Order::ascending: std::stable_sort(keys.begin(), keys.end(), less); break;
        case Order::descending:
            std::stable_sort(keys.begin(), keys.end(), less);
            std::reverse(keys.begin(), keys.end());
            break;
        case Order::random: std::shuffle(keys.begin(), keys.end(), rng); break;
        case Order::clustered: {
            // Runs of neighbouring keys, the runs in random order, each run
            // ascending or descending.
            std::stable_sort(keys.begin(), keys.end(), less);
            std::vector<std::vector<Key>> runs;
            std::uniform_int_distribution<int> run_len(5, 60), dir(0, 1);
            for (size_t i = 0; i < keys.size();) {
                size_t l = std::min(keys.size() - i, static_cast<size_t>(run_len(rng)));
                runs.emplace_back(keys.begin() + static_cast<long>(i), keys.begin() + static_cast<long>(i + l));
                if (dir(rng)) std::reverse(runs.back().begin(), runs.back().end());
                i += l;
            }
            std::shuffle(runs.begin(), runs.end(), rng);
            keys.clear();
            for (auto& r : runs) keys.insert(keys.end(), r.begin(), r.end());
            break;
        }
    }
}

struct Case {
    const char* name;
    bool address;
    Order order;
    int count;
    int16_t dups;
    int min_len, max_len;  // for names
    unsigned seed;
    int min_depth;
};

class PropertyTest : public CbtTest, public testing::WithParamInterface<Case> {};

// The keys of a case in the order they are inserted, with their items.
struct Inputs {
    std::vector<Key> keys;
    std::vector<int32_t> items;
};

Inputs inputs(const Case& c, std::mt19937& rng) {
    key_compare_fn cmp = c.address ? nodex_compare : cbkeycmp;
    Inputs in;
    std::vector<Key>& keys = in.keys;
    keys = c.address ? addresses(rng, c.count) : names(rng, c.count, c.min_len, c.max_len);
    arrange(keys, c.order, cmp, rng);
    if (c.dups) {
        // Repeat some keys, in other spellings for names, so that equal keys
        // with different items (and some equal pairs) arrive.  In an
        // ascending case the copy follows its key, and the items rise, as
        // the phone index receives its keys.
        std::uniform_int_distribution<size_t> any(0, keys.size() - 1);
        for (int i = 0; i < c.count / 4; ++i) {
            const size_t from = any(rng);
            Key k = keys[from];
            if (!c.address)
                for (auto& ch : k) ch = static_cast<unsigned char>(std::isalpha(ch) && (i & 1) ? std::toupper(ch) : ch);
            const size_t to = c.order == Order::ascending ? from + 1 : any(rng);
            keys.insert(keys.begin() + static_cast<long>(to), k);
        }
    }
    std::uniform_int_distribution<int32_t> item_of(0, 50);
    for (size_t i = 0; i < keys.size(); ++i)
        in.items.push_back(c.dups && c.order != Order::ascending ? item_of(rng) : static_cast<int32_t>(i));
    return in;
}

TEST_P(PropertyTest, CheckerCleanAndWalkEqualsModel) {
    const Case& c = GetParam();
    std::mt19937 rng(c.seed);
    key_compare_fn cmp = c.address ? nodex_compare : cbkeycmp;
    const Inputs in = inputs(c, rng);
    const std::vector<Key>& keys = in.keys;

    ASSERT_EQ(cbinit(18, 512), 1);
    // Every resync also walks the parent's whole range and must find the
    // same nodes to post as the recorded ones.
    lib.verify_resync = true;
    std::string file = path("P.NDX");
    tree_handle* tree = cbcreate(file.c_str(), c.address ? nodex_compare : nullptr, 512);
    ASSERT_NE(tree, nullptr);

    std::set<index_pair, pair_less> model{pair_less{cmp}};
    std::set<Key, key_less> model_keys{key_less{cmp}};
    const size_t check_every = std::max<size_t>(keys.size() / 6, 1);
    for (size_t i = 0; i < keys.size(); ++i) {
        const Key& k = keys[i];
        const int32_t item = in.items[i];
        index_pair p{k, item};
        int want;
        int16_t want_err = 0;
        if (!c.dups && model_keys.count(k)) want = -1, want_err = 17;
        else if (c.dups && model.count(p)) want = -1, want_err = 18;
        else want = 1;
        ASSERT_EQ(insert(tree, k, item, c.dups), want) << c.name << " insertion " << i;
        if (want == 1) {
            model.insert(p);
            model_keys.insert(k);
        } else {
            ASSERT_EQ(cberrcode(), want_err);
        }
        if ((i + 1) % check_every == 0 || i + 1 == keys.size()) {
            auto v = flushed_violations(tree, file, cmp);
            ASSERT_TRUE(v.empty()) << c.name << " after " << i + 1 << " insertions: " << first_of(v) << " ("
                                   << v.size() << " in all)";
        }
    }

    auto img = load(file);
    std::vector<index_pair> walked;
    std::string err;
    ASSERT_TRUE(walk_index(img, &walked, &err)) << err;
    ASSERT_EQ(walked.size(), model.size());
    auto m = model.begin();
    for (size_t i = 0; i < walked.size(); ++i, ++m) {
        // Entries that share a copy show the first spelling stored.
        ASSERT_EQ(cmp(walked[i].key.data(), static_cast<int16_t>(walked[i].key.size()), m->key.data(),
                      static_cast<int16_t>(m->key.size())),
                  0)
            << "pair " << i;
        ASSERT_EQ(walked[i].item, m->item) << "pair " << i;
    }
    EXPECT_GE(img.depth, c.min_depth);

    // Readers find every key from the root down.
    std::vector<int32_t> want_items;
    for (auto it = model.begin(); it != model.end(); std::advance(it, std::min<long>(37, std::distance(it, model.end())))) {
        want_items.clear();
        for (auto jt = model.lower_bound(index_pair{it->key, INT32_MIN});
             jt != model.end() && cmp(jt->key.data(), static_cast<int16_t>(jt->key.size()), it->key.data(),
                                      static_cast<int16_t>(it->key.size())) == 0;
             ++jt)
            want_items.push_back(jt->item);
        ASSERT_EQ(lookup_index(img, it->key.data(), static_cast<int16_t>(it->key.size()), cmp), want_items);
    }
    ASSERT_EQ(cbclose(tree), 1);
    EXPECT_TRUE(check_index_file(file, cmp).empty());
}

// Keys above every pair of the tree are placed at the end of the last leaf
// without the descent from the root; the file must be the one the descent
// writes, byte for byte, and every insertion must end as it would.
TEST_P(PropertyTest, RisingShortcutWritesTheFileOfTheDescent) {
    const Case& c = GetParam();
    std::mt19937 rng(c.seed);
    const Inputs in = inputs(c, rng);
    std::vector<unsigned char> files[2];
    std::vector<int> results[2];
    for (int shortcut = 0; shortcut < 2; ++shortcut) {
        cbt_reset();
        cbpoollimit(0);
        lib.rising_shortcut = shortcut == 1;
        ASSERT_EQ(cbinit(18, 512), 1);
        const std::string file = path(shortcut ? "ON.NDX" : "OFF.NDX");
        tree_handle* tree = cbcreate(file.c_str(), c.address ? nodex_compare : nullptr, 512);
        ASSERT_NE(tree, nullptr);
        for (size_t i = 0; i < in.keys.size(); ++i) {
            const int r = insert(tree, in.keys[i], in.items[i], c.dups);
            results[shortcut].push_back(r == 1 ? 0 : cberrcode());
        }
        ASSERT_EQ(cbclose(tree), 1);
        files[shortcut] = read_file(file);
    }
    EXPECT_EQ(results[1], results[0]);
    ASSERT_EQ(files[1].size(), files[0].size());
    EXPECT_TRUE(files[1] == files[0]) << c.name << ": the files differ";
}

const Case cases[] = {
    {"addresses_ascending", true, Order::ascending, 20000, 0, 0, 0, 1, 3},
    {"addresses_descending", true, Order::descending, 6000, 0, 0, 0, 2, 3},
    {"addresses_random", true, Order::random, 6000, 0, 0, 0, 3, 3},
    {"addresses_clustered", true, Order::clustered, 6000, 0, 0, 0, 4, 3},
    {"addresses_random_dups", true, Order::random, 3000, 1, 0, 0, 5, 2},
    {"addresses_ascending_dups", true, Order::ascending, 8000, 1, 0, 0, 14, 3},
    {"names_0_to_484_random", false, Order::random, 3000, 0, 0, 484, 6, 4},
    {"names_0_to_484_ascending", false, Order::ascending, 2000, 0, 0, 484, 7, 4},
    {"names_0_to_484_descending", false, Order::descending, 2000, 0, 0, 484, 8, 4},
    {"names_0_to_484_clustered", false, Order::clustered, 2000, 0, 0, 484, 9, 4},
    {"names_0_to_484_random_dups", false, Order::random, 2000, 1, 0, 484, 10, 4},
    {"names_short_ascending_dups", false, Order::ascending, 6000, 1, 0, 30, 15, 3},
    {"names_short_random", false, Order::random, 6000, 0, 0, 30, 11, 3},
    {"names_long_random_five_levels", false, Order::random, 1500, 0, 150, 484, 12, 5},
    {"names_near_484_random", false, Order::random, 400, 0, 470, 484, 13, 4},
};

INSTANTIATE_TEST_SUITE_P(Insertions, PropertyTest, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
