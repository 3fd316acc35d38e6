/*
 * Folds a key and picks its one slot in look_up, then seen compares there and overwrites on a
 * mismatch, without probing.
 */
#include "sysopkeys.h"

#include <cstring>

#include "misc.h"

namespace tarvex {

void SentSysopKeys::look_up(std::string_view key, Lookup& l) {
    l.slot = nullptr;
    // The empty key goes to the index as it always did.
    if (key.empty() || key.size() > kKeyMax) return;
    if (slots_.empty()) slots_.assign(kSlots * kSlotSize, 0);
    const uint32_t hash = folded_hash(key, l.folded);
    l.size = key.size();
    // The mask keeps the low 16 bits: hash 0x12345 gives slot 0x2345.
    l.slot = slots_.data() + (hash & (kSlots - 1)) * kSlotSize;
    __builtin_prefetch(l.slot, 1);
}

bool SentSysopKeys::seen(const Lookup& l) {
    unsigned char* slot = l.slot;
    if (!slot) return false;
    // A fresh slot's length 0 matches nothing, since look_up gives empty keys no slot.
    if (slot[0] == l.size && std::memcmp(slot + 1, l.folded, l.size) == 0) return true;
    slot[0] = static_cast<unsigned char>(l.size);
    std::memcpy(slot + 1, l.folded, l.size);
    return false;
}

}  // namespace tarvex
