// Writers of the four text outputs: the NODELIST.BBS extract, the paged
// MATRIX.PRN (130 columns) and MATRIX.TXT (79 columns) board listings, and
// the raw sysop list FIDOUSER.$$1.  All of them are DOS text: line ends go
// out as CR LF and a form feed as the single byte 0x0C.
//
// The paging state of both MATRIX listings lives in ListingState for the
// whole run: counters go on across nodelist files, headings are replaced at
// every file started at top level.  A listing whose file is not open is
// skipped by every function here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "globals.h"
#include "outfile.h"

namespace tarvex {

// Line counter of a listing on which no entry line has been written yet.
inline constexpr int16_t nothing_listed = 100;
// Longest page heading.
inline constexpr size_t max_heading = 255;

// Derives both page headings from the first line of a file started at top
// level, as read (its line end may be present or not).  The text from the
// line's last colon on becomes "-- Page"; the MATRIX.TXT heading is the line
// from its fourth character on, the MATRIX.PRN heading the same behind
// "Bulletin Board Listing from ".  A line without colon, or "" for an empty
// file, gives empty headings.  Each heading keeps at most its first 255
// characters; a zero byte ends the line.
void derive_headings(ListingState& st, std::string_view first_line);

// At the start of a top-level file of kind 0: for each open listing, the
// next page number and "<heading> <page>" followed by an empty line.  No
// form feed, no column titles; the line counters stay as they are.
void write_first_page_headings(ListingState& st, OutFile& prn, OutFile& txt);

// A ";A" comment line of a kind-0 file (the line as read): its text from the
// third character on, line end included, goes to each open listing that has
// listed nothing yet.  Any other line is ignored.
void copy_opening_comment(const ListingState& st, OutFile& prn, OutFile& txt, std::string_view line);

// A page heading of MATRIX.PRN (`prn` true) or MATRIX.TXT: a form feed line
// unless it is the listing's first heading, the heading with the next page
// number, the column titles.  Sets the listing's line counter to 4.
void header(ListingState& st, OutFile& f, bool prn);

// The entry's lines in MATRIX.PRN, then MATRIX.TXT, each starting a new page
// first when its counter reaches 60, or 40 for a zone, region or host entry.
// Both show the phone as listed.  A redirected entry is not listed; the
// caller calls this only for kind-0 files.
void write_matrix_lines(ListingState& st, OutFile& prn, OutFile& txt, const NodeEntry& e);

// The NODELIST.BBS line "<keyword><number> <cost> <baud> <name> <phone>
// <city>".  With F_NODASH every '-' is first removed from e.phone, in the
// entry itself, so the node files written after this line get the short
// phone too.  Nothing happens (not even the dash removal) when `bbs` is not
// open.
void write_bbs_line(OutFile& bbs, NodeEntry& e, const Config& cfg);
// The same for an entry whose phone has lost its dashes already and whose
// names have had their underscores made blanks: NODELIST.BBS shows them as
// listed again.  The line they come from holds no white space once it is
// cleaned, so every blank of a name was an underscore.
void write_bbs_line_converted(OutFile& bbs, const NodeEntry& e);
// The dash removal of write_bbs_line alone, for a line written elsewhere.
void drop_phone_dashes(const OutFile& bbs, NodeEntry& e, const Config& cfg);

// The FIDOUSER.$$1 line of a sysop: `key` (the SYSOP.NDX key) in columns 1
// to 40, the address right-aligned in 41 to 53 ("zone:net" when the own zone
// is known and the entry's zone differs, else the net), '/', the node
// left-aligned in 55 to 60, `likely` right-aligned in 61 to 65.  The sort
// that turns this file into FIDOUSER.LST relies on these columns.
void write_user_line(OutFile& user, const std::string& key, const NodeEntry& e, const Addr& a,
                     const Config& cfg, int16_t likely);

}  // namespace tarvex
