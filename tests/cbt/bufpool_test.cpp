// The buffer pool: LRU replacement, pin counts, write-back and failures.
#include <fcntl.h>
#include <unistd.h>

#include <tuple>

#include "blockio.h"
#include "cbt_fixture.h"

using namespace cbt;

namespace {

// Drives a small buffer pool through fetch, release, put, flush and close, and checks what each
// call leaves in the buffers and in the file. The pool's linked list is copied into plain values
// from the least to the most recently used end, so replacement order, pins and dirty marks can be
// compared at once. Block files carry their block number as fill byte, which shows where fetched
// data came from. Failures are made by swapping the descriptor beneath an open file, after the
// blocks a test needs are in the pool. The pool's error code is read straight after the call it
// belongs to.
struct buf_state {
    int fd;
    int32_t block;
    int pins;
    int dirty;
    bool operator==(const buf_state&) const = default;
};

// The pool's buffers from the least to the most recently used end.
std::vector<buf_state> snapshot(const buf_pool* pool) {
    std::vector<buf_state> out;
    // Values are copied rather than pointers kept, so a snapshot taken before a call still shows
    // the old state afterwards.
    for (const pool_buffer* b = pool->lru_head; b != nullptr; b = b->next)
        out.push_back({b->fd, b->block_no, b->pin_count, b->dirty});
    return out;
}

// Supplies the block files and the two ways of breaking one that is already open. Both keep the
// descriptor number, which is what the buffers record as their owner, so blocks read earlier still
// belong to the file.
class PoolTest : public CbtTest {
protected:
    // A file of `blocks` blocks of 512 bytes; block i > 0 is filled with the
    // byte i, block 0 begins with the block size.
    std::string make_block_file(const std::string& name, int blocks) {
        // The vector starts zeroed, so block 0 stays zero after its first two bytes.
        std::vector<unsigned char> bytes(static_cast<size_t>(blocks) * 512);
        for (int b = 1; b < blocks; ++b)
            std::fill(bytes.begin() + b * 512, bytes.begin() + (b + 1) * 512, static_cast<unsigned char>(b));
        // The size is stored low byte first: 0x00, 0x02 reads as 0x0200, which is 512.
        bytes[0] = 0x00;
        bytes[1] = 0x02;
        std::string p = path(name);
        write_file(p, bytes);
        return p;
    }
    // Replaces the descriptor of an open block file by one open read-only on
    // the same file, so that its writes fail and its reads still work.
    static void make_read_only(blk_file* file, const std::string& p) {
        int ro = open(p.c_str(), O_RDONLY);
        ASSERT_GE(ro, 0);
        // dup2 closes the old descriptor and gives its number to the read-only one. The block file
        // record needs no change and does not notice the swap.
        ASSERT_EQ(dup2(ro, file->fd), file->fd);
        // The duplicate under file->fd stays open; this gives back the spare number.
        close(ro);
    }
    // Replaces it by /dev/null, so that every read comes back short.
    static void make_unreadable(blk_file* file) {
        int nul = open("/dev/null", O_RDWR);
        ASSERT_GE(nul, 0);
        // Reading /dev/null gives 0 bytes, which is end of file and not a system error, so this
        // exercises the check on the length read.
        ASSERT_EQ(dup2(nul, file->fd), file->fd);
        close(nul);
    }
};

TEST_F(PoolTest, MakesBuffersEmptyAndZeroed) {
    buf_pool* pool = mk_pool(512, 4);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(lib.bufpool_err, 0);
    auto s = snapshot(pool);
    ASSERT_EQ(s.size(), 4u);
    // A descriptor and block number of -1 mark a buffer that holds nothing.
    for (const auto& b : s) EXPECT_EQ(b, (buf_state{-1, -1, 0, 0}));
    for (const pool_buffer* b = pool->lru_head; b != nullptr; b = b->next)
        for (int i = 0; i < 512; ++i) ASSERT_EQ(b->data[i], 0);
    // Both calls return how many buffers they added or removed: 4 + 2 = 6, then 6 - 3 = 3.
    EXPECT_EQ(expand_pool(pool, 2), 2);
    EXPECT_EQ(snapshot(pool).size(), 6u);
    EXPECT_EQ(shrink_pool(pool, 3), 3);
    EXPECT_EQ(snapshot(pool).size(), 3u);
}

TEST_F(PoolTest, FetchReadsTheBlockAndReusesLeastRecentlyUsed) {
    buf_pool* pool = mk_pool(512, 4);
    blk_file* f = open_blks(make_block_file("a", 8).c_str(), pool);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->block_size, 512);
    for (int b = 1; b <= 4; ++b) {
        unsigned char* d = get_blk(f, b);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d[0], b);
        EXPECT_EQ(d[511], b);
        // The release makes the buffer a candidate for reuse; with four blocks still pinned, the
        // fetch of block 5 below would be refused.
        ASSERT_EQ(rlse_blk(f, d), 1);
    }
    // Touch block 1 again: block 2 is now the least recently used.
    ASSERT_EQ(rlse_blk(f, get_blk(f, 1)), 1);
    // The order before this fetch is 2, 3, 4, 1. Block 5 takes the buffer of block 2 and moves to
    // the recently used end, which gives 3, 4, 1, 5.
    unsigned char* d5 = get_blk(f, 5);
    ASSERT_NE(d5, nullptr);
    EXPECT_EQ(d5[0], 5);
    rlse_blk(f, d5);
    auto s = snapshot(pool);
    std::vector<int32_t> blocks;
    for (const auto& b : s) blocks.push_back(b.block);
    EXPECT_EQ(blocks, (std::vector<int32_t>{3, 4, 1, 5}));
}

