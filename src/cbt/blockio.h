// Raw block transfer: one positioned read or write of a whole block.
#pragma once

#include <cstdint>

namespace cbt {

// Block b of size s lies at byte b * s, computed as a 32-bit signed product.
// 1 when exactly size bytes moved, else -1 (a short read past the end of the
// file is a failure).
int readblk(int fd, int32_t block, int16_t size, unsigned char* dest);
int writeblk(int fd, int32_t block, int16_t size, const unsigned char* src);
// Writes n neighbouring blocks from `first` on, block i from srcs[i], in as
// few system calls as the system allows.  1 when all of them were written.
int writeblks(int fd, int32_t first, int16_t size, const unsigned char* const* srcs, int n);

}  // namespace cbt
