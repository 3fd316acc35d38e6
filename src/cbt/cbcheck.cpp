/*
 * Examines an index file held wholly in memory and reports what is wrong with it as lines of text;
 * nothing is written back. The bytes are loaded first and the control block's fields decoded from
 * them, because block addressing depends on the decoded block size. The consistency check then
 * tests the control block and walks the tree level by level from the root, gathering its reports
 * in one checker object. The walk and lookup functions read key and item pairs from the same
 * image, and test each node's bounds themselves, so they do not need a check to have run before.
 */
#include "cbcheck.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "bytes.h"
#include "ctlrec.h"
#include "node.h"

namespace cbt {

// Rounds down, so a partial block at the end is not counted: 1300 bytes in blocks of 512 give 2. A
// block size of zero or less gives 0, which also avoids a division by zero.
int32_t index_image::block_count() const {
    if (block_size <= 0) return 0;
    return static_cast<int32_t>(bytes.size() / static_cast<std::size_t>(block_size));
}

// Block 0, the control block, is a valid argument here; callers that want tree blocks only must
// exclude it themselves. The pointer leads into bytes and lasts only as long as that vector is
// unchanged.
const unsigned char* index_image::block(int32_t b) const {
    if (b < 0 || block_size <= 0 || b >= block_count()) return nullptr;
    return bytes.data() + static_cast<std::size_t>(b) * static_cast<std::size_t>(block_size);
}

// Expects bytes to be filled already. Only the length is tested; the values are taken as stored,
// however absurd, and are left for check_index to judge. When the file is too short the decoded
// fields keep their former values.
bool decode_index(index_image* out, std::string* error) {
    const auto& b = out->bytes;
    if (b.size() < static_cast<std::size_t>(CTL_BYTES)) {
        *error = "file is " + std::to_string(b.size()) + " bytes, shorter than a control block";
        return false;
    }
    const unsigned char* p = b.data();
    out->block_size = le::get16s(p + 0);
    out->root = le::get32s(p + 2);
    out->last_block = le::get32s(p + 6);
    out->first_leaf = le::get32s(p + 10);
    out->last_leaf = le::get32s(p + 14);
    out->free_head = le::get32s(p + 18);
    out->depth = le::get16s(p + 22);
    out->parity = le::get16(p + 24);
    return true;
}

bool load_index(const std::string& path, index_image* out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open " + path;
        return false;
    }
    out->bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return decode_index(out, error);
}

namespace {

// A reader of a damaged file must not step outside a block: the entries and
// every key they name lie inside it.
bool node_readable(const unsigned char* n, int bs) {
    // Null is accepted as unreadable, so callers can pass the result of block() straight in.
    if (n == nullptr || bs < NODE_HEADER) return false;
    const int count = nd_count(n);
    // The entry table must be known to fit before the loop below reads key offsets and lengths out
    // of it.
    if (count < 0 || NODE_HEADER + count * nd_entry_size(n) > bs) return false;
    for (int i = 0; i < count; ++i)
        if (e_key_len(n, i) < 0 || e_key_offset(n, i) + e_key_len(n, i) > bs) return false;
    return true;
}

// Every numeric argument is passed as long, matching the %ld conversions.
template <typename... Args>
std::string fmt(const char* f, Args... args) {
    // Longer messages are cut at 255 characters.
    char buf[256];
    std::snprintf(buf, sizeof buf, f, static_cast<long>(args)...);
    return buf;
}

// A minimal handle, so that the library's own comparison helpers can be used
// on blocks of the image.
struct checker {
    // Held by reference, so the image must outlive the checker.
    const index_image& img;
    key_compare_fn cmp;
    std::vector<std::string> out;
    tree_handle handle;
    ctl_rec ctl;
    std::map<int32_t, int> named;                 // times each block is named by a parent
    std::map<int32_t, bool> node_ok;              // node passed its own layout checks
    std::map<int32_t, const unsigned char*> lowest_cache;

