// Shifting keys from the end of a node into the front of its right sibling.
#include "bufpool.h"
#include "insert.h"
#include "state.h"

namespace cbt {

namespace {

constexpr int16_t CON = 28;  // shifting keys to right sibling

// The entry at i of the node as a key to place, with the caller's dups flag.
key_info entry_as_key(const unsigned char* node, int i, const key_info& like) {
    key_info k;
    k.key = e_key(node, i);
    k.key_len = e_key_len(node, i);
    k.item = e_item(node, i);
    k.dups_allowed = like.dups_allowed;
    k.subtree = nd_is_leaf(node) ? 0 : e_subtree(node, i);
    return k;
}

}  // namespace

int B_right_offload(tree_handle* tree, const key_info& K, int32_t block, unsigned char* node, int p, int32_t G,
                    int g, int g_count) {
    if (G == 0) return STEP_PLACED;
    blk_file* file = tree->ctl->file;
    // Same parent: G has an entry after the node's place.
    if (g >= g_count - 1) return STEP_PLACED;

    int32_t R = nd_right(node);
    unsigned char* rbuf = get_blk(file, R);
    if (rbuf == nullptr) return fail(6, CON);

    int r = STEP_PLACED;
    const bool leaf = nd_is_leaf(node);
    // In an index node the moving entry becomes R's low path, and R's old
    // low path gets an entry of its own.
    const int at_r = leaf ? 0 : -1;
    for (int i = nd_count(node) - 1; i >= p && i >= 0; --i) {
        key_info k = entry_as_key(node, i, K);
        int fit = B_ins_complications(tree, k, rbuf, at_r);
        if (fit == -1) {
            r = -1;
            break;
        }
        if (fit != 0) break;
        if (leaf) {
            if (B_add_key(tree, k, R, rbuf, 0) != 1) {
                r = -1;
                break;
            }
            B_del_key(tree, block, node, i);
        } else {
            if (B_addkey_here(tree, k, rbuf, -1) != 1) {
                r = -1;
                break;
            }
            B_rmvkey_here(node, i);
        }
        r = STEP_SHIFTED;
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
    // Every entry from p on has gone (or K belongs after the last one): K
    // may open R instead.
    if (r != -1 && r != STEP_PLACED_SHIFTED && nd_count(node) == p) {
        int fit = B_ins_complications(tree, K, rbuf, at_r);
        if (fit == -1) {
            r = -1;
        } else if (fit == 0) {
            if (B_add_key(tree, K, R, rbuf, at_r) != 1) r = -1;
            else r = STEP_PLACED_SHIFTED;
        }
    }
    // R's lowest pair has changed: its entry in G goes, to be made again
    // from the new lowest pair when G's level is brought up to date.
    if (r == STEP_SHIFTED || r == STEP_PLACED_SHIFTED) {
        if (B_drop_parent_entry(file, G, R, CON) != 1) r = -1;
    }
    if (put_blk(file, rbuf, 0) != 1 && r != -1) {
        fail(8, CON);
        r = -1;
    }
    return r;
}

}  // namespace cbt
