// The control record of an open index file and the tree handles on it.
//
// Control block (block 0 of every index file), little-endian:
//
//   offset  width  field       meaning
//   0       2      block_size  bytes per block (signed 16-bit)
//   2       4      root        block of the root node; 0 = empty tree
//   6       4      last_block  highest block allocated; 0 = only block 0
//   10      4      first_leaf  leftmost leaf; 0 while empty
//   14      4      last_leaf   rightmost leaf; 0 while empty
//   18      4      free_head   first free block; 0 = none (never used here)
//   22      2      depth       number of node levels; 1 = the root is a leaf
//   24      2      parity      exclusive or of the twelve 16-bit words 0..22
//   26      ...    zero bytes up to the block size
//
// The first two bytes of a file are thus its block size, which is how a
// block file learns it when opened.  A file holds blocks 0..last_block, each
// written in full.
#pragma once

#include <cstdint>

#include "cbt.h"
#include "member.h"

namespace cbt {

struct blk_file;

constexpr int CTL_BYTES = 26;   // block_size .. parity
constexpr int CTL_WORDS = 12;   // words covered by the parity

struct ctl_rec : member {
    int16_t block_size = 0;
    int32_t root = 0;
    int32_t last_block = 0;
    int32_t first_leaf = 0;
    int32_t last_leaf = 0;
    int32_t free_head = 0;
    int16_t depth = 0;
    uint16_t parity = 0;
    int16_t open_count = 0;
    // The last key inserted went to the end of the last leaf: the next one
    // probably belongs there too, and the searches look at the last entry
    // first.  Only the number of comparisons depends on it.  Not stored.
    bool keys_rising = false;
    blk_file* file = nullptr;
    char* file_name = nullptr;  // as given to cbcreate, zero-terminated
};

// Writes the 26 bytes block_size..parity of `ctl` to `out` (parity as held).
void encode_ctl(const ctl_rec& ctl, unsigned char* out);
// Exclusive or of n little-endian 16-bit words.
uint16_t B_calc_parity(const unsigned char* words, int n);

ctl_rec* B_ctlalloc(const char* name);
ctl_rec* B_ctlfind(const char* name);
int B_ctlfree(ctl_rec* ctl);
int B_ctlmake(ctl_rec* ctl, int16_t block_size);
int B_ctlsave(ctl_rec* ctl);
int B_is_ctl_valid(const ctl_rec* ctl);

}  // namespace cbt

// One open tree: a control record and the comparison of its keys.  The
// position and mark are kept valid when keys move, although nothing in this
// library positions a handle yet.
struct tree_handle : cbt::member {
    cbt::ctl_rec* ctl = nullptr;
    key_compare_fn compare = nullptr;
    int16_t cur_status = -2;
    int32_t cur_block = -1;
    int16_t cur_index = -1;
    int16_t mark_status = -1;
    int32_t mark_block = -1;
    int16_t mark_index = -1;
};

namespace cbt {

tree_handle* B_treealloc(key_compare_fn compare, ctl_rec* ctl);
int B_treefree(tree_handle* tree);
int B_is_tree_valid(const tree_handle* tree);

// 1 when a key of this length is accepted (at most the buffer size less 28).
int B_is_key_valid(int16_t len);

// A pinned buffer for a block the caller may use as a new node, its number
// in *block; null on failure.  Blocks are added at the end of the file and
// written as zeros at once.
unsigned char* B_get_empty_block(tree_handle* tree, int32_t* block);

}  // namespace cbt