    // The handle points at the ctl member of this same object, so a copied checker would still
    // refer to the ctl of the one it was copied from.
    checker(const index_image& i, key_compare_fn c) : img(i), cmp(c) {
        ctl.block_size = img.block_size;
        handle.ctl = &ctl;
        handle.compare = cmp;
    }

    void add(const std::string& s) { out.push_back(s); }

    // Both limits count: last_block is only what the file claims, while block() tests the bytes
    // really present. If last_block is 9 but the file holds 5 blocks, block 7 is refused.
    bool in_tree_range(int32_t b) const { return b >= 1 && b <= img.last_block && img.block(b) != nullptr; }

    // Reads the control block without testing the file's length; check_index has made sure that at
    // least one whole block is there.
    void check_control() {
        const unsigned char* p = img.bytes.data();
        uint16_t computed = B_calc_parity(p, CTL_WORDS);
        if (computed != img.parity)
            add(fmt("control block: parity 0x%04lx stored, 0x%04lx computed", img.parity, computed));
        for (int i = CTL_BYTES; i < img.block_size && static_cast<std::size_t>(i) < img.bytes.size(); ++i)
            if (p[i] != 0) {
                add(fmt("control block: non-zero byte at offset %ld", i));
                break;
            }
        // With last_block 2 and blocks of 512 bytes the file must be 1536 bytes long. This also
        // reports a partial block at the end, which block_count() passes over.
        long expected = (static_cast<long>(img.last_block) + 1) * img.block_size;
        if (static_cast<long>(img.bytes.size()) != expected)
            add(fmt("file length %ld, expected (last_block %ld + 1) x block size %ld = %ld",
                    static_cast<long>(img.bytes.size()), img.last_block, img.block_size, expected));
        if (img.free_head != 0) add(fmt("control block: free_head is %ld, expected 0", img.free_head));
        if (img.root == 0) {
            if (img.first_leaf != 0 || img.last_leaf != 0 || img.depth != 0)
                add(fmt("control block: empty tree with first_leaf %ld, last_leaf %ld, depth %ld", img.first_leaf,
                        img.last_leaf, img.depth));
        } else if (!in_tree_range(img.root)) {
            add(fmt("control block: root %ld outside blocks 1..%ld", img.root, img.last_block));
        }
    }

    // Layout of one node on its own.
    bool check_node(int32_t b) { return check_node(img.block(b), b, img.block_size, true); }

