// Whole-run benchmark of the compiler against the I/O it cannot avoid.
//
//   compile_bench [TARVEX [RUNS [ENTRIES...]]]
//
// For each size (default 40,000 and 1,000,000 entries) it generates a list
// with points and long names in a fresh directory under $TMPDIR or /tmp,
// then runs, RUNS times (default 5) and alternately:
//   - the I/O baseline: `cat` of the list to /dev/null, and `head -c N
//     /dev/zero` into a file, N the bytes the compile wrote;
//   - TARVEX (default build/tarvex) with every output on: version7, 6 and
//     5, userlist, nodelist, both listings, report, dial and cost rules and
//     overrides;
//   - TARVEX with version7 and userlist only.
// Every timed run starts in a directory without the files of the run
// before (removed untimed, as the baseline's file is): neither side pays
// for the file system's freeing of old files.  What the full compile costs
// more when it replaces last run's files, as a weekly run does, is timed
// apart, in runs of its own.
// It prints the median wall time of each, entries per second, the ratio of
// the full compile to the baseline, the median time of the full compile
// over last run's files, and the peak resident memory of the compiler (the
// most of any run).  Timings mean something only on a machine that is
// otherwise quiet.
//
// The lists are written by tarvex-genlist beside this program, in a process
// of its own: a child's peak memory counts what its parent held when it was
// started, so this program stays small.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* kFullConfig = R"(node 1:100/5
country 1
maxbaud 9600
version7
version6
version5
nodelist
matrixprn
matrixtxt
userlist
report
phone 1:300/1 1-703-555-0301
password 1:100/1 SeCrEt12
cm 100/201
baud 1:100/2 19200
modem 1 HST
modem 2 V32B
dial 9,/ 9,011-/
    1-703-   /
    1-800-   1-800-/
end
cost 10 50
1-703  0
1-800  0 0
end
)";

constexpr const char* kV7Config = "node 1:100/5\nversion7\nuserlist\n";

struct Timed {
    double seconds;
    long max_rss_kb;
    int status;
};

// Runs argv in dir with standard output to /dev/null (or to `out_file`).
Timed run(const fs::path& dir, const std::vector<std::string>& argv, const char* out_file = "/dev/null") {
    std::fflush(stdout);  // or the child's copy of the buffer is printed again
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        if (!freopen(out_file, "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(127);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return {s, ru.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : 128};
}

// Removes what a compile wrote in `dir`: everything but the list and the
// configuration.
void remove_outputs(const fs::path& dir, const std::string& list) {
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename() != list && e.path().filename() != "tarvex.cfg") fs::remove(e.path());
}

uintmax_t bytes_written(const fs::path& dir, const std::string& list) {
    uintmax_t n = 0;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file() && e.path().filename() != list && e.path().filename() != "tarvex.cfg")
            n += e.file_size();
    return n;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void write(const fs::path& p, const std::string& s) {
    FILE* f = std::fopen(p.c_str(), "wb");
    if (!f || std::fwrite(s.data(), 1, s.size(), f) != s.size() || std::fclose(f) != 0) {
        std::perror(p.c_str());
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string genlist = (fs::absolute(fs::path(argv[0])).parent_path() / "tarvex-genlist").string();
    const std::string tarvex = fs::absolute(argc > 1 ? argv[1] : "build/tarvex").string();
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::vector<long> sizes;
    for (int i = 3; i < argc; ++i) sizes.push_back(std::atol(argv[i]));
    if (sizes.empty()) sizes = {40000, 1000000};

    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarvex-bench-XXXXXX";
    if (!mkdtemp(templ.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path root = templ;
    std::printf("%s, %d runs each, medians of wall time\n", tarvex.c_str(), runs);
    std::printf("%10s %10s %10s %10s %12s %10s %8s %9s %10s %10s\n", "entries", "baseline", "full", "full/base",
                "entries/s", "replacing", "RSS MiB", "v7+user", "us/entry", "MiB out");
    int failed = 0;
    for (long entries : sizes) {
        const fs::path full = root / ("full-" + std::to_string(entries));
        const fs::path v7 = root / ("v7-" + std::to_string(entries));
        fs::create_directories(full);
        fs::create_directories(v7);
        if (run(full, {genlist, std::to_string(entries), "14", "NODELIST.050"}).status != 0) {
            std::fprintf(stderr, "%s failed\n", genlist.c_str());
            return 1;
        }
        write(full / "tarvex.cfg", kFullConfig);
        fs::copy_file(full / "NODELIST.050", v7 / "NODELIST.050");
        write(v7 / "tarvex.cfg", kV7Config);

        // One compile first, for the byte count of the baseline.
        Timed first = run(full, {tarvex, "/nNODELIST.050"});
        if (first.status != 0) {
            std::fprintf(stderr, "tarvex failed (status %d) on %ld entries\n", first.status, entries);
            ++failed;
            continue;
        }
        const uintmax_t out_bytes = bytes_written(full, "NODELIST.050");
        const std::string head = "head -c " + std::to_string(out_bytes) + " /dev/zero > ZERO.OUT";

        std::vector<double> base, comp, over, v7t;
        long rss = first.max_rss_kb;
        for (int i = 0; i < runs; ++i) {
            remove_outputs(full, "NODELIST.050");
            Timed c = run(full, {"cat", "NODELIST.050"});
            Timed h = run(full, {"sh", "-c", head});
            fs::remove(full / "ZERO.OUT");
            base.push_back(c.seconds + h.seconds);
            Timed t = run(full, {tarvex, "/nNODELIST.050"});
            comp.push_back(t.seconds);
            rss = std::max(rss, t.max_rss_kb);
            Timed r = run(full, {tarvex, "/nNODELIST.050"});  // over the files t wrote
            over.push_back(r.seconds);
            remove_outputs(v7, "NODELIST.050");
            Timed s = run(v7, {tarvex, "/nNODELIST.050"});
            v7t.push_back(s.seconds);
            rss = std::max({rss, r.max_rss_kb, s.max_rss_kb});
            if (t.status != 0 || r.status != 0 || s.status != 0) ++failed;
        }
        const double b = median(base), f = median(comp), o = median(over), s = median(v7t);
        std::printf("%10ld %9.3fs %9.3fs %10.2f %12.0f %9.3fs %8.1f %8.3fs %10.2f %10.1f\n", entries, b, f, f / b,
                    static_cast<double>(entries) / f, o, static_cast<double>(rss) / 1024, s,
                    s * 1e6 / static_cast<double>(entries), static_cast<double>(out_bytes) / (1 << 20));
        std::fflush(stdout);
        fs::remove_all(full);
        fs::remove_all(v7);
    }
    fs::remove_all(root);
    return failed ? 1 : 0;
}
