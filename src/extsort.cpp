#include "extsort.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "worker.h"

namespace tarvex {

namespace {

// Smallest buffer ever used for reading or writing, so that a tiny budget
// (tests use a few hundred bytes) still makes progress.
constexpr size_t kMinBuffer = 64;
// Largest read or write buffer: beyond this, more buffer buys no speed and
// the memory is better spent on longer runs.
constexpr size_t kMaxIoBuffer = size_t{1} << 20;

std::string_view strip_eol(std::string_view line) {
    size_t n = line.size();
    if (n > 0 && line[n - 1] == '\n') {
        --n;
        if (n > 0 && line[n - 1] == '\r') --n;
    }
    return line.substr(0, n);
}

// The order of one sort: a comparison function, or keys made once per line.
struct Order {
    const LineCompare* cmp = nullptr;
    const LineKey* key = nullptr;

    size_t key_width() const { return key ? key->width : 0; }
    void make_key(std::string_view line, unsigned char* out) const {
        if (key) key->make(strip_eol(line), out);
    }
    // Lines with their line ends, and their keys when the order has keys.
    int compare(std::string_view a, const unsigned char* ka, std::string_view b, const unsigned char* kb) const {
        if (key) return std::memcmp(ka, kb, key->width);
        return (*cmp)(strip_eol(a), strip_eol(b));
    }
};

// Writes at the file's position, or at `*at` (advanced) when given: the
// parts of a merge split by key range fill one file side by side.
bool write_all(int fd, const char* p, size_t n, int& err, uint64_t* at = nullptr) {
    while (n > 0) {
        ssize_t w = at ? ::pwrite(fd, p, n, static_cast<off_t>(*at)) : ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
        if (at) *at += static_cast<uint64_t>(w);
    }
    return true;
}

// Temporary files of one sort.  Whatever is still registered when the
// registry goes away is deleted, so no path out of the sort leaves one.
class TempFiles {
public:
    TempFiles(std::string base, const SortOptions& opts) : base_(std::move(base)), opts_(opts) {}
    TempFiles(const TempFiles&) = delete;
    TempFiles& operator=(const TempFiles&) = delete;
    ~TempFiles() {
        for (const std::string& n : names_) {
            ::unlink(n.c_str());
            if (opts_.temp_gone) opts_.temp_gone(n);
        }
    }

    // Creates a new file with a unique name beside the sorted file.
    int create(std::string& name, int& err) {
        std::string tmpl = base_ + ".XXXXXX";
        int fd = opts_.make_temp ? opts_.make_temp(tmpl) : ::mkstemp(tmpl.data());
        if (fd < 0) {
            err = errno;
            return -1;
        }
        names_.push_back(tmpl);
        name = std::move(tmpl);
        return fd;
    }

    void remove(const std::string& name) {
        ::unlink(name.c_str());
        forget(name);
    }

    // The file has become the sorted file: it is no longer ours to delete.
    void forget(const std::string& name) {
        auto it = std::find(names_.begin(), names_.end(), name);
        if (it == names_.end()) return;
        names_.erase(it);
        if (opts_.temp_gone) opts_.temp_gone(name);
    }

private:
    std::string base_;
    const SortOptions& opts_;
    std::vector<std::string> names_;
};

class FdWriter {
public:
    FdWriter(int fd, size_t bufsize) : fd_(fd), buf_(std::max(bufsize, kMinBuffer)) {}
    // Writes from file offset `at` on, leaving the file's position alone.
    FdWriter(int fd, size_t bufsize, uint64_t at) : FdWriter(fd, bufsize) {
        at_ = at;
        positioned_ = true;
    }

    bool put(const char* p, size_t n) {
        if (n >= buf_.size()) return flush() && write_all(fd_, p, n, err_, where());
        if (used_ + n > buf_.size() && !flush()) return false;
        if (n) std::memcpy(buf_.data() + used_, p, n);  // an empty view may carry no pointer
        used_ += n;
        return true;
    }
    bool put(std::string_view s) { return put(s.data(), s.size()); }

    bool flush() {
        if (used_ == 0) return true;
        size_t n = used_;
        used_ = 0;
        return write_all(fd_, buf_.data(), n, err_, where());
    }

    int err() const { return err_; }

private:
    uint64_t* where() { return positioned_ ? &at_ : nullptr; }

    int fd_;
    std::vector<char> buf_;
    size_t used_ = 0;
    int err_ = 0;
    bool positioned_ = false;
    uint64_t at_ = 0;
};

// Reads a file line by line through a buffer that grows only when one line
// is longer than it.
class RunReader {
public:
    RunReader() = default;
    RunReader(const RunReader&) = delete;
    RunReader& operator=(const RunReader&) = delete;
    ~RunReader() {
        if (fd_ >= 0 && !ranged_) ::close(fd_);
    }

    void attach(int fd, size_t bufsize) {
        fd_ = fd;
        buf_.assign(std::max(bufsize, kMinBuffer), '\0');
        start_ = end_ = line_end_ = 0;
        eof_ = false;
        pos_ = 0;
        to_ = UINT64_MAX;
        ranged_ = false;
    }
    // Reads only the bytes [from, to) of the file; `from` starts a line.
    // The descriptor stays open (readers of other ranges share it) and
    // remains the caller's to close.
    void attach(int fd, size_t bufsize, uint64_t from, uint64_t to) {
        attach(fd, bufsize);
        pos_ = from;
        to_ = to;
        ranged_ = true;
    }

    // Closes the file and gives the buffer back.
    void release() {
        if (fd_ >= 0 && !ranged_) ::close(fd_);
        fd_ = -1;
        std::vector<char>().swap(buf_);
        start_ = end_ = line_end_ = 0;
    }

