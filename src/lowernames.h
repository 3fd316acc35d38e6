// Other spellings of the output names.  Readers on Unix open the node files
// under the names they were written for: some in upper case, some all in
// lower case, some with an upper-case base name and a lower-case extension.
// With `lowernames` every published output also answers to those spellings,
// through symbolic links beside it.
#pragma once

#include <string>
#include <vector>

namespace tarvex {

// The spellings of a file name that readers open besides the name itself:
// the whole name in lower case, and the base name in upper case with the
// extension (from the last dot) in lower case.  Spellings equal to the name,
// or to each other, are given once or not at all.
std::vector<std::string> reader_spellings(const std::string& name);

// For every file in `published` (a path; the links go into its directory),
// makes each of its reader spellings a symbolic link to it by its name alone.
// A spelling that already opens that file is left as it is, so a second run
// changes nothing.  Anything else of such a name (a file of the sysop's, a
// link that leads elsewhere) is left alone with a warning on standard error,
// as is a link that cannot be made.
void make_reader_links(const std::vector<std::string>& published);

}  // namespace tarvex
