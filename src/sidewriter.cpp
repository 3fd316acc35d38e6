#include "sidewriter.h"

#include <cstdlib>

#include "worker.h"

namespace tarvex {

namespace {

// The writer whose thread is running, stopped by an exit from anywhere else
// in the run before the exit removes the temporaries and tears down the
// process: the thread must not go on writing into what is being freed.
SideWriter* g_running = nullptr;

std::array<OutFile*, 7> side_files(Outputs& out) {
    return {&out.bbs_file, &out.dat_fd, &out.sys_fd, &out.idx_fd, &out.prn_file, &out.txt_file, &out.user_file};
}

}  // namespace

void stop_side_writers_at_exit() {
    if (g_running) g_running->stop();
}

void SideWriterEnd::operator()(SideWriter* w) const { delete w; }

SideWriter::~SideWriter() { stop(); }

bool SideWriter::start() {
    for (auto& b : batches_) b.resize(kBatch);
    static bool at_exit_registered = false;
    if (!at_exit_registered) {
        // After the publisher's own handler, so it runs before it.
        std::atexit(stop_side_writers_at_exit);
        at_exit_registered = true;
    }
    for (OutFile* f : side_files(run_.out)) f->throw_failures(true);
    if (!start_worker(thread_, [this] { work(); })) {
        restore_files();
        return false;
    }
    g_running = this;
    return true;
}

void SideWriter::restore_files() {
    for (OutFile* f : side_files(run_.out)) f->throw_failures(false);
}

void SideWriter::stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(m_);
        stopping_ = true;
    }
    work_ready_.notify_one();
    thread_.join();
    if (g_running == this) g_running = nullptr;
    restore_files();
}

void SideWriter::hand_over() {
    std::unique_lock<std::mutex> lock(m_);
    sizes_[filling_] = used_;
    ++queued_;
    work_ready_.notify_one();
    batch_free_.wait(lock, [this] { return queued_ < kBatches || failed_; });
    if (failed_) {
        lock.unlock();
        report_failure();
    }
    filling_ = (filling_ + 1) % kBatches;
    used_ = 0;
}

void SideWriter::work() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
        work_ready_.wait(lock, [this] { return queued_ > 0 || closing_ || stopping_; });
        if (stopping_ || queued_ == 0) return;
        std::vector<SideEntry>& batch = batches_[working_];
        const size_t n = sizes_[working_];
        lock.unlock();
        try {
            for (size_t i = 0; i < n; ++i) write_side_entry(run_, batch[i]);
        } catch (const OutFile::Failed& f) {
            lock.lock();
            failed_ = true;
            failed_file_ = f.file;
            failed_reason_ = f.reason;
            failed_flag_.store(true, std::memory_order_release);
            batch_free_.notify_one();
            return;
        }
        lock.lock();
        working_ = (working_ + 1) % kBatches;
        --queued_;
        batch_free_.notify_one();
    }
}

void SideWriter::report_failure() {
    stop();
    failed_file_->fail(failed_reason_.c_str());
}

void SideWriter::finish() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(m_);
        if (used_ > 0) {
            sizes_[filling_] = used_;
            ++queued_;
            used_ = 0;
        }
        closing_ = true;
    }
    work_ready_.notify_one();
    thread_.join();
    if (g_running == this) g_running = nullptr;
    restore_files();
    if (failed_) failed_file_->fail(failed_reason_.c_str());
}

void start_side_writer(Run& run) {
    bool any_open = false;
    for (OutFile* f : side_files(run.out)) any_open = any_open || f->is_open();
    if (!any_open) return;
    auto w = std::unique_ptr<SideWriter, SideWriterEnd>(new SideWriter(run));
    if (w->start()) run.side = std::move(w);
}

void finish_side_writer(Run& run) {
    if (!run.side) return;
    run.side->finish();
    run.side.reset();
}

}  // namespace tarvex
