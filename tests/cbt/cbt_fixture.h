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
        // These tests pin down the fixed pool's replacement order; the
        // growing pool has tests of its own.
        cbpoollimit(0);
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

#include "bytes.h"
#include "cbcheck.h"

// A NODEX.NDX-style address key: zone, net, node (and point) as 16-bit words.
inline std::vector<unsigned char> addr_key(int zone, int net, int node, int point = -1) {
    std::vector<unsigned char> k(point < 0 ? 6 : 8);
    le::put16s(k.data(), static_cast<int16_t>(zone));
    le::put16s(k.data() + 2, static_cast<int16_t>(net));
    le::put16s(k.data() + 4, static_cast<int16_t>(node));
    if (point >= 0) le::put16s(k.data() + 6, static_cast<int16_t>(point));
    return k;
}

inline int insert(tree_handle* t, const std::vector<unsigned char>& key, int32_t item, int16_t dups = 0) {
    return cbinsert(t, key.data(), static_cast<int16_t>(key.size()), item, dups);
}

// Flushes the tree and runs the checker over its file.
inline std::vector<std::string> flushed_violations(tree_handle* t, const std::string& path, key_compare_fn cmp) {
    if (cbflush(t) != 1) return {"flush failed"};
    return cbt::check_index_file(path, cmp);
}

inline std::string first_of(const std::vector<std::string>& v) { return v.empty() ? "" : v.front(); }

inline cbt::index_image load(const std::string& path) {
    cbt::index_image img;
    std::string err;
    EXPECT_TRUE(cbt::load_index(path, &img, &err)) << err;
    return img;
}
