#include "linereader.h"

#include <algorithm>
#include <cstring>

namespace tarvex {

namespace {

// Bytes read from the file at once.
constexpr size_t kReadSize = size_t{1} << 18;

constexpr char kCtrlZ = 0x1A;

}  // namespace

LineReader::LineReader(FILE* f) : f_(f), buf_(kReadSize) {}

LineReader::~LineReader() {
    if (f_) std::fclose(f_);
}

size_t LineReader::fill(size_t want) {
    if (len_ - pos_ >= want || eof_) return len_ - pos_;
    std::memmove(buf_.data(), buf_.data() + pos_, len_ - pos_);
    marks_stale_ = true;
    len_ -= pos_;
    pos_ = 0;
    while (len_ < want && !eof_) {
        const size_t n = std::fread(buf_.data() + len_, 1, buf_.size() - len_, f_);
        if (n == 0) eof_ = true;
        len_ += n;
    }
    return len_;
}

void LineReader::skip_rest() {
    skip_pending_ = false;
    while (fill(1) > 0) {
        char* p = buf_.data() + pos_;
        const size_t avail = len_ - pos_;
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', avail));
        const size_t scan = lf ? static_cast<size_t>(lf - p) : avail;
        if (std::memchr(p, kCtrlZ, scan)) {
            ended_ = true;
            return;
        }
        pos_ += scan;
        if (lf) {
            ++pos_;
            return;
        }
    }
}

void LineReader::find_marks() {
    const auto first = [this](char c) {
        const char* p = buf_.data();
        const void* hit = std::memchr(p + pos_, c, len_ - pos_);
        return hit ? static_cast<size_t>(static_cast<const char*>(hit) - p) : len_;
    };
    if (marks_stale_ || ctrl_z_at_ < pos_) ctrl_z_at_ = first(kCtrlZ);
    if (marks_stale_ || nul_at_ < pos_) nul_at_ = first('\0');
    marks_stale_ = false;
}

bool LineReader::next(std::span<char>& line, size_t max_chars) {
    cut_ = false;
    if (skip_pending_) skip_rest();
    if (ended_) return false;
    // Two bytes beyond the piece tell whether a carriage return at its edge
    // is dropped before a line feed and whether anything is cut.
    const size_t window = max_chars + 2;
    const size_t avail = fill(window);
    if (avail == 0) return false;

    if (marks_stale_ || ctrl_z_at_ < pos_ || nul_at_ < pos_) find_marks();
    const size_t at = pos_;
    char* p = buf_.data() + at;
    const size_t seen = std::min(avail, window);
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', seen));
    size_t text = lf ? static_cast<size_t>(lf - p) : seen;  // characters before the line end
    size_t length;
    if (ctrl_z_at_ < at + text) {
        text = ctrl_z_at_ - at;
        ended_ = true;
        if (text == 0) return false;
        length = std::min(text, max_chars);
        cut_ = text > max_chars;
    } else if (lf) {
        pos_ += text + 1;
        if (text > 0 && p[text - 1] == '\r') --text;
        if (text < max_chars) {
            p[text] = '\n';  // over the dropped carriage return, or the line feed itself
            length = text + 1;
        } else {
            length = max_chars;
            cut_ = text > max_chars;
        }
    } else if (avail >= window) {
        // No line end within reach: the line is longer than its piece.
        pos_ += seen;
        skip_pending_ = true;
        length = max_chars;
        cut_ = true;
    } else {
        // The last line of the file, without line feed.
        pos_ += seen;
        length = std::min(text, max_chars);
        cut_ = text > max_chars;
    }
    // Writing the line feed above made no zero byte.
    if (nul_at_ < at + length) length = nul_at_ - at;
    line = std::span<char>(p, length);
    ++line_number_;
    return true;
}

bool LineReader::next(std::string& line, size_t max_chars) {
    std::span<char> view;
    if (!next(view, max_chars)) return false;
    line.assign(view.data(), view.size());
    return true;
}

}  // namespace tarvex
