#include "unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include "misc.h"
#include "tempinput.h"

namespace tarvex {

namespace {

// The formats that the networks pack their lists in and the library reads
// with its own code.  No compression filter is enabled: the library may run
// an outside program for some of them, and a list archive needs none.
void enable_formats(archive* a) {
    archive_read_support_format_zip(a);
    archive_read_support_format_lha(a);
    archive_read_support_format_rar(a);
    archive_read_support_format_rar5(a);
}

std::string lib_error(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "unknown error";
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
    Unpacker(const std::string& path, const char* kind, Publisher* pub) : path_(path), kind_(kind), pub_(pub) {
        size_t slash = path.rfind('/');
        dir_ = slash == std::string::npos ? "" : path.substr(0, slash + 1);
        a_ = archive_read_new();
        enable_formats(a_);
    }
    ~Unpacker() { archive_read_free(a_); }
    Unpacker(const Unpacker&) = delete;
    Unpacker& operator=(const Unpacker&) = delete;

    UnpackStatus run();

private:
    void note(const std::string& member, const std::string& what) {
        notes_.push_back(path_ + ": member '" + member + "' " + what);
    }
    bool extract(const std::string& target, const std::string& member);

    const std::string& path_;
    const char* kind_;
    Publisher* pub_;
    std::string dir_;
    archive* a_;
    std::vector<std::string> notes_;  // printed unless the archive turns out to be unpacked already
};

UnpackStatus Unpacker::run() {
    if (archive_read_open_filename(a_, path_.c_str(), 1 << 16) != ARCHIVE_OK) {
        std::fprintf(stderr, "%s: not unpacked - the archive cannot be read (%s)\n", path_.c_str(),
                     lib_error(a_).c_str());
        return UnpackStatus::failed;
    }
    UnpackStatus status = UnpackStatus::failed;
    bool taken = false;
    for (;;) {
        archive_entry* e = nullptr;
        int r = archive_read_next_header(a_, &e);
        if (r == ARCHIVE_EOF) break;
        if (r < ARCHIVE_WARN) {
            notes_.push_back(path_ + ": the archive is damaged (" + lib_error(a_) + ")");
            break;
        }
        const char* raw = archive_entry_pathname(e);
        std::string member = raw ? raw : "";
        if (has_path_part(member)) {
            note(member, "refused: a path, not a plain file name");
        } else if (archive_entry_hardlink(e) || archive_entry_symlink(e) || archive_entry_filetype(e) == AE_IFLNK) {
            note(member, "refused: a link");
        } else if (archive_entry_filetype(e) != AE_IFREG) {
            note(member, "refused: not a plain file");
        } else if (day_number_of(member.c_str(), kind_) < 0) {
            note(member, std::string("left in the archive: only ") + kind_ + ".nnn is taken out");
        } else if (taken) {
            note(member, "left in the archive: only one list is taken out of an archive");
        } else if (archive_entry_size_is_set(e) && static_cast<uint64_t>(archive_entry_size(e)) > kUnpackLimit) {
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
        la_ssize_t n = archive_read_data(a_, buf.data(), buf.size());
        if (n == 0) break;
        if (n < 0) {
            note(member, "not unpacked: " + lib_error(a_));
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
    return Unpacker(path, kind, pub).run();
}

bool unpacking_built_in() { return true; }

}  // namespace tarvex
