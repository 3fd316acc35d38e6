// Key insertion: the first key, duplicates, descent, and the shape of small
// trees whose every byte can be reasoned out.
#include "cbt_fixture.h"
#include "insert.h"
#include "nodex_compare.h"

using namespace cbt;

namespace {

// Runs key insertion through a real index file and reads the file back to see what each step did
// to the blocks. A test calls open() first, which sets up the pool and the tree that the later
// calls work on; keys go in, a flush or close brings the blocks to the file, and load() gives an
// image whose nodes are examined entry by entry. The order of insertions matters, since it decides
// which leaves fill, shift and split.
class InsertTest : public CbtTest {
protected:
    // Has to run before the fixture's tree is used, and again after cbt_reset(). The pool gets 18
    // buffers of 512 bytes. A null comparison gives the case-blind order that the name tests rely
    // on.
    void open(key_compare_fn cmp = nodex_compare) {
        ASSERT_EQ(cbinit(18, 512), 1);
        lib.verify_resync = true;
        file = path("T.NDX");
        tree = cbcreate(file.c_str(), cmp, 512);
        ASSERT_NE(tree, nullptr);
        this->cmp = cmp;
    }
    void expect_sound() {
        auto v = flushed_violations(tree, file, cmp);
        EXPECT_TRUE(v.empty()) << first_of(v);
    }
    const unsigned char* block(const index_image& img, int32_t b) { return img.block(b); }

    std::string file;
    tree_handle* tree = nullptr;
    key_compare_fn cmp = nullptr;
};

// The 6-byte key goes to the very end of the block, so its offset and the start of the key area
// are both 512 - 6 = 506. A leaf has -1 where an index node keeps its low path.
TEST_F(InsertTest, FirstKeyMakesBlock1TheRootLeaf) {
    open();
    ASSERT_EQ(insert(tree, addr_key(1, 100, 0), 0), 1);
    ASSERT_EQ(cbclose(tree), 1);
    auto img = load(file);
    EXPECT_EQ(img.bytes.size(), 1024u);
    EXPECT_EQ(img.root, 1);
    EXPECT_EQ(img.first_leaf, 1);
    EXPECT_EQ(img.last_leaf, 1);
    EXPECT_EQ(img.last_block, 1);
    EXPECT_EQ(img.depth, 1);
    EXPECT_EQ(img.parity, 0x0201);
    const unsigned char* leaf = img.block(1);
    EXPECT_EQ(nd_low_path(leaf), -1);
    EXPECT_EQ(nd_count(leaf), 1);
    EXPECT_EQ(nd_key_start(leaf), 506);
    EXPECT_EQ(e_key_offset(leaf, 0), 506);
    EXPECT_EQ(e_key_len(leaf, 0), 6);
    EXPECT_EQ(e_item(leaf, 0), 0);
    EXPECT_TRUE(check_index(img, nodex_compare).empty());
}

TEST_F(InsertTest, DuplicateIsRefusedBeforeAnythingChanges) {
    open();
    for (int n = 1; n <= 40; ++n) ASSERT_EQ(insert(tree, addr_key(1, 100, n), n * 10), 1);
    ASSERT_EQ(cbflush(tree), 1);
    // Taken after a flush, so the second flush below would show any block that the refused
    // insertion had changed.
    auto before = read_file(file);
    EXPECT_EQ(insert(tree, addr_key(1, 100, 7), 999), -1);
    EXPECT_EQ(cberrcode(), 17);
    EXPECT_EQ(cbconcode(), 21);
    EXPECT_EQ(cbfcncode(), 14);
    testing::internal::CaptureStdout();
    cbprterr();
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "context: inserting key into node, function: cbinsert\nduplicate key not allowed\n");
    ASSERT_EQ(cbflush(tree), 1);
    EXPECT_EQ(read_file(file), before);
}

