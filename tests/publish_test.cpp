// The publisher: outputs made under temporary names take their final names
// only set by set, never half a set; temporaries never outlive the run; the
// cleanup of a killed run's leftovers touches nothing this program did not
// make; one lock holder per directory.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "publish.h"
#include "worker.h"
#include "support/e2e.h"

using e2e::TempDir;
using tarvex::Publisher;

namespace {

using Names = std::vector<std::string>;

class PublisherTest : public ::testing::Test {
protected:
    void SetUp() override {
        int err = 0;
        ASSERT_EQ(pub_.lock(err), Publisher::Lock::taken) << err;
    }

    // Creates the temporary file of `name` holding `bytes`.
    void make(const std::string& name, const std::string& bytes) {
        int fd = pub_.create(name);
        ASSERT_GE(fd, 0) << name << ": " << errno;
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ASSERT_EQ(::close(fd), 0);
    }

    TempDir dir_;
    Publisher pub_{dir_.path()};
};

TEST_F(PublisherTest, CompleteSetsAndLoneFilesArePublishedAndAnIncompleteSetKeepsItsOldFiles) {
    dir_.write("A.DAT", "old a");
    dir_.write("A.NDX", "old a index");
    dir_.write("B.DAT", "old b");
    dir_.write("SHARED.IDX", "old shared");
    pub_.add_set("A files", {"A.DAT", "A.NDX"});
    pub_.add_set("B files", {"B.DAT", "SHARED.IDX"});
    pub_.add_set("C files", {"C.DAT", "SHARED.IDX"});
    make("A.DAT", "new a");
    make("A.NDX", "new a index");
    pub_.not_generated("A.NDX");  // made, then given up: A keeps its old pair
    make("B.DAT", "new b, cut short");
    pub_.not_generated("B.DAT");
    make("C.DAT", "new c");
    make("SHARED.IDX", "new shared");  // goes with C, the set that is complete
    make("LONE.LST", "new lone");
    // Names in the directory before publishing: old files and temporaries.
    EXPECT_EQ(dir_.files(), (Names{".tarvex-tmp.A.DAT", ".tarvex-tmp.C.DAT", ".tarvex-tmp.LONE.LST",
                                   ".tarvex-tmp.SHARED.IDX", "A.DAT", "A.NDX", "B.DAT", "SHARED.IDX"}));

    Publisher::Outcome done = pub_.publish();
    EXPECT_TRUE(done.ok) << done.failed_file << ": " << done.err;
    EXPECT_EQ(pub_.published(), (Names{"C.DAT", "SHARED.IDX", "LONE.LST"})) << "set members one after the other";
    EXPECT_EQ(pub_.kept_sets(), (Names{"A files", "B files"}));
    EXPECT_EQ(dir_.files(), (Names{"A.DAT", "A.NDX", "B.DAT", "C.DAT", "LONE.LST", "SHARED.IDX"}));
    EXPECT_EQ(dir_.read("A.DAT"), "old a");
    EXPECT_EQ(dir_.read("A.NDX"), "old a index");
    EXPECT_EQ(dir_.read("B.DAT"), "old b");
    EXPECT_EQ(dir_.read("C.DAT"), "new c");
    EXPECT_EQ(dir_.read("SHARED.IDX"), "new shared");
    EXPECT_EQ(dir_.read("LONE.LST"), "new lone");
}

TEST_F(PublisherTest, AMemberNeverCreatedKeepsItsSet) {
    // The second member is never attempted (its companion failed first).
    dir_.write("A.NDX", "old");
    pub_.add_set("A files", {"A.DAT", "A.NDX"});
    make("A.NDX", "new");
    EXPECT_TRUE(pub_.publish().ok);
    EXPECT_TRUE(pub_.published().empty());
    EXPECT_EQ(pub_.kept_sets(), Names{"A files"});
    EXPECT_EQ(dir_.files(), Names{"A.NDX"});
    EXPECT_EQ(dir_.read("A.NDX"), "old");
}

TEST_F(PublisherTest, AFinalNameThatIsADirectoryCannotBeCreated) {
    ASSERT_TRUE(std::filesystem::create_directory(dir_.file("A.DAT")));
    pub_.add_set("A files", {"A.DAT"});
    errno = 0;
    EXPECT_EQ(pub_.create("A.DAT"), -1);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_TRUE(pub_.publish().ok);
    EXPECT_EQ(pub_.kept_sets(), Names{"A files"});
    EXPECT_TRUE(dir_.files().empty()) << "no temporary was made";
}

TEST_F(PublisherTest, ATemporaryNameAlreadyTakenIsRefusedAndASecondAttemptStartsAfresh) {
    // A directory of the temporary name (not ours to remove) makes the
    // output impossible; a symbolic link there is never followed.
    ASSERT_TRUE(std::filesystem::create_directory(dir_.file(".tarvex-tmp.A.DAT")));
    std::filesystem::create_symlink("TARGET", dir_.file(".tarvex-tmp.B.DAT"));
    EXPECT_EQ(pub_.create("A.DAT"), -1);
    EXPECT_EQ(pub_.create("B.DAT"), -1);
    EXPECT_FALSE(dir_.exists("TARGET"));

    make("C.DAT", "first try");
    make("C.DAT", "second");
    EXPECT_TRUE(pub_.publish().ok);
    EXPECT_EQ(pub_.published(), Names{"C.DAT"});
    EXPECT_EQ(dir_.read("C.DAT"), "second");
    EXPECT_TRUE(std::filesystem::is_directory(dir_.file(".tarvex-tmp.A.DAT")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir_.file(".tarvex-tmp.B.DAT")));
}

TEST_F(PublisherTest, FsyncsStartedEarlyCountOnlyForTheFilesTheySynced) {
    // A temporary gone before the early fsync makes that fsync fail.
    pub_.add_set("A files", {"A.DAT", "A.NDX"});
    make("A.DAT", "a");
    make("A.NDX", "a index");
    make("B.LST", "b");
    ASSERT_EQ(::unlink(dir_.file(".tarvex-tmp.A.NDX").c_str()), 0);
    ASSERT_EQ(::unlink(dir_.file(".tarvex-tmp.B.LST").c_str()), 0);
    pub_.sync_early();
    // B.LST is made again: its early failure no longer counts, and the new
    // file is synced when published.  A.NDX's still does.
    make("B.LST", "b again");
    Publisher::Outcome done = pub_.publish();
    EXPECT_FALSE(done.ok);
    EXPECT_EQ(done.failed_file, "A.NDX");
    EXPECT_EQ(done.err, ENOENT);
    EXPECT_TRUE(dir_.files().empty()) << "nothing is renamed after a failed fsync";
}

TEST_F(PublisherTest, AnOutputMadeAgainAfterTheEarlyFsyncIsPublishedAsMadeLast) {
    make("A.DAT", "first");
    ASSERT_EQ(::unlink(dir_.file(".tarvex-tmp.A.DAT").c_str()), 0);
    pub_.sync_early();
    make("A.DAT", "second");
    make("C.LST", "made after the early fsyncs");
    Publisher::Outcome done = pub_.publish();
    EXPECT_TRUE(done.ok) << done.failed_file << ": " << done.err;
    EXPECT_EQ(pub_.published(), (Names{"A.DAT", "C.LST"}));
    EXPECT_EQ(dir_.read("A.DAT"), "second");
    EXPECT_EQ(dir_.read("C.LST"), "made after the early fsyncs");
}

TEST_F(PublisherTest, ScratchAndUniqueTemporariesAreNeverPublishedAndAlwaysRemoved) {
    int fd = pub_.create_scratch("RAW.$$1");
    ASSERT_GE(fd, 0);
    ::close(fd);
    std::string tmpl = Publisher::temp_name("RAW.$$1") + ".XXXXXX";
    fd = pub_.create_unique(tmpl);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(tmpl.rfind(".tarvex-tmp.RAW.$$1.", 0), 0u);
    // mkstemp may well pick an X among its six characters; all six, never.
    EXPECT_NE(tmpl.substr(tmpl.size() - 6), "XXXXXX") << tmpl;
    std::string forgotten = Publisher::temp_name("RAW.$$1") + ".XXXXXX";
    fd = pub_.create_unique(forgotten);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ASSERT_NE(forgotten, tmpl);
    // Renamed over the scratch file, as a sort does with its result.
    ASSERT_EQ(std::rename(dir_.file(forgotten).c_str(), dir_.file(".tarvex-tmp.RAW.$$1").c_str()), 0);
    pub_.forget(forgotten);
    EXPECT_EQ(dir_.files().size(), 2u);

    EXPECT_TRUE(pub_.publish().ok);
    EXPECT_TRUE(pub_.published().empty());
    EXPECT_TRUE(dir_.files().empty());

    std::string bad = "NO-TEMPLATE";
    errno = 0;
    EXPECT_EQ(pub_.create_unique(bad), -1);
    EXPECT_EQ(errno, EINVAL);
}

TEST_F(PublisherTest, TemporariesGoWhenThePublisherDoesOrWhenAskedTo) {
    {
        Publisher other(dir_.path());
        int err = 0;
        EXPECT_EQ(other.lock(err), Publisher::Lock::busy);
        int fd = other.create_scratch("RAW.$$1");
        ASSERT_GE(fd, 0);
        ::close(fd);
        EXPECT_EQ(dir_.files(), Names{".tarvex-tmp.RAW.$$1"});
    }
    EXPECT_TRUE(dir_.files().empty());
    make("A.DAT", "x");
    pub_.remove_temporaries();
    EXPECT_TRUE(dir_.files().empty());
    EXPECT_TRUE(pub_.publish().ok);
    EXPECT_TRUE(pub_.published().empty()) << "a removed temporary is never renamed";
}

// A signal to the run while a worker makes and drops temporaries (as the
// sort of the raw sysop list does on the threads that feed and finish it):
// the handler, on the main thread, removes every one made, none is left
// half registered, and the run ends with the signal's status.
TEST(PublisherSignals, AWorkerMakingTemporariesLeavesNoneBehind) {
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempDir dir;
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(ready[0]);
            Publisher pub(dir.path());
            int err = 0;
            if (pub.lock(err) != Publisher::Lock::taken) ::_exit(2);
            pub.install_cleanup();
            std::thread worker;
            tarvex::start_worker(worker, [&pub, &dir] {
                for (unsigned i = 0;; ++i) {
                    std::string tmpl = Publisher::temp_name("RAW.$$1") + ".XXXXXX";
                    int fd = pub.create_unique(tmpl);
                    if (fd >= 0) ::close(fd);
                    if (fd >= 0 && i % 3 != 0) {
                        ::unlink(dir.file(tmpl).c_str());
                        pub.forget(tmpl);
                    }
                }
            });
            if (::write(ready[1], "R", 1) != 1) ::_exit(3);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char r = 0;
        ASSERT_EQ(::read(ready[0], &r, 1), 1);
        ::close(ready[0]);
        ::usleep(2000 + 500 * static_cast<useconds_t>(round % 7));
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
        EXPECT_TRUE(dir.files().empty()) << dir.files().size() << " left, the first " << dir.files()[0];
    }
}

