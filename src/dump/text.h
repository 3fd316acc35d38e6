// Plain-text output of tarvex-dump: numbers, texts and aligned columns.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dump {

// 32770 as "32,770".
std::string grouped(int64_t n);

// A text from a node file, safe on a terminal: printable ASCII as it is,
// every other byte as \xNN (and the backslash as \\).
std::string printable(std::string_view bytes);

// "1 character", "8 characters".
std::string count_of(int64_t n, const char* one, const char* many);

// Rows of cells printed in columns, each as wide as its widest cell; the
// last column is not padded.
class Columns {
public:
    explicit Columns(std::vector<std::string> heading) { rows_.push_back(std::move(heading)); }
    void add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
    std::string text() const;

private:
    std::vector<std::vector<std::string>> rows_;
};

}  // namespace dump
