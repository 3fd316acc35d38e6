/*
 * Keeps the control records of index files in a registry and carries their contents to block 0.
 * B_ctlalloc creates and registers a record with no file attached. Once the caller has set its
 * file, B_ctlmake writes the first block 0 for an empty tree, and B_ctlsave later rewrites it from
 * the record. Saving and freeing both first check that the record is still registered.
 */
#include "ctlrec.h"

#include <cstring>
#include <new>

#include "bufpool.h"
#include "bytes.h"
#include "state.h"

namespace cbt {

void encode_ctl(const ctl_rec& ctl, unsigned char* out) {
    le::put16s(out + 0, ctl.block_size);
    le::put32s(out + 2, ctl.root);
    le::put32s(out + 6, ctl.last_block);
    le::put32s(out + 10, ctl.first_leaf);
    le::put32s(out + 14, ctl.last_leaf);
    le::put32s(out + 18, ctl.free_head);
    le::put16s(out + 22, ctl.depth);
    le::put16(out + 24, ctl.parity);
}

uint16_t B_calc_parity(const unsigned char* words, int n) {
    uint16_t p = 0;
    for (int i = 0; i < n; ++i) p ^= le::get16(words + 2 * i);
    return p;
}

namespace {

// The parity of the record's twelve words as they stand.
uint16_t record_parity(const ctl_rec& ctl) {
    unsigned char bytes[CTL_BYTES];
    encode_ctl(ctl, bytes);
    // The twelve words end before offset 24, so the parity already held in the record does not
    // affect the result.
    return B_calc_parity(bytes, CTL_WORDS);
}

}  // namespace

ctl_rec* B_ctlalloc(const char* name) {
    void* mem = lib_alloc(sizeof(ctl_rec));
    if (mem == nullptr) {
        fail(5, 6);
        return nullptr;
    }
    std::size_t len = std::strlen(name);
    char* copy = static_cast<char*>(lib_alloc(len + 1));
    if (copy == nullptr) {
        lib_free(mem);
        fail(5, 6);
        return nullptr;
    }
    std::memcpy(copy, name, len + 1);
    // Both allocations have succeeded by now, so a failure never leaves a half-built record in the
    // registry.
    ctl_rec* ctl = new (mem) ctl_rec();
    ctl->file_name = copy;
    ctl->open_count = 0;
    ctl->file = nullptr;
    add_member(lib.ctl_list, ctl);
    return ctl;
}

ctl_rec* B_ctlfind(const char* name) {
    for (member* m = lib.ctl_list; m != nullptr; m = m->next) {
        ctl_rec* c = static_cast<ctl_rec*>(m);
        if (std::strcmp(c->file_name, name) == 0) return c;
    }
    return nullptr;
}

int B_is_ctl_valid(const ctl_rec* ctl) {
    for (member* m = lib.ctl_list; m != nullptr; m = m->next)
        if (static_cast<const ctl_rec*>(m) == ctl) return 1;
    fail(14, 10);
    return 0;
}

int B_ctlfree(ctl_rec* ctl) {
    if (!B_is_ctl_valid(ctl)) return -1;
    // Unlinked before its memory goes, so no later walk of the registry reaches a freed record.
    del_member(lib.ctl_list, ctl);
    lib_free(ctl->file_name);
    ctl->~ctl_rec();
    lib_free(ctl);
    return 1;
}

int B_ctlmake(ctl_rec* ctl, int16_t block_size) {
    ctl->block_size = block_size;
    ctl->root = ctl->last_block = ctl->first_leaf = ctl->last_leaf = ctl->free_head = 0;
    ctl->depth = 0;
    // Must precede encode_ctl, which copies the parity as held. With a block size of 512 and all
    // else zero, the parity is 512.
    ctl->parity = record_parity(ctl[0]);
    unsigned char* blk = empty_blk(ctl->file, 0);
    if (blk == nullptr) return fail(7, 9);
    encode_ctl(*ctl, blk);
    if (put_blk(ctl->file, blk, 1) != 1) return fail(8, 9);
    return 1;
}

int B_ctlsave(ctl_rec* ctl) {
    if (!B_is_ctl_valid(ctl)) return fail(14, 8);
    unsigned char* blk = get_blk(ctl->file, 0);
    if (blk == nullptr) return fail(6, 8);
    ctl->parity = record_parity(*ctl);
    // Replaces only the first 26 bytes; the rest of the block stays as fetched.
    encode_ctl(*ctl, blk);
    if (put_blk(ctl->file, blk, 1) != 1) return fail(8, 8);
    return 1;
}

}  // namespace cbt
