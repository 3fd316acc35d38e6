#include "bufpool.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <unistd.h>

#include "blockio.h"
#include "bytes.h"
#include "state.h"

namespace cbt {

namespace {

void set_err(int16_t code) { lib.bufpool_err = code; }

// The buffers are found through the file's table of its blocks (blk_file::
// held): one array read per lookup, where a walk of the list or a hash of
// file and block would touch more memory.  Which buffer holds a block never
// decides what is written, only where it is found.
pool_buffer* find_buffer(const blk_file* file, int32_t block) {
    if (block < 0 || static_cast<size_t>(block) >= file->held.size()) return nullptr;
    return file->held[static_cast<size_t>(block)];
}

// Records that b now holds the file's block.  A buffer already recorded for
// the same block (empty_blk takes a new one without looking) is replaced:
// the newer copy is the one a lookup must find.
void remember_buffer(blk_file* file, pool_buffer* b) {
    b->owner = file;
    if (b->block_no < 0) return;  // never read, so never looked up
    const size_t at = static_cast<size_t>(b->block_no);
    if (at >= file->held.size()) file->held.resize(std::max(at + 1, file->held.size() * 2), nullptr);
    file->held[at] = b;
}

// Takes b out of its file's table, unless the table names a newer buffer.
void forget_buffer(pool_buffer* b) {
    blk_file* file = b->owner;
    b->owner = nullptr;
    if (file == nullptr || b->block_no < 0 || static_cast<size_t>(b->block_no) >= file->held.size()) return;
    pool_buffer*& entry = file->held[static_cast<size_t>(b->block_no)];
    if (entry == b) entry = nullptr;
}

void unlink_buffer(buf_pool* pool, pool_buffer* b) {
    if (b->prev != nullptr) b->prev->next = b->next;
    else pool->lru_head = b->next;
    if (b->next != nullptr) b->next->prev = b->prev;
    else pool->mru_tail = b->prev;
    b->next = b->prev = nullptr;
}

void touch_buffer(buf_pool* pool, pool_buffer* b) {
    if (pool->mru_tail == b) return;
    unlink_buffer(pool, b);
    b->prev = pool->mru_tail;
    b->next = nullptr;
    if (pool->mru_tail != nullptr) pool->mru_tail->next = b;
    else pool->lru_head = b;
    pool->mru_tail = b;
}

void make_empty(pool_buffer* b) {
    forget_buffer(b);
    b->dirty = 0;
    b->fd = -1;
    b->block_no = -1;
}

// Adds up to count empty buffers at the least recently used end; the number
// added.  bufpool_err is the caller's.
int32_t add_buffers(buf_pool* pool, int32_t count) {
    int32_t added = 0;
    std::size_t data_bytes = pool->buf_size > 0 ? static_cast<std::size_t>(pool->buf_size) : 0;
    while (added < count) {
        void* mem = lib_alloc(sizeof(pool_buffer) + data_bytes);
        if (mem == nullptr) break;
        pool_buffer* b = new (mem) pool_buffer();
        // New buffers enter at the least recently used end, so that empty
        // buffers are reused before any that hold a block.
        b->prev = nullptr;
        b->next = pool->lru_head;
        if (pool->lru_head != nullptr) pool->lru_head->prev = b;
        else pool->mru_tail = b;
        pool->lru_head = b;
        b->pin_count = 0;
        b->fd = -1;
        b->block_no = -1;
        b->block_size = 0;
        b->dirty = 0;
        b->owner = nullptr;
        b->data = reinterpret_cast<unsigned char*>(b + 1);
        std::memset(b->data, 0, data_bytes);
        ++pool->count;
        ++added;
    }
    return added;
}

// The least recently used unpinned buffer, written back first when dirty.
// A buffer whose write-back fails keeps its block and stays dirty; the walk
// then tries the next one.  A growing pool below its limit makes a new
// buffer rather than push a block out.
pool_buffer* take_buffer(buf_pool* pool) {
    if (pool->count < pool->grow_limit) {
        pool_buffer* b = pool->lru_head;
        while (b != nullptr && b->pin_count != 0) b = b->next;
        if ((b == nullptr || b->fd != -1) && add_buffers(pool, 1) == 1) return pool->lru_head;
    }
    for (pool_buffer* b = pool->lru_head; b != nullptr; b = b->next) {
        if (b->pin_count != 0) continue;
        if (b->dirty && writeblk(b->fd, b->block_no, b->block_size, b->data) != 1) {
            set_err(BP_IO);
            continue;
        }
        make_empty(b);
        return b;
    }
    set_err(BP_ALL_PINNED);
    return nullptr;
}

// The checks shared by the block operations: a live file on a live pool.
bool file_ok(blk_file* file) {
    if (!is_member(lib.file_set, file)) {
        set_err(BP_NOT_FILE);
        return false;
    }
    if (!is_member(lib.pool_set, file->pool)) {
        set_err(BP_NOT_POOL);
        return false;
    }
    return true;
}

void free_buffer(pool_buffer* b) {
    b->~pool_buffer();
    lib_free(b);
}

}  // namespace

buf_pool* mk_pool(int16_t buf_size, int16_t count) {
    set_err(BP_OK);
    void* mem = lib_alloc(sizeof(buf_pool));
    if (mem == nullptr) {
        set_err(BP_NO_MEMORY);
        return nullptr;
    }
    buf_pool* pool = new (mem) buf_pool();
    add_member(lib.pool_set, pool);
    pool->lru_head = pool->mru_tail = nullptr;
    pool->buf_size = buf_size;
    int16_t made = expand_pool(pool, count);
    if (made < count) {
        shrink_pool(pool, made);
        del_member(lib.pool_set, pool);
        pool->~buf_pool();
        lib_free(pool);
        set_err(BP_NO_MEMORY);
        return nullptr;
    }
    return pool;
}

int16_t expand_pool(buf_pool* pool, int16_t count) {
    if (!is_member(lib.pool_set, pool)) {
        set_err(BP_NOT_POOL);
        return 0;
    }
    set_err(BP_OK);
    int16_t added = static_cast<int16_t>(add_buffers(pool, count));
    if (added < count) set_err(BP_NO_MEMORY);
    return added;
}

int16_t shrink_pool(buf_pool* pool, int16_t count) {
    if (!is_member(lib.pool_set, pool)) {
        set_err(BP_NOT_POOL);
        return 0;
    }
    int16_t removed = 0;
    while (removed < count) {
        pool_buffer* b = take_buffer(pool);
        if (b == nullptr) break;
        unlink_buffer(pool, b);
        free_buffer(b);
        --pool->count;
        ++removed;
    }
    set_err(BP_OK);
    return removed;
}

void set_pool_limit(buf_pool* pool, int32_t max_buffers) {
    pool->grow_limit = max_buffers > pool->count ? max_buffers : 0;
}

blk_file* open_blks(const char* name, buf_pool* pool) {
    void* mem = lib_alloc(sizeof(blk_file));
    if (mem == nullptr) {
        set_err(BP_NO_MEMORY);
        return nullptr;
    }
    blk_file* file = new (mem) blk_file();
    file->fd = open(name, O_RDWR);
    if (file->fd < 0) {
        file->~blk_file();
        lib_free(file);
        set_err(BP_IO);
        return nullptr;
    }
    file->pool = pool;
    unsigned char head[2];
    if (readblk(file->fd, 0, 2, head) != 1) {
        close(file->fd);
        file->~blk_file();
        lib_free(file);
        set_err(BP_IO);
        return nullptr;
    }
    int16_t block_size = le::get16s(head);
    if (pool->buf_size < block_size) {
        close(file->fd);
        file->~blk_file();
        lib_free(file);
        set_err(BP_BLOCK_TOO_BIG);
        return nullptr;
    }
    file->block_size = block_size;
    add_member(lib.file_set, file);
    set_err(BP_OK);
    return file;
}

unsigned char* get_blk(blk_file* file, int32_t block) {
    if (!file_ok(file)) return nullptr;
    set_err(BP_OK);
    buf_pool* pool = file->pool;
    pool_buffer* b = find_buffer(file, block);
    if (b == nullptr) {
        b = take_buffer(pool);
        if (b == nullptr) return nullptr;
        if (readblk(file->fd, block, file->block_size, b->data) != 1) {
            set_err(BP_IO);
            return nullptr;
        }
        b->fd = file->fd;
        b->block_no = block;
        b->block_size = file->block_size;
        b->dirty = 0;
        remember_buffer(file, b);
    }
    ++b->pin_count;
    touch_buffer(pool, b);
    set_err(BP_OK);
    return b->data;
}

unsigned char* empty_blk(blk_file* file, int32_t block) {
    if (!file_ok(file)) return nullptr;
    set_err(BP_OK);
    buf_pool* pool = file->pool;
    pool_buffer* b = take_buffer(pool);
    if (b == nullptr) return nullptr;
    ++b->pin_count;
    b->fd = file->fd;
    b->block_no = block;
    b->block_size = file->block_size;
    b->dirty = 0;
    remember_buffer(file, b);
    std::memset(b->data, 0, static_cast<std::size_t>(pool->buf_size));
    touch_buffer(pool, b);
    set_err(BP_OK);
    return b->data;
}

int put_blk(blk_file* file, unsigned char* data, int16_t write_now) {
    if (!file_ok(file)) return -1;
    pool_buffer* b = buffer_of(data);
    --b->pin_count;
    if (write_now) {
        if (writeblk(b->fd, b->block_no, file->block_size, data) != 1) {
            set_err(BP_IO);
            return -1;
        }
        b->dirty = 0;
    } else {
        b->dirty = 1;
    }
    touch_buffer(file->pool, b);
    set_err(BP_OK);
    return 1;
}

int rlse_blk(blk_file* file, unsigned char* data) {
    if (!file_ok(file)) return -1;
    pool_buffer* b = buffer_of(data);
    --b->pin_count;
    touch_buffer(file->pool, b);
    set_err(BP_OK);
    return 1;
}

namespace {

// The growing pool's flush: the file's changed blocks in block order, each
// run of neighbours in one transfer.
int flush_in_block_order(blk_file* file) {
    std::vector<pool_buffer*> dirty;
    for (pool_buffer* b = file->pool->lru_head; b != nullptr; b = b->next)
        if (b->fd == file->fd && b->dirty) dirty.push_back(b);
    std::sort(dirty.begin(), dirty.end(),
              [](const pool_buffer* a, const pool_buffer* b) { return a->block_no < b->block_no; });
    int result = 1;
    std::vector<const unsigned char*> run;
    for (size_t i = 0; i < dirty.size();) {
        size_t j = i + 1;
        while (j < dirty.size() && dirty[j]->block_no == dirty[j - 1]->block_no + 1) ++j;
        run.clear();
        for (size_t k = i; k < j; ++k) run.push_back(dirty[k]->data);
        if (writeblks(file->fd, dirty[i]->block_no, file->block_size, run.data(), static_cast<int>(run.size())) == 1) {
            for (size_t k = i; k < j; ++k) dirty[k]->dirty = 0;
        } else {
            set_err(BP_IO);
            result = -1;
        }
        i = j;
    }
    return result;
}

}  // namespace

// Writes in list order, least recently used first, pinned buffers included.
int flush_blks(blk_file* file) {
    set_err(BP_OK);
    if (!file_ok(file)) return -1;
    if (pool_grows(file->pool)) return flush_in_block_order(file);
    int result = 1;
    for (pool_buffer* b = file->pool->lru_head; b != nullptr; b = b->next) {
        if (b->fd != file->fd || !b->dirty) continue;
        if (writeblk(file->fd, b->block_no, file->block_size, b->data) == 1) {
            b->dirty = 0;
        } else {
            set_err(BP_IO);
            result = -1;
        }
    }
    return result;
}

int close_blks(blk_file* file) {
    if (!is_member(lib.file_set, file)) {
        set_err(BP_NOT_FILE);
        return -1;
    }
    int result = flush_blks(file);
    int16_t err = lib.bufpool_err;
    if (is_member(lib.pool_set, file->pool)) {
        for (pool_buffer* b = file->pool->lru_head; b != nullptr; b = b->next) {
            if (b->fd != file->fd) continue;
            if (b->pin_count > 0) {
                result = -1;
                err = BP_PINNED_ON_CLOSE;
                // It keeps its block number, but belongs to no file any
                // more: no lookup, flush or write-back of a file opened
                // later, perhaps on the same descriptor number, may reach it.
                forget_buffer(b);
                b->fd = -1;
                b->dirty = 0;
            } else {
                // Even after a failed flush: no later write-back may reach
                // the closed handle.
                make_empty(b);
            }
        }
    }
    close(file->fd);
    del_member(lib.file_set, file);
    file->~blk_file();
    lib_free(file);
    set_err(result == 1 ? static_cast<int16_t>(BP_OK) : err);
    return result;
}

void free_all_pools_and_files() {
    while (lib.file_set != nullptr) {
        blk_file* file = static_cast<blk_file*>(lib.file_set);
        del_member(lib.file_set, file);
        close(file->fd);
        file->~blk_file();
        lib_free(file);
    }
    while (lib.pool_set != nullptr) {
        buf_pool* pool = static_cast<buf_pool*>(lib.pool_set);
        del_member(lib.pool_set, pool);
        pool_buffer* b = pool->lru_head;
        while (b != nullptr) {
            pool_buffer* next = b->next;
            free_buffer(b);
            b = next;
        }
        pool->~buf_pool();
        lib_free(pool);
    }
}

}  // namespace cbt
