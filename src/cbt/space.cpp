// Space accounting inside a node.
#include "node.h"

namespace cbt {

// Bytes that entries first..last take with their keys: the entries plus the
// stretch of key area they span, so a shared copy counts once.
int B_calc_key_space(const unsigned char* node, int first, int last) {
    if (first < 0) first = 0;
    if (first > last) return 0;
    return (last - first + 1) * nd_entry_size(node) +
           (e_key_offset(node, last) + e_key_len(node, last) - e_key_offset(node, first));
}

namespace {

// Whether entries first..last plus one more entry fit one block, the new
// entry with key bytes of its own unless it shares a neighbour's.
int fits_with(const tree_handle* tree, const key_info& k, const unsigned char* node, int first, int last,
              bool shares) {
    int16_t available =
        static_cast<int16_t>(tree_block_size(tree) - NODE_HEADER - B_calc_key_space(node, first, last));
    int needed = nd_entry_size(node) + (shares ? 0 : k.key_len);
    return available >= static_cast<int16_t>(needed) ? 1 : 0;
}

}  // namespace

// Whether a node holding only entries first..last plus the new key at pos
// fits one block.  A key equal to a neighbour inside the range costs only
// its entry.
int B_key_fit(const tree_handle* tree, const key_info& k, const unsigned char* node, int pos, int first,
              int last) {
    const bool in_range = !(first > last || pos < first || pos > last + 1);
    const bool shares = in_range && ((pos > first && B_node_keycmp(tree, k, node, pos - 1)) ||
                                     (pos <= last && B_node_keycmp(tree, k, node, pos)));
    return fits_with(tree, k, node, first, last, shares);
}

int B_key_fit_known(const tree_handle* tree, const key_info& k, const unsigned char* node,
                    const key_neighbours& nb) {
    return fits_with(tree, k, node, 0, nd_count(node) - 1, nb.before || nb.at);
}

}  // namespace cbt
