// tarvex-dump: looks inside the node files that tarvex writes (see
// commands.h for the commands, tarvex-dump(1) for the manual).
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    dump::Console con;
    const int status = dump::dump_main(args, con);
    std::fwrite(con.out.data(), 1, con.out.size(), stdout);
    std::fflush(stdout);
    std::fwrite(con.err.data(), 1, con.err.size(), stderr);
    return status;
}
