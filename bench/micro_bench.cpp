// Micro-benchmarks (Google Benchmark) of the compiler's inner steps: line
// splitting, PACK, the listing formatter and index insertions.
//
//   build/bench/micro_bench [--benchmark_filter=REGEX]
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bytes.h"
#include "cbt.h"
#include "misc.h"
#include "nodex.h"
#include "nodex_compare.h"
#include "outfile.h"
#include "support/genlist.h"
#include "textfmt.h"

namespace {

// The entry lines of a generated list, without their line ends.
const std::vector<std::string>& sample_lines() {
    // Built on the first call and shared by later ones; BM_SplitLine calls this before its loop,
    // so generating the list is not timed.
    static const std::vector<std::string> lines = [] {
        genlist::Options o;
        o.entries = 20000;
        o.seed = 3;
        const std::string list = genlist::nodelist(o);
        std::vector<std::string> out;
        size_t at = 0;
        while (at < list.size()) {
            size_t end = list.find("\r\n", at);
            // Text after the last CR LF is not taken as a line.
            if (end == std::string::npos) break;
            if (list[at] != ';') out.push_back(list.substr(at, end - at));
            at = end + 2;
        }
        return out;
    }();
    return lines;
}

// The caller owns the new directory and has to remove it.
std::string temp_dir() {
    const char* t = std::getenv("TMPDIR");
    std::string templ = std::string(t && *t ? t : "/tmp") + "/tarvex-micro-XXXXXX";
    if (!mkdtemp(templ.data())) std::abort();
    return templ;
}

// Splitting a line into its fields, the keyword normalised.  (The lines of
// the generator hold no white space, which the line processor removes
// first.)
void BM_SplitLine(benchmark::State& state) {
    const auto& lines = sample_lines();
    std::string keyword;
    size_t i = 0;
    for (auto _ : state) {
        // The view is a fresh copy each round, so consuming fields from it leaves the sample line
        // intact, and the index wraps round at the end of the list.
        std::string_view rest = lines[i++ % lines.size()];
        keyword.assign(tarvex::nextfield(rest, 48));
        tarvex::spec_word(keyword);
        while (!rest.empty()) benchmark::DoNotOptimize(tarvex::nextfield(rest, 49));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_SplitLine);

void BM_Pack(benchmark::State& state) {
    char text[160] = {};
    unsigned char out[128];
    const std::string name = "THE_DRAGON_CASTLE_BBS_SMITH_JOHN_FALLS_CHURCH_VA";
    for (auto _ : state) {
        // PACK gets a writable buffer, so the text is restored before each call, and this copy is
        // part of the measured time. The name's 48 characters leave the zeros behind it in place
        // as terminator.
        std::copy(name.begin(), name.end(), text);
        benchmark::DoNotOptimize(tarvex::PACK(text, out));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_Pack);

// One MATRIX.PRN line into an output buffer.
void BM_FormatListingLine(benchmark::State& state) {
    using namespace tarvex::textfmt;
    const std::string dir = temp_dir();
    tarvex::OutFile f(dir + "/MATRIX.PRN");
    if (!f.create()) std::abort();
    int16_t n = 0;
    for (auto _ : state) {
        // The sizes passed below add up to 83, and five spaces come on top, so 400 bytes leave
        // ample room for the line and its end.
        char* p = f.reserve(400);
        p = put_left(p, "HOST ", 10);
        *p++ = ' ';
        p = put_int(p, ++n, 4);
        *p++ = ' ';
        p = put_left(p, "The_Dragon_Castle_BBS_Online", 20);
        *p++ = ' ';
        p = put_left(p, "1-703-555-1212", 20);
        *p++ = ' ';
        p = put_left(p, "Falls_Church_VA", 25);
        *p++ = ' ';
        p = put_int(p, -9600, 4);
        // The pointer behind the line end tells commit how much of the reserved space was used.
        f.commit(put_eol(p));
    }
    f.discard();
    std::filesystem::remove_all(dir);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_FormatListingLine);

// Insertions into one index file with the growing pool (range(0) = 1) or
// the fixed pool of 18 buffers (0): ascending address keys as NODEX.NDX gets
// them, or sysop names in random order as SYSOP.NDX does.
void insertions(benchmark::State& state, bool names) {
    const std::string dir = temp_dir();
    const long count = 200000;
    std::vector<std::string> keys;
    if (names) {
        // A fixed, nonzero start value: the xorshift steps below would turn zero into zero for
        // ever, and a fixed one gives the same keys on every run.
        uint64_t x = 88172645463325252ull;
        for (long i = 0; i < count; ++i) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            // Names are made before the timed loop, so their string building is not measured. The
            // remainder can repeat, so equal keys are possible.
            keys.push_back("SMITH_" + std::to_string(x % 1000000007) + ", JOHN");
        }
    }
    for (auto _ : state) {
        // Each round starts from a reset library, with the limit set before cbinit, so no round
        // inherits the buffers of the one before. Set-up, creation and closing are timed along
        // with the insertions.
        cbt_reset();
        cbpoollimit(state.range(0) ? 256 << 20 : 0);
        cbinit(18, 512);
        tree_handle* t = cbcreate((dir + "/X.NDX").c_str(), names ? nullptr : nodex_compare, 512);
        unsigned char key[6];
        for (long i = 0; i < count; ++i) {
            if (names) {
                cbinsert(t, reinterpret_cast<const unsigned char*>(keys[static_cast<size_t>(i)].data()),
                         static_cast<int16_t>(keys[static_cast<size_t>(i)].size()), static_cast<int32_t>(i), 0);
            } else {
                // 200 nodes by 250 nets make 50,000 keys a zone, so the keys rise without repeats:
                // i = 50,200 gives zone 2, net 1, node 0.
                le::put16s(key, static_cast<int16_t>(1 + i / 50000));
                le::put16s(key + 2, static_cast<int16_t>((i / 200) % 250));
                le::put16s(key + 4, static_cast<int16_t>(i % 200));
                cbinsert(t, key, 6, static_cast<int32_t>(i * 40), 0);
            }
        }
        cbclose(t);
    }
    // The reset keeps this benchmark's pool setting from carrying over into the next one.
    cbt_reset();
    std::filesystem::remove_all(dir);
    // One round counts as 200,000 items, so the reported rate is insertions per second, not trees
    // per second.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}

void BM_InsertAscendingAddresses(benchmark::State& state) { insertions(state, false); }
void BM_InsertRandomNames(benchmark::State& state) { insertions(state, true); }
// Arg(1) runs the growing pool first, then Arg(0) the fixed one, as two separate results.
BENCHMARK(BM_InsertAscendingAddresses)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertRandomNames)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

// Expands to a main function that reads the benchmark flags and runs what the BENCHMARK lines
// registered at start-up.
BENCHMARK_MAIN();