    // Returns false at once when a count or an offset would lead the later steps outside the
    // block; lesser faults are all gathered and only clear ok. Without check_links the child block
    // numbers are not tested, for a node that comes without its file.
    bool check_node(const unsigned char* n, int32_t b, int bs, bool check_links) {
        const bool leaf = nd_is_leaf(n);
        const int esize = leaf ? LEAF_ENTRY : INDEX_ENTRY;
        const int count = nd_count(n);
        const int start = nd_key_start(n);
        if (count < 0) {
            add(fmt(leaf ? "block %ld: leaf with key_count %ld" : "block %ld: index node with key_count %ld (no low path)",
                    b, count));
            return false;
        }
        // The entry table grows up from the header and the keys fill the block from key_start to
        // its end, so the two may touch but not overlap.
        if (NODE_HEADER + count * esize > start || start > bs) {
            add(fmt("block %ld: %ld entries end past key_start %ld", b, count, start));
            return false;
        }
        bool ok = true;
        for (int i = 0; i < count; ++i) {
            int off = e_key_offset(n, i), len = e_key_len(n, i);
            if (len < 0 || off < start || off + len > bs) {
                add(fmt("block %ld: entry %ld key (offset %ld, length %ld) outside the key area", b, i, off, len));
                return false;
            }
        }
        if (count == 0) {
            // An empty node has an empty key area, which begins at the block end. An index node
            // may be in this state, since it still has its low path.
            if (start != bs) add(fmt("block %ld: no entries but key_start %ld", b, start)), ok = false;
        } else {
            if (e_key_offset(n, 0) != start)
                add(fmt("block %ld: key_start %ld but entry 0 key at %ld", b, start, e_key_offset(n, 0))), ok = false;
            for (int i = 0; i + 1 < count; ++i) {
                // Neighbours with equal keys must share one stored copy, and unequal ones must lie
                // end to end: a key at 40 of length 5 puts the next at 45. An empty key is excused
                // from the sharing test, because it takes no bytes and the next key rightly starts
                // at the same offset.
                bool equal = cmp(e_key(n, i), e_key_len(n, i), e_key(n, i + 1), e_key_len(n, i + 1)) == 0;
                bool shared = e_shared(n, i, i + 1);
                if (equal && !shared) {
                    add(fmt("block %ld: entries %ld and %ld have equal keys but no shared copy", b, i, i + 1));
                    ok = false;
                } else if (!equal && shared && e_key_len(n, i) > 0) {
                    add(fmt("block %ld: entries %ld and %ld share bytes of unequal keys", b, i, i + 1));
                    ok = false;
                } else if (!equal && e_key_offset(n, i) + e_key_len(n, i) != e_key_offset(n, i + 1)) {
                    add(fmt("block %ld: key area not packed: entry %ld ends at %ld, entry %ld begins at %ld", b, i,
                            e_key_offset(n, i) + e_key_len(n, i), i + 1, e_key_offset(n, i + 1)));
                    ok = false;
                }
                // Only -1 passes, so entries must ascend strictly. Equal keys are permitted, which
                // leaves the item number to order them.
                int c = B_key_item_cmp(&handle, e_key(n, i), e_key_len(n, i), e_item(n, i), e_key(n, i + 1),
                                       e_key_len(n, i + 1), e_item(n, i + 1));
                if (c != -1) {
                    add(fmt("block %ld: entries %ld and %ld out of order", b, i, i + 1));
                    ok = false;
                }
            }
            // With the tests on entry 0 and on packing, this leaves no hole in the key area. In a
            // block of 512, keys of length 5, 5 (equal, so stored once) and 7 take 12 bytes, and
            // key_start must be 500.
            int last = count - 1;
            if (e_key_offset(n, last) + e_key_len(n, last) != bs)
                add(fmt("block %ld: last key ends at %ld, not at the block end", b,
                        e_key_offset(n, last) + e_key_len(n, last))),
                    ok = false;
        }
        for (int i = NODE_HEADER + count * esize; i < start; ++i)
            if (n[i] != 0) {
                add(fmt("block %ld: non-zero byte in free gap at offset %ld", b, i));
                ok = false;
                break;
            }
        if (!leaf && check_links) {
            if (!in_tree_range(nd_low_path(n)))
                add(fmt("block %ld: low_path %ld outside the tree", b, nd_low_path(n))), ok = false;
            for (int i = 0; i < count; ++i)
                if (!in_tree_range(e_subtree(n, i)))
                    add(fmt("block %ld: entry %ld sub-tree %ld outside the tree", b, i, e_subtree(n, i))), ok = false;
        }
        return ok;
    }

    // Entry 0 of the leftmost leaf under b, or null when the path is broken.
    const unsigned char* lowest_leaf(int32_t b) {
        // Broken paths are remembered too, as null, so each starting block is followed once.
        auto hit = lowest_cache.find(b);
        if (hit != lowest_cache.end()) return hit->second;
        const unsigned char* result = nullptr;
        int32_t at = b;
        // The limit ends the descent when low paths form a loop. With depth 3 at most five nodes
        // are visited.
        for (int steps = 0; steps <= img.depth + 1; ++steps) {
            if (!in_tree_range(at)) break;
            const unsigned char* n = img.block(at);
            if (nd_is_leaf(n)) {
                // The result is the leaf's block, from which the caller reads entry 0, so the leaf
                // must have an entry and keys that lie inside it.
                if (nd_count(n) > 0 && node_readable(n, img.block_size)) result = n;
                break;
            }
            at = nd_low_path(n);
        }
        lowest_cache[b] = result;
        return result;
    }

