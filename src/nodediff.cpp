/*
 * Rebuilds a list from an old one and an edit script, then accepts it only if its checksum agrees.
 * Both inputs are split into views of their lines, and one pass over the script moves two cursors,
 * one in the script and one in the old list, while output lines are appended. The first problem
 * ends the run with a reason. The views point into the caller's buffers, which must outlive them.
 */
#include "nodediff.h"

#include <cstdio>
#include <optional>

#include "listcrc.h"
#include "misc.h"

namespace tarvex {

std::vector<std::string_view> text_lines(std::string_view file) {
    std::string_view text = list_text(file);
    std::vector<std::string_view> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos) {
            lines.push_back(text.substr(pos));
            break;
        }
        // For an empty line at the very start, nl is 0 and text[nl - 1] would lie before the text;
        // nl > pos prevents that read. "A2\r\n" gives nl 3, end 2 and the line "A2".
        size_t end = nl > pos && text[nl - 1] == '\r' ? nl - 1 : nl;
        lines.push_back(text.substr(pos, end - pos));
        pos = nl + 1;
    }
    return lines;
}

namespace {

struct Command {
    char op;
    uint64_t count;
};

// "A", "C" or "D" and at least one digit, blanks allowed behind.  Counts too
// large for any list are held at a value that runs past every end.
std::optional<Command> parse_command(std::string_view line) {
    if (line.size() < 2 || (line[0] != 'A' && line[0] != 'C' && line[0] != 'D')) return std::nullopt;
    constexpr uint64_t kHuge = uint64_t{1} << 40;
    uint64_t count = 0;
    size_t i = 1;
    // Digits past the cap are still consumed but no longer multiplied in, so count stays below
    // about 1.1e13 and cannot wrap to a small, plausible number.
    for (; i < line.size() && is_digit(static_cast<unsigned char>(line[i])); ++i)
        if (count < kHuge) count = count * 10 + static_cast<uint64_t>(line[i] - '0');
    if (i == 1) return std::nullopt;
    for (; i < line.size(); ++i)
        if (!is_white(static_cast<unsigned char>(line[i]))) return std::nullopt;
    return Command{line[0], count};
}

std::string shown(std::string_view line) {
    constexpr size_t kShown = 40;
    return std::string(line.substr(0, kShown)) + (line.size() > kShown ? "..." : "");
}

}  // namespace

// On failure ok stays false, yet list may already hold partial or unverified output, so callers
// must test ok first.
DiffResult apply_nodediff(std::string_view old_list, std::string_view diff, const std::string& old_name) {
    DiffResult r;
    std::vector<std::string_view> old_lines = text_lines(old_list);
    std::vector<std::string_view> diff_lines = text_lines(diff);
    if (diff_lines.empty()) {
        r.reason = "the diff is empty";
        return r;
    }
    if (old_lines.empty() || diff_lines[0] != old_lines[0]) {
        r.reason = "its first line is not the first line of " + old_name;
        return r;
    }

    std::string& out = r.list;
    out.reserve(old_list.size() + diff.size());
    size_t old_pos = 0;
    for (size_t i = 1; i < diff_lines.size(); ++i) {
        std::string where = "line " + std::to_string(i + 1) + " of the diff";
        std::optional<Command> cmd = parse_command(diff_lines[i]);
        if (!cmd) {
            r.reason = where + ": unknown command '" + shown(diff_lines[i]) + "'";
            return r;
        }
        if (cmd->op == 'A') {
            // Counts the lines behind the command: with 5 diff lines and i at 2, A2 fits and A3 is
            // refused.
            if (cmd->count > diff_lines.size() - 1 - i) {
                r.reason = where + ": " + shown(diff_lines[i]) + " adds lines past the end of the diff";
                return r;
            }
            for (uint64_t k = 0; k < cmd->count; ++k) {
                // Advancing the outer index here keeps added text from being parsed as commands.
                out += diff_lines[++i];
                out += "\r\n";
            }
            continue;
        }
        // old_pos never exceeds the line count, so this subtraction cannot wrap.
        if (cmd->count > old_lines.size() - old_pos) {
            r.reason = where + ": " + shown(diff_lines[i]) + " runs past the end of " + old_name;
            return r;
        }
        if (cmd->op == 'C') {
            for (uint64_t k = 0; k < cmd->count; ++k) {
                out += old_lines[old_pos++];
                out += "\r\n";
            }
        } else {
            old_pos += cmd->count;
        }
    }
    if (old_pos != old_lines.size()) {
        size_t left = old_lines.size() - old_pos;
        r.reason = "its commands end " + std::to_string(left) + (left == 1 ? " line" : " lines") +
                   " before the end of " + old_name;
        return r;
    }
    // Splitting dropped the Ctrl-Z, so it is put back here.
    if (diff.find('\x1A') != std::string_view::npos) out += '\x1A';

    std::string_view text = list_text(out);
    // Without a line feed, find returns npos and substr takes the whole text.
    std::optional<uint16_t> stated = header_crc(text.substr(0, text.find('\n')));
    if (!stated) {
        r.reason = "the new list's first line carries no CRC to check it against";
        return r;
    }
    // The new list is DOS text throughout: one CRC covers both ways of
    // counting its line ends.
    r.crc = list_body_crc(text).raw;
    if (r.crc != *stated) {
        char msg[120];
        std::snprintf(msg, sizeof msg, "CRC mismatch: the new list's first line states %05u, its contents give %05u",
                      static_cast<unsigned>(*stated), static_cast<unsigned>(r.crc));
        r.reason = msg;
        return r;
    }
    r.ok = true;
    return r;
}

}  // namespace tarvex
