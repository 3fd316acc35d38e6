// The nodelist line processor: reads one nodelist file line by line, turns
// every entry line into a NodeEntry, tracks the zone, region, net and hub it
// belongs to, drops or redirects entries without a usable phone, applies the
// overrides and hands the entry to every open output.  Extra nodelist files
// are merged into the own zone when the main list leaves it.
#pragma once

#include <string>

#include "globals.h"

namespace tarvex {

// State of one nodelist file while it is read; a merged file has its own,
// and the state of the file that merges it is resumed afterwards.
struct FileState {
    int16_t kind = 0;
    std::string name;
    Addr addr;
    int16_t last_level = 0;
    // The node a Point line belongs to: field 2 of the latest entry line
    // that is no Point line (Down lines too, kept or dropped), 0 after a
    // Zone, Region or Host line and before any entry.
    int16_t boss = 0;
    int16_t gate_state = -1;
    bool saved = false;  // a zone, region, host, hub or point line has been kept
    std::string saved_phone, saved_flag_text;  // at most 29 characters each
    int32_t saved_baud = 0;
    int16_t saved_cost = 0;
    int32_t record_offset = -1;  // -1: no NODEX.DAT record written from this file yet
    // The Version 7+ position: the Region line the entry sits under (0
    // directly under a Zone line) and the Hub line (0 under a Host, Region
    // or Zone line).  Unlike `addr`, a Zone line does not set the region.
    uint16_t v7_region = 0, v7_hub = 0;
    // The index keys of the record being written, their storage kept from
    // record to record.
    std::string v7_sysop_key, v7_phone_key;

    // A zone, region, host or hub line whose number is outside 0 to 32767
    // takes its segment with it, up to the next line at its level or above:
    // otherwise its entries would land on the addresses of another net.
    struct DroppedSegment {
        int16_t level = 0;  // 0: none being dropped
        long line = 0;      // line number of the coordinator line
        std::string keyword, number;
        long entries = 0;   // entry lines dropped with it
    } dropped;
};

// Processes the file that run.cfg.fn designates; `top` is true for a file
// started by the driver, false for a merged one.  On return fn designates
// the entry after the last file processed (or none).
void process_file(Run& run, bool top);

// What the line processor decided for one entry line; exposed for tests.
enum class LineKind { Comment, Dropped, Entry };

}  // namespace tarvex
