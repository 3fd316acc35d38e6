// An input file made by the run itself (a list unpacked from an archive, a
// list built from a nodediff) is written under a temporary name and renamed
// to its own name only once it is complete, so that a run stopped half-way
// never leaves a partial NODELIST.nnn that a later run would take for whole.
// The temporary name is ".tarvex-in.<NAME>.<process id>": hidden, never of
// the NODELIST.nnn form the nodelist search looks for, and told apart from
// the temporary names of the outputs by its "-in" part.
//
// In a run the file is a temporary of the run's publisher while it exists,
// so that an exit or a stopping signal removes it too, and the next run
// removes it when the process was killed outright.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace tarvex {

class Publisher;

class TempInput {
public:
    // `name` is the final name, in the current directory or with a path.
    // With a publisher (which holds its directory's lock) the name is
    // relative to the publisher's directory too: in a run both are the
    // current directory.
    explicit TempInput(std::string name, Publisher* pub = nullptr);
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
    Publisher* pub_;
    FILE* f_ = nullptr;
    bool failed_ = false, committed_ = false;
};

// Writes a whole input file through a temporary name; false (with errno)
// on failure, nothing then left behind.
bool write_input_file(const std::string& name, std::string_view bytes, Publisher* pub = nullptr);

}  // namespace tarvex
