// The network size report.
#include "report.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace tarvex {
namespace {

// Only one capture of standard output can be active at a time, so this must not be called while
// another is running.
std::string report_of(const Counters& c) {
    testing::internal::CaptureStdout();
    size_report(c);
    return testing::internal::GetCapturedStdout();
}

// The arguments follow the order of the report's lines. They all have the same type, so two
// swapped ones would still compile.
Counters counters(int32_t nodes, int32_t down, int32_t redirect, int32_t zones, int32_t regions, int32_t nets,
                  int32_t hubs) {
    Counters c;
    c.nnodes = nodes;
    c.ndown = down;
    c.nredirect = redirect;
    c.nzones = zones;
    c.nregions = regions;
    c.nnets = nets;
    c.nhubs = hubs;
    return c;
}

// The report written out in full, labels and rules as the operator sees them.
std::string expected_report(long nodes, long down, long redirect, long open, long zones, long regions, long nets,
                            long hubs, long independent) {
    // The open and independent figures are passed in, not worked out here, so an error in the
    // report's arithmetic cannot be repeated in the expected text.
    std::ostringstream s;
    s << "Network Size Report:\n\n"
      << "Total Nodes Processed        = " << nodes << "\n"
      << "Nodes Deleted (Down)         = " << down << "\n"
      << "Nodes ReDirected to Host/Hub = " << redirect << "\n"
      << "---------------------------------------\n"
      << "Total Nodes Open for mail    = " << open << "\n"
      << "Zone Coordinators Listed     = " << zones << "\n"
      << "Regional Coordinators Listed = " << regions << "\n"
      << "Network Coordinators Listed  = " << nets << "\n"
      << "Hub Coordinators Listed      = " << hubs << "\n"
      << "=======================================\n"
      << "Total Independent Nodes      = " << independent << "\n\n";
    return s.str();
}

TEST(Report, Figures) {
    struct Case {
        const char* what;
        Counters c;
        // Worked out by hand for each case. The last one goes below zero: 3 - 3 - 0 = 0 open, then
        // 0 - 1 - 1 - 1 - 0 = -3, because dropped coordinators still count as coordinators and the
        // result is not held at 0.
        long open, independent;
    } cases[] = {
        // 100 - 5 - 3 = 92 open; 92 - 1 - 2 - 10 - 4 = 75 independent.
        {"small network", counters(100, 5, 3, 1, 2, 10, 4), 92, 75},
        {"empty nodelist", counters(0, 0, 0, 0, 0, 0, 0), 0, 0},
        // Beyond 16 bits: 70000 - 1000 - 2000 = 67000 open,
        // 67000 - 6 - 40 - 1200 - 800 = 64954 independent.
        {"more lines than 32767", counters(70000, 1000, 2000, 6, 40, 1200, 800), 67000, 64954},
        // Only coordinators, all of them dropped: nothing is open.
        {"every entry down", counters(3, 3, 0, 1, 1, 1, 0), 0, -3},
    };
    for (const Case& k : cases) {
        const Counters& c = k.c;
        EXPECT_EQ(report_of(c), expected_report(c.nnodes, c.ndown, c.nredirect, k.open, c.nzones, c.nregions, c.nnets,
                                                c.nhubs, k.independent))
            << k.what;
    }
}

TEST(Report, LayoutLinesUp) {
    std::istringstream lines(report_of(counters(40000, 5, 3, 1, 2, 10, 4)));
    std::string line;
    int value_lines = 0, rules = 0;
    while (std::getline(lines, line)) {
        // The blanks around the sign keep the rule made of "=" out of this branch. The heading and
        // the empty lines match neither branch.
        if (line.find(" = ") != std::string::npos) {
            // find counts from 0, so column 30 is index 29.
            EXPECT_EQ(line.find('='), 29u) << line;  // every "=" in column 30
            ++value_lines;
        } else if (!line.empty() && line.find_first_not_of(line[0]) == std::string::npos) {
            EXPECT_EQ(line.size(), 39u) << line;
            EXPECT_TRUE(line[0] == '-' || line[0] == '=') << line;
            ++rules;
        }
    }
    // Without these totals the test would pass on an empty report, as the checks in the loop would
    // never run.
    EXPECT_EQ(value_lines, 9);
    EXPECT_EQ(rules, 2);
}

}  // namespace
}  // namespace tarvex
