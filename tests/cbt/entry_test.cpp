// Library entry points, the control block and the error triple.
#include <fcntl.h>
#include <unistd.h>

#include "bytes.h"
#include "cbt_fixture.h"

using namespace cbt;

namespace {

using EntryTest = CbtTest;

// Checks the library's entry points from outside: what they return, which error, context and
// function codes they leave, and what ends up in the file and in the library's lists. cbinit has
// to come first, and a test that needs another pool resets the library before calling it again.
// Failures are provoked by limiting allocations, by pinning every buffer or by putting a read-only
// descriptor under an open file. After a failure the tests also look at what is left behind, such
// as records, handles and counts.
int pool_buffers() {
    int n = 0;
    for (const pool_buffer* b = lib.cbtpool->lru_head; b != nullptr; b = b->next) ++n;
    return n;
}

// The three codes are compared together, so a test fails if the right error comes with the wrong
// context or function.
struct triple {
    int err, con, fcn;
    bool operator==(const triple&) const = default;
};
// GoogleTest uses this operator to show both triples when a comparison fails.
std::ostream& operator<<(std::ostream& os, const triple& t) {
    return os << "{err " << t.err << ", con " << t.con << ", fcn " << t.fcn << "}";
}
// The codes are library-wide and later calls replace them, so this has to be read before the next
// entry point is called.
triple now() { return {cberrcode(), cbconcode(), cbfcncode()}; }

TEST_F(EntryTest, InitAdjustsItsArguments) {
    struct Case {
        int16_t count, size;
        int buffers, buf_size;
    };
    // A count of 0 gives 5 buffers, while 2 and -3 are raised to 4. Sizes 0, 20 and 25 become 512,
    // and 26 is the smallest one here that is kept.
    const Case cases[] = {
        {0, 0, 5, 512}, {2, 20, 4, 512}, {18, 512, 18, 512}, {4, 25, 4, 512}, {4, 26, 4, 26}, {-3, 1024, 4, 1024},
    };
    for (const auto& c : cases) {
        cbt_reset();
        ASSERT_EQ(cbinit(c.count, c.size), 1) << c.count << "," << c.size;
        EXPECT_EQ(pool_buffers(), c.buffers) << c.count << "," << c.size;
        EXPECT_EQ(lib.cbtpool->buf_size, c.buf_size);
        EXPECT_EQ(cbbufsize(), c.buf_size);
        // cbbufsize sets the function code too, so 22 is left by the call on the line before.
        EXPECT_EQ(cbfcncode(), 22);
    }
}

TEST_F(EntryTest, InitTwiceFailsWithError4) {
    EXPECT_EQ(cbbufsize(), 0);
    ASSERT_EQ(cbinit(18, 512), 1);
    EXPECT_EQ(now(), (triple{0, 0, 1}));
    EXPECT_EQ(cbinit(18, 512), -1);
    EXPECT_EQ(now(), (triple{4, 4, 1}));
    // The refused call leaves the first pool in place with its 18 buffers.
    EXPECT_EQ(pool_buffers(), 18);
}

TEST_F(EntryTest, InitOutOfMemory) {
    // Five allocations succeed and the sixth fails, long before 18 buffers exist; no partial pool
    // may be left.
    lib.alloc_fail_after = 5;
    EXPECT_EQ(cbinit(18, 512), -1);
    EXPECT_EQ(now(), (triple{5, 4, 1}));
    EXPECT_EQ(lib.cbtpool, nullptr);
    EXPECT_EQ(cbbufsize(), 0);
}

TEST_F(EntryTest, EmptyFileHoldsOnlyTheControlBlock) {
    ASSERT_EQ(cbinit(18, 512), 1);
    std::string p = path("EMPTY.NDX");
    tree_handle* t = cbcreate(p.c_str(), nullptr, 512);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->compare, &cbkeycmp);
    EXPECT_EQ(t->cur_status, -2);
    EXPECT_EQ(t->mark_status, -1);
    ASSERT_EQ(cbclose(t), 1);
    EXPECT_EQ(now(), (triple{0, 0, 3}));
    std::vector<unsigned char> want(512, 0);
    // The block size 512 is stored low byte first, so its only non-zero byte is the second. With a
    // single non-zero word the parity equals that word, hence the same value at byte 25.
    want[1] = 0x02;
    want[25] = 0x02;
    EXPECT_EQ(read_file(p), want);
    // The close has to remove the control record, the handle and the open file from their lists.
    EXPECT_EQ(lib.ctl_list, nullptr);
    EXPECT_EQ(lib.valid_trees, nullptr);
    EXPECT_EQ(lib.file_set, nullptr);
}

