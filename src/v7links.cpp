#include "v7links.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>
#include <utility>

#include "misc.h"
#include "worker.h"

namespace tarvex {

namespace {

uint64_t address_of(const LinkNode& n) {
    return (uint64_t{n.zone} << 48) | (uint64_t{n.net} << 32) | (uint64_t{n.node} << 16) | n.point;
}

// Entries sorted by a 96-bit key each computes, ties in entry order.  The
// key is made once per entry, the entry number in its lowest bits, so that
// the sort compares plain numbers in one array.
template <typename KeyOf>
std::vector<uint32_t> sorted_entries(size_t n, KeyOf key_of) {
    std::vector<std::pair<uint64_t, uint64_t>> keys(n);
    for (uint32_t i = 0; i < n; ++i) {
        auto [hi, lo] = key_of(i);  // lo uses its upper 32 bits only
        keys[i] = {hi, lo | i};
    }
    std::sort(keys.begin(), keys.end());
    std::vector<uint32_t> order(n);
    for (size_t k = 0; k < n; ++k) order[k] = static_cast<uint32_t>(keys[k].second);
    return order;
}

// Finds the first entry, in DAT order, that is not a point and has a given
// address: the one a lookup by address would be meant to reach.  An open
// hash table of entry numbers, at most half full; each slot's entry gives
// the address it stands for.
class AddressIndex {
public:
    explicit AddressIndex(const std::vector<LinkNode>& nodes) : nodes_(nodes) {
        size_t size = 16;
        while (size < 2 * nodes.size()) size *= 2;
        slots_.assign(size, link_none);
        mask_ = size - 1;
        for (uint32_t i = 0; i < nodes.size(); ++i) {
            if (nodes[i].is_point) continue;
            const size_t at = slot_of(address_of(nodes[i]));
            if (slots_[at] == link_none) slots_[at] = i;  // the first in DAT order stays
        }
    }

    uint32_t find(uint16_t zone, uint16_t net, uint16_t node) const {
        return slots_[slot_of(address_of(LinkNode{zone, 0, net, 0, node, 0, false}))];
    }

private:
    // The slot that holds `address`, or the empty one where it would go.
    size_t slot_of(uint64_t address) const {
        size_t at = static_cast<size_t>((address * 0x9E3779B97F4A7C15ull) >> 32) & mask_;
        while (slots_[at] != link_none && address_of(nodes_[slots_[at]]) != address) at = (at + 1) & mask_;
        return at;
    }

    const std::vector<LinkNode>& nodes_;
    std::vector<uint32_t> slots_;
    size_t mask_ = 0;
};

// Each entry's lookups read the index and the entries that are not points,
// and change only the entry itself: the entries are worked in shares side
// by side.
std::vector<uint32_t> find_uplinks(std::vector<LinkNode>& nodes) {
    const AddressIndex index(nodes);
    run_in_shares(nodes.size(), [&](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i) {
            LinkNode& p = nodes[i];
            if (!p.is_point) continue;
            uint32_t boss = index.find(p.zone, p.net, p.node);
            if (boss != link_none) {
                p.region = nodes[boss].region;
                p.hub = nodes[boss].hub;
            } else {
                uint32_t host = index.find(p.zone, p.net, 0);
                p.region = host != link_none ? nodes[host].region : 0;
                p.hub = 0;
            }
        }
    });

    std::vector<uint32_t> up(nodes.size(), link_none);
    run_in_shares(nodes.size(), [&](size_t from, size_t to) {
        for (uint32_t i = static_cast<uint32_t>(from); i < to; ++i) {
            const LinkNode& e = nodes[i];
            auto pick = [&](uint16_t net, uint16_t node) {
                uint32_t c = index.find(e.zone, net, node);
                return c == i ? link_none : c;
            };
            uint32_t u = link_none;
            if (e.point != 0) u = pick(e.net, e.node);
            if (u == link_none && e.hub != 0) u = pick(e.net, e.hub);
            if (u == link_none) u = pick(e.net, 0);
            if (u == link_none && e.region != 0) u = pick(e.region, 0);
            if (u == link_none) u = pick(e.zone, 0);
            up[i] = u;
        }
    });
    return up;
}

// A list can make two systems each other's uplink (a node numbered 0 under a
// hub whose host is missing, say).  Such a loop is cut where the walk from
// the first of its members in DAT order closes it: that entry becomes top
// level, and every entry stays reachable from the top.
void cut_loops(std::vector<uint32_t>& up) {
    std::vector<uint8_t> state(up.size(), 0);  // 0 not seen, 1 on the current walk, 2 done
    std::vector<uint32_t> walk;
    for (uint32_t i = 0; i < up.size(); ++i) {
        if (state[i]) continue;
        walk.clear();
        uint32_t j = i;
        while (j != link_none && state[j] == 0) {
            state[j] = 1;
            walk.push_back(j);
            j = up[j];
        }
        if (j != link_none && state[j] == 1) up[walk.back()] = link_none;
        for (uint32_t w : walk) state[w] = 2;
    }
}

}  // namespace

