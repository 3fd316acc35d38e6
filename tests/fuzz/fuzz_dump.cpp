// libFuzzer entry point: see check_dump in checks.h.

#include <cstdio>
#include <cstdlib>

#include "checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::Outcome out = fuzz::check_dump(data, size);
    if (!out.problems.empty()) {
        std::fprintf(stderr, "\n*** %s", out.problems.c_str());
        std::abort();
    }
    return 0;
}
