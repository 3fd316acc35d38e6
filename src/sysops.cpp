#include "sysops.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

#include "outfile.h"
#include "worker.h"
#include "publish.h"

namespace tarvex {

namespace {

// The two-letter flags that move the score.
constexpr unsigned kCM = 1, kXP = 2, kWZ = 4, kMO = 8, kWK = 16, kWE = 32, kDA = 64;

// Which of them occur anywhere in the text, as a search for each would
// find them, but in one pass over its pairs of bytes.
unsigned score_flags(std::string_view t) {
    unsigned found = 0;
    for (size_t i = 0; i + 1 < t.size(); ++i) {
        const char next = t[i + 1];
        switch (t[i]) {
        case 'C': found |= next == 'M' ? kCM : 0; break;
        case 'X': found |= next == 'P' ? kXP : 0; break;
        case 'W': found |= next == 'Z' ? kWZ : next == 'K' ? kWK : next == 'E' ? kWE : 0; break;
        case 'M': found |= next == 'O' ? kMO : 0; break;
        case 'D': found |= next == 'A' ? kDA : 0; break;
        default: break;
        }
    }
    return found;
}

}  // namespace

int16_t how_likely(const std::string& flag_text, int16_t level, const Addr& addr, int16_t node, int32_t baud,
                   int16_t myzone) {
    const unsigned flags = score_flags(flag_text);
    auto has = [flags](unsigned f) { return (flags & f) != 0; };

    int16_t score = (level == 0 && node != 0) ? 8000 : 6000;
    if (myzone > 0 && addr.zone != myzone) score = wrap16(score - 3000);
    if (addr.net >= 100 && addr.net <= 999)
        score = wrap16(score + addr.net + 2000);
    else if (addr.net < 100)
        score = wrap16(score + 250);
    else
        score = wrap16(score - 1000);
    score = wrap16(score + wrap16(baud / 8));  // C++ division rounds toward zero
    if (has(kCM) || has(kXP) || has(kWZ)) score = wrap16(score + 2500);
    if (has(kWZ)) score = wrap16(score + 100);
    for (unsigned weak : {kMO, kWK, kWE, kDA})
        if (has(weak)) score = wrap16(score - 100);
    return score;
}

namespace {

struct ColumnKey {
    size_t first;  // 0-based
    size_t width;
    bool descending;
};

constexpr ColumnKey kSysopKeys[] = {
    {0, 41, false},   // name, and column 41: the first of the net text
    {60, 5, true},    // score: the best line of a name first
    {40, 13, true},   // net text
    {54, 6, false},   // node field
};
static_assert([] {
    size_t n = 0;
    for (const ColumnKey& c : kSysopKeys) n += c.width;
    return n;
}() == sysop_key_width);

int compare_columns(std::string_view a, std::string_view b, size_t first, size_t width) {
    size_t end = first + width;
    if (a.size() >= end && b.size() >= end) return std::memcmp(a.data() + first, b.data() + first, width);
    for (size_t i = first; i < end; ++i) {
        unsigned char ca = i < a.size() ? static_cast<unsigned char>(a[i]) : ' ';
        unsigned char cb = i < b.size() ? static_cast<unsigned char>(b[i]) : ' ';
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    return 0;
}

// The bytes of p[0..n) before the first CR or LF: two scans of the C
// library's, far quicker than a loop over the bytes.
size_t text_before_line_end(const char* p, size_t n) {
    const void* lf = std::memchr(p, '\n', n);
    const size_t k = lf ? static_cast<size_t>(static_cast<const char*>(lf) - p) : n;
    const void* cr = std::memchr(p, '\r', k);
    return cr ? static_cast<size_t>(static_cast<const char*>(cr) - p) : k;
}

// Reads a file written with DOS line ends: a carriage return directly
// before a line feed is dropped, every other byte is kept.  The bytes come
// from the file, or from sorted lines still in memory.
class DosTextReader {
public:
    explicit DosTextReader(int fd) : fd_(fd) {}
    DosTextReader(SortedLines& lines, size_t range) : lines_(&lines), range_(range) {}
    DosTextReader(const DosTextReader&) = delete;
    DosTextReader& operator=(const DosTextReader&) = delete;
    ~DosTextReader() {
        if (fd_ >= 0) ::close(fd_);
    }

    // The next line, line feed included, cut at `max` characters: the rest
    // of a longer line comes as the next line.  False at the end of the
    // file or on a read error (see failed()).
    bool read_line(std::string& line, size_t max) {
        line.clear();
        while (line.size() < max) {
            if (pos_ == len_ && !fill()) break;
            // The bytes up to the next CR or LF go in one piece.
            const char* p = buf_ + pos_;
            const size_t n = std::min(max - line.size(), len_ - pos_);
            const size_t k = text_before_line_end(p, n);
            line.append(p, k);
            pos_ += k;
            if (k == n) continue;
            int c = get();
            if (c < 0) break;
            if (c == '\r' && peek() == '\n') c = get();
            line.push_back(static_cast<char>(c));
            if (c == '\n') break;
        }
        return !line.empty() && !failed();
    }

    // The next line as read_line gives it, without its line feed.  A line
    // that lies whole in the buffer, shorter than `max`, with no CR but the
    // one before its LF, is seen where it lies (the view lasts until the
    // next call); any other goes through read_line into `scratch`.
    bool read_text(std::string_view& text, std::string& scratch, size_t max) {
        const char* p = buf_ + pos_;
        const void* lf = std::memchr(p, '\n', std::min(len_ - pos_, max + 1));
        if (lf) {
            const size_t q = static_cast<size_t>(static_cast<const char*>(lf) - p);
            const size_t k = q > 0 && p[q - 1] == '\r' ? q - 1 : q;
            if (k < max && !std::memchr(p, '\r', k)) {
                text = std::string_view(p, k);
                pos_ += q + 1;
                return true;
            }
        }
        if (!read_line(scratch, max)) return false;
        text = scratch;
        if (text.back() == '\n') text.remove_suffix(1);
        return true;
    }

    bool failed() const { return err_ != 0; }

private:
    int peek() {
        if (pos_ == len_ && !fill()) return -1;
        return static_cast<unsigned char>(buf_[pos_]);
    }
    int get() {
        int c = peek();
        if (c >= 0) ++pos_;
        return c;
    }
    bool fill() {
        if (eof_ || err_) return false;
        for (;;) {
            ssize_t r =
                lines_ ? static_cast<ssize_t>(lines_->read(range_, buf_, sizeof buf_)) : ::read(fd_, buf_, sizeof buf_);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) err_ = errno;
            if (r <= 0) {
                eof_ = true;
                return false;
            }
            pos_ = 0;
            len_ = static_cast<size_t>(r);
            return true;
        }
    }

    int fd_ = -1;
    SortedLines* lines_ = nullptr;
    size_t range_ = 0;
    char buf_[65536];
    size_t pos_ = 0, len_ = 0;
    bool eof_ = false;
    int err_ = 0;
};

constexpr char kRawName[] = "FIDOUSER.$$1";
constexpr char kListName[] = "FIDOUSER.LST";
constexpr size_t kMaxRead = 126;  // characters per line read, line feed included
constexpr size_t kNameWidth = 40;
constexpr size_t kListWidth = 60;

void not_generated() { std::printf("Error opening FIDOUSER.LST - not generated\n"); }

// What the removal of duplicates made of a stretch of the sorted lines.
struct Deduped {
    int32_t count = 0;       // lines kept
    std::string first_name;  // of the first line kept
    size_t first_bytes = 0;  // that line's bytes in the output
    std::string last_name;   // of the last line read (equal to the last one kept)
};

// Keeps the first line of each name among the lines of `in`, each cut to
// the list's width and ended with CR LF, handed to `put`; a name counts as
// the first 40 characters.  A line whose name is `before` (the name of the
// line just before the stretch) is dropped too.
template <class Put>
void remove_duplicates(DosTextReader& in, const std::string* before, Put&& put, Deduped& d) {
    bool first = before == nullptr;
    std::string last_name = before ? *before : std::string();
    std::string scratch;
    std::string_view text;
    while (in.read_text(text, scratch, kMaxRead)) {
        std::string_view name = text.substr(0, kNameWidth);
        if (!first && name == last_name) continue;
        const size_t width = std::min(text.size(), kListWidth);
        if (d.count == 0) {
            d.first_name.assign(name);
            d.first_bytes = width + 2;
        }
        ++d.count;
        put(text.data(), width);
        last_name.assign(name);  // in place: no allocation per line
        first = false;
    }
    d.last_name = std::move(last_name);
}

// A range's duplicate-free lines, kept in a temporary file of the run until
// they are copied into the list.
class RangeFile {
public:
    RangeFile(const std::string& raw, Publisher* pub) : pub_(pub) {
        name_ = raw + ".XXXXXX";
        fd_ = pub ? pub->create_unique(name_) : ::mkstemp(name_.data());
        if (fd_ < 0) err_ = errno;
    }
    ~RangeFile() {
        if (fd_ < 0) return;
        ::close(fd_);
        ::unlink(name_.c_str());
        if (pub_) pub_->forget(name_);
    }
    RangeFile(const RangeFile&) = delete;
    RangeFile& operator=(const RangeFile&) = delete;