TEST_F(PoolTest, AllPinnedRefusesWithCode3AndChangesNothing) {
    buf_pool* pool = mk_pool(512, 4);
    blk_file* f = open_blks(make_block_file("a", 8).c_str(), pool);
    std::vector<unsigned char*> held;
    // Four pins on four buffers leave nothing to reuse.
    for (int b = 1; b <= 4; ++b) held.push_back(get_blk(f, b));
    auto before = snapshot(pool);
    EXPECT_EQ(get_blk(f, 5), nullptr);
    EXPECT_EQ(lib.bufpool_err, BP_ALL_PINNED);
    EXPECT_EQ(empty_blk(f, 6), nullptr);
    EXPECT_EQ(lib.bufpool_err, BP_ALL_PINNED);
    // The comparison covers the order as well, so a refused call must not move a buffer along the
    // list.
    EXPECT_EQ(snapshot(pool), before);
    for (auto* d : held) EXPECT_EQ(rlse_blk(f, d), 1);
}

TEST_F(PoolTest, DoubleFetchNeedsTwoReleases) {
    buf_pool* pool = mk_pool(512, 4);
    blk_file* f = open_blks(make_block_file("a", 8).c_str(), pool);
    unsigned char* a = get_blk(f, 1);
    unsigned char* b = get_blk(f, 1);
    // A second fetch of a held block returns the same buffer and adds a pin; it does not make a
    // second copy.
    EXPECT_EQ(a, b);
    EXPECT_EQ(buffer_of(a)->pin_count, 2);
    unsigned char* o2 = get_blk(f, 2);
    unsigned char* o3 = get_blk(f, 3);
    unsigned char* o4 = get_blk(f, 4);
    // The count goes from 2 to 1, and with blocks 2, 3 and 4 pinned too there is still no free
    // buffer.
    rlse_blk(f, a);
    EXPECT_EQ(get_blk(f, 5), nullptr) << "block 1 is still pinned once";
    rlse_blk(f, b);
    unsigned char* d5 = get_blk(f, 5);
    ASSERT_EQ(d5, a) << "the buffer of block 1 is the only unpinned one";
    EXPECT_EQ(d5[0], 5);
    for (auto* d : {d5, o2, o3, o4}) rlse_blk(f, d);
}

