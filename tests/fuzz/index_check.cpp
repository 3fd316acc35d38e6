// A fuzzed sequence of insertions into a new index file, compared with a
// model of what the library must accept.
//
// Input layout:
//   byte 0: bit 0 chooses the comparison (0 cbkeycmp, 1 the NODEX.NDX address
//           comparison); bits 1-2 the duplicates flag: 0 every insertion 0,
//           1 every insertion 1, 2 and 3 each insertion's own (bit 0 of its
//           operation byte).
//   then one operation per insertion: an operation byte, then what it needs.
//     bits 1-2, the item: 0 one byte, 1 four bytes (little-endian), 2 the
//                         previous item, 3 the previous item plus one.
//     bits 3-5, the key:  0 a length byte (0 to 16) and that many bytes;
//                         1 two length bytes (0 to 500) and that many bytes
//                           (zeros once the input runs out);
//                         2 the previous key;
//                         3 the previous key with its last byte changed by
//                           the next byte (one byte appended to an empty key);
//                         4 two length bytes (0 to 500) and one fill byte;
//                         5 the previous key cut to a length byte;
//                         6 a key accepted earlier, chosen by the next byte;
//                         7 an address key: three small words, and a point
//                           word when bit 6 is set.
//
// The model: a key longer than 484 bytes is refused without touching the
// error codes; a key/item pair already present is refused with error 18;
// with duplicates flag 0, a key equal under the comparison to one present
// is refused with error 17; every other insertion succeeds.  When the flag
// is mixed within one sequence the library tests only the neighbours of the
// new key in its leaf for an equal key, so an insertion with flag 0 next to
// an equal key that duplicates put elsewhere may then succeed or be refused
// with error 17; the model accepts either and follows the library.  Keys
// that compare equal but differ in their bytes (letter case under cbkeycmp,
// an odd last byte under the address comparison) may be stored as one copy
// of the bytes of either.
//
// With duplicates flag 0 a key equal to one present is refused also when the
// equal key is the first entry of the next leaf (a new item that sorts below
// every item stored under the key).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cbcheck.h"
#include "cbt.h"
#include "checks.h"
#include "nodex_compare.h"

namespace fuzz {

namespace {

constexpr int kMaxKey = 484;
constexpr size_t kMaxInsertions = 3000;
const char* const kIndexName = "FUZZ.NDX";

class Input {
public:
    Input(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    bool empty() const { return n_ == 0; }
    uint8_t byte() {
        if (!n_) return 0;
        --n_;
        return *p_++;
    }
    int length(int mod) {
        int hi = byte();
        int lo = byte();
        return (hi * 256 + lo) % mod;
    }

private:
    const uint8_t* p_;
    size_t n_;
};

using Key = std::vector<unsigned char>;

struct Pair {
    Key key;
    int32_t item;
};

std::string show(const Key& k, int32_t item) {
    std::string s = "key of " + std::to_string(k.size()) + " bytes [";
    for (size_t i = 0; i < k.size(); ++i) {
        if (k.size() > 16 && i == 8) {
            s += "...";
            i = k.size() - 4;
        }
        char b[4];
        std::snprintf(b, sizeof b, "%02x", k[i]);
        s += b;
    }
    return s + "] item " + std::to_string(item);
}

class Model {
public:
    explicit Model(key_compare_fn cmp) : cmp_(cmp) {}

