#include "publish.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <optional>
#include <random>
#include <thread>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "worker.h"

namespace tarvex {

namespace {

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

sigset_t cleanup_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kCleanupSignals) sigaddset(&set, s);
    return set;
}

namespace {

// Keeps the cleanup signals from arriving while the list of temporaries is
// changed, so that the handler never sees it half updated.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t set = cleanup_signals();
        ::sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t old_;
};

bool is_directory_at(int dir_fd, const std::string& name) {
    struct stat st;
    return ::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

// A file of the run on its way to the disk: opened, its writing started;
// wait() is its fsync.
class Syncing {
public:
    Syncing(int dir_fd, const std::string& name)
        : fd_(::openat(dir_fd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)), err_(fd_ < 0 ? errno : 0) {
        if (fd_ >= 0) (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    ~Syncing() {
        if (fd_ >= 0) ::close(fd_);
    }
    Syncing(Syncing&& o) noexcept : fd_(std::exchange(o.fd_, -1)), err_(o.err_) {}
    Syncing(const Syncing&) = delete;
    Syncing& operator=(const Syncing&) = delete;

    // 0, or the errno of the open or the fsync that failed.
    int wait() {
        if (fd_ < 0) return err_;
        return ::fsync(fd_) == 0 ? 0 : errno;
    }

private:
    int fd_;
    int err_;
};

// A leftover of a killed run: kTempPrefix and anything, or an input being
// written, kInputTempPrefix, its name, a dot and a process id.
bool is_reserved_name(std::string_view name) {
    if (name.size() > kTempPrefix.size() && name.substr(0, kTempPrefix.size()) == kTempPrefix) return true;
    if (name.substr(0, kInputTempPrefix.size()) != kInputTempPrefix) return false;
    size_t dot = name.rfind('.');
    if (dot <= kInputTempPrefix.size() || dot + 1 == name.size()) return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(dot) + 1, name.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

// The one publisher whose temporaries a signal or exit removes.  A signal
// handler can reach nothing else.
Publisher* g_cleanup = nullptr;

}  // namespace

// A change of the list of temporaries.  The signal handler reads the list
// on the main thread, as workers never take a signal, and the main thread
// changes it with the signals held.  A worker changes it too (the sort of
// the raw sysop list makes its files on the threads that feed and finish
// it): a handler that runs meanwhile waits for that change to end, and a
// change that would begin after the handler has started never does.
class Publisher::TempsChange {
public:
    explicit TempsChange(Publisher& p) : p_(p), lock_(p.temps_mutex_) {
        p_.temps_changing_.fetch_add(1);
        if (p_.temps_frozen_.load()) {
            // The run is ending: this worker waits for the end with it.
            p_.temps_changing_.fetch_sub(1);
            for (;;) ::pause();
        }
    }
    ~TempsChange() { p_.temps_changing_.fetch_sub(1); }
    TempsChange(const TempsChange&) = delete;
    TempsChange& operator=(const TempsChange&) = delete;

private:
    Publisher& p_;
    SignalsHeld held_;  // first: the main thread cannot take a signal while it holds the lock
    std::lock_guard<std::mutex> lock_;
};

void cleanup_on_signal(int sig) {
    // Only async-signal-safe calls (lock-free atomics, unlinkat and _exit).
    if (Publisher* p = g_cleanup) {
        p->temps_frozen_.store(true);
        while (p->temps_changing_.load() != 0) {
        }
        for (const std::string& t : p->temps_) ::unlinkat(p->dir_fd_, t.c_str(), 0);
    }
    ::_exit(128 + sig);
}

void cleanup_at_exit() {
    if (g_cleanup) g_cleanup->remove_temporaries();
}

Publisher::Publisher(std::string dir) : dir_(std::move(dir)) {}

// An fsync started before publish(), on its own thread.
struct Publisher::EarlySync {
    EarlySync(int dir_fd, std::string final_name) : name(std::move(final_name)), file(dir_fd, temp_name(name)) {}
    ~EarlySync() { join(); }
    EarlySync(const EarlySync&) = delete;
    EarlySync& operator=(const EarlySync&) = delete;

    int join() {
        if (waiter.joinable()) waiter.join();
        return err;
    }

    std::string name;
    Syncing file;
    std::thread waiter;
    int err = 0;
};

Publisher::~Publisher() {
    early_.clear();
    remove_temporaries();
    if (g_cleanup == this) {
        // Whoever called the run (a test, a harness) gets its own signal
        // handling back; a signal held back since publishing arrives now.
        g_cleanup = nullptr;
        for (size_t i = 0; i < std::size(kCleanupSignals); ++i)
            ::sigaction(kCleanupSignals[i], &old_actions_[i], nullptr);
    }
    if (holding_signals_) ::sigprocmask(SIG_SETMASK, &old_mask_, nullptr);
    if (dir_fd_ >= 0) ::close(dir_fd_);
}

Publisher::Lock Publisher::lock(int& err) {
    err = 0;
    if (dir_fd_ < 0) {
        // Close-on-exec: a child of the update command that outlived this
        // run must not keep the directory locked.
        dir_fd_ = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir_fd_ < 0) {
            err = errno;
            return Lock::failed;
        }
    }
    while (::flock(dir_fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return Lock::busy;
        err = errno;
        return Lock::failed;
    }
    return Lock::taken;
}

void Publisher::remove_leftovers() {
    int fd = ::openat(dir_fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    DIR* d = ::fdopendir(fd);
    if (!d) {
        ::close(fd);
        return;
    }
    std::vector<std::string> stale;
    while (dirent* ent = ::readdir(d)) {
        std::string_view name = ent->d_name;
        if (!is_reserved_name(name)) continue;
        struct stat st;
        // Never a directory or a symbolic link: this program makes neither.
        if (::fstatat(dir_fd_, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            stale.emplace_back(name);
    }
    ::closedir(d);
    for (const std::string& n : stale) ::unlinkat(dir_fd_, n.c_str(), 0);
}

std::string Publisher::temp_name(const std::string& final_name) { return std::string(kTempPrefix) + final_name; }

void Publisher::add_set(std::string label, std::vector<std::string> members) {
    sets_.push_back(Set{std::move(label), std::move(members)});
}

Publisher::Output* Publisher::find(const std::string& name) {
    for (Output& o : outputs_)
        if (o.name == name) return &o;
    return nullptr;
}

int Publisher::open_new(const std::string& temp, int& err) const {
    // A name of ours that is still there can only be a leftover this run
    // could not remove (a directory, say): refuse it rather than follow it.
    int fd = ::openat(dir_fd_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    err = fd < 0 ? errno : 0;
    return fd;
}

void Publisher::add_temp(std::string temp) {
    // The caller is in a TempsChange: the file exists from the moment it is
    // created, so it must be on the list before a handler can run.
    temps_.push_back(std::move(temp));
}

void Publisher::drop_temp(const std::string& temp) {
    TempsChange change(*this);
    auto it = std::find(temps_.begin(), temps_.end(), temp);
    if (it != temps_.end()) temps_.erase(it);
}

bool Publisher::has_temp(const std::string& temp) {
    TempsChange change(*this);
    return std::find(temps_.begin(), temps_.end(), temp) != temps_.end();
}

int Publisher::create(const std::string& final_name) {
    Output* o = find(final_name);
    if (!o) {
        outputs_.push_back(Output{final_name, false});
        o = &outputs_.back();
    }
    o->generated = false;
    drop_early(final_name);
    if (is_directory_at(dir_fd_, final_name)) {
        errno = EISDIR;
        return -1;
    }
    std::string temp = temp_name(final_name);
    // A failed first attempt of this output may have left its file.
    if (has_temp(temp)) {
        ::unlinkat(dir_fd_, temp.c_str(), 0);
        drop_temp(temp);
    }
    int err;
    int fd;
    {
        TempsChange change(*this);
        fd = open_new(temp, err);
        if (fd >= 0) add_temp(temp);
    }
    if (fd < 0) {
        errno = err;
        return -1;
    }
    o->generated = true;
    return fd;
}

void Publisher::not_generated(const std::string& final_name) {
    if (Output* o = find(final_name)) o->generated = false;
    std::string temp = temp_name(final_name);
    if (!has_temp(temp)) return;
    ::unlinkat(dir_fd_, temp.c_str(), 0);
    drop_temp(temp);
}

int Publisher::create_scratch(const std::string& name) { return create_temp(temp_name(name)); }

int Publisher::create_temp(const std::string& temp) {
    TempsChange change(*this);
    int err;
    int fd = open_new(temp, err);
    if (fd >= 0) add_temp(temp);
    errno = err;
    return fd;
}

int Publisher::create_unique(std::string& tmpl) {
    constexpr std::string_view kX = "XXXXXX";
    if (tmpl.size() < kX.size() || tmpl.compare(tmpl.size() - kX.size(), kX.size(), kX) != 0) {
        errno = EINVAL;
        return -1;
    }
    static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::minstd_rand gen(std::random_device{}());
    std::uniform_int_distribution<size_t> pick(0, sizeof kChars - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (size_t i = tmpl.size() - kX.size(); i < tmpl.size(); ++i) tmpl[i] = kChars[pick(gen)];
        TempsChange change(*this);
        int err;
        int fd = open_new(tmpl, err);
        if (fd >= 0) {
            add_temp(tmpl);
            return fd;
        }
        if (err != EEXIST) {
            errno = err;
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

void Publisher::forget(const std::string& temp) { drop_temp(temp); }

void Publisher::remove_temporaries() {
    {
        TempsChange change(*this);
        for (const std::string& t : temps_) ::unlinkat(dir_fd_, t.c_str(), 0);
        temps_.clear();
    }
    for (Output& o : outputs_) o.generated = false;
}

bool Publisher::set_complete(const Set& s) {
    for (const std::string& m : s.members) {
        Output* o = find(m);
        if (!o || !o->generated) return false;
    }
    return true;
}

void Publisher::sync_early() {
    for (const Output& o : outputs_) {
        if (!o.generated) continue;
        drop_early(o.name);
        auto e = std::make_unique<EarlySync>(dir_fd_, o.name);
        EarlySync* p = e.get();
        // Without a thread the fsync waits for publish().
        if (start_worker(e->waiter, [p] { p->err = p->file.wait(); })) early_.push_back(std::move(e));
    }
}

int Publisher::take_early(const std::string& name) {
    for (auto& e : early_)
        if (e->name == name) return e->join();
    return -1;
}

void Publisher::drop_early(const std::string& name) {
    early_.erase(std::remove_if(early_.begin(), early_.end(), [&](const auto& e) { return e->name == name; }),
                 early_.end());
}

Publisher::Outcome Publisher::publish() {
    published_.clear();
    kept_.clear();

    // The order of renames: the members of each complete set together,
    // then the files of no set.
    std::vector<std::string> order;
    auto add = [&](const std::string& name) {
        if (std::find(order.begin(), order.end(), name) == order.end()) order.push_back(name);
    };
    for (const Set& s : sets_) {
        if (!set_complete(s)) {
            kept_.push_back(s.label);
            continue;
        }
        for (const std::string& m : s.members) add(m);
    }
    for (const Output& o : outputs_) {
        bool in_a_set = std::any_of(sets_.begin(), sets_.end(), [&](const Set& s) {
            return std::find(s.members.begin(), s.members.end(), o.name) != s.members.end();
        });
        if (!in_a_set && o.generated) add(o.name);
    }

    Outcome out;
    {
        // Every file starts on its way to the disk before the first fsync
        // waits, so the disk works on all of them at once, and the fsyncs
        // wait side by side, so that the file system can commit them
        // together; the first failure in order is still the one reported.
        // Those started early are only waited for.
        std::vector<std::optional<Syncing>> files(order.size());
        std::vector<char> early(order.size(), 0);
        for (size_t i = 0; i < order.size(); ++i) {
            early[i] = std::any_of(early_.begin(), early_.end(), [&](const auto& e) { return e->name == order[i]; });
            if (!early[i]) files[i].emplace(dir_fd_, temp_name(order[i]));
        }
        std::vector<int> errs(files.size(), 0);
        std::vector<std::thread> waiting;
        size_t here = files.size();  // the one this thread waits for
        for (size_t i = 0; i < files.size(); ++i) {
            if (early[i]) continue;
            if (here == files.size()) {
                here = i;
                continue;
            }
            std::thread t;
            if (start_worker(t, [&, i] { errs[i] = files[i]->wait(); }))
                waiting.push_back(std::move(t));
            else
                errs[i] = files[i]->wait();
        }
        if (here < files.size()) errs[here] = files[here]->wait();
        for (std::thread& t : waiting) t.join();
        for (size_t i = 0; i < order.size(); ++i)
            if (early[i]) errs[i] = take_early(order[i]);
        early_.clear();
        for (size_t i = 0; i < order.size(); ++i) {
            if (errs[i] != 0) {
                files.clear();
                remove_temporaries();
                return Outcome{false, order[i], errs[i]};
            }
        }
    }

    if (!holding_signals_) {
        sigset_t set = cleanup_signals();
        ::sigprocmask(SIG_BLOCK, &set, &old_mask_);
        holding_signals_ = true;
    }
    for (const std::string& name : order) {
        std::string temp = temp_name(name);
        if (::renameat(dir_fd_, temp.c_str(), dir_fd_, name.c_str()) != 0) {
            out = Outcome{false, name, errno};
            break;
        }
        drop_temp(temp);
        published_.push_back(name);
    }
    if (out.ok && !published_.empty() && ::fsync(dir_fd_) != 0) out = Outcome{false, dir_, errno};
    remove_temporaries();
    return out;
}

void Publisher::install_cleanup() {
    static bool at_exit_registered = false;
    if (!at_exit_registered) {
        std::atexit(cleanup_at_exit);
        at_exit_registered = true;
    }
    g_cleanup = this;
    struct sigaction sa {};
    sa.sa_handler = cleanup_on_signal;
    sa.sa_mask = cleanup_signals();
    for (size_t i = 0; i < std::size(kCleanupSignals); ++i) {
        ::sigaction(kCleanupSignals[i], nullptr, &old_actions_[i]);
        // A signal ignored from the start (nohup) stays ignored.
        if (old_actions_[i].sa_handler == SIG_IGN) continue;
        ::sigaction(kCleanupSignals[i], &sa, nullptr);
    }
}

}  // namespace tarvex
