/*
 * Reads single records out of node files already in memory, finding record k at k times the record
 * size. Numbers are taken at fixed offsets, and a text ends at its first zero byte or fills its
 * field. Nothing here checks the file's length, so callers must work out the count of whole
 * records first and stay below it.
 */
#include "flatfiles.h"

#include <algorithm>
#include <cstring>

#include "bytes.h"

namespace dump {

namespace {

// A zero-padded field: its text ends at the first zero byte.
size_t text_len(const unsigned char* p, size_t width) {
    const void* z = std::memchr(p, 0, width);
    return z ? static_cast<size_t>(static_cast<const unsigned char*>(z) - p) : width;
}

std::string text(const unsigned char* p, size_t width) { return std::string(p, p + text_len(p, width)); }

}  // namespace

V6Record decode_v6(const Bytes& file, size_t k) {
    const unsigned char* r = file.data() + k * v6_size;
    V6Record d;
    d.net = le::get16s(r + 0);
    d.node = le::get16s(r + 2);
    d.msg_fee = le::get16s(r + 4);
    d.board = text(r + 6, 34);
    d.phone = text(r + 40, 40);
    d.city = text(r + 80, 30);
    d.password_len = static_cast<int>(text_len(r + 110, 8));
    d.call_cost = le::get16s(r + 118);
    d.hub_node = le::get16s(r + 120);
    d.baud_rate = r[122];
    d.modem_type = r[123];
    d.node_flags = le::get16(r + 124);
    d.reserved = le::get16(r + 126);
    return d;
}

V5Record decode_v5(const Bytes& file, size_t k) {
    const unsigned char* r = file.data() + k * v5_size;
    V5Record d;
    d.node = le::get16s(r + 0);
    d.net = le::get16s(r + 2);
    d.call_cost = le::get16s(r + 4);
    d.baud = le::get16s(r + 6);
    d.board = text(r + 8, 20);
    d.phone = text(r + 28, 40);
    // The city's length decides where the password starts. A city of 35 bytes puts it at 104 and
    // leaves 4 bytes of the 108; a city filling all 40 puts it at 109, past the end, and the
    // length stays 0.
    const size_t city_len = text_len(r + 68, 40);
    d.city.assign(r + 68, r + 68 + city_len);
    // The password rides behind the city's terminating zero, cut off where
    // the record ends.
    const size_t pw_at = 68 + city_len + 1;
    if (pw_at < v5_size) d.password_len = static_cast<int>(text_len(r + pw_at, std::min<size_t>(8, v5_size - pw_at)));
    return d;
}

IdxPair decode_idx(const Bytes& file, size_t k) {
    const unsigned char* r = file.data() + k * idx_size;
    return {le::get16s(r + 0), le::get16s(r + 2)};
}

}  // namespace dump
