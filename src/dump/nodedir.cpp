#include "nodedir.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

namespace dump {

const Bytes* NodeDir::get(const std::string& name) const {
    auto it = files.find(name);
    return it == files.end() ? nullptr : &it->second;
}

const cbt::index_image* NodeDir::index(const std::string& name, std::string* error) const {
    auto hit = images_.find(name);
    if (hit != images_.end()) return &hit->second;
    const Bytes* b = get(name);
    if (!b) {
        *error = "no " + name + " in " + dir;
        return nullptr;
    }
    cbt::index_image img;
    img.bytes = *b;
    if (!cbt::decode_index(&img, error)) return nullptr;
    return &images_.emplace(name, std::move(img)).first->second;
}

bool NodeDir::record_starts_at(int32_t offset) const {
    if (!walked_) {
        walked_ = true;
        if (const Bytes* dat = get("NODEX.DAT")) starts_ = record_offsets(*dat);
    }
    return std::binary_search(starts_.begin(), starts_.end(), offset);
}

bool read_whole(const std::string& path, Bytes* out, std::string* error) {
    out->clear();
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        *error = path + ": is a directory";
        return false;
    }
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
    const bool failed = std::ferror(f) != 0;
    const int saved = errno;
    std::fclose(f);
    if (failed) {
        *error = path + ": " + std::strerror(saved);
        return false;
    }
    return true;
}

namespace {

bool same_ignoring_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir == ".") return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace

std::string find_in_dir(const std::string& dir, const std::string& name) {
    const std::string exact = join(dir, name);
    struct stat st;
    if (::lstat(exact.c_str(), &st) == 0) return exact;
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return "";
    std::vector<std::string> matches;
    while (dirent* e = ::readdir(d))
        if (same_ignoring_case(e->d_name, name)) matches.push_back(e->d_name);
    ::closedir(d);
    if (matches.empty()) return "";
    std::sort(matches.begin(), matches.end());
    return join(dir, matches.front());
}

bool load_node_dir(const std::string& dir, const std::vector<std::string>& names, NodeDir* out,
                   std::vector<std::string>* errors) {
    *out = NodeDir{};
    out->dir = dir;
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) {
        errors->push_back(dir + ": " + std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        errors->push_back(dir + ": not a directory");
        return false;
    }
    bool ok = true;
    for (const auto& name : names) {
        const std::string path = find_in_dir(dir, name);
        if (path.empty()) continue;
        std::string error;
        if (!read_whole(path, &out->files[name], &error)) {
            out->files.erase(name);
            errors->push_back(error);
            ok = false;
        }
    }
    return ok;
}

}  // namespace dump
