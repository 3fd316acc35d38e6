// The program driver: banner, switches, run order, opening and closing of
// every output, completion message and exit status.
#pragma once

#include "globals.h"

namespace tarvex {

// The program's version, shown by the banner, --version and tarvex-dump.
inline constexpr char version[] = "1.01";

// Runs the whole program; returns the exit status of a complete run.
// Fatal conditions end the process with status 1 from where they occur.
int tarvex_main(int argc, char** argv);

// Opens every output that the option word selects; ends the program when
// NODELIST.BBS cannot be opened.
void open_outfiles(Run& run);

// Closes the outputs in their fixed order.
void close_outfiles(Run& run);

}  // namespace tarvex
