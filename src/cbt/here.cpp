// The two primitive node edits and the duplicate tests they rest on.
#include <cstring>

#include "bufpool.h"
#include "node.h"
#include "state.h"

namespace cbt {

int B_is_dup_error(const tree_handle* tree, const key_info& k, const unsigned char* leaf, int pos) {
    if (pos < nd_count(leaf) && B_node_keycmp(tree, k, leaf, pos)) return k.dups_allowed == 0 ? 1 : 0;
    if (pos > 0 && B_node_keycmp(tree, k, leaf, pos - 1)) return k.dups_allowed == 0 ? 1 : 0;
    return 0;
}

// The entry at the position is preferred to the one before it.
int B_is_k_info_dup(const tree_handle* tree, const key_info& k, const unsigned char* node, int pos,
                    uint16_t* offset) {
    if (pos < nd_count(node) && B_node_keycmp(tree, k, node, pos)) {
        *offset = e_key_offset(node, pos);
        return 1;
    }
    if (pos > 0 && B_node_keycmp(tree, k, node, pos - 1)) {
        *offset = e_key_offset(node, pos - 1);
        return 1;
    }
    return 0;
}

int B_addkey_here(tree_handle* tree, const key_info& k, unsigned char* node, int pos, const key_neighbours* nb) {
    blk_file* file = tree->ctl->file;
    key_info substitute;
    const key_info* kp = &k;
    unsigned char* leaf = nullptr;

    if (!nd_is_leaf(node) && pos == -1) {
        if (nd_count(node) == -1) {
            nd_set_low_path(node, k.subtree);
            nd_set_count(node, 0);
            return 1;
        }
        // The old low sub-tree now needs an entry of its own, keyed by the
        // lowest pair of its leftmost leaf; the leaf stays fetched while its
        // key bytes are in use.
        int32_t leaf_block;
        if (B_loc_low_blk(tree, nd_low_path(node), &leaf_block) != 1) return -1;
        leaf = get_blk(file, leaf_block);
        if (leaf == nullptr) return fail(6, 21);
        substitute.key = e_key(leaf, 0);
        substitute.key_len = e_key_len(leaf, 0);
        substitute.item = e_item(leaf, 0);
        substitute.dups_allowed = k.dups_allowed;
        substitute.subtree = nd_low_path(node);
        nd_set_low_path(node, k.subtree);
        kp = &substitute;
        pos = 0;
        nb = nullptr;  // learnt for the key given, not for its substitute
    }

    const int count = nd_count(node);
    const int esize = nd_entry_size(node);
    const int len = kp->key_len;
    uint16_t offset = 0;
    bool shares;
    if (nb != nullptr) {
        // As B_is_k_info_dup: the entry at pos first.
        shares = nb->at || nb->before;
        if (shares) offset = e_key_offset(node, nb->at ? pos : pos - 1);
    } else {
        shares = B_is_k_info_dup(tree, *kp, node, pos, &offset);
    }
    if (!shares) {
        // The new key goes just below the key of entry pos, and the keys of
        // the entries before it move down to make room.
        int end = pos < count ? e_key_offset(node, pos) : tree_block_size(tree);
        int start = nd_key_start(node);
        offset = static_cast<uint16_t>(end - len);
        std::memmove(node + start - len, node + start, static_cast<size_t>(end - start));
        if (len > 0) std::memcpy(node + offset, kp->key, static_cast<size_t>(len));
        nd_set_key_start(node, static_cast<uint16_t>(start - len));
        nd_shift_key_offsets(node, pos, -len);
    }
    unsigned char* slot = nd_entry(node, pos);
    std::memmove(slot + esize, slot, static_cast<size_t>((count - pos) * esize));
    le::put16(slot + 0, offset);
    le::put16s(slot + 2, kp->key_len);
    le::put32s(slot + 4, kp->item);
    if (esize == INDEX_ENTRY) le::put32s(slot + 8, kp->subtree);
    nd_set_count(node, static_cast<int16_t>(count + 1));

    if (leaf != nullptr && rlse_blk(file, leaf) != 1) return fail(9, 21);
    return 1;
}

void B_rmvkey_here(unsigned char* node, int pos) {
    if (!nd_is_leaf(node) && pos == -1) {
        if (nd_count(node) < 1) {
            nd_set_count(node, -1);
            return;
        }
        nd_set_low_path(node, e_subtree(node, 0));
        pos = 0;
    }
    const int count = nd_count(node);
    if (count < 1) return;
    const int esize = nd_entry_size(node);
    bool shared = (pos > 0 && e_shared(node, pos - 1, pos)) || (pos < count - 1 && e_shared(node, pos + 1, pos));
    const int offset = e_key_offset(node, pos);
    const int len = e_key_len(node, pos);

    unsigned char* slot = nd_entry(node, pos);
    std::memmove(slot, slot + esize, static_cast<size_t>((count - 1 - pos) * esize));
    std::memset(nd_entry(node, count - 1), 0, static_cast<size_t>(esize));
    nd_set_count(node, static_cast<int16_t>(count - 1));

    if (!shared) {
        int start = nd_key_start(node);
        std::memmove(node + start + len, node + start, static_cast<size_t>(offset - start));
        std::memset(node + start, 0, static_cast<size_t>(len));
        nd_set_key_start(node, static_cast<uint16_t>(start + len));
        nd_shift_key_offsets(node, pos, len);
    }
}

}  // namespace cbt
