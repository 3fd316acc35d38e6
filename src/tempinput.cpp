#include "tempinput.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "publish.h"

namespace tarvex {

TempInput::TempInput(std::string name, Publisher* pub) : name_(std::move(name)), pub_(pub) {
    size_t slash = name_.rfind('/');
    std::string dir = slash == std::string::npos ? "" : name_.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? name_ : name_.substr(slash + 1);
    temp_ = dir + std::string(kInputTempPrefix) + base + "." + std::to_string(::getpid());
}

TempInput::~TempInput() {
    if (!committed_) abandon();
}

void TempInput::abandon() {
    if (f_) std::fclose(f_);
    f_ = nullptr;
    int saved = errno;
    ::unlink(temp_.c_str());
    // Forgotten only once gone: a signal in between finds nothing to remove.
    if (pub_) pub_->forget(temp_);
    errno = saved;
}

bool TempInput::open() {
    // A file of this name can only be left over from a stopped run of an
    // earlier process with the same id.
    ::unlink(temp_.c_str());
    // Through the publisher the file is on its list from the moment it
    // exists.
    int fd = pub_ ? pub_->create_temp(temp_) : ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    f_ = ::fdopen(fd, "wb");
    if (!f_) {
        int saved = errno;
        ::close(fd);
        abandon();
        errno = saved;
        return false;
    }
    return true;
}

bool TempInput::write(std::string_view bytes) {
    if (!f_ || failed_) return false;
    if (std::fwrite(bytes.data(), 1, bytes.size(), f_) != bytes.size()) failed_ = true;
    return !failed_;
}

bool TempInput::commit() {
    if (!f_) return false;
    int err = 0;
    if (failed_ || std::ferror(f_)) err = errno ? errno : EIO;
    if (std::fclose(f_) != 0 && !err) err = errno;
    f_ = nullptr;
    if (!err && ::rename(temp_.c_str(), name_.c_str()) != 0) err = errno;
    if (err) {
        abandon();
        errno = err;
        return false;
    }
    // Renamed first, then forgotten: a signal in between removes nothing.
    if (pub_) pub_->forget(temp_);
    committed_ = true;
    return true;
}

bool write_input_file(const std::string& name, std::string_view bytes, Publisher* pub) {
    TempInput t(name, pub);
    return t.open() && t.write(bytes) && t.commit();
}

}  // namespace tarvex
