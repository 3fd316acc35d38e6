#include "addresskeys.h"

#include <algorithm>
#include <cassert>

#include "bytes.h"

namespace tarvex {

namespace {

// Library error codes of cbinsert's refusals.
constexpr int16_t kDuplicateKey = 17;   // "duplicate key not allowed"
constexpr int16_t kDuplicatePair = 18;  // "duplicate key/item pair"

// The late keys are merged into the array once they are this many, or an
// eighth of the array: each merge moves the whole array, so an insertion out
// of order costs about eight moves, and the tree (some 48 bytes a key) stays
// small beside the array.
constexpr size_t kLateMin = 4096;

// A 16-bit word of the key with its sign bit flipped: unsigned order of the
// result is the signed order in which nodex_compare sorts the words.
uint64_t word(const unsigned char* key, int i) { return le::get16(key + 2 * i) ^ 0x8000u; }

}  // namespace

// When the index refuses a key.  With duplicates not allowed cbinsert
// refuses a key only as a duplicate, so the index never holds two equal keys:
// it holds the first key of each value with that key's item.  Two address
// keys are equal under nodex_compare exactly when they have the same length
// and the same words, which the numbers below keep apart.  The insertion
// goes down by key and item to the leaf where the pair belongs: the exact key
// and item there refuse it with 18, "duplicate key/item pair"; otherwise an
// equal key beside the pair's place (or first in the next leaf) refuses it
// with 17, "duplicate key not allowed".  Neither changes the index.  The
// items of equal keys agree more often than one would think: an entry that
// gets no NODEX.DAT record (the host rule) is keyed with the item of its
// file's last record, or -1, so a node listed twice outside the own net, or
// a ",0" line behind its Host, is refused with 18.  addresskeys_test holds
// this against the library.
int16_t AddressKeySet::insert(const unsigned char* key, int len, int32_t item) {
    assert(len == 6 || len == 8);
    std::optional<int32_t> held;
    if (len == 6)
        held = nodes_.find_or_add(word(key, 0) << 32 | word(key, 1) << 16 | word(key, 2), item);
    else
        held = points_.find_or_add(word(key, 0) << 48 | word(key, 1) << 32 | word(key, 2) << 16 | word(key, 3), item);
    if (!held) return 0;
    return *held == item ? kDuplicatePair : kDuplicateKey;
}

void AddressKeySet::clear() {
    nodes_.clear();
    points_.clear();
}

std::optional<int32_t> AddressKeySet::Sorted::find_or_add(uint64_t code, int32_t item) {
    if (codes_.empty() || code > codes_.back()) {
        codes_.push_back(code);
        items_.push_back(item);
        return std::nullopt;
    }
    const auto at = std::lower_bound(codes_.begin(), codes_.end(), code);
    if (*at == code) return items_[static_cast<size_t>(at - codes_.begin())];
    const auto [late, added] = late_.try_emplace(code, item);
    if (!added) return late->second;
    if (late_.size() >= std::max(kLateMin, codes_.size() / 8)) merge_late();
    return std::nullopt;
}

// Merges from the back, so that the array only grows by the late keys.
void AddressKeySet::Sorted::merge_late() {
    size_t from = codes_.size();
    size_t to = from + late_.size();
    codes_.resize(to);
    items_.resize(to);
    for (auto late = late_.rbegin(); late != late_.rend();) {
        --to;
        if (from > 0 && codes_[from - 1] > late->first) {
            --from;
            codes_[to] = codes_[from];
            items_[to] = items_[from];
        } else {
            codes_[to] = late->first;
            items_[to] = late->second;
            ++late;
        }
    }
    late_.clear();
}

void AddressKeySet::Sorted::clear() {
    std::vector<uint64_t>().swap(codes_);
    std::vector<int32_t>().swap(items_);
    late_.clear();
}

}  // namespace tarvex
