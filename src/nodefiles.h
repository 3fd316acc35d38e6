// The Version 6 node file NODELIST.DAT (128-byte records), the Version 5 node
// file NODELIST.SYS (108-byte records) and their shared flat index
// NODELIST.IDX (one node/net word pair per record).  Record k of each file
// and pair k of the index describe the same entry, record 0 being the
// header.  The record layouts are laid out at the top of nodefiles.cpp.
#pragma once

#include <cstdint>

#include "globals.h"
#include "outfile.h"

namespace tarvex {

inline constexpr size_t v6_record_size = 128;
inline constexpr size_t v5_record_size = 108;

// Identifies the generator in the city field of both header records.
inline constexpr char generator_id[] = "Tarvex 1.01";

// Record builders: `out` is cleared first, so every byte a field does not
// use is zero.  Texts longer than their field are cut to its width.
void encode_v6_record(const NodeEntry& e, const Addr& a, unsigned char out[v6_record_size]);
void encode_v6_header(unsigned char out[v6_record_size]);
void encode_v5_record(const NodeEntry& e, const Addr& a, unsigned char out[v5_record_size]);
void encode_v5_header(unsigned char out[v5_record_size]);

// The NODELIST.IDX pair of an entry: the node word is the entry's node, or
// -1 for a zone or region entry and for an ordinary entry numbered 0 (a
// host keeps 0); the net word is the net of the position.
void idx_pair(const NodeEntry& e, const Addr& a, int16_t& node_word, int16_t& net_word);

// Append one whole record or pair to the file.
void write_v6_record(OutFile& f, const NodeEntry& e, const Addr& a);
void write_v6_header(OutFile& f);
void write_v5_record(OutFile& f, const NodeEntry& e, const Addr& a);
void write_v5_header(OutFile& f);
void write_idx_pair(OutFile& f, const NodeEntry& e, const Addr& a);

// The header pair of NODELIST.IDX: `version` (6 when created for
// NODELIST.DAT, 5 for NODELIST.SYS alone), then -1.
void write_idx_header(OutFile& f, int16_t version);

}  // namespace tarvex
