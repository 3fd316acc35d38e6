// The Version 7+ links: uplinks (orphans under the nearest coordinator that
// is there), the order of the down-link lists, loops in a malformed list,
// and the sysop and phone rings (numbers wrapping at 256, keys compared
// without regard to case, hashes that collide).
#include "v7links.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

using tarvex::Hierarchy;
using tarvex::link_none;
using tarvex::LinkNode;
using tarvex::Ring;

LinkNode node(uint16_t zone, uint16_t region, uint16_t net, uint16_t hub, uint16_t n) {
    return LinkNode{zone, region, net, hub, n, 0, false};
}
LinkNode point(uint16_t zone, uint16_t net, uint16_t boss, uint16_t p) {
    return LinkNode{zone, 0, net, 0, boss, p, true};
}

// The uplink of every entry, read back from the lists (link_none: top).
std::vector<uint32_t> uplinks(const std::vector<LinkNode>& nodes, const Hierarchy& h) {
    std::vector<uint32_t> up(nodes.size(), 0xEEEEEEEE);
    for (uint32_t i = h.top_first; i != link_none; i = h.next_down[i]) up[i] = link_none;
    for (uint32_t x = 0; x < nodes.size(); ++x)
        for (uint32_t i = h.first_down[x]; i != link_none; i = h.next_down[i]) up[i] = x;
    return up;
}

// Every entry sits in exactly one list, and every count matches its list.
void expect_one_list_each(const std::vector<LinkNode>& nodes, const Hierarchy& h) {
    std::vector<int> seen(nodes.size(), 0);
    auto walk = [&](uint32_t first, uint16_t count) {
        uint16_t n = 0;
        for (uint32_t i = first; i != link_none; i = h.next_down[i]) {
            ++seen[i];
            ++n;
        }
        EXPECT_EQ(n, count);
    };
    walk(h.top_first, h.top_count);
    for (uint32_t x = 0; x < nodes.size(); ++x) {
        walk(h.first_down[x], h.ndowns[x]);
        if (nodes[x].is_point) {
            EXPECT_EQ(h.first_down[x], link_none) << "a point has no downlinks";
        }
    }
    for (uint32_t i = 0; i < nodes.size(); ++i) EXPECT_EQ(seen[i], 1) << "entry " << i;
}

TEST(V7Links, OrphansGoUnderTheNearestCoordinatorThere) {
    std::vector<LinkNode> nodes = {
        node(1, 0, 1, 0, 0),       // 0 zone 1
        node(1, 10, 10, 0, 0),     // 1 region 10
        node(1, 10, 100, 20, 5),   // 2 node of hub 20, whose hub and host are missing (Down)
        point(1, 100, 5, 1),       // 3 its point
        point(1, 100, 7, 1),       // 4 boss and host missing: region 0, so the zone
        node(1, 10, 200, 0, 0),    // 5 host 200
        node(1, 10, 200, 30, 3),   // 6 node of the missing hub 30: under its host
        point(1, 200, 9, 2),       // 7 boss 200/9 missing: host 200
        node(2, 0, 2, 0, 7),       // 8 node of zone 2, whose Zone line is missing: top level
        node(1, 0, 1, 0, 40),      // 9 node of the zone's own net
        node(3, 33, 33, 0, 0),     // 10 region 33 without its zone: top level
        node(3, 33, 3300, 0, 0),   // 11 host under it
    };
    Hierarchy h;
    tarvex::link_hierarchy(nodes, h);
    const std::vector<uint32_t> want = {link_none, 0, 1, 2, 0, 1, 5, 5, link_none, 0, link_none, 10};
    EXPECT_EQ(uplinks(nodes, h), want);
    expect_one_list_each(nodes, h);

    // Points take region and hub from their boss, else the region of their
    // host (missing here: 0, and region 10 for the point under host 200).
    EXPECT_EQ(nodes[3].region, 10);
    EXPECT_EQ(nodes[3].hub, 20);
    EXPECT_EQ(nodes[4].region, 0);
    EXPECT_EQ(nodes[4].hub, 0);
    EXPECT_EQ(nodes[7].region, 10);
    EXPECT_EQ(nodes[7].hub, 0);
}

