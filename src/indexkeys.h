// Inserting the keys of the two Version 7 indexes: the address key of
// every entry into NODEX.NDX and the sysop name into SYSOP.NDX, each with
// the offset of a NODEX.DAT record as its item.
#pragma once

#include <cstdint>
#include <string>

#include "globals.h"

namespace tarvex {

// Inserts the entry's address key; a refused key (the same address listed
// twice) is reported with the library's message and the address.  Any other
// failure means the index could not be written: see index_write_failed.
// `point` is the fourth word of a point's key (see nodex_key).
void insert_address_key(tree_handle* ndx, const NodeEntry& e, const Addr& a, int32_t record_offset,
                        int16_t point = 0);
// The same with NODEX.NDX in the hands of a helper process: `keys` holds
// the keys the index holds and tells which ones it refuses.
void insert_address_key(IndexProcess& ndx, AddressKeySet& keys, const NodeEntry& e, const Addr& a,
                        int32_t record_offset, int16_t point);

// The part of the above done in this process: `key` (of `len` bytes, as
// nodex_key makes it) goes into `keys` with its item, and a refusal is
// reported.  The helper is to get the key from the caller.
void note_address_key(AddressKeySet& keys, const unsigned char* key, int len, int32_t record_offset);

// Inserts a sysop key; a name already in the index keeps its first item and
// nothing is reported.  Any other failure ends the run as for NODEX.NDX.
void insert_sysop_key(tree_handle* ndx, const std::string& key, int32_t record_offset);

// After a failed cbinsert: true when the key was refused as a duplicate
// (the index is as it was), false when the index could not be written.
bool refused_duplicate();

// Adds a Version 7+ phone key, the keys coming in ascending order (cbappend);
// systems of one phone each get a key of their own.  A failure ends the run
// as for NODEX.NDX.
void append_phone_key(tree_handle* pdx, const std::string& key, int32_t record_offset);

// Ends the run after an index file could not be written (a failed insertion
// other than a refused duplicate, or a failed close): prints
// "\rError writing <name>: <reason>\n", the reason being the system's for
// `saved_errno` when it is not 0 and the library's error text otherwise, and
// exits with status 1.
[[noreturn]] void index_write_failed(const char* name, int saved_errno);
// The same with the library's error code of another process.
[[noreturn]] void index_write_failed(const char* name, int saved_errno, int16_t lib_code);

}  // namespace tarvex
