// The reader spellings of the output names and the links made for them.
#include "lowernames.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace {

namespace fs = std::filesystem;
using tarvex::reader_spellings;

TEST(ReaderSpellings, LowerCaseAndLowerCaseExtension) {
    struct Case {
        std::string name;
        std::vector<std::string> spellings;
    } cases[] = {
        {"NODEX.NDX", {"nodex.ndx", "NODEX.ndx"}},
        {"FIDOUSER.LST", {"fidouser.lst", "FIDOUSER.lst"}},
        {"NODELIST.DAT", {"nodelist.dat", "NODELIST.dat"}},
        {"A.B.C", {"a.b.c", "A.B.c"}},  // the extension begins at the last dot
        {"README", {"readme"}},         // no extension: one other spelling
        {"nodex.ndx", {"NODEX.ndx"}},   // spellings equal to the name are left out
        {"NODEX.", {"nodex."}},
        {"1234.567", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reader_spellings(c.name), c.spellings);
    }
}

std::string link_target(const fs::path& p) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(p))) return "(no link)";
    return fs::read_symlink(p, ec).string();
}

TEST(ReaderLinks, RelativeLinksBesideTheFileForeignNamesLeftAlone) {
    e2e::TempDir dir;
    fs::create_directory(dir.file("out"));
    dir.write("out/NODEX.DAT", "records");
    dir.write("out/NODEX.NDX", "index");
    dir.write("out/nodex.ndx", "the sysop's own file");
    fs::create_symlink("elsewhere", dir.file("out/NODEX.dat"));
    // A link of the sysop's that leads to the file by another way is as good.
    fs::create_symlink(dir.file("out/NODEX.NDX"), dir.file("out/NODEX.ndx"));
    const std::vector<std::string> published = {dir.file("out/NODEX.DAT"), dir.file("out/NODEX.NDX")};

    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(pass);
        testing::internal::CaptureStderr();
        tarvex::make_reader_links(published);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "Warning: " + dir.file("out/NODEX.dat") + " is a link that does not lead to NODEX.DAT - left alone\n"
                       "Warning: " + dir.file("out/nodex.ndx") + " exists and is not a link to NODEX.NDX - left alone\n");
        EXPECT_EQ(link_target(dir.file("out/nodex.dat")), "NODEX.DAT");
        EXPECT_EQ(dir.read("out/nodex.dat"), "records");
        EXPECT_EQ(link_target(dir.file("out/NODEX.dat")), "elsewhere");
        EXPECT_EQ(dir.read("out/nodex.ndx"), "the sysop's own file");
        EXPECT_FALSE(fs::is_symlink(fs::symlink_status(dir.file("out/nodex.ndx"))));
        EXPECT_EQ(link_target(dir.file("out/NODEX.ndx")), dir.file("out/NODEX.NDX"));
    }
    // Nothing made outside the directory of the files.
    EXPECT_EQ(dir.files(), std::vector<std::string>{});
}

TEST(ReaderLinks, AFileThatIsNotThereGetsNoLinks) {
    e2e::TempDir dir;
    testing::internal::CaptureStderr();
    tarvex::make_reader_links({dir.file("NODEX.DAT")});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.file("nodex.dat"))));
}

}  // namespace
