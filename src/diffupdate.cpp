/*
 * Brings the newest list in the current directory up to date by following a chain of diffs.
 * Updater::run unpacks the archives, picks the starting list, loads the readable diffs into diffs_
 * and calls step until no diff fits. current_ and list_ describe the same list and change
 * together, since step finds the next diff by comparing its first line with that of list_.
 */
#include "diffupdate.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <vector>

#include "misc.h"
#include "nodediff.h"
#include "tempinput.h"
#include "unpack.h"

namespace tarvex {

namespace {

// Lists and diffs are read whole; nothing real comes near this size.
constexpr uint64_t kReadLimit = uint64_t{64} << 20;

bool is_regular(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> directory_names() {
    std::vector<std::string> names;
    DIR* d = ::opendir(".");
    // A directory that cannot be opened gives no names, so there is nothing to unpack or load.
    if (!d) return names;
    while (dirent* ent = ::readdir(d)) names.push_back(ent->d_name);
    ::closedir(d);
    // readdir promises no order; sorting makes the choice between names that differ only in case
    // repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

// NODELIST.<x><d><d> or NODEDIFF.<x><d><d> in any case, x a letter: the
// kind ("NODELIST" or "NODEDIFF"), else none.
const char* archive_kind(const std::string& name) {
    if (name.size() != 12 || name[8] != '.') return nullptr;
    unsigned char x = static_cast<unsigned char>(name[9]);
    if (ascii_upper(x) < 'A' || ascii_upper(x) > 'Z' || !is_digit(static_cast<unsigned char>(name[10])) ||
        !is_digit(static_cast<unsigned char>(name[11])))
        return nullptr;
    if (prefix_equal_nocase(name.c_str(), "NODELIST", 8)) return "NODELIST";
    if (prefix_equal_nocase(name.c_str(), "NODEDIFF", 8)) return "NODEDIFF";
    return nullptr;
}

// The day number of a NODEDIFF.ddd name (any case, 1 to 366), else 0.
int diff_day(const std::string& name) {
    int day = day_number_of(name.c_str(), "NODEDIFF");
    return day >= 1 && day <= 366 ? day : 0;
}

std::string day_name(const char* kind, int day) {
    char name[16];
    std::snprintf(name, sizeof name, "%s.%03d", kind, day);
    return name;
}

// Cutting after the first newline spares text_lines the rest of the file. The result is a view
// into `file` and lasts no longer than its bytes.
std::string_view first_line(std::string_view file) {
    std::vector<std::string_view> lines = text_lines(file.substr(0, file.find('\n') + 1));
    return lines.empty() ? std::string_view{} : lines[0];
}

void warn(const std::string& text) {
    // Flushed first, so that messages keep their place among the "Applied" lines when both streams
    // go to one terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", text.c_str());
}

struct Diff {
    std::string bytes;
    bool used = false;  // applied, refused, or its list already there
};

class Updater {
public:
    Updater(int today, Publisher* pub) : today_(today), pub_(pub) {}
    void run();

private:
    void unpack_all();
    void load_diffs();
    bool step();
    bool list_exists(int day) const { return is_regular(resolve_input(day_name("NODELIST", day))); }
    bool load_list(int day);

    int today_;
    Publisher* pub_;
    std::map<int, Diff> diffs_;
    int current_ = 0;
    std::string list_;  // the bytes of NODELIST.current_
};

void Updater::unpack_all() {
    for (const std::string& name : directory_names()) {
        const char* kind = archive_kind(name);
        if (kind && is_regular(name)) unpack_archive(name, kind, pub_);
    }
}

void Updater::load_diffs() {
    for (const std::string& name : directory_names()) {
        int day = diff_day(name);
        // The first readable name in sorted order gets the day: NODEDIFF.010 before nodediff.010,
        // as capitals sort first.
        if (!day || diffs_.count(day) || !is_regular(name)) continue;
        std::string why;
        std::optional<std::string> bytes = read_input(name, kReadLimit, why);
        if (!bytes) {
            warn(day_name("NODEDIFF", day) + " not applied: it cannot be read (" + why + ")");
            continue;
        }
        diffs_[day] = Diff{std::move(*bytes)};
    }
}

bool Updater::load_list(int day) {
    std::string why;
    std::optional<std::string> bytes = read_input(day_name("NODELIST", day), kReadLimit, why);
    if (!bytes) {
        warn(day_name("NODELIST", day) + " cannot be read for the update (" + why + ")");
        return false;
    }
    // Reached only after a successful read, so a failure leaves the previous list and its day in
    // place.
    current_ = day;
    list_ = std::move(*bytes);
    return true;
}

// Applies the diff that follows the current list, the nearest in day
// numbers when several claim its first line.  False when none follows.
bool Updater::step() {
    std::string_view head = first_line(list_);
    Diff* next = nullptr;
    int next_day = 0, best = 367;
    for (auto& [day, d] : diffs_) {
        // Days forward from the current list, wrapping at the year's end: from 362 to 3, -359 %
        // 366 is -359, and adding 366 gives 7. The result is 0 to 365, below the starting 367.
        int distance = ((day - current_) % 366 + 366) % 366;
        if (!d.used && first_line(d.bytes) == head && distance < best) {
            best = distance;
            next = &d;
            next_day = day;
        }
    }
    if (!next) return false;
    // Marked before anything can fail, so each call that returns true uses up one diff and the
    // loop in run must end.
    next->used = true;
    if (list_exists(next_day)) {
        // The existing list is taken over instead of being rebuilt. `head` points into the old
        // list_ and must not be used after this.
        load_list(next_day);
        return true;
    }

    std::string old_name = day_name("NODELIST", current_);
    std::string new_name = day_name("NODELIST", next_day);
    std::string diff_name = day_name("NODEDIFF", next_day);
    DiffResult r = apply_nodediff(list_, next->bytes, old_name);
    if (!r.ok) {
        warn(diff_name + " not applied to " + old_name + ": " + r.reason);
        // True although nothing was applied: list_ is unchanged, and another diff with the same
        // first line may still fit it.
        return true;
    }
    if (!write_input_file(new_name, r.list, pub_)) {
        warn(diff_name + " not applied: " + new_name + " cannot be written (" + std::strerror(errno) + ")");
        return true;
    }
    std::printf("Applied %s to %s giving %s (CRC %05u ok)\n", diff_name.c_str(), old_name.c_str(), new_name.c_str(),
                static_cast<unsigned>(r.crc));
    current_ = next_day;
    list_ = std::move(r.list);
    return true;
}

void Updater::run() {
    // Unpacking comes first so that its results are there for choose_nodelist and load_diffs.
    unpack_all();
    int start = choose_nodelist(get_nl_list("."), today_);
    if (!start || !load_list(start)) return;
    load_diffs();
    while (step()) {
    }
    for (auto& [day, d] : diffs_) {
        if (d.used || list_exists(day)) continue;
        warn(day_name("NODEDIFF", day) + " not applied: its first line is not the first line of " +
             day_name("NODELIST", current_) + ", the newest list");
    }
}

}  // namespace

void diff_update(int today, Publisher* pub) { Updater(today, pub).run(); }

}  // namespace tarvex