TEST_F(EntryTest, CreateAdjustsTheBlockSize) {
    ASSERT_EQ(cbinit(18, 512), 1);
    struct Case {
        int16_t asked;
        size_t used;
    };
    // Asking for 0 gives 512, while 10 and -5 are raised to 37; 37 and 256 are taken as they are.
    for (const Case& c : {Case{0, 512}, Case{10, 37}, Case{-5, 37}, Case{37, 37}, Case{256, 256}}) {
        std::string name = "T";
        name += std::to_string(c.asked);
        std::string p = path(name);
        tree_handle* t = cbcreate(p.c_str(), nullptr, c.asked);
        ASSERT_NE(t, nullptr) << c.asked;
        ASSERT_EQ(cbclose(t), 1);
        auto bytes = read_file(p);
        ASSERT_EQ(bytes.size(), c.used) << c.asked;
        EXPECT_EQ(le::get16(bytes.data()), c.used);
        EXPECT_EQ(le::get16(bytes.data() + 24), c.used) << "parity of a fresh control block";
    }
}

TEST_F(EntryTest, CreateRefusesABlockLargerThanTheBuffers) {
    std::string p = path("BIG.NDX");
    // Without a pool the buffer size is 0, so the size test refuses the block with the same error
    // as one that is too large.
    EXPECT_EQ(cbcreate(p.c_str(), nullptr, 512), nullptr) << "before cbinit";
    EXPECT_EQ(now(), (triple{13, 9, 4}));
    ASSERT_EQ(cbinit(18, 512), 1);
    EXPECT_EQ(cbcreate(p.c_str(), nullptr, 1024), nullptr);
    EXPECT_EQ(now(), (triple{13, 9, 4}));
    // The size is tested before the file is made, so a refusal leaves nothing on disk.
    EXPECT_FALSE(std::filesystem::exists(p));
}

TEST_F(EntryTest, CreateFailuresLeaveNoRecords) {
    ASSERT_EQ(cbinit(18, 512), 1);
    EXPECT_EQ(cbcreate(path("no/such/dir/X.NDX").c_str(), nullptr, 512), nullptr);
    EXPECT_EQ(now(), (triple{1, 1, 4}));
    EXPECT_EQ(lib.ctl_list, nullptr);
    EXPECT_EQ(lib.valid_trees, nullptr);

    // With 0 the very next allocation fails, and -1 below switches the limit off again. The
    // context tells the two failures apart: 6 for the control record, 11 for the handle.
    lib.alloc_fail_after = 0;
    EXPECT_EQ(cbcreate(path("A.NDX").c_str(), nullptr, 512), nullptr);
    EXPECT_EQ(now(), (triple{5, 6, 4}));
    lib.alloc_fail_after = 2;  // control record and its name, not the handle
    EXPECT_EQ(cbcreate(path("A.NDX").c_str(), nullptr, 512), nullptr);
    EXPECT_EQ(now(), (triple{5, 11, 4}));
    EXPECT_EQ(lib.ctl_list, nullptr);
    EXPECT_EQ(lib.valid_trees, nullptr);
    lib.alloc_fail_after = -1;

    // A file that is open already is not created a second time.
    tree_handle* t = cbcreate(path("A.NDX").c_str(), nullptr, 512);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(cbcreate(path("A.NDX").c_str(), nullptr, 512), nullptr);
    EXPECT_EQ(now(), (triple{1, 1, 4}));
    EXPECT_EQ(cbclose(t), 1);
}

TEST_F(EntryTest, CreateWithAllBuffersPinnedFailsMakingBlock0) {
    ASSERT_EQ(cbinit(4, 512), 1);
    tree_handle* t = cbcreate(path("A.NDX").c_str(), nullptr, 512);
    ASSERT_NE(t, nullptr);
    std::vector<unsigned char*> held;
    // New blocks come back pinned, so four of them use up the pool of four and the next create
    // finds no buffer for its block 0.
    for (int i = 0; i < 4; ++i) {
        int32_t b;
        held.push_back(B_get_empty_block(t, &b));
        ASSERT_NE(held.back(), nullptr);
    }
    EXPECT_EQ(cbcreate(path("B.NDX").c_str(), nullptr, 512), nullptr);
    EXPECT_EQ(now(), (triple{7, 9, 4}));
    // The control record of the failed create must be taken off the list again, leaving the first
    // one at its head.
    EXPECT_EQ(lib.ctl_list, static_cast<member*>(t->ctl)) << "only the first file's record is left";
    // The pins have to go before the close can succeed.
    for (auto* d : held) put_blk(t->ctl->file, d, 0);
    EXPECT_EQ(cbclose(t), 1);
}

