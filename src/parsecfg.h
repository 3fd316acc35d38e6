// The configuration file reader: verbs that select outputs and options, the
// own address and country, extra nodelist files, the baud cap, the update
// command, included files, and the statements that fill the override tables.
#pragma once

#include <string>

#include "globals.h"

namespace tarvex {

// Reads one configuration file into `cfg`.  `listed_file` and
// `private_file` are the /m and /p files of the command line as typed (null
// when absent); they join the list of nodelist files only when the file
// opens.  False when the file could not be opened.
bool parse_config(Config& cfg, std::string path, const std::string* listed_file, const std::string* private_file);

// Position of the first character that is neither a blank nor a tab.
const char* skip(const char* p);

}  // namespace tarvex