    // Needs a root that is in range. Children join the next level only after the same test, so
    // block() never gives null for a block in level.
    void check_levels() {
        std::vector<int32_t> level{img.root};
        std::set<int32_t> seen;
        int depth_seen = 0;
        const unsigned char* prev_last = nullptr;  // for order across a level
        while (!level.empty()) {
            ++depth_seen;
            // The first node decides what the whole level is taken for. If it is a leaf the walk
            // ends here, and children of an index node misplaced in this level are not visited.
            bool leaves = nd_is_leaf(img.block(level[0]));
            for (int32_t b : level) {
                // A node that fails is left out of the order test and its children are not
                // followed. Unless reached another way, they are reported at the end as not part
                // of the tree, so one damaged node can cause many lines.
                node_ok[b] = check_node(b);
                if (nd_is_leaf(img.block(b)) != leaves)
                    add(fmt("block %ld: leaf mark differs from the rest of level %ld", b, depth_seen));
            }
            // The chain through the siblings must be exactly the order in
            // which the parents name their children.
            for (std::size_t i = 0; i < level.size(); ++i) {
                const unsigned char* n = img.block(level[i]);
                // Zero marks either end of a level. For a level of blocks 4, 7, 9, block 7 must
                // name 4 and 9, and block 4 must have 0 on its left.
                int32_t want_left = i == 0 ? 0 : level[i - 1];
                int32_t want_right = i + 1 == level.size() ? 0 : level[i + 1];
                if (nd_left(n) != want_left)
                    add(fmt("block %ld: left_sibling %ld, expected %ld", level[i], nd_left(n), want_left));
                if (nd_right(n) != want_right)
                    add(fmt("block %ld: right_sibling %ld, expected %ld", level[i], nd_right(n), want_right));
            }
            // Ascending order from one node to the next.
            prev_last = nullptr;
            int32_t prev_block = 0;
            for (int32_t b : level) {
                const unsigned char* n = img.block(b);
                // prev_last stays at the last usable node, so if block 7 of 4, 7, 9 is skipped,
                // block 4 is compared with block 9.
                if (!node_ok[b] || nd_count(n) <= 0) continue;
                if (prev_last != nullptr) {
                    int pc = nd_count(prev_last) - 1;
                    if (B_key_item_cmp(&handle, e_key(prev_last, pc), e_key_len(prev_last, pc), e_item(prev_last, pc),
                                       e_key(n, 0), e_key_len(n, 0), e_item(n, 0)) != -1)
                        add(fmt("blocks %ld and %ld: last entry of the first not below first entry of the second",
                                prev_block, b));
                }
                prev_last = n;
                prev_block = b;
            }
            if (leaves) {
                if (depth_seen != img.depth)
                    add(fmt("leaves at level %ld, but depth is %ld", depth_seen, img.depth));
                if (img.first_leaf != level.front())
                    add(fmt("control block: first_leaf %ld, leftmost leaf is %ld", img.first_leaf, level.front()));
                if (img.last_leaf != level.back())
                    add(fmt("control block: last_leaf %ld, rightmost leaf is %ld", img.last_leaf, level.back()));
                // Only a root that is itself a leaf may be empty.
                for (int32_t b : level)
                    if (nd_count(img.block(b)) == 0 && b != img.root) add(fmt("block %ld: leaf holds no entries", b));
                break;
            }
            std::vector<int32_t> next;
            for (int32_t b : level) {
                if (!node_ok[b]) continue;
                const unsigned char* n = img.block(b);
                // Here i is the entry that names the child, or -1 for the low path, which has no
                // key and item to compare with the child's lowest pair.
                auto take = [&](int32_t child, int i) {
                    if (!in_tree_range(child)) return;
                    // A block named again is reported but not queued a second time, so shared
                    // children do not multiply the work.
                    if (++named[child] > 1) {
                        add(fmt("block %ld is named more than once (again by block %ld)", child, b));
                        return;
                    }
                    if (seen.count(child)) return;
                    seen.insert(child);
                    next.push_back(child);
                    if (i < 0) return;
                    // An entry repeats the first pair of the leftmost leaf below it: if that leaf
                    // begins with key "m" and item 12, the entry must hold item 12 and a key equal
                    // to "m".
                    const unsigned char* low = lowest_leaf(child);
                    if (low == nullptr) {
                        add(fmt("block %ld: entry %ld sub-tree %ld has no lowest pair", b, i, child));
                        return;
                    }
                    // Equal under the comparison rather than byte for byte:
                    // an entry shares one copy with equal neighbours, which
                    // may be spelled differently from its own sub-tree's key.
                    bool same = e_item(n, i) == e_item(low, 0) &&
                                cmp(e_key(n, i), e_key_len(n, i), e_key(low, 0), e_key_len(low, 0)) == 0;
                    if (!same)
                        add(fmt("block %ld: entry %ld is not the lowest pair of its sub-tree (block %ld)", b, i,
                                child));
                };
                // The low path goes first and the entries follow in order, which keeps next in key
                // order; the sibling and order tests of the next level rely on that.
                take(nd_low_path(n), -1);
                for (int i = 0; i < nd_count(n); ++i) take(e_subtree(n, i), i);
            }
            // Stops a walk that meets no leaves. The fixed 64 holds when the stored depth is
            // itself far too large.
            if (depth_seen > img.depth + 1 || depth_seen > 64) {
                add(fmt("more levels than depth %ld", img.depth));
                break;
            }
            level = std::move(next);
        }
        // No parent names the root, so it is added by hand before the unreached blocks are listed.
        // The loop is also bounded by block_count(), so a huge last_block costs nothing.
        seen.insert(img.root);
        for (int32_t b = 1; b <= img.last_block && b < img.block_count(); ++b)
            if (!seen.count(b)) add(fmt("block %ld is not part of the tree", b));
    }
};

}  // namespace

