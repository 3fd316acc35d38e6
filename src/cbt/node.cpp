// Node headers, the search inside one node and the steps between nodes.
#include "node.h"

#include "bufpool.h"
#include "state.h"

namespace cbt {

void B_init_node(unsigned char* node, int32_t low_path, int32_t left, int32_t right, uint16_t key_start) {
    nd_set_low_path(node, low_path);
    nd_set_left(node, left);
    nd_set_right(node, right);
    nd_set_count(node, -1);
    nd_set_key_start(node, key_start);
}

void B_init_leaf(unsigned char* node, int32_t left, int32_t right, uint16_t key_start) {
    nd_set_low_path(node, LEAF_MARK);
    nd_set_left(node, left);
    nd_set_right(node, right);
    nd_set_count(node, 0);
    nd_set_key_start(node, key_start);
}

// Binary search.  0: exact key/item match at *pos; -1: no match, *pos is the
// first greater entry; 1: greater than every entry (*pos = key_count) or no
// entries at all (*pos = 0).  When the search ends, every entry before lo
// has compared lower and every entry after hi higher, so the first greater
// entry is lo, and lo < count means it was compared already: its result is
// known without comparing it again, and so is that of entry lo - 1.
//
// While the tree's keys come in rising order (ctl_rec::keys_rising) the
// last entry is looked at first.  The entries are in strict key/item order,
// so the place found is the one the plain halving finds: only the number of
// comparisons differs.
int B_loc_key(const tree_handle* tree, const unsigned char* key, int16_t key_len, int32_t item,
              const unsigned char* node, int* pos, key_neighbours* nb) {
    *pos = 0;
    if (nb != nullptr) *nb = key_neighbours{};
    const int count = nd_count(node);
    if (count <= 0) return 1;
    int lo = 0, hi = count - 1;
    bool lo_key_equal = false;  // the key of entry lo - 1 equals the key sought
    bool hi_key_equal = false;  // the key of entry hi + 1 does
    auto compare_with = [&](int i, bool* key_equal) {
        const int c = tree->compare(key, key_len, e_key(node, i), e_key_len(node, i));
        *key_equal = c == 0;
        if (c != 0) return c;
        const int32_t other = e_item(node, i);
        return item < other ? -1 : (item > other ? 1 : 0);
    };
    if (tree->ctl->keys_rising) {
        bool equal = false;
        const int c = compare_with(hi, &equal);
        if (c == 1) {
            lo = count;
            lo_key_equal = equal;
        } else if (c == -1) {
            hi = count - 2;
            hi_key_equal = equal;
        } else {
            *pos = hi;
            return 0;
        }
    }
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        bool equal = false;
        const int c = compare_with(mid, &equal);
        if (c == -1) {
            hi = mid - 1;
            hi_key_equal = equal;
        } else if (c == 1) {
            lo = mid + 1;
            lo_key_equal = equal;
        } else {
            *pos = mid;
            return 0;
        }
    }
    *pos = lo;
    if (nb != nullptr) {
        nb->before = lo > 0 && lo_key_equal;
        nb->at = lo < count && hi_key_equal;
    }
    return lo < count ? -1 : 1;
}

int B_key_info_loc(const tree_handle* tree, const key_info& k, const unsigned char* node, int* pos,
                   key_neighbours* nb) {
    return B_loc_key(tree, k.key, k.key_len, k.item, node, pos, nb);
}

int32_t B_subtree_at(const tree_handle* tree, const key_info& k, const unsigned char* node, int* pos) {
    int p = 0;
    int32_t child;
    if (B_key_info_loc(tree, k, node, &p) == 0) {
        child = e_subtree(node, p);
    } else {
        --p;
        child = p == -1 ? nd_low_path(node) : e_subtree(node, p);
    }
    *pos = p;
    return child;
}

int32_t B_loc_subtree(tree_handle* tree, const key_info& k, int32_t block, int* pos) {
    blk_file* file = tree->ctl->file;
    unsigned char* node = get_blk(file, block);
    if (node == nullptr) return fail(6, 30);
    int32_t child = B_subtree_at(tree, k, node, pos);
    if (rlse_blk(file, node) != 1) return fail(9, 30);
    return child;
}

int B_loc_low_blk(tree_handle* tree, int32_t block, int32_t* leaf) {
    blk_file* file = tree->ctl->file;
    for (;;) {
        *leaf = block;
        unsigned char* node = get_blk(file, block);
        if (node == nullptr) return fail(6, 31);
        int32_t low = nd_low_path(node);
        if (rlse_blk(file, node) != 1) return fail(9, 31);
        if (low == LEAF_MARK) return 1;
        // Block 0 is the control block; a low path naming it means the
        // node is damaged, and following it would never reach a leaf.
        if (low == 0) return fail(20, 31);
        block = low;
    }
}

int B_get_low_path(tree_handle* tree, int32_t block, int32_t* low_path) {
    blk_file* file = tree->ctl->file;
    unsigned char* node = get_blk(file, block);
    if (node == nullptr) return fail(6, 24);
    *low_path = nd_low_path(node);
    if (rlse_blk(file, node) != 1) return fail(9, 24);
    return 1;
}

int B_get_right(tree_handle* tree, int32_t block, int32_t* right) {
    blk_file* file = tree->ctl->file;
    unsigned char* node = get_blk(file, block);
    if (node == nullptr) return fail(6, 39);
    *right = nd_right(node);
    if (rlse_blk(file, node) != 1) return fail(9, 39);
    return 1;
}

int B_fix_left(tree_handle* tree, int32_t block, int32_t left) {
    blk_file* file = tree->ctl->file;
    unsigned char* node = get_blk(file, block);
    if (node == nullptr) return fail(6, 33);
    nd_set_left(node, left);
    if (put_blk(file, node, 0) != 1) return fail(8, 33);
    return 1;
}

// Compares the key with the lowest pair under the index node's low path: the
// first entry of the leftmost leaf of that sub-tree.  With no low path yet
// the key counts as lower.
int B_cmp_low_path(tree_handle* tree, const key_info& k, const unsigned char* node, int* result) {
    if (nd_count(node) == -1) {
        *result = -1;
        return 1;
    }
    int32_t leaf_block;
    if (B_loc_low_blk(tree, nd_low_path(node), &leaf_block) != 1) return -1;
    blk_file* file = tree->ctl->file;
    unsigned char* leaf = get_blk(file, leaf_block);
    if (leaf == nullptr) return fail(6, 31);
    *result = B_key_item_cmp(tree, k.key, k.key_len, k.item, e_key(leaf, 0), e_key_len(leaf, 0), e_item(leaf, 0));
    if (rlse_blk(file, leaf) != 1) return fail(9, 31);
    return 1;
}

}  // namespace cbt
