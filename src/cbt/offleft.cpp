// Shifting keys from the front of a node onto the end of its left sibling.
#include "bufpool.h"
#include "insert.h"
#include "state.h"

namespace cbt {

namespace {

constexpr int16_t CON = 29;  // shifting keys to left sibling

}  // namespace

int B_left_offload(tree_handle* tree, const key_info& K, int32_t block, unsigned char* node, int p, int32_t G,
                   int g) {
    if (G == 0) return STEP_PLACED;
    blk_file* file = tree->ctl->file;
    // Same parent: the node is not G's low path.
    if (g < 0) return STEP_PLACED;

    int32_t L = nd_left(node);
    unsigned char* lbuf = get_blk(file, L);
    if (lbuf == nullptr) return fail(6, CON);

    int r = STEP_PLACED;
    if (nd_is_leaf(node)) {
        while (p > 0) {
            key_info k;
            k.key = e_key(node, 0);
            k.key_len = e_key_len(node, 0);
            k.item = e_item(node, 0);
            k.dups_allowed = K.dups_allowed;
            int fit = B_ins_complications(tree, k, lbuf, nd_count(lbuf));
            if (fit == -1) {
                r = -1;
                break;
            }
            if (fit != 0) break;
            if (B_add_key(tree, k, L, lbuf, nd_count(lbuf)) != 1) {
                r = -1;
                break;
            }
            B_del_key(tree, block, node, 0);
            r = STEP_SHIFTED;
            --p;
            fit = B_ins_complications(tree, K, node, p);
            if (fit == -1) {
                r = -1;
                break;
            }
            if (fit == 0) {
                if (B_add_key(tree, K, block, node, p) != 1) r = -1;
                else r = STEP_PLACED_SHIFTED;
                break;
            }
        }
        if (r != -1 && r != STEP_PLACED_SHIFTED && p == 0) {
            int fit = B_ins_complications(tree, K, lbuf, nd_count(lbuf));
            if (fit == -1) {
                r = -1;
            } else if (fit == 0) {
                if (B_add_key(tree, K, L, lbuf, nd_count(lbuf)) != 1) r = -1;
                else r = STEP_PLACED_SHIFTED;
            }
        }
    } else {
        // What moves is the low path, under the lowest pair of its leftmost
        // leaf; entry 0's sub-tree then becomes the low path.
        while (p >= 0) {
            int32_t leaf_block = 0;
            if (B_loc_low_blk(tree, nd_low_path(node), &leaf_block) != 1) {
                r = -1;
                break;
            }
            unsigned char* leaf = get_blk(file, leaf_block);
            if (leaf == nullptr) {
                fail(6, CON);
                r = -1;
                break;
            }
            key_info k;
            k.key = e_key(leaf, 0);
            k.key_len = e_key_len(leaf, 0);
            k.item = e_item(leaf, 0);
            k.dups_allowed = K.dups_allowed;
            k.subtree = nd_low_path(node);
            int fit = B_ins_complications(tree, k, lbuf, nd_count(lbuf));
            if (fit != 0) {
                if (rlse_blk(file, leaf) != 1) {
                    fail(9, CON);
                    r = -1;
                }
                if (fit == -1) r = -1;
                break;
            }
            if (B_addkey_here(tree, k, lbuf, nd_count(lbuf)) != 1) {
                rlse_blk(file, leaf);
                r = -1;
                break;
            }
            B_rmvkey_here(node, -1);
            r = STEP_SHIFTED;
            --p;
            if (rlse_blk(file, leaf) != 1) {
                fail(9, CON);
                r = -1;
                break;
            }
            fit = B_ins_complications(tree, K, node, p);
            if (fit == -1) {
                r = -1;
                break;
            }
            if (fit == 0) {
                if (B_addkey_here(tree, K, node, p) != 1) r = -1;
                else r = STEP_PLACED_SHIFTED;
                break;
            }
        }
        if (r != -1 && r != STEP_PLACED_SHIFTED && p == -1) {
            int fit = B_ins_complications(tree, K, lbuf, nd_count(lbuf));
            if (fit == -1) {
                r = -1;
            } else if (fit == 0) {
                if (B_addkey_here(tree, K, lbuf, nd_count(lbuf)) != 1) r = -1;
                else r = STEP_PLACED_SHIFTED;
            }
        }
    }
    // The node's own lowest pair has changed (or K went to L): its entry in
    // G goes, to be made again when G's level is brought up to date.
    if (r == STEP_SHIFTED || r == STEP_PLACED_SHIFTED) {
        if (B_drop_parent_entry(file, G, block, CON) != 1) r = -1;
    }
    if (put_blk(file, lbuf, 0) != 1 && r != -1) {
        fail(8, CON);
        r = -1;
    }
    return r;
}

}  // namespace cbt