// Lists are in (zone, region, net, hub, node, point) order, each number
// compared as unsigned 16 bits, whatever the order of the DAT records.
TEST(V7Links, ListsInHierarchyOrder) {
    std::vector<LinkNode> nodes = {
        node(1, 0, 1, 0, 0),        // 0 zone 1
        node(1, 50000, 50000, 0, 0),  // 1 region 50000 (negative as a signed number)
        node(1, 2, 2, 0, 0),        // 2 region 2
        node(1, 0, 500, 0, 0),      // 3 host 500 before any region
        node(1, 0, 1, 0, 9),        // 4 node 9 of the zone's net
        point(1, 1, 0, 3),          // 5 point of the zone coordinator
        node(1, 0, 1, 7, 7),        // 6 hub 7 of the zone's net
        node(1, 0, 1, 7, 8),        // 7 node of hub 7
        node(1, 0, 1, 7, 2),        // 8 another, lower number, later in the file
    };
    Hierarchy h;
    tarvex::link_hierarchy(nodes, h);
    std::vector<uint32_t> zone_list;
    for (uint32_t i = h.first_down[0]; i != link_none; i = h.next_down[i]) zone_list.push_back(i);
    // Its point first (region 0, hub 0, node 0), then node 9, the hub, the
    // host outside every region, then the regions by number.
    EXPECT_EQ(zone_list, (std::vector<uint32_t>{5, 4, 6, 3, 2, 1}));
    std::vector<uint32_t> hub_list;
    for (uint32_t i = h.first_down[6]; i != link_none; i = h.next_down[i]) hub_list.push_back(i);
    EXPECT_EQ(hub_list, (std::vector<uint32_t>{8, 7}));
    EXPECT_EQ(h.top_first, 0u);
    EXPECT_EQ(h.top_count, 1);
    expect_one_list_each(nodes, h);
}

// Two systems that are each other's first candidate (a node numbered 0 under
// a hub, with the host missing) would be reached from nowhere: the loop is
// cut and both stay reachable from the top.
TEST(V7Links, LoopsAreCut) {
    std::vector<LinkNode> nodes = {
        node(1, 0, 1, 0, 0),     // 0 zone 1
        node(1, 0, 100, 7, 7),   // 1 hub 7 of net 100, no host
        node(1, 0, 100, 7, 0),   // 2 node 0 listed under the hub
        node(1, 0, 100, 7, 9),   // 3 node under the hub
    };
    Hierarchy h;
    tarvex::link_hierarchy(nodes, h);
    expect_one_list_each(nodes, h);
    const auto up = uplinks(nodes, h);
    EXPECT_EQ(up[3], 1u);
    EXPECT_TRUE((up[1] == link_none && up[2] == 1) || (up[2] == link_none && up[1] == 2));
}

TEST(V7Links, DuplicatesAndPointsAreNoUplinks) {
    std::vector<LinkNode> nodes = {
        node(1, 0, 1, 0, 0),    // 0 zone 1
        point(1, 100, 5, 0),    // 1 a point numbered 0 under 100/5, which is missing
        node(1, 0, 100, 0, 0),  // 2 host 100
        node(1, 0, 100, 0, 0),  // 3 the host listed again
        point(1, 100, 5, 1),    // 4 another point of 100/5
    };
    Hierarchy h;
    tarvex::link_hierarchy(nodes, h);
    expect_one_list_each(nodes, h);
    EXPECT_EQ(uplinks(nodes, h), (std::vector<uint32_t>{link_none, 2, 0, 2, 2}));
}

std::vector<uint32_t> hashes_of(const std::vector<std::string>& keys) {
    std::vector<uint32_t> h;
    for (const auto& k : keys) h.push_back(tarvex::ring_hash(k));
    return h;
}

// Walks each ring from its lowest member; returns the members in ring order.
std::vector<uint32_t> ring_from(const Ring& r, uint32_t start) {
    std::vector<uint32_t> members;
    uint32_t i = start;
    do {
        members.push_back(i);
        i = r.next[i];
    } while (i != start && members.size() <= r.next.size());
    return members;
}

