// Making a new right sibling and moving the last entries of a node into it.
#include <cstring>
#include <vector>

#include "bufpool.h"
#include "insert.h"
#include "state.h"

namespace cbt {

int B_make_sibling(tree_handle* tree, int32_t block, unsigned char* node) {
    ctl_rec* ctl = tree->ctl;
    int32_t fresh = 0;
    unsigned char* n = B_get_empty_block(tree, &fresh);
    if (n == nullptr) return -1;
    const int32_t right = nd_right(node);
    const uint16_t bs = static_cast<uint16_t>(ctl->block_size);
    if (nd_is_leaf(node)) {
        B_init_leaf(n, block, right, bs);
    } else {
        // The node's own low path stands in until the moved entries bring
        // the real one; key_count -1 says it is not valid yet.
        B_init_node(n, nd_low_path(node), block, right, bs);
    }
    if (put_blk(ctl->file, n, 0) != 1) return fail(8, 23);
    if (right == 0) {
        if (nd_is_leaf(node)) ctl->last_leaf = fresh;
    } else if (B_fix_left(tree, right, fresh) != 1) {
        return -1;
    }
    nd_set_right(node, fresh);
    return 1;
}

// The sibling is always the empty node just made by B_make_sibling.  In an
// index node the first moved entry's sub-tree becomes the sibling's low path
// and its key is dropped.  A key copy shared across the boundary ends up in
// both nodes.
int B_move_right(tree_handle* tree, int32_t block, int c) {
    if (c == 0) return 1;
    blk_file* file = tree->ctl->file;
    unsigned char* node = get_blk(file, block);
    if (node == nullptr) return fail(6, 34);
    const int32_t sib_block = nd_right(node);
    unsigned char* sib = get_blk(file, sib_block);
    if (sib == nullptr) {
        rlse_blk(file, node);
        return fail(6, 34);
    }
    const int bs = tree_block_size(tree);
    const int n = nd_count(node);
    const int E = nd_entry_size(node);
    const bool leaf = nd_is_leaf(node);
    const int first = n - c;
    const int first_copied = leaf ? first : first + 1;
    const int copied = n - first_copied;

    if (!leaf) {
        nd_set_low_path(sib, e_subtree(node, first));
    }
    if (copied > 0) {
        std::memcpy(nd_entry(sib, 0), nd_entry(node, first_copied), static_cast<size_t>(copied * E));
        const int from = e_key_offset(node, first_copied);
        std::memcpy(sib + from, node + from, static_cast<size_t>(bs - from));
        nd_set_key_start(sib, static_cast<uint16_t>(from));
        // Offsets run up from key_start; an entry sharing its copy with the
        // next one passes the same offset on.
        int running = from;
        for (int j = 0; j < copied; ++j) {
            bool shares_next = j + 1 < copied && e_shared(node, first_copied + j, first_copied + j + 1);
            e_set_key_offset(sib, j, static_cast<uint16_t>(running));
            if (!shares_next) running += e_key_len(node, first_copied + j);
        }
    }
    nd_set_count(sib, static_cast<int16_t>(copied));

    const int kept = first;
    const int old_start = nd_key_start(node);
    if (kept == 0) {
        std::memset(node + old_start, 0, static_cast<size_t>(bs - old_start));
        nd_set_key_start(node, static_cast<uint16_t>(bs));
    } else {
        const int from = e_key_offset(node, 0);
        const int end = e_key_offset(node, kept - 1) + e_key_len(node, kept - 1);
        const int dist = bs - end;
        std::memmove(node + from + dist, node + from, static_cast<size_t>(end - from));
        std::memset(node + old_start, 0, static_cast<size_t>(dist));
        nd_set_key_start(node, static_cast<uint16_t>(from + dist));
        nd_shift_key_offsets(node, kept, dist);
    }
    std::memset(nd_entry(node, kept), 0, static_cast<size_t>(c * E));
    nd_set_count(node, static_cast<int16_t>(kept));
    if (leaf) B_handles_moved(tree, block, kept, sib_block);

    if (put_blk(file, sib, 0) != 1) {
        put_blk(file, node, 1);
        return fail(8, 34);
    }
    if (put_blk(file, node, 0) != 1) return fail(8, 34);
    return 1;
}

}  // namespace cbt
