// Splitting a node in two, the new node to the right.
#include <cstdlib>

#include "insert.h"
#include "state.h"

namespace cbt {

// The boundary s starts at the key's position and moves one entry at a time
// toward the larger part while that makes the two parts more nearly equal
// and the growing part stays below the room of a block; a tie keeps it
// where it is.  Entries s..n-1 then move to the new right node.
int B_split_node(tree_handle* tree, const key_info& K, int32_t block, unsigned char* node, int p, int32_t G) {
    // A key for the low position is placed by the shifts or fits the node
    // it is sent to; it never reaches a split.
    if (p < 0) return fail(20, 21);
    const int n = nd_count(node);
    const bool leaf = nd_is_leaf(node);
    const int E = nd_entry_size(node);
    const int avail = tree_block_size(tree) - NODE_HEADER;
    auto space = [&](int i, int j) { return B_calc_key_space(node, i, j); };
    auto len = [&](int i) { return static_cast<int>(e_key_len(node, i)); };
    // K is equal to entry j under the tree's comparison.
    auto k_shares = [&](int j) { return j >= 0 && j < n && B_node_keycmp(tree, K, node, j) == 1; };
    // Entries i and j use one copy of their bytes.
    auto e_shares = [&](int i, int j) { return i >= 0 && j >= 0 && i < n && j < n && e_shared(node, i, j); };

    const int left0 = space(0, p - 1);
    const int right0 = leaf ? space(p, n - 1) : space(p + 1, n - 1);
    bool key_goes_right = left0 > right0;
    int left1 = 0;
    if (!key_goes_right) {
        left1 = left0 + E + ((p > 0 && k_shares(p - 1)) ? 0 : K.key_len);
        key_goes_right = !(left1 < avail);
    }

    int s = p;
    if (!key_goes_right) {
        int left = left1, right = right0;
        while (left < right && s < n) {
            bool shared = s == p ? k_shares(s) : e_shares(s, s - 1);
            int d = E + (shared ? 0 : len(s));
            if (left + d >= avail || std::abs(right - left) <= std::abs(right - (left + d))) break;
            ++s;
            left += d;
            right = leaf ? space(s, n - 1) : space(s + 1, n - 1);
        }
    } else {
        int left = left0;
        int right = space(p, n - 1);
        if (leaf) right += E + ((p < n && k_shares(p)) ? 0 : K.key_len);
        while (left > right && s > 1) {
            int d;
            if (leaf) {
                bool shared = s == p ? k_shares(s - 1) : e_shares(s - 1, s);
                d = E + (shared ? 0 : len(s - 1));
            } else if (s == p) {
                // Entry s-1 becomes the new node's low path; K needs an entry.
                d = E + ((s < n && k_shares(s)) ? 0 : K.key_len);
            } else {
                bool shared = s + 1 == p ? k_shares(s) : e_shares(s, s + 1);
                d = E + (shared ? 0 : len(s));
            }
            if (right + d >= avail || std::abs(left - right) <= std::abs(left - (right + d))) break;
            --s;
            right += d;
            left = space(0, s - 1);
        }
    }

    if (B_make_sibling(tree, block, node) != 1) return -1;
    lib.unposted.emplace_back(G, nd_right(node));
    if (B_move_right(tree, block, n - s) != 1) return -1;
    // A full placement, so that a key that still does not fit (very long
    // keys) gets room made again.  Its result is not passed on.
    int32_t target = key_goes_right ? nd_right(node) : block;
    if (B_ins_node(tree, K, target, G) == -1) return -1;
    return STEP_SPLIT;
}

}  // namespace cbt
