// Node blocks: layout, search, navigation and the two primitive edits.
//
// Node block, little-endian:
//
//   offset  width       field          meaning
//   0       4           low_path       -1 marks a leaf.  In an index node: the
//                                      sub-tree of every pair lower than entry 0
//   4       4           left_sibling   node to the left on the same level, 0 none
//   8       4           right_sibling  node to the right on the same level, 0 none
//   12      2           key_count      entries; in an index node -1 means that
//                                      not even low_path is set yet
//   14      2           key_start      offset of the lowest key byte (unsigned);
//                                      the block size when there are no key bytes
//   16      8 per leaf entry:
//             +0 2  key_offset  (unsigned) first key byte within the block
//             +2 2  key_len     (signed)
//             +4 4  item        the value stored with the key
//           12 per index entry: the same three, then
//             +8 4  subtree     child holding this pair up to the next entry's
//   ...                 free gap       zero bytes, always
//   key_start ..        key area       key bytes in entry order, the last one
//                                      ending at the block size
//
// Entries are in ascending key/item order.  Each key ends where the next
// entry's key begins, except that neighbours whose keys compare equal share
// one copy: they carry the same key_offset and key_len.  Sharing is told by
// offset and length together, never by the offset alone, because a
// zero-length key has the offset of the key after it without sharing it.
// An index entry holds a copy of the lowest key/item pair of its sub-tree.
#pragma once

#include <cstdint>

#include "bytes.h"
#include "ctlrec.h"

