// Insertion benchmark of the index library with the compiler's pool of 18
// buffers of 512 bytes.
//
//   cbt_insert_bench addresses   1,000,000 ascending 6-byte address keys
//   cbt_insert_bench names       200,000 sysop-style names in random order
//
// Each run writes one index file in a fresh temporary directory, closes it,
// checks it, and removes it.  Time the whole process from outside.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bytes.h"
#include "cbcheck.h"
#include "cbt.h"
#include "nodex_compare.h"

namespace {

// Times the building of one index file, either from a million ascending address keys or from
// 200,000 pseudo-random names. The main function makes the temporary directory and sets up the
// buffer pool before either run creates its tree, since the pool is shared library state that both
// runs rely on. A run returns 0 only after its tree has been closed, and only then is the file
// measured and, with --check, verified against the key order it was built with.
int run_addresses(const std::string& file) {
    tree_handle* t = cbcreate(file.c_str(), nodex_compare, 512);
    if (t == nullptr) return 1;
    unsigned char key[6];
    long inserted = 0;
    // Nodelist order: zone by zone, net by net, node by node.
    for (long i = 0; i < 1000000; ++i) {
        // The divisors nest (500 nodes, 500 nets, 250,000 keys a zone), so no key repeats and each
        // is above the one before: i = 250,500 gives zone 2, net 1, node 0.
        le::put16s(key, static_cast<int16_t>(1 + i / 250000));
        le::put16s(key + 2, static_cast<int16_t>((i / 500) % 500));
        le::put16s(key + 4, static_cast<int16_t>(i % 500));
        if (cbinsert(t, key, 6, static_cast<int32_t>(i * 40), 0) == 1) ++inserted;
    }
    if (cbclose(t) != 1) return 1;
    std::printf("addresses inserted: %ld\n", inserted);
    return inserted == 1000000 ? 0 : 1;
}

int run_names(const std::string& file) {
    static const char* first[] = {"John", "Mary", "Bob", "Alice", "Sysop", "Jean", "Hans", "Li", "Olga", "Pedro",
                                  "Ann", "Tom", "Kim", "Yuri", "Sara", "Raj"};
    // The fixed seed makes runs built with the same standard library insert the same names in the
    // same order.
    std::mt19937 rng(2024);
    // The upper bound of pick is the last index of first[], which has 16 names, so the two must
    // change together.
    std::uniform_int_distribution<int> len(3, 14), letter(0, 25), pick(0, 15), middle(0, 3);
    tree_handle* t = cbcreate(file.c_str(), nullptr, 512);
    if (t == nullptr) return 1;
    long inserted = 0;
    for (long i = 0; i < 200000; ++i) {
        std::string last;
        int l = len(rng);
        last += static_cast<char>('A' + letter(rng));
        for (int j = 1; j < l; ++j) last += static_cast<char>('a' + letter(rng));
        std::string name = last + ", " + first[pick(rng)];
        // About one name in four gets an initial.
        if (middle(rng) == 0) name += std::string(" ") + static_cast<char>('A' + letter(rng));
        if (cbinsert(t, reinterpret_cast<const unsigned char*>(name.data()), static_cast<int16_t>(name.size()),
                     static_cast<int32_t>(i * 40), 0) == 1)
            ++inserted;
    }
    if (cbclose(t) != 1) return 1;
    std::printf("names inserted: %ld of 200000 (the rest were equal to earlier ones)\n", inserted);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || (std::strcmp(argv[1], "addresses") != 0 && std::strcmp(argv[1], "names") != 0)) {
        std::fprintf(stderr, "usage: cbt_insert_bench addresses|names [--check]\n");
        return 2;
    }
    bool check = argc > 2 && std::strcmp(argv[2], "--check") == 0;
    std::string dir = (std::filesystem::temp_directory_path() / "cbt-bench-XXXXXX").string();
    // mkdtemp replaces the X's inside the string itself, so dir holds the real name only from here
    // on.
    if (mkdtemp(dir.data()) == nullptr) return 1;
    std::string file = dir + "/BENCH.NDX";
    if (cbinit(18, 512) != 1) return 1;
    bool addresses = std::strcmp(argv[1], "addresses") == 0;
    int rc = addresses ? run_addresses(file) : run_names(file);
    if (rc == 0) {
        std::printf("file size: %ju bytes\n", static_cast<uintmax_t>(std::filesystem::file_size(file)));
        if (check) {
            // The names run gave cbcreate a null comparison, so the checker is handed cbkeycmp by
            // name.
            auto v = cbt::check_index_file(file, addresses ? nodex_compare : cbkeycmp);
            std::printf("checker: %zu violations\n", v.size());
            if (!v.empty()) rc = 1;
        }
    }
    std::filesystem::remove_all(dir);
    return rc;
}