void link_hierarchy(std::vector<LinkNode>& nodes, Hierarchy& out) {
    std::vector<uint32_t> up = find_uplinks(nodes);
    // The order of the lists reads the entries alone, not their uplinks.
    std::vector<uint32_t> order;
    run_side_by_side({
        [&] { cut_loops(up); },
        [&] {
            // Zone, region, net, hub, node, point.
            order = sorted_entries(nodes.size(), [&](uint32_t i) {
                const LinkNode& n = nodes[i];
                return std::pair{
                    (uint64_t{n.zone} << 48) | (uint64_t{n.region} << 32) | (uint64_t{n.net} << 16) | n.hub,
                    (uint64_t{n.node} << 48) | (uint64_t{n.point} << 32)};
            });
        },
    });

    // Walking backwards and putting each entry in front of its list leaves
    // every list in order.
    out.first_down.assign(nodes.size(), link_none);
    out.next_down.assign(nodes.size(), link_none);
    out.ndowns.assign(nodes.size(), 0);
    out.top_first = link_none;
    out.top_count = 0;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const uint32_t i = *it, u = up[i];
        uint32_t& first = u == link_none ? out.top_first : out.first_down[u];
        uint16_t& count = u == link_none ? out.top_count : out.ndowns[u];
        out.next_down[i] = first;
        first = i;
        if (count < 0xFFFF) ++count;
    }
}

void run_side_by_side(const std::vector<std::function<void()>>& jobs) {
    std::vector<std::thread> threads;
    for (size_t j = 1; j < jobs.size(); ++j) {
        std::thread t;
        if (start_worker(t, jobs[j]))
            threads.push_back(std::move(t));
        else
            jobs[j]();
    }
    if (!jobs.empty()) jobs[0]();
    for (std::thread& t : threads) t.join();
}

void run_in_shares(size_t n, const std::function<void(size_t from, size_t to)>& job) {
    const size_t shares = n >= 65536 ? 4 : 1;
    std::vector<std::function<void()>> jobs;
    for (size_t t = 0; t < shares; ++t) jobs.push_back([&, t] { job(n * t / shares, n * (t + 1) / shares); });
    run_side_by_side(jobs);
}

uint32_t ring_hash(std::string_view key) { return folded_hash(key); }

