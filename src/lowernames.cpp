/*
 * Gives published files extra names in other letter case by making symbolic links.
 * make_reader_links splits a path into directory and file name, gets the other spellings from
 * reader_spellings, and for each one checks what already has that name before it links. Existing
 * files and links are not replaced.
 */
#include "lowernames.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "misc.h"

namespace tarvex {

namespace {

void left_alone(const std::string& link, const char* what, const std::string& target) {
    std::fprintf(stderr, "Warning: %s %s %s - left alone\n", link.c_str(), what, target.c_str());
}

// Inode numbers are unique only within one file system, so the device has to match as well.
bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

// "NODEX.DAT" gives "nodex.dat" and "NODEX.dat". Without a dot the whole name counts as base name,
// so "ReadMe" gives "readme" and "README".
std::vector<std::string> reader_spellings(const std::string& name) {
    std::string lower = name;
    lower_in_place(lower);
    const size_t dot = name.rfind('.');
    std::string mixed = name.substr(0, dot);
    upper_in_place(mixed);
    if (dot != std::string::npos) mixed += lower.substr(dot);

    std::vector<std::string> out;
    // The two spellings coincide when the base name has no letters: "123.DAT" gives "123.dat"
    // once.
    for (std::string* s : {&lower, &mixed})
        if (*s != name && std::find(out.begin(), out.end(), *s) == out.end()) out.push_back(std::move(*s));
    return out;
}

void make_reader_links(const std::vector<std::string>& published) {
    for (const std::string& path : published) {
        const size_t slash = path.rfind('/');
        // The directory keeps its slash, so "out/X.DAT" splits into "out/" and "X.DAT", and a bare
        // name gets an empty directory.
        const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
        const std::string target = path.substr(dir.size());
        struct stat real;
        // A published path that does not exist is passed over without a warning.
        if (::stat(path.c_str(), &real) != 0) continue;
        for (const std::string& spelling : reader_spellings(target)) {
            const std::string link = dir + spelling;
            struct stat st;
            // Already opens the file: our own link of an earlier run, or a
            // file system that does not tell case apart.
            if (::stat(link.c_str(), &st) == 0 && same_file(st, real)) continue;
            // lstat looks at the link itself, so a dangling link, on which stat fails, is found
            // here too.
            if (::lstat(link.c_str(), &st) == 0) {
                left_alone(link, S_ISLNK(st.st_mode) ? "is a link that does not lead to" : "exists and is not a link to",
                           target);
                continue;
            }
            // The target is the bare file name, so the link still works after the whole directory
            // is moved.
            if (::symlink(target.c_str(), link.c_str()) != 0)
                std::fprintf(stderr, "Warning: could not make the link %s to %s: %s\n", link.c_str(), target.c_str(),
                             std::strerror(errno));
        }
    }
}

}  // namespace tarvex