// The equal key can stand as the first entry of the next leaf when the new
// item sorts below its item: the new pair's place is then the end of the
// leaf before, where its neighbours differ.  It is refused all the same.
TEST_F(InsertTest, EqualKeyFirstInTheNextLeafIsRefusedToo) {
    open();
    // Key 36 splits the full leaf into 18 and 18, so the second leaf starts with key 19, item
    // 1019. Item -1 sorts below 1019, which sends the new pair left of the root's entry and behind
    // key 18.
    for (int n = 1; n <= 40; ++n) ASSERT_EQ(insert(tree, addr_key(1, 100, n), 1000 + n), 1);
    ASSERT_EQ(cbflush(tree), 1);
    auto img = load(file);
    ASSERT_EQ(img.depth, 2);
    const unsigned char* first = img.block(img.first_leaf);
    ASSERT_NE(nd_right(first), 0);
    const unsigned char* second = img.block(nd_right(first));
    const int16_t node = le::get16s(e_key(second, 0) + 4);  // the address key's node word
    // A check confined to the first leaf would see key 18 alone and let the duplicate in.
    ASSERT_EQ(insert(tree, addr_key(1, 100, node), -1), -1) << "node " << node;
    EXPECT_EQ(cberrcode(), 17);
    EXPECT_EQ(cbconcode(), 21);
    ASSERT_EQ(cbflush(tree), 1);
    EXPECT_EQ(read_file(file), img.bytes) << "nothing changed";
    // With duplicates allowed the same pair is stored, at the end of the
    // first leaf, ordered before the equal key's other item.
    ASSERT_EQ(insert(tree, addr_key(1, 100, node), -1, 1), 1);
    expect_sound();
}

TEST_F(InsertTest, NamesEqualWithoutCaseKeepTheFirst) {
    open(nullptr);
    ASSERT_EQ(insert(tree, K("Public, John Q"), 22), 1);
    EXPECT_EQ(insert(tree, K("PUBLIC, JOHN Q"), 500), -1);
    EXPECT_EQ(cberrcode(), 17);
    auto img = load((cbflush(tree), file));
    auto k = K("public, john q");
    EXPECT_EQ(lookup_index(img, k.data(), static_cast<int16_t>(k.size()), cbkeycmp), (std::vector<int32_t>{22}));
}

TEST_F(InsertTest, DuplicatesFlagOrdersEqualKeysByItem) {
    open(nullptr);
    ASSERT_EQ(insert(tree, K("Smith"), 30, 1), 1);
    ASSERT_EQ(insert(tree, K("smith"), 10, 1), 1);
    ASSERT_EQ(insert(tree, K("SMITH"), 20, 1), 1);
    // The flag allows equal keys but not equal pairs: this key already stands with item 20, which
    // has an error code of its own.
    EXPECT_EQ(insert(tree, K("Smith"), 20, 1), -1);
    EXPECT_EQ(cberrcode(), 18);
    EXPECT_EQ(cbconcode(), 21);
    ASSERT_EQ(cbflush(tree), 1);
    auto img = load(file);
    const unsigned char* leaf = img.block(1);
    ASSERT_EQ(nd_count(leaf), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(e_item(leaf, i), 10 * (i + 1));
    EXPECT_TRUE(e_shared(leaf, 0, 1) && e_shared(leaf, 1, 2));
    EXPECT_EQ(nd_key_start(leaf), 512 - 5) << "one copy of the bytes";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e_key(leaf, 0)), 5), "Smith") << "the first copy stays";
    expect_sound();
}

TEST_F(InsertTest, KeyLengthLimit) {
    open(nullptr);
    // Planted values show that the length check returns without touching the codes.
    lib.errcode = 3;
    lib.concode = 7;
    std::vector<unsigned char> k485(485, 'x'), k484(484, 'x');
    EXPECT_EQ(insert(tree, k485, 1), -1);
    EXPECT_EQ(cberrcode(), 3) << "left as it was";
    EXPECT_EQ(cbconcode(), 7);
    EXPECT_EQ(insert(tree, k484, 1), 1);
    // The 484-byte key leaves 512 - 16 - 8 - 484 = 4 bytes free, and even an empty key needs an
    // 8-byte entry, so this insertion splits the leaf.
    EXPECT_EQ(insert(tree, K(""), 2), 1);
    expect_sound();
}

