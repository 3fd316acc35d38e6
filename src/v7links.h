// The links of the Version 7+ file NODEX.DTP, worked out over every
// NODEX.DAT record of a run: each system's uplink in the FidoNet hierarchy,
// the down-link lists (first member and next sibling), and the rings of
// systems that share a sysop or a phone.  Entries are numbered in DAT order;
// every result is an entry number or link_none, and the writer turns entry
// numbers into DAT offsets.
//
// The rings sort 32-bit hashes of the keys and ask for the keys themselves
// (through `key_of`) only for entries whose hash is shared, so sorting stays
// cheap and a collision never joins two different keys.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

inline constexpr uint32_t link_none = 0xFFFFFFFF;

// One NODEX.DAT record as the links see it.  `region` and `hub` are the
// position of section lines (0 when none); for a point they are filled in
// from its boss by link_hierarchy.  Numbers compare as unsigned 16-bit.
struct LinkNode {
    uint16_t zone = 0, region = 0, net = 0, hub = 0, node = 0, point = 0;
    bool is_point = false;
};

struct Hierarchy {
    std::vector<uint32_t> first_down;  // per entry: first direct downlink, or link_none
    std::vector<uint32_t> next_down;   // per entry: next member of the same list, or link_none
    std::vector<uint16_t> ndowns;      // per entry: members of its list, at most 65535
    uint32_t top_first = link_none;    // first entry without uplink
    uint16_t top_count = 0;
};

struct Ring {
    std::vector<uint32_t> next;  // per entry: next member, the last back to the first; link_none alone
    std::vector<uint8_t> pos;    // per entry: position in address order mod 256; 0xFF alone
};

// The uplink of each entry is the first of its boss (points), its hub, its
// host, its region coordinator and its zone coordinator that is in the set,
// is not a point and is not the entry itself; an entry without one is top
// level, and so is one whose uplinks lead back to itself (a malformed list),
// so that every entry is reached exactly once from the top.  Lists are in
// (zone, region, net, hub, node, point) order.  Points first take region and
// hub from their boss, or region from their host and hub 0 when the boss is
// not in the set.
void link_hierarchy(std::vector<LinkNode>& nodes, Hierarchy& out);

// Runs every job, the first in this thread and the others each in a thread
// of its own (in this thread, too, when no thread can be started); returns
// when all are done.  For work that does not touch the index library.
void run_side_by_side(const std::vector<std::function<void()>>& jobs);
// Runs job(from, to) over a few shares of 0..n-1 side by side, a small set
// in one piece.
void run_in_shares(size_t n, const std::function<void(size_t from, size_t to)>& job);

// Case-folded hash of a ring key (ASCII a-z counts as A-Z).
uint32_t ring_hash(std::string_view key);

// Groups the entries by key, compared without regard to ASCII case, and
// closes each group of two or more into a ring in (zone, net, node, point)
// order.  `hashes[i]` is ring_hash of entry i's key; `key_of(i)` gives the
// key itself, which must stay in place while this runs.
void link_ring(const std::vector<LinkNode>& nodes, const std::vector<uint32_t>& hashes,
               const std::function<std::string_view(uint32_t)>& key_of, Ring& out);

}  // namespace tarvex