TEST_F(PoolTest, WriteLaterStaysDirtyUntilFlushWriteNowIsOnDisk) {
    buf_pool* pool = mk_pool(512, 4);
    std::string p = make_block_file("a", 4);
    blk_file* f = open_blks(p.c_str(), pool);
    unsigned char* d = get_blk(f, 1);
    d[0] = 0xAA;
    // A last argument of 0 marks the buffer dirty and gives up the pin without writing, so the
    // block has to be fetched again before further use.
    ASSERT_EQ(put_blk(f, d, 0), 1);
    EXPECT_EQ(buffer_of(d)->dirty, 1);
    d = get_blk(f, 1);
    ASSERT_EQ(rlse_blk(f, d), 1);
    EXPECT_EQ(buffer_of(d)->dirty, 1) << "a release leaves the block dirty";
    // Block 1 begins at byte 1 * 512, and its fill byte is still 1 in the file.
    EXPECT_EQ(read_file(p)[512], 1) << "not written before the flush";
    ASSERT_EQ(flush_blks(f), 1);
    EXPECT_EQ(buffer_of(d)->dirty, 0);
    EXPECT_EQ(read_file(p)[512], 0xAA);

    unsigned char* e = get_blk(f, 2);
    e[0] = 0xBB;
    // A last argument of 1 writes before returning, so no dirty mark is left and byte 2 * 512 =
    // 1024 has already changed.
    ASSERT_EQ(put_blk(f, e, 1), 1);
    EXPECT_EQ(buffer_of(e)->dirty, 0);
    EXPECT_EQ(read_file(p)[1024], 0xBB);
}

TEST_F(PoolTest, OpenFailures) {
    buf_pool* pool = mk_pool(512, 4);
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
        int16_t code;
    };
    // The first file announces 0x0400 = 1024 bytes a block, more than the 512 a buffer holds. The
    // other two end before the two size bytes are complete.
    const Case cases[] = {
        {"block size above the buffer size", {0x00, 0x04, 0, 0}, BP_BLOCK_TOO_BIG},
        {"file shorter than two bytes", {0x00}, BP_IO},
        {"empty file", {}, BP_IO},
    };
    for (const auto& c : cases) {
        std::string p = path("bad");
        write_file(p, c.bytes);
        EXPECT_EQ(open_blks(p.c_str(), pool), nullptr) << c.what;
        EXPECT_EQ(lib.bufpool_err, c.code) << c.what;
        // A failed open must not leave its file record in the set of open files.
        EXPECT_EQ(lib.file_set, nullptr) << c.what;
    }
    EXPECT_EQ(open_blks(path("missing").c_str(), pool), nullptr);
    EXPECT_EQ(lib.bufpool_err, BP_IO);
}

TEST_F(PoolTest, ReadPastEndFailsAndLeavesTheBufferEmpty) {
    buf_pool* pool = mk_pool(512, 4);
    blk_file* f = open_blks(make_block_file("a", 3).c_str(), pool);
    // The file holds blocks 0 to 2, so block 3 would begin at byte 1536, exactly its length.
    EXPECT_EQ(get_blk(f, 3), nullptr);
    EXPECT_EQ(lib.bufpool_err, BP_IO);
    // This also shows that opening the file put no block into the pool.
    for (const auto& b : snapshot(pool)) EXPECT_EQ(b, (buf_state{-1, -1, 0, 0}));
    // The pool still works.
    unsigned char* d = get_blk(f, 2);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d[0], 2);
    rlse_blk(f, d);
}

TEST_F(PoolTest, FailedReadOnABadDescriptorLeavesPoolConsistent) {
    buf_pool* pool = mk_pool(512, 4);
    std::string p = make_block_file("a", 4);
    blk_file* f = open_blks(p.c_str(), pool);
    unsigned char* d = get_blk(f, 1);
    rlse_blk(f, d);
    // The swap comes after block 1 is in the pool, so that one block can still be served while new
    // reads fail.
    make_unreadable(f);
    EXPECT_EQ(get_blk(f, 2), nullptr);
    EXPECT_EQ(lib.bufpool_err, BP_IO);
    auto s = snapshot(pool);
    int holding = 0;
    for (const auto& b : s) {
        EXPECT_EQ(b.pins, 0);
        if (b.block != -1) {
            ++holding;
            EXPECT_EQ(b.block, 1) << "only the block read before is held";
        }
    }
    EXPECT_EQ(holding, 1);
    // Block 1 is still found in the pool without a read.
    d = get_blk(f, 1);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d[0], 1);
    rlse_blk(f, d);
}

