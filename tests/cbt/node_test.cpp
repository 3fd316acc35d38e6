// Node layout, key comparison, search inside a node and the two edits.
#include <cstring>

#include "cbcheck.h"
#include "cbt_fixture.h"

using namespace cbt;

namespace {

// Works on single nodes in memory, without going through a whole insertion: a test takes empty
// blocks from a small tree, lays them out as leaves or index nodes, edits them, and reads the raw
// entries and offsets back. The tree made in SetUp supplies the blocks and the key order. add()
// ties the search to the edit, because the edit works at the position it is given, and
// expect_sound() then checks the whole layout. The KeyCompare tests need neither pool nor tree.
class NodeTest : public CbtTest {
protected:
    void SetUp() override {
        CbtTest::SetUp();
        ASSERT_EQ(cbinit(18, 512), 1);
        tree = cbcreate(path("N.NDX").c_str(), nullptr, 512);
        ASSERT_NE(tree, nullptr);
    }
    unsigned char* new_leaf(int32_t* block) {
        unsigned char* n = B_get_empty_block(tree, block);
        B_init_leaf(n, 0, 0, 512);
        return n;
    }
    unsigned char* new_index(int32_t* block, int32_t low_path) {
        unsigned char* n = B_get_empty_block(tree, block);
        B_init_node(n, low_path, 0, 0, 512);
        // B_init_node leaves the count at -1, which stands for a node without a low path. A count
        // of 0 says that the low path is in use and no entries follow it.
        nd_set_count(n, 0);
        return n;
    }
    // Adds at the position the search gives, keys kept alive by the test.
    void add(unsigned char* node, const std::vector<unsigned char>& key, int32_t item, int32_t subtree = 0) {
        // The position fits the node as it is now; another edit between the two calls would make
        // it stale.
        int pos;
        B_key_info_loc(tree, KI(key, item, 1, subtree), node, &pos);
        ASSERT_EQ(B_addkey_here(tree, KI(key, item, 1, subtree), node, pos), 1);
    }
    void expect_sound(const unsigned char* node) {
        auto v = check_node_layout(node, 512, cbkeycmp);
        // The message is built when the check fails and not before, so front() is never called on
        // an empty vector.
        EXPECT_TRUE(v.empty()) << v.front();
    }
    static std::string key_at(const unsigned char* node, int i) {
        return std::string(reinterpret_cast<const char*>(e_key(node, i)), static_cast<size_t>(e_key_len(node, i)));
    }
    static bool all_zero(const unsigned char* p, int n) {
        for (int i = 0; i < n; ++i)
            if (p[i] != 0) return false;
        return true;
    }