namespace cbt {

constexpr int NODE_HEADER = 16;
constexpr int LEAF_ENTRY = 8;
constexpr int INDEX_ENTRY = 12;
constexpr int32_t LEAF_MARK = -1;

// Header fields.
inline int32_t nd_low_path(const unsigned char* n) { return le::get32s(n + 0); }
inline int32_t nd_left(const unsigned char* n) { return le::get32s(n + 4); }
inline int32_t nd_right(const unsigned char* n) { return le::get32s(n + 8); }
inline int16_t nd_count(const unsigned char* n) { return le::get16s(n + 12); }
inline uint16_t nd_key_start(const unsigned char* n) { return le::get16(n + 14); }
inline void nd_set_low_path(unsigned char* n, int32_t v) { le::put32s(n + 0, v); }
inline void nd_set_left(unsigned char* n, int32_t v) { le::put32s(n + 4, v); }
inline void nd_set_right(unsigned char* n, int32_t v) { le::put32s(n + 8, v); }
inline void nd_set_count(unsigned char* n, int16_t v) { le::put16s(n + 12, v); }
inline void nd_set_key_start(unsigned char* n, uint16_t v) { le::put16(n + 14, v); }

inline bool nd_is_leaf(const unsigned char* n) { return nd_low_path(n) == LEAF_MARK; }
inline int nd_entry_size(const unsigned char* n) { return nd_is_leaf(n) ? LEAF_ENTRY : INDEX_ENTRY; }

// Entry fields.
inline unsigned char* nd_entry(unsigned char* n, int i) { return n + NODE_HEADER + i * nd_entry_size(n); }
inline const unsigned char* nd_entry(const unsigned char* n, int i) {
    return n + NODE_HEADER + i * nd_entry_size(n);
}
inline uint16_t e_key_offset(const unsigned char* n, int i) { return le::get16(nd_entry(n, i) + 0); }
inline int16_t e_key_len(const unsigned char* n, int i) { return le::get16s(nd_entry(n, i) + 2); }
inline int32_t e_item(const unsigned char* n, int i) { return le::get32s(nd_entry(n, i) + 4); }
inline int32_t e_subtree(const unsigned char* n, int i) { return le::get32s(nd_entry(n, i) + 8); }
inline const unsigned char* e_key(const unsigned char* n, int i) { return n + e_key_offset(n, i); }
inline void e_set_key_offset(unsigned char* n, int i, uint16_t v) { le::put16(nd_entry(n, i) + 0, v); }

// Adds delta to the key offsets of entries 0..count-1, when the key bytes
// below them have moved.  The entry size is looked up once for the run.
inline void nd_shift_key_offsets(unsigned char* n, int count, int delta) {
    const int esize = nd_entry_size(n);
    unsigned char* e = n + NODE_HEADER;
    for (int i = 0; i < count; ++i, e += esize) le::put16(e, static_cast<uint16_t>(le::get16(e) + delta));
}

// Entries i and j use one copy of their key bytes.
inline bool e_shared(const unsigned char* n, int i, int j) {
    return e_key_offset(n, i) == e_key_offset(n, j) && e_key_len(n, i) == e_key_len(n, j);
}

// A key about to be placed; never stored.
struct key_info {
    const unsigned char* key = nullptr;
    int16_t key_len = 0;
    int32_t item = 0;
    int16_t dups_allowed = 0;
    int32_t subtree = 0;  // the child that goes with the key in an index node
};

inline int16_t tree_block_size(const tree_handle* tree) { return tree->ctl->block_size; }

// What a search learnt on its way about the two entries around the place it
// found for a key: whether the key of the entry before the place, and of the
// entry at it, equals the key sought (the items aside).  The search compares
// both of them anyway, so the duplicate, fit and key-sharing tests of the
// leaf that follow need not compare them again.
struct key_neighbours {
    bool before = false;
    bool at = false;
};

// Key comparison: the tree's comparison, then the items.  Inline, because
// the searches call it for every entry they look at.
inline int B_key_item_cmp(const tree_handle* tree, const unsigned char* key1, int16_t len1, int32_t item1,
                          const unsigned char* key2, int16_t len2, int32_t item2) {
    const int c = tree->compare(key1, len1, key2, len2);
    if (c != 0) return c;
    if (item1 < item2) return -1;
    return item1 > item2 ? 1 : 0;
}
// 1 when the key equals entry i's key under the tree's comparison, else 0.
// cbkeycmp finds keys of different lengths unequal, so with it the bytes
// need no look then.
inline int B_node_keycmp(const tree_handle* tree, const key_info& k, const unsigned char* node, int i) {
    const int16_t len = e_key_len(node, i);
    if (tree->compare == cbkeycmp && k.key_len != len) return 0;
    return tree->compare(k.key, k.key_len, e_key(node, i), len) == 0 ? 1 : 0;
}
int B_key_match(const tree_handle* tree, const unsigned char* a, int i, const unsigned char* b, int j);
int B_cmp_low_path(tree_handle* tree, const key_info& k, const unsigned char* node, int* result);

// Search and navigation.
// nb, when given, is filled for a search that finds no exact match.
int B_loc_key(const tree_handle* tree, const unsigned char* key, int16_t key_len, int32_t item,
              const unsigned char* node, int* pos, key_neighbours* nb = nullptr);
int B_key_info_loc(const tree_handle* tree, const key_info& k, const unsigned char* node, int* pos,
                   key_neighbours* nb = nullptr);
int32_t B_loc_subtree(tree_handle* tree, const key_info& k, int32_t block, int* pos);
// The same search in an index node already fetched.
int32_t B_subtree_at(const tree_handle* tree, const key_info& k, const unsigned char* node, int* pos);
int B_loc_low_blk(tree_handle* tree, int32_t block, int32_t* leaf);
int B_get_low_path(tree_handle* tree, int32_t block, int32_t* low_path);
int B_get_right(tree_handle* tree, int32_t block, int32_t* right);
int B_fix_left(tree_handle* tree, int32_t block, int32_t left);

// Node building and space.
void B_init_node(unsigned char* node, int32_t low_path, int32_t left, int32_t right, uint16_t key_start);
void B_init_leaf(unsigned char* node, int32_t left, int32_t right, uint16_t key_start);
int B_calc_key_space(const unsigned char* node, int first, int last);
int B_key_fit(const tree_handle* tree, const key_info& k, const unsigned char* node, int pos, int first,
              int last);
// B_key_fit over the whole node, with what the search for pos learnt.
int B_key_fit_known(const tree_handle* tree, const key_info& k, const unsigned char* node,
                    const key_neighbours& nb);

// Duplicates and the two edits.
int B_is_dup_error(const tree_handle* tree, const key_info& k, const unsigned char* leaf, int pos);
int B_is_k_info_dup(const tree_handle* tree, const key_info& k, const unsigned char* node, int pos,
                    uint16_t* offset);
// nb, when given, is what the search for pos learnt (not for pos -1).
int B_addkey_here(tree_handle* tree, const key_info& k, unsigned char* node, int pos,
                  const key_neighbours* nb = nullptr);
void B_rmvkey_here(unsigned char* node, int pos);

}  // namespace cbt
