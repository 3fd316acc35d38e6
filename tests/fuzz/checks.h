// The checks behind the fuzz targets.  Each takes one input, runs it through
// the program or the index library, and describes every rule the outcome
// breaks; an empty result means the input was handled soundly.  The libFuzzer
// entry points abort on a non-empty result; the replay test runs the same
// checks over the kept inputs of tests/fuzz/corpus without libFuzzer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

struct Outcome {
    bool skipped = false;  // the input was not run (it would leave the work directory)
    std::string problems;  // one line per broken rule; empty when sound
};

// A whole run of the program over the input as its only nodelist, with a
// fixed configuration that turns every output on.
Outcome check_nodelist(const uint8_t* data, size_t size);

// A whole run of the program with the input as its configuration file, over
// a fixed small nodelist.
Outcome check_config(const uint8_t* data, size_t size);

// A sequence of insertions into a new index file, decoded from the input,
// checked against a model of the keys the library must accept.
Outcome check_index(const uint8_t* data, size_t size);

// A set of node files decoded from the input, read by every command of
// tarvex-dump in this process.
Outcome check_dump(const uint8_t* data, size_t size);

// ---- Shared by the checks ----

// While it lives, the work directory of this process (made at the first
// use) is the working directory; every file the checks and the program write
// lands there.  The previous working directory comes back afterwards, so
// that relative paths given to libFuzzer keep their meaning.
class InWorkDir {
public:
    InWorkDir();
    ~InWorkDir();
    InWorkDir(const InWorkDir&) = delete;
    InWorkDir& operator=(const InWorkDir&) = delete;

private:
    int previous_;
};

// Removes every file of the work directory whose name is not in `keep`.
void clear_work_dir(const std::vector<std::string>& keep);

void write_file(const std::string& name, const uint8_t* data, size_t size);
void write_file(const std::string& name, const std::string& text);
bool read_file(const std::string& name, std::string* out);
bool file_exists(const std::string& name);

// Runs the program in this process with the given arguments (argv[0]
// excluded), its console output going to a file without a name and its
// banner nowhere.  Returns its exit status; should the program end the
// process instead, the tail of its console output is printed on stderr
// first.  The index library's state is reset afterwards.
int run_program(const std::vector<std::string>& args);

// The console output of the last run.
std::string console_text();

// The rules that every set of outputs must keep: index files that pass the
// checker and refer only to records of NODEX.DAT, node files made of whole
// records, and as many NODELIST.DAT and NODELIST.SYS records as NODELIST.IDX
// pairs.  Outputs that are absent are not checked; `expect` names those
// that must exist.
std::string check_outputs(const std::vector<std::string>& expect);

// Names every temporary file of a run left in the work directory (the raw
// sysop list included): a run, complete or not, leaves none.
std::string check_no_temporaries();

}  // namespace fuzz
