// Making room for a key that does not fit its node: shift right, shift
// left, split, in that order, each only while the key still does not fit.
#include "bufpool.h"
#include "insert.h"
#include "state.h"

namespace cbt {

int B_entry_naming(const unsigned char* G_buf, int32_t node) {
    for (int i = 0; i < nd_count(G_buf); ++i)
        if (e_subtree(G_buf, i) == node) return i;
    return -1;
}

int B_drop_parent_entry(blk_file* file, int32_t G, int32_t node, int16_t context) {
    unsigned char* gbuf = get_blk(file, G);
    if (gbuf == nullptr) return fail(6, context);
    int e = B_entry_naming(gbuf, node);
    if (e >= 0) B_rmvkey_here(gbuf, e);
    lib.unposted.emplace_back(G, node);
    if (put_blk(file, gbuf, 0) != 1) return fail(8, context);
    return 1;
}

int B_parent_position(tree_handle* tree, const unsigned char* G_buf, int32_t node, int* g, int16_t context) {
    blk_file* file = tree->ctl->file;
    int32_t at = node;
    for (int32_t steps = 0; steps <= tree->ctl->last_block; ++steps) {
        if (at == nd_low_path(G_buf)) {
            *g = -1;
            return 1;
        }
        int e = B_entry_naming(G_buf, at);
        if (e >= 0) {
            *g = e;
            return 1;
        }
        // Not named (just made by a split, or its entry removed by a
        // shift): take the place of the nearest named node to the left.
        unsigned char* n = get_blk(file, at);
        if (n == nullptr) return fail(6, context);
        int32_t left = nd_left(n);
        if (rlse_blk(file, n) != 1) return fail(9, context);
        if (left == 0) break;
        at = left;
    }
    return fail(20, context);
}

int B_make_key_fit(tree_handle* tree, const key_info& k, int32_t block, unsigned char* node, int pos, int32_t G) {
    // The node's place in G, looked up once for both shifts (with the right
    // shift's context, which asked first): the right shift removes from G
    // only the entry of the right sibling, which lies after that place, and
    // changes no left link, so the place holds for the left shift too.
    int g = -1, g_count = 0;
    if (G != 0) {
        blk_file* file = tree->ctl->file;
        unsigned char* gbuf = get_blk(file, G);
        if (gbuf == nullptr) return fail(6, 28);
        if (B_parent_position(tree, gbuf, block, &g, 28) != 1) {
            rlse_blk(file, gbuf);
            return -1;
        }
        g_count = nd_count(gbuf);
        if (rlse_blk(file, gbuf) != 1) return fail(9, 28);
    }
    int r1 = B_right_offload(tree, k, block, node, pos, G, g, g_count);
    if (r1 == -1) return -1;
    if (r1 == STEP_PLACED_SHIFTED) return r1;
    // The right shift only takes entries at or after pos, so pos still holds.
    int r2 = B_left_offload(tree, k, block, node, pos, G, g);
    if (r2 == -1) return -1;
    if (r2 == STEP_PLACED_SHIFTED) return r2;

    // Entries before the key may have gone.
    B_key_info_loc(tree, k, node, &pos);
    if (!nd_is_leaf(node) && pos == 0) {
        // As when the key first met the node: below the lowest pair under
        // the low path, it becomes the low path.
        int c = 0;
        if (B_cmp_low_path(tree, k, node, &c) != 1) return -1;
        if (c < 0) pos = -1;
    }
    int fit = B_ins_complications(tree, k, node, pos);
    if (fit == -1) return -1;
    if (fit == 0) {
        if (B_add_key(tree, k, block, node, pos) != 1) return -1;
        return (r1 == STEP_SHIFTED || r2 == STEP_SHIFTED) ? STEP_SHIFTED : STEP_PLACED;
    }
    return B_split_node(tree, k, block, node, pos, G);
}

}  // namespace cbt
