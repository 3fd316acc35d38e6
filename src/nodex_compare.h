// Order of the NODEX.NDX address keys: zone, net, node (and point) as
// signed 16-bit little-endian words.
#pragma once

#include <cstdint>

// Returns -1, 0 or 1.  Keys sort word by word as signed numbers; when the
// shorter key is a prefix of the longer one, the shorter sorts first, so a
// node's 6-byte key stands directly before the 8-byte keys of its points.
int nodex_compare(const unsigned char* key1, int16_t len1, const unsigned char* key2, int16_t len2);
