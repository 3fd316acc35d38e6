// Raw block transfer: one positioned read or write of a whole block.
#pragma once

#include <cstdint>

namespace cbt {

// Block b of size s lies at byte b * s, computed as a 32-bit signed product.
// 1 when exactly size bytes moved, else -1 (a short read past the end of the
// file is a failure).
int readblk(int fd, int32_t block, int16_t size, unsigned char* dest);
int writeblk(int fd, int32_t block, int16_t size, const unsigned char* src);

}  // namespace cbt
