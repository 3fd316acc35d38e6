// The node files of one directory, read whole into memory.  Nothing is ever
// written: the tool only looks.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "cbcheck.h"
#include "nodexdat.h"

namespace dump {

// The names the compiler writes, in the order the tool reports on them;
// the Version 7+ files come last.
inline const std::vector<std::string> node_file_names = {"NODEX.DAT",    "NODEX.NDX",    "SYSOP.NDX",
                                                         "NODELIST.DAT", "NODELIST.SYS", "NODELIST.IDX",
                                                         "NODEX.DTP",    "NODEX.PDX"};

struct NodeDir {
    std::string dir;
    std::map<std::string, Bytes> files;  // by the name of node_file_names
    const Bytes* get(const std::string& name) const;
    // An index file with its control block decoded, made once and kept (a
    // test searches one file thousands of times); null with the reason when
    // the file is absent or too short.
    const cbt::index_image* index(const std::string& name, std::string* error) const;

    // Whether a NODEX.DAT record begins at `offset`, from the offsets of a
    // walk by the length fields made once.
    bool record_starts_at(int32_t offset) const;

private:
    mutable std::map<std::string, cbt::index_image> images_;
    mutable std::vector<int32_t> starts_;
    mutable bool walked_ = false;
};

// Reads a whole file; false with a reason (the system's) when it cannot be
// opened or read, a directory included.
bool read_whole(const std::string& path, Bytes* out, std::string* error);

// Reads those of `names` that are present in `dir`.  A file is found by its name, or
// else by the one directory entry that matches it without regard to case
// (the first in byte order when several do), since node files copied from
// DOS machines come in either case.  False with one reason per file that is
// present but cannot be read; `dir` that is no directory is one such reason.
bool load_node_dir(const std::string& dir, const std::vector<std::string>& names, NodeDir* out,
                   std::vector<std::string>* errors);

// The path of `name` in `dir` under the same rule; empty when absent.
std::string find_in_dir(const std::string& dir, const std::string& name);

}  // namespace dump