TEST_F(InsertTest, DeadHandleIsRefused) {
    open();
    tree_handle* dead = tree;
    ASSERT_EQ(cbclose(tree), 1);
    EXPECT_EQ(insert(dead, addr_key(1, 1, 1), 0), -1);
    EXPECT_EQ(cberrcode(), 15);
    EXPECT_EQ(cbconcode(), 10);
    EXPECT_EQ(cbfcncode(), 14);
}

// A leaf has 512 - 16 = 496 bytes for entries of 8 bytes and their keys. A 6-byte key takes 14, so
// 35 fit (490); an 8-byte key takes 16, so exactly 31 fit (496).
TEST_F(InsertTest, LeafCapacitiesAndTheFirstSplit) {
    struct Case {
        int key_words;  // 3 for nodes, 4 for points
        int capacity;
    };
    for (const Case& c : {Case{3, 35}, Case{4, 31}}) {
        cbt_reset();
        open();
        auto key = [&](int n) { return c.key_words == 3 ? addr_key(1, 100, n) : addr_key(1, 100, 5, n); };
        for (int n = 0; n < c.capacity; ++n) ASSERT_EQ(insert(tree, key(n), n), 1);
        EXPECT_EQ(tree->ctl->depth, 1) << c.capacity << " keys fill one leaf";
        EXPECT_EQ(tree->ctl->last_block, 1);
        // Cleared so that the 23 seen below must come from the next insertion.
        lib.concode = 0;
        ASSERT_EQ(insert(tree, key(c.capacity), c.capacity), 1);
        EXPECT_EQ(tree->ctl->depth, 2);
        EXPECT_EQ(cbconcode(), 23) << "a block was made, and the context stays";
        EXPECT_EQ(cberrcode(), 0);
        ASSERT_EQ(cbflush(tree), 1);
        auto img = load(file);
        EXPECT_EQ(img.root, 3);
        EXPECT_EQ(img.first_leaf, 1);
        EXPECT_EQ(img.last_leaf, 2);
        // For 35 keys this is 36 / 2 = 18: items 0 to 17 stay in block 1, and 18 to 35 move to
        // block 2, whose lowest pair is then item 18.
        int half = (c.capacity + 1) / 2;
        EXPECT_EQ(nd_count(img.block(1)), half);
        EXPECT_EQ(nd_count(img.block(2)), c.capacity + 1 - half);
        const unsigned char* root = img.block(3);
        EXPECT_EQ(nd_low_path(root), 1);
        ASSERT_EQ(nd_count(root), 1);
        EXPECT_EQ(e_subtree(root, 0), 2);
        EXPECT_EQ(e_item(root, 0), half) << "the lowest pair of the new leaf";
        auto k = key(half);
        EXPECT_EQ(nodex_compare(e_key(root, 0), e_key_len(root, 0), k.data(), static_cast<int16_t>(k.size())), 0);
        EXPECT_TRUE(check_index(img, nodex_compare).empty()) << first_of(check_index(img, nodex_compare));
        ASSERT_EQ(cbclose(tree), 1);
    }
}

