// Placing one key in one node.
#include "bufpool.h"
#include "insert.h"
#include "state.h"

namespace cbt {

int B_ins_node(tree_handle* tree, const key_info& k, int32_t block, int32_t parent) {
    unsigned char* node = get_blk(tree->ctl->file, block);
    if (node == nullptr) return fail(6, 21);
    return B_ins_fetched(tree, k, block, node, parent);
}

int B_ins_fetched(tree_handle* tree, const key_info& k, int32_t block, unsigned char* node, int32_t parent) {
    blk_file* file = tree->ctl->file;
    int pos = 0;
    key_neighbours nb;
    if (B_key_info_loc(tree, k, node, &pos, &nb) == 0) {
        rlse_blk(file, node);
        return fail(18, 21);
    }
    const bool leaf = nd_is_leaf(node);
    if (leaf) tree->ctl->keys_rising = pos == nd_count(node) && nd_right(node) == 0;
    if (!leaf && pos == 0) {
        // A pair below entry 0 may still lie above the lowest pair under the
        // low path; only then does it take entry 0.
        int c = 0;
        if (B_cmp_low_path(tree, k, node, &c) != 1) {
            rlse_blk(file, node);
            return -1;
        }
        if (c == 0) {
            rlse_blk(file, node);
            return fail(18, 21);
        }
        if (c < 0) pos = -1;
    }
    // Nothing has changed yet when a duplicate is refused.  In a leaf the
    // search has compared both neighbours of the place already.
    if (leaf && !k.dups_allowed && (nb.before || nb.at)) {
        rlse_blk(file, node);
        return fail(17, 21);
    }
    // A pair whose place is the end of this leaf may still have an equal key
    // right behind it: the first entry of the next leaf, when the new item
    // sorts below every item stored under that key.  Without this look a key
    // would be stored twice although duplicates are not allowed.
    if (leaf && !k.dups_allowed && pos == nd_count(node) && nd_right(node) != 0) {
        unsigned char* next = get_blk(file, nd_right(node));
        if (next == nullptr) {
            rlse_blk(file, node);
            return fail(6, 21);
        }
        const bool equal = nd_count(next) > 0 && B_node_keycmp(tree, k, next, 0);
        if (rlse_blk(file, next) != 1) {
            rlse_blk(file, node);
            return fail(9, 21);
        }
        if (equal) {
            rlse_blk(file, node);
            return fail(17, 21);
        }
    }
    // B_ins_complications, which asks B_key_fit over the whole node; the
    // search's neighbours answer its comparisons.  They hold wherever pos is
    // still the place the search found: in every leaf, and in an index node
    // unless the key became the low path (pos -1).  An empty index node (no
    // low path) always takes that turn; one with only a low path has no
    // neighbours, and the search reports none.
    const bool known = leaf || pos >= 0;
    int fit;
    if (leaf && nd_count(node) == 0) fit = 0;
    else if (known) fit = B_key_fit_known(tree, k, node, nb) == 1 ? 0 : 1;
    else fit = B_ins_complications(tree, k, node, pos);
    if (fit == -1) {
        rlse_blk(file, node);
        return -1;
    }
    int res = fit == 0 ? B_add_key(tree, k, block, node, pos, known ? &nb : nullptr)
                       : B_make_key_fit(tree, k, block, node, pos, parent);
    if (put_blk(file, node, 0) != 1 && res != -1) return fail(8, 21);
    return res;
}

int B_ins_complications(tree_handle* tree, const key_info& k, unsigned char* node, int pos) {
    const int count = nd_count(node);
    if (nd_is_leaf(node) ? count == 0 : count == -1) return 0;
    int fit;
    if (!nd_is_leaf(node) && pos == -1) {
        // The key becomes the low path and costs no entry; the current low
        // path needs one, under the lowest pair of its leftmost leaf.
        int32_t leaf_block = 0;
        if (B_loc_low_blk(tree, nd_low_path(node), &leaf_block) != 1) return -1;
        blk_file* file = tree->ctl->file;
        unsigned char* leaf = get_blk(file, leaf_block);
        if (leaf == nullptr) return fail(6, 21);
        key_info low;
        low.key = e_key(leaf, 0);
        low.key_len = e_key_len(leaf, 0);
        low.item = e_item(leaf, 0);
        low.dups_allowed = k.dups_allowed;
        low.subtree = nd_low_path(node);
        fit = B_key_fit(tree, low, node, 0, 0, count - 1);
        if (rlse_blk(file, leaf) != 1) return fail(9, 21);
    } else {
        fit = B_key_fit(tree, k, node, pos, 0, count - 1);
    }
    return fit == 1 ? 0 : 1;
}

int B_add_key(tree_handle* tree, const key_info& k, int32_t block, unsigned char* node, int pos,
              const key_neighbours* nb) {
    if (B_addkey_here(tree, k, node, pos, nb) != 1) return -1;
    if (nd_is_leaf(node)) B_handles_added(tree, block, pos);
    return 1;
}

}  // namespace cbt
