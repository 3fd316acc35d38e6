// The tarvex-dump command line, callable in-process: the arguments in,
// what it would print on standard output and standard error out.
#pragma once

#include <string>
#include <vector>

#include "nodedir.h"

namespace dump {

struct Console {
    std::string out, err;
};

// Exit status: 0 sound or found, 1 problems found or nothing found, 2 a
// usage error or a file that cannot be read.  `args` excludes the program
// name.
int dump_main(const std::vector<std::string>& args, Console& con);

// The commands over node files already in memory (the fuzz target's way in).
struct Options {
    bool json = false;
};
int check_dir_command(const NodeDir& dir, const Options& opt, Console& con);
int find_command(const NodeDir& dir, const std::string& address, const Options& opt, Console& con);
int sysop_command(const NodeDir& dir, const std::string& name, const Options& opt, Console& con);
int list_command(const NodeDir& dir, const std::string& version, const Options& opt, Console& con);
int stats_command(const NodeDir& dir, const Options& opt, Console& con);

}  // namespace dump