TEST_F(PoolTest, FailedWriteNowKeepsBufferAssignedAndUnpinned) {
    buf_pool* pool = mk_pool(512, 4);
    std::string p = make_block_file("a", 4);
    blk_file* f = open_blks(p.c_str(), pool);
    unsigned char* d = get_blk(f, 1);
    d[0] = 0x77;
    make_read_only(f, p);
    // The pin is given up even though the write fails, so the caller must not release the buffer
    // again.
    EXPECT_EQ(put_blk(f, d, 1), -1);
    EXPECT_EQ(lib.bufpool_err, BP_IO);
    EXPECT_EQ(buffer_of(d)->pin_count, 0);
    EXPECT_EQ(buffer_of(d)->dirty, 0) << "dirty is left as it was";
    EXPECT_EQ(buffer_of(d)->block_no, 1);
    // The new byte 0x77 is in the buffer only; the file still has the fill byte 1.
    EXPECT_EQ(read_file(p)[512], 1);
}

TEST_F(PoolTest, FailedWriteBackDuringReuseSkipsToTheNextBuffer) {
    buf_pool* pool = mk_pool(512, 4);
    std::string pa = make_block_file("a", 4);
    std::string pb = make_block_file("b", 8);
    blk_file* fa = open_blks(pa.c_str(), pool);
    blk_file* fb = open_blks(pb.c_str(), pool);
    // Block a:1 dirty at the least recently used end, then three clean ones.
    unsigned char* d = get_blk(fa, 1);
    d[0] = 0x55;
    put_blk(fa, d, 0);
    // The order is now a:1 (dirty), b:1, b:2, b:3, so the next fetch has to try the buffer of a:1
    // first.
    for (int b = 1; b <= 3; ++b) rlse_blk(fb, get_blk(fb, b));
    make_read_only(fa, pa);
    unsigned char* n = get_blk(fb, 4);
    ASSERT_NE(n, nullptr);
    // The failed write-back is not reported by the fetch, which succeeded with another buffer. The
    // loss would show when the file itself is flushed.
    EXPECT_EQ(lib.bufpool_err, 0);
    EXPECT_EQ(n[0], 4);
    EXPECT_NE(n, d) << "the buffer whose write-back failed is not reused";
    // The changed block stays dirty and assigned to its file, so the change is kept for a later
    // attempt.
    EXPECT_EQ(buffer_of(d)->dirty, 1);
    EXPECT_EQ(buffer_of(d)->block_no, 1);
    EXPECT_EQ(buffer_of(d)->fd, fa->fd);
    rlse_blk(fb, n);
    // Flushing the broken file fails and keeps the block dirty.
    EXPECT_EQ(flush_blks(fa), -1);
    EXPECT_EQ(lib.bufpool_err, BP_IO);
    EXPECT_EQ(buffer_of(d)->dirty, 1);
}

TEST_F(PoolTest, FlushWritesPinnedDirtyBlocksToo) {
    buf_pool* pool = mk_pool(512, 4);
    std::string p = make_block_file("a", 4);
    blk_file* f = open_blks(p.c_str(), pool);
    unsigned char* d = get_blk(f, 2);
    d[5] = 0x42;
    put_blk(f, d, 0);
    unsigned char* again = get_blk(f, 2);  // pinned while flushed
    ASSERT_EQ(flush_blks(f), 1);
    // Block 2 begins at byte 1024, and the changed byte is the sixth in it.
    EXPECT_EQ(read_file(p)[1024 + 5], 0x42);
    EXPECT_EQ(buffer_of(again)->dirty, 0);
    rlse_blk(f, again);
}

