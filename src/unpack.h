// Takes the weekly list or diff out of the archive it travels in
// (NODELIST.Znn, NODEDIFF.Znn and their ARC, ARJ, LZH and RAR cousins).
// Only one member is ever written: a plain file named exactly NODELIST.nnn
// (or NODEDIFF.nnn for a diff archive), in any case, written under its
// upper-case name beside the archive.  Member names with a directory part,
// links, other files and members larger than kUnpackLimit stay in the
// archive, each with a message on standard error.
#pragma once

#include <cstdint>
#include <string>

namespace tarvex {

class Publisher;

// The largest member taken out of an archive: far above any real list.
constexpr uint64_t kUnpackLimit = uint64_t{64} << 20;

enum class UnpackStatus {
    unpacked,  // the member was written ("Unpacked ..." on standard output)
    already,   // its file exists already: nothing done, nothing printed
    failed,    // nothing written; the reasons are on standard error
};

// Unpacks the archive `path`; `kind` is "NODELIST" or "NODEDIFF", the
// name the member must have.  The member is a temporary of `pub` (when
// given) until it is complete.
UnpackStatus unpack_archive(const std::string& path, const char* kind, Publisher* pub);

// False for a build made without the archive library, which reports every
// archive as one it cannot unpack.
bool unpacking_built_in();

}  // namespace tarvex