    int compare(const Key& a, const Key& b) const {
        return cmp_(a.data(), static_cast<int16_t>(a.size()), b.data(), static_cast<int16_t>(b.size()));
    }
    // The pairs in the order of the tree: comparison first, item second.
    bool less(const Pair& a, const Pair& b) const {
        const int c = compare(a.key, b.key);
        return c != 0 ? c < 0 : a.item < b.item;
    }
    // First pair not below (key, lowest item).
    size_t lower(const Key& k) const {
        return static_cast<size_t>(std::partition_point(pairs_.begin(), pairs_.end(), [&](const Pair& p) {
                                       return compare(p.key, k) < 0;
                                   }) - pairs_.begin());
    }
    bool has_equal_key(const Key& k) const {
        const size_t i = lower(k);
        return i < pairs_.size() && compare(pairs_[i].key, k) == 0;
    }
    bool has_pair(const Key& k, int32_t item) const {
        for (size_t i = lower(k); i < pairs_.size() && compare(pairs_[i].key, k) == 0; ++i)
            if (pairs_[i].item == item) return true;
        return false;
    }
    std::vector<int32_t> items(const Key& k) const {
        std::vector<int32_t> out;
        for (size_t i = lower(k); i < pairs_.size() && compare(pairs_[i].key, k) == 0; ++i) out.push_back(pairs_[i].item);
        return out;
    }
    void add(const Key& k, int32_t item) {
        Pair p{k, item};
        auto at = std::upper_bound(pairs_.begin(), pairs_.end(), p,
                                   [&](const Pair& a, const Pair& b) { return less(a, b); });
        pairs_.insert(at, std::move(p));
    }
    const std::vector<Pair>& pairs() const { return pairs_; }

private:
    key_compare_fn cmp_;
    std::vector<Pair> pairs_;
};

Key next_key(Input& in, uint8_t op, const Key& prev, const Model& model) {
    Key k;
    switch ((op >> 3) & 7) {
    case 0: {
        const int len = in.byte() % 17;
        for (int i = 0; i < len; ++i) k.push_back(in.byte());
        break;
    }
    case 1: {
        const int len = in.length(501);
        for (int i = 0; i < len; ++i) k.push_back(in.byte());
        break;
    }
    case 2: k = prev; break;
    case 3:
        k = prev;
        if (k.empty())
            k.push_back(in.byte());
        else
            k.back() = static_cast<unsigned char>(k.back() + in.byte());
        break;
    case 4: {
        const int len = in.length(501);
        k.assign(static_cast<size_t>(len), in.byte());
        break;
    }
    case 5:
        k = prev;
        k.resize(std::min<size_t>(k.size(), in.byte()));
        break;
    case 6: {
        const auto& pairs = model.pairs();
        const uint8_t pick = in.byte();
        if (!pairs.empty()) k = pairs[pick % pairs.size()].key;
        break;
    }
    default: {
        const int words = (op & 0x40) ? 4 : 3;
        for (int w = 0; w < words; ++w) {
            const uint8_t v = w == 3 ? 0 : in.byte() % 8;
            k.push_back(v);
            k.push_back(0);
        }
        break;
    }
    }
    return k;
}

int32_t next_item(Input& in, uint8_t op, int32_t prev) {
    switch ((op >> 1) & 3) {
    case 0: return in.byte();
    case 1: {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(in.byte()) << (8 * i);
        return static_cast<int32_t>(v);
    }
    case 2: return prev;
    default: return static_cast<int32_t>(static_cast<uint32_t>(prev) + 1u);
    }
}

}  // namespace

Outcome check_index(const uint8_t* data, size_t size) {
    Outcome out;
    InWorkDir in_work_dir;
    clear_work_dir({});
    cbt_reset();

    Input in(data, size);
    const uint8_t head = in.byte();
    const key_compare_fn cmp = (head & 1) ? nodex_compare : cbkeycmp;
    const int dup_mode = (head >> 1) & 3;
    Model model(cmp);
    std::string& problems = out.problems;

    if (cbinit(18, 512) != 1) {
        problems += "cbinit failed\n";
        cbt_reset();
        return out;
    }
    tree_handle* tree = cbcreate(kIndexName, cmp == cbkeycmp ? nullptr : cmp, 512);
    if (!tree) {
        problems += std::string("cbcreate failed: ") + cberrmsg(cberrcode()) + "\n";
        cbt_reset();
        return out;
    }

    Key prev_key;
    int32_t prev_item = 0;
    for (size_t n = 0; !in.empty() && n < kMaxInsertions && problems.size() < 4000; ++n) {
        const uint8_t op = in.byte();
        const int16_t dups = dup_mode == 0 ? 0 : dup_mode == 1 ? 1 : (op & 1);
        const int32_t item = next_item(in, op, prev_item);
        const Key key = next_key(in, op, prev_key, model);
        prev_key = key;
        prev_item = item;

        const int16_t err_before = cberrcode(), con_before = cbconcode();
        const int r = cbinsert(tree, key.data(), static_cast<int16_t>(key.size()), item, dups);
        const std::string what = "insertion " + std::to_string(n) + " (" + show(key, item) +
                                 ", dups " + std::to_string(dups) + "): ";

        if (r != 1 && r != -1) {
            problems += what + "result " + std::to_string(r) + "\n";
            continue;
        }
        if (static_cast<int>(key.size()) > kMaxKey) {
            if (r != -1) problems += what + "accepted a key longer than 484 bytes\n";
            else if (cberrcode() != err_before || cbconcode() != con_before)
                problems += what + "refusing a long key changed the error codes\n";
            continue;
        }
        int expect_err = 0;  // 0: must be accepted
        bool either = false;
        if (model.has_pair(key, item)) {
            expect_err = 18;
        } else if (dups == 0 && model.has_equal_key(key)) {
            expect_err = 17;
            either = dup_mode >= 2;
        }
        if (r == 1) {
            if (expect_err && !either)
                problems += what + "accepted, expected refusal with error " + std::to_string(expect_err) + "\n";
            else
                model.add(key, item);
        } else if (!expect_err) {
            problems += what + "refused (" + cberrmsg(cberrcode()) + ", " + cbconmsg(cbconcode()) +
                        "), expected acceptance\n";
        } else if (cberrcode() != expect_err) {
            problems += what + "refused with error " + std::to_string(cberrcode()) + ", expected " +
                        std::to_string(expect_err) + "\n";
        }
    }

    if (cbclose(tree) != 1) {
        problems += std::string("cbclose failed: ") + cberrmsg(cberrcode()) + ", " + cbconmsg(cbconcode()) + "\n";
        cbt_reset();
        return out;
    }
    cbt_reset();

    for (const auto& v : cbt::check_index_file(kIndexName, cmp)) problems += "checker: " + v + "\n";
    cbt::index_image img;
    std::string err;
    if (!cbt::load_index(kIndexName, &img, &err)) {
        problems += "load: " + err + "\n";
        return out;
    }
    std::vector<cbt::index_pair> walked;
    if (!cbt::walk_index(img, &walked, &err)) {
        problems += "walk: " + err + "\n";
        return out;
    }
    const auto& pairs = model.pairs();
    if (walked.size() != pairs.size())
        problems += "walk found " + std::to_string(walked.size()) + " pairs, " + std::to_string(pairs.size()) +
                    " were accepted\n";
    // Neighbouring entries whose keys compare equal share one copy of the key
    // bytes, so an entry may hold the bytes of another key of its run of
    // equal keys: the walk must match the model up to that.
    for (size_t i = 0; i < walked.size() && i < pairs.size(); ++i) {
        const Key& got = walked[i].key;
        bool bytes_known = false;
        for (size_t j = model.lower(got); j < pairs.size() && model.compare(pairs[j].key, got) == 0; ++j)
            bytes_known = bytes_known || pairs[j].key == got;
        if (model.compare(got, pairs[i].key) != 0 || walked[i].item != pairs[i].item || !bytes_known) {
            problems += "walk entry " + std::to_string(i) + " is " + show(got, walked[i].item) + ", expected " +
                        show(pairs[i].key, pairs[i].item) + (bytes_known ? "" : " (bytes of no key inserted)") +
                        "\n";
            break;
        }
    }
    // Look every accepted key up as a reader does (at most 300 of them).
    const size_t step = pairs.size() / 300 + 1;
    for (size_t i = 0; i < pairs.size(); i += step) {
        const Key& k = pairs[i].key;
        std::vector<int32_t> found = cbt::lookup_index(img, k.data(), static_cast<int16_t>(k.size()), cmp);
        std::vector<int32_t> expected = model.items(k);
        std::sort(found.begin(), found.end());
        if (found != expected) {
            problems += "lookup of " + show(k, pairs[i].item) + " found " + std::to_string(found.size()) +
                        " items, expected " + std::to_string(expected.size()) + "\n";
            break;
        }
    }
    return out;
}

}  // namespace fuzz
