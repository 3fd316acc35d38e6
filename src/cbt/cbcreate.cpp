#include <fcntl.h>
#include <unistd.h>

#include "bufpool.h"
#include "bytes.h"
#include "cbt.h"
#include "ctlrec.h"
#include "state.h"

using namespace cbt;

tree_handle* cbcreate(const char* name, key_compare_fn cmp, int16_t block_size) {
    lib.fcncode = 4;
    lib.concode = 0;
    lib.errcode = 0;
    if (cmp == nullptr) cmp = cbkeycmp;
    if (block_size == 0) block_size = 512;
    if (block_size < 37) block_size = 37;
    int16_t buf_size = cbbufsize();
    lib.fcncode = 4;
    // Without a pool the buffer size is 0, so this also refuses a create
    // before cbinit.
    if (block_size > buf_size) {
        fail(13, 9);
        return nullptr;
    }
    // A second create of a file this process has open would truncate it
    // under the other handles; it is refused instead.
    if (B_ctlfind(name) != nullptr) {
        fail(1, 1);
        return nullptr;
    }
    ctl_rec* ctl = B_ctlalloc(name);
    if (ctl == nullptr) return nullptr;
    tree_handle* tree = B_treealloc(cmp, ctl);
    if (tree == nullptr) {
        B_ctlfree(ctl);
        lib.errcode = 5;
        lib.concode = 11;
        return nullptr;
    }
    auto give_up = [&](int16_t err, int16_t con) -> tree_handle* {
        B_treefree(tree);
        B_ctlfree(ctl);
        if (err != 0) fail(err, con);
        return nullptr;
    };

    int fd = open(name, O_CREAT | O_TRUNC | O_WRONLY, 0666);
    if (fd < 0) return give_up(1, 1);
    unsigned char head[2];
    le::put16s(head, block_size);
    ssize_t n = write(fd, head, 2);
    close(fd);
    if (n != 2) return give_up(8, 1);

    ctl->file = open_blks(name, lib.cbtpool);
    if (ctl->file == nullptr) return give_up(2, 2);
    if (B_ctlmake(ctl, block_size) != 1) {
        int16_t err = lib.errcode, con = lib.concode;
        close_blks(ctl->file);
        ctl->file = nullptr;
        return give_up(err, con);
    }
    ++ctl->open_count;
    return tree;
}