TEST(V7Links, RingsInAddressOrderWrappingAt256) {
    // 300 systems of one phone, in reverse address order in the file, and
    // one system of its own.
    std::vector<LinkNode> nodes;
    std::vector<std::string> keys;
    for (uint16_t i = 0; i < 300; ++i) {
        nodes.push_back(node(1, 0, 100, 0, static_cast<uint16_t>(600 - i)));
        keys.push_back(i % 2 ? "-Unpublished-" : "-UNPUBLISHED-");
    }
    nodes.push_back(node(1, 0, 100, 0, 1));
    keys.push_back("15551234");
    Ring r;
    tarvex::link_ring(nodes, hashes_of(keys), [&](uint32_t i) -> std::string_view { return keys[i]; }, r);

    EXPECT_EQ(r.next[300], link_none);
    EXPECT_EQ(r.pos[300], 0xFF);
    const auto ring = ring_from(r, 299);  // node 301, the lowest address
    ASSERT_EQ(ring.size(), 300u);
    for (uint32_t j = 0; j < 300; ++j) {
        EXPECT_EQ(ring[j], 299 - j) << "address order";
        EXPECT_EQ(r.pos[ring[j]], j % 256) << "position " << j;
    }
    EXPECT_EQ(r.pos[ring[255]], 0xFF) << "position 255 wraps like any other";
    EXPECT_EQ(r.pos[ring[256]], 0);
}

TEST(V7Links, EqualHashesDoNotJoinDifferentKeys) {
    std::vector<LinkNode> nodes;
    const std::vector<std::string> keys = {"Smith, Joe", "Jones, Ann", "SMITH, JOE", "Brown, Bo", "jones, ann"};
    for (uint16_t i = 0; i < keys.size(); ++i) nodes.push_back(node(1, 0, 100, 0, static_cast<uint16_t>(i + 1)));
    const std::vector<uint32_t> same(keys.size(), 42);
    Ring r;
    tarvex::link_ring(nodes, same, [&](uint32_t i) -> std::string_view { return keys[i]; }, r);
    EXPECT_EQ(r.next, (std::vector<uint32_t>{2, 4, 0, link_none, 1}));
    EXPECT_EQ(r.pos, (std::vector<uint8_t>{0, 0, 1, 0xFF, 1}));
}

}  // namespace

TEST(V7Links, ManySystemsRingAsTheirKeysAndAddressesSay) {
    // 30,000 systems, their keys drawn from a few hundred spellings of fewer
    // names, their addresses in no order and some of them shared: each
    // ring must be the systems of one key (case aside) in address order,
    // equal addresses in entry order.
    std::vector<LinkNode> nodes;
    std::vector<std::string> keys;
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (uint32_t i = 0; i < 30000; ++i) {
        const uint32_t r = next();
        nodes.push_back(i % 7 == 0 ? point(1 + r % 3, static_cast<uint16_t>(100 + r % 50), static_cast<uint16_t>(r % 40),
                                           static_cast<uint16_t>(1 + r % 5))
                                   : node(1 + r % 3, 0, static_cast<uint16_t>(100 + r % 50), 0,
                                          static_cast<uint16_t>(r % 400)));
        std::string k = "Sysop " + std::to_string(next() % 300);
        if (next() % 2) k[0] = 's';
        keys.push_back(k);
    }
    Ring r;
    tarvex::link_ring(nodes, hashes_of(keys), [&](uint32_t i) -> std::string_view { return keys[i]; }, r);

    std::map<std::string, std::vector<uint32_t>> groups;  // folded key: members in entry order
    for (uint32_t i = 0; i < keys.size(); ++i) {
        std::string f = keys[i];
        for (char& c : f) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        groups[f].push_back(i);
    }
    auto address = [&](uint32_t i) {
        const LinkNode& n = nodes[i];
        return std::tuple{n.zone, n.net, n.node, n.point};
    };
    for (auto& [key, members] : groups) {
        std::stable_sort(members.begin(), members.end(), [&](uint32_t a, uint32_t b) { return address(a) < address(b); });
        if (members.size() == 1) {
            EXPECT_EQ(r.next[members[0]], link_none);
            EXPECT_EQ(r.pos[members[0]], 0xFF);
            continue;
        }
        for (size_t j = 0; j < members.size(); ++j) {
            ASSERT_EQ(r.next[members[j]], members[(j + 1) % members.size()]) << key << " member " << j;
            ASSERT_EQ(r.pos[members[j]], j % 256) << key << " member " << j;
        }
    }
}
