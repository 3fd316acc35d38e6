// Filling a tree from keys in ascending order.
//
// A pair above every pair of the tree belongs at the end of the last leaf.
// cbinsert makes room there as for any other pair, shifting keys to the
// left sibling and splitting; cbappend leaves a full leaf as it is and
// starts a new last leaf with the pair, whose entry goes to the end of the
// last node of the level above, which is grown the same way.  Every node
// but the last of its level is then as full as its keys allow, and no key
// ever moves.  After each pair the tree is complete: every node has its
// entry in its parent, so cbinsert may follow.
#include "bufpool.h"
#include "cbt.h"
#include "ctlrec.h"
#include "insert.h"
#include "node.h"
#include "state.h"

namespace cbt {

namespace {

constexpr int16_t CON = 21;  // inserting key into node

// The last node of the level `height` above the leaves (1 is the leaves):
// the root's level is ctl->depth.  0 on failure.
int32_t last_node_at(tree_handle* tree, int height) {
    ctl_rec* ctl = tree->ctl;
    int32_t node = ctl->root;
    for (int h = ctl->depth; h > height; --h) {
        unsigned char* buf = get_blk(ctl->file, node);
        if (buf == nullptr) {
            fail(6, CON);
            return 0;
        }
        const int count = nd_count(buf);
        const int32_t next = count > 0 ? e_subtree(buf, count - 1) : nd_low_path(buf);
        if (rlse_blk(ctl->file, buf) != 1) {
            fail(9, CON);
            return 0;
        }
        if (next <= 0) {
            fail(20, CON);
            return 0;
        }
        node = next;
    }
    return node;
}

// Places `k` at the end of `node` when it fits there: 1 placed, 0 no room,
// -1 on failure.  `k` is above every pair of the node.
int place_at_end(tree_handle* tree, const key_info& k, int32_t block, unsigned char* node) {
    int pos = 0;
    key_neighbours nb;
    B_key_info_loc(tree, k, node, &pos, &nb);
    const bool empty = nd_is_leaf(node) ? nd_count(node) == 0 : nd_count(node) <= 0;
    if (!empty && B_key_fit_known(tree, k, node, nb) != 1) return 0;
    return B_add_key(tree, k, block, node, pos, &nb) == 1 ? 1 : -1;
}

// A new node right of `left` (held in `left_buf`), the new last of its
// level: a leaf, or an index node whose low path is `low_path`.  Its block
// number goes to *block, and `left_buf` links to it.  Null on failure, when
// `left_buf` is released.
unsigned char* new_last_node(tree_handle* tree, int32_t left, unsigned char* left_buf, bool leaf, int32_t low_path,
                             int32_t* block) {
    ctl_rec* ctl = tree->ctl;
    unsigned char* buf = B_get_empty_block(tree, block);
    if (buf == nullptr) {
        rlse_blk(ctl->file, left_buf);
        return nullptr;
    }
    const auto size = static_cast<uint16_t>(ctl->block_size);
    if (leaf) {
        B_init_leaf(buf, left, 0, size);
    } else {
        B_init_node(buf, low_path, left, 0, size);
        nd_set_count(buf, 0);  // the low path is valid from the start
    }
    nd_set_right(left_buf, *block);
    return buf;
}

// `fresh`, a new node at level `height` right of what was the level's last
// node, gets its entry: the pair `k`, the lowest pair under it.
int post_right(tree_handle* tree, key_info k, int32_t fresh, int height) {
    ctl_rec* ctl = tree->ctl;
    blk_file* file = ctl->file;
    k.subtree = fresh;
    if (height == ctl->depth) {
        // The node left of `fresh` was the root: a new root above the two.
        if (B_new_root(tree) != 1) return -1;
        unsigned char* root = get_blk(file, ctl->root);
        if (root == nullptr) return fail(6, 38);
        const int r = place_at_end(tree, k, ctl->root, root);
        if (put_blk(file, root, 0) != 1) return fail(8, 38);
        return r == 1 ? 1 : (r == 0 ? fail(20, 38) : -1);
    }
    const int32_t parent = last_node_at(tree, height + 1);
    if (parent == 0) return -1;
    unsigned char* pbuf = get_blk(file, parent);
    if (pbuf == nullptr) return fail(6, CON);
    const int r = place_at_end(tree, k, parent, pbuf);
    if (r != 0) {
        if (put_blk(file, pbuf, 0) != 1) return fail(8, CON);
        return r;
    }
    // The parent is full: a new node right of it starts with `fresh` as its
    // low path, and its lowest pair is `k` again.
    int32_t next = 0;
    unsigned char* nbuf = new_last_node(tree, parent, pbuf, false, fresh, &next);
    if (nbuf == nullptr) return -1;
    if (put_blk(file, nbuf, 0) != 1 || put_blk(file, pbuf, 0) != 1) return fail(8, CON);
    return post_right(tree, k, next, height + 1);
}

}  // namespace

// 1 placed, 0 when the pair is not above every pair of the tree (or is a
// duplicate the tree refuses: cbinsert then says so), -1 on failure.
int B_append(tree_handle* tree, const key_info& k) {
    ctl_rec* ctl = tree->ctl;
    blk_file* file = ctl->file;
    const int32_t block = ctl->last_leaf;
    unsigned char* leaf = get_blk(file, block);
    if (leaf == nullptr) return fail(6, CON);
    int pos = 0;
    key_neighbours nb;
    const bool above = nd_is_leaf(leaf) && nd_right(leaf) == 0 &&
                       (nd_count(leaf) == 0 || B_key_info_loc(tree, k, leaf, &pos, &nb) == 1) &&
                       (k.dups_allowed || !nb.before);
    if (!above) {
        if (rlse_blk(file, leaf) != 1) return fail(9, CON);
        return 0;
    }
    ctl->keys_rising = true;
    const int r = place_at_end(tree, k, block, leaf);
    if (r != 0) {
        if (put_blk(file, leaf, 0) != 1 && r != -1) return fail(8, CON);
        return r;
    }
    int32_t fresh = 0;
    unsigned char* fbuf = new_last_node(tree, block, leaf, true, 0, &fresh);
    if (fbuf == nullptr) return -1;
    const int placed = B_add_key(tree, k, fresh, fbuf, 0, nullptr);
    if (put_blk(file, fbuf, 0) != 1 || put_blk(file, leaf, 0) != 1) return fail(8, CON);
    if (placed != 1) return -1;
    ctl->last_leaf = fresh;
    return post_right(tree, k, fresh, 1);
}

}  // namespace cbt

int cbappend(tree_handle* tree, const unsigned char* key, int16_t key_len, int32_t item, int16_t dups) {
    return cbt::B_insert_entry(tree, key, key_len, item, dups, true);
}
