// Inputs that the run makes itself appear under their own name only when
// complete; nothing is left behind by a write that fails or is abandoned.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <unistd.h>

#include "support/e2e.h"
#include "tempinput.h"

using e2e::TempDir;

namespace {

TEST(TempInput, CommitRenamesTheCompleteFile) {
    TempDir dir;
    tarvex::TempInput t(dir.file("NODELIST.011"));
    ASSERT_TRUE(t.open());
    ASSERT_TRUE(t.write("first part, "));
    EXPECT_FALSE(dir.exists("NODELIST.011")) << "the list must not appear before it is complete";
    EXPECT_EQ(dir.read(".tarvex-in.NODELIST.011." + std::to_string(::getpid())), "");
    ASSERT_TRUE(t.write("second part"));
    ASSERT_TRUE(t.commit());
    EXPECT_EQ(dir.read("NODELIST.011"), "first part, second part");
    EXPECT_EQ(dir.files(), std::vector<std::string>{"NODELIST.011"});
}

TEST(TempInput, NothingIsLeftWhenAbandonedOrWhenTheRenameFails) {
    TempDir dir;
    {
        tarvex::TempInput t(dir.file("NODELIST.011"));
        ASSERT_TRUE(t.open());
        ASSERT_TRUE(t.write("half a list"));
    }
    EXPECT_TRUE(dir.files().empty());

    std::filesystem::create_directory(dir.file("NODELIST.018"));
    EXPECT_FALSE(tarvex::write_input_file(dir.file("NODELIST.018"), "a list"));
    EXPECT_TRUE(dir.files().empty()) << "the temporary file must go when the rename fails";

    errno = 0;
    EXPECT_FALSE(tarvex::write_input_file(dir.file("missing/NODELIST.025"), "a list"));
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
