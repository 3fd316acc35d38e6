// The shared buffer pool: equal-sized buffers, each able to hold one block of
// any open index file, kept in one list from least to most recently used.
//
// Every fetch (get_blk, empty_blk) pins its buffer and must be matched by
// exactly one put_blk (changed) or rlse_blk (only read).  A pinned buffer is
// never reused; an unpinned dirty one is written back before reuse, on flush
// and on close.  Replacement takes the least recently used unpinned buffer.
//
// A pool made by mk_pool keeps the number of buffers it was made with.  One
// given a growth limit (set_pool_limit) adds a buffer whenever a block would
// otherwise push another one out, until it holds that many; from then on the
// replacement above applies.  A growing pool writes its changed blocks in
// block order at a flush, a run of neighbours in one system call, where the
// fixed pool writes one block per call in least recently used order: the
// bytes the file ends up with are the same.
#pragma once

#include <cstdint>
#include <vector>

#include "member.h"

namespace cbt {

// Codes left in lib.bufpool_err by the pool operations.
enum bufpool_code : int16_t {
    BP_OK = 0,
    BP_NOT_POOL = 1,     // the pool handed over is not a live pool
    BP_NO_MEMORY = 2,
    BP_ALL_PINNED = 3,   // no buffer free: every buffer is pinned
    BP_IO = 4,           // open, position, read or write failed
    BP_PINNED_ON_CLOSE = 6,
    BP_BLOCK_TOO_BIG = 7,  // the file's block size exceeds the buffer size
    BP_NOT_FILE = 8,     // the block file handed over is not an open one
};

struct blk_file;

// One buffer: this header, immediately followed by the data bytes.  Callers
// see only `data`; put_blk and rlse_blk find the header directly before it.
struct pool_buffer {
    pool_buffer* next;   // toward the most recently used end
    pool_buffer* prev;   // toward the least recently used end
    int16_t pin_count;
    int fd;              // -1: holds no block
    int32_t block_no;    // -1: none
    int16_t block_size;  // bytes to write back
    int16_t dirty;
    blk_file* owner;     // the file whose block table names it; null: none
    unsigned char* data;
};

struct buf_pool : member {
    pool_buffer* lru_head = nullptr;
    pool_buffer* mru_tail = nullptr;
    int16_t buf_size = 0;
    int32_t count = 0;        // buffers in the list
    int32_t grow_limit = 0;   // at most this many by growth; 0: fixed
};

struct blk_file : member {
    int fd = -1;
    buf_pool* pool = nullptr;
    int16_t block_size = 0;  // read from the file's first two bytes
    // The buffer holding each block of the file, by block number, null for
    // a block not in the pool.  A file has no gaps (blocks 0..last one) and
    // a block enters only by a successful read or as the next new block, so
    // the table is never much longer than the file.
    std::vector<pool_buffer*> held;
};

buf_pool* mk_pool(int16_t buf_size, int16_t count);
int16_t expand_pool(buf_pool* pool, int16_t count);
int16_t shrink_pool(buf_pool* pool, int16_t count);
// Lets the pool grow on demand to `max_buffers` buffers (fewer than it has:
// it stays as it is).
void set_pool_limit(buf_pool* pool, int32_t max_buffers);
// True for a pool given a growth limit.  Its callers may leave a new block
// to the flush instead of writing it at once: a block of a growing pool
// leaves it only when it is written.
inline bool pool_grows(const buf_pool* pool) { return pool->grow_limit > 0; }

// Opens an existing file for reading and writing; null on failure.
blk_file* open_blks(const char* name, buf_pool* pool);
// Flushes and closes; the file is closed even when the result is -1.
int close_blks(blk_file* file);

unsigned char* get_blk(blk_file* file, int32_t block);
unsigned char* empty_blk(blk_file* file, int32_t block);
int put_blk(blk_file* file, unsigned char* data, int16_t write_now);
int rlse_blk(blk_file* file, unsigned char* data);
int flush_blks(blk_file* file);

// The buffer that holds `data`.
inline pool_buffer* buffer_of(unsigned char* data) {
    return reinterpret_cast<pool_buffer*>(data) - 1;
}

// Frees every pool and closes every block file without writing anything.
void free_all_pools_and_files();

}  // namespace cbt
