#include "blockio.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <sys/uio.h>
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

int writeblks(int fd, int32_t first, int16_t size, const unsigned char* const* srcs, int n) {
    off_t pos, last;
    if (n <= 0) return 1;
    if (!position_of(first, size, &pos) || !position_of(first + (n - 1), size, &last) || last < pos) return -1;
    constexpr int batch = IOV_MAX < 1024 ? IOV_MAX : 1024;
    iovec iov[batch];
    int i = 0;
    while (i < n) {
        const int k = std::min(batch, n - i);
        for (int j = 0; j < k; ++j) {
            iov[j].iov_base = const_cast<unsigned char*>(srcs[i + j]);
            iov[j].iov_len = static_cast<size_t>(size);
        }
        // A short write leaves a tail, possibly inside one block: go on from
        // where the system stopped.
        iovec* v = iov;
        int left = k;
        while (left > 0) {
            ssize_t w = pwritev(fd, v, left, pos);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return -1;
            pos += w;
            size_t done = static_cast<size_t>(w);
            while (left > 0 && done >= v->iov_len) {
                done -= v->iov_len;
                ++v;
                --left;
            }
            if (left > 0) {
                v->iov_base = static_cast<unsigned char*>(v->iov_base) + done;
                v->iov_len -= done;
            }
        }
        i += k;
    }
    return 1;
}

}  // namespace cbt
