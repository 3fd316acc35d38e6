// The index checker and reader: a sound file passes, and each deliberate
// corruption is reported.
#include <functional>

#include "bytes.h"
#include "cbcheck.h"
#include "cbt_fixture.h"

using namespace cbt;

namespace {

// Builds a small two-level index by hand and uses it as the known sound file for the checker and
// the reader. The file is written through the library, closed, and read back as bytes; each
// corruption then patches a copy of those bytes and expects a certain message. The checker returns
// a list of messages, empty for a sound file, and the tests search it for a piece of text, so
// further messages caused by the same damage do no harm. The last test works on a single node and
// on files that cannot be loaded.
class CheckTest : public CbtTest {
protected:
    // Three leaves under one root, built with the node edits:
    //   block 1: alpha/1 beta/2    block 2: delta/4 echo/5    block 3: golf/7 hotel/8
    //   block 4: root, low_path 1, entries delta/4 -> 2, golf/7 -> 3
    std::string build_two_levels() {
        EXPECT_EQ(cbinit(18, 512), 1);
        std::string p = path("TWO.NDX");
        tree_handle* t = cbcreate(p.c_str(), nullptr, 512);
        const char* keys[3][2] = {{"alpha", "beta"}, {"delta", "echo"}, {"golf", "hotel"}};
        const int32_t items[3][2] = {{1, 2}, {4, 5}, {7, 8}};
        // A key_info holds a pointer to its key bytes and no copy, so the bytes need an owner that
        // outlives the call using them.
        std::vector<std::vector<unsigned char>> kept;
        unsigned char* leaves[3];
        int32_t blocks[3];
        for (int l = 0; l < 3; ++l) {
            // Blocks are handed out in order from 1, so the leaves become 1, 2 and 3 and the root
            // 4. The offsets and messages in the corruption table rely on this.
            leaves[l] = B_get_empty_block(t, &blocks[l]);
            B_init_leaf(leaves[l], l == 0 ? 0 : blocks[l - 1], 0, 512);
            // The right link can be set only now, as the number of the next leaf is not known
            // until it has been made. The last leaf keeps 0.
            if (l > 0) nd_set_right(leaves[l - 1], blocks[l]);
            for (int i = 0; i < 2; ++i) {
                kept.push_back(K(keys[l][i]));
                EXPECT_EQ(B_addkey_here(t, KI(kept.back(), items[l][i]), leaves[l], i), 1);
            }
        }
        int32_t r;
        unsigned char* root = B_get_empty_block(t, &r);
        B_init_node(root, blocks[0], 0, 0, 512);
        // The count starts from 0 so that the two insertions below fill positions 0 and 1.
        nd_set_count(root, 0);
        // The first leaf hangs on low_path and needs no entry. The others get one that repeats the
        // lowest key and item of their leaf, which is the rule the checker tests.
        for (int l = 1; l < 3; ++l) {
            kept.push_back(K(keys[l][0]));
            EXPECT_EQ(B_addkey_here(t, KI(kept.back(), items[l][0], 1, blocks[l]), root, l - 1), 1);
        }
        // Putting a node marks it dirty and gives up its pin. Both must happen before cbclose,
        // which writes the blocks out.
        for (auto* n : leaves) put_blk(t->ctl->file, n, 0);
        put_blk(t->ctl->file, root, 0);
        // The tree was made from single node edits, so its control fields are filled in by hand;
        // cbclose stores them in block 0.
        t->ctl->root = r;
        t->ctl->first_leaf = blocks[0];
        t->ctl->last_leaf = blocks[2];
        t->ctl->depth = 2;
        EXPECT_EQ(cbclose(t), 1);
        return p;
    }
    // The parity covers the first 12 words, bytes 0 to 23, and is stored right after them at byte
    // 24. Cases that change a control field call this so that the parity is not a second fault.
    static void fix_parity(std::vector<unsigned char>& f) { le::put16(f.data() + 24, B_calc_parity(f.data(), 12)); }
    static bool mentions(const std::vector<std::string>& v, const std::string& what) {
        for (const auto& s : v)
            if (s.find(what) != std::string::npos) return true;
        return false;
    }
    static std::string joined(const std::vector<std::string>& v) {
        std::string s;
        for (const auto& x : v) s += x + "\n";
        return s;
    }
};

TEST_F(CheckTest, SoundFileWalkAndLookup) {
    std::string p = build_two_levels();
    auto v = check_index_file(p, cbkeycmp);
    EXPECT_TRUE(v.empty()) << joined(v);
    index_image img;
    std::string err;
    ASSERT_TRUE(load_index(p, &img, &err)) << err;
    // The control block, three leaves and the root.
    EXPECT_EQ(img.bytes.size(), 5u * 512);
    std::vector<index_pair> pairs;
    ASSERT_TRUE(walk_index(img, &pairs, &err)) << err;
    std::vector<std::string> keys;
    std::vector<int32_t> items;
    for (const auto& pr : pairs) {
        keys.emplace_back(pr.key.begin(), pr.key.end());
        items.push_back(pr.item);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"alpha", "beta", "delta", "echo", "golf", "hotel"}));
    EXPECT_EQ(items, (std::vector<int32_t>{1, 2, 4, 5, 7, 8}));
    struct Case {
        std::string key;
        std::vector<int32_t> items;
    };
    // ECHO finds echo because cbkeycmp ignores case. The misses lie between two leaves (foxtrot),
    // below the first key (the empty one) and above the last (zulu).
    for (const Case& c : {Case{"ECHO", {5}}, Case{"alpha", {1}}, Case{"hotel", {8}}, Case{"delta", {4}},
                          Case{"golf", {7}}, Case{"foxtrot", {}}, Case{"", {}}, Case{"zulu", {}}}) {
        auto k = K(c.key);
        EXPECT_EQ(lookup_index(img, k.data(), static_cast<int16_t>(k.size()), cbkeycmp), c.items) << c.key;
    }
}

