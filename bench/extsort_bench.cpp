// Sorts a generated raw sysop list the way the sysop list step does.
//
//   extsort_bench [lines [budget-bytes [directory]]]
//
// Writes `lines` raw lines (default 3,000,000) to a file in `directory`
// (default: a new one under $TMPDIR or /tmp), sorts it in place with the
// sysop line order, checks the order, removes the file and prints one
// summary line.  Run it under a resource meter to see the whole process's
// time and peak memory.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>

#include "extsort.h"
#include "sysops.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    size_t lines = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 3000000;
    tarvex::SortOptions opts;
    if (argc > 2) opts.memory_budget = std::strtoull(argv[2], nullptr, 10);

    std::string dir;
    bool own_dir = argc <= 3;
    if (own_dir) {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/extsort-bench-XXXXXX";
        if (!::mkdtemp(tmpl.data())) {
            std::perror("mkdtemp");
            return 1;
        }
        dir = tmpl;
    } else {
        dir = argv[3];
    }
    std::string path = dir + "/FIDOUSER.$$1";

    auto t0 = std::chrono::steady_clock::now();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        return 1;
    }
    std::mt19937 rng(1993);
    uint64_t bytes = 0;
    for (size_t i = 0; i < lines; ++i) {
        char name[48], net[16], line[96];
        std::snprintf(name, sizeof name, "Name%05u, First%03u", static_cast<unsigned>(rng() % 100000),
                      static_cast<unsigned>(rng() % 1000));
        unsigned zone = rng() % 8;
        if (zone < 2)
            std::snprintf(net, sizeof net, "%u:%u", zone + 2, static_cast<unsigned>(rng() % 4000));
        else
            std::snprintf(net, sizeof net, "%u", static_cast<unsigned>(rng() % 4000));
        int n = std::snprintf(line, sizeof line, "%-40.40s%13.13s/%-6d%5d\r\n", name, net,
                              static_cast<int>(rng() % 1000), static_cast<int>(rng() % 17000));
        std::fwrite(line, 1, static_cast<size_t>(n), f);
        bytes += static_cast<uint64_t>(n);
    }
    if (std::fclose(f) != 0) {
        std::perror(path.c_str());
        return 1;
    }
    double gen_s = seconds_since(t0);

    auto t1 = std::chrono::steady_clock::now();
    tarvex::SortResult r = tarvex::sort_lines_in_place(path, tarvex::compare_sysop_lines, opts);
    double sort_s = seconds_since(t1);
    if (!r.ok) {
        std::fprintf(stderr, "sort failed: %s\n", r.message.c_str());
        ::unlink(path.c_str());
        if (own_dir) ::rmdir(dir.c_str());
        return 1;
    }

    // The order check reads the result back as plain lines.
    f = std::fopen(path.c_str(), "rb");
    char* buf = nullptr;
    size_t cap = 0;
    std::string prev;
    size_t count = 0, bad = 0;
    ssize_t n;
    while (f && (n = ::getline(&buf, &cap, f)) > 0) {
        std::string_view cur(buf, static_cast<size_t>(n));
        while (!cur.empty() && (cur.back() == '\n' || cur.back() == '\r')) cur.remove_suffix(1);
        if (count++ > 0 && tarvex::compare_sysop_lines(prev, cur) > 0) ++bad;
        prev.assign(cur);
    }
    std::free(buf);
    if (f) std::fclose(f);
    ::unlink(path.c_str());
    if (own_dir) ::rmdir(dir.c_str());

    std::printf("lines %zu, bytes %llu, budget %zu, runs %zu, merge passes %zu, generate %.2f s, sort %.2f s, %s\n",
                lines, static_cast<unsigned long long>(bytes), opts.memory_budget, r.runs, r.merge_passes, gen_s,
                sort_s, (count == lines && bad == 0) ? "order ok" : "ORDER WRONG");
    return (count == lines && bad == 0) ? 0 : 1;
}
