// Inputs that the run makes itself appear under their own name only when
// complete; nothing is left behind by a write that fails or is abandoned,
// nor by an exit or a stopping signal while it is written.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include "publish.h"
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

// Names relative to the publisher's directory: the test works in it, as
// the run does.
class TempInputOfARun : public ::testing::Test {
protected:
    void SetUp() override {
        int err = 0;
        ASSERT_EQ(pub_.lock(err), tarvex::Publisher::Lock::taken) << err;
    }

    TempDir dir_;
    e2e::InDir in_{dir_.path()};
    tarvex::Publisher pub_{"."};
};

TEST_F(TempInputOfARun, IsATemporaryOfThePublisherOnlyUntilCommittedOrAbandoned) {
    tarvex::TempInput t("NODELIST.011", &pub_);
    ASSERT_TRUE(t.open());
    ASSERT_TRUE(t.write("half a list"));
    ASSERT_TRUE(dir_.exists(t.temp_name()));
    pub_.remove_temporaries();
    EXPECT_TRUE(dir_.files().empty()) << "the publisher removes the file being written";
    EXPECT_FALSE(t.commit());

    ASSERT_TRUE(tarvex::write_input_file("NODELIST.018", "a whole list", &pub_));
    {
        tarvex::TempInput abandoned("NODELIST.025", &pub_);
        ASSERT_TRUE(abandoned.open());
    }
    // Neither the committed list nor a new file that took a forgotten name
    // is the publisher's to remove any more.
    dir_.write(".tarvex-in.NODELIST.025." + std::to_string(::getpid()), "someone else's");
    pub_.remove_temporaries();
    EXPECT_EQ(dir_.read("NODELIST.018"), "a whole list");
    EXPECT_EQ(dir_.files().size(), 2u);
}

// In a child process, which the cleanup ends.
TEST_F(TempInputOfARun, AStoppingSignalOrAnExitWhileWritingLeavesNothing) {
    for (int how : {SIGTERM, SIGINT, SIGHUP, 0}) {
        SCOPED_TRACE(how ? strsignal(how) : "exit(1)");
        // Nothing buffered for the child to print a second time.
        std::fflush(stdout);
        std::fflush(stderr);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child shares the fixture's lock; std::exit runs no
            // destructor of `t`, so only the cleanup can remove its file.
            pub_.install_cleanup();
            tarvex::TempInput t("NODELIST.011", &pub_);
            if (!t.open() || !t.write("half a list") || ::access(t.temp_name().c_str(), F_OK) != 0) ::_exit(91);
            if (how) ::raise(how);
            std::exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), how ? 128 + how : 1);
        EXPECT_TRUE(dir_.files().empty()) << dir_.files().front();
    }
}

}  // namespace
