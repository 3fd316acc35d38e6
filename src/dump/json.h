// One JSON object per line, for scripts that read tarvex-dump's --json
// output.  The objects are flat: strings, integers, numbers with one
// decimal, booleans and lists of strings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dump {

// Bytes as a JSON string, quotes included.  The node files hold texts of the
// DOS era, in no known character set: a byte from 0x80 up is written as the
// code point of the same number (\u0080 to \u00ff), so that every output is
// valid UTF-8 and no byte is lost.
std::string json_string(std::string_view bytes);

class JsonLine {
public:
    JsonLine& str(std::string_view name, std::string_view value);
    JsonLine& num(std::string_view name, int64_t value);
    // A fraction printed with one decimal, for percentages.
    JsonLine& fixed1(std::string_view name, double value);
    JsonLine& flag(std::string_view name, bool value);
    JsonLine& strings(std::string_view name, const std::vector<std::string>& values);
    // The object, with a line feed.
    std::string line() const { return "{" + body_ + "}\n"; }

private:
    void name(std::string_view n);
    std::string body_;
};

}  // namespace dump
