// The network size report printed at the end of a run.
#pragma once

#include "globals.h"

namespace tarvex {

// Prints the counters of the run, the systems open for mail (entries less
// those dropped or redirected) and the independent nodes among them (open
// systems that are no coordinator) on standard output.
void size_report(const Counters& count);

}  // namespace tarvex
