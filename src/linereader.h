// Reads a DOS text file line by line into pieces of a fixed number of
// characters, the way the nodelist and the configuration file are read: a
// carriage return directly before a line feed is dropped, a Ctrl-Z byte ends
// the text, and a line longer than the piece size is its first piece (the
// rest of it is skipped, never read as further lines).  A zero byte ends the
// text of its line.
//
// Lines are found with memchr in a large read buffer and handed out as
// views into it, so that a nodelist of a million lines is read without
// copying a byte of it.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace tarvex {

class LineReader {
public:
    // Takes ownership of `f`.
    explicit LineReader(FILE* f);
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;
    ~LineReader();

    // Reads the next line, at most `max_chars` characters of it, line feed
    // included.  The view points into the read buffer: it stays valid until
    // the next call, and its bytes may be changed in place.  Returns false
    // at the end of the text.
    bool next(std::span<char>& line, size_t max_chars);
    // The same line as a copy.
    bool next(std::string& line, size_t max_chars);

    // The last line read was longer than its piece: characters other than
    // its line end were skipped.
    bool was_cut() const { return cut_; }
    // Number of the last line read in the file, from 1.
    long line_number() const { return line_number_; }

private:
    // Makes at least `want` bytes available behind pos_ unless the file
    // ends first; returns how many are.
    size_t fill(size_t want);
    // Passes over the rest of a cut line, up to and including its line feed.
    void skip_rest();
    // The place in the buffer of the first Ctrl-Z and of the first zero
    // byte at or after pos_ (len_ when there is none), brought up to date.
    void find_marks();

    FILE* f_;
    std::vector<char> buf_;
    size_t pos_ = 0, len_ = 0;
    // Both bytes are rare in a list, so each is looked for once over the
    // whole buffer rather than once per line; a place stays valid until it
    // is passed or the buffer is refilled.
    size_t ctrl_z_at_ = 0, nul_at_ = 0;
    bool marks_stale_ = true;
    bool eof_ = false;           // nothing more to read from the file
    bool ended_ = false;         // a Ctrl-Z ended the text
    bool skip_pending_ = false;  // the rest of the last line is still to be passed over
    bool cut_ = false;
    long line_number_ = 0;
};

}  // namespace tarvex
