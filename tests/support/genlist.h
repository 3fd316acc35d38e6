// The project's own generator of nodelists, for tests and benchmarks: zones,
// regions, nets with hubs, Pvt, Hold and Down entries and points, the way a
// weekly list is laid out.  The same options give the same bytes on every
// machine.
#pragma once

#include <cstdint>
#include <string>

namespace genlist {

struct Options {
    uint64_t seed = 1;
    long entries = 1000;  // entry lines, exactly; comment lines are extra
    int zones = 6;
    bool points = true;   // Point lines under some nodes
    // Sysop, board and city names of every length from 1 to 60 characters
    // (beyond the 49 a field keeps and the 50 of a sysop key), some with
    // bytes above 0x7F, some repeated in another case.
    bool long_names = true;
    int day = 50;         // the header's day number
};

// A whole list: DOS line ends, a final Ctrl-Z.
std::string nodelist(const Options& opt);

}  // namespace genlist
