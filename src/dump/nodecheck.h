// `tarvex-dump check`: every rule the node files of a directory must keep,
// each file on its own and the files against each other.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cbt.h"
#include "nodedir.h"

namespace dump {

struct FileReport {
    std::string file;
    std::vector<std::string> problems;  // one readable line each
    // Figures for the summary line, in order: the name a script sees, the
    // value, and the words before and after it on the line.
    struct Figure {
        std::string name;
        int64_t value;
        std::string before, after;
    };
    std::vector<Figure> figures;
    bool sound() const { return problems.empty(); }
};

// The reports of every node file present, in the order of node_file_names.
std::vector<FileReport> check_node_dir(const NodeDir& dir);

// One file on its own, told by its name; an index file with `cmp`.
FileReport check_one_file(const std::string& name, const Bytes& bytes, key_compare_fn cmp);

// "NODEX.NDX: sound, 32,770 keys, depth 4" or "NODEX.NDX: 3 problems, ...".
std::string summary_line(const FileReport& r);

}  // namespace dump
