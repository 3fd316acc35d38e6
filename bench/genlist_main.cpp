// Writes a generated nodelist (see tests/support/genlist.h).
//
//   tarvex-genlist ENTRIES SEED FILE
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/genlist.h"

// Builds a complete nodelist in memory from an entry count and a seed, then writes it out in
// binary mode. Exit status 2 means wrong arguments, 1 a failed open, write or close.
int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: tarvex-genlist ENTRIES SEED FILE\n");
        return 2;
    }
    genlist::Options o;
    o.entries = std::atol(argv[1]);
    o.seed = std::strtoull(argv[2], nullptr, 10);
    const std::string list = genlist::nodelist(o);
    FILE* f = std::fopen(argv[3], "wb");
    if (!f || std::fwrite(list.data(), 1, list.size(), f) != list.size() || std::fclose(f) != 0) {
        std::perror(argv[3]);
        return 1;
    }
    return 0;
}