TEST_F(InsertTest, RightmostLeafShiftsIntoItsLeftSibling) {
    open();
    for (int n = 0; n < 36 + 17; ++n) ASSERT_EQ(insert(tree, addr_key(1, 100, n), n), 1);
    // Leaves of 18 and 35: the rightmost is full and cannot shift right.
    ASSERT_EQ(cbflush(tree), 1);
    EXPECT_EQ(nd_count(load(file).block(1)), 18);
    EXPECT_EQ(nd_count(load(file).block(2)), 35);
    // The full right leaf hands its lowest entry to the left one for each new key. At n = 53 the
    // left leaf grows to 19 and the right one starts at item 53 - 34 = 19; at n = 69 both hold 35.
    for (int n = 53; n < 53 + 17; ++n) {
        ASSERT_EQ(insert(tree, addr_key(1, 100, n), n), 1);
        ASSERT_EQ(cbflush(tree), 1);
        auto img = load(file);
        EXPECT_EQ(img.last_block, 3) << "no split while the left sibling takes keys";
        EXPECT_EQ(nd_count(img.block(1)), 18 + (n - 52));
        EXPECT_EQ(nd_count(img.block(2)), 35);
        EXPECT_EQ(e_item(img.block(3), 0), n - 34) << "the parent entry follows the new lowest pair";
        EXPECT_TRUE(check_index(img, nodex_compare).empty());
    }
    // Both full now: the next key splits the rightmost leaf.
    ASSERT_EQ(insert(tree, addr_key(1, 100, 70), 70), 1);
    EXPECT_EQ(tree->ctl->last_block, 4);
    expect_sound();
}

TEST_F(InsertTest, LowestKeyGoesToTheFirstLeafWithoutIndexChanges) {
    open();
    for (int n = 10; n < 51; ++n) ASSERT_EQ(insert(tree, addr_key(1, 100, n), n), 1);  // leaves of 18 and 23
    ASSERT_EQ(cbflush(tree), 1);
    auto before = load(file);
    ASSERT_EQ(insert(tree, addr_key(1, 100, 1), 1), 1);
    ASSERT_EQ(cbflush(tree), 1);
    auto after = load(file);
    const unsigned char* first = after.block(after.first_leaf);
    EXPECT_EQ(e_item(first, 0), 1);
    const unsigned char* r0 = before.block(before.root);
    const unsigned char* r1 = after.block(after.root);
    EXPECT_TRUE(std::equal(r0, r0 + 512, r1)) << "the leftmost path holds no keys";
    expect_sound();
}

TEST_F(InsertTest, IndexSplitsAndFourLevels) {
    open();
    int n = 0;
    // The loop ends on the depth, so the test does not depend on how many keys four levels take.
    // The two key parts keep the keys rising with n.
    while (tree->ctl->depth < 4) {
        ASSERT_EQ(insert(tree, addr_key(1, n / 1000, n % 1000), n), 1);
        ++n;
    }
    expect_sound();
    auto img = load(file);
    std::vector<index_pair> pairs;
    std::string err;
    ASSERT_TRUE(walk_index(img, &pairs, &err));
    ASSERT_EQ(pairs.size(), static_cast<size_t>(n));
    // Items were numbered in key order, so a pair lost, doubled or misplaced by a split shows up
    // as a mismatch.
    for (int i = 0; i < n; ++i) ASSERT_EQ(pairs[static_cast<size_t>(i)].item, i);
}

TEST_F(InsertTest, IndexSplitMovesTheFirstMovedSubTreeToTheLowPath) {
    open();
    int n = 0;
    while (tree->ctl->depth < 3) {
        ASSERT_EQ(insert(tree, addr_key(1, n / 500, n % 500), n), 1);
        ++n;
    }
    expect_sound();
    auto img = load(file);
    const unsigned char* root = img.block(img.root);
    ASSERT_EQ(nd_count(root), 1);
    const unsigned char* a = img.block(nd_low_path(root));
    const unsigned char* b = img.block(e_subtree(root, 0));
    ASSERT_FALSE(nd_is_leaf(a));
    ASSERT_FALSE(nd_is_leaf(b));
    EXPECT_EQ(nd_right(a), e_subtree(root, 0));
    // b's low path is the leaf after a's last child, and its key went up.
    int32_t a_last = e_subtree(a, nd_count(a) - 1);
    EXPECT_EQ(nd_right(img.block(a_last)), nd_low_path(b));
    const unsigned char* low_leaf = img.block(nd_low_path(b));
    // Items are unique here, so comparing items is enough to tell which key went up.
    EXPECT_EQ(e_item(root, 0), e_item(low_leaf, 0));
    for (const unsigned char* x : {a, b})
        for (int i = 0; i < nd_count(x); ++i) EXPECT_NE(e_item(x, i), e_item(root, 0)) << "the key is dropped below";
}

