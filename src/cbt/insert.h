// Key insertion and node overflow.
//
// An insertion descends from the root to a leaf, one call per level, and
// brings the levels above up to date on the way back.  Every step returns
// one of the step results below.  A node's parent is passed by its block
// only: the node's position there is looked up by block number when a shift
// needs it, because one insertion can change the parent under a position
// found on the way down.
#pragma once

#include <cstdint>

#include "node.h"

namespace cbt {

// Step results.
constexpr int STEP_PLACED = 1;          // nothing the parent must know about
constexpr int STEP_SPLIT = 2;           // a new right sibling has no parent entry yet
constexpr int STEP_SHIFTED = 4;         // keys moved to a sibling; a parent entry was removed
constexpr int STEP_PLACED_SHIFTED = 5;  // the key was placed while keys moved

// 2, 4 and 5 all mean that the parent level must be brought up to date.
inline bool parent_must_resync(int r) { return r == STEP_SPLIT || r == STEP_SHIFTED || r == STEP_PLACED_SHIFTED; }

// cbinsert and cbappend (`append`): the checks of the arguments, then the
// insertion.
int B_insert_entry(tree_handle* tree, const unsigned char* key, int16_t key_len, int32_t item, int16_t dups,
                   bool append);
int B_ins_new_tree(tree_handle* tree, const key_info& k);
int B_ins_tree(tree_handle* tree, const key_info& k);
int B_ins_rising(tree_handle* tree, const key_info& k);
// cbappend's placing of a pair above every pair: 1 placed, 0 when the pair
// is not above them (or is a duplicate the tree refuses), -1 on failure.
int B_append(tree_handle* tree, const key_info& k);
int B_ins_subtree(tree_handle* tree, const key_info& k, int32_t node, int32_t parent);
int B_ins_node(tree_handle* tree, const key_info& k, int32_t block, int32_t parent);
// B_ins_node on a node already fetched; the fetch is given back here.
int B_ins_fetched(tree_handle* tree, const key_info& k, int32_t block, unsigned char* node, int32_t parent);
// 0 when the key fits at the position, 1 when it does not, -1 on failure.
int B_ins_complications(tree_handle* tree, const key_info& k, unsigned char* node, int pos);
// nb, when given, is what the search for pos learnt.
int B_add_key(tree_handle* tree, const key_info& k, int32_t block, unsigned char* node, int pos,
              const key_neighbours* nb = nullptr);
int B_resync_parent(tree_handle* tree, int32_t P, int32_t G);
// q, when given, receives the pair's place in P_buf after a step its caller
// must follow (parent_must_resync); otherwise it is left alone.
int B_add_low_key(tree_handle* tree, int32_t P, unsigned char* P_buf, int32_t child, int32_t G, int* q);
int B_make_root(tree_handle* tree);
int B_new_root(tree_handle* tree);

int B_make_key_fit(tree_handle* tree, const key_info& k, int32_t block, unsigned char* node, int pos, int32_t G);
// The shifts to a sibling under the same parent G, given the node's place
// g in G (B_parent_position) and G's key_count.
int B_right_offload(tree_handle* tree, const key_info& k, int32_t block, unsigned char* node, int pos, int32_t G,
                    int g, int g_count);
int B_left_offload(tree_handle* tree, const key_info& k, int32_t block, unsigned char* node, int pos, int32_t G,
                   int g);
int B_split_node(tree_handle* tree, const key_info& k, int32_t block, unsigned char* node, int pos, int32_t G);
int B_make_sibling(tree_handle* tree, int32_t block, unsigned char* node);
int B_move_right(tree_handle* tree, int32_t block, int count);
void B_del_key(tree_handle* tree, int32_t block, unsigned char* node, int pos);

// The node's place in its parent G (held in G_buf): the entry naming it, or
// -1 when it is G's low path.  A node that G does not name takes the place
// of the nearest node to its left that G names.  1, or -1 on failure with
// the given context.
int B_parent_position(tree_handle* tree, const unsigned char* G_buf, int32_t node, int* g, int16_t context);
// The entry of G whose sub-tree is the node, or -1 (none, or the low path).
int B_entry_naming(const unsigned char* G_buf, int32_t node);
// A shift changed the lowest pair of `node`: removes G's entry naming it (if
// any) and notes the node for the re-synchronisation that makes the entry
// again.  1, or -1 on failure with the given context.
int B_drop_parent_entry(blk_file* file, int32_t G, int32_t node, int16_t context);

// Keeping the positions held in tree handles valid when keys of a leaf move.
void B_handles_added(tree_handle* tree, int32_t block, int pos);
void B_handles_removed(tree_handle* tree, int32_t block, const unsigned char* node, int pos);
void B_handles_moved(tree_handle* tree, int32_t block, int kept, int32_t sibling);

}  // namespace cbt
