// Replays every kept input of the fuzz targets (the seeds and every input
// that once found a fault) through the same checks, without libFuzzer, so the
// ordinary test suite keeps them as regression tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "checks.h"

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputs_of(const std::string& target) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(fs::path(TARVEX_FUZZ_CORPUS) / target))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

std::string bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void replay(const std::string& target, fuzz::Outcome (*check)(const uint8_t*, size_t)) {
    const auto files = inputs_of(target);
    ASSERT_FALSE(files.empty()) << "no kept inputs for " << target;
    for (const auto& f : files) {
        const std::string data = bytes_of(f);
        const fuzz::Outcome out = check(reinterpret_cast<const uint8_t*>(data.data()), data.size());
        EXPECT_FALSE(out.skipped) << f << ": a kept input that the target does not run tests nothing";
        EXPECT_EQ(out.problems, "") << f;
    }
}

TEST(FuzzReplay, Nodelist) { replay("nodelist", fuzz::check_nodelist); }
TEST(FuzzReplay, Config) { replay("config", fuzz::check_config); }
TEST(FuzzReplay, Index) { replay("index", fuzz::check_index); }
TEST(FuzzReplay, Dump) { replay("dump", fuzz::check_dump); }

// The checks themselves must be able to fail: a nodelist run whose outputs
// are damaged afterwards is caught.
TEST(FuzzReplay, OutputCheckFindsDamage) {
    const std::string list = ";A heading : 1\nZone,1,Z,C,S,1-703-555-0100,9600,CM\n,1,B,C,S_One,1-703-555-0101,9600\n";
    const fuzz::Outcome ok = fuzz::check_nodelist(reinterpret_cast<const uint8_t*>(list.data()), list.size());
    ASSERT_EQ(ok.problems, "");
    // The work directory still holds that run's outputs.
    fuzz::InWorkDir in_work_dir;
    EXPECT_EQ(fuzz::check_outputs({"NODELIST.DAT"}), "");
    fuzz::write_file("NODELIST.SYS", std::string(108 * 5, '\0'));
    EXPECT_NE(fuzz::check_outputs({}).find("NODELIST.SYS holds 5 records"), std::string::npos);
    fuzz::write_file("NODEX.NDX", std::string(100, '\x01'));
    EXPECT_NE(fuzz::check_outputs({}).find("NODEX.NDX: "), std::string::npos);
    EXPECT_NE(fuzz::check_outputs({"MISSING.OUT"}).find("MISSING.OUT was not written"), std::string::npos);
}

}  // namespace
