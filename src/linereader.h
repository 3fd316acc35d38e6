// Reads a DOS text file in pieces of a fixed number of characters, the way
// the nodelist and the configuration file are read: a carriage return
// directly before a line feed is dropped, a Ctrl-Z byte ends the text, and a
// line longer than the piece size is returned in several pieces, each taken
// as a line of its own.  A zero byte ends the text of the piece it is in.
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

    // Reads the next piece of at most `max_chars` characters, line feed
    // included.  Returns false at the end of the text.
    bool next(std::string& line, size_t max_chars);

private:
    int get();     // next byte of the file, or -1
    int getc_text();  // next character after the DOS text conversion, or -1

    FILE* f_;
    std::vector<unsigned char> buf_;
    size_t pos_ = 0, len_ = 0;
    int pending_ = -2;  // a byte read ahead after a carriage return
    bool ended_ = false;
};

}  // namespace tarvex
