// In-place external merge sort of the lines of a text file.
//
// The file is read once and cut into runs: as many lines as fit in half
// the memory budget are sorted in memory and written to a temporary file,
// by a worker thread while the next run fills the other half.  The
// runs are then merged, at most `max_fan_in` at a time, until one stream is
// left; that last merge writes a temporary file that replaces the original
// by rename, so the original is never half written.  Temporary files are
// created next to the sorted file (same file system, so the rename cannot
// cross devices) and are removed on every path out, failure included.
//
// A line is every byte up to and including a line feed.  The comparator sees
// the line without its line end (the line feed and a carriage return right
// before it); the output holds each line's bytes exactly as read.  A last
// line without a line end is given `added_eol`, so it cannot run into the
// line that follows it once sorted.  The sort is stable: lines that compare
// equal keep their input order.
//
// Memory stays within the budget, except that one line longer than the
// budget is held whole while it is merged (its run holds only that line).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tarvex {

// Three-way comparison of two lines: negative, zero or positive.
using LineCompare = std::function<int(std::string_view, std::string_view)>;

// An order given by a key of `width` bytes that `make` builds from a line
// (without its line end): lines go in the order of their keys compared as
// unsigned bytes.  Each line's key is made once for the cut into runs and
// once for each merge that reads it, never for a single comparison.
struct LineKey {
    size_t width;
    void (*make)(std::string_view line, unsigned char* key);
};

struct SortOptions {
    size_t memory_budget = size_t{8} << 20;
    size_t max_fan_in = 16;  // runs read at once by one merge; at least 2
    // Threads the last merge may use, for an order by keys: the key space
    // is cut into as many ranges, merged side by side.
    size_t merge_threads = 1;
    std::string added_eol = "\r\n";

    // The file's name in messages when the user knows it by another name
    // than its path (it is itself a temporary file); empty: the path.
    std::string shown_name;
    // Where the temporary files come from.  By default mkstemp makes them
    // and the sort alone deletes them; a caller that must delete them when
    // the process is ended from outside the sort (a signal) makes them
    // from the mkstemp template, returning a descriptor or -1 with errno,
    // and is told of each one that is gone or has become the sorted file.
    std::function<int(std::string& tmpl)> make_temp;
    std::function<void(const std::string& name)> temp_gone;
};

enum class SortFailure {
    none,
    open_input,  // the file to sort cannot be opened
    read,        // reading the file or a run failed
    temp,        // a temporary file cannot be created
    write,       // writing a temporary file failed (disk full, for instance)
    replace,     // the sorted file cannot take the original's place
    memory,      // an allocation failed
};

struct SortResult {
    bool ok = false;
    SortFailure failure = SortFailure::none;
    int err = 0;          // errno of the failing call, 0 when there is none
    std::string message;  // what failed, for the caller's message

    uint64_t lines = 0;
    size_t runs = 0;          // sorted runs cut from the input
    size_t merge_passes = 0;  // passes over the data, the last one included; 0: sorted in memory
};

// The sorted lines, as the bytes the sorted file would hold, given by
// SortFeed::finish(SortedLines&) instead of that file: from memory, when
// every line is there, or merged from the runs as they are read, in key
// ranges that follow one another and may be read side by side.  They last
// as long as the feed.
class SortedLines {
public:
    SortedLines();
    ~SortedLines();
    SortedLines(const SortedLines&) = delete;
    SortedLines& operator=(const SortedLines&) = delete;

    // False: the lines are in the sorted file instead.
    bool held() const { return src_ != nullptr; }
    // The ranges, in the lines' order: their bytes one after the other are
    // those of the sorted file.
    size_t ranges() const;
    // Copies up to n of the next bytes of `range` to buf: how many, 0 at
    // its end.  Each range may be read by a thread of its own.
    size_t read(size_t range, char* buf, size_t n);
    // Once `range` has ended: what failed while it was read (a run that
    // could not be read, as a sort would report it), or null.
    const SortResult* failure(size_t range) const;

    struct Source;

private:
    friend class SortFeed;
    std::unique_ptr<Source> src_;
};

// The sort of a file begun while the file is written: each piece of it is
// fed as it is written, in order, and the lines are cut into sorted runs
// meanwhile, a worker thread sorting and writing one run while the next
// fills.  Once the file is complete and closed, finish() completes the sort
// in place, with the result sort_lines_in_place gives; when anything went
// wrong while the pieces came, it sorts the file anew with
// sort_lines_in_place, whose failure, if any, is the one reported.
// Temporary files come from `opts` as for sort_lines_in_place.
class SortFeed {
public:
    SortFeed(std::string path, const LineKey& key, SortOptions opts);
    ~SortFeed();
    SortFeed(const SortFeed&) = delete;
    SortFeed& operator=(const SortFeed&) = delete;

    void feed(const char* data, size_t n);
    SortResult finish();
    // As finish(), except that the sorted file is not written when the
    // lines can be given from memory (every line still in the two arenas)
    // or merged as they are read (an order by keys, runs that one merge
    // takes and that can be cut into ranges): the file then stays as it was
    // written, and `lines` gives the sorted lines.  Otherwise `lines` stays
    // empty and the file is sorted in place.
    SortResult finish(SortedLines& lines);
    // Starts finish(SortedLines&) on a thread of its own once the file is
    // complete and closed, so that the sort goes on while the caller does
    // other work; the caller's finish(SortedLines&) then waits for it and
    // gives its result.  Without a thread nothing starts here.  After it
    // only finish(SortedLines&) may be called.
    void finish_in_background();

private:
    void give_up();
    SortResult finish_here(SortedLines& lines);

    struct State;
    std::unique_ptr<State> st_;
};

// Sorts the lines of the file at `path` in place.  On failure the file is
// left as it was and no temporary file remains.
SortResult sort_lines_in_place(const std::string& path, const LineCompare& cmp, const SortOptions& opts = {});
// The same, in the order of a line key; the key bytes count in the budget.
SortResult sort_lines_in_place(const std::string& path, const LineKey& key, const SortOptions& opts = {});

}  // namespace tarvex
