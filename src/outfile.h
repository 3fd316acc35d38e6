// An output file of the compiler.  Text outputs are DOS text files: every
// line feed written through put_text reaches the file as CR LF.
// Every write, flush and close is checked: a node file cut short by a full
// disk must never be reported as a complete run.
//
// Bytes collect in one large buffer per file and reach the system in few,
// large writes; a write that fails ends the run when the buffer is written,
// at the latest when the file is closed.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace tarvex {

// A file may be written on one thread while another asks whether it is
// open: what every write changes has cache lines of its own, so that the
// asking never waits for them (alignas below).
class alignas(64) OutFile {
public:
    explicit OutFile(std::string name) : name_(std::move(name)) {}
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;
    ~OutFile();

    // Deletes any file of the name and creates it anew, write-only.
    bool create();
    // Takes over `fd`, a file just created for writing (a temporary file of
    // the run); false, with `fd` closed, when it cannot be wrapped.
    bool adopt(int fd);
    bool is_open() const { return fd_ >= 0; }
    // The file is one the run publishes, and publishing waits until it is on
    // the disk: its pages are sent to the disk while the run goes on, so that
    // little is left for that wait.  Not for scratch files, which are deleted.
    void write_back_early() { write_back_ = true; }
    // Every byte written also goes to `tap`, in order, just before it
    // reaches the file: another part of the run can work on the file while
    // it is written.  Not for a file with holes (skip_to).
    void set_tap(std::function<void(const char* data, size_t n)> tap) { tap_ = std::move(tap); }
    const std::string& name() const { return name_; }

    void write(const void* data, size_t n);
    void put_text(const char* text, size_t n);
    void put_text(const std::string& text) { put_text(text.data(), text.size()); }

    // Space for at most n bytes at the end of the buffer, for a line
    // formatted in place; commit() then counts the bytes up to `end`.
    // Only for an open file.
    char* reserve(size_t n) {
        if (cap_ - len_ < n) make_room(n);
        return buf_.get() + len_;
    }
    void commit(const char* end) {
        const size_t n = static_cast<size_t>(end - (buf_.get() + len_));
        len_ += n;
        written_ += static_cast<int64_t>(n);
    }

    // Bytes written so far: the offset at which the next record begins.
    int64_t size() const { return written_; }
    // Moves the end of the file forward to `offset`, leaving a hole that
    // reads as zero bytes: lets a test reach the offsets of a file of
    // several gigabytes without writing them.
    void skip_to(int64_t offset);

    // Reports a write failure with its reason and ends the run with status 1;
    // while failures are thrown (see throw_failures), throws Failed instead.
    [[noreturn]] void fail(const char* reason);

    // A failure of a file written on a thread of its own: that thread must
    // not end the run, so it stops and hands the failure to the thread that
    // may, which reports it with fail() once failures are no longer thrown.
    struct Failed {
        OutFile* file;
        std::string reason;
    };
    void throw_failures(bool on) { throw_failures_ = on; }

    // Flushes and closes; a failure ends the run like a failed write.
    void close();
    // Closes without any check (a companion output failed to open).
    void discard();

private:
    [[noreturn]] void fail(int err) { fail(std::strerror(err)); }
    void make_room(size_t n);
    void drain();
    void start_write_back(int64_t min_bytes);

    std::string name_;
    int fd_ = -1;
    std::unique_ptr<char[]> buf_;
    size_t cap_ = 0;
    std::function<void(const char*, size_t)> tap_;
    bool write_back_ = false;
    bool throw_failures_ = false;
    // Changed by every write.
    alignas(64) size_t len_ = 0;
    int64_t written_ = 0;
    int64_t write_back_from_ = 0;  // the file before this offset is on its way to the disk
};

}  // namespace tarvex
