// Blocks for new nodes.
#include "bufpool.h"
#include "bytes.h"
#include "ctlrec.h"
#include "state.h"

namespace cbt {

unsigned char* B_get_empty_block(tree_handle* tree, int32_t* block) {
    ctl_rec* ctl = tree->ctl;
    // The context stays set after success: it names the last thing that
    // allocated, should a later step fail.
    lib.concode = 23;
    if (ctl->free_head != 0) {
        unsigned char* blk = get_blk(ctl->file, ctl->free_head);
        if (blk == nullptr) {
            fail(6, 23);
            return nullptr;
        }
        *block = ctl->free_head;
        ctl->free_head = le::get32s(blk + 4);
        return blk;
    }
    // Extend the file by one block, written as zeros at once, so that the
    // file never has a gap.  A growing pool keeps the block until the flush,
    // which writes it with its neighbours; no read can reach the gap meanwhile,
    // since the block leaves the pool only by being written.
    int32_t next = ctl->last_block + 1;
    unsigned char* blk = empty_blk(ctl->file, next);
    if (blk == nullptr) {
        fail(7, 23);
        return nullptr;
    }
    ++ctl->last_block;
    *block = next;
    if (put_blk(ctl->file, blk, pool_grows(ctl->file->pool) ? 0 : 1) != 1) {
        fail(8, 23);
        return nullptr;
    }
    blk = get_blk(ctl->file, next);
    if (blk == nullptr) {
        fail(6, 23);
        return nullptr;
    }
    return blk;
}

}  // namespace cbt
