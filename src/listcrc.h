// The check value of a weekly nodelist.  Its first line ends in
// "-- Day number nnn : ccccc", ccccc being the decimal CRC-16 (polynomial
// 0x1021, initial value 0, no reflection, no final xor) of every byte from
// the start of the second line up to the end of the text.  A list that was
// cut short by a broken transfer, or edited by hand, no longer matches.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace tarvex {

// CRC-16 of `bytes`, continuing from `crc`.
uint16_t crc16(std::string_view bytes, uint16_t crc = 0);

// The text of a list as the compiler reads it: everything before the first
// Ctrl-Z (a final Ctrl-Z is the DOS end-of-file mark, not part of the list).
std::string_view list_text(std::string_view file);

// The CRC a nodelist's first line carries ("Day number nnn : ccccc" at its
// end, blanks around the colon, ccccc at most 65535); none when the line has
// no such ending.  `first_line` may still hold its line end.
std::optional<uint16_t> header_crc(std::string_view first_line);

// The CRC of the list text behind its first line, over its bytes as they
// are (`raw`) and with every bare line feed counted as CR LF (`dos`): a list
// whose carriage returns were lost in a transfer to another system still
// checks, and so does one whose maker counted a stray bare line feed as it
// stands.
struct BodyCrc {
    uint16_t raw = 0, dos = 0;
    bool matches(uint16_t stated) const { return stated == raw || stated == dos; }
};
BodyCrc list_body_crc(std::string_view text);

// Both readings of a list body handed over in pieces of any size, as a file
// is read: the pieces together are the body, from the byte behind the first
// line's line feed.
class BodyCrcScan {
public:
    void add(std::string_view piece);
    BodyCrc crc() const { return BodyCrc{raw_, bare_line_feed_ ? dos_ : raw_}; }
    bool bare_line_feed() const { return bare_line_feed_; }

private:
    uint16_t raw_ = 0, dos_ = 0;  // dos_ is kept only from the first bare line feed on
    bool bare_line_feed_ = false;
    char prev_ = '\n';  // the byte before the body is the first line's line feed
};

// Checks the CRC of the nodelist file `name` when its first line carries
// one, and warns on standard error when the contents give another value.
// Returns false only for a mismatch; a file that cannot be read is left to
// the line processor to report.
bool check_list_crc(const std::string& name);

// The warning check_list_crc prints, or nothing.
std::string list_crc_warning(const std::string& name);

// The same check made beside the compile: start() reads the list on a
// thread of its own (checking a large list is a whole extra pass over it),
// report() waits for the result and prints the warning, behind the list's
// progress line like the run's other warnings.  A run that ends through
// exit() before report() still prints it as it ends.  A process forked
// meanwhile must leave by _exit.
class ListCrcCheck {
public:
    ListCrcCheck() = default;
    ListCrcCheck(const ListCrcCheck&) = delete;
    ListCrcCheck& operator=(const ListCrcCheck&) = delete;
    ~ListCrcCheck();

    void start(const std::string& name);
    void report();

private:
    std::thread thread_;
    std::string warning_;
    bool pending_ = false;
};

}  // namespace tarvex
