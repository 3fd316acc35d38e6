// The sysop keys a process has already handed to the helper that writes
// SYSOP.NDX.  The index holds no two keys that compare equal (a to z taken
// as A to Z, the same length) and refuses such a key without changing
// anything and without a message: a sysop's second and later systems need
// not be sent at all.  Each slot keeps, folded, the last key whose hash
// falls on it; a key found there was handed to the index before, so the
// index holds it or one equal to it.  A key not found is sent, which is
// never wrong: the slots only spare the helper work, never decide a byte.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tarvex {

class SentSysopKeys {
public:
    // Longer keys (a sysop key is cut to 50 characters) are always sent.
    static constexpr size_t kKeyMax = 63;
    // A key on its way to the table: found in two steps, so that its slot
    // is fetched from memory while the caller does other work.
    struct Lookup {
        unsigned char folded[kKeyMax];
        size_t size = 0;
        unsigned char* slot = nullptr;  // null for a key that is always sent
    };
    // Folds `key`, finds its slot and starts fetching it.
    void look_up(std::string_view key, Lookup& l);
    // True when the key of `l` was handed over before; otherwise it is
    // remembered (in place of another key of its slot) and the answer is
    // false.
    bool seen(const Lookup& l);
    bool seen(std::string_view key) {
        Lookup l;
        look_up(key, l);
        return seen(l);
    }
    void clear() { std::vector<unsigned char>().swap(slots_); }
    // Makes the table now (look_up makes it otherwise): four MiB of fresh
    // pages that a thread other than the line processor's can take on.
    void prepare() {
        if (slots_.empty()) slots_.assign(kSlots * kSlotSize, 0);
    }

private:
    static constexpr size_t kSlots = size_t{1} << 16;
    // A slot: the key's length, then its folded bytes.
    static constexpr size_t kSlotSize = kKeyMax + 1;
    std::vector<unsigned char> slots_;
};

}  // namespace tarvex