    void put(const char* text, size_t n) {
        if (buf_.size() + n + 2 > kBuffer) flush();
        buf_.append(text, n);
        buf_.append("\r\n", 2);
    }
    // 0, or the errno of the first write that failed.
    int flush() {
        for (size_t at = 0; at < buf_.size() && err_ == 0;) {
            ssize_t w = ::write(fd_, buf_.data() + at, buf_.size() - at);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) err_ = w < 0 ? errno : EIO;
            else at += static_cast<size_t>(w);
        }
        buf_.clear();
        return err_;
    }
    // Hands the file's bytes from `skip` on to `out`; false on a read error.
    template <class Out>
    bool copy_to(size_t skip, Out&& out) {
        // Made for writing only: read through a descriptor of its own.
        const int in = ::open(name_.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0) return false;
        std::vector<char> b(kBuffer);
        off_t at = static_cast<off_t>(skip);
        for (;;) {
            ssize_t r = ::pread(in, b.data(), b.size(), at);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                ::close(in);
                return r == 0;
            }
            out(b.data(), static_cast<size_t>(r));
            at += r;
        }
    }
    bool made() const { return fd_ >= 0; }
    const std::string& name() const { return name_; }
    int err() const { return err_; }

private:
    static constexpr size_t kBuffer = size_t{1} << 20;
    Publisher* pub_;
    std::string name_;
    int fd_ = -1;
    int err_ = 0;
    std::string buf_;
};

}  // namespace

