#include "ctlrec.h"
#include "state.h"

namespace cbt {

// Compared as unsigned 16-bit numbers, so a negative length is refused.  The
// limit is what one index entry and its key leave of a block beside the
// node header.
int B_is_key_valid(int16_t len) {
    uint16_t limit = static_cast<uint16_t>(lib.pool_buf_size - 28);
    return static_cast<uint16_t>(len) <= limit ? 1 : 0;
}

}  // namespace cbt
