// Reading and checking whole index files, as the programs that use them do.
//
// The checker states every structural rule of an index file in one place:
// the control block, the file length, each node's layout (sorted entries,
// packed key area, shared copies, key_start, zero gap), and the shape of the
// tree (leaf marks and depth, sibling chains, first and last leaf, each node
// named exactly once by its parent, index entries equal to the lowest pair of
// their sub-trees).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cbt.h"

namespace cbt {

// A whole index file in memory, with its control block decoded.
struct index_image {
    std::vector<unsigned char> bytes;
    int16_t block_size = 0;
    int32_t root = 0;
    int32_t last_block = 0;
    int32_t first_leaf = 0;
    int32_t last_leaf = 0;
    int32_t free_head = 0;
    int16_t depth = 0;
    uint16_t parity = 0;

    // Number of whole blocks in the file.
    int32_t block_count() const;
    // Block b, or null when it does not lie wholly inside the file.
    const unsigned char* block(int32_t b) const;
};

// Reads the file; false with a reason when it cannot be read or is shorter
// than a control block.
bool load_index(const std::string& path, index_image* out, std::string* error);
// Decodes the control block of bytes already in out->bytes.
bool decode_index(index_image* out, std::string* error);

// Every violation found, one readable line each; empty when the file is sound.
std::vector<std::string> check_index(const index_image& image, key_compare_fn cmp);
std::vector<std::string> check_index_file(const std::string& path, key_compare_fn cmp);

// The layout rules of one node block on its own (entries, key area, gap),
// without the links to other blocks.
std::vector<std::string> check_node_layout(const unsigned char* node, int16_t block_size, key_compare_fn cmp);

struct index_pair {
    std::vector<unsigned char> key;
    int32_t item = 0;
    bool operator==(const index_pair&) const = default;
};

// Every pair of the leaf chain, from first_leaf on.  False with a reason when
// the chain leaves the file or loops.
bool walk_index(const index_image& image, std::vector<index_pair>* out, std::string* error);

// The pairs stored under a key, found as a reader does: down from the root,
// then along the leaves while the key is equal.  A damaged node on the way
// ends the search with what was found before it.
std::vector<index_pair> lookup_pairs(const index_image& image, const unsigned char* key, int16_t len,
                                     key_compare_fn cmp);
// The items of those pairs.
std::vector<int32_t> lookup_index(const index_image& image, const unsigned char* key, int16_t len,
                                  key_compare_fn cmp);

}  // namespace cbt
