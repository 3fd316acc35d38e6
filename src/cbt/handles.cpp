// Positions held in tree handles, kept pointing at the same keys when keys
// of a leaf move.
#include "insert.h"
#include "state.h"

namespace cbt {

namespace {

// Hands fn references to the current position and the mark of each registered handle sharing this
// tree's control record, so the callbacks edit them in place.
template <typename Fn>
void each_position(tree_handle* tree, Fn fn) {
    for (member* m = lib.valid_trees; m != nullptr; m = m->next) {
        tree_handle* t = static_cast<tree_handle*>(m);
        if (t->ctl != tree->ctl) continue;
        fn(t->cur_status, t->cur_block, t->cur_index);
        fn(t->mark_status, t->mark_block, t->mark_index);
    }
}

}  // namespace

void B_handles_added(tree_handle* tree, int32_t block, int pos) {
    each_position(tree, [&](int16_t&, int32_t& b, int16_t& i) {
        // With pos 2, a position at 2 becomes 3 and one at 1 stays.
        if (b == block && i >= pos) ++i;
    });
}

void B_handles_removed(tree_handle* tree, int32_t block, const unsigned char* node, int pos) {
    const int count = nd_count(node);
    const int32_t right = nd_right(node);
    each_position(tree, [&](int16_t& status, int32_t& b, int16_t& i) {
        if (b != block) return;
        if (i == count) {
            if (right != 0) {
                b = right;
                i = 0;
            } else {
                // The leaf has no right neighbour to move to, so the position is left on no block.
                status = -3;
                b = -1;
                i = -1;
            }
        } else if (i > pos) {
            --i;
        }
    });
}

void B_handles_moved(tree_handle* tree, int32_t block, int kept, int32_t sibling) {
    each_position(tree, [&](int16_t&, int32_t& b, int16_t& i) {
        if (b == block && i >= kept) {
            b = sibling;
            // With kept 3, index 5 becomes index 2 of the sibling.
            i = static_cast<int16_t>(i - kept);
        }
    });
}

void B_del_key(tree_handle* tree, int32_t block, unsigned char* node, int pos) {
    // The entry goes first, because B_handles_removed reads the count left after the removal.
    B_rmvkey_here(node, pos);
    if (nd_is_leaf(node)) B_handles_removed(tree, block, node, pos);
}

}  // namespace cbt
