// Bringing a parent up to date after its children changed, and posting one
// child into its parent.
#include <algorithm>
#include <vector>

#include "bufpool.h"
#include "insert.h"
#include "state.h"

namespace cbt {

namespace {

// P names the child: as its low path or in an entry.  A linear look: a node
// has a few dozen entries, and only the children a shift or split touched
// are asked about.
bool names_child(const unsigned char* pbuf, int32_t child) {
    return child == nd_low_path(pbuf) || B_entry_naming(pbuf, child) >= 0;
}

// Walks P's whole range of children along the child chain and lists those P
// does not name.  Used to verify the faster collection below.
int unnamed_by_walk(tree_handle* tree, const unsigned char* pbuf, int32_t stop, std::vector<int32_t>* out) {
    blk_file* file = tree->ctl->file;
    int32_t steps = 0;
    for (int32_t c = nd_low_path(pbuf); c != stop && c != 0;) {
        if (++steps > tree->ctl->last_block) return fail(20, 42);
        if (!names_child(pbuf, c)) out->push_back(c);
        unsigned char* cbuf = get_blk(file, c);
        if (cbuf == nullptr) return fail(6, 42);
        int32_t next = nd_right(cbuf);
        if (rlse_blk(file, cbuf) != 1) return fail(9, 42);
        c = next;
    }
    return 1;
}

// The same list from the nodes this insertion left without an entry under P:
// before the insertion every node had its entry, and a node loses it only by
// being made in a split or by a shift removing its entry, both recorded with
// the parent whose range holds the node.  Each candidate is placed in chain
// order by walking left to the nearest child that P names.
int unnamed_by_record(tree_handle* tree, int32_t P, const unsigned char* pbuf, int32_t stop,
                      std::vector<int32_t>* out) {
    blk_file* file = tree->ctl->file;
    using placed = lib_state::resync_candidate;
    std::vector<placed>& found = lib.resync_found;
    found.clear();
    for (const auto& [parent, node] : lib.unposted) {
        if (parent != P || names_child(pbuf, node)) continue;
        bool seen = false;
        for (const auto& f : found) seen |= f.block == node;
        if (seen) continue;
        int distance = 0;
        int32_t at = node;
        int anchor = -2;
        while (anchor == -2) {
            unsigned char* n = get_blk(file, at);
            if (n == nullptr) return fail(6, 42);
            int32_t left = nd_left(n);
            if (rlse_blk(file, n) != 1) return fail(9, 42);
            ++distance;
            if (left == 0 || left == stop || distance > tree->ctl->last_block) break;
            if (left == nd_low_path(pbuf)) anchor = -1;
            else if (int e = B_entry_naming(pbuf, left); e >= 0) anchor = e;
            at = left;
        }
        if (anchor != -2) found.push_back({anchor, distance, node});
    }
    std::sort(found.begin(), found.end(), [](const placed& a, const placed& b) {
        return a.anchor != b.anchor ? a.anchor < b.anchor : a.distance < b.distance;
    });
    for (const auto& f : found) out->push_back(f.block);
    return 1;
}

}  // namespace

// Every child in P's range (from P's low path up to the low path of P's
// right sibling, or to the end of the level) that P does not name is posted,
// in the order of the child chain.  The list is collected before anything is
// posted: the child level does not change while P's level is filled, but
// P's own entries do.  Taking the whole range, instead of a run starting at
// the child descended into, keeps the postings right when shifts earlier in
// the same insertion have moved entries of P.
int B_resync_parent(tree_handle* tree, int32_t P, int32_t G) {
    blk_file* file = tree->ctl->file;
    unsigned char* pbuf = get_blk(file, P);
    if (pbuf == nullptr) return fail(6, 42);

    int32_t stop = 0;
    if (nd_right(pbuf) != 0 && B_get_low_path(tree, nd_right(pbuf), &stop) != 1) {
        lib.concode = 42;
        rlse_blk(file, pbuf);
        return -1;
    }
    std::vector<int32_t>& unposted = lib.resync_unposted;
    unposted.clear();
    if (unnamed_by_record(tree, P, pbuf, stop, &unposted) != 1) {
        rlse_blk(file, pbuf);
        return -1;
    }
    if (lib.verify_resync) {
        std::vector<int32_t> walked;
        if (unnamed_by_walk(tree, pbuf, stop, &walked) != 1 || walked != unposted) {
            rlse_blk(file, pbuf);
            return fail(20, 42);
        }
    }

    int result = STEP_PLACED;
    for (int32_t f : unposted) {
        int q = 0;
        int r = B_add_low_key(tree, P, pbuf, f, G, &q);
        if (r == -1) {
            rlse_blk(file, pbuf);
            return -1;
        }
        if (!parent_must_resync(r)) continue;
        result = r;
        if (q >= nd_count(pbuf)) {
            // The pair went to P's right sibling (made by a split, or taking
            // shifted keys); the following, higher children go there too.
            int32_t next = nd_right(pbuf);
            if (rlse_blk(file, pbuf) != 1) return fail(9, 42);
            if (next == 0) return fail(20, 42);
            P = next;
            pbuf = get_blk(file, P);
            if (pbuf == nullptr) return fail(6, 42);
        }
    }
    if (rlse_blk(file, pbuf) != 1) return fail(9, 42);
    return result;
}

// The entry for a child is made from the lowest pair of its leftmost leaf,
// whose bytes are used while the leaf stays fetched.  Where the pair went is
// looked up only when the caller will use it (q given, and a step it must
// follow): the look only reads P, so leaving it out changes no byte.
int B_add_low_key(tree_handle* tree, int32_t P, unsigned char* P_buf, int32_t child, int32_t G, int* q) {
    int32_t leaf_block = 0;
    if (B_loc_low_blk(tree, child, &leaf_block) != 1) return -1;
    blk_file* file = tree->ctl->file;
    unsigned char* leaf = get_blk(file, leaf_block);
    if (leaf == nullptr) return fail(6, 42);
    if (nd_count(leaf) < 1) {
        rlse_blk(file, leaf);
        return fail(20, 42);
    }
    key_info k;
    k.key = e_key(leaf, 0);
    k.key_len = e_key_len(leaf, 0);
    k.item = e_item(leaf, 0);
    k.dups_allowed = 1;
    k.subtree = child;
    int r = B_ins_node(tree, k, P, G);
    if (r == -1) {
        rlse_blk(file, leaf);
        return -1;
    }
    if (q != nullptr && parent_must_resync(r)) B_key_info_loc(tree, k, P_buf, q);
    if (rlse_blk(file, leaf) != 1) return fail(9, 42);
    return r;
}

}  // namespace cbt
