// A thread that writes some of the run's outputs while the line processor
// goes on.  The line processor fills pieces of work in list order, in
// batches; the thread takes each batch in turn and writes what its pieces
// say with the same calls, in the same order, as the line processor would
// in place.  Nothing else of the run touches what the thread writes until
// it is finished, so only the time moves.
//
// A lane may also print: the record writer prints the progress lines and
// the index's refusals in list order.  Anything else the main thread
// prints while such a lane runs waits for it first (settle_console).
//
// A failure stops the thread (its files throw their failures instead of
// ending the run); the main thread ends the run with the usual message at
// the next piece it hands over, or when the lane is finished.  A failure
// therefore ends the run at most a few batches of entries later than it
// would in place.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "indexprocess.h"
#include "outfile.h"
#include "worker.h"

namespace tarvex {

class LaneBase {
public:
    virtual ~LaneBase() = default;
    // Stops the thread without writing what is still queued.
    virtual void stop() = 0;
    // For a lane that prints: waits until what it was handed is written and
    // printed.
    virtual void settle() {}

protected:
    // The lanes whose threads run are stopped by an exit from anywhere else
    // in the run, before the exit removes the temporaries and tears down the
    // process: no thread may go on writing into what is being freed.
    static void running(LaneBase* lane);
    static void stopped(LaneBase* lane);
};

// Before the main thread prints anything itself: what the lanes that print
// were handed is printed first.  Does nothing on another thread.
void settle_console();

// What stopped a lane: a file's write or an index helper.
struct LaneFailure {
    OutFile* file = nullptr;
    std::string reason;
    std::string index;  // the index file's name, when a helper failed
    int err = 0;
    int16_t code = 0;
    // Ends the run with the failure's message, as the failing call would
    // have in place.
    [[noreturn]] void report() const;
};

// A lane has one thread, or several that each write their own files from
// the same pieces of work (which they only read), every one of them in list
// order; a batch is filled again once every thread is done with it.
template <class Item>
class Lane : public LaneBase {
public:
    static constexpr int kMaxThreads = 2;
    explicit Lane(int threads = 1) : threads_(threads < 1 ? 1 : threads > kMaxThreads ? kMaxThreads : threads) {}
    Lane(const Lane&) = delete;
    Lane& operator=(const Lane&) = delete;
    // A lane's own destructor stops it: stopping gives the files back,
    // which its own part of the object knows.
    ~Lane() override = default;

    // Starts the threads; false when they cannot be had (nothing changed).
    bool start() {
        for (auto& b : batches_) b.resize(kBatch);
        throw_failures(true);
        for (int t = 0; t < threads_; ++t)
            if (!start_worker(thread_[t], [this, t] { work(t); })) {
                stop_threads();
                throw_failures(false);
                return false;
            }
        running(this);
        return true;
    }

    // The slot for the next piece of work; add() hands it over.
    Item& slot() { return batches_[filling_][used_]; }
    void add() {
        if (++used_ == kBatch) hand_over();
        else if (failed_flag_.load(std::memory_order_acquire)) report_failure();
    }
    // Waits until everything handed over is written; a failure ends the run
    // here at the latest.  The files are the caller's again afterwards.
    void finish() {
        if (!thread_[0].joinable()) return;
        {
            std::lock_guard<std::mutex> lock(m_);
            hand_over_partial();
            closing_ = true;
        }
        work_ready_.notify_all();
        join();
        if (failed_) failure_.report();
    }

    // Waits until everything handed over is written, the threads kept for
    // more; a failure ends the run here at the latest.
    void drain() {
        if (!thread_[0].joinable()) return;
        std::unique_lock<std::mutex> lock(m_);
        hand_over_partial();
        work_ready_.notify_all();
        batch_free_.wait(lock, [this] { return slowest() == handed_ || failed_; });
        if (failed_) {
            lock.unlock();
            report_failure();
        }
    }

