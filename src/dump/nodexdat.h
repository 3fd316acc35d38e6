// Reading NODEX.DAT: records one after the other, found by walking the file
// by the length fields of each record's fixed part, as a reader does.  The
// layout is laid out at the top of src/nodex.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dump {

using Bytes = std::vector<unsigned char>;

inline constexpr size_t nodex_fixed_size = 22;

struct NodexRecord {
    int32_t offset = 0;
    size_t size = 0;  // bytes of the whole record
    int16_t zone = 0, net = 0, node = 0, hub_node = 0, call_cost = 0, msg_fee = 0;
    uint16_t node_flags = 0;
    uint8_t modem_type = 0;
    uint8_t baud_rate = 0;  // baud / 300
    std::string phone;
    // Only the length: the password's text is never read out of the file,
    // so that nothing this tool prints can carry it.
    int password_len = 0;
    int board_len = 0, sysop_len = 0, city_len = 0, pack_len = 0;
    std::string board, sysop, city;  // unpacked, upper case
    // Version 7+: the 8 hexadecimal digits behind the names, the offset of
    // the record's entry in NODEX.DTP.
    bool has_pointer = false;
    uint32_t dtp_offset = 0;
    // What is wrong with the packed block or the lengths; empty when sound.
    std::vector<std::string> damage;
};

// The text of a packed block: three characters to a 16-bit word, the value
// 39 ending it.  Every word above the largest value, an odd length, or an
// end value followed by characters is described in `damage`.
std::string unpack_text(const unsigned char* p, size_t len, std::vector<std::string>* damage);

// Decodes the record that begins at `offset`; false with a reason when the
// fixed part or the strings behind it run past the end of the file.
bool decode_nodex(const Bytes& file, size_t offset, NodexRecord* out, std::string* why);

// The offsets of the whole records, found by the length fields alone,
// without decoding, as far as the walk goes.
std::vector<int32_t> record_offsets(const Bytes& file);

struct NodexFile {
    std::vector<NodexRecord> records;
    // Empty when the walk ended exactly at the end of the file; otherwise
    // where and why it stopped.
    std::string stopped;
    // The record that starts at `offset`, or null when none does.
    const NodexRecord* at(int32_t offset) const;
};

NodexFile walk_nodex(const Bytes& file);

// Names of the node_flags bits that are set, unknown bits in hexadecimal;
// `brief` says "cm" for continuous mail, for columns.
std::vector<std::string> flag_names(uint16_t node_flags, bool brief = false);

}  // namespace dump
