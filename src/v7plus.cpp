// NODEX.DTP, little-endian, no padding anywhere:
//
//   header (11 bytes)
//    0     2   size          5: the control block, this word included
//    2     1   version       0
//    3     1   all_fix_size  18: the part every entry has
//    4     1   add_fix_size  6: the down-link part of non-points
//    5     2   top ndowns    systems without uplink
//    7     4   top first     DAT offset of the first of them, or NONE
//
//   then one entry per NODEX.DAT record, in DAT order, back to back:
//   +0     2   region        region number, 0 directly under a zone
//   +2     2   hub           node number of the hub (a hub's own), or 0
//   +4     4   sysop next    DAT offset of the next system of the same sysop
//   +8     4   phone next    the same for the phone
//   +12    4   next down     DAT offset of the next system of the same uplink
//   +16    1   sysop pos     position in the sysop ring, mod 256
//   +17    1   phone pos     position in the phone ring, mod 256
//   +18    2   ndowns        } only when the DAT record is not a point
//   +20    4   first down    }
//   ..     2   raw size      bytes of the line, its terminating zero included
//   ..     raw size          the nodelist line as read, then 0x00
//
// Every link is a DAT offset, never a DTP offset: a reader goes through the
// DAT record's pointer to reach the entry.  NONE (0xFFFFFFFF) stands for no
// link, 0xFF for the position of a system alone in its ring; a ring's last
// member links back to its first.  Readers decide from the DAT point flag
// whether the down-link part is there.

#include "v7plus.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include "bytes.h"
#include "publish.h"
#include "misc.h"
#include "worker.h"

