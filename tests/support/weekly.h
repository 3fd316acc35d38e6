// The weekly cycle of a network, made in the tests: a small nodelist, the
// list of the following week made from it (entries changed, added and
// removed), and the nodediff between two lists.  Everything here is
// written independently of the program's own CRC and diff code, so that
// the tests compare the program against a second implementation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace weekly {

// CRC-16 (polynomial 0x1021, initial value 0), bit by bit.
uint16_t reference_crc(std::string_view bytes);

// The first line "<title> -- Day number ddd : ccccc" for a list whose lines
// behind the first are `body` (CR LF line ends, no Ctrl-Z).
std::string header_line(const std::string& title, int day, std::string_view body);

// A whole list: header, body lines, CR LF line ends and a final Ctrl-Z.
std::string make_list(const std::string& title, int day, const std::vector<std::string>& body_lines);

// A list of `entries` entries in one zone with regions, nets, hubs and
// some Pvt, Hold and Down nodes, made by genlist, its header's CRC right;
// the same seed gives the same list.
std::string generated_list(int day, int entries, unsigned seed);

// Next week's list: about one entry in `every` changed (baud or phone),
// removed or added, the header's day number and CRC renewed.  Works on any
// list whose body holds ordinary nodelist entries.
std::string next_week(const std::string& list, int new_day, unsigned seed, int every = 12);

// The lines of a DOS text up to its Ctrl-Z, without their line ends.
std::vector<std::string> lines_of(std::string_view text);

// A nodediff that turns `old_list` into `new_list` (any valid one, not the
// shortest), with a final Ctrl-Z when the new list has one.
std::string make_nodediff(const std::string& old_list, const std::string& new_list);

// One member of an archive made for a test.
struct Member {
    std::string name;
    std::string bytes;
    enum Type { file, symlink, directory } type = file;
};

// True when the tests were built with the archive library (and the program
// with unpacking).
bool archives_available();

// A ZIP archive of the members, made with the archive library's writer.
std::string zip_archive(const std::vector<Member>& members);

}  // namespace weekly
