// Inserting the keys of the two Version 7 indexes: the address key of
// every entry into NODEX.NDX and the sysop name into SYSOP.NDX, each with
// the offset of a NODEX.DAT record as its item.
#pragma once

#include <cstdint>
#include <string>

#include "globals.h"

namespace tarvex {

// Inserts the entry's address key; a refused key (the same address listed
// twice) is reported with the library's message and the address.
void insert_address_key(tree_handle* ndx, const NodeEntry& e, const Addr& a, int32_t record_offset);

// Inserts a sysop key; a name already in the index keeps its first item and
// nothing is reported.
void insert_sysop_key(tree_handle* ndx, const std::string& key, int32_t record_offset);

}  // namespace tarvex
