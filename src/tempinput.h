// An input file made by the run itself (a list unpacked from an archive, a
// list built from a nodediff) is written under a temporary name and renamed
// to its own name only once it is complete, so that a run stopped half-way
// never leaves a partial NODELIST.nnn that a later run would take for whole.
// The temporary name is ".tarvex-in.<NAME>.<process id>": hidden, never of
// the NODELIST.nnn form the nodelist search looks for, and told apart from
// the temporary names of the outputs by its "-in" part.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace tarvex {

class TempInput {
public:
    // `name` is the final name, in the current directory or with a path.
    explicit TempInput(std::string name);
    TempInput(const TempInput&) = delete;
    TempInput& operator=(const TempInput&) = delete;
    // Removes the temporary file unless it was committed.
    ~TempInput();

    // Creates the temporary file; false (with errno) when it cannot be.
    bool open();
    bool write(std::string_view bytes);
    // Closes the file and renames it to the final name; false (with errno)
    // on any write, close or rename error, the temporary file then removed.
    bool commit();

    const std::string& temp_name() const { return temp_; }

private:
    void abandon();

    std::string name_, temp_;
    FILE* f_ = nullptr;
    bool failed_ = false, committed_ = false;
};

// Writes a whole input file through a temporary name; false (with errno)
// on failure, nothing then left behind.
bool write_input_file(const std::string& name, std::string_view bytes);

}  // namespace tarvex