void link_ring(const std::vector<LinkNode>& nodes, const std::vector<uint32_t>& hashes,
               const std::function<std::string_view(uint32_t)>& key_of, Ring& out) {
    // Hash, then address (ties in entry order): plain numbers sorted by
    // hash, then each shared hash's members by address, take 8 bytes an
    // entry where one sort by both took 20.  Each number keeps its hash, so
    // finding the groups reads no other array.
    // Parted by the hash's top byte, the numbers of one hash lie in one
    // part; each part is sorted and its rings closed on its own, in cache,
    // and the parts are shared out among a few threads, each closing rings
    // of entries no other thread touches.  The numbers are made straight
    // into their parts: each thread counts the top bytes of its share of
    // the entries, and then places its numbers after those of the threads
    // before it.
    const size_t n = nodes.size();
    constexpr size_t kThreads = 4;
    const size_t threads = n >= 4096 ? kThreads : 1;
    auto share = [&](size_t t) { return n * t / threads; };
    std::vector<std::array<size_t, 256>> next(threads);
    std::vector<std::function<void()>> jobs;
    for (size_t t = 0; t < threads; ++t)
        jobs.push_back([&, t] {
            next[t].fill(0);
            for (size_t i = share(t); i < share(t + 1); ++i) ++next[t][hashes[i] >> 24];
        });
    run_side_by_side(jobs);
    std::array<size_t, 257> start{};
    for (size_t b = 0, at = 0; b < 256; ++b) {
        start[b] = at;
        for (size_t t = 0; t < threads; ++t) {
            const size_t c = next[t][b];
            next[t][b] = at;
            at += c;
        }
    }
    start[256] = n;
    std::vector<uint64_t> order(n);  // hash << 32 | entry
    jobs.clear();
    for (size_t t = 0; t < threads; ++t)
        jobs.push_back([&, t] {
            for (size_t i = share(t); i < share(t + 1); ++i)
                order[next[t][hashes[i] >> 24]++] = (uint64_t{hashes[i]} << 32) | i;
        });
    run_side_by_side(jobs);
    out.next.assign(nodes.size(), link_none);
    out.pos.assign(nodes.size(), 0xFF);
    auto entry = [&](size_t k) { return static_cast<uint32_t>(order[k]); };
    // Closes the m members, member(0) to member(m - 1), into a ring.
    auto close_ring = [&](size_t m, auto member) {
        if (m < 2) return;
        for (size_t j = 0; j < m; ++j) {
            const uint32_t i = member(j);
            out.next[i] = member((j + 1) % m);
            out.pos[i] = static_cast<uint8_t>(j % 256);
        }
    };
    auto folded = [&](uint32_t i) {
        std::string key(key_of(i));
        for (char& c : key) c = static_cast<char>(ascii_upper(static_cast<unsigned char>(c)));
        return key;
    };
    // Compared where they are, without copying every member's key; a key
    // spelt as the group's first, the usual case, is one memcmp.
    auto same_key = [](std::string_view x, std::string_view y) {
        if (x == y) return true;  // nearly always: one spelling of a key
        return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](char a, char b) {
                   return ascii_upper(static_cast<unsigned char>(a)) == ascii_upper(static_cast<unsigned char>(b));
               });
    };
    // What a thread keeps from part to part.
    struct Scratch {
        std::vector<std::pair<uint64_t, uint64_t>> by_address;  // (address, number)
        std::vector<std::pair<std::string, uint32_t>> members;
    };
    // Sorts the numbers [from, to) and closes the rings of their keys.
    auto link_part = [&](size_t from, size_t to, Scratch& scratch) {
        std::sort(order.begin() + static_cast<ptrdiff_t>(from), order.begin() + static_cast<ptrdiff_t>(to));
        auto& members = scratch.members;
        for (size_t b = from; b < to;) {
            size_t e = b + 1;
            while (e < to && order[e] >> 32 == order[b] >> 32) ++e;
            if (e - b >= 2) {
                // In address order, equal addresses in entry order (the
                // numbers of one hash differ in their entry alone).  Each
                // member's address is looked up once: a group can be
                // large (every -Unpublished- system shares one phone).
                auto& by_address = scratch.by_address;
                by_address.clear();
                for (size_t k = b; k < e; ++k) by_address.emplace_back(address_of(nodes[entry(k)]), order[k]);
                std::sort(by_address.begin(), by_address.end());
                for (size_t k = b; k < e; ++k) order[k] = by_address[k - b].second;
                // Nearly always the members of a hash share one key: they
                // are a ring in address order.
                const std::string_view first = key_of(entry(b));
                size_t same = b + 1;
                while (same < e && same_key(key_of(entry(same)), first)) ++same;
                if (same == e) {
                    close_ring(e - b, [&](size_t j) { return entry(b + j); });
                    b = e;
                    continue;
                }
                // The same hash is not yet the same key: sort the members by
                // the key itself, keeping address order among equal keys.
                members.clear();
                for (size_t k = b; k < e; ++k) members.emplace_back(folded(entry(k)), entry(k));
                std::stable_sort(members.begin(), members.end(),
                                 [](const auto& x, const auto& y) { return x.first < y.first; });
                for (size_t g = 0; g < members.size();) {
                    size_t h = g + 1;
                    while (h < members.size() && members[h].first == members[g].first) ++h;
                    close_ring(h - g, [&](size_t j) { return members[g + j].second; });
                    g = h;
                }
            }
            b = e;
        }
    };
    // Each thread takes the next part not yet taken: one part may hold a
    // large group, and the others go on with the rest meanwhile.
    std::atomic<size_t> next_part{0};
    jobs.assign(threads, [&] {
        Scratch scratch;
        for (size_t b; (b = next_part.fetch_add(1)) < 256;) link_part(start[b], start[b + 1], scratch);
    });
    run_side_by_side(jobs);
}

}  // namespace tarvex
