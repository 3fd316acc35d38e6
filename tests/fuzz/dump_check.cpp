// A fuzzed set of node files read by every command of tarvex-dump.
//
// Input layout: any number of chunks, each a file selector byte (its value
// modulo 8 picks NODEX.DAT, NODEX.NDX, SYSOP.NDX, NODELIST.DAT,
// NODELIST.SYS, NODELIST.IDX, NODEX.DTP or NODEX.PDX, in that order), two length bytes
// (little-endian; cut to what is left of the input) and the file's bytes.
// A later chunk for the same file replaces the earlier one.
//
// The rules: every command ends with status 0, 1 or 2 and without a crash
// (the sanitizers catch reads outside a file); every line of --json output
// is one JSON object; and when `check` finds the directory sound, every key
// of either index is found by `find` or `sysop` with status 0.

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cbcheck.h"
#include "checks.h"
#include "commands.h"
#include "nodecheck.h"
#include "indexfiles.h"
#include "nodedir.h"

namespace fuzz {

namespace {

constexpr size_t kSearches = 8;

void expect_json_lines(const std::string& what, const std::string& out, std::string& problems) {
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) {
            problems += what + ": --json output ends without a line feed\n";
            return;
        }
        const auto j = nlohmann::json::parse(out.begin() + static_cast<long>(start), out.begin() + static_cast<long>(end),
                                             nullptr, false);
        if (j.is_discarded() || !j.is_object())
            problems += what + ": not a JSON object: " + out.substr(start, std::min<size_t>(end - start, 200)) + "\n";
        start = end + 1;
    }
}

// Runs one command both ways; returns the plain run's status.
int run_both(const std::string& what, int (*cmd)(const dump::NodeDir&, const std::string&, const dump::Options&,
                                                 dump::Console&),
             const dump::NodeDir& dir, const std::string& arg, std::string& problems) {
    int status = 0;
    for (bool json : {false, true}) {
        dump::Console con;
        dump::Options opt;
        opt.json = json;
        const int s = cmd(dir, arg, opt, con);
        if (s < 0 || s > 2) problems += what + " " + arg + ": status " + std::to_string(s) + "\n";
        if (json) expect_json_lines(what + " " + arg, con.out, problems);
        else status = s;
    }
    return status;
}

std::vector<cbt::index_pair> keys_of(const dump::NodeDir& dir, const char* name) {
    std::vector<cbt::index_pair> pairs;
    std::string error;
    const cbt::index_image* img = dir.index(name, &error);
    if (img && img->block_size >= 37) cbt::walk_index(*img, &pairs, &error);
    if (pairs.size() > kSearches) pairs.resize(kSearches);
    return pairs;
}

}  // namespace

Outcome check_dump(const uint8_t* data, size_t size) {
    Outcome out;
    dump::NodeDir dir;
    dir.dir = "(fuzz input)";
    for (size_t pos = 0; pos + 3 <= size;) {
        const std::string& name = dump::node_file_names[data[pos] % dump::node_file_names.size()];
        const size_t len = std::min<size_t>(data[pos + 1] | (data[pos + 2] << 8), size - pos - 3);
        dir.files[name].assign(data + pos + 3, data + pos + 3 + len);
        pos += 3 + len;
    }
    std::string& problems = out.problems;

    auto whole = [&](const char* what, int (*cmd)(const dump::NodeDir&, const dump::Options&, dump::Console&)) {
        int status = 0;
        for (bool json : {false, true}) {
            dump::Console con;
            dump::Options opt;
            opt.json = json;
            const int s = cmd(dir, opt, con);
            if (s < 0 || s > 2) problems += std::string(what) + ": status " + std::to_string(s) + "\n";
            if (json) expect_json_lines(what, con.out, problems);
            else status = s;
        }
        return status;
    };
    const int checked = whole("check", dump::check_dir_command);
    whole("stats", dump::stats_command);
    for (const char* v : {"v7", "v6", "v5"}) run_both("list", dump::list_command, dir, v, problems);
    for (const auto& [name, bytes] : dir.files) {
        const dump::FileReport r = dump::check_one_file(name, bytes, dump::comparison_for(name));
        if (r.figures.empty()) problems += "check " + name + ": no figures\n";
    }

    const bool sound = checked == 0;
    for (const auto& p : keys_of(dir, "NODEX.NDX")) {
        const std::string address = dump::address_text(p.key);
        const int s = run_both("find", dump::find_command, dir, address, problems);
        // Keys of another length than 6 or 8 bytes are reported by the
        // check, so a sound directory has none.
        if (sound && s != 0) problems += "find " + address + ": status " + std::to_string(s) + " in a sound directory\n";
    }
    for (const auto& p : keys_of(dir, "SYSOP.NDX")) {
        const std::string key(p.key.begin(), p.key.end());
        const int s = run_both("sysop", dump::sysop_command, dir, key, problems);
        // A name without ", " is turned round before the search, so only
        // keys that read as "Last, First" are sure to be found as given.
        if (sound && s != 0 && key.find(", ") != std::string::npos && key.find(',') == key.find(", "))
            problems += "sysop \"" + key + "\": status " + std::to_string(s) + " in a sound directory\n";
    }
    run_both("find", dump::find_command, dir, "1:100/1.0", problems);
    run_both("sysop", dump::sysop_command, dir, "Joe Smith", problems);
    return out;
}

}  // namespace fuzz
