// The Version 7+ extension of the Version 7 set: NODEX.DTP, which holds
// for every NODEX.DAT record its nodelist line as read and its links through
// the hierarchy and the sysop and phone rings; the key of the phone index
// NODEX.PDX; the NODEX.SDX link to the sysop index.  The layout of NODEX.DTP
// is laid out at the top of v7plus.cpp.
//
// The records arrive one by one while the nodelist is read.  Each entry's
// offset in NODEX.DTP is known at once (its size depends on its own line
// only), so the DAT record can carry its pointer when it is written; the
// links need the whole set and are worked out when NODEX.DTP is written at
// the end.  Meanwhile the entries wait in a side file, laid out as in
// NODEX.DTP with their links still zero; the ring keys, short, stay in
// memory.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "outfile.h"
#include "v7links.h"

namespace tarvex {

inline constexpr uint32_t dtp_header_size = 11;
// Readers take at most 1023 bytes of a line, its terminating zero included.
inline constexpr size_t dtp_max_line = 1022;

struct V7PlusRecord {
    LinkNode position;
    int32_t dat_offset = 0;
    std::string_view raw_line;   // without its line end
    std::string_view sysop_key;  // as the sysop index stores it
    std::string_view phone_key;  // as the phone index stores it
};

class V7Plus {
public:
    V7Plus() = default;
    V7Plus(const V7Plus&) = delete;
    V7Plus& operator=(const V7Plus&) = delete;
    ~V7Plus();

    // Opens the side file in the current directory.  It is unlinked at
    // once, so nothing of it is left however the run ends.
    bool begin();
    bool active() const { return side_ >= 0; }
    // Room for about `entries` entries, so that what is gathered is not
    // copied as it grows; room reserved and never used is never touched
    // and takes no memory.
    void expect(size_t entries);

    // The NODEX.DTP offset of the entry that the next add() makes.
    uint32_t next_dtp_offset() const { return dtp_size_; }
    // The record's entry goes to the side file through a thread of this
    // object, which writes one batch while the next one fills: the system's
    // copying of the side file is no longer the reading thread's time.
    void add(const V7PlusRecord& r);
    // Returns once every entry added is in the side file, and the thread
    // has ended: before this process forks, and before anything below.
    void settle();

    // Works out the links and writes the whole of NODEX.DTP to `dtp`; the
    // side file is closed.  The side file is read back `piece` bytes at a
    // time (at least the 26 of the largest part before a line; tests make
    // it small to put the ends of pieces everywhere).
    void write(OutFile& dtp, size_t piece = size_t{1} << 20);
    // Hands `sink` every record's phone key and DAT offset in key order
    // (equal keys in DAT order).  The phone index is filled from here at the
    // end rather than while the list is read, so that its blocks do not
    // compete for the buffer pool with the other indexes.  After settle().
    using PhoneSink = std::function<void(const std::string& key, int32_t dat_offset)>;
    void each_phone(const PhoneSink& sink) const;

private:
    // One key per entry, back to back in one string.
    class Keys {
    public:
        void add(std::string_view key);
        void reserve(size_t entries, size_t bytes) {
            at_.reserve(entries);
            text_.reserve(bytes);
        }
        std::string_view operator[](uint32_t entry) const;

    private:
        std::string text_;
        std::vector<uint32_t> at_;  // where each begins
    };

    [[noreturn]] void fail(int err) const;
    // The filling batch to the thread (started here the first time); one
    // batch at most waits for it.
    void hand_over();
    void write_batches();
    void stop_thread();
    void write_entries(OutFile& dtp, size_t piece);

    int side_ = -1;
    std::string filling_, handed_;  // side-file bytes: this thread's, the writer's
    std::mutex mutex_;              // guards the four below
    std::condition_variable handed_changed_;
    bool handed_full_ = false, stopping_ = false;
    int write_error_ = 0;
    std::thread writer_;
    std::vector<LinkNode> nodes_;
    std::vector<int32_t> dat_offsets_;
    Keys sysop_keys_, phone_keys_;
    uint32_t dtp_size_ = dtp_header_size;
};

// The nodelist line for NODEX.DTP: the line as read without its line feed
// (and a carriage return left before it).
std::string_view dtp_line(std::string_view raw);

// Makes `link` a symbolic link to `target` (a name in the same directory).
// A link that is there already and points at `target` is kept; any other
// file of that name is left alone with a warning on standard error.  True
// when the link is in place.
bool make_index_link(const char* link, const char* target);

}  // namespace tarvex