    // 1: a line is available through line(); 0: end of file; -1: read error
    // (errno of the failing read in err()).
    int next() {
        start_ = line_end_;
        for (;;) {
            const void* lf = std::memchr(buf_.data() + start_, '\n', end_ - start_);
            if (lf) {
                line_end_ = static_cast<size_t>(static_cast<const char*>(lf) - buf_.data()) + 1;
                return 1;
            }
            if (eof_) {
                line_end_ = end_;
                return start_ < end_ ? 1 : 0;
            }
            if (start_ > 0) {
                std::memmove(buf_.data(), buf_.data() + start_, end_ - start_);
                end_ -= start_;
                start_ = line_end_ = 0;
            }
            if (end_ == buf_.size()) buf_.resize(buf_.size() * 2);
            const size_t room = static_cast<size_t>(std::min<uint64_t>(buf_.size() - end_, to_ - pos_));
            ssize_t r = room == 0 ? 0
                        : ranged_ ? ::pread(fd_, buf_.data() + end_, room, static_cast<off_t>(pos_))
                                  : ::read(fd_, buf_.data() + end_, room);
            if (r < 0) {
                if (errno == EINTR) continue;
                err_ = errno;
                return -1;
            }
            if (r == 0) {
                eof_ = true;
            } else {
                end_ += static_cast<size_t>(r);
                pos_ += static_cast<uint64_t>(r);
            }
        }
    }

    // The current line with its line end (none for an unterminated last line).
    std::string_view line() const { return {buf_.data() + start_, line_end_ - start_}; }
    // Where the current line starts in the file.
    uint64_t line_offset() const { return pos_ - (end_ - start_); }
    int err() const { return err_; }

private:
    int fd_ = -1;
    std::vector<char> buf_;
    size_t start_ = 0, end_ = 0, line_end_ = 0;
    uint64_t pos_ = 0, to_ = UINT64_MAX;  // the file offset of buf_[end_], and where reading stops
    bool ranged_ = false;
    bool eof_ = false;
    int err_ = 0;
};

// Every this many lines of a run written from an arena, its key and offset
// are kept: a merge split by key range finds where each range starts in
// the run by reading at most this many lines.
constexpr size_t kSampleEvery = 512;
// The reading buffer of that search: room for those lines when they are
// of the usual length.
constexpr size_t kCutBuffer = size_t{64} << 10;

// What is known of a run file for splitting its merge: its size and a
// sample of its lines' keys, in the run's order, with their offsets.
struct RunIndex {
    size_t width = 0;  // of a key
    std::vector<unsigned char> keys;
    std::vector<uint64_t> offsets;
    uint64_t size = 0;

    bool complete = true;  // false: memory ran out while sampling, the merge is not split

    size_t samples() const { return offsets.size(); }
    const unsigned char* key(size_t i) const { return keys.data() + i * width; }
    // Called on the worker, where an exception would end the program.
    void add(const unsigned char* k, uint64_t offset) noexcept {
        if (!complete) return;
        try {
            keys.insert(keys.end(), k, k + width);
            offsets.push_back(offset);
        } catch (const std::bad_alloc&) {
            complete = false;
        }
    }
};

// Where a run is collected before it is sorted: one block of the budget,
// line bytes filled from the bottom and an index of (offset, length) pairs
// from the top, so the run ends exactly when the two meet.
class Arena {
public:
    struct Entry {
        uint32_t off, len;  // len includes the line end
    };

    explicit Arena(size_t bytes) {
        // Offsets are 32-bit; the index area stays aligned for Entry.
        bytes = std::min<size_t>(bytes, UINT32_MAX);
        cap_ = std::max(bytes, kMinBuffer) / sizeof(Entry) * sizeof(Entry);
        // Not zero-filled: only the bytes of the lines and entries added are read,
        // and a small list then touches only a few pages of the budget.
        mem_ = std::make_unique_for_overwrite<unsigned char[]>(cap_);
    }

    bool empty() const { return n_ == 0; }

    // Adds a line (and the line end it lacks), with room for its key in
    // front of it when the order has keys; false when it does not fit.
    // The key is made by sort(), on the worker, except for a line given a
    // line end: the key is of the line as it came, which the added end
    // could change (a lone CR before an added LF would count as a line end).
    bool add(std::string_view line, std::string_view extra_eol, const Order& order) {
        const size_t kw = order.key_width();
        size_t len = line.size() + extra_eol.size();
        if (used_ + kw + len + sizeof(Entry) > cap_ - n_ * sizeof(Entry)) return false;
        if (!extra_eol.empty()) {
            order.make_key(line, mem_.get() + used_);
            keyed_off_ = used_ + kw;
        }
        used_ += kw;
        // An empty view may have no data pointer at all, which memcpy must not get.
        if (!line.empty()) std::memcpy(mem_.get() + used_, line.data(), line.size());
        if (!extra_eol.empty()) std::memcpy(mem_.get() + used_ + line.size(), extra_eol.data(), extra_eol.size());
        ++n_;
        entries()[0] = Entry{static_cast<uint32_t>(used_), static_cast<uint32_t>(len)};
        used_ += len;
        return true;
    }

    // Makes the keys still missing and sorts the index; ties go by
    // offset, which is input order.
    void sort(const Order& order) {
        if (order.key) {
            const size_t kw = order.key->width;
            for (const Entry* e = entries(); e != entries() + n_; ++e)
                if (e->off != keyed_off_) order.make_key(view(*e), mem_.get() + e->off - kw);
            const unsigned char* mem = mem_.get();
            std::sort(entries(), entries() + n_, [mem, kw](const Entry& a, const Entry& b) {
                int c = std::memcmp(mem + a.off - kw, mem + b.off - kw, kw);
                return c != 0 ? c < 0 : a.off < b.off;
            });
            return;
        }
        std::sort(entries(), entries() + n_, [&](const Entry& a, const Entry& b) {
            int c = (*order.cmp)(strip_eol(view(a)), strip_eol(view(b)));
            return c != 0 ? c < 0 : a.off < b.off;
        });
    }

