// The insertion entry point and the descent from the root.
#include "cbt.h"
#include "bufpool.h"
#include "insert.h"
#include "ctlrec.h"
#include "node.h"
#include "state.h"

int cbinsert(tree_handle* tree, const unsigned char* key, int16_t key_len, int32_t item, int16_t dups) {
    return cbt::B_insert_entry(tree, key, key_len, item, dups, false);
}

namespace cbt {

int B_insert_entry(tree_handle* tree, const unsigned char* key, int16_t key_len, int32_t item, int16_t dups,
                   bool append) {
    // The error and context codes are left as they were: a successful
    // insertion does not clear them.
    lib.fcncode = 14;
    if (!B_is_tree_valid(tree) || !B_is_ctl_valid(tree->ctl) || !B_is_key_valid(key_len)) return -1;
    lib.unposted.clear();
    key_info k;
    k.key = key;
    k.key_len = key_len;
    k.item = item;
    k.dups_allowed = dups;
    if (tree->ctl->root == 0) return B_ins_new_tree(tree, k);
    if (append) {
        const int r = B_append(tree, k);
        if (r != 0) return r;
    }
    return B_ins_tree(tree, k);
}

int B_ins_new_tree(tree_handle* tree, const key_info& k) {
    ctl_rec* ctl = tree->ctl;
    int32_t block = 0;
    unsigned char* leaf = B_get_empty_block(tree, &block);
    if (leaf == nullptr) {
        lib.concode = 22;
        return -1;
    }
    B_init_leaf(leaf, 0, 0, static_cast<uint16_t>(ctl->block_size));
    if (put_blk(ctl->file, leaf, 0) != 1) return fail(8, 22);
    ctl->root = ctl->first_leaf = ctl->last_leaf = block;
    ctl->depth = 1;
    return B_ins_node(tree, k, block, 0) == STEP_PLACED ? 1 : -1;
}

// While keys come in rising order, a pair above every pair of the tree
// belongs at the end of the last leaf: at each level the descent from the
// root would take the last sub-tree, and nothing above the leaf changes when
// the pair fits there.  Such a pair is placed without the descent.  1 when
// placed, 0 when the descent must decide (the pair is not above the last
// one, or does not fit, or would be refused), -1 on failure.
int B_ins_rising(tree_handle* tree, const key_info& k) {
    ctl_rec* ctl = tree->ctl;
    if (!ctl->keys_rising || !lib.rising_shortcut || ctl->last_leaf == 0) return 0;
    blk_file* file = ctl->file;
    const int32_t block = ctl->last_leaf;
    unsigned char* leaf = get_blk(file, block);
    if (leaf == nullptr) return fail(6, 21);
    int pos = 0;
    key_neighbours nb;
    const bool placeable = nd_is_leaf(leaf) && nd_right(leaf) == 0 && nd_count(leaf) > 0 &&
                           B_key_info_loc(tree, k, leaf, &pos, &nb) == 1 &&
                           (k.dups_allowed || !nb.before) && B_key_fit_known(tree, k, leaf, nb) == 1;
    if (!placeable) {
        if (rlse_blk(file, leaf) != 1) return fail(9, 21);
        return 0;
    }
    const int res = B_add_key(tree, k, block, leaf, pos, &nb);
    if (put_blk(file, leaf, 0) != 1 && res != -1) return fail(8, 21);
    return res;
}

int B_ins_tree(tree_handle* tree, const key_info& k) {
    const int placed = B_ins_rising(tree, k);
    if (placed != 0) return placed;
    int r = B_ins_subtree(tree, k, tree->ctl->root, 0);
    if (r == -1) return -1;
    // The top level has grown a node to the right of the root.
    if (parent_must_resync(r) && B_make_root(tree) != 1) return -1;
    return 1;
}

// One fetch per level: the node tells whether it is a leaf, and an index
// node names the child to go on with before it is released.
int B_ins_subtree(tree_handle* tree, const key_info& k, int32_t node, int32_t parent) {
    blk_file* file = tree->ctl->file;
    unsigned char* buf = get_blk(file, node);
    if (buf == nullptr) return fail(6, 24);
    // The search will read entries and keys all over the block, each read
    // waiting for the one before; asking for every line of it at once lets
    // memory fetch them side by side.  Reads only: no byte changes.
    const int size = tree->ctl->block_size;
    for (int at = 64; at < size; at += 64) __builtin_prefetch(buf + at);
    const int32_t low = nd_low_path(buf);
    if (low == LEAF_MARK) return B_ins_fetched(tree, k, node, buf, parent);
    if (low == 0) {
        rlse_blk(file, buf);
        return fail(20, 21);
    }
    int p = 0;
    const int32_t child = B_subtree_at(tree, k, buf, &p);
    if (rlse_blk(file, buf) != 1) return fail(9, 30);
    int r = B_ins_subtree(tree, k, child, node);
    if (r == -1) return -1;
    if (parent_must_resync(r)) return B_resync_parent(tree, node, parent);
    return r;
}

}  // namespace cbt
