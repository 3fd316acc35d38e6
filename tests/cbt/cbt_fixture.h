// Shared helpers for the index library tests: a fresh library state and a
// fresh temporary directory for every test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bufpool.h"
#include "cbt.h"
#include "ctlrec.h"
#include "node.h"
#include "state.h"

class CbtTest : public ::testing::Test {
protected:
    void SetUp() override {
        cbt_reset();
        std::string templ = (std::filesystem::temp_directory_path() / "cbt-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        dir_ = templ;
    }
    void TearDown() override {
        cbt_reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    std::string path(const std::string& name) const { return (std::filesystem::path(dir_) / name).string(); }

    static std::vector<unsigned char> read_file(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void write_file(const std::string& p, const std::vector<unsigned char>& bytes) {
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    std::string dir_;
};

// Key bytes from text.
inline std::vector<unsigned char> K(const std::string& s) { return {s.begin(), s.end()}; }

// A key_info over bytes that outlive it.
inline cbt::key_info KI(const std::vector<unsigned char>& key, int32_t item, int16_t dups = 0, int32_t subtree = 0) {
    cbt::key_info k;
    k.key = key.data();
    k.key_len = static_cast<int16_t>(key.size());
    k.item = item;
    k.dups_allowed = dups;
    k.subtree = subtree;
    return k;
}
