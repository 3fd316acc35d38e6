// Reading a Version 7+ set back the way its readers do: every NODEX.DAT
// record unpacked and its 8-digit pointer taken, the NODEX.DTP entry it
// points at decoded, and the whole set checked: every pointer lands on an
// entry whose line is the record's own, every entry is reached exactly once
// from the top of the hierarchy, every sysop and phone ring closes in
// address order with its positions counted mod 256.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dump {

inline constexpr uint32_t dtp_none = 0xFFFFFFFF;

struct DatRecord {
    uint32_t offset = 0;  // where its fixed part begins
    uint32_t size = 0;
    int16_t zone = 0, net = 0, node = 0, hub_node = 0;
    uint16_t flags = 0;
    std::string phone, board, sysop, city;  // names as unpacked
    bool has_pointer = false;
    uint32_t pointer = 0;  // its NODEX.DTP offset
    bool point() const { return (flags & 0x1000) != 0; }
};

struct DtpEntry {
    uint16_t region = 0, hub = 0;
    uint32_t sysop_next = dtp_none, phone_next = dtp_none, next_down = dtp_none;
    uint8_t sysop_pos = 0xFF, phone_pos = 0xFF;
    bool has_downs = false;  // the down-link part of a non-point
    uint16_t ndowns = 0;
    uint32_t first_down = dtp_none;
    std::string line;  // without its terminating zero
    uint32_t size = 0;
};

// Walks NODEX.DAT from record to record; a record that runs past the end of
// the file is a problem, and the walk stops there.
std::vector<DatRecord> read_dat(const std::string& dat, std::vector<std::string>& problems);

// Decodes the entry at `offset`; `point` (from the DAT record) says whether
// it has a down-link part.  False with a description when it does not fit.
bool read_dtp_entry(const std::string& dtp, uint32_t offset, bool point, DtpEntry& out, std::string& problem);

struct V7PlusSummary {
    size_t entries = 0, top = 0, sysop_rings = 0, phone_rings = 0;
};

// Checks a whole set; one line per problem, none when it is sound.
std::vector<std::string> check_v7plus(const std::string& dat, const std::string& dtp, V7PlusSummary* summary);

}  // namespace dump
