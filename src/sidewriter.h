// The outputs made from each entry alone, written on a thread of their own
// while the line processor goes on: NODELIST.BBS, NODELIST.DAT, NODELIST.SYS
// with NODELIST.IDX, MATRIX.PRN and MATRIX.TXT, and the raw sysop list
// FIDOUSER.$$1 (with the sort it feeds).  Nothing else of the run
// reads them or the listing pages until they are closed, so only the time
// moves: the thread gets copies of the entries in list order, in batches,
// and writes each file with the same calls in the same order as the line
// processor would.  It prints nothing.
//
// A write that fails stops the thread; the main thread ends the run with the
// usual message at the next entry it hands over, or when the files are
// closed.  A failure therefore ends the run at most a few batches of entries
// later than it would in place.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "globals.h"

namespace tarvex {

// One piece of work for the thread, in list order.
struct SideEntry {
    enum Kind : uint8_t { entry, headings, comment } kind = entry;
    // entry: the node files (NODELIST.BBS and the Version 6 and 5 files)
    // and/or the listings get the entry.
    bool node_files = false, listed = false;
    // and the raw sysop list a line, under `user_key`.
    bool user_line = false;
    std::string user_key;
    NodeEntry e;
    Addr a;
    // headings: the first line of a file started at top level, and the
    // file's kind; comment: the comment line as read.
    std::string text;
    int16_t list_kind = 0;
};

// Writes one piece of work into the run's files, as the line processor did
// in place (defined beside it).
void write_side_entry(Run& run, SideEntry& s);

class SideWriter {
public:
    explicit SideWriter(Run& run) : run_(run) {}
    SideWriter(const SideWriter&) = delete;
    SideWriter& operator=(const SideWriter&) = delete;
    // Stops the thread without writing what is still queued (the run ends
    // early); a finished writer has nothing left.
    ~SideWriter();

    // The slot for the next piece of work; add() hands it over.
    SideEntry& slot() { return batches_[filling_][used_]; }
    void add() {
        if (++used_ == kBatch) hand_over();
        else if (failed_flag_.load(std::memory_order_acquire)) report_failure();
    }
    // Waits until everything handed over is written; a failure ends the run
    // here at the latest.  The files are the caller's again afterwards.
    void finish();

private:
    friend void start_side_writer(Run& run);
    friend void stop_side_writers_at_exit();
    static constexpr size_t kBatch = 256;
    static constexpr size_t kBatches = 4;

    bool start();
    void stop();
    void hand_over();
    void work();
    void restore_files();
    [[noreturn]] void report_failure();

    Run& run_;
    std::array<std::vector<SideEntry>, kBatches> batches_;
    size_t filling_ = 0, used_ = 0;  // the main thread's batch and its filled slots
    std::mutex m_;
    std::condition_variable work_ready_, batch_free_;
    // Under m_: batches handed over and not yet written (the thread's
    // batch included), from `working_` on; their sizes.
    size_t queued_ = 0, working_ = 0;
    std::array<size_t, kBatches> sizes_{};
    bool closing_ = false, stopping_ = false;
    bool failed_ = false;
    OutFile* failed_file_ = nullptr;
    std::string failed_reason_;
    std::atomic<bool> failed_flag_{false};  // failed_, read without the lock
    std::thread thread_;
};

// Starts the writer when any of its files is open and a thread can be made;
// otherwise the line processor writes them in place.
void start_side_writer(Run& run);
// Everything written (a failure ends the run), the thread gone.
void finish_side_writer(Run& run);

}  // namespace tarvex
