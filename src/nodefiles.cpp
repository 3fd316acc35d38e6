// NODELIST.DAT record (Version 6), 128 bytes, little-endian:
//
//   offset size field
//    0     2   net
//    2     2   node          0 for zone, region and host entries
//    4     2   msg_fee
//    6    34   board_name    at most 33 characters, always zero-terminated
//   40    40   phone         dial string, at most 39 characters
//   80    30   city          at most 29 characters
//  110     8   password      at most 8, no terminator when it has 8
//  118     2   call_cost
//  120     2   hub_node
//  122     1   baud_rate     baud / 300, low 8 bits
//  123     1   modem_type
//  124     2   node_flags    same bits as NODEX.DAT
//  126     2   reserved      zero
//
// Header record: net -1, node 6, board_name "Tarvex", city the generator's
// identification; every other byte zero.
//
// NODELIST.SYS record (Version 5), 108 bytes, little-endian:
//
//   offset size field
//    0     2   node
//    2     2   net
//    4     2   call_cost
//    6     2   baud          not divided, low 16 bits
//    8    20   board_name    at most 19 characters
//   28    40   phone         at most 39 characters
//   68    40   city          at most 39 characters; behind its terminating
//                            zero the password as 8 bytes (zero-padded),
//                            as far as they fit before offset 108
//
// Header record: node 5, net -1, board_name "Tarvex", city the generator's
// identification; every other byte zero.
//
// NODELIST.IDX: pairs of words, node word then net word; the header pair is
// the version (6 or 5), -1.

#include "nodefiles.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "bytes.h"

namespace tarvex {

namespace {

constexpr size_t max_password = 8;

// Copies at most `max` characters of `s`; the rest of the field stays zero.
// Returns the number copied.
size_t copy_field(unsigned char* field, const std::string& s, size_t max) {
    const size_t n = std::min(s.size(), max);
    std::memcpy(field, s.data(), n);
    return n;
}

void copy_field(unsigned char* field, const char* s) { std::memcpy(field, s, std::strlen(s)); }

}  // namespace

void encode_v6_record(const NodeEntry& e, const Addr& a, unsigned char out[v6_record_size]) {
    std::memset(out, 0, v6_record_size);
    le::put16s(out + 0, a.net);
    le::put16s(out + 2, e.node);
    le::put16s(out + 4, e.msg_fee);
    copy_field(out + 6, e.board_name, 33);
    copy_field(out + 40, e.phone, 39);
    copy_field(out + 80, e.city, 29);
    copy_field(out + 110, e.password, max_password);
    le::put16s(out + 118, e.call_cost);
    le::put16s(out + 120, e.hub_node);
    out[122] = static_cast<unsigned char>((e.baud / 300) & 0xFF);
    out[123] = e.modem_type;
    le::put16(out + 124, e.node_flags);
}

void encode_v6_header(unsigned char out[v6_record_size]) {
    std::memset(out, 0, v6_record_size);
    le::put16s(out + 0, -1);
    le::put16s(out + 2, 6);
    copy_field(out + 6, "Tarvex");
    copy_field(out + 80, generator_id);
}

void encode_v5_record(const NodeEntry& e, const Addr& a, unsigned char out[v5_record_size]) {
    std::memset(out, 0, v5_record_size);
    le::put16s(out + 0, e.node);
    le::put16s(out + 2, a.net);
    le::put16s(out + 4, e.call_cost);
    le::put16s(out + 6, wrap16(e.baud));
    copy_field(out + 8, e.board_name, 19);
    copy_field(out + 28, e.phone, 39);
    const size_t city_len = copy_field(out + 68, e.city, 39);

    // The password rides behind the city's terminator; a long city leaves
    // room for only part of it, a city of 39 characters (pw_at 108) for none.
    const size_t pw_at = 68 + city_len + 1;
    copy_field(out + pw_at, e.password, std::min(max_password, v5_record_size - pw_at));
}

void encode_v5_header(unsigned char out[v5_record_size]) {
    std::memset(out, 0, v5_record_size);
    le::put16s(out + 0, 5);
    le::put16s(out + 2, -1);
    copy_field(out + 8, "Tarvex");
    copy_field(out + 68, generator_id);
}

void idx_pair(const NodeEntry& e, const Addr& a, int16_t& node_word, int16_t& net_word) {
    const bool keeps_node = e.node != 0 || (e.level >= 3 && e.level <= 5);
    node_word = keeps_node ? e.node : static_cast<int16_t>(-1);
    net_word = a.net;
}

namespace {

// The record is encoded straight into the file's buffer, saving a copy.
template <size_t Size, void (*Encode)(const NodeEntry&, const Addr&, unsigned char*)>
void write_record(OutFile& f, const NodeEntry& e, const Addr& a) {
    if (!f.is_open()) return;
    char* at = f.reserve(Size);
    Encode(e, a, reinterpret_cast<unsigned char*>(at));
    f.commit(at + Size);
}

}  // namespace

void write_v6_record(OutFile& f, const NodeEntry& e, const Addr& a) {
    write_record<v6_record_size, encode_v6_record>(f, e, a);
}

void write_v6_header(OutFile& f) {
    unsigned char rec[v6_record_size];
    encode_v6_header(rec);
    f.write(rec, sizeof rec);
}

void write_v5_record(OutFile& f, const NodeEntry& e, const Addr& a) {
    write_record<v5_record_size, encode_v5_record>(f, e, a);
}

void write_v5_header(OutFile& f) {
    unsigned char rec[v5_record_size];
    encode_v5_header(rec);
    f.write(rec, sizeof rec);
}

void write_idx_pair(OutFile& f, const NodeEntry& e, const Addr& a) {
    int16_t node_word, net_word;
    idx_pair(e, a, node_word, net_word);
    unsigned char pair[4];
    le::put16s(pair + 0, node_word);
    le::put16s(pair + 2, net_word);
    f.write(pair, sizeof pair);
}

void write_idx_header(OutFile& f, int16_t version) {
    unsigned char pair[4];
    le::put16s(pair + 0, version);
    le::put16s(pair + 2, -1);
    f.write(pair, sizeof pair);
}

}  // namespace tarvex
