// An output file of the compiler.  Text outputs are DOS text files: every
// line feed written through put_text/printf_dos reaches the file as CR LF.
// Every write, flush and close is checked: a node file cut short by a full
// disk must never be reported as a complete run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace tarvex {

class OutFile {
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
    bool is_open() const { return f_ != nullptr; }
    const std::string& name() const { return name_; }

    void write(const void* data, size_t n);
    void put_text(const char* text, size_t n);
    void put_text(const std::string& text) { put_text(text.data(), text.size()); }
    void printf_dos(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    // Bytes written so far: the offset at which the next record begins.
    int64_t size() const { return written_; }
    // Moves the end of the file forward to `offset`, leaving a hole that
    // reads as zero bytes: lets a test reach the offsets of a file of
    // several gigabytes without writing them.
    void skip_to(int64_t offset);

    // Reports a write failure with its reason and ends the run with status 1.
    [[noreturn]] void fail(const char* reason);

    // Flushes and closes; a failure ends the run like a failed write.
    void close();
    // Closes without any check (a companion output failed to open).
    void discard();

private:
    [[noreturn]] void fail(int err) { fail(std::strerror(err)); }

    std::string name_;
    FILE* f_ = nullptr;
    int64_t written_ = 0;
};

}  // namespace tarvex