int compare_sysop_lines(std::string_view a, std::string_view b) {
    for (const ColumnKey& key : kSysopKeys) {
        int c = compare_columns(a, b, key.first, key.width);
        if (c != 0) return key.descending ? -c : c;
    }
    return 0;
}

void sysop_line_key(std::string_view line, unsigned char* key) {
    for (const ColumnKey& c : kSysopKeys) {
        const unsigned char invert = c.descending ? 0xFF : 0x00;
        if (line.size() >= c.first + c.width) {
            // Every raw line of a run is this long: the column in one copy.
            std::memcpy(key, line.data() + c.first, c.width);
            if (invert)
                for (size_t i = 0; i < c.width; ++i) key[i] ^= invert;
            key += c.width;
            continue;
        }
        for (size_t i = c.first; i < c.first + c.width; ++i) {
            const unsigned char b = i < line.size() ? static_cast<unsigned char>(line[i]) : ' ';
            *key++ = b ^ invert;
        }
    }
}

namespace {

std::string raw_path(Publisher* pub) { return pub ? Publisher::temp_name(kRawName) : kRawName; }

SortOptions names_sort_options(const SortOptions& sort_opts, Publisher* pub) {
    SortOptions opts = sort_opts;
    if (pub) {
        opts.shown_name = kRawName;
        opts.make_temp = [pub](std::string& tmpl) { return pub->create_unique(tmpl); };
        opts.temp_gone = [pub](const std::string& name) { pub->forget(name); };
    }
    return opts;
}

constexpr LineKey kNamesOrder{sysop_key_width, sysop_line_key};

}  // namespace

std::unique_ptr<SortFeed> start_names_sort(OutFile& raw, const SortOptions& sort_opts, Publisher* pub) {
    auto feed = std::make_unique<SortFeed>(raw_path(pub), kNamesOrder, names_sort_options(sort_opts, pub));
    raw.set_tap([f = feed.get()](const char* data, size_t n) { f->feed(data, n); });
    return feed;
}