    void stop() override {
        if (!thread_[0].joinable()) return;
        {
            std::lock_guard<std::mutex> lock(m_);
            stopping_ = true;
        }
        work_ready_.notify_all();
        join();
    }

protected:
    // Writes thread `t`'s share of one piece of work, on that thread.
    virtual void write(int t, const Item& item) = 0;
    // Has the lane's files and helpers throw their failures (on), or end
    // the run with them (off).
    virtual void throw_failures(bool on) = 0;

private:
    static constexpr size_t kBatch = 256;
    static constexpr size_t kBatches = 4;

    void stop_threads() {
        {
            std::lock_guard<std::mutex> lock(m_);
            stopping_ = true;
        }
        work_ready_.notify_all();
        for (auto& t : thread_)
            if (t.joinable()) t.join();
    }

    void join() {
        for (auto& t : thread_)
            if (t.joinable()) t.join();
        stopped(this);
        throw_failures(false);
    }

    // Under m_: the batches every thread has written.
    uint64_t slowest() const {
        uint64_t least = done_[0];
        for (int t = 1; t < threads_; ++t) least = std::min(least, done_[t]);
        return least;
    }

    // Under m_: the batch being filled goes to the threads as it is.  The
    // next one is free: the caller waits for every batch to be written, or
    // ends the threads.
    void hand_over_partial() {
        if (used_ == 0) return;
        sizes_[filling_] = used_;
        ++handed_;
        filling_ = handed_ % kBatches;
        used_ = 0;
    }

    void hand_over() {
        std::unique_lock<std::mutex> lock(m_);
        sizes_[filling_] = used_;
        ++handed_;
        filling_ = handed_ % kBatches;
        used_ = 0;
        work_ready_.notify_all();
        // The next batch to fill was handed over kBatches batches ago.
        batch_free_.wait(lock, [this] { return slowest() + kBatches > handed_ || failed_; });
        if (failed_) {
            lock.unlock();
            report_failure();
        }
    }

    void work(int t) {
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            work_ready_.wait(lock, [this, t] { return done_[t] < handed_ || closing_ || stopping_; });
            if (stopping_ || done_[t] == handed_) return;
            const std::vector<Item>& batch = batches_[done_[t] % kBatches];
            const size_t n = sizes_[done_[t] % kBatches];
            lock.unlock();
            LaneFailure failure;
            bool failed = false;
            try {
                for (size_t i = 0; i < n; ++i) write(t, batch[i]);
            } catch (const OutFile::Failed& f) {
                failed = true;
                failure.file = f.file;
                failure.reason = f.reason;
            } catch (const IndexProcess::Failed& f) {
                failed = true;
                failure.index = f.name;
                failure.err = f.err;
                failure.code = f.code;
            }
            lock.lock();
            if (failed) {
                if (!failed_) failure_ = std::move(failure);
                failed_ = true;
                failed_flag_.store(true, std::memory_order_release);
                batch_free_.notify_one();
                return;
            }
            ++done_[t];
            batch_free_.notify_one();
        }
    }

    [[noreturn]] void report_failure() {
        stop();
        failure_.report();
    }

    const int threads_;
    std::array<std::vector<Item>, kBatches> batches_;
    // The main thread's alone, read for every piece: apart from what the
    // threads change.  The batch it fills (handed_ % kBatches) and its
    // filled slots.
    alignas(64) size_t filling_ = 0, used_ = 0;
    alignas(64) std::mutex m_;
    std::condition_variable work_ready_, batch_free_;
    // Under m_: the batches handed over, and those each thread has written;
    // batch k lives in batches_[k % kBatches].
    uint64_t handed_ = 0;
    std::array<uint64_t, kMaxThreads> done_{};
    std::array<size_t, kBatches> sizes_{};
    bool closing_ = false, stopping_ = false;
    bool failed_ = false;
    LaneFailure failure_;
    std::atomic<bool> failed_flag_{false};  // failed_, read without the lock
    std::array<std::thread, kMaxThreads> thread_;
};

}  // namespace tarvex
