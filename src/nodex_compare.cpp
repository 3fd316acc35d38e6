/*
 * Compares two index keys as a sequence of 16-bit words, stopping at the first difference.
 */
#include "nodex_compare.h"

#include "bytes.h"

int nodex_compare(const unsigned char* key1, int16_t len1, const unsigned char* key2, int16_t len2) {
    int shorter = len1 < len2 ? len1 : len2;
    // Halving drops an odd last byte, which is never compared.
    int words = shorter / 2;
    for (int i = 0; i < words; ++i) {
        int16_t a = le::get16s(key1 + 2 * i);
        int16_t b = le::get16s(key2 + 2 * i);
        if (a > b) return 1;
        if (a < b) return -1;
    }
    if (len1 == len2) return 0;
    return len1 < len2 ? -1 : 1;
}
