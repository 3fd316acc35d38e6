#include "report.h"

#include <cstdio>

namespace tarvex {

namespace {

// The counters are 32-bit: a nodelist of the 1990s already had more entries
// than a 16-bit count can show.  The differences are taken modulo 2^32 so
// that no counter value can make the arithmetic undefined.
int32_t minus(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

}  // namespace

void size_report(const Counters& count) {
    int32_t open = minus(minus(count.nnodes, count.ndown), count.nredirect);
    int32_t independent = open;
    for (int32_t coordinators : {count.nzones, count.nregions, count.nnets, count.nhubs})
        independent = minus(independent, coordinators);

    // Every label is padded to 29 characters so that the "=" signs of all
    // value lines stand in column 30.
    std::printf("Network Size Report:\n\n");
    std::printf("Total Nodes Processed        = %ld\n", static_cast<long>(count.nnodes));
    std::printf("Nodes Deleted (Down)         = %ld\n", static_cast<long>(count.ndown));
    std::printf("Nodes ReDirected to Host/Hub = %ld\n", static_cast<long>(count.nredirect));
    std::printf("---------------------------------------\n");
    std::printf("Total Nodes Open for mail    = %ld\n", static_cast<long>(open));
    std::printf("Zone Coordinators Listed     = %ld\n", static_cast<long>(count.nzones));
    std::printf("Regional Coordinators Listed = %ld\n", static_cast<long>(count.nregions));
    std::printf("Network Coordinators Listed  = %ld\n", static_cast<long>(count.nnets));
    std::printf("Hub Coordinators Listed      = %ld\n", static_cast<long>(count.nhubs));
    std::printf("=======================================\n");
    std::printf("Total Independent Nodes      = %ld\n\n", static_cast<long>(independent));
}

}  // namespace tarvex