    // Writes the lines in index order; `index`, when given, gets the run's
    // size and a sample of its keys (which sit in front of each line).
    bool write_to(FdWriter& w, RunIndex* index = nullptr) const {
        uint64_t at = 0;
        for (const Entry* e = entries(); e != entries() + n_; ++e) {
            if (index && (e - entries()) % kSampleEvery == 0) index->add(mem_.get() + e->off - index->width, at);
            if (!w.put(view(*e))) return false;
            at += e->len;
        }
        if (index) index->size = at;
        return true;
    }

    void clear() {
        used_ = n_ = 0;
        keyed_off_ = SIZE_MAX;
    }

    // The lines, in sorted order once sort() has run, and their keys.
    const Entry* begin() const { return entries(); }
    const Entry* end() const { return entries() + n_; }
    std::string_view line(const Entry& e) const { return view(e); }
    const unsigned char* key(const Entry& e, size_t width) const { return mem_.get() + e.off - width; }

private:
    Entry* entries() { return reinterpret_cast<Entry*>(mem_.get() + cap_) - n_; }
    const Entry* entries() const { return reinterpret_cast<const Entry*>(mem_.get() + cap_) - n_; }
    std::string_view view(const Entry& e) const {
        return {reinterpret_cast<const char*>(mem_.get()) + e.off, e.len};
    }

    std::unique_ptr<unsigned char[]> mem_;
    size_t cap_ = 0;
    size_t used_ = 0;
    size_t n_ = 0;
    size_t keyed_off_ = SIZE_MAX;  // the line whose key add() made, if any
};

// Runs `job` on a new worker thread, or here and now when no thread can be
// had (the thread returned is then not joinable).
template <class Job>
std::thread run_on_worker(Job job) {
    std::thread t;
    if (!start_worker(t, job)) job();
    return t;
}

// The sorting and writing of one run, done by a worker thread while the
// next run fills, or in place when no thread can be had.
class RunJob {
public:
    RunJob() = default;
    RunJob(const RunJob&) = delete;
    RunJob& operator=(const RunJob&) = delete;
    ~RunJob() { wait(); }

    void start(Arena& arena, const Order& order, int fd, std::unique_ptr<FdWriter> w, RunIndex* index) {
        arena_ = &arena;
        index_ = index;
        order_ = &order;
        fd_ = fd;
        writer_ = std::move(w);
        err_ = 0;
        ok_ = true;
        thread_ = run_on_worker([this] { work(); });
    }

    // Waits for the job; false, with the errno in err(), when writing failed.
    // The file is closed either way; the arena still holds the sorted lines.
    bool wait() {
        if (thread_.joinable()) thread_.join();
        arena_ = nullptr;
        return ok_;
    }
    bool busy() const { return arena_ != nullptr; }
    int err() const { return err_; }

private:
    void work() {
        arena_->sort(*order_);
        ok_ = arena_->write_to(*writer_, index_) && writer_->flush();
        err_ = writer_->err();
        if (::close(fd_) != 0 && ok_) {
            ok_ = false;
            err_ = errno;
        }
        writer_.reset();
    }

    std::thread thread_;
    Arena* arena_ = nullptr;
    const Order* order_ = nullptr;
    RunIndex* index_ = nullptr;
    int fd_ = -1;
    std::unique_ptr<FdWriter> writer_;
    bool ok_ = true;
    int err_ = 0;
};

// A stretch of the sorted lines, given one by one.
struct LineStream {
    virtual ~LineStream() = default;
    // The next line with its line end, valid until the next call; false at
    // the end, or on a failure, which `failure` then holds.
    virtual bool next(std::string_view& line) = 0;
    SortResult failure;        // ok stays false; `failure.failure` none: no failure
    std::string failure_text;  // its message without the system's reason

protected:
    void failed(SortFailure what, int err, std::string text) {
        failure.failure = what;
        failure.err = err;
        failure.message = text + ": " + std::strerror(err);
        failure_text = std::move(text);
    }
};

// Merges the sorted lines of the arenas as they are read: among equal keys
// the earlier arena's line goes first, as in a merge of their runs.
struct ArenaMerge final : LineStream {
    struct Part {
        const Arena* arena;
        const Arena::Entry* at;
        const Arena::Entry* end;
    };
    static constexpr ptrdiff_t kAhead = 8;
    std::vector<Part> parts;  // in input order
    size_t width = 0;         // of a key

    bool next(std::string_view& line) override {
        Part* best = nullptr;
        for (Part& p : parts) {
            if (p.at == p.end) continue;
            if (!best || std::memcmp(p.arena->key(*p.at, width), best->arena->key(*best->at, width), width) < 0)
                best = &p;
        }
        if (!best) return false;
        line = best->arena->line(*best->at++);
        // The lines lie where they came in, not in sorted order: the key
        // and line a few places on are fetched while these are read.
        if (best->end - best->at > kAhead) {
            const unsigned char* k = best->arena->key(best->at[kAhead], width);
            __builtin_prefetch(k);
            __builtin_prefetch(k + 64);
            __builtin_prefetch(k + 128);
        }
        return true;
    }
};

// Merges parts of run files as the lines are read: among equal lines the
// line of the earlier run goes first, so merging keeps the sort stable.  A
// heap of the parts by their current lines; with keys, their first eight
// bytes, kept as a number, settle most comparisons.
struct RunMerge final : LineStream {
    struct Part {
        std::string shown;  // the run's name in messages
        int fd;             // read from, not closed
        uint64_t from, to;  // the bytes read
    };
    RunMerge(const Order& order, std::vector<Part> parts, size_t bufsize)
        : width_(order.key_width()), order_(order), parts_(std::move(parts)), readers_(parts_.size()),
          keys_(parts_.size() * width_), prefix_(parts_.size(), 0) {
        for (size_t i = 0; i < parts_.size(); ++i) readers_[i].attach(parts_[i].fd, bufsize, parts_[i].from, parts_[i].to);
    }

