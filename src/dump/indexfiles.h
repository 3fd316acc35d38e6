// The two index files NODEX.NDX (address keys) and SYSOP.NDX (sysop names),
// as far as tarvex-dump needs more than the index checker of src/cbt: the
// keys in readable form, and figures about the tree.
#pragma once

#include <cstdint>
#include <string>

#include "cbcheck.h"
#include "cbt.h"
#include "nodexdat.h"

namespace dump {

// The comparison of an index file told by its name (NODEX.NDX by address,
// SYSOP.NDX by text, in any case); null when the name tells nothing.
key_compare_fn comparison_for(const std::string& file_name);

// "zone:net/node" or "zone:net/node.point" as the 6- or 8-byte key of
// NODEX.NDX, each number within a signed 16-bit word; false when the text is
// not of that form.
bool parse_address(const std::string& text, Bytes* key);

// An address key as "1:100/5" or "1:100/5.1"; a key of another length as its
// words, or as hexadecimal bytes when it has an odd length.
std::string address_text(const unsigned char* key, size_t len);
inline std::string address_text(const Bytes& key) { return address_text(key.data(), key.size()); }

// The SYSOP.NDX key to search for a name given as "Last, First" (taken as it
// is) or as "First Last" (turned round as the compiler does).
std::string sysop_search_key(const std::string& name);

// The sysop name a SYSOP.NDX key stands for, in the form the packed block of
// a NODEX.DAT record holds it: "First Last", upper case, every character
// outside the packing alphabet a blank.
std::string sysop_name_of_key(const std::string& key);

// A text in the form of the packed block.
std::string packed_form(const std::string& text);

struct IndexStats {
    int64_t keys = 0;  // entries of the leaves
    int64_t blocks = 0, leaves = 0, index_nodes = 0;
    int depth = 0;
    // Share of each block in use (header, entries and key bytes), percent.
    double leaf_fill_mean = 0, leaf_fill_min = 0, index_fill_mean = 0, index_fill_min = 0;
    int64_t bytes = 0;
};

// Figures over every block of the file behind the control block; a block
// that does not hold a readable node counts among the blocks only.
IndexStats index_stats(const cbt::index_image& image);

}  // namespace dump
