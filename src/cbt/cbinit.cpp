/*
 * Sets up the shared pool in lib and keeps its byte limit, which becomes a number of buffers when
 * divided by the buffer size.
 */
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
    set_pool_limit(lib.cbtpool, lib.pool_limit_bytes / size);
    return 1;
}

void cbpoollimit(int32_t max_bytes) {
    lib.pool_limit_bytes = max_bytes > 0 ? max_bytes : 0;
    // Before cbinit the limit is only stored; 1300 bytes over 512-byte buffers gives 2.
    if (lib.cbtpool != nullptr) set_pool_limit(lib.cbtpool, lib.pool_limit_bytes / lib.pool_buf_size);
}

int16_t cbbufsize() {
    lib.fcncode = 22;
    return lib.pool_buf_size;
}

int32_t cbgetpoollimit() { return lib.pool_limit_bytes; }
