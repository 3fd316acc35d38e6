// Reading a Version 7+ set back the way its readers do: every NODEX.DAT
// record's 8-digit pointer (decoded with the record, nodexdat.h) leads to
// its NODEX.DTP entry, decoded here, and the whole set is checked: every
// pointer lands on an entry whose line is the record's own, every entry is
// reached exactly once from the top of the hierarchy, every sysop and phone
// ring closes in address order with its positions counted mod 256.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "nodexdat.h"

namespace dump {

inline constexpr uint32_t dtp_none = 0xFFFFFFFF;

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

// The 11-byte header of revision 0: size 5, version 0, parts of 18 and 6
// bytes (the top list is not looked at); the problem reported without it.
bool dtp_header_sound(const Bytes& dtp);
inline constexpr const char* dtp_header_rule = "no 11-byte header of size 5, revision 0, parts of 18 and 6 bytes";

// Decodes the entry at `offset`; `point` (from the DAT record) says whether
// it has a down-link part.  False with a description when it does not fit.
bool read_dtp_entry(const Bytes& dtp, uint32_t offset, bool point, DtpEntry* out, std::string* problem);

struct V7PlusSummary {
    int64_t entries = 0, top = 0, sysop_rings = 0, phone_rings = 0;
};

// Checks NODEX.DTP against the records of NODEX.DAT; one line per problem,
// none when the set is sound.
std::vector<std::string> check_v7plus(const NodexFile& dat, const Bytes& dtp, V7PlusSummary* summary);

// The DAT offset of the system whose down-link list holds the record at
// `offset`, as the lists in NODEX.DTP say; dtp_none when it is in the top
// list, or in none.
uint32_t uplink_of(const NodexFile& dat, const Bytes& dtp, int32_t offset);

}  // namespace dump