bool do_names(const SortOptions& sort_opts, Publisher* pub, SortFeed* fed) {
    std::printf("Sorting SYSOP names.\n");
    const std::string raw = raw_path(pub);
    // Lines that all fit in the sort's memory come from there, as the sorted
    // file would give them, and the file is not written back.
    SortedLines held;
    SortResult sorted = fed ? fed->finish(held) : sort_lines_in_place(raw, kNamesOrder, names_sort_options(sort_opts, pub));

    int fd = held.held() ? -1 : ::open(raw.c_str(), O_RDONLY | O_CLOEXEC);
    if (!held.held() && fd < 0) {
        not_generated();
        return true;
    }
    if (!sorted.ok) {
        // Duplicates are found only among neighbours: an unsorted file would
        // give a list with names left twice and out of order.
        if (fd >= 0) ::close(fd);
        std::printf("Error sorting SYSOP names (%s) - FIDOUSER.LST not generated\n", sorted.message.c_str());
        return false;
    }

    // Lines merged from the runs come in key ranges, each rid of its
    // duplicates on a thread of its own into a file of its own; the list is
    // then made of those files in turn, without the first line of a range
    // when its name ends the range before.  Only then are the messages of
    // this step printed, as one pass over the lines would print them.
    const size_t ranges = held.held() ? held.ranges() : 1;
    std::vector<Deduped> done(ranges);
    std::vector<std::unique_ptr<RangeFile>> files;
    if (ranges > 1) {
        for (size_t j = 0; j < ranges; ++j) files.push_back(std::make_unique<RangeFile>(raw, pub));
        auto run_range = [&](size_t j) {
            if (!files[j]->made()) return;
            DosTextReader in(held, j);
            remove_duplicates(in, nullptr, [&](const char* t, size_t n) { files[j]->put(t, n); }, done[j]);
            files[j]->flush();
        };
        std::vector<std::thread> workers;
        for (size_t j = 1; j < ranges; ++j) {
            std::thread t;
            if (start_worker(t, [&, j] { run_range(j); }))
                workers.push_back(std::move(t));
            else
                run_range(j);
        }
        run_range(0);
        for (std::thread& t : workers) t.join();
        // The failure reported is the one a single pass would have met first.
        for (size_t j = 0; j < ranges; ++j) {
            std::string why;
            if (!files[j]->made())
                why = std::string("cannot create a temporary file for ") + kRawName + ": " + std::strerror(files[j]->err());
            else if (const SortResult* f = held.failure(j))
                why = f->message;
            else if (files[j]->err())
                why = "cannot write " + std::string(kRawName) + files[j]->name().substr(raw.size()) + ": " +
                      std::strerror(files[j]->err());
            if (!why.empty()) {
                std::printf("Error sorting SYSOP names (%s) - FIDOUSER.LST not generated\n", why.c_str());
                return false;
            }
        }
    }

    OutFile list(kListName);
    if (pub) list.write_back_early();
    if (!(pub ? list.adopt(pub->create(kListName)) : list.create())) {
        if (fd >= 0) ::close(fd);
        not_generated();
        return true;
    }

    std::printf("\nDeleting duplicate SYSOP names.\n");
    auto to_list = [&](const char* t, size_t n) {
        list.put_text(t, n);
        list.put_text("\n", 1);
    };
    int32_t count = 0;
    bool failed = false;
    if (ranges == 1) {
        std::optional<DosTextReader> reader;
        if (held.held())
            reader.emplace(held, 0);
        else
            reader.emplace(fd);
        // The count goes up on the console as the lines are written.
        remove_duplicates(*reader, nullptr,
                          [&](const char* t, size_t n) {
                              to_list(t, n);
                              if (++count % 100 == 0) std::printf("\r%ld", static_cast<long>(count));
                          },
                          done[0]);
        failed = reader->failed();
    } else {
        const std::string* before = nullptr;
        for (size_t j = 0; j < ranges && !failed; ++j) {
            const Deduped& d = done[j];
            if (d.count == 0) continue;
            const bool repeats = before && d.first_name == *before;
            failed = !files[j]->copy_to(repeats ? d.first_bytes : 0, [&](const char* p, size_t n) { list.write(p, n); });
            for (int32_t i = repeats ? 1 : 0; i < d.count; ++i)
                if (++count % 100 == 0) std::printf("\r%ld", static_cast<long>(count));
            before = &d.last_name;
        }
    }
    if (failed) {
        std::printf("\rError reading FIDOUSER.$$1 - FIDOUSER.LST not generated\n");
        list.discard();
        if (pub)
            pub->not_generated(kListName);
        else
            ::unlink(kListName);
        return false;
    }
    std::printf("\r%ld Unique SYSOP names found in nodelist.\n", static_cast<long>(count));
    list.close();
    if (!pub) ::unlink(kRawName);
    return true;
}

}  // namespace tarvex
