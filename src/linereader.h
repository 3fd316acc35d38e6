// Reads a DOS text file line by line into pieces of a fixed number of
// characters, the way the nodelist and the configuration file are read: a
// carriage return directly before a line feed is dropped, a Ctrl-Z byte ends
// the text, and a line longer than the piece size is its first piece (the
// rest of it is skipped, never read as further lines).  A zero byte ends the
// text of its line.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace tarvex {

class LineReader {
public:
    // Takes ownership of `f`.
    explicit LineReader(FILE* f) : f_(f), buf_(1 << 16) {}
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;
    ~LineReader();

    // Reads the next line, at most `max_chars` characters of it, line feed
    // included.  Returns false at the end of the text.
    bool next(std::string& line, size_t max_chars);
    // The last line read was longer than its piece: characters other than
    // its line end were skipped.
    bool was_cut() const { return cut_; }
    // Number of the last line read in the file, from 1.
    long line_number() const { return line_number_; }

private:
    int get();     // next byte of the file, or -1
    int getc_text();  // next character after the DOS text conversion, or -1

    FILE* f_;
    std::vector<unsigned char> buf_;
    size_t pos_ = 0, len_ = 0;
    int pending_ = -2;  // a byte read ahead after a carriage return
    bool ended_ = false;
    bool cut_ = false;
    long line_number_ = 0;
};

}  // namespace tarvex
