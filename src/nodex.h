// The Version 7 node file NODEX.DAT: its records, the text packer, which
// entries it receives, and the keys of its two indexes (NODEX.NDX by address,
// SYSOP.NDX by sysop name).  The record layout is laid out at the top of
// nodex.cpp.  Inserting the keys is the caller's business; these functions
// only build them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "globals.h"
#include "outfile.h"

namespace tarvex {

// The packing alphabet: a character's value is its position here (blank 0,
// E 1, ..., apostrophe 28, digits 29 to 38).  The end of the text is 39;
// every other byte, including those from 0x80 up, counts as a blank.
inline constexpr char pack_table[] = " EANROSTILCHBDMUGPKYWFVJXZQ-'0123456789";
inline constexpr int pack_end_value = 39;

// Largest packed text: three names of at most 49 characters each.
inline constexpr size_t max_pack_text = 147;
// The zero-filled area the record writer packs from.
inline constexpr size_t pack_area_size = 160;

// Packs `text` three characters to a 16-bit little-endian word
// (c1 * 1600 + c2 * 40 + c3), upper-casing a to z in place.  A last group of
// one or two characters is completed with the end value 39, and the group is
// read past the terminator: the terminating zero must be followed by two more
// zero bytes.  `out` receives 2 bytes per group plus one zero byte behind
// them, so it needs 2 * ceil(len / 3) + 1 bytes (99 for 147 characters).
// Returns the number of packed bytes (0 for an empty text).
int PACK(char* text, unsigned char* out);

// Builds the whole NODEX.DAT record of `e` at the position `a`: the 22-byte
// fixed part, the phone, the password and the packed block of board name,
// sysop and city (upper case).  Texts longer than their fields are cut
// (names and phone 49 characters, password 8), so the record stays within
// 22 + 49 + 8 + 98 bytes.  `out` is replaced.
//
// With `dtp_offset`, the packed text carries the Version 7+ pointer behind
// the city: the offset as 8 upper-case hexadecimal digits, then blanks up to
// a multiple of three characters.  The three name lengths stay the names'
// own; only `pack_len` grows (by 4 or 6 bytes, up to 104).
void encode_nodex_record(const NodeEntry& e, const Addr& a, std::vector<unsigned char>& out,
                         const uint32_t* dtp_offset = nullptr);
// The same into `out`, which has room for nodex_record_area bytes (one more
// than the longest record); returns the record's length.
inline constexpr size_t nodex_record_area = 22 + 49 + 8 + 104 + 1;
size_t encode_nodex_record(const NodeEntry& e, const Addr& a, unsigned char* out,
                           const uint32_t* dtp_offset = nullptr);

// An entry's NODEX.DAT record in the pieces it is built of: gathered where
// the entry is at hand, built into the record elsewhere (the record writer
// does it on a thread of its own).  Flat, so that handing it over copies a
// few hundred bytes in one place.  encode_nodex_record is the two steps.
struct NodexParts {
    int16_t zone = 0, net = 0, node = 0, hub_node = 0, call_cost = 0, msg_fee = 0;
    uint16_t node_flags = 0;
    uint8_t modem_type = 0;
    int32_t baud = 0;
    uint8_t phone_len = 0, password_len = 0, board_len = 0, sysop_len = 0, city_len = 0;
    uint8_t text_len = 0;      // the names (and pointer) to pack
    bool zero_inside = false;  // a zero byte inside the text ends PACK early
    char phone_password[49 + 8];
    char text[pack_area_size];  // zero bytes behind the text, as PACK reads
    // The record's length, without building it.
    size_t size() const;
};
void gather_nodex_record(const NodeEntry& e, const Addr& a, NodexParts& parts,
                         const uint32_t* dtp_offset = nullptr);
// Builds the record into `out`, which has room for nodex_record_area bytes;
// its length.
size_t build_nodex_record(const NodexParts& parts, unsigned char* out);

// First offset at which no record may begin.
inline constexpr int64_t max_record_start = int64_t{1} << 31;

// Appends the record to NODEX.DAT; `record_offset` becomes the offset at
// which it begins, the item of the index keys that follow.  A record that
// would begin at max_record_start or beyond ends the run with status 1.
void write_nodex_record(OutFile& f, const NodeEntry& e, const Addr& a, int32_t& record_offset,
                        const uint32_t* dtp_offset = nullptr);
// The same for a record in its parts.
void write_nodex_record(OutFile& f, const NodexParts& parts, int32_t& record_offset);

// The `host` rule: with F_HOST, only the own net (own zone and net) and the
// zone, region and host coordinators of other nets get a record.  Without
// F_HOST every entry does.
bool host_rule_allows(const Config& cfg, const NodeEntry& e, const Addr& a);

// Fills `key` with the NODEX.NDX key of the entry: zone, net, node as signed
// 16-bit little-endian words, and for a point a fourth word, `point`: 0 for
// a point known by its own number, its number for a point placed under its
// boss.  Returns the key length: 6, or 8 for a point.
int nodex_key(const NodeEntry& e, const Addr& a, unsigned char key[8], int16_t point = 0);

// The point `e` as the Version 7 files place it under its boss node, where
// their readers look it up (zone:net/boss.point, the key's fourth word the
// point's number): node is the boss and hub_node the point's own number,
// which readers take from there for an entry flagged as a point.
NodeEntry point_under_boss(const NodeEntry& e, int16_t boss);

// Longest SYSOP.NDX key.
inline constexpr size_t max_sysop_key = 50;

// The SYSOP.NDX key of a sysop name, last name first: the text behind the
// last blank, ", ", then the text before it ("John Q Public" gives
// "Public, John Q").  A name without blank is the key unchanged.  A key
// longer than 50 characters keeps its first 50 (a name of at most 49
// characters never needs it).
std::string sysop_key(const std::string& sysop);
// The same into `key`, whose storage is reused.
void sysop_key(std::string_view sysop, std::string& key);

// The Version 7+ phone index (NODEX.PDX) key of an entry: the phone the
// system is reached at, which is its NODEX.DAT phone, except for a system
// redirected to its coordinator (the DAT record carries the coordinator's
// number) and one listed with a phone that is no number (-Unpublished-, an
// internet host) and not overridden: those keep the nodelist's phone field
// as written.  A phone of digits and dashes only loses its dashes; any other
// is kept as it is, so all -Unpublished- systems share one key.
std::string phone_key(const NodeEntry& e);
// The same into `key`, whose storage is reused.
void phone_key(const NodeEntry& e, std::string& key);

}  // namespace tarvex