// A null cmp selects cbkeycmp. The two size tests return early because everything after them reads
// whole headers and blocks. A root out of range has been reported by check_control, and the levels
// are then not walked.
std::vector<std::string> check_index(const index_image& image, key_compare_fn cmp) {
    if (cmp == nullptr) cmp = cbkeycmp;
    checker c(image, cmp);
    if (image.block_size < 37) {
        c.add(fmt("control block: block size %ld is too small", image.block_size));
        return c.out;
    }
    if (image.bytes.size() < static_cast<std::size_t>(image.block_size)) {
        c.add(fmt("file length %ld is shorter than one block of %ld", static_cast<long>(image.bytes.size()),
                  image.block_size));
        return c.out;
    }
    c.check_control();
    if (image.root != 0 && c.in_tree_range(image.root)) {
        const unsigned char* r = image.block(image.root);
        if (nd_left(r) != 0 || nd_right(r) != 0)
            c.add(fmt("block %ld: the root has siblings (%ld, %ld)", image.root, nd_left(r), nd_right(r)));
        c.check_levels();
    } else if (image.root == 0) {
        // With an empty tree every block after the control block belongs to nothing.
        for (int32_t b = 1; b <= image.last_block && b < image.block_count(); ++b)
            c.add(fmt("block %ld is not part of the tree", b));
    }
    return c.out;
}

std::vector<std::string> check_node_layout(const unsigned char* node, int16_t block_size, key_compare_fn cmp) {
    index_image none;
    checker c(none, cmp == nullptr ? cbkeycmp : cmp);
    // The constructor took the block size from the empty image, so the real one has to be set
    // before the comparisons use the handle. Messages name the node as block 0.
    c.ctl.block_size = block_size;
    c.check_node(node, 0, block_size, false);
    return c.out;
}

std::vector<std::string> check_index_file(const std::string& path, key_compare_fn cmp) {
    index_image image;
    std::string error;
    // A load failure comes back as the only line, so an empty result means that the file was read
    // and no fault was found.
    if (!load_index(path, &image, &error)) return {error};
    return check_index(image, cmp);
}

