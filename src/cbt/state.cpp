/*
 * Defines the state record that the library's functions share and the allocator behind its
 * records, and tears everything down again in cbt_reset.
 */
#include "state.h"

#include <cstdlib>

#include "bufpool.h"
#include "cbt.h"
#include "ctlrec.h"

namespace cbt {

lib_state lib;

void* lib_alloc(std::size_t bytes) {
    // Zero is not counted down further, so later requests fail too: from 2, two requests reach
    // malloc and the third gets null.
    if (lib.alloc_fail_after == 0) return nullptr;
    if (lib.alloc_fail_after > 0) --lib.alloc_fail_after;
    return std::malloc(bytes);
}

void lib_free(void* p) { std::free(p); }

}  // namespace cbt

using namespace cbt;

void cbt_reset() {
    while (lib.valid_trees != nullptr) {
        tree_handle* t = static_cast<tree_handle*>(lib.valid_trees);
        lib.valid_trees = t->next;
        t->~tree_handle();
        lib_free(t);
    }
    while (lib.ctl_list != nullptr) {
        ctl_rec* c = static_cast<ctl_rec*>(lib.ctl_list);
        lib.ctl_list = c->next;
        lib_free(c->file_name);
        c->~ctl_rec();
        lib_free(c);
    }
    free_all_pools_and_files();
    // Puts error codes and test switches back to their defaults as well.
    lib = lib_state{};
}

int16_t cberrcode() { return lib.errcode; }
int16_t cbconcode() { return lib.concode; }
int16_t cbfcncode() { return lib.fcncode; }