    bool next(std::string_view& line) override {
        if (!started_) {
            started_ = true;
            for (size_t i = 0; i < readers_.size(); ++i) {
                int r = read_next(i);
                if (r < 0) return false;
                if (r > 0) heap_.push_back(i);
            }
            for (size_t i = heap_.size() / 2; i-- > 0;) sift_down(i);
        } else if (!heap_.empty()) {
            // The line given last is read past only now: its view had to last.
            int r = read_next(heap_[0]);
            if (r < 0) return false;
            if (r == 0) {
                heap_[0] = heap_.back();
                heap_.pop_back();
            }
            if (!heap_.empty()) sift_down(0);
        }
        if (heap_.empty()) return false;
        line = readers_[heap_[0]].line();
        return true;
    }

private:
    const unsigned char* key_of(size_t i) const { return keys_.data() + i * width_; }
    int read_next(size_t i) {
        int r = readers_[i].next();
        if (r > 0 && order_.key) {
            unsigned char* k = keys_.data() + i * width_;
            order_.make_key(readers_[i].line(), k);
            uint64_t p = 0;
            for (size_t b = 0; b < 8; ++b) p = p << 8 | (b < width_ ? k[b] : 0);
            prefix_[i] = p;
        }
        if (r < 0) failed(SortFailure::read, readers_[i].err(), "cannot read " + parts_[i].shown);
        return r;
    }
    bool before(size_t a, size_t b) const {
        if (!order_.key) {
            int c = (*order_.cmp)(strip_eol(readers_[a].line()), strip_eol(readers_[b].line()));
            return c != 0 ? c < 0 : a < b;
        }
        if (prefix_[a] != prefix_[b]) return prefix_[a] < prefix_[b];
        if (width_ > 8) {
            int c = std::memcmp(key_of(a) + 8, key_of(b) + 8, width_ - 8);
            if (c != 0) return c < 0;
        }
        return a < b;
    }
    void sift_down(size_t at) {
        const size_t n = heap_.size();
        const size_t moving = heap_[at];
        for (;;) {
            size_t child = 2 * at + 1;
            if (child >= n) break;
            if (child + 1 < n && before(heap_[child + 1], heap_[child])) ++child;
            if (!before(heap_[child], moving)) break;
            heap_[at] = heap_[child];
            at = child;
        }
        heap_[at] = moving;
    }

    const size_t width_;
    const Order& order_;
    std::vector<Part> parts_;
    std::vector<RunReader> readers_;
    std::vector<unsigned char> keys_;
    std::vector<uint64_t> prefix_;
    std::vector<size_t> heap_;  // a min-heap of parts: the current line is heap_[0]'s
    bool started_ = false;
};

class Sorter {
public:
    Sorter(const std::string& path, const Order& order, const SortOptions& opts, SortResult& res)
        : path_(path), shown_(opts.shown_name.empty() ? path : opts.shown_name), order_(order), opts_(opts), res_(res),
          temps_(path, opts) {
        budget_ = opts.memory_budget;
        fan_in_ = std::max<size_t>(opts.max_fan_in, 2);
        io_buf_ = std::clamp(budget_ / 16, kMinBuffer, kMaxIoBuffer);
        // While runs are cut, the budget holds the input buffer, the run
        // writer's buffer and two arenas: one sorted and written by the
        // worker while the other fills.
        const size_t arena_bytes = budget_ > 2 * io_buf_ ? (budget_ - 2 * io_buf_) / 2 : 0;
        arenas_[0] = Arena(arena_bytes);
        arenas_[1] = Arena(arena_bytes);
    }

    bool run() {
        int in = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) return fail(SortFailure::open_input, errno, "cannot open " + shown_);
        RunReader input;
        input.attach(in, io_buf_);
        struct stat st;
        mode_ = (::fstat(in, &st) == 0) ? (st.st_mode & 07777) : 0644;

        for (;;) {
            int r = input.next();
            if (r < 0) return job_done() && fail(SortFailure::read, input.err(), "cannot read " + shown_);
            if (r == 0) break;
            if (!add(input.line())) return false;
        }
        input.release();
        return finish();
    }

    // The next line of the input, with its line end (none for the last
    // line of a file without one).
    bool add(std::string_view line) {
        std::string_view extra = line.back() == '\n' ? std::string_view{} : std::string_view{opts_.added_eol};
        ++res_.lines;
        if (arena().add(line, extra, order_)) return true;
        if (!arena().empty()) {
            if (!flush_run()) return false;
            if (arena().add(line, extra, order_)) return true;
        }
        // A line longer than the whole arena is a run of its own.
        return job_done() && single_line_run(line, extra);
    }

    // Every line has been added: the runs become the sorted file.
    bool finish() {
        if (res_.lines == 0) {
            res_.ok = true;  // nothing to order; the file stays as it is
            return true;
        }
        if (runs_.empty()) {
            // Everything fitted at once: the sorted arena is the result.
            res_.runs = 1;
            arena().sort(order_);
            std::string out_name;
            int fd;
            if (!new_temp(out_name, fd)) return false;
            FdWriter w(fd, io_buf_);
            if (!arena().write_to(w) || !w.flush()) {
                ::close(fd);
                return fail(SortFailure::write, w.err(), "cannot write " + shown(out_name));
            }
            return replace(fd, out_name);
        }
        if (!arena().empty() && !flush_run()) return false;
        if (!job_done()) return false;
        // The merge needs the memory for its buffers.
        arenas_[0] = Arena(0);
        arenas_[1] = Arena(0);
        res_.runs = runs_.size();
        return merge_all(runs_);
    }

    // Instead of finish(), when every line is in the arenas: the current
    // one, and the other when it holds the one run written.  1: the lines
    // are sorted there and `src` reads them; 0: they are not all in memory
    // (nothing is done, finish() follows); -1: the run's write failed.
    int finish_held(std::unique_ptr<SortedLines::Source>& src);
    // Instead of finish(), when the runs can be merged in ranges side by
    // side: the runs are cut into ranges and `src` merges each as it is
    // read.  1: done; 0: not possible (finish() follows); -1: a failure.
    int finish_ranged(std::unique_ptr<SortedLines::Source>& src);

