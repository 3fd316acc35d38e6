// The NODEX.NDX keys inserted so far, kept by a process that hands the
// index itself to a helper: it tells which insertions the index refuses, and
// with which of the library's error codes, so that their messages are
// printed here, at their place among the progress lines.
//
// A key is six bytes (zone, net, node) or eight (and the point), 16-bit
// words, as nodex_key makes them.  Each is kept as one 64-bit number with
// its item: 12 bytes a key, in sorted arrays.  A key above every key of
// its length so far (the common case: lists come in address order) is
// appended; a key below is looked up and, when new, waits in a small tree
// that is merged into the array once it holds an eighth as many keys.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace tarvex {

// Aligned to cache lines: the record writer changes it with every key,
// beside records the line processor reads.
class alignas(64) AddressKeySet {
public:
    // The insertion of the key with `item` into NODEX.NDX (duplicates not
    // allowed), which holds the keys taken so far: 0 when the index takes
    // the key (it is added here too); otherwise the library's error code of
    // the refusal, and nothing changes.  `len` is 6 or 8.
    int16_t insert(const unsigned char* key, int len, int32_t item);
    // Frees everything.
    void clear();

private:
    // Keys of one length as numbers that sort as the index sorts them.
    class Sorted {
    public:
        // The item stored under `code`; none when the code is new, and it is
        // added with `item`.
        std::optional<int32_t> find_or_add(uint64_t code, int32_t item);
        void clear();

    private:
        void merge_late();

        std::vector<uint64_t> codes_;  // ascending
        std::vector<int32_t> items_;   // items_[i] belongs to codes_[i]
        // Keys that came below codes_.back(), none of them in codes_; all of
        // them stay below it, as it only grows.
        std::map<uint64_t, int32_t> late_;
    };

    Sorted nodes_;   // six-byte keys
    Sorted points_;  // eight-byte keys
};

}  // namespace tarvex
