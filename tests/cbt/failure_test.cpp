// Insertions that meet a failing file: the insertion ends at once, reports
// the step that failed, and leaves no block pinned in the pool.
#include <fcntl.h>
#include <unistd.h>

#include "cbt_fixture.h"
#include "nodex_compare.h"

using namespace cbt;

namespace {

class FailureTest : public CbtTest {
protected:
    void SetUp() override {
        CbtTest::SetUp();
        ASSERT_EQ(cbinit(18, 512), 1);
        file = path("F.NDX");
        tree = cbcreate(file.c_str(), nodex_compare, 512);
        ASSERT_NE(tree, nullptr);
        for (int n = 0; n < 3000; ++n) ASSERT_EQ(insert(tree, addr_key(1, n / 100, n % 100), n), 1);
        ASSERT_EQ(cbflush(tree), 1);
    }
    void swap_descriptor(const char* target, int flags) {
        int fd = open(target, flags);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(dup2(fd, tree->ctl->file->fd), tree->ctl->file->fd);
        close(fd);
    }
    static int pinned() {
        int n = 0;
        for (const pool_buffer* b = lib.cbtpool->lru_head; b != nullptr; b = b->next) n += b->pin_count;
        return n;
    }
    // Inserts keys spread over the whole tree until one fails.
    int insert_until_failure() {
        for (int n = 0; n < 3000; ++n)
            if (insert(tree, addr_key(2 + n % 7, n, 1), n) != 1) return n;
        return -1;
    }

    std::string file;
    tree_handle* tree = nullptr;
};

TEST_F(FailureTest, UnreadableBlocksEndTheInsertion) {
    swap_descriptor("/dev/null", O_RDWR);  // every read comes back short
    // Keys far from the last ones need blocks no buffer holds.
    for (int n = 0; n < 50; ++n) {
        int r = insert(tree, addr_key(1, 5 + n % 20, 50 + n), 100000 + n);
        if (r == 1) continue;
        EXPECT_EQ(cberrcode(), 6) << "error getting disk block";
        EXPECT_EQ(cbfcncode(), 14);
        EXPECT_EQ(pinned(), 0);
        return;
    }
    FAIL() << "no insertion needed a block from the file";
}

TEST_F(FailureTest, UnwritableFileEndsTheInsertionWithoutPins) {
    swap_descriptor(file.c_str(), O_RDONLY);  // reads work, writes fail
    int failed_at = insert_until_failure();
    ASSERT_GE(failed_at, 0) << "the pool fills with blocks that cannot be written back";
    EXPECT_NE(cberrcode(), 0);
    EXPECT_EQ(cbfcncode(), 14);
    EXPECT_EQ(pinned(), 0);
    // Every buffer now holds a block that could not be written: still
    // assigned and dirty, none lost from the pool.
    int dirty = 0;
    for (const pool_buffer* b = lib.cbtpool->lru_head; b != nullptr; b = b->next) dirty += b->dirty;
    EXPECT_GT(dirty, 0);
    EXPECT_EQ(cbflush(tree), -1);
    EXPECT_EQ(cberrcode(), 10);
    EXPECT_EQ(cbconcode(), 49);
}

TEST_F(FailureTest, AllBuffersPinnedEndsTheInsertion) {
    // Pin all but two buffers with blocks of the file.
    std::vector<unsigned char*> held;
    for (int32_t b = 1; b <= 16; ++b) held.push_back(get_blk(tree->ctl->file, b));
    int failed_at = insert_until_failure();
    ASSERT_GE(failed_at, 0);
    EXPECT_TRUE(cberrcode() == 6 || cberrcode() == 7) << cberrcode();
    EXPECT_EQ(pinned(), 16) << "only the test's own pins are left";
    for (auto* d : held) rlse_blk(tree->ctl->file, d);
}

}  // namespace