    // The permissions the sorted file gets, when the input is not opened here.
    void set_mode(mode_t mode) { mode_ = mode; }

    bool fail(SortFailure f, int err, std::string what) {
        res_.ok = false;
        res_.failure = f;
        res_.err = err;
        res_.message = std::move(what);
        if (err != 0) res_.message += std::string(": ") + std::strerror(err);
        return false;
    }

private:
    // A temporary file's name as the user knows the file it belongs to:
    // the shown name with the temporary's own suffix.
    std::string shown(const std::string& temp) const {
        if (temp.compare(0, path_.size(), path_) != 0) return temp;
        return shown_ + temp.substr(path_.size());
    }

    bool new_temp(std::string& name, int& fd) {
        int err = 0;
        fd = temps_.create(name, err);
        if (fd < 0) return fail(SortFailure::temp, err, "cannot create a temporary file for " + shown_);
        return true;
    }

    bool finish_temp(int fd, FdWriter& w, const std::string& name) {
        bool ok = w.flush();
        int err = w.err();
        if (::close(fd) != 0 && ok) {
            ok = false;
            err = errno;
        }
        if (!ok) return fail(SortFailure::write, err, "cannot write " + shown(name));
        return true;
    }

    Arena& arena() { return arenas_[current_]; }

    // The run being written by the worker, if any, is complete: false, the
    // failure recorded, when it could not be written.  Called before
    // anything that follows it in the input's order can fail, so that the
    // failure reported is the first, as when runs are written in turn.
    bool job_done() {
        if (!job_.busy()) return true;
        const std::string& name = runs_.back();
        if (!job_.wait()) return fail(SortFailure::write, job_.err(), "cannot write " + shown(name));
        return true;
    }

    // The full arena goes to the worker, which sorts and writes it as the
    // next run; the other arena takes the lines that follow.
    bool flush_run() {
        if (!job_done()) return false;
        std::string name;
        int fd;
        if (!new_temp(name, fd)) return false;
        runs_.push_back(std::move(name));
        indexes_.emplace_back().width = order_.key_width();
        job_.start(arena(), order_, fd, std::make_unique<FdWriter>(fd, io_buf_), order_.key ? &indexes_.back() : nullptr);
        held_run_ = runs_.size() - 1;
        current_ ^= 1;
        arena().clear();
        return true;
    }

    bool single_line_run(std::string_view line, std::string_view extra) {
        std::string name;
        int fd;
        if (!new_temp(name, fd)) return false;
        FdWriter w(fd, 0);
        if (!w.put(line) || !w.put(extra)) {
            ::close(fd);
            return fail(SortFailure::write, w.err(), "cannot write " + shown(name));
        }
        if (!finish_temp(fd, w, name)) return false;
        runs_.push_back(std::move(name));
        RunIndex& ix = indexes_.emplace_back();
        ix.width = order_.key_width();
        ix.size = line.size() + extra.size();
        return true;
    }

    // What failed in a merge, recorded where the merge runs (a worker
    // thread, for a merge split by key range) and reported by fail().
    struct Failure {
        SortFailure what = SortFailure::none;
        int err = 0;
        std::string message;

        bool set(SortFailure f, int e, std::string m) {
            what = f;
            err = e;
            message = std::move(m);
            return false;
        }
    };
    bool fail(Failure& f) { return fail(f.what, f.err, std::move(f.message)); }

    // The part of a run a merge reads: the whole file, opened by name, or
    // bytes [from, to) of the open `fd`.
    struct RunPart {
        const std::string* name;
        int fd;  // -1: the whole file
        uint64_t from, to;
    };

    // Merges the named runs, in order, into the open file `fd`.  Among
    // equal lines the one of the earlier run goes first, so merging keeps
    // the sort stable.
    bool merge(const std::vector<std::string>& inputs, int fd, const std::string& out_name) {
        std::vector<RunPart> parts;
        for (const std::string& in : inputs) parts.push_back(RunPart{&in, -1, 0, 0});
        const size_t bufsize = std::max(budget_ / (inputs.size() + 1), kMinBuffer);
        FdWriter w(fd, bufsize);
        Failure f;
        return merge_parts(parts, bufsize, w, out_name, f) || fail(f);
    }

    // Merges the parts of runs through `w`, each read through a buffer of
    // `bufsize` bytes.  Changes nothing of the sorter's, so that parts of
    // one merge can run side by side.
    bool merge_parts(const std::vector<RunPart>& inputs, size_t bufsize, FdWriter& w, const std::string& out_name,
                     Failure& f) const {
        std::vector<int> opened;  // the whole files, opened here
        struct Closer {
            std::vector<int>& fds;
            ~Closer() {
                for (int fd : fds) ::close(fd);
            }
        } closer{opened};
        std::vector<RunMerge::Part> parts;
        for (const RunPart& in : inputs) {
            if (in.fd >= 0) {
                parts.push_back({shown(*in.name), in.fd, in.from, in.to});
                continue;
            }
            int rfd = ::open(in.name->c_str(), O_RDONLY | O_CLOEXEC);
            if (rfd < 0) return f.set(SortFailure::read, errno, "cannot open " + shown(*in.name));
            opened.push_back(rfd);
            parts.push_back({shown(*in.name), rfd, 0, UINT64_MAX});
        }
        RunMerge merged(order_, std::move(parts), bufsize);
        std::string_view line;
        while (merged.next(line))
            if (!w.put(line)) return f.set(SortFailure::write, w.err(), "cannot write " + shown(out_name));
        if (merged.failure.failure != SortFailure::none)
            return f.set(merged.failure.failure, merged.failure.err, merged.failure_text);
        if (!w.flush()) return f.set(SortFailure::write, w.err(), "cannot write " + shown(out_name));
        return true;
    }