namespace tarvex {

namespace {

constexpr size_t all_fix_size = 18, add_fix_size = 6;

// The side-file bytes handed to the writing thread at a time.
constexpr size_t kBatch = size_t{1} << 20;

// 0, or the errno of the write that failed.
int write_all(int fd, const std::string& bytes) {
    for (const char* p = bytes.data(); p != bytes.data() + bytes.size();) {
        const ssize_t w = ::write(fd, p, static_cast<size_t>(bytes.data() + bytes.size() - p));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return w < 0 && errno ? errno : EIO;
        p += w;
    }
    return 0;
}

// The side file holds the entries as NODEX.DTP will, with zeros where the
// links go: writing NODEX.DTP is then one pass of large reads and writes
// that fills in the links of each entry on the way.  The part before the
// line:
size_t links_size(bool point) { return all_fix_size + (point ? 0 : add_fix_size); }

uint32_t entry_size(bool point, size_t line_len) {
    return static_cast<uint32_t>(links_size(point) + 2 + line_len + 1);
}

// The order of the index's own comparison: bytes as unsigned numbers, a-z as
// A-Z, a key before every longer one that begins with it.
bool key_before(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = ascii_upper(static_cast<unsigned char>(a[i])), y = ascii_upper(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

}  // namespace

V7Plus::~V7Plus() {
    stop_thread();
    if (side_ >= 0) ::close(side_);
}

bool V7Plus::begin() {
    if (side_ >= 0) return true;
    // A reserved name, so that a run killed before the unlink leaves nothing
    // the next run does not remove.
    std::string name = std::string(kTempPrefix) + "NODEX.DTP.lines.XXXXXX";
    side_ = ::mkstemp(name.data());
    if (side_ < 0) return false;
    ::unlink(name.c_str());
    return true;
}

void V7Plus::expect(size_t entries) {
    nodes_.reserve(entries);
    dat_offsets_.reserve(entries);
    // A sysop key is some 20 characters, a phone key some 12.
    sysop_keys_.reserve(entries, 24 * entries);
    phone_keys_.reserve(entries, 16 * entries);
}

void V7Plus::fail(int err) const {
    std::fflush(stdout);
    std::printf("\rError writing NODEX.DTP: %s\n", std::strerror(err));
    std::fflush(stdout);
    std::exit(1);
}

void V7Plus::add(const V7PlusRecord& r) {
    std::string_view line = r.raw_line;
    if (line.size() > dtp_max_line) {
        std::fprintf(stderr, "NODEX.DTP: the line of %u:%u/%u.%u is cut to %zu bytes\n", r.position.zone,
                     r.position.net, r.position.node, r.position.point, dtp_max_line);
        line = line.substr(0, dtp_max_line);
    }
    // The links (zeros until the end), the line's size, the line and its
    // terminator, in one step.
    const size_t links = links_size(r.position.is_point), at = filling_.size();
    filling_.resize(at + links + 2 + line.size() + 1);
    auto* p = reinterpret_cast<unsigned char*>(filling_.data() + at + links);
    le::put16(p, static_cast<uint16_t>(line.size() + 1));
    // An empty view may have no data at all: nothing is copied.
    if (!line.empty()) std::memcpy(p + 2, line.data(), line.size());
    if (filling_.size() >= kBatch) hand_over();

    nodes_.push_back(r.position);
    dat_offsets_.push_back(r.dat_offset);
    sysop_keys_.add(r.sysop_key);
    phone_keys_.add(r.phone_key);
    dtp_size_ += entry_size(r.position.is_point, line.size());
}

void V7Plus::hand_over() {
    if (!writer_.joinable()) {
        if (!start_worker(writer_, [this] { write_batches(); })) {
            // No thread: this one writes the batch itself.
            if (int err = write_all(side_, filling_)) fail(err);
            filling_.clear();
            return;
        }
    }
    std::unique_lock lock(mutex_);
    handed_changed_.wait(lock, [&] { return !handed_full_; });
    if (write_error_) fail(write_error_);
    std::swap(filling_, handed_);
    handed_full_ = true;
    handed_changed_.notify_all();
    lock.unlock();
    // The batch the thread is done with; its memory serves the next one.
    filling_.clear();
}

void V7Plus::write_batches() {
    std::unique_lock lock(mutex_);
    for (;;) {
        handed_changed_.wait(lock, [&] { return handed_full_ || stopping_; });
        if (!handed_full_) return;
        lock.unlock();
        const int err = write_all(side_, handed_);
        lock.lock();
        if (err && !write_error_) write_error_ = err;
        handed_full_ = false;
        handed_changed_.notify_all();
    }
}

void V7Plus::stop_thread() {
    if (!writer_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    handed_changed_.notify_all();
    writer_.join();
    stopping_ = false;
}

void V7Plus::settle() {
    if (!filling_.empty()) hand_over();
    stop_thread();
    if (write_error_) fail(write_error_);
}

void V7Plus::Keys::add(std::string_view key) {
    at_.push_back(static_cast<uint32_t>(text_.size()));
    if (!key.empty()) text_.append(key.data(), key.size());
}

std::string_view V7Plus::Keys::operator[](uint32_t entry) const {
    const uint32_t end = entry + 1 < at_.size() ? at_[entry + 1] : static_cast<uint32_t>(text_.size());
    return std::string_view(text_).substr(at_[entry], end - at_[entry]);
}

void V7Plus::write(OutFile& dtp, size_t piece) {
    if (side_ < 0) return;
    settle();
    write_entries(dtp, std::max(piece, all_fix_size + add_fix_size + 2));
    ::close(side_);
    side_ = -1;
}

void V7Plus::each_phone(const PhoneSink& sink) const {
    // In key order the index finds the leaf of the next key among the
    // blocks it has just used; in list order nearly every key would fetch
    // another block.
    // Each key's first sixteen bytes, folded and padded with zeros, make two
    // numbers that order as the keys do wherever two of them differ; where
    // they agree, the shorter key comes first, and only two keys longer
    // than that are compared in full.
    struct Head {
        uint64_t hi, lo;
        uint32_t len, entry;  // len counts at most 17
    };
    auto head = [&](uint32_t i) {
        const std::string_view k = phone_keys_[i];
        uint64_t w[2] = {0, 0};
        for (size_t j = 0; j < 16; ++j)
            w[j / 8] = (w[j / 8] << 8) | (j < k.size() ? ascii_upper(static_cast<unsigned char>(k[j])) : 0);
        return Head{w[0], w[1], static_cast<uint32_t>(std::min<size_t>(k.size(), 17)), i};
    };
    auto before = [&](const Head& a, const Head& b) {
        if (a.hi != b.hi) return a.hi < b.hi;
        if (a.lo != b.lo) return a.lo < b.lo;
        if (a.len < 17 || b.len < 17) return a.len != b.len ? a.len < b.len : a.entry < b.entry;
        const std::string_view x = phone_keys_[a.entry], y = phone_keys_[b.entry];
        if (key_before(x, y)) return true;
        if (key_before(y, x)) return false;
        return a.entry < b.entry;
    };

    // A large set is made and sorted in four parts side by side, which are
    // merged as the keys are handed on.  `before` is a total order (the
    // entry decides between equal keys), so the merged sequence is the one
    // a single sort would give.
    const uint32_t n = static_cast<uint32_t>(dat_offsets_.size());
    const size_t parts = n >= 65536 ? 4 : 1;
    std::vector<Head> order(n);
    std::vector<uint32_t> at(parts + 1);
    for (size_t p = 0; p <= parts; ++p) at[p] = static_cast<uint32_t>(uint64_t{n} * p / parts);
    std::vector<std::function<void()>> jobs;
    for (size_t p = 0; p < parts; ++p)
        jobs.push_back([&, p] {
            for (uint32_t i = at[p]; i < at[p + 1]; ++i) order[i] = head(i);
            std::sort(order.begin() + at[p], order.begin() + at[p + 1], before);
        });
    run_side_by_side(jobs);

    std::vector<uint32_t> next(at.begin(), at.end() - 1);
    std::string key;
    for (uint32_t k = 0; k < n; ++k) {
        size_t best = parts;
        for (size_t p = 0; p < parts; ++p)
            if (next[p] < at[p + 1] && (best == parts || before(order[next[p]], order[next[best]]))) best = p;
        const Head& h = order[next[best]++];
        key = phone_keys_[h.entry];
        sink(key, dat_offsets_[h.entry]);
    }
}

void V7Plus::write_entries(OutFile& dtp, size_t piece) {
    auto hashes = [&](const Keys& keys) {
        std::vector<uint32_t> h(nodes_.size());
        run_in_shares(h.size(), [&](size_t from, size_t to) {
            for (size_t i = from; i < to; ++i) h[i] = ring_hash(keys[static_cast<uint32_t>(i)]);
        });
        return h;
    };
    // The rings and the hierarchy do not depend on each other: the
    // hierarchy is worked out beside the two rings, which come one after
    // the other so that the memory of only one is in use at a time.  The
    // hierarchy sets the region and hub of the points, which no ring reads.
    Ring sysops, phones;
    Hierarchy tree;
    run_side_by_side({
        [&] {
            link_ring(nodes_, hashes(sysop_keys_), [&](uint32_t i) { return sysop_keys_[i]; }, sysops);
            sysop_keys_ = Keys();
            link_ring(nodes_, hashes(phone_keys_), [&](uint32_t i) { return phone_keys_[i]; }, phones);
        },
        [&] { link_hierarchy(nodes_, tree); },
    });

    auto dat = [&](uint32_t entry) {
        return entry == link_none ? link_none : static_cast<uint32_t>(dat_offsets_[entry]);
    };

    unsigned char header[dtp_header_size];
    le::put16(header + 0, 5);
    header[2] = 0;
    header[3] = all_fix_size;
    header[4] = add_fix_size;
    le::put16(header + 5, tree.top_count);
    le::put32(header + 7, dat(tree.top_first));
    dtp.write(header, sizeof header);

    auto fill_links = [&](unsigned char* p, uint32_t i) {
        le::put16(p + 0, nodes_[i].region);
        le::put16(p + 2, nodes_[i].hub);
        le::put32(p + 4, dat(sysops.next[i]));
        le::put32(p + 8, dat(phones.next[i]));
        le::put32(p + 12, dat(tree.next_down[i]));
        p[16] = sysops.pos[i];
        p[17] = phones.pos[i];
        if (!nodes_[i].is_point) {
            le::put16(p + all_fix_size, tree.ndowns[i]);
            le::put32(p + all_fix_size + 2, dat(tree.first_down[i]));
        }
    };

    // Piece by piece: every entry whose links and line size lie in the piece
    // gets its links; the piece is written up to the first entry that does
    // not fit, which begins the next one.
    const int fd = side_;
    const int64_t total = static_cast<int64_t>(dtp_size_) - dtp_header_size;
    std::vector<unsigned char> chunk(piece);
    int64_t chunk_at = 0, entry_at = 0;
    uint32_t i = 0;
    while (chunk_at < total) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(piece), total - chunk_at));
        for (size_t got = 0; got < n;) {
            const ssize_t r = ::pread(fd, chunk.data() + got, n - got, static_cast<off_t>(chunk_at) + got);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) fail(r < 0 && errno ? errno : EIO);
            got += static_cast<size_t>(r);
        }
        const int64_t chunk_end = chunk_at + static_cast<int64_t>(n);
        while (i < nodes_.size()) {
            const size_t links = links_size(nodes_[i].is_point);
            if (entry_at + static_cast<int64_t>(links + 2) > chunk_end) break;
            unsigned char* p = chunk.data() + (entry_at - chunk_at);
            fill_links(p, i);
            entry_at += static_cast<int64_t>(links + 2 + le::get16(p + links));
            ++i;
        }
        const int64_t done = std::min(entry_at, chunk_end);
        if (done == chunk_at) fail(EIO);  // a side file cut short
        dtp.write(chunk.data(), static_cast<size_t>(done - chunk_at));
        chunk_at = done;
    }
    assert(i == nodes_.size());
    assert(dtp.size() == static_cast<int64_t>(dtp_size_));
}

std::string_view dtp_line(std::string_view raw) {
    if (!raw.empty() && raw.back() == '\n') raw.remove_suffix(1);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    return raw;
}

bool make_index_link(const char* link, const char* target) {
    struct stat st;
    if (::lstat(link, &st) == 0) {
        char buf[256];
        ssize_t n = S_ISLNK(st.st_mode) ? ::readlink(link, buf, sizeof buf) : -1;
        if (n == static_cast<ssize_t>(std::strlen(target)) && std::memcmp(buf, target, static_cast<size_t>(n)) == 0)
            return true;
        std::fprintf(stderr, "Warning: %s exists and is not a link to %s - left alone\n", link, target);
        return false;
    }
    if (::symlink(target, link) == 0) return true;
    std::fprintf(stderr, "Warning: could not make the link %s to %s: %s\n", link, target, std::strerror(errno));
    return false;
}

}  // namespace tarvex
