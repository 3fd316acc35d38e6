// The unpacker of a build made without the archive library (the 32-bit x86
// build, whose machines lack that library's 32-bit package): lists and diffs
// that are already unpacked work as in every build, archives are reported.
#include <cstdio>

#include "unpack.h"

namespace tarvex {

UnpackStatus unpack_archive(const std::string& path, const char*, Publisher*) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: not unpacked - this build of tarvex cannot read archives\n", path.c_str());
    return UnpackStatus::failed;
}

bool unpacking_built_in() { return false; }

}  // namespace tarvex
