// The side writer: the files it writes on its thread are those the line
// processor writes in place, at every batch boundary and with the listing
// headings and comments in their places; a write failure on its thread ends
// the run from the main thread with the usual message last.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "globals.h"
#include "listings.h"
#include "parsecfg.h"
#include "process.h"
#include "sidewriter.h"
#include "support/e2e.h"

using e2e::dos;
using e2e::TempDir;
using namespace tarvex;

namespace {

const char* const kSideFiles[] = {"NODELIST.BBS", "NODELIST.DAT", "NODELIST.SYS", "NODELIST.IDX",
                                  "MATRIX.PRN",   "MATRIX.TXT",   "FIDOUSER.$$1"};

// A list of `count` entries after a zone and a host line, with what changes
// between the files: underscores (NODELIST.BBS keeps them), dashes (nodash),
// Pvt, Hold and Down entries, hubs and points, long names, a new page every
// 60 lines and ";A" comments, of which only the first ones are copied.
std::string side_list(int count) {
    std::string s = ";A Side list -- Day number 010 : 00000\n;A second comment\n"
                    "Zone,1,Zone_One,Zed_City,Z_Coord,1-555-0001,9600,CM\n"
                    ";A too late for the listings\n"
                    "Host,100,Net_100,Host_City,H_Host,1-555-0100,9600,CM\n";
    for (int i = 1; i <= count; ++i) {
        const std::string n = std::to_string(i);
        const char* kw = i % 97 == 0 ? "Hub" : i % 13 == 0 ? "Pvt" : i % 17 == 0 ? "Hold" : i % 19 == 0 ? "Down" : i % 7 == 0 ? "Point" : "";
        s += std::string(kw) + "," + n + ",Board_" + n + (i % 5 == 0 ? "_with_a_name_longer_than_any_column" : "") +
             ",City_" + n + ",Sysop_" + n + "_Name," + (i % 13 == 0 ? "-Unpublished-" : "1-555-" + n) + "," +
             (i % 3 == 0 ? "2400" : "9600") + ",CM,XA" + (i % 11 == 0 ? ",V32B,HST,ZYX,V42B,MNP" : "") + "\n";
        if (i % 400 == 0) s += ";A between nets\nHost," + std::to_string(100 + i / 400) + ",Net,C,S,1-555-9999,9600\n";
    }
    return s;
}

// The seven files of a run of the line processor over `files` with
// `cfg_text`, written in place or by the side writer.
std::vector<std::string> compile(const std::string& cfg_text,
                                 const std::vector<std::pair<std::string, std::string>>& files, bool threaded) {
    TempDir dir;
    for (const auto& [name, text] : files) dir.write(name, text);
    dir.write("test.cfg", cfg_text);
    {
        e2e::InDir in(dir.path());
        Run run;
        run.cfg.files.assign(1, ListFile{files[0].first, 0});
        testing::internal::CaptureStdout();
        parse_config(run.cfg, "test.cfg", nullptr, nullptr);
        for (OutFile* f : {&run.out.bbs_file, &run.out.dat_fd, &run.out.sys_fd, &run.out.idx_fd, &run.out.user_file})
            f->create();
        if (run.out.prn_file.create()) run.lst.prn_pg_lines = nothing_listed;
        if (run.out.txt_file.create()) run.lst.txt_pg_lines = nothing_listed;
        if (threaded) {
            start_side_writer(run);
            EXPECT_TRUE(run.side) << "no thread for the side writer";
        }
        run.cfg.fn = 0;
        while (run.cfg.fn < run.cfg.files.size()) process_file(run, true);
        finish_side_writer(run);
        for (OutFile* f : {&run.out.bbs_file, &run.out.dat_fd, &run.out.sys_fd, &run.out.idx_fd, &run.out.prn_file,
                           &run.out.txt_file, &run.out.user_file})
            f->close();
        testing::internal::GetCapturedStdout();
    }
    std::vector<std::string> out;
    for (const char* name : kSideFiles) out.push_back(dir.read(name));
    return out;
}

// The files written by the side writer, after checking them against those
// written in place; every one holds something (the raw sysop list too,
// unless `sysop_lines` is false).
std::vector<std::string> expect_same_files(const std::string& cfg,
                                           const std::vector<std::pair<std::string, std::string>>& files,
                                           bool sysop_lines = true) {
    const auto in_place = compile(cfg, files, false);
    const auto threaded = compile(cfg, files, true);
    for (size_t i = 0; i < std::size(kSideFiles); ++i) {
        if (sysop_lines || std::string_view(kSideFiles[i]) != "FIDOUSER.$$1") {
            EXPECT_FALSE(in_place[i].empty()) << kSideFiles[i];
        }
        EXPECT_TRUE(in_place[i] == threaded[i]) << kSideFiles[i] << " differs";
    }
    return threaded;
}

TEST(SideWriter, WritesWhatTheLineProcessorWritesInPlaceAtEveryBatchBoundary) {
    // Around one batch, the ring of batches, and many times round it.
    for (int count : {0, 1, 250, 251, 252, 253, 254, 1018, 1019, 1020, 1021, 1022, 5000}) {
        SCOPED_TRACE(count);
        expect_same_files("node 1:100/1\nnodash\nuserlist\n", {{"NODELIST.010", dos(side_list(count))}}, count > 0);
    }
}

TEST(SideWriter, KeepsTheHeadingsOfEachFileAndTheEntriesOfMergedFiles) {
    // Two files at top level (each starts new headings), and a third merged
    // into the own zone in the middle of the second: its processor hands
    // entries over while the second one's is in the middle of a line.
    const std::string second = ";A Second file -- Day number 011 : 00000\n"
                               "Zone,1,Z1,C,S,1-555-0001,9600\n"
                               "Host,7,H_7,C,S,1-555-0007,9600\n,1,N_1,C,S,1-555-0071,9600\n"
                               "Zone,5,Z5,C,S,5-555-0005,9600\n,1,N_5,C,S,5-555-0051,9600\n";
    expect_same_files("node 1:100/1\nmylist second.lst\nmylist third.lst\nuserlist\n",
                      {{"NODELIST.010", dos(side_list(700))},
                       {"SECOND.LST", dos(second)},
                       {"THIRD.LST", dos(side_list(300))}});
}

TEST(SideWriter, TakesTheSysopLinesOfEntriesWithoutNodeFiles) {
    // Behind the own zone's gate the entries of other zones go to the
    // listings only, or (when redirected) nowhere, yet every one has its
    // line in the raw sysop list, its name as listed.
    const std::string gated = ";A Gated list -- Day number 012 : 00000\n"
                              "Zone,1,Z1,C,S_One,1-555-0001,9600\n,1,N_1,C,Ann_Lee,1-555-0011,9600\n"
                              "Zone,2,Z2,C,S_Two,2-555-0002,9600\n,1,N_21,C,Bob_Ray,2-555-0021,9600\n"
                              "Host,20,H_20,C,Cy_Dee,2-555-0020,9600\n,2,N_22,C,Di_Eve,-Unpublished-,9600\n"
                              ",3,N_23,C,Ed_Fox,2-555-0023,9600\n";
    const auto files = expect_same_files("node 1:100/1\ngated\nuserlist\n", {{"NODELIST.012", dos(gated)}});
    const std::string& bbs = files[0];
    const std::string& sysops = files[6];
    for (const char* only_listed : {"N_22", "N_23"}) EXPECT_EQ(bbs.find(only_listed), std::string::npos) << only_listed;
    for (const char* key : {"Lee, Ann", "Ray, Bob", "Di_Eve", "Ed_Fox"})
        EXPECT_NE(sysops.find(key), std::string::npos) << key;
}

TEST(SideWriterDeathTest, AFailureOnItsThreadEndsTheRunWithTheMessageLast) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempDir dir;
    dir.write("NODELIST.010", dos(side_list(20000)));
    dir.write("test.cfg", "node 1:100/1\n");
    e2e::InDir in(dir.path());
    // The file on a full disk fills its first buffer after some thousands of
    // entries: NODELIST.BBS alone beside NODELIST.DAT (one thread), and
    // MATRIX.PRN, on the listings' own thread beside the node files' one.
    // What the run prints goes to standard error here, where the test can
    // see it.
    struct Case {
        const char* full;
        const char* message;
    };
    for (const Case& c : {Case{"NODELIST.BBS", "\rError writing NODELIST\\.BBS: No space left on device\n$"},
                          Case{"MATRIX.PRN", "\rError writing MATRIX\\.PRN: No space left on device\n$"}}) {
        SCOPED_TRACE(c.full);
        EXPECT_EXIT(
            {
                ::dup2(2, 1);
                tarvex::Run run;
                run.cfg.files.assign(1, ListFile{"NODELIST.010", 0});
                parse_config(run.cfg, "test.cfg", nullptr, nullptr);
                if (std::string_view(c.full) == "NODELIST.BBS") {
                    run.out.bbs_file.adopt(::open("/dev/full", O_WRONLY));
                } else {
                    run.out.prn_file.adopt(::open("/dev/full", O_WRONLY));
                    run.lst.prn_pg_lines = nothing_listed;
                }
                run.out.dat_fd.create();
                start_side_writer(run);
                if (!run.side) std::exit(2);
                run.cfg.fn = 0;
                while (run.cfg.fn < run.cfg.files.size()) process_file(run, true);
                std::printf("the run went on to the end\n");
                std::exit(3);
            },
            ::testing::ExitedWithCode(1), c.message);
    }
}

}  // namespace
