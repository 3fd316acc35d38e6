#include "outfile.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tarvex {

OutFile::~OutFile() {
    // Reached only by tests and by a run that ends early; a complete run has
    // closed every output with close().
    if (f_) std::fclose(f_);
}

bool OutFile::create() {
    if (f_) return true;
    ::unlink(name_.c_str());
    return adopt(::open(name_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666));
}

bool OutFile::adopt(int fd) {
    if (fd < 0) return false;
    f_ = ::fdopen(fd, "wb");
    if (!f_) {
        ::close(fd);
        return false;
    }
    written_ = 0;
    return true;
}

void OutFile::fail(const char* reason) {
    std::fflush(stdout);
    std::printf("\rError writing %s: %s\n", name_.c_str(), reason);
    std::fflush(stdout);
    std::exit(1);
}

void OutFile::write(const void* data, size_t n) {
    if (!f_ || n == 0) return;
    errno = 0;
    if (std::fwrite(data, 1, n, f_) != n) fail(errno ? errno : EIO);
    written_ += static_cast<int64_t>(n);
}

void OutFile::skip_to(int64_t offset) {
    if (!f_ || offset <= written_) return;
    errno = 0;
    if (::fseeko(f_, static_cast<off_t>(offset), SEEK_SET) != 0) fail(errno ? errno : EIO);
    written_ = offset;
}

void OutFile::put_text(const char* text, size_t n) {
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) {
        if (text[i] == '\n') {
            write(text + start, i - start);
            write("\r\n", 2);
            start = i + 1;
        }
    }
    write(text + start, n - start);
}

void OutFile::printf_dos(const char* fmt, ...) {
    if (!f_) return;
    char small[512];
    va_list ap;
    va_start(ap, fmt);
    int len = std::vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    if (len < 0) return;
    if (static_cast<size_t>(len) < sizeof small) {
        put_text(small, static_cast<size_t>(len));
        return;
    }
    std::string big(static_cast<size_t>(len) + 1, '\0');
    va_start(ap, fmt);
    std::vsnprintf(big.data(), big.size(), fmt, ap);
    va_end(ap);
    put_text(big.data(), static_cast<size_t>(len));
}

void OutFile::close() {
    if (!f_) return;
    FILE* f = f_;
    f_ = nullptr;
    errno = 0;
    if (std::fflush(f) != 0) {
        int err = errno ? errno : EIO;
        std::fclose(f);
        fail(err);
    }
    if (std::fclose(f) != 0) fail(errno ? errno : EIO);
}

void OutFile::discard() {
    if (f_) std::fclose(f_);
    f_ = nullptr;
}

}  // namespace tarvex