TEST_F(PoolTest, CloseEmptiesTheFilesBuffersUnlessPinned) {
    buf_pool* pool = mk_pool(512, 4);
    std::string pa = make_block_file("a", 4);
    std::string pb = make_block_file("b", 4);
    blk_file* fa = open_blks(pa.c_str(), pool);
    blk_file* fb = open_blks(pb.c_str(), pool);
    unsigned char* d = get_blk(fa, 1);
    d[0] = 0x99;
    put_blk(fa, d, 0);
    rlse_blk(fb, get_blk(fb, 1));
    // Kept as a plain number for the loop below, which sorts the buffers by descriptor.
    int fb_fd = fb->fd;
    EXPECT_EQ(close_blks(fa), 1);
    EXPECT_EQ(lib.bufpool_err, 0);
    EXPECT_EQ(read_file(pa)[512], 0x99) << "close writes what was dirty";
    int fb_held = 0;
    for (const auto& b : snapshot(pool)) {
        EXPECT_TRUE(b.fd == -1 || b.fd == fb_fd);
        // The comparison counts as 0 or 1, so this adds up the buffers that hold a block of the
        // second file.
        fb_held += b.fd == fb_fd;
    }
    EXPECT_EQ(fb_held, 1) << "the other file's block stays";

    unsigned char* pinned = get_blk(fb, 2);
    // The -1 reports the pin left behind, not that the file is still open. The pinned buffer keeps
    // its block number because its holder still has the pointer.
    EXPECT_EQ(close_blks(fb), -1);
    EXPECT_EQ(lib.bufpool_err, BP_PINNED_ON_CLOSE);
    EXPECT_EQ(buffer_of(pinned)->block_no, 2);
    EXPECT_EQ(lib.file_set, nullptr) << "closed all the same";
}

// A buffer left pinned by a close keeps its block, but no file opened later
// may be handed it, even one given the same descriptor number.
TEST_F(PoolTest, BlockPinnedAtCloseIsNotFoundForALaterFile) {
    buf_pool* pool = mk_pool(512, 4);
    std::string pa = make_block_file("a", 4);
    std::string pb = make_block_file("b", 4);
    auto other = read_file(pb);
    // Block 2 of the first file is filled with 2; giving the second file 0x77 there makes a stale
    // hit visible.
    std::fill(other.begin() + 2 * 512, other.begin() + 3 * 512, 0x77);
    write_file(pb, other);
    blk_file* fa = open_blks(pa.c_str(), pool);
    const int fa_fd = fa->fd;
    unsigned char* stale = get_blk(fa, 2);
    EXPECT_EQ(close_blks(fa), -1);
    blk_file* fb = open_blks(pb.c_str(), pool);
    ASSERT_NE(fb, nullptr);
    // POSIX open returns the lowest free number, so the second file gets the first one's. A lookup
    // by descriptor and block number alone would then match the stale buffer.
    EXPECT_EQ(fb->fd, fa_fd) << "the descriptor number is used again";
    unsigned char* d = get_blk(fb, 2);
    ASSERT_NE(d, nullptr);
    EXPECT_NE(d, stale);
    EXPECT_EQ(d[0], 0x77) << "read from the new file";
    rlse_blk(fb, d);
    // The close succeeds although the stale buffer is still pinned, since that pin does not count
    // against this file.
    EXPECT_EQ(close_blks(fb), 1);
}

TEST_F(PoolTest, CloseAfterFailedFlushDropsTheChanges) {
    buf_pool* pool = mk_pool(512, 4);
    std::string p = make_block_file("a", 4);
    blk_file* f = open_blks(p.c_str(), pool);
    unsigned char* d = get_blk(f, 1);
    d[0] = 0x66;
    put_blk(f, d, 0);
    make_read_only(f, p);
    // The write fails, yet the file's buffers are emptied, so the byte 0x66 is gone. A caller that
    // wants to keep changes must flush with success before closing.
    EXPECT_EQ(close_blks(f), -1);
    EXPECT_EQ(lib.bufpool_err, BP_IO);
    for (const auto& b : snapshot(pool)) EXPECT_EQ(b, (buf_state{-1, -1, 0, 0}));
}