TEST(PublisherLock, OneHolderPerDirectoryUntilItGoes) {
    TempDir dir;
    int err = 0;
    auto first = std::make_unique<Publisher>(dir.path());
    ASSERT_EQ(first->lock(err), Publisher::Lock::taken);
    Publisher second(dir.path());
    EXPECT_EQ(second.lock(err), Publisher::Lock::busy);
    first.reset();
    EXPECT_EQ(second.lock(err), Publisher::Lock::taken);
    EXPECT_TRUE(dir.files().empty()) << "no lock file";

    Publisher nowhere(dir.file("missing"));
    EXPECT_EQ(nowhere.lock(err), Publisher::Lock::failed);
    EXPECT_EQ(err, ENOENT);
}

TEST(PublisherLeftovers, OnlyRegularFilesOfTheReservedNamesAreRemoved) {
    TempDir dir;
    for (const char* name : {".tarvex-tmp.NODEX.DAT", ".tarvex-tmp.FIDOUSER.$$1.Ab12Cd", ".tarvex-tmp.ANYTHING",
                             ".tarvex-in.NODELIST.123.99999", ".tarvex-in.NODEDIFF.011.7"})
        dir.write(name, "left by a killed run");
    for (const char* name : {".tarvex-tmp.", "tarvex-tmp.NODEX.DAT", ".tarvex-tmpNODEX.DAT", "NODEX.DAT",
                             "FIDOUSER.$$1", ".tarvex", ".tarvex-in-notours", ".tarvex-in.", ".tarvex-in.NODELIST",
                             ".tarvex-in..123", ".tarvex-in.NODELIST.123.", ".tarvex-in.NODELIST.123.9x",
                             "tarvex-in.NODELIST.123.99999"})
        dir.write(name, "not ours");
    ASSERT_TRUE(std::filesystem::create_directory(dir.file(".tarvex-tmp.DIR")));
    ASSERT_TRUE(std::filesystem::create_directory(dir.file(".tarvex-in.NODELIST.124.99999")));
    std::filesystem::create_symlink("NODEX.DAT", dir.file(".tarvex-tmp.LINK"));
    std::filesystem::create_symlink("NODEX.DAT", dir.file(".tarvex-in.NODELIST.125.99999"));

    Publisher pub(dir.path());
    int err = 0;
    ASSERT_EQ(pub.lock(err), Publisher::Lock::taken);
    pub.remove_leftovers();
    // (files() lists the link too: its target is a regular file.)
    EXPECT_EQ(dir.files(), (Names{".tarvex", ".tarvex-in-notours", ".tarvex-in.", ".tarvex-in..123",
                                  ".tarvex-in.NODELIST", ".tarvex-in.NODELIST.123.", ".tarvex-in.NODELIST.123.9x",
                                  ".tarvex-in.NODELIST.125.99999", ".tarvex-tmp.", ".tarvex-tmp.LINK",
                                  ".tarvex-tmpNODEX.DAT", "FIDOUSER.$$1", "NODEX.DAT", "tarvex-in.NODELIST.123.99999",
                                  "tarvex-tmp.NODEX.DAT"}));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file(".tarvex-tmp.DIR")));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file(".tarvex-in.NODELIST.124.99999")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file(".tarvex-tmp.LINK")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file(".tarvex-in.NODELIST.125.99999")));
}

}  // namespace
