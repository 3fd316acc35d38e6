/*
 * Flushes first and only then frees the handle; the file and control record go once open_count
 * drops to zero, so a failed flush leaves everything open.
 */
#include "bufpool.h"
#include "cbt.h"
#include "ctlrec.h"
#include "state.h"

using namespace cbt;

int cbclose(tree_handle* tree) {
    lib.fcncode = 3;
    lib.concode = 0;
    lib.errcode = 0;
    if (!B_is_tree_valid(tree) || !B_is_ctl_valid(tree->ctl)) return -1;
    if (cbflush(tree) != 1) {
        lib.fcncode = 3;
        return -1;
    }
    lib.fcncode = 3;
    int16_t err = 0, con = 0;
    // Later steps still run after a failure, and the first failure's codes are the ones reported.
    auto remember = [&] {
        if (err == 0) {
            err = lib.errcode;
            con = lib.concode;
        }
    };
    ctl_rec* ctl = tree->ctl;
    if (B_treefree(tree) != 1) remember();
    --ctl->open_count;
    if (ctl->open_count <= 0) {
        if (close_blks(ctl->file) != 1 && err == 0) {
            err = 11;
            con = 18;
        }
        ctl->file = nullptr;
        if (B_ctlfree(ctl) != 1) remember();
    }
    lib.errcode = err;
    lib.concode = con;
    return err == 0 ? 1 : -1;
}
