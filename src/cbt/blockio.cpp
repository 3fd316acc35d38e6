#include "blockio.h"

#include <cerrno>
#include <unistd.h>

namespace cbt {

namespace {

// The position wraps as a 32-bit signed number, as the file format's
// arithmetic always has.  A negative position is a failure.
bool position_of(int32_t block, int16_t size, off_t* pos) {
    if (size < 0) return false;
    int32_t p = static_cast<int32_t>(static_cast<uint32_t>(block) * static_cast<uint32_t>(static_cast<int32_t>(size)));
    if (p < 0) return false;
    *pos = static_cast<off_t>(p);
    return true;
}

}  // namespace

// Positioned transfers: one system call per block, and the file offset the
// system works at is exactly the one asked for.
int readblk(int fd, int32_t block, int16_t size, unsigned char* dest) {
    off_t pos;
    if (!position_of(block, size, &pos)) return -1;
    int done = 0;
    while (done < size) {
        ssize_t n = pread(fd, dest + done, static_cast<size_t>(size - done), pos + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        done += static_cast<int>(n);
    }
    return 1;
}

int writeblk(int fd, int32_t block, int16_t size, const unsigned char* src) {
    off_t pos;
    if (!position_of(block, size, &pos)) return -1;
    int done = 0;
    while (done < size) {
        ssize_t n = pwrite(fd, src + done, static_cast<size_t>(size - done), pos + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        done += static_cast<int>(n);
    }
    return 1;
}

}  // namespace cbt