TEST_F(CheckTest, EachCorruptionIsReported) {
    std::string p = build_two_levels();
    const std::vector<unsigned char> good = read_file(p);
    // Turns a block and an offset into a file position: block 2, offset 8 is byte 1032.
    auto at = [](std::vector<unsigned char>& f, int block, int off) { return f.data() + block * 512 + off; };
    struct Case {
        const char* what;
        std::function<void(std::vector<unsigned char>&)> corrupt;
        const char* reported;
    };
    // In a node the links are at 4 and 8, key_start at 14, and entries of 12 bytes follow from 16,
    // with the key length at +2, the item at +4 and the sub-tree at +8. Key bytes are packed
    // against the end of the block. In block 3 golf takes bytes 503 to 506 and hotel 507 to 511,
    // so shortening golf to 3 makes it end at 506 and leaves one byte over.
    const Case cases[] = {
        {"wrong parity", [](auto& f) { f[24] ^= 0x01; }, "control block: parity"},
        {"broken right link", [&](auto& f) { le::put32s(at(f, 2, 8), 0); }, "block 2: right_sibling 0, expected 3"},
        {"broken left link", [&](auto& f) { le::put32s(at(f, 3, 4), 1); }, "block 3: left_sibling 1, expected 2"},
        {"unsorted entry", [&](auto& f) { *at(f, 2, 512 - 4) = 'a'; },  // echo -> acho
         "block 2: entries 0 and 1 out of order"},
        {"unsorted across leaves", [&](auto& f) { *at(f, 2, 512 - 4) = 'z'; },  // echo -> zcho
         "blocks 2 and 3: last entry of the first not below first entry of the second"},
        {"wrong parent key", [&](auto& f) { le::put32s(at(f, 4, 16 + 4), 9); },
         "block 4: entry 0 is not the lowest pair of its sub-tree (block 2)"},
        {"wrong parent key bytes", [&](auto& f) { *at(f, 4, 512 - 9 + 2) = 'x'; },  // delta -> dexta
         "block 4: entry 0 is not the lowest pair"},
        {"non-zero gap", [&](auto& f) { *at(f, 1, 100) = 1; }, "block 1: non-zero byte in free gap at offset 100"},
        {"key_start off", [&](auto& f) { le::put16(at(f, 1, 14), 500); }, "block 1: key_start 500"},
        {"key area not packed", [&](auto& f) { le::put16s(at(f, 3, 16 + 2), 3); },
         "block 3: key area not packed: entry 0 ends at 506, entry 1 begins at 507"},
        {"file too long", [](auto& f) { f.resize(f.size() + 512); }, "file length 3072"},
        {"block named twice", [&](auto& f) { le::put32s(at(f, 4, 16 + 12 + 8), 2); }, "block 2 is named more than once"},
        {"first leaf", [](auto& f) { le::put32s(f.data() + 10, 2); fix_parity(f); }, "first_leaf 2"},
        {"last leaf", [](auto& f) { le::put32s(f.data() + 14, 2); fix_parity(f); }, "last_leaf 2"},
        {"depth", [](auto& f) { le::put16s(f.data() + 22, 3); fix_parity(f); }, "depth is 3"},
        {"free head", [](auto& f) { le::put32s(f.data() + 18, 2); fix_parity(f); }, "free_head is 2"},
        {"leaf mark", [&](auto& f) { le::put32s(at(f, 3, 0), 0); }, "leaf mark differs"},
        {"unused block", [](auto& f) { f.resize(f.size() + 512); le::put32s(f.data() + 6, 5); fix_parity(f); },
         "block 5 is not part of the tree"},
        {"control block tail", [](auto& f) { f[300] = 7; }, "control block: non-zero byte at offset 300"},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case keeps the damage of one out of the next.
        std::vector<unsigned char> bad = good;
        c.corrupt(bad);
        index_image img;
        img.bytes = bad;
        std::string err;
        // Decoding has to accept the damaged images, since finding the faults is left to
        // check_index.
        ASSERT_TRUE(decode_index(&img, &err));
        auto v = check_index(img, cbkeycmp);
        EXPECT_TRUE(mentions(v, c.reported)) << c.what << ": got\n" << joined(v);
    }
}