TEST_F(PoolTest, DeadPoolsAndFilesAreRefused) {
    buf_pool* pool = mk_pool(512, 4);
    blk_file* f = open_blks(make_block_file("a", 4).c_str(), pool);
    // A record built here was never entered in the set of live pools, and the pool calls refuse it
    // for that.
    buf_pool stranger;
    EXPECT_EQ(expand_pool(&stranger, 1), 0);
    EXPECT_EQ(lib.bufpool_err, BP_NOT_POOL);
    EXPECT_EQ(shrink_pool(&stranger, 1), 0);
    EXPECT_EQ(lib.bufpool_err, BP_NOT_POOL);

    blk_file fake;
    // The pool is a live one, so the refusals below must come from the file record itself.
    fake.pool = pool;
    unsigned char* d = get_blk(f, 1);
    EXPECT_EQ(get_blk(&fake, 1), nullptr);
    EXPECT_EQ(lib.bufpool_err, BP_NOT_FILE);
    EXPECT_EQ(empty_blk(&fake, 1), nullptr);
    EXPECT_EQ(put_blk(&fake, d, 0), -1);
    EXPECT_EQ(rlse_blk(&fake, d), -1);
    EXPECT_EQ(flush_blks(&fake), -1);
    EXPECT_EQ(lib.bufpool_err, BP_NOT_FILE);
    EXPECT_EQ(buffer_of(d)->pin_count, 1) << "a refused release changes nothing";
    rlse_blk(f, d);

    // A file whose pool is no longer live.
    buf_pool* other = mk_pool(512, 4);
    blk_file* g = open_blks(make_block_file("b", 4).c_str(), other);
    // Taking the pool out of the set makes it count as dead while its memory is intact; it is put
    // back at the end of the test.
    del_member(lib.pool_set, other);
    EXPECT_EQ(get_blk(g, 1), nullptr);
    EXPECT_EQ(lib.bufpool_err, BP_NOT_POOL);
    add_member(lib.pool_set, other);
}

TEST_F(PoolTest, EmptyBlockIsZeroedAndPinned) {
    buf_pool* pool = mk_pool(512, 4);
    blk_file* f = open_blks(make_block_file("a", 4).c_str(), pool);
    rlse_blk(f, get_blk(f, 1));  // leaves the byte pattern in a buffer
    for (int i = 0; i < 3; ++i) rlse_blk(f, get_blk(f, 2 + (i % 2)));
    // Block 4 lies just past the end of this four-block file, where a fetch would fail. An empty
    // block needs no read.
    unsigned char* d = empty_blk(f, 4);
    ASSERT_NE(d, nullptr);
    for (int i = 0; i < 512; ++i) ASSERT_EQ(d[i], 0);
    EXPECT_EQ(buffer_of(d)->pin_count, 1);
    EXPECT_EQ(buffer_of(d)->block_no, 4);
    // The zeroed block is not marked dirty, so it reaches the file only if the caller puts it, as
    // the next line does.
    EXPECT_EQ(buffer_of(d)->dirty, 0);
    put_blk(f, d, 1);
}

TEST_F(PoolTest, OutOfMemoryMakesNoPool) {
    // Three allocations succeed and the fourth fails, with the pool half built. It must not appear
    // among the live pools.
    lib.alloc_fail_after = 3;  // the record and two buffers
    EXPECT_EQ(mk_pool(512, 4), nullptr);
    EXPECT_EQ(lib.bufpool_err, BP_NO_MEMORY);
    EXPECT_EQ(lib.pool_set, nullptr);
}

TEST_F(PoolTest, BlockTransferPositionsAndShortTransfers) {
    std::string p = make_block_file("a", 3);
    // readblk and writeblk work on a bare descriptor, so this test needs no pool.
    int fd = open(p.c_str(), O_RDWR);
    unsigned char buf[600];
    EXPECT_EQ(readblk(fd, 2, 512, buf), 1);
    EXPECT_EQ(buf[0], 2);
    EXPECT_EQ(readblk(fd, 3, 512, buf), -1) << "past the end";
    // The read covers bytes 600 to 1199. Byte 600 lies in the 512-byte block filled with 1, and
    // buf[500] is byte 1100, in the one filled with 2.
    EXPECT_EQ(readblk(fd, 1, 600, buf), 1) << "block 1 of 600 bytes starts at byte 600";
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(buf[500], 2);
    std::fill(buf, buf + 512, 0xEE);
    // The position is 3 * 512 = 1536, the current length, so the file grows to 2048 bytes.
    EXPECT_EQ(writeblk(fd, 3, 512, buf), 1) << "writing just past the end extends the file";
    EXPECT_EQ(read_file(p).size(), 2048u);
    EXPECT_EQ(readblk(fd, -1, 512, buf), -1) << "negative position";
    close(fd);
}

}  // namespace
