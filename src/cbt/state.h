// The index library's whole mutable state, kept in one record.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

struct tree_handle;

namespace cbt {

struct member;
struct buf_pool;
struct ctl_rec;

// Enough for both index files of a list of several million entries.
inline constexpr int32_t default_pool_limit = 256 * 1024 * 1024;

struct lib_state {
    // Registries of live pools and open block files.
    member* pool_set = nullptr;
    member* file_set = nullptr;
    // Control records (one per open index file) and tree handles, newest first.
    member* ctl_list = nullptr;
    member* valid_trees = nullptr;

    // The library's one pool, made by cbinit, and its buffer size.
    buf_pool* cbtpool = nullptr;
    int16_t pool_buf_size = 0;
    // Bytes of buffer data the pool may grow to (cbpoollimit); 0 keeps it
    // at the count cbinit was given.
    int32_t pool_limit_bytes = default_pool_limit;

    // The error triple.
    int16_t errcode = 0;
    int16_t concode = 0;
    int16_t fcncode = 0;

    // Status of the last pool operation.
    int16_t bufpool_err = 0;

    // Nodes left without an entry in their parent during the current
    // insertion, as (parent, node): made by a split, or their entry removed
    // by a shift.  Only these can need posting when the parent is brought
    // up to date.
    std::vector<std::pair<int32_t, int32_t>> unposted;

    // Scratch lists of the parent resync (which never runs inside another),
    // kept so that their memory is reused from one insertion to the next.
    struct resync_candidate {
        int anchor;    // the parent's entry to the left, -1 for the low path
        int distance;  // steps to the left to reach it
        int32_t block;
    };
    std::vector<resync_candidate> resync_found;
    std::vector<int32_t> resync_unposted;

    // Tests set this to have every parent resync also walk the parent's
    // whole range of children and compare the two lists of nodes to post.
    bool verify_resync = false;
    // Tests clear this to have every insertion descend from the root, so
    // that the files written with and without the shortcut for rising keys
    // can be compared.
    bool rising_shortcut = true;

    // Fault injection for tests: when >= 0, the allocation after this many
    // more successful ones fails.  -1 disables it.
    int alloc_fail_after = -1;
};

extern lib_state lib;

// Sets cberrcode and cbconcode; returns -1 so that callers can write
// `return fail(6, 21);`.
inline int fail(int16_t err, int16_t con) {
    lib.errcode = err;
    lib.concode = con;
    return -1;
}

// Allocation through which every library record and buffer is made, so that
// the out-of-memory paths can be exercised.  Returns null on failure.
void* lib_alloc(std::size_t bytes);
void lib_free(void* p);

}  // namespace cbt
