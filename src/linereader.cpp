#include "linereader.h"

#include <cstring>

namespace tarvex {

LineReader::~LineReader() {
    if (f_) std::fclose(f_);
}

int LineReader::get() {
    if (pos_ == len_) {
        len_ = std::fread(buf_.data(), 1, buf_.size(), f_);
        pos_ = 0;
        if (len_ == 0) return -1;
    }
    return buf_[pos_++];
}

int LineReader::getc_text() {
    if (ended_) return -1;
    int c;
    if (pending_ != -2) {
        c = pending_;
        pending_ = -2;
    } else {
        c = get();
    }
    if (c == 0x1A || c < 0) {
        ended_ = true;
        return -1;
    }
    if (c == '\r') {
        int d = get();
        if (d == '\n') return '\n';
        pending_ = d;
    }
    return c;
}

bool LineReader::next(std::string& line, size_t max_chars) {
    line.clear();
    cut_ = false;
    size_t count = 0;
    bool nul_seen = false;
    int c = -1;
    while (count < max_chars) {
        c = getc_text();
        if (c < 0) break;
        ++count;
        if (c == 0) nul_seen = true;
        if (!nul_seen) line.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    if (count == 0) return false;
    if (count == max_chars && c != '\n') {
        while ((c = getc_text()) >= 0 && c != '\n') cut_ = true;
    }
    ++line_number_;
    return true;
}

}  // namespace tarvex
