#include "unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>
#include <vector>

#include "misc.h"
#include "tempinput.h"

namespace tarvex {

namespace {

// The calls of the archive library this file makes.
#define TARVEX_ARCHIVE_CALLS(X)                                                                              \
    X(archive_read_new)                                                                                      \
    X(archive_read_free) X(archive_read_support_format_zip) X(archive_read_support_format_lha)             \
    X(archive_read_support_format_rar) X(archive_read_support_format_rar5) X(archive_error_string)         \
    X(archive_read_open_filename) X(archive_read_next_header) X(archive_read_data) X(archive_entry_pathname) \
    X(archive_entry_hardlink) X(archive_entry_symlink) X(archive_entry_filetype) X(archive_entry_size_is_set) \
    X(archive_entry_size)

// The archive library, loaded when an archive is met rather than at every
// start: it and what it brings along (XML, Unicode and compression
// libraries) cost each run some milliseconds to map and link, and most runs
// never unpack anything.  Its calls have the types its header gives them.
class ArchiveLib {
public:
    ArchiveLib() {
        handle_ = ::dlopen(TARVEX_ARCHIVE_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            why_ = ::dlerror();
            return;
        }
#define TARVEX_LOAD(f)                                                 \
    f = reinterpret_cast<decltype(&::f)>(::dlsym(handle_, #f));          \
    if (!f) {                                                          \
        why_ = std::string(TARVEX_ARCHIVE_SONAME) + " lacks " #f;      \
        return;                                                        \
    }
        TARVEX_ARCHIVE_CALLS(TARVEX_LOAD)
#undef TARVEX_LOAD
    }
    ~ArchiveLib() {
        if (handle_) ::dlclose(handle_);
    }
    ArchiveLib(const ArchiveLib&) = delete;
    ArchiveLib& operator=(const ArchiveLib&) = delete;

    // Empty when every call was found, else why the library cannot be used.
    const std::string& why() const { return why_; }

#define TARVEX_DECLARE(f) decltype(&::f) f = nullptr;
    TARVEX_ARCHIVE_CALLS(TARVEX_DECLARE)
#undef TARVEX_DECLARE

private:
    void* handle_ = nullptr;
    std::string why_;
};

// The formats that the networks pack their lists in and the library reads
// with its own code.  No compression filter is enabled: the library may run
// an outside program for some of them, and a list archive needs none.
void enable_formats(const ArchiveLib& lib, archive* a) {
    lib.archive_read_support_format_zip(a);
    lib.archive_read_support_format_lha(a);
    lib.archive_read_support_format_rar(a);
    lib.archive_read_support_format_rar5(a);
}

bool has_path_part(const std::string& name) {
    return name.empty() || name.find_first_of("/\\:") != std::string::npos || name.find("..") != std::string::npos;
}

bool exists(const std::string& name) {
    struct stat st;
    return ::stat(resolve_input(name).c_str(), &st) == 0;
}

class Unpacker {
public:
    Unpacker(const ArchiveLib& lib, const std::string& path, const char* kind, Publisher* pub)
        : lib_(lib), path_(path), kind_(kind), pub_(pub) {
        size_t slash = path.rfind('/');
        dir_ = slash == std::string::npos ? "" : path.substr(0, slash + 1);
        a_ = lib_.archive_read_new();
        enable_formats(lib_, a_);
    }
    ~Unpacker() { lib_.archive_read_free(a_); }
    Unpacker(const Unpacker&) = delete;
    Unpacker& operator=(const Unpacker&) = delete;

    UnpackStatus run();

private:
    void note(const std::string& member, const std::string& what) {
        notes_.push_back(path_ + ": member '" + member + "' " + what);
    }
    bool extract(const std::string& target, const std::string& member);
    std::string lib_error() const {
        const char* text = lib_.archive_error_string(a_);
        return text ? text : "unknown error";
    }

    const ArchiveLib& lib_;
    const std::string& path_;
    const char* kind_;
    Publisher* pub_;
    std::string dir_;
    archive* a_;
    std::vector<std::string> notes_;  // printed unless the archive turns out to be unpacked already
};

UnpackStatus Unpacker::run() {
    if (lib_.archive_read_open_filename(a_, path_.c_str(), 1 << 16) != ARCHIVE_OK) {
        std::fprintf(stderr, "%s: not unpacked - the archive cannot be read (%s)\n", path_.c_str(),
                     lib_error().c_str());
        return UnpackStatus::failed;
    }
    UnpackStatus status = UnpackStatus::failed;
    bool taken = false;
    for (;;) {
        archive_entry* e = nullptr;
        int r = lib_.archive_read_next_header(a_, &e);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) {
            notes_.push_back(path_ + ": the archive is damaged (" + lib_error() + ")");
            break;
        }
        const char* raw = lib_.archive_entry_pathname(e);
        std::string member = raw ? raw : "";
        if (has_path_part(member)) {
            note(member, "refused: a path, not a plain file name");
        } else if (lib_.archive_entry_hardlink(e) || lib_.archive_entry_symlink(e) || lib_.archive_entry_filetype(e) == AE_IFLNK) {
            note(member, "refused: a link");
        } else if (lib_.archive_entry_filetype(e) != AE_IFREG) {
            note(member, "refused: not a plain file");
        } else if (day_number_of(member.c_str(), kind_) < 0) {
            note(member, std::string("left in the archive: only ") + kind_ + ".nnn is taken out");
        } else if (taken) {
            note(member, "left in the archive: only one list is taken out of an archive");
        } else if (lib_.archive_entry_size_is_set(e) && static_cast<uint64_t>(lib_.archive_entry_size(e)) > kUnpackLimit) {
            note(member, "refused: larger than 64 MiB");
        } else {
            taken = true;
            std::string target = member;
            upper_in_place(target);
            if (exists(dir_ + target)) return UnpackStatus::already;
            if (!extract(dir_ + target, member)) break;  // the rest of a damaged archive says nothing new
            status = UnpackStatus::unpacked;
        }
    }
    if (!taken && notes_.empty()) notes_.push_back(path_ + ": holds no " + kind_ + ".nnn - nothing unpacked");
    std::fflush(stdout);
    for (const std::string& n : notes_) std::fprintf(stderr, "%s\n", n.c_str());
    return status;
}

bool Unpacker::extract(const std::string& target, const std::string& member) {
    TempInput out(target, pub_);
    if (!out.open()) {
        note(member, std::string("not unpacked: ") + std::strerror(errno));
        return false;
    }
    uint64_t total = 0;
    std::vector<char> buf(1 << 16);
    for (;;) {
        la_ssize_t n = lib_.archive_read_data(a_, buf.data(), buf.size());
        if (n == 0) break;
        if (n < 0) {
            note(member, "not unpacked: " + lib_error());
            return false;
        }
        total += static_cast<uint64_t>(n);
        if (total > kUnpackLimit) {
            note(member, "refused: larger than 64 MiB");
            return false;
        }
        if (!out.write(std::string_view(buf.data(), static_cast<size_t>(n)))) break;
    }
    if (!out.commit()) {
        note(member, std::string("not unpacked: ") + std::strerror(errno));
        return false;
    }
    std::printf("Unpacked %s from %s\n", target.c_str() + dir_.size(), path_.c_str() + dir_.size());
    return true;
}

}  // namespace

UnpackStatus unpack_archive(const std::string& path, const char* kind, Publisher* pub) {
    ArchiveLib lib;
    if (!lib.why().empty()) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: not unpacked - the archive library cannot be loaded (%s)\n", path.c_str(),
                     lib.why().c_str());
        return UnpackStatus::failed;
    }
    return Unpacker(lib, path, kind, pub).run();
}

bool unpacking_built_in() { return true; }

}  // namespace tarvex