TEST_F(InsertTest, RootSplitWhileTheNewRootIsFilled) {
    open(nullptr);
    // Two 240-byte keys fill the root leaf; a 484-byte key between them fits
    // neither half, so the top level ends with three leaves.  The new root
    // takes the long key's entry and must split for the third leaf.
    std::vector<unsigned char> a(240, 'a'), b(484, 'b'), c(240, 'c');
    // Two entries take 2 * (8 + 240) = 496 bytes, the whole leaf. The long key with its entry
    // takes 492, and the 4 bytes left can hold no other entry.
    ASSERT_EQ(insert(tree, a, 1), 1);
    ASSERT_EQ(insert(tree, c, 3), 1);
    EXPECT_EQ(tree->ctl->depth, 1);
    ASSERT_EQ(insert(tree, b, 2), 1);
    EXPECT_EQ(tree->ctl->depth, 3);
    // Three leaves, two index nodes and the root above them. The entry for leaf b takes 12 + 484 =
    // 496 bytes and fills an index node alone, which is why the entry for leaf c cannot join it.
    EXPECT_EQ(tree->ctl->last_block, 6);
    expect_sound();
    auto img = load(file);
    const unsigned char* top = img.block(img.root);
    ASSERT_EQ(nd_count(top), 1);
    const unsigned char* left = img.block(nd_low_path(top));
    const unsigned char* right = img.block(e_subtree(top, 0));
    EXPECT_EQ(nd_count(left), 1) << "low path leaf a, entry for leaf b";
    EXPECT_EQ(nd_count(right), 0) << "only a low path: leaf c";
    EXPECT_EQ(e_item(top, 0), 3);
}

TEST_F(InsertTest, HandlePositionsFollowTheirKeys) {
    open();
    for (int n = 0; n < 35; ++n) ASSERT_EQ(insert(tree, addr_key(1, 100, n), n), 1);
    tree->cur_block = 1;
    tree->cur_index = 30;
    tree->mark_block = 1;
    tree->mark_index = 3;
    // Entry 30 moves to the new leaf and becomes 30 - 18 = 12 there; entry 3 is below the split
    // and stays.
    ASSERT_EQ(insert(tree, addr_key(1, 100, 35), 35), 1);  // split at 18
    EXPECT_EQ(tree->cur_block, 2);
    EXPECT_EQ(tree->cur_index, 12);
    EXPECT_EQ(tree->mark_block, 1);
    EXPECT_EQ(tree->mark_index, 3);
    ASSERT_EQ(insert(tree, addr_key(1, 99, 0), -1), 1);  // lowest: position 0 of leaf 1
    EXPECT_EQ(tree->mark_index, 4);
    for (int n = 36; n < 53; ++n) ASSERT_EQ(insert(tree, addr_key(1, 100, n), n), 1);
    tree->cur_block = 2;
    tree->cur_index = 5;
    // Leaf 2 is full with items 18 to 52, while leaf 1 has room at 19 entries. Losing its entry 0
    // moves the rest down by one, so position 4 now names the key that 5 named.
    ASSERT_EQ(insert(tree, addr_key(1, 100, 53), 53), 1);  // leaf 2 gives its entry 0 to leaf 1
    EXPECT_EQ(tree->cur_block, 2);
    EXPECT_EQ(tree->cur_index, 4);
}

}  // namespace
