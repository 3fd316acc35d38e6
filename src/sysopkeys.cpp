#include "sysopkeys.h"

#include <cstring>

#include "misc.h"

namespace tarvex {

bool SentSysopKeys::seen(std::string_view key) {
    // The empty key goes to the index as it always did.
    if (key.empty() || key.size() > kKeyMax) return false;
    if (slots_.empty()) slots_.assign(kSlots * kSlotSize, 0);
    unsigned char folded[kKeyMax];
    uint32_t hash = 2166136261u;  // FNV-1a over the folded bytes
    for (size_t i = 0; i < key.size(); ++i) {
        const unsigned char c = ascii_upper(static_cast<unsigned char>(key[i]));
        folded[i] = c;
        hash = (hash ^ c) * 16777619u;
    }
    unsigned char* slot = slots_.data() + (hash & (kSlots - 1)) * kSlotSize;
    if (slot[0] == key.size() && std::memcmp(slot + 1, folded, key.size()) == 0) return true;
    slot[0] = static_cast<unsigned char>(key.size());
    std::memcpy(slot + 1, folded, key.size());
    return false;
}

}  // namespace tarvex
