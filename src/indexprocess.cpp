#include "indexprocess.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "bytes.h"
#include "cbt.h"
#include "indexkeys.h"

namespace tarvex {

namespace {

// One insertion on the socket: key length (16-bit), item (32-bit), key
// bytes.  A length of -1 asks for the close.
constexpr size_t kHead = 6;
constexpr int16_t kCloseMark = -1;
// Insertions are sent in batches of about this many bytes.
constexpr size_t kBatch = size_t{16} << 10;

// The helper's answer: status 0 (done) or 1 (failed), the system's error
// number and the library's error code of the failure.
constexpr size_t kAnswer = 8;

bool send_all(int sock, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::send(sock, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Reads exactly n bytes; false at the end of the stream or on an error.
bool recv_all(int sock, char* p, size_t n) {
    while (n > 0) {
        ssize_t r = ::recv(sock, p, n, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// The file is written: its pages start on their way to the disk now, so
// that the fsync before it is published has less to wait for.  Best effort:
// the guarantee is the fsync's.
void start_write_back(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    ::close(fd);
}

[[noreturn]] void answer(int sock, int status, int err, int16_t code) {
    unsigned char a[kAnswer];
    le::put16s(a, static_cast<int16_t>(status));
    le::put32s(a + 2, err);
    le::put16s(a + 6, code);
    send_all(sock, reinterpret_cast<const char*>(a), sizeof a);
    ::_exit(status);
}

// The file is closed: the run hears so at once, and the helper's last work
// is the start of the file's way to the disk.
[[noreturn]] void closed(int sock, const std::string& path) {
    unsigned char a[kAnswer] = {};
    send_all(sock, reinterpret_cast<const char*>(a), sizeof a);
    start_write_back(path);
    ::_exit(0);
}

// Closes every descriptor above standard error but the socket and those
// open on the file at `path`.
void keep_only(int sock, const std::string& path) {
    struct stat want {};
    const bool known = ::stat(path.c_str(), &want) == 0;
    std::vector<int> fds;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') fds.push_back(std::atoi(e->d_name));
        ::closedir(d);
    } else {
        for (int fd = 0; fd < 1024; ++fd) fds.push_back(fd);
    }
    for (int fd : fds) {
        if (fd <= 2 || fd == sock) continue;
        struct stat st {};
        if (::fstat(fd, &st) != 0) continue;
        if (known && st.st_dev == want.st_dev && st.st_ino == want.st_ino) continue;
        ::close(fd);
    }
}

}  // namespace

IndexProcess::~IndexProcess() {
    // Reached without finish() only by a run that ends early: the helper
    // sees the socket close and ends without writing.
    if (sock_ >= 0) ::close(sock_);
    for (pid_t pid : {pid_, ended_})
        if (pid > 0)
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
}

bool IndexProcess::start(tree_handle* tree, const char* name, const std::string& path) {
    if (!launch(name, path, [tree, &path](int sock) { serve(sock, tree, path); })) return false;
    listens_ = true;
    buf_.reserve(kBatch + 512);
    return true;
}

bool IndexProcess::start_filled(tree_handle* tree, const char* name, const std::string& path, const Fill& fill) {
    if (!launch(name, path, [tree, &fill, &path](int sock) { fill_and_close(sock, tree, fill, path); })) return false;
    listens_ = false;
    return true;
}

bool IndexProcess::launch(const char* name, const std::string& path, const std::function<void(int sock)>& body) {
    if (ended_ > 0) {
        while (::waitpid(ended_, nullptr, 0) < 0 && errno == EINTR) {
        }
        ended_ = -1;
    }
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
    // The helper must not print what this process has not printed yet.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(sv[0]);
        ::close(sv[1]);
        return false;
    }
    if (pid == 0) {
        ::close(sv[0]);
        keep_only(sv[1], path);
        // Out of memory the helper must not run this process's exit handlers
        // (they would remove its temporary files): it ends, unanswered.  Nor
        // may a signal to the run have it remove them.
        std::set_new_handler(nullptr);
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, SIG_DFL);
        if (!send_all(sv[1], "R", 1)) ::_exit(0);
        body(sv[1]);
        ::_exit(0);
    }
    ::close(sv[1]);
    // The helper says when it holds nothing but the socket and the index
    // file, so that no later step (another run in the directory, above all)
    // meets the lock or a file in its hands.
    char ready = 0;
    if (!recv_all(sv[0], &ready, 1)) {
        ::close(sv[0]);
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return false;
    }
    name_ = name;
    pid_ = pid;
    sock_ = sv[0];
    asked_ = false;
    return true;
}

void IndexProcess::serve(int sock, tree_handle* tree, const std::string& path) {
    std::string batch(kBatch, '\0');
    size_t have = 0, at = 0;
    for (;;) {
        // Enough bytes for the next insertion, reading more as needed.
        auto need = [&](size_t n) {
            while (have - at < n) {
                if (at > 0) {
                    std::memmove(batch.data(), batch.data() + at, have - at);
                    have -= at;
                    at = 0;
                }
                if (batch.size() < n) batch.resize(n);
                ssize_t r = ::recv(sock, batch.data() + have, batch.size() - have, 0);
                if (r < 0 && errno == EINTR) continue;
                // The other side ended without asking for the close: the
                // run failed, and the file is left as it is.
                if (r <= 0) ::_exit(0);
                have += static_cast<size_t>(r);
            }
        };
        need(kHead);
        const auto* h = reinterpret_cast<const unsigned char*>(batch.data() + at);
        const int16_t len = le::get16s(h);
        const int32_t item = le::get32s(h + 2);
        at += kHead;
        if (len == kCloseMark) {
            errno = 0;
            if (cbclose(tree) != 1) answer(sock, 1, errno, cberrcode());
            closed(sock, path);
        }
        need(static_cast<size_t>(len));
        errno = 0;
        if (cbinsert(tree, reinterpret_cast<const unsigned char*>(batch.data() + at), len, item, 0) != 1 &&
            !refused_duplicate())
            answer(sock, 1, errno, cberrcode());
        at += static_cast<size_t>(len);
    }
}

void IndexProcess::fill_and_close(int sock, tree_handle* tree, const Fill& fill, const std::string& path) {
    fill([&](const std::string& key, int32_t item) {
        errno = 0;
        if (cbappend(tree, reinterpret_cast<const unsigned char*>(key.data()), static_cast<int16_t>(key.size()),
                     item, 1) != 1)
            answer(sock, 1, errno, cberrcode());
    });
    errno = 0;
    if (cbclose(tree) != 1) answer(sock, 1, errno, cberrcode());
    closed(sock, path);
}

void IndexProcess::insert(std::string_view key, int32_t item) {
    unsigned char h[kHead];
    le::put16s(h, static_cast<int16_t>(key.size()));
    le::put32s(h + 2, item);
    buf_.append(reinterpret_cast<const char*>(h), sizeof h);
    buf_.append(key);
    if (buf_.size() >= kBatch) send_buffer();
}

void IndexProcess::send_buffer() {
    if (!send_all(sock_, buf_.data(), buf_.size())) end_helper(true);
    buf_.clear();
}

void IndexProcess::request_close() {
    if (!running() || asked_) return;
    asked_ = true;
    if (!listens_) return;
    unsigned char h[kHead];
    le::put16s(h, kCloseMark);
    le::put32s(h + 2, 0);
    buf_.append(reinterpret_cast<const char*>(h), sizeof h);
    send_buffer();
}

void IndexProcess::finish() {
    if (!running()) return;
    request_close();
    end_helper(false);
}

void IndexProcess::end_helper(bool broken) {
    unsigned char a[kAnswer];
    const bool answered = recv_all(sock_, reinterpret_cast<char*>(a), sizeof a);
    ::close(sock_);
    sock_ = -1;
    if (answered && le::get16s(a) == 0 && !broken) {
        // The file is written and closed; the helper's own end (the tearing
        // down of its copy of this process) need not hold up the run.
        ended_ = pid_;
        pid_ = -1;
        return;
    }
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    // A helper that ended without an answer ran out of memory or was
    // killed.
    if (!answered || le::get16s(a) == 0) failed(EIO, 0);
    failed(le::get32s(a + 2), le::get16s(a + 6));
}

void IndexProcess::failed(int err, int16_t code) {
    if (throw_failures_) throw Failed{name_, err, code};
    index_write_failed(name_, err, code);
}

}  // namespace tarvex