TEST_F(EntryTest, PrintsTheTriple) {
    ASSERT_EQ(cbinit(18, 512), 1);
    tree_handle* t = cbcreate(path("A.NDX").c_str(), nullptr, 512);
    ASSERT_NE(t, nullptr);
    testing::internal::CaptureStdout();
    cbprterr();
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "context: no context set, function: cbcreate\nno error\n");
    EXPECT_EQ(cbclose(t), 1);
    // The handle stopped being valid with the first close. The function code still names the call
    // that was refused, 3 for cbclose and 5 for cbflush below.
    EXPECT_EQ(cbclose(t), -1);
    EXPECT_EQ(now(), (triple{15, 10, 3}));
    testing::internal::CaptureStdout();
    cbprterr();
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "context: validating arguments, function: cbclose\ninvalid tree pointer\n");
    EXPECT_EQ(cbflush(t), -1);
    EXPECT_EQ(now(), (triple{15, 10, 5}));
}

TEST_F(EntryTest, MessageTables) {
    struct Case {
        const char* (*fn)(int16_t);
        int16_t code;
        const char* text;
    };
    // The cases sit on both sides of each table's end: 50 and 51, 22 and 23, 26 and 27. Negative
    // codes must give the fallback text too and not index before the table.
    const Case cases[] = {
        {cbconmsg, 0, "no context set"},
        {cbconmsg, 21, "inserting key into node"},
        {cbconmsg, 42, "re-syncronizing parent and child nodes"},
        {cbconmsg, 50, "positioning to mark in index"},
        {cbconmsg, 51, "Unknown cbt context number"},
        {cbconmsg, -1, "Unknown cbt context number"},
        {cberrmsg, 0, "no error"},
        {cberrmsg, 17, "duplicate key not allowed"},
        {cberrmsg, 22, "no mark in index"},
        {cberrmsg, 23, "Unknown cbt error number"},
        {cberrmsg, -1, "Unknown cbt error number"},
        {cbfcnmsg, 0, "no function set"},
        {cbfcnmsg, 14, "cbinsert"},
        {cbfcnmsg, 26, "cbblksize"},
        {cbfcnmsg, 27, "Unknown cbt function number"},
        {cbfcnmsg, -32768, "Unknown cbt function number"},
    };
    for (const auto& c : cases) EXPECT_STREQ(c.fn(c.code), c.text) << c.code;
}

TEST_F(EntryTest, KeyLengthLimit) {
    ASSERT_EQ(cbinit(18, 512), 1);
    struct Case {
        int16_t len;
        int ok;
    };
    // The limit follows the buffer size and is 28 less: 512 - 28 = 484 here and 1024 - 28 = 996
    // below. An empty key is allowed, a negative length is not.
    for (const Case& c : {Case{484, 1}, Case{485, 0}, Case{-1, 0}, Case{0, 1}, Case{-32768, 0}})
        EXPECT_EQ(B_is_key_valid(c.len), c.ok) << c.len;
    cbt_reset();
    ASSERT_EQ(cbinit(4, 1024), 1);
    EXPECT_EQ(B_is_key_valid(996), 1);
    EXPECT_EQ(B_is_key_valid(997), 0);
}

TEST_F(EntryTest, HandleAndRecordValidity) {
    ASSERT_EQ(cbinit(18, 512), 1);
    tree_handle* t = cbcreate(path("A.NDX").c_str(), nullptr, 512);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(B_is_tree_valid(t), 1);
    EXPECT_EQ(B_is_ctl_valid(t->ctl), 1);
    // Saved before the close, as the handle cannot be used to reach it afterwards.
    ctl_rec* ctl = t->ctl;
    ASSERT_EQ(cbclose(t), 1);
    EXPECT_EQ(B_is_tree_valid(t), 0);
    // The internal calls set error and context but leave the function code alone, so it stays at 3
    // from cbclose throughout.
    EXPECT_EQ(now(), (triple{15, 10, 3}));
    EXPECT_EQ(B_is_ctl_valid(ctl), 0);
    EXPECT_EQ(now(), (triple{14, 10, 3}));
    EXPECT_EQ(B_ctlsave(ctl), -1);
    EXPECT_EQ(now(), (triple{14, 8, 3}));
    EXPECT_EQ(B_treefree(t), -1);
    EXPECT_EQ(now(), (triple{15, 12, 3}));
    EXPECT_EQ(B_ctlfree(ctl), -1);
    EXPECT_EQ(now(), (triple{14, 10, 3}));
}

TEST_F(EntryTest, ParityIsTheXorOfTheWords) {
    struct Case {
        std::vector<unsigned char> bytes;
        uint16_t parity;
    };
    // Words are read low byte first. In the third case the two words of 1 cancel out and leave
    // 0x0200; in the last, 0x1234 ^ 0xFFFF = 0xEDCB.
    const Case cases[] = {
        {{}, 0},
        {{0x00, 0x02}, 0x0200},
        {{0x00, 0x02, 0x01, 0x00, 0x01, 0x00}, 0x0200},
        {{0x34, 0x12, 0xFF, 0xFF}, 0xEDCB},
    };
    // The length is passed in words, so the byte count is halved.
    for (const auto& c : cases)
        EXPECT_EQ(B_calc_parity(c.bytes.data(), static_cast<int>(c.bytes.size() / 2)), c.parity);
}

