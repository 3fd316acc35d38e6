// Key comparison: the default comparison and the helpers built on the
// tree's own comparison function.
#include <bit>
#include <cstring>

#include "cbt.h"
#include "node.h"

namespace {

unsigned char fold(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }

// Eight bytes at once, each a-z made A-Z, as fold() does byte by byte: a
// byte's low seven bits plus 0x1F reach 0x80 from 'a' on, plus 0x05 from
// 'z' + 1 on; no sum carries into the next byte.
uint64_t fold8(uint64_t x) {
    constexpr uint64_t ones = 0x0101010101010101ull;
    const uint64_t low7 = x & (0x7F * ones);
    const uint64_t from_a = low7 + (0x80 - 'a') * ones;
    const uint64_t past_z = low7 + (0x80 - 'z' - 1) * ones;
    const uint64_t lower = from_a & ~past_z & ~x & (0x80 * ones);
    return x - (lower >> 2);
}

uint64_t load8(const unsigned char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

}  // namespace

int cbkeycmp(const unsigned char* key1, int16_t len1, const unsigned char* key2, int16_t len2) {
    if (len1 == 0) return len2 == 0 ? 0 : -1;
    if (len2 == 0) return 1;
    int n = len1 < len2 ? len1 : len2;
    int i = 0;
    // Whole words while they fold to the same bytes.  In the first word that
    // does not, the lowest differing bit of a little-endian load lies in the
    // first differing byte, which decides the order as the byte loop would.
    // Words equal as they stand (the shared start of neighbouring keys) need
    // no folding.
    for (; i + 8 <= n; i += 8) {
        const uint64_t x = load8(key1 + i);
        const uint64_t y = load8(key2 + i);
        if (x == y) continue;
        const uint64_t a = fold8(x);
        const uint64_t b = fold8(y);
        if (a == b) continue;
        if constexpr (std::endian::native != std::endian::little) break;
        const int shift = std::countr_zero(a ^ b) & ~7;
        return ((a >> shift) & 0xFF) < ((b >> shift) & 0xFF) ? -1 : 1;
    }
    for (; i < n; ++i) {
        unsigned char a = fold(key1[i]);
        unsigned char b = fold(key2[i]);
        if (a != b) return a < b ? -1 : 1;
    }
    if (len1 == len2) return 0;
    return len1 < len2 ? -1 : 1;
}

namespace cbt {

int B_key_match(const tree_handle* tree, const unsigned char* a, int i, const unsigned char* b, int j) {
    return tree->compare(e_key(a, i), e_key_len(a, i), e_key(b, j), e_key_len(b, j)) == 0 ? 1 : 0;
}

}  // namespace cbt
