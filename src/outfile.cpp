#include "outfile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "lane.h"

namespace tarvex {

namespace {

// Large enough that the system sees a few thousand writes for the biggest
// listing, small enough that eight open outputs stay a few MiB.
constexpr size_t kBufferBytes = size_t{256} << 10;
// Pages handed to the disk at a time by write_back_early(): enough to keep
// the calls rare, little enough that the disk starts early.
constexpr int64_t kWriteBackStep = int64_t{1} << 20;

// 0, or the errno of the write that failed.
int write_all(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return errno ? errno : EIO;
        if (w == 0) return EIO;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return 0;
}

}  // namespace

OutFile::~OutFile() {
    // Reached only by tests and by a run that ends early; a complete run has
    // closed every output with close().
    if (fd_ >= 0) ::close(fd_);
}

bool OutFile::create() {
    if (fd_ >= 0) return true;
    ::unlink(name_.c_str());
    return adopt(::open(name_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666));
}

bool OutFile::adopt(int fd) {
    if (fd < 0) return false;
    if (!buf_) {
        buf_ = std::make_unique_for_overwrite<char[]>(kBufferBytes);
        cap_ = kBufferBytes;
    }
    fd_ = fd;
    len_ = 0;
    written_ = 0;
    write_back_from_ = 0;
    return true;
}

void OutFile::fail(const char* reason) {
    if (throw_failures_) throw Failed{this, reason};
    settle_console();
    std::fflush(stdout);
    std::printf("\rError writing %s: %s\n", name_.c_str(), reason);
    std::fflush(stdout);
    std::exit(1);
}

void OutFile::drain() {
    if (len_ == 0) return;
    const size_t n = len_;
    len_ = 0;
    if (tap_) tap_(buf_.get(), n);
    if (int err = write_all(fd_, buf_.get(), n)) fail(err);
    start_write_back(kWriteBackStep);
}

void OutFile::start_write_back(int64_t min_bytes) {
    if (!write_back_ || written_ - write_back_from_ < min_bytes) return;
    // Only starts the writing, without waiting for it: the fsync before the
    // file is published still waits for every page, so the guarantee is the
    // fsync's alone.  A system that cannot do it leaves all to the fsync.
    (void)::sync_file_range(fd_, write_back_from_, written_ - write_back_from_, SYNC_FILE_RANGE_WRITE);
    write_back_from_ = written_;
}

void OutFile::make_room(size_t n) {
    drain();
    if (n > cap_) {
        buf_ = std::make_unique_for_overwrite<char[]>(n);
        cap_ = n;
    }
}

void OutFile::write(const void* data, size_t n) {
    if (fd_ < 0 || n == 0) return;
    if (n > cap_ - len_) {
        drain();
        // Nothing is gained by copying a piece as large as the buffer.
        if (n >= cap_) {
            if (tap_) tap_(static_cast<const char*>(data), n);
            if (int err = write_all(fd_, static_cast<const char*>(data), n)) fail(err);
            written_ += static_cast<int64_t>(n);
            return;
        }
    }
    std::memcpy(buf_.get() + len_, data, n);
    len_ += n;
    written_ += static_cast<int64_t>(n);
}

void OutFile::skip_to(int64_t offset) {
    if (fd_ < 0 || offset <= written_) return;
    drain();
    errno = 0;
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) fail(errno ? errno : EIO);
    written_ = offset;
}

void OutFile::put_text(const char* text, size_t n) {
    if (fd_ < 0) return;
    while (n > 0) {
        const char* lf = static_cast<const char*>(std::memchr(text, '\n', n));
        const size_t piece = lf ? static_cast<size_t>(lf - text) : n;
        write(text, piece);
        if (!lf) return;
        write("\r\n", 2);
        text += piece + 1;
        n -= piece + 1;
    }
}

void OutFile::close() {
    if (fd_ < 0) return;
    drain();
    start_write_back(1);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail(errno ? errno : EIO);
}

void OutFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    len_ = 0;
}

}  // namespace tarvex
