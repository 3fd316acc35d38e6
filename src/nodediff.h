// Applies a nodediff: the weekly editing script that turns last week's
// nodelist into this week's.  Its first line is a copy of the first line of
// the list it applies to; every further line is a command:
//
//   Ann   the next nn lines of the diff are added to the new list
//   Cnn   the next nn lines of the old list are copied
//   Dnn   the next nn lines of the old list are deleted
//
// nn is a decimal number of any width.  The commands run over the old list
// from its first line on, and must account for every one of its lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

// The lines of a DOS text: everything before the first Ctrl-Z, split at line
// feeds, a carriage return directly before a line feed dropped.  A last line
// without a line feed counts when it holds anything.
std::vector<std::string_view> text_lines(std::string_view file);

struct DiffResult {
    bool ok = false;
    std::string list;    // the new list, CR LF line ends, a final Ctrl-Z when the diff had one
    std::string reason;  // why the diff does not apply
    uint16_t crc = 0;    // the new list's CRC, checked against its first line
};

// Applies `diff` to `old_list` (both as read from their files).  `old_name`
// is the old list's name, for the reasons.  The result passes only when
// the new list's first line carries a CRC and its contents give that CRC.
DiffResult apply_nodediff(std::string_view old_list, std::string_view diff, const std::string& old_name);

}  // namespace tarvex
