#include "bufpool.h"
#include "cbt.h"
#include "ctlrec.h"
#include "state.h"

using namespace cbt;

int cbflush(tree_handle* tree) {
    lib.fcncode = 5;
    lib.concode = 0;
    lib.errcode = 0;
    if (!B_is_tree_valid(tree) || !B_is_ctl_valid(tree->ctl)) return -1;
    int16_t err = 0, con = 0;
    // Node blocks first, then block 0, so that the control block on disk
    // never names a node that is not written yet.
    if (flush_blks(tree->ctl->file) != 1) {
        err = 10;
        con = 49;
    }
    if (B_ctlsave(tree->ctl) != 1 && err == 0) {
        err = lib.errcode;
        con = lib.concode;
    }
    lib.errcode = err;
    lib.concode = con;
    return err == 0 ? 1 : -1;
}
