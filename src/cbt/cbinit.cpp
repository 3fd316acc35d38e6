#include "bufpool.h"
#include "cbt.h"
#include "state.h"

using namespace cbt;

int cbinit(int16_t count, int16_t size) {
    lib.fcncode = 1;
    if (lib.cbtpool != nullptr) return fail(4, 4);
    if (count == 0) count = 5;
    if (size == 0) size = 512;
    if (count < 4) count = 4;
    if (size < 26) size = 512;
    lib.cbtpool = mk_pool(size, count);
    if (lib.cbtpool == nullptr) return fail(5, 4);
    lib.pool_buf_size = size;
    return 1;
}

int16_t cbbufsize() {
    lib.fcncode = 22;
    return lib.pool_buf_size;
}
