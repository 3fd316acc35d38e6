// Overflow steps on hand-built nodes: making a sibling and moving entries
// into it, with shared copies and with nothing left behind.
#include "cbcheck.h"
#include "cbt_fixture.h"
#include "insert.h"

using namespace cbt;

namespace {

// Each test works on a fresh tree with 512-byte nodes, fills nodes through leaf() or B_init_node
// and add(), and calls the overflow steps directly rather than through an insertion.
// B_make_sibling has to come first, since it links in the right neighbour that B_move_right then
// fills with the given number of entries from the node's right end. The tests read the results
// from the raw node fields, and reach the new node by following nd_right with get_blk, pairing
// that with rlse_blk.
class OverflowTest : public CbtTest {
protected:
    // A fatal failure here keeps the test body from running, so the tests can use tree without
    // checking it. The 512 must match the size given to B_init_leaf, B_init_node and
    // check_node_layout.
    void SetUp() override {
        CbtTest::SetUp();
        ASSERT_EQ(cbinit(18, 512), 1);
        tree = cbcreate(path("O.NDX").c_str(), nullptr, 512);
        ASSERT_NE(tree, nullptr);
    }
    unsigned char* leaf(int32_t* b, int32_t left = 0, int32_t right = 0) {
        unsigned char* n = B_get_empty_block(tree, b);
        B_init_leaf(n, left, right, 512);
        return n;
    }
    // B_key_info_loc must run first, as it sets the position at which B_addkey_here inserts. The
    // function returns void because ASSERT_EQ needs that; a failure ends only this helper, not the
    // calling test.
    void add(unsigned char* node, const std::vector<unsigned char>& key, int32_t item, int32_t subtree = 0) {
        int pos;
        B_key_info_loc(tree, KI(key, item, 1, subtree), node, &pos);
        ASSERT_EQ(B_addkey_here(tree, KI(key, item, 1, subtree), node, pos), 1);
    }
    void expect_sound(const unsigned char* node) {
        auto v = check_node_layout(node, 512, cbkeycmp);
        EXPECT_TRUE(v.empty()) << first_of(v);
    }
    // Uses the stored length, so a key needs no terminating zero.
    static std::string key_at(const unsigned char* n, int i) {
        return std::string(reinterpret_cast<const char*>(e_key(n, i)), static_cast<size_t>(e_key_len(n, i)));
    }
    tree_handle* tree = nullptr;
};

TEST_F(OverflowTest, SiblingLinks) {
    int32_t a, b;
    unsigned char* la = leaf(&a);
    unsigned char* lb = leaf(&b, a);
    nd_set_right(la, b);
    // The leaves were linked by hand, so last_leaf is set by hand too; the checks below depend on
    // b being the rightmost leaf.
    tree->ctl->last_leaf = b;
    // A node with a right neighbour: the neighbour points back at the new one.
    ASSERT_EQ(B_make_sibling(tree, a, la), 1);
    int32_t n1 = nd_right(la);
    EXPECT_EQ(n1, 3);
    EXPECT_EQ(nd_left(lb), n1);
    unsigned char* s1 = get_blk(tree->ctl->file, n1);
    EXPECT_EQ(nd_left(s1), a);
    EXPECT_EQ(nd_right(s1), b);
    EXPECT_EQ(tree->ctl->last_leaf, b);
    // The rightmost leaf: last_leaf moves to the new one.
    ASSERT_EQ(B_make_sibling(tree, b, lb), 1);
    EXPECT_EQ(tree->ctl->last_leaf, nd_right(lb));
    // The rightmost index node: neither changes.
    int32_t x;
    unsigned char* idx = B_get_empty_block(tree, &x);
    B_init_node(idx, a, 0, 0, 512);
    // Zero means a valid low path and no keyed entries, unlike the -1 expected below of a sibling
    // that has no low path yet.
    nd_set_count(idx, 0);
    int32_t last = tree->ctl->last_leaf;
    ASSERT_EQ(B_make_sibling(tree, x, idx), 1);
    EXPECT_EQ(tree->ctl->last_leaf, last);
    unsigned char* s3 = get_blk(tree->ctl->file, nd_right(idx));
    EXPECT_EQ(nd_count(s3), -1) << "no low path of its own yet";
    EXPECT_EQ(nd_low_path(s3), a) << "a placeholder, never the leaf mark";
    rlse_blk(tree->ctl->file, s1);
    rlse_blk(tree->ctl->file, s3);
}

TEST_F(OverflowTest, MovingLeafEntriesKeepsSharedCopiesOnBothSides) {
    int32_t a;
    unsigned char* la = leaf(&a);
    auto k1 = K("apple"), k2 = K("kiwi"), k3 = K("KIWI"), k4 = K("plum");
    add(la, k1, 1);
    add(la, k2, 2);
    add(la, k3, 3);  // shares with kiwi/2
    add(la, k4, 4);
    // Without this sharing the move would not have to split a shared copy between two nodes.
    ASSERT_TRUE(e_shared(la, 1, 2));
    ASSERT_EQ(B_make_sibling(tree, a, la), 1);
    ASSERT_EQ(B_move_right(tree, a, 2), 1);  // kiwi/3 and plum move
    unsigned char* s = get_blk(tree->ctl->file, nd_right(la));
    ASSERT_EQ(nd_count(la), 2);
    ASSERT_EQ(nd_count(s), 2);
    EXPECT_EQ(key_at(la, 1), "kiwi");
    // The entry was added as "KIWI" but reads "kiwi", the spelling stored first.
    EXPECT_EQ(key_at(s, 0), "kiwi") << "the shared copy is present in both nodes";
    EXPECT_EQ(e_item(s, 0), 3);
    EXPECT_EQ(key_at(s, 1), "plum");
    // Key bytes fill the node from its end: apple and kiwi take 5 + 4 = 9 here, kiwi and plum 4 +
    // 4 = 8 in the sibling.
    EXPECT_EQ(nd_key_start(la), 512 - 9);
    EXPECT_EQ(nd_key_start(s), 512 - 8);
    expect_sound(la);
    expect_sound(s);
    rlse_blk(tree->ctl->file, s);
}

TEST_F(OverflowTest, IndexMoveDropsTheFirstMovedKeyAndCanLeaveNoEntry) {
    int32_t x;
    unsigned char* idx = B_get_empty_block(tree, &x);
    B_init_node(idx, 100, 0, 0, 512);
    nd_set_count(idx, 0);
    std::vector<std::vector<unsigned char>> keys{K("bb"), K("dddd"), K("ff"), K("hhh")};
    for (int i = 0; i < 4; ++i) add(idx, keys[static_cast<size_t>(i)], i, 101 + i);
    ASSERT_EQ(B_make_sibling(tree, x, idx), 1);
    // All four entries leave: the first one's sub-tree becomes the new
    // node's low path, and the node keeps only its own low path.
    ASSERT_EQ(B_move_right(tree, x, 4), 1);
    unsigned char* s = get_blk(tree->ctl->file, nd_right(idx));
    EXPECT_EQ(nd_count(idx), 0);
    EXPECT_EQ(nd_low_path(idx), 100);
    EXPECT_EQ(nd_key_start(idx), 512);
    // Vacated entries and key bytes must be cleared, not merely left out of the count.
    for (int i = NODE_HEADER; i < 512; ++i) ASSERT_EQ(idx[i], 0) << "offset " << i;
    EXPECT_EQ(nd_low_path(s), 101);
    ASSERT_EQ(nd_count(s), 3);
    EXPECT_EQ(key_at(s, 0), "dddd");
    EXPECT_EQ(e_subtree(s, 0), 102);
    EXPECT_EQ(key_at(s, 2), "hhh");
    // dddd, ff and hhh take 4 + 2 + 3 = 9 bytes; bb is gone, because a low path carries no key.
    EXPECT_EQ(nd_key_start(s), 512 - 9);
    expect_sound(s);
    rlse_blk(tree->ctl->file, s);
}

TEST_F(OverflowTest, MovingOnlyTheLowPathEntry) {
    int32_t x;
    unsigned char* idx = B_get_empty_block(tree, &x);
    B_init_node(idx, 100, 0, 0, 512);
    nd_set_count(idx, 0);
    auto a = K("aa"), z = K("zzz");
    add(idx, a, 1, 101);
    add(idx, z, 2, 102);
    ASSERT_EQ(B_make_sibling(tree, x, idx), 1);
    ASSERT_EQ(B_move_right(tree, x, 1), 1);
    unsigned char* s = get_blk(tree->ctl->file, nd_right(idx));
    // Only zzz moves, so its sub-tree 102 becomes the low path and its key is dropped, leaving the
    // sibling valid with a count of 0.
    EXPECT_EQ(nd_low_path(s), 102);
    EXPECT_EQ(nd_count(s), 0);
    EXPECT_EQ(nd_key_start(s), 512) << "no key bytes copied";
    EXPECT_EQ(nd_count(idx), 1);
    // Only the two bytes of aa remain: 512 - 2 = 510.
    EXPECT_EQ(nd_key_start(idx), 510);
    expect_sound(idx);
    expect_sound(s);
    rlse_blk(tree->ctl->file, s);
}

}  // namespace
