// The sysop user list: the reachability score of each listed sysop, and the
// step that turns the raw list FIDOUSER.$$1 into FIDOUSER.LST.
//
// A raw line, as the listing step writes it ("%-40.40s%13.13s/%-6d%5d"):
//
//   columns  width  content
//    1-40     40    sysop name, "Last, First", left-justified, blank-padded
//   41-53     13    net text, right-justified: "zone:net" outside the own zone, else "net"
//   54         1    "/"
//   55-60      6    node number, left-justified, blank-padded
//   61-65      5    score, right-justified
//
// FIDOUSER.LST holds columns 1-60 of the best line of each name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "extsort.h"
#include "globals.h"

namespace tarvex {

// How likely the sysop is to be reached at this entry.  Ordinary nodes of
// the own zone in three-digit nets, fast modems and the flags CM, XP and WZ
// score high; MO, WK, WE and DA count against an entry.  Flags are found as
// plain substrings of `flag_text`, with regard to case.  `level` is 0 for an
// ordinary node (Pvt and Hold included) and 5 for a point; of `addr` only the
// zone and the net are read; `myzone` is -1 when the own zone is unknown.
// The baud share (baud / 8) is worked out in 32 bits, all the rest in 16-bit
// signed arithmetic.
int16_t how_likely(const std::string& flag_text, int16_t level, const Addr& addr, int16_t node, int32_t baud,
                   int16_t myzone);

// Order of raw lines (given without their line end), by four column keys:
// columns 1-41 ascending (the name), 61-65 descending (the score), 41-53
// descending (the net text), 55-60 ascending (the node field).  Column bytes
// compare as unsigned numbers, so upper case sorts before lower case.  A line
// shorter than a key's columns compares as if padded with blanks, the
// padding of every field of a raw line.  Returns <0, 0 or >0.
int compare_sysop_lines(std::string_view a, std::string_view b);

// The same order as a key of sysop_key_width bytes compared as unsigned
// bytes: the four keys' columns in turn, blank where the line is short, the
// bytes of a descending key inverted.
inline constexpr size_t sysop_key_width = 41 + 5 + 13 + 6;
void sysop_line_key(std::string_view line, unsigned char* key);

// Sorts FIDOUSER.$$1 (in the current directory), writes the first line of
// each name to FIDOUSER.LST and deletes FIDOUSER.$$1, reporting progress on
// standard output.  When FIDOUSER.$$1 cannot be read back, or FIDOUSER.LST
// cannot be created, it says so, leaves FIDOUSER.$$1 in place and returns
// true: the run goes on as for any other output that cannot be made.  When
// the sort fails or FIDOUSER.$$1 cannot be read to its end, it says so and
// returns false: the run has not done what it was asked.  `sort_opts` sets
// the sort's memory budget.
//
// With a publisher, both files are temporaries of the run instead: the raw
// list is the scratch file it made for FIDOUSER.$$1, FIDOUSER.LST is made
// through it (and published with the rest of the run), and every file of
// the sort is one of its temporaries, so that no way out leaves one.
//
// `fed`, when given, is the sort begun by start_names_sort while the run
// wrote FIDOUSER.$$1; only the rest of the sort is left for do_names.
class Publisher;
bool do_names(const SortOptions& sort_opts = {}, Publisher* pub = nullptr, SortFeed* fed = nullptr);

// Begins do_names' sort of FIDOUSER.$$1 while `raw`, open, is written: the
// sort sees every byte written to it.  The same options and publisher as
// for do_names.
std::unique_ptr<SortFeed> start_names_sort(OutFile& raw, const SortOptions& sort_opts, Publisher* pub);

}  // namespace tarvex
