// The outputs made from each entry alone, written on a lane of their own
// (see lane.h) while the line processor goes on: NODELIST.BBS, NODELIST.DAT,
// NODELIST.SYS with NODELIST.IDX, MATRIX.PRN and MATRIX.TXT, and the raw
// sysop list FIDOUSER.$$1 (with the sort it feeds).  Nothing else of the
// run reads them or the listing pages until they are closed; the lane
// gets copies of the entries.  When node files and listings are both
// written, the listings have a thread of their own.
#pragma once

#include <cstdint>
#include <string>

#include "globals.h"
#include "lane.h"

namespace tarvex {

// One piece of work for the thread, in list order.
struct SideEntry {
    enum Kind : uint8_t { entry, headings, comment } kind = entry;
    // entry: the node files (NODELIST.BBS and the Version 6 and 5 files)
    // and/or the listings get the entry.  With node files its names have
    // their underscores made blanks already.
    bool node_files = false, listed = false;
    // and the raw sysop list a line (under the key of its sysop name).
    bool user_line = false;
    NodeEntry e;
    Addr a;
    // headings: the first line of a file started at top level, and the
    // file's kind; comment: the comment line as read.
    std::string text;
    int16_t list_kind = 0;
};

// Writes one piece of work into the run's files, as the line processor did
// in place (defined beside it): into the node files and the raw sysop list
// (`node_part`), and/or into the listings (`listing_part`).
// `key` is the calling thread's own storage for the sysop key.
void write_side_entry(Run& run, const SideEntry& s, bool node_part, bool listing_part, std::string& key);

class SideWriter : public Lane<SideEntry> {
public:
    // `split`: the listings are written on a second thread.
    SideWriter(Run& run, bool split) : Lane(split ? 2 : 1), run_(run), split_(split) {}
    ~SideWriter() override { stop(); }

private:
    void write(int t, const SideEntry& s) override {
        write_side_entry(run_, s, !split_ || t == 0, !split_ || t == 1, key_);
    }
    void throw_failures(bool on) override;

    Run& run_;
    const bool split_;
    // The sysop key, changed on the thread of the node files: apart from
    // what both threads read for every piece.
    alignas(64) std::string key_;
};

// Starts the writer when any of its files is open and a thread can be made;
// otherwise the line processor writes them in place.
void start_side_writer(Run& run);
// Everything written (a failure ends the run), the thread gone.
void finish_side_writer(Run& run);

}  // namespace tarvex
