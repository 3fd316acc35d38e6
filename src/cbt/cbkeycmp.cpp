// Key comparison: the default comparison and the helpers built on the
// tree's own comparison function.
#include "cbt.h"
#include "node.h"

namespace {

unsigned char fold(unsigned char c) { return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c; }

}  // namespace

int cbkeycmp(const unsigned char* key1, int16_t len1, const unsigned char* key2, int16_t len2) {
    if (len1 == 0) return len2 == 0 ? 0 : -1;
    if (len2 == 0) return 1;
    int n = len1 < len2 ? len1 : len2;
    for (int i = 0; i < n; ++i) {
        unsigned char a = fold(key1[i]);
        unsigned char b = fold(key2[i]);
        if (a != b) return a < b ? -1 : 1;
    }
    if (len1 == len2) return 0;
    return len1 < len2 ? -1 : 1;
}

namespace cbt {

int B_key_item_cmp(const tree_handle* tree, const unsigned char* key1, int16_t len1, int32_t item1,
                   const unsigned char* key2, int16_t len2, int32_t item2) {
    int c = tree->compare(key1, len1, key2, len2);
    if (c != 0) return c;
    if (item1 < item2) return -1;
    return item1 > item2 ? 1 : 0;
}

int B_node_keycmp(const tree_handle* tree, const key_info& k, const unsigned char* node, int i) {
    return tree->compare(k.key, k.key_len, e_key(node, i), e_key_len(node, i)) == 0 ? 1 : 0;
}

int B_key_match(const tree_handle* tree, const unsigned char* a, int i, const unsigned char* b, int j) {
    return tree->compare(e_key(a, i), e_key_len(a, i), e_key(b, j), e_key_len(b, j)) == 0 ? 1 : 0;
}

}  // namespace cbt
