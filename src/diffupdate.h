// The weekly update of the `diffupdate` verb, run in the current (the
// nodelist's) directory before the newest list is chosen: every archive of a list or a
// diff not yet unpacked is unpacked, then the nodediffs that follow the
// newest list are applied one after the other, each result checked against
// the CRC of its own first line and written as NODELIST.nnn.
#pragma once

namespace tarvex {

class Publisher;

// `today` is the day number (1..366) that chooses the list to start from.
// Prints one line per archive unpacked and per diff applied on standard
// output; every diff or archive that could not be used gets one message on
// standard error and is left as it is.  The files being written are
// temporaries of `pub` (when given) until they are complete.
void diff_update(int today, Publisher* pub);

}  // namespace tarvex
