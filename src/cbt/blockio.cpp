#include "blockio.h"

#include <cerrno>
#include <unistd.h>

namespace cbt {

namespace {

// The position wraps as a 32-bit signed number, as the file format's
// arithmetic always has.
bool seek_to(int fd, int32_t block, int16_t size) {
    int32_t pos = static_cast<int32_t>(static_cast<uint32_t>(block) *
                                       static_cast<uint32_t>(static_cast<int32_t>(size)));
    if (pos < 0) return false;
    off_t got = lseek(fd, static_cast<off_t>(pos), SEEK_SET);
    return got == static_cast<off_t>(pos);
}

}  // namespace

int readblk(int fd, int32_t block, int16_t size, unsigned char* dest) {
    if (size < 0 || !seek_to(fd, block, size)) return -1;
    int done = 0;
    while (done < size) {
        ssize_t n = read(fd, dest + done, static_cast<size_t>(size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        done += static_cast<int>(n);
    }
    return 1;
}

int writeblk(int fd, int32_t block, int16_t size, const unsigned char* src) {
    if (size < 0 || !seek_to(fd, block, size)) return -1;
    int done = 0;
    while (done < size) {
        ssize_t n = write(fd, src + done, static_cast<size_t>(size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        done += static_cast<int>(n);
    }
    return 1;
}

}  // namespace cbt
