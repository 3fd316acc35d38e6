// The Version 7 node file and the keys of its two indexes, written on a lane
// of their own (see lane.h) while the line processor goes on: NODEX.DAT gets
// each entry's record, and the helpers that write NODEX.NDX and SYSOP.NDX
// get its keys, sysop keys that were sent before left out.  The line
// processor gathers each record's parts and works out where it begins, the
// item of its keys.
//
// The lane also keeps the set of address keys that tells which ones
// NODEX.NDX refuses, and prints those refusals; so that they come among the
// progress lines as in place, the line processor hands it everything it
// prints to standard output while the lane runs (console_text).
//
// Only for the run whose indexes are written by helpers and that writes no
// Version 7+ files; any other writes these in place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "globals.h"
#include "lane.h"
#include "nodex.h"

namespace tarvex {

// One entry's share of the Version 7 files.
struct RecordEntry {
    // Printed on standard output before the rest, when `print`.
    bool print = false;
    std::string text;
    // NODEX.DAT gets the record built of `parts`.
    bool record = false;
    NodexParts parts;
    // NODEX.NDX gets the first `key_len` bytes of `key` (0: no key).
    int key_len = 0;
    unsigned char key[8] = {};
    // SYSOP.NDX gets the key of the sysop name, unless it surely holds it
    // already: the name is the one in the record's parts when
    // `sysop_in_parts`, else `sysop_name`.
    bool sysop = false;
    bool sysop_in_parts = false;
    std::string sysop_name;
    // The item of both keys: where the entry's record begins, or the file's
    // last one.
    int32_t item = 0;

    void clear() {
        print = record = sysop = false;
        key_len = 0;
    }
    bool empty() const { return !print && !record && key_len == 0 && !sysop; }
};

class RecordWriter : public Lane<RecordEntry> {
public:
    explicit RecordWriter(Run& run);
    ~RecordWriter() override { stop(); }

    // The size NODEX.DAT has once every record handed over is written: where
    // the next record begins.  The line processor's own count.
    int64_t size() const { return size_; }
    void grow(size_t record_size) { size_ += static_cast<int64_t>(record_size); }

    void settle() override { drain(); }

private:
    void write(int t, const RecordEntry& r) override;
    void throw_failures(bool on) override;

    Run& run_;
    int64_t size_;  // the main thread's
    // The key of the sysop name, its storage kept; the writer's thread's,
    // apart from `size_`.
    alignas(64) std::string key_;
};

// Starts the writer when the run writes NODEX.DAT with both index files in
// helpers (or no SYSOP.NDX) and no Version 7+ files, and a thread can be made.
void start_record_writer(Run& run);
// Everything written and handed to the helpers (a failure ends the run), the
// thread gone.
void finish_record_writer(Run& run);

// Prints `text` on standard output now, or through the record writer when
// it runs.
void console_text(Run& run, std::string_view text);

}  // namespace tarvex