TEST_F(CheckTest, SharedCopiesAndUnreadableFiles) {
    ASSERT_EQ(cbinit(18, 512), 1);
    tree_handle* t = cbcreate(path("S.NDX").c_str(), nullptr, 512);
    int32_t b;
    unsigned char* leaf = B_get_empty_block(t, &b);
    B_init_leaf(leaf, 0, 0, 512);
    // The two keys differ in case only, so they compare equal and the node stores their bytes
    // once, at 508 to 511.
    auto k1 = K("same"), k2 = K("SAME");
    ASSERT_EQ(B_addkey_here(t, KI(k1, 1, 1), leaf, 0), 1);
    ASSERT_EQ(B_addkey_here(t, KI(k2, 2, 1), leaf, 1), 1);
    EXPECT_TRUE(check_node_layout(leaf, 512, cbkeycmp).empty());
    // Two copies of equal keys break the sharing rule.
    std::vector<unsigned char> copy(leaf, leaf + 512);
    std::copy(k1.begin(), k1.end(), copy.begin() + 504);  // entry 0 gets its own copy
    // Both key_start and the position in entry 0 move to 504. The key area is still packed, so the
    // broken sharing is what is left to report.
    le::put16(copy.data() + 14, 504);
    le::put16(copy.data() + 16, 504);
    auto v = check_node_layout(copy.data(), 512, cbkeycmp);
    EXPECT_TRUE(mentions(v, "equal keys but no shared copy")) << joined(v);
    // The leaf was pinned since it was made and has to be given back before the close.
    put_blk(t->ctl->file, leaf, 0);
    cbclose(t);

    auto missing = check_index_file(path("nothing-here"), cbkeycmp);
    // A file that cannot be opened is reported as a message in the same list, not in some other
    // way.
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_TRUE(mentions(missing, "cannot open"));
    write_file(path("short"), {0x00, 0x02});
    EXPECT_TRUE(mentions(check_index_file(path("short"), cbkeycmp), "shorter than a control block"));
}

}  // namespace