// Follows the right siblings from first_leaf and does not look at the index nodes or test the
// order of keys. On failure, out keeps the pairs gathered before the bad leaf.
bool walk_index(const index_image& image, std::vector<index_pair>* out, std::string* error) {
    out->clear();
    if (image.root == 0) return true;
    std::set<int32_t> seen;
    for (int32_t b = image.first_leaf; b != 0;) {
        const unsigned char* n = image.block(b);
        if (n == nullptr) {
            *error = "leaf chain reaches block " + std::to_string(b) + ", outside the file";
            return false;
        }
        // Each block is accepted once, so the walk ends even when the siblings form a ring.
        if (!seen.insert(b).second) {
            *error = "leaf chain loops at block " + std::to_string(b);
            return false;
        }
        if (!nd_is_leaf(n)) {
            *error = "leaf chain reaches index node " + std::to_string(b);
            return false;
        }
        if (!node_readable(n, image.block_size)) {
            *error = "leaf " + std::to_string(b) + " has entries or keys outside its block";
            return false;
        }
        for (int i = 0; i < nd_count(n); ++i) {
            index_pair p;
            p.key.assign(e_key(n, i), e_key(n, i) + e_key_len(n, i));
            p.item = e_item(n, i);
            out->push_back(std::move(p));
        }
        b = nd_right(n);
    }
    return true;
}

// Damage is not reported: the search stops and returns the pairs found so far, so an empty result
// can mean either no match or an unreadable node.
std::vector<index_pair> lookup_pairs(const index_image& image, const unsigned char* key, int16_t len,
                                     key_compare_fn cmp) {
    if (cmp == nullptr) cmp = cbkeycmp;
    std::vector<index_pair> found_pairs;
    int32_t b = image.root;
    // Down: the last entry whose key is below the searched one, so that the
    // first of several equal keys is not passed by.
    for (int steps = 0; b != 0 && steps < 64; ++steps) {
        const unsigned char* n = image.block(b);
        if (!node_readable(n, image.block_size)) return found_pairs;
        if (nd_is_leaf(n)) break;
        // For keys b, d, d, f and a search for d, mid 1 is not below and mid 0 is, so found is 0.
        // The sub-tree before the first d is entered, because equal keys may already stand at its
        // end. If no entry is below, found stays -1 and the low path is taken.
        int lo = 0, hi = nd_count(n) - 1, found = -1;
        while (lo <= hi) {
            int mid = (lo + hi) / 2;
            if (cmp(e_key(n, mid), e_key_len(n, mid), key, len) < 0) {
                found = mid;
                lo = mid + 1;
            } else {
                hi = mid - 1;
            }
        }
        b = found < 0 ? nd_low_path(n) : e_subtree(n, found);
    }
    // Along: skip lower keys, collect equal ones, stop at the first higher.
    std::set<int32_t> seen;
    while (b != 0 && seen.insert(b).second) {
        const unsigned char* n = image.block(b);
        // Also catches a descent that used up its 64 steps while still on an index node.
        if (!node_readable(n, image.block_size) || !nd_is_leaf(n)) return found_pairs;
        for (int i = 0; i < nd_count(n); ++i) {
            int c = cmp(e_key(n, i), e_key_len(n, i), key, len);
            if (c < 0) continue;
            // Keys ascend along the whole chain, so no equal key can follow a higher one.
            if (c > 0) return found_pairs;
            found_pairs.push_back({{e_key(n, i), e_key(n, i) + e_key_len(n, i)}, e_item(n, i)});
        }
        b = nd_right(n);
    }
    return found_pairs;
}

// Items come in chain order, one for each matching pair.
std::vector<int32_t> lookup_index(const index_image& image, const unsigned char* key, int16_t len,
                                  key_compare_fn cmp) {
    std::vector<int32_t> items;
    for (const auto& p : lookup_pairs(image, key, len, cmp)) items.push_back(p.item);
    return items;
}

}  // namespace cbt
