// Growing the tree by a new root.
#include "bufpool.h"
#include "insert.h"
#include "state.h"

namespace cbt {

int B_new_root(tree_handle* tree) {
    ctl_rec* ctl = tree->ctl;
    int32_t block = 0;
    unsigned char* n = B_get_empty_block(tree, &block);
    if (n == nullptr) {
        lib.concode = 38;
        return -1;
    }
    B_init_node(n, ctl->root, 0, 0, static_cast<uint16_t>(ctl->block_size));
    nd_set_count(n, 0);  // the low path is valid from the start
    if (put_blk(ctl->file, n, 0) != 1) return fail(8, 38);
    ctl->root = block;
    ++ctl->depth;
    return 1;
}

// The top level has nodes to the right of the root: a new root takes the old
// one as its low path and one entry for each of them.  A root that splits
// while it is filled gets yet another root above it.
int B_make_root(tree_handle* tree) {
    ctl_rec* ctl = tree->ctl;
    blk_file* file = ctl->file;
    for (;;) {
        int32_t old = ctl->root;
        if (B_new_root(tree) != 1) return -1;
        int32_t c = 0;
        if (B_get_right(tree, old, &c) != 1) {
            lib.concode = 38;
            return -1;
        }
        int32_t R = ctl->root;
        unsigned char* rbuf = get_blk(file, R);
        if (rbuf == nullptr) return fail(6, 38);
        while (c != 0) {
            int r = B_add_low_key(tree, R, rbuf, c, 0, nullptr);
            if (r == -1) {
                rlse_blk(file, rbuf);
                lib.concode = 38;
                return -1;
            }
            // The top level has no parent, so it only ever splits: the
            // following, higher nodes go to the new right part.
            if (r == STEP_SPLIT && B_get_right(tree, R, &R) != 1) {
                rlse_blk(file, rbuf);
                lib.concode = 38;
                return -1;
            }
            if (B_get_right(tree, c, &c) != 1) {
                rlse_blk(file, rbuf);
                lib.concode = 38;
                return -1;
            }
        }
        if (rlse_blk(file, rbuf) != 1) return fail(9, 38);
        if (ctl->root == R) return 1;
    }
}

}  // namespace cbt
