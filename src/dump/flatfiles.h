// Reading the fixed-record node files: NODELIST.DAT (Version 6), NODELIST.SYS
// (Version 5) and their shared index NODELIST.IDX.  Record k of each and
// pair k of the index describe one entry, record 0 being the header.  The
// layouts are laid out at the top of src/nodefiles.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "nodexdat.h"

namespace dump {

// As in NODEX.DAT, a password is known only by its length.
struct V6Record {
    int16_t net = 0, node = 0, msg_fee = 0, call_cost = 0, hub_node = 0;
    std::string board, phone, city;
    int password_len = 0;
    uint8_t baud_rate = 0, modem_type = 0;
    uint16_t node_flags = 0;
    uint16_t reserved = 0;
};

struct V5Record {
    int16_t node = 0, net = 0, call_cost = 0, baud = 0;
    std::string board, phone, city;
    int password_len = 0;  // the part of the password that fits behind the city
};

struct IdxPair {
    int16_t node = 0, net = 0;
};

inline constexpr size_t v6_size = 128;
inline constexpr size_t v5_size = 108;
inline constexpr size_t idx_size = 4;

// Record `k` of a file of fixed records; the caller makes sure it is whole.
V6Record decode_v6(const Bytes& file, size_t k);
V5Record decode_v5(const Bytes& file, size_t k);
IdxPair decode_idx(const Bytes& file, size_t k);

}  // namespace dump
