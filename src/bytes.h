// Little-endian encoding of 16- and 32-bit values in byte buffers.
// Every binary record and index block in Tarvex is built and read through
// these helpers, so byte order is decided in exactly one place.
#pragma once

#include <cstdint>

namespace le {

inline void put16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>(v >> 8);
}

inline void put16s(unsigned char* p, int16_t v) { put16(p, static_cast<uint16_t>(v)); }

inline void put32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
    p[2] = static_cast<unsigned char>((v >> 16) & 0xFF);
    p[3] = static_cast<unsigned char>(v >> 24);
}

inline void put32s(unsigned char* p, int32_t v) { put32(p, static_cast<uint32_t>(v)); }

inline uint16_t get16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline int16_t get16s(const unsigned char* p) { return static_cast<int16_t>(get16(p)); }

inline uint32_t get32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline int32_t get32s(const unsigned char* p) { return static_cast<int32_t>(get32(p)); }

}  // namespace le
