/*
 * Builds one flat JSON object as text. Each adding method writes a name through name() and then
 * its value straight away, and returns the object so that calls can be chained. Fields appear in
 * the order of the calls, and a repeated name is not merged.
 */
#include "json.h"

#include <cstdio>

namespace dump {

std::string json_string(std::string_view bytes) {
    std::string s = "\"";
    for (unsigned char c : bytes) {
        if (c == '"' || c == '\\') {
            s += '\\';
            s += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            s += static_cast<char>(c);
        } else if (c >= 0x80) {
            // The code point c in UTF-8: two bytes.
            s += static_cast<char>(0xC0 | (c >> 6));
            // Byte 0xE9, for one, comes out as 0xC3 0xA9.
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // Control characters and 0x7F end up here; the six characters and the closing zero fit
            // the buffer.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            s += buf;
        }
    }
    return s + "\"";
}

void JsonLine::name(std::string_view n) {
    // An empty body marks the first field, so no separate flag is needed for the comma.
    if (!body_.empty()) body_ += ',';
    body_ += json_string(n);
    body_ += ':';
}

JsonLine& JsonLine::str(std::string_view n, std::string_view value) {
    name(n);
    body_ += json_string(value);
    return *this;
}

JsonLine& JsonLine::num(std::string_view n, int64_t value) {
    name(n);
    body_ += std::to_string(value);
    return *this;
}

JsonLine& JsonLine::fixed1(std::string_view n, double value) {
    name(n);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", value);
    body_ += buf;
    return *this;
}

JsonLine& JsonLine::flag(std::string_view n, bool value) {
    name(n);
    body_ += value ? "true" : "false";
    return *this;
}

JsonLine& JsonLine::strings(std::string_view n, const std::vector<std::string>& values) {
    name(n);
    body_ += '[';
    for (size_t i = 0; i < values.size(); ++i) {
        if (i) body_ += ',';
        body_ += json_string(values[i]);
    }
    body_ += ']';
    return *this;
}

}  // namespace dump