    // Where the key space of the runs is cut for a merge in `ranges` parts
    // side by side, at keys sampled from the runs: `bound[r][j]` is where
    // part j starts in run r (part j ends where j + 1 starts), and `fds`
    // the runs, each opened once and read through for every part.  False
    // with the failure recorded; `ranges` below 2 when the runs cannot be
    // cut (one merge then takes them all).
    struct Cuts {
        size_t ranges = 0;
        std::vector<int> fds;
        std::vector<std::vector<uint64_t>> bound;
        std::vector<uint64_t> out_at;  // where each part starts in the merged output
        Cuts() = default;
        Cuts(const Cuts&) = delete;
        Cuts& operator=(const Cuts&) = delete;
        ~Cuts() {
            for (int fd : fds) ::close(fd);
        }
    };
    bool cut_ranges(const std::vector<std::string>& runs, Cuts& c) {
        const size_t kw = order_.key_width();
        std::vector<const unsigned char*> pool;
        const bool sampled = runs.size() == indexes_.size() &&
                             std::all_of(indexes_.begin(), indexes_.end(), [](const RunIndex& ix) { return ix.complete; });
        if (order_.key && opts_.merge_threads > 1 && sampled)
            for (const RunIndex& ix : indexes_)
                for (size_t i = 0; i < ix.samples(); ++i) pool.push_back(ix.key(i));
        const size_t ranges = std::min(opts_.merge_threads, pool.size());
        c.ranges = ranges;
        if (ranges < 2) return true;
        auto less = [kw](const unsigned char* a, const unsigned char* b) { return std::memcmp(a, b, kw) < 0; };
        std::sort(pool.begin(), pool.end(), less);
        std::vector<const unsigned char*> cuts;  // the first key of ranges 1, 2, ...
        for (size_t j = 1; j < ranges; ++j) cuts.push_back(pool[j * pool.size() / ranges]);

        const size_t k = runs.size();
        c.bound.assign(k, std::vector<uint64_t>(ranges + 1, 0));
        c.out_at.assign(ranges + 1, 0);
        Failure f;
        for (size_t r = 0; r < k; ++r) {
            int rfd = ::open(runs[r].c_str(), O_RDONLY | O_CLOEXEC);
            if (rfd < 0) return fail(SortFailure::read, errno, "cannot open " + shown(runs[r]));
            c.fds.push_back(rfd);
            for (size_t j = 1; j < ranges; ++j)
                if (!find_cut(runs[r], rfd, indexes_[r], cuts[j - 1], c.bound[r][j], f)) return fail(f);
            c.bound[r][ranges] = indexes_[r].size;
            for (size_t j = 0; j <= ranges; ++j) c.out_at[j] += c.bound[r][j];
        }
        return true;
    }

    // The last merge, of runs cut from the input: with keys and more than
    // one thread allowed, the key space is cut at keys sampled from the
    // runs, and the ranges are merged side by side, each into its own
    // stretch of the output.  Lines with equal keys fall into one range, in
    // which they keep their run order, so the bytes are those of one merge.
    bool merge_last(const std::vector<std::string>& runs, int fd, const std::string& out_name) {
        Cuts c;
        if (!cut_ranges(runs, c)) return false;
        const size_t ranges = c.ranges;
        if (ranges < 2) return merge(runs, fd, out_name);
        const size_t k = runs.size();
        const std::vector<int>& fds = c.fds;
        const std::vector<std::vector<uint64_t>>& bound = c.bound;
        const std::vector<uint64_t>& out_at = c.out_at;

        const size_t bufsize = std::max(budget_ / (ranges * (k + 1)), kMinBuffer);
        std::vector<Failure> failures(ranges);
        std::vector<char> ok(ranges, 0);
        // Memory running out in a range is passed on as in one merge, once
        // every range has ended: an exception may not leave a worker.
        std::vector<std::exception_ptr> thrown(ranges);
        auto merge_range = [&](size_t j) {
            try {
                std::vector<RunPart> parts;
                for (size_t r = 0; r < k; ++r) parts.push_back(RunPart{&runs[r], fds[r], bound[r][j], bound[r][j + 1]});
                FdWriter w(fd, bufsize, out_at[j]);
                ok[j] = merge_parts(parts, bufsize, w, out_name, failures[j]);
            } catch (const std::bad_alloc&) {
                thrown[j] = std::current_exception();
            }
        };
        std::vector<std::thread> workers;
        workers.reserve(ranges - 1);
        for (size_t j = 1; j < ranges; ++j) workers.push_back(run_on_worker([&merge_range, j] { merge_range(j); }));
        merge_range(0);
        for (std::thread& t : workers)
            if (t.joinable()) t.join();
        // The failure reported is that of the earliest range, where one
        // merge of the whole would have failed first.
        for (size_t j = 0; j < ranges; ++j) {
            if (thrown[j]) std::rethrow_exception(thrown[j]);
            if (!ok[j]) return fail(failures[j]);
        }
        return true;
    }