    tree_handle* tree = nullptr;
};

TEST(KeyCompare, CaseFoldedByteOrder) {
    struct Case {
        std::string a, b;
        int want;
    };
    // Bytes compare as unsigned, so 0x80 lies above 'z'. Letters fold to upper case, so '_' (0x5F)
    // is above 'z' as well, which counts as 0x5A. When one key is the beginning of the other, the
    // shorter is lower.
    const Case cases[] = {
        {"abc", "ABC", 0},       {"AB", "ABC", -1},       {"ABC", "AB", 1},
        {"", "", 0},             {"", "a", -1},           {"a", "", 1},
        {"\x80", "z", 1},        {"\x80", "Z", 1},        {"\xFF", "\x80", 1},
        {"_", "z", 1},           {"_", "Z", 1},           {"a", "[", -1},  // a folds to 0x41
        {"Smith, J", "smith, j", 0}, {"Smith", "Smithe", -1}, {"b", "A", 1},
    };
    for (const auto& c : cases) {
        auto a = K(c.a), b = K(c.b);
        EXPECT_EQ(cbkeycmp(a.data(), static_cast<int16_t>(a.size()), b.data(), static_cast<int16_t>(b.size())), c.want)
            << '"' << c.a << "\" vs \"" << c.b << '"';
    }
}

// Longer keys are compared a word at a time: every byte at the edges of the
// folded range, at every position of the first three words, against a
// byte-by-byte fold; a case-only difference earlier in the key must not
// decide.
TEST(KeyCompare, LongKeysFoldEveryByteLikeShortOnes) {
    // Both sides of each letter range, plus 0xC1, 0xE1 and 0xFA, which are 'A', 'a' and 'z' with
    // the high bit set: a fold that ignored that bit would take them for letters.
    const unsigned char edges[] = {0x00, '@', 'A', 'Z', '[', '`', 'a', 'z', '{', 0x7F, 0x80, 0xC1, 0xE1, 0xFA, 0xFF};
    auto fold = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
    const std::string base = "SMITH, JOHN ANDERSON X";
    for (size_t at = 0; at < 22; ++at) {
        for (unsigned char x : edges) {
            for (unsigned char y : edges) {
                auto a = K(base), b = K(base);
                a[at] = x;
                b[at] = y;
                // Upper case against lower case before the position changes nothing.
                for (size_t i = 0; i < at; ++i)
                    if (b[i] >= 'A' && b[i] <= 'Z') b[i] = static_cast<unsigned char>(b[i] + 32);
                // The bytes after the position are the same in both keys, so the folded pair alone
                // decides. At position 3 with bytes 'a' and 'A', "SMIa" meets "smiA" and the
                // answer is 0.
                const int want = fold(x) < fold(y) ? -1 : fold(x) > fold(y) ? 1 : 0;
                ASSERT_EQ(cbkeycmp(a.data(), static_cast<int16_t>(a.size()), b.data(), static_cast<int16_t>(b.size())),
                          want)
                    << "position " << at << ", bytes " << int(x) << " and " << int(y);
            }
        }
    }
}

TEST_F(NodeTest, SearchInsideANode) {
    int32_t b;
    unsigned char* leaf = new_leaf(&b);
    // Starts at 7 to show that the search writes the position for an empty leaf too.
    int pos = 7;
    auto x = K("x");
    EXPECT_EQ(B_loc_key(tree, x.data(), 1, 0, leaf, &pos), 1) << "empty leaf";
    EXPECT_EQ(pos, 0);
    auto kb = K("b"), kd = K("d"), kf = K("f");
    add(leaf, kb, 1);
    add(leaf, kd, 1);
    add(leaf, kd, 3);
    add(leaf, kf, 1);
    struct Case {
        std::string key;
        int32_t item;
        int result, pos;
    };
    // The leaf holds b/1, d/1, d/3, f/1. Result 0 is a match of key and item, -1 gives the first
    // entry above the pair sought, and 1 means that the pair lies past the last entry, with the
    // position equal to the count. So d/2 gives -1 at position 2, between d/1 and d/3.
    const Case cases[] = {
        {"a", 0, -1, 0}, {"b", 1, 0, 0}, {"b", 2, -1, 1}, {"D", 1, 0, 1}, {"d", 2, -1, 2},
        {"d", 3, 0, 2},  {"d", 4, -1, 3}, {"e", 0, -1, 3}, {"f", 1, 0, 3}, {"g", 0, 1, 4},
    };
    for (const auto& c : cases) {
        auto key = K(c.key);
        int p = -9;
        EXPECT_EQ(B_loc_key(tree, key.data(), static_cast<int16_t>(key.size()), c.item, leaf, &p), c.result)
            << c.key << "/" << c.item;
        EXPECT_EQ(p, c.pos) << c.key << "/" << c.item;
    }
}

// The search looks at the last entry first while keys come in rising order,
// and reports whether the neighbours of the place it finds hold the key
// sought.  Both must agree with the plain search and with comparing the
// neighbours directly, for every place in a leaf: before the first entry,
// between equal keys of different items and spellings, after the last.
TEST_F(NodeTest, RisingSearchAndNeighboursAgreeWithThePlainSearch) {
    int32_t b;
    unsigned char* leaf = new_leaf(&b);
    const std::vector<std::pair<std::string, int32_t>> stored = {
        {"b", 1}, {"d", 1}, {"D", 3}, {"d", 5}, {"f", 2}, {"ff", 2}, {"h", 1}};
    std::vector<std::vector<unsigned char>> keys;
    for (const auto& [k, item] : stored) keys.push_back(K(k));
    for (size_t i = 0; i < stored.size(); ++i) add(leaf, keys[i], stored[i].second);
    const int count = nd_count(leaf);
    for (std::string probe : {"a", "b", "B", "c", "d", "e", "f", "FF", "g", "h", "i"}) {
        auto key = K(probe);
        const auto len = static_cast<int16_t>(key.size());
        for (int32_t item = 0; item <= 6; ++item) {
            tree->ctl->keys_rising = false;
            int plain_pos = -9;
            const int plain = B_loc_key(tree, key.data(), len, item, leaf, &plain_pos);
            tree->ctl->keys_rising = true;
            int pos = -9;
            // Both start as true, so a search that leaves one unwritten is caught where the right
            // answer is false.
            key_neighbours nb{true, true};
            EXPECT_EQ(B_loc_key(tree, key.data(), len, item, leaf, &pos, &nb), plain) << probe << "/" << item;
            EXPECT_EQ(pos, plain_pos) << probe << "/" << item;
            if (plain == 0) continue;
            // The bounds matter because the places before the first entry and after the last have
            // one neighbour missing. d/2 falls between d/1 and D/3, so both answers are true; d/0
            // has b before it and d/1 at it; d/6 has d/5 before it and f at it.
            const bool before = pos > 0 && B_node_keycmp(tree, KI(key, item), leaf, pos - 1);
            const bool at = pos < count && B_node_keycmp(tree, KI(key, item), leaf, pos);
            EXPECT_EQ(nb.before, before) << probe << "/" << item;
            EXPECT_EQ(nb.at, at) << probe << "/" << item;
        }
    }
    tree->ctl->keys_rising = false;
}

TEST_F(NodeTest, FirstKeyGoesToTheEndOfTheBlock) {
    int32_t b;
    unsigned char* leaf = new_leaf(&b);
    auto k = K("Public, John Q");
    add(leaf, k, 42);
    EXPECT_EQ(nd_count(leaf), 1);
    EXPECT_EQ(e_key_offset(leaf, 0), 512 - k.size());
    EXPECT_EQ(nd_key_start(leaf), 512 - k.size());
    EXPECT_EQ(e_item(leaf, 0), 42);
    EXPECT_EQ(std::memcmp(leaf + 512 - k.size(), k.data(), k.size()), 0);
    expect_sound(leaf);
}

TEST_F(NodeTest, EqualKeysShareOneCopy) {
    int32_t b;
    unsigned char* leaf = new_leaf(&b);
    auto lo = K("aa"), abc = K("abc"), ABC = K("ABC"), hi = K("zz");
    add(leaf, lo, 1);
    add(leaf, hi, 1);
    add(leaf, abc, 5);
    add(leaf, ABC, 2);  // equal key, lower item: goes first, shares the bytes
    ASSERT_EQ(nd_count(leaf), 4);
    EXPECT_EQ(key_at(leaf, 1), "abc") << "the stored copy is the first one";
    EXPECT_EQ(e_item(leaf, 1), 2);
    EXPECT_EQ(e_item(leaf, 2), 5);
    EXPECT_TRUE(e_shared(leaf, 1, 2));
    // One copy each of aa, zz and abc: 2 + 2 + 3 = 7 bytes.
    EXPECT_EQ(nd_key_start(leaf), 512 - 7);
    expect_sound(leaf);

    B_rmvkey_here(leaf, 2);
    EXPECT_EQ(nd_count(leaf), 3);
    EXPECT_EQ(key_at(leaf, 1), "abc") << "the other entry still refers to the bytes";
    EXPECT_EQ(nd_key_start(leaf), 512 - 7);
    expect_sound(leaf);

    // This was the last entry that referred to abc, so now its 3 bytes go too and the key area
    // starts at 508.
    B_rmvkey_here(leaf, 1);
    EXPECT_EQ(nd_count(leaf), 2);
    EXPECT_EQ(nd_key_start(leaf), 512 - 4);
    EXPECT_EQ(key_at(leaf, 0), "aa");
    EXPECT_EQ(key_at(leaf, 1), "zz");
    // Bytes 32 to 507, between the entries and the keys, must be zero again, with nothing left of
    // what was moved or removed.
    EXPECT_TRUE(all_zero(leaf + NODE_HEADER + 2 * LEAF_ENTRY, 512 - 4 - NODE_HEADER - 2 * LEAF_ENTRY));
    expect_sound(leaf);
}

TEST_F(NodeTest, ZeroLengthKeyDoesNotShareTheNextKeysBytes) {
    int32_t b;
    unsigned char* leaf = new_leaf(&b);
    auto empty = K(""), abc = K("abc"), zz = K("zz");
    add(leaf, abc, 1);
    add(leaf, empty, 9);
    add(leaf, zz, 3);
    ASSERT_EQ(nd_count(leaf), 3);
    // The empty key points to where abc starts, at 507, with length 0. Sharing therefore needs
    // equal offsets and equal lengths; by offset alone abc would seem still in use when it is
    // removed, and its bytes would stay behind.
    EXPECT_EQ(e_key_offset(leaf, 0), e_key_offset(leaf, 1)) << "same offset, different length";
    EXPECT_FALSE(e_shared(leaf, 0, 1));
    expect_sound(leaf);

    // Removing the key after the empty one must take its bytes away.
    B_rmvkey_here(leaf, 1);
    EXPECT_EQ(nd_count(leaf), 2);
    EXPECT_EQ(nd_key_start(leaf), 512 - 2);
    EXPECT_EQ(e_key_offset(leaf, 0), 512 - 2);
    EXPECT_EQ(key_at(leaf, 1), "zz");
    expect_sound(leaf);

    B_rmvkey_here(leaf, 1);
    EXPECT_EQ(nd_key_start(leaf), 512);
    // An empty key keeps a valid offset even when no key bytes are left: 512, one past the end of
    // the block.
    EXPECT_EQ(e_key_offset(leaf, 0), 512);
    EXPECT_EQ(e_key_len(leaf, 0), 0);
    expect_sound(leaf);
    B_rmvkey_here(leaf, 0);
    EXPECT_EQ(nd_count(leaf), 0);
    EXPECT_TRUE(all_zero(leaf + NODE_HEADER, 512 - NODE_HEADER));
}

TEST_F(NodeTest, LowPositionOfAnIndexNode) {
    int32_t a, c, x;
    unsigned char* leaf_a = new_leaf(&a);
    unsigned char* leaf_c = new_leaf(&c);
    auto m = K("m"), cc = K("c"), t = K("t");
    // The leaves need real keys: when a child is pushed out of the low path, its new entry is made
    // from the lowest pair found in that child.
    add(leaf_a, m, 7);
    add(leaf_c, cc, 2);
    unsigned char* idx = B_get_empty_block(tree, &x);
    // 123 is no real child. The low path is not in use while the count is -1, and the first key
    // added at position -1 replaces it.
    B_init_node(idx, 123, 0, 0, 512);
    EXPECT_EQ(nd_count(idx), -1);

    // No low path yet: the key's child becomes it and costs no entry.
    ASSERT_EQ(B_addkey_here(tree, KI(m, 7, 1, a), idx, -1), 1);
    EXPECT_EQ(nd_low_path(idx), a);
    EXPECT_EQ(nd_count(idx), 0);
    EXPECT_EQ(nd_key_start(idx), 512);

    // With a low path: the old child gets entry 0 under its own lowest pair.
    ASSERT_EQ(B_addkey_here(tree, KI(cc, 2, 1, c), idx, -1), 1);
    EXPECT_EQ(nd_low_path(idx), c);
    ASSERT_EQ(nd_count(idx), 1);
    EXPECT_EQ(key_at(idx, 0), "m");
    EXPECT_EQ(e_item(idx, 0), 7);
    EXPECT_EQ(e_subtree(idx, 0), a);
    expect_sound(idx);

    add(idx, t, 1, 99);
    EXPECT_EQ(nd_count(idx), 2);
    B_rmvkey_here(idx, -1);  // entry 0's child becomes the low path
    EXPECT_EQ(nd_low_path(idx), a);
    ASSERT_EQ(nd_count(idx), 1);
    EXPECT_EQ(key_at(idx, 0), "t");
    expect_sound(idx);
    // The key t goes with its entry and its child number moves to the low path, so the count falls
    // to 0 while one child remains.
    B_rmvkey_here(idx, -1);
    EXPECT_EQ(nd_low_path(idx), 99);
    EXPECT_EQ(nd_count(idx), 0);
    B_rmvkey_here(idx, -1);
    EXPECT_EQ(nd_count(idx), -1) << "the node loses its low path";
    EXPECT_TRUE(all_zero(idx + NODE_HEADER, 512 - NODE_HEADER));
}

TEST_F(NodeTest, SubTreeAndLowPathNavigation) {
    int32_t a, b2, c, x, top;
    unsigned char* la = new_leaf(&a);
    unsigned char* lb = new_leaf(&b2);
    unsigned char* lc = new_leaf(&c);
    auto ka = K("a"), km = K("m"), kt = K("t");
    add(la, ka, 1);
    add(lb, km, 5);
    add(lc, kt, 1);
    // Leaf a lies below m/5, b2 starts at m/5 and c at t/1. The root above has a low path and no
    // entries.
    unsigned char* idx = new_index(&x, a);
    add(idx, km, 5, b2);
    add(idx, kt, 1, c);
    unsigned char* root = new_index(&top, x);
    struct Case {
        std::string key;
        int32_t item, child;
        int pos;
    };
    // The child belongs to the last entry not above the pair sought, or is the low path, at
    // position -1, when there is none. So m/4 goes to a while m/5 itself goes to b2, and "0" gets
    // a although it sorts below everything stored there.
    const Case cases[] = {
        {"0", 0, a, -1}, {"m", 4, a, -1}, {"m", 5, b2, 0}, {"p", 0, b2, 0}, {"t", 1, c, 1}, {"zz", 0, c, 1},
    };
    for (const auto& cs : cases) {
        auto key = K(cs.key);
        int pos = -9;
        EXPECT_EQ(B_loc_subtree(tree, KI(key, cs.item), x, &pos), cs.child) << cs.key;
        EXPECT_EQ(pos, cs.pos) << cs.key;
    }
    int32_t leaf = 0;
    ASSERT_EQ(B_loc_low_blk(tree, top, &leaf), 1);
    EXPECT_EQ(leaf, a);
    ASSERT_EQ(B_loc_low_blk(tree, c, &leaf), 1);
    EXPECT_EQ(leaf, c) << "a leaf is its own leftmost leaf";

    int result = 9;
    auto k0 = K("0");
    // The pair is compared with the lowest pair below the root's low path, here a/1, found two
    // levels down.
    ASSERT_EQ(B_cmp_low_path(tree, KI(k0, 0), root, &result), 1);
    EXPECT_EQ(result, -1);
    ASSERT_EQ(B_cmp_low_path(tree, KI(ka, 1), root, &result), 1);
    EXPECT_EQ(result, 0);
    ASSERT_EQ(B_cmp_low_path(tree, KI(km, 0), root, &result), 1);
    EXPECT_EQ(result, 1);
    // The same pair gave 1 a moment ago; without a low path it counts as lower, which fits adding
    // the first child at position -1.
    nd_set_count(root, -1);
    ASSERT_EQ(B_cmp_low_path(tree, KI(km, 0), root, &result), 1);
    EXPECT_EQ(result, -1) << "no low path yet";

    int32_t v = 0;
    nd_set_right(la, b2);
    ASSERT_EQ(B_get_right(tree, a, &v), 1);
    EXPECT_EQ(v, b2);
    ASSERT_EQ(B_get_low_path(tree, x, &v), 1);
    EXPECT_EQ(v, a);
    ASSERT_EQ(B_fix_left(tree, c, b2), 1);
    EXPECT_EQ(nd_left(lc), b2);
    // The dirty mark matters as much as the link: it tells the pool that the block has to be
    // written back.
    EXPECT_EQ(buffer_of(lc)->dirty, 1);
    (void)lb;
}

TEST_F(NodeTest, NavigationFailuresSetTheirContext) {
    int32_t far = 50;  // past the end of the file
    int32_t v;
    int pos;
    auto k = K("k");
    EXPECT_EQ(B_loc_subtree(tree, KI(k, 0), far, &pos), -1);
    EXPECT_EQ(cberrcode(), 6);
    EXPECT_EQ(cbconcode(), 30);
    // Each function meets the same failed read and reports the same error, so the context code is
    // what tells them apart.
    for (auto [fn, con] : std::vector<std::pair<int (*)(tree_handle*, int32_t, int32_t*), int>>{
             {B_loc_low_blk, 31}, {B_get_low_path, 24}, {B_get_right, 39}}) {
        EXPECT_EQ(fn(tree, far, &v), -1);
        EXPECT_EQ(cberrcode(), 6);
        EXPECT_EQ(cbconcode(), con);
    }
    EXPECT_EQ(B_fix_left(tree, far, 1), -1);
    EXPECT_EQ(cbconcode(), 33);
}

TEST_F(NodeTest, KeySpaceAndFit) {
    int32_t b;
    unsigned char* leaf = new_leaf(&b);
    auto k10 = K("kkkkkkkkkk"), k20 = K("mmmmmmmmmmmmmmmmmmmm"), K10 = K("KKKKKKKKKK");
    add(leaf, k10, 1);
    add(leaf, K10, 2);  // shares with k10
    add(leaf, k20, 1);
    struct Space {
        int first, last, bytes;
    };
    // An entry costs 8 bytes and a shared key is paid for once: 0..1 is 16 + 10. The range 1..2
    // still pays for those ten bytes although entry 0, outside the range, uses them too. Position
    // -1 adds nothing here, and a range that ends before it starts costs 0.
    for (const Space& s : {Space{0, 2, 3 * 8 + 30}, Space{0, 1, 2 * 8 + 10}, Space{1, 2, 2 * 8 + 30},
                           Space{2, 2, 8 + 20}, Space{-1, 0, 8 + 10}, Space{2, 1, 0}})
        EXPECT_EQ(B_calc_key_space(leaf, s.first, s.last), s.bytes) << s.first << ".." << s.last;

    // A 434-byte key fills the node exactly: 54 + 8 + 434 = 496 bytes.
    std::vector<unsigned char> big(434, 'z');
    add(leaf, big, 1);
    ASSERT_EQ(NODE_HEADER + 4 * LEAF_ENTRY + (512 - nd_key_start(leaf)), 512);
    auto k0 = K("");
    std::vector<unsigned char> big_again(434, 'z'), too_big(435, 'z'), same(434, 'Z');
    struct Fit {
        const char* what;
        const std::vector<unsigned char>* key;
        int pos, first, last, want;
    };
    // The range names the entries that would stay beside the new key. With 0..2, entry 3 cannot
    // lend its bytes, so the 434-byte key needs 442, just what 496 - 54 leaves. With 1..3, leaving
    // out entry 0 frees its 8 bytes but not the key it shares with entry 1; that is enough for a
    // key that shares with entry 3.
    const Fit fits[] = {
        {"an empty key still needs its entry", &k0, 0, 0, 3, 0},
        {"a shared key still needs its entry", &K10, 1, 0, 3, 0},
        {"without entry 3, exactly 442 bytes are free", &big_again, 3, 0, 2, 1},
        {"one byte more does not fit", &too_big, 3, 0, 2, 0},
        {"equal to entry 3 (before pos): 8 bytes, 8 free", &same, 4, 1, 3, 1},
        {"equal to entry 3 (at pos): 8 bytes, 8 free", &same, 3, 1, 3, 1},
    };
    for (const auto& f : fits)
        EXPECT_EQ(B_key_fit(tree, KI(*f.key, 9), leaf, f.pos, f.first, f.last), f.want) << f.what;
    expect_sound(leaf);
}

TEST_F(NodeTest, LongestKeyFitsAnEmptyIndexNode) {
    int32_t x;
    unsigned char* idx = new_index(&x, 5);
    std::vector<unsigned char> k484(484, 'q'), k485(485, 'q');
    // The range 0..-1 is empty. An index entry takes 12 bytes, so 16 + 12 + 484 = 512 fills the
    // block exactly.
    EXPECT_EQ(B_key_fit(tree, KI(k484, 1), idx, 0, 0, -1), 1);
    EXPECT_EQ(B_key_fit(tree, KI(k485, 1), idx, 0, 0, -1), 0);
    EXPECT_EQ(B_is_key_valid(485), 0) << "refused before it reaches a node";
}

TEST_F(NodeTest, DuplicateTests) {
    int32_t b;
    unsigned char* leaf = new_leaf(&b);
    auto kb = K("b"), kd = K("d"), kD = K("D"), kc = K("c");
    add(leaf, kb, 1);
    add(leaf, kd, 1);
    struct Case {
        const std::vector<unsigned char>* key;
        int pos;
        int16_t dups;
        int dup_error, k_dup;
        uint16_t offset_of;  // entry whose offset is reported
    };
    // An equal key is looked for on both sides of the position: D at 1 meets d there, and D at 2
    // meets it just before. c at 1 lies between b and d and matches neither. In the second row
    // duplicates are allowed, so the error goes away, but the match is still reported with the
    // offset of the stored bytes.
    const Case cases[] = {
        {&kD, 1, 0, 1, 1, 1}, {&kD, 1, 1, 0, 1, 1}, {&kD, 2, 0, 1, 1, 1},
        {&kc, 1, 0, 0, 0, 0}, {&kb, 0, 0, 1, 1, 0}, {&kb, 1, 0, 1, 1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(B_is_dup_error(tree, KI(*c.key, 5, c.dups), leaf, c.pos), c.dup_error);
        uint16_t off = 0;
        EXPECT_EQ(B_is_k_info_dup(tree, KI(*c.key, 5, c.dups), leaf, c.pos, &off), c.k_dup);
        if (c.k_dup) {
            EXPECT_EQ(off, e_key_offset(leaf, c.offset_of));
        }
    }
}

}  // namespace