TEST_F(EntryTest, EmptyBlocksAreAddedAtTheEndAndWrittenAtOnce) {
    ASSERT_EQ(cbinit(18, 512), 1);
    std::string p = path("A.NDX");
    tree_handle* t = cbcreate(p.c_str(), nullptr, 512);
    for (int32_t want = 1; want <= 3; ++want) {
        int32_t b = 0;
        unsigned char* d = B_get_empty_block(t, &b);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(b, want);
        EXPECT_EQ(t->ctl->last_block, want);
        EXPECT_EQ(cbconcode(), 23);
        // The file holds block 0 and the new ones: after the third it is 512 * 4 = 2048 bytes
        // long.
        EXPECT_EQ(read_file(p).size(), static_cast<size_t>(512 * (want + 1))) << "on disk before any flush";
        EXPECT_EQ(buffer_of(d)->pin_count, 1);
        rlse_blk(t->ctl->file, d);
    }
    // Control fields reach block 0 on flush, with their parity.
    t->ctl->root = 1;
    t->ctl->first_leaf = 1;
    t->ctl->last_leaf = 1;
    t->ctl->depth = 1;
    t->ctl->last_block = 1;
    ASSERT_EQ(cbflush(t), 1);
    auto bytes = read_file(p);
    EXPECT_EQ(le::get32(bytes.data() + 2), 1u);
    EXPECT_EQ(le::get16(bytes.data() + 22), 1u);
    // The words are 0x0200 for the block size and five fields of 1. An odd number of ones leaves a
    // single 1, so the result is 0x0201.
    EXPECT_EQ(le::get16(bytes.data() + 24), 0x0201u);
    // Goes back to the number of blocks the file really has before the close writes block 0 again.
    t->ctl->last_block = 3;
    EXPECT_EQ(cbclose(t), 1);
}

TEST_F(EntryTest, EmptyBlockFailures) {
    ASSERT_EQ(cbinit(4, 512), 1);
    std::string p = path("A.NDX");
    tree_handle* t = cbcreate(p.c_str(), nullptr, 512);
    std::vector<unsigned char*> held;
    int32_t b;
    for (int i = 0; i < 4; ++i) held.push_back(B_get_empty_block(t, &b));
    EXPECT_EQ(B_get_empty_block(t, &b), nullptr);
    // Error 7 stands for no free buffer, while the failed write below gives 8 in the same context.
    EXPECT_EQ(cberrcode(), 7);
    EXPECT_EQ(cbconcode(), 23);
    // Without these releases the next call would fail for want of a buffer and not reach the
    // write.
    for (auto* d : held) rlse_blk(t->ctl->file, d);
    // A descriptor that cannot write: the block is counted but never used.
    int ro = open(p.c_str(), O_RDONLY);
    dup2(ro, t->ctl->file->fd);
    close(ro);
    int32_t before = t->ctl->last_block;
    EXPECT_EQ(B_get_empty_block(t, &b), nullptr);
    EXPECT_EQ(cberrcode(), 8);
    EXPECT_EQ(cbconcode(), 23);
    // The number is used up although the write failed, so last_block may run ahead of the blocks
    // on disk.
    EXPECT_EQ(t->ctl->last_block, before + 1);
    // Flush and close now fail: no block can be written.
    EXPECT_EQ(cbclose(t), -1);
    EXPECT_EQ(now(), (triple{8, 8, 3})) << "block 0 could not be written";
    // cbclose gives up as soon as its flush fails, so the caller still owns the handle.
    EXPECT_EQ(B_is_tree_valid(t), 1) << "the handle stays open after a failed flush";
}

TEST_F(EntryTest, FlushReportsAFailedNodeWriteFirst) {
    ASSERT_EQ(cbinit(18, 512), 1);
    std::string p = path("A.NDX");
    tree_handle* t = cbcreate(p.c_str(), nullptr, 512);
    int32_t b;
    unsigned char* d = B_get_empty_block(t, &b);
    d[0] = 1;
    // The changed node stays dirty in its buffer, so the write is left to cbflush, by which time
    // the descriptor is read-only.
    put_blk(t->ctl->file, d, 0);
    int ro = open(p.c_str(), O_RDONLY);
    dup2(ro, t->ctl->file->fd);
    close(ro);
    EXPECT_EQ(cbflush(t), -1);
    // The codes are those of the node write, 10 in context 49, and not the 8 in context 8 that a
    // failed write of block 0 gives.
    EXPECT_EQ(now(), (triple{10, 49, 5}));
}

}  // namespace
