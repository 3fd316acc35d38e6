// The key NODEX.NDX files a system under: zone, net and node as signed
// 16-bit little-endian words, and two more bytes (zero) for a point.
#pragma once

#include <cstdint>
#include <vector>

#include "bytes.h"

namespace e2e {

inline std::vector<unsigned char> address_key(int16_t zone, int16_t net, int16_t node, bool point) {
    std::vector<unsigned char> k(point ? 8 : 6, 0);
    le::put16s(k.data(), zone);
    le::put16s(k.data() + 2, net);
    le::put16s(k.data() + 4, node);
    return k;
}

}  // namespace e2e