    // Where in run `name` the first line with a key of at least `cut` is
    // (the run's size when there is none): from the last sampled line
    // below the cut, the lines are read until one reaches it.
    bool find_cut(const std::string& name, int fd, const RunIndex& ix, const unsigned char* cut, uint64_t& at,
                  Failure& f) const {
        const size_t kw = ix.width;
        size_t lo = 0, hi = ix.samples();  // samples [0, lo) are below the cut
        while (lo < hi) {
            size_t mid = (lo + hi) / 2;
            if (std::memcmp(ix.key(mid), cut, kw) < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        const uint64_t from = lo > 0 ? ix.offsets[lo - 1] : 0;
        RunReader in;
        in.attach(fd, std::min(io_buf_, kCutBuffer), from, ix.size);
        std::vector<unsigned char> key(kw);
        for (;;) {
            int r = in.next();
            if (r < 0) return f.set(SortFailure::read, in.err(), "cannot read " + shown(name));
            if (r == 0) {
                at = ix.size;
                return true;
            }
            order_.make_key(in.line(), key.data());
            if (std::memcmp(key.data(), cut, kw) >= 0) {
                at = in.line_offset();
                return true;
            }
        }
    }

    bool merge_all(std::vector<std::string>& runs) {
        // Intermediate passes merge groups of neighbouring runs, so that run
        // order (input order) survives.  Each pass leaves as many runs as
        // the next pass can still take, max(fan-in, runs / fan-in), and
        // copies no more data than that needs: runs outside a group stay as
        // they are.
        while (runs.size() > fan_in_) {
            size_t count = runs.size();
            size_t target = std::max(fan_in_, (count + fan_in_ - 1) / fan_in_);
            size_t to_remove = count - target;
            std::vector<std::string> next;
            for (size_t i = 0; i < count;) {
                size_t group = to_remove > 0 ? std::min({fan_in_, to_remove + 1, count - i}) : 1;
                if (group == 1) {
                    next.push_back(runs[i++]);
                    continue;
                }
                std::vector<std::string> inputs(runs.begin() + static_cast<ptrdiff_t>(i),
                                                runs.begin() + static_cast<ptrdiff_t>(i + group));
                std::string name;
                int fd;
                if (!new_temp(name, fd)) return false;
                if (!merge(inputs, fd, name)) {
                    ::close(fd);
                    return false;
                }
                if (::close(fd) != 0) return fail(SortFailure::write, errno, "cannot write " + shown(name));
                for (const std::string& in : inputs) temps_.remove(in);
                next.push_back(std::move(name));
                to_remove -= group - 1;
                i += group;
            }
            runs = std::move(next);
            ++res_.merge_passes;
        }

        std::string out_name;
        int fd;
        if (!new_temp(out_name, fd)) return false;
        if (!(res_.merge_passes == 0 ? merge_last(runs, fd, out_name) : merge(runs, fd, out_name))) {
            ::close(fd);
            return false;
        }
        ++res_.merge_passes;
        for (const std::string& in : runs) temps_.remove(in);
        return replace(fd, out_name);
    }

    // The complete sorted file takes the original's name and permissions.
    bool replace(int fd, const std::string& tmp_name) {
        ::fchmod(fd, mode_);  // best effort: the sort result matters more than its mode
        if (::close(fd) != 0) return fail(SortFailure::write, errno, "cannot write " + shown(tmp_name));
        if (::rename(tmp_name.c_str(), path_.c_str()) != 0)
            return fail(SortFailure::replace, errno, "cannot replace " + shown_);
        temps_.forget(tmp_name);
        res_.ok = true;
        return true;
    }

    const std::string& path_;
    const std::string& shown_;
    const Order order_;
    const SortOptions& opts_;
    SortResult& res_;
    TempFiles temps_;
    size_t budget_, fan_in_, io_buf_;
    mode_t mode_ = 0644;
    Arena arenas_[2]{Arena(0), Arena(0)};
    size_t current_ = 0;  // the arena being filled
    std::vector<std::string> runs_;
    size_t held_run_ = SIZE_MAX;  // the run whose sorted lines the other arena still holds
    std::deque<RunIndex> indexes_;  // of runs_, in turn (a deque: the worker fills the last while more come)
    RunJob job_;  // last member: the worker ends before anything it uses goes
};

}  // namespace

namespace {

SortResult sort_with(const std::string& path, const Order& order, const SortOptions& opts) {
    SortResult res;
    try {
        Sorter sorter(path, order, opts, res);
        sorter.run();
    } catch (const std::bad_alloc&) {
        // The sorter and its temporary files are gone by now.
        SortResult oom;
        oom.failure = SortFailure::memory;
        oom.err = ENOMEM;
        const std::string& shown = opts.shown_name.empty() ? path : opts.shown_name;
        oom.message = "out of memory sorting " + shown + ": " + std::strerror(ENOMEM);
        return oom;
    }
    return res;
}

}  // namespace

// The ranges of the sorted lines, each read as bytes on its own.
struct SortedLines::Source {
    ~Source() {
        ranges.clear();
        for (int fd : fds) ::close(fd);
    }
    std::vector<std::unique_ptr<LineStream>> ranges;
    std::vector<std::string_view> rest;  // of each range, what is still to be read of its current line
    std::vector<int> fds;                // the runs the ranges read
};

int Sorter::finish_held(std::unique_ptr<SortedLines::Source>& src) {
    if (!order_.key || res_.lines == 0) return 0;
    const bool other_held = runs_.size() == 1 && held_run_ == 0;
    if (!runs_.empty() && !other_held) return 0;
    // The other arena's sort ends with the write of its run.
    if (!job_done()) return -1;
    arena().sort(order_);
    auto m = std::make_unique<ArenaMerge>();
    m->width = order_.key_width();
    if (other_held) {
        const Arena& other = arenas_[current_ ^ 1];
        m->parts.push_back({&other, other.begin(), other.end()});
    }
    m->parts.push_back({&arena(), arena().begin(), arena().end()});
    auto s = std::make_unique<SortedLines::Source>();
    s->ranges.push_back(std::move(m));
    s->rest.resize(1);
    res_.runs = runs_.size() + 1;
    res_.ok = true;
    src = std::move(s);
    return 1;
}

int Sorter::finish_ranged(std::unique_ptr<SortedLines::Source>& src) {
    if (!order_.key || opts_.merge_threads < 2 || res_.lines == 0) return 0;
    if (!arena().empty() && !flush_run()) return -1;
    if (!job_done()) return -1;
    // What finish() would do next, which it can still do when the runs
    // cannot be read in ranges.
    if (runs_.size() > fan_in_) return 0;
    arenas_[0] = Arena(0);
    arenas_[1] = Arena(0);
    Cuts c;
    if (!cut_ranges(runs_, c)) return -1;
    if (c.ranges < 2) return 0;
    const size_t k = runs_.size();
    const size_t bufsize = std::max(budget_ / (c.ranges * k), kMinBuffer);
    auto s = std::make_unique<SortedLines::Source>();
    for (size_t j = 0; j < c.ranges; ++j) {
        std::vector<RunMerge::Part> parts;
        for (size_t r = 0; r < k; ++r) parts.push_back({shown(runs_[r]), c.fds[r], c.bound[r][j], c.bound[r][j + 1]});
        s->ranges.push_back(std::make_unique<RunMerge>(order_, std::move(parts), bufsize));
    }
    s->rest.resize(c.ranges);
    s->fds = std::move(c.fds);
    c.fds.clear();
    res_.runs = k;
    res_.merge_passes = 1;
    res_.ok = true;
    src = std::move(s);
    return 1;
}

struct SortFeed::State {
    State(std::string p, const LineKey& k, SortOptions o) : path(std::move(p)), key(k), opts(std::move(o)) {}

    std::string path;
    LineKey key;
    SortOptions opts;
    Order order{nullptr, &key};
    SortResult res;
    std::unique_ptr<Sorter> sorter;  // none once the feed has failed
    std::string carry;               // a line whose end is still to come

    // The finish begun by finish_in_background(), and what it gave.
    std::thread finishing;
    SortResult finished;
    SortedLines finished_lines;
};

SortFeed::SortFeed(std::string path, const LineKey& key, SortOptions opts)
    : st_(std::make_unique<State>(std::move(path), key, std::move(opts))) {
    try {
        st_->sorter = std::make_unique<Sorter>(st_->path, st_->order, st_->opts, st_->res);
    } catch (const std::bad_alloc&) {
        // finish() sorts the file on its own, as if nothing had been fed.
    }
}

SortFeed::~SortFeed() {
    if (st_->finishing.joinable()) st_->finishing.join();
}

void SortFeed::give_up() {
    // The runs cut so far and their files go; the file itself is complete
    // at the end and is sorted from the start then.
    st_->sorter.reset();
    std::string().swap(st_->carry);
}

void SortFeed::feed(const char* data, size_t n) {
    State& st = *st_;
    if (!st.sorter) return;
    try {
        const char* const end = data + n;
        while (data != end) {
            const char* lf = static_cast<const char*>(std::memchr(data, '\n', static_cast<size_t>(end - data)));
            if (!lf) {
                st.carry.append(data, end);
                return;
            }
            const std::string_view piece(data, static_cast<size_t>(lf + 1 - data));
            data = lf + 1;
            bool added;
            if (st.carry.empty()) {
                added = st.sorter->add(piece);
            } else {
                st.carry.append(piece);
                added = st.sorter->add(st.carry);
                st.carry.clear();
            }
            if (!added) return give_up();
        }
    } catch (const std::bad_alloc&) {
        give_up();
    }
}

SortedLines::SortedLines() = default;
SortedLines::~SortedLines() = default;

size_t SortedLines::ranges() const { return src_ ? src_->ranges.size() : 0; }

size_t SortedLines::read(size_t range, char* buf, size_t n) {
    LineStream& in = *src_->ranges[range];
    std::string_view& rest = src_->rest[range];
    size_t got = 0;
    while (got < n && (!rest.empty() || in.next(rest))) {
        const size_t k = std::min(n - got, rest.size());
        std::memcpy(buf + got, rest.data(), k);
        rest.remove_prefix(k);
        got += k;
    }
    return got;
}

const SortResult* SortedLines::failure(size_t range) const {
    const SortResult& f = src_->ranges[range]->failure;
    return f.failure == SortFailure::none ? nullptr : &f;
}

void SortFeed::finish_in_background() {
    State& st = *st_;
    if (st.finishing.joinable()) return;
    // The thread catches what it can run into: memory that runs out is a
    // failure of the sort, reported by finish().
    (void)start_worker(st.finishing, [this] {
        State& s = *st_;
        try {
            s.finished = finish_here(s.finished_lines);
        } catch (const std::bad_alloc&) {
            s.finished = SortResult{};
            s.finished.failure = SortFailure::memory;
            s.finished.err = ENOMEM;
            s.finished.message = std::string("out of memory sorting ") +
                                 (s.opts.shown_name.empty() ? s.path : s.opts.shown_name) + ": " + std::strerror(ENOMEM);
        }
    });
}

SortResult SortFeed::finish(SortedLines& lines) {
    State& st = *st_;
    if (!st.finishing.joinable()) return finish_here(lines);
    st.finishing.join();
    lines.src_ = std::move(st.finished_lines.src_);
    return st.finished;
}

SortResult SortFeed::finish_here(SortedLines& lines) {
    State& st = *st_;
    if (st.sorter) {
        try {
            if (!st.carry.empty()) {
                const bool added = st.sorter->add(st.carry);
                st.carry.clear();
                if (!added) {
                    give_up();
                    return sort_lines_in_place(st.path, st.key, st.opts);
                }
            }
            int held = st.sorter->finish_held(lines.src_);
            if (held == 0) held = st.sorter->finish_ranged(lines.src_);
            switch (held) {
            case 1: return st.res;
            case 0: break;
            default:
                lines.src_.reset();
                give_up();
                return sort_lines_in_place(st.path, st.key, st.opts);
            }
        } catch (const std::bad_alloc&) {
            lines.src_.reset();
            give_up();
            return sort_lines_in_place(st.path, st.key, st.opts);
        }
    }
    return finish();
}

SortResult SortFeed::finish() {
    State& st = *st_;
    if (st.sorter) {
        try {
            struct stat sb;
            st.sorter->set_mode(::stat(st.path.c_str(), &sb) == 0 ? (sb.st_mode & 07777) : 0644);
            if ((st.carry.empty() || st.sorter->add(st.carry)) && st.sorter->finish()) {
                st.sorter.reset();
                return st.res;
            }
        } catch (const std::bad_alloc&) {
        }
        give_up();
    }
    return sort_lines_in_place(st.path, st.key, st.opts);
}

SortResult sort_lines_in_place(const std::string& path, const LineCompare& cmp, const SortOptions& opts) {
    return sort_with(path, Order{&cmp, nullptr}, opts);
}

SortResult sort_lines_in_place(const std::string& path, const LineKey& key, const SortOptions& opts) {
    return sort_with(path, Order{nullptr, &key}, opts);
}

}  // namespace tarvex
