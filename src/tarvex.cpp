#include "tarvex.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

#include "cbt.h"
#include "diffupdate.h"
#include "indexkeys.h"
#include "listcrc.h"
#include "lowernames.h"
#include "misc.h"
#include "nodefiles.h"
#include "nodex_compare.h"
#include "parsecfg.h"
#include "process.h"
#include "publish.h"
#include "report.h"
#include "recordwriter.h"
#include "sidewriter.h"
#include "sysops.h"
#include "worker.h"

namespace tarvex {

namespace {

// The verbs that select a file to write.
constexpr uint16_t kOutputFlags =
    F_VERSION5 | F_VERSION6 | F_VERSION7 | F_NODELIST | F_MATRIXPRN | F_MATRIXTXT;

void banner() {
    std::fprintf(stderr, "Tarvex [%s] - Nodelist parser and generator for FidoNet-style mail networks\n", version);
    std::fprintf(stderr, "Compiles the weekly nodelist into the node files of mailers and BBS programs.\n");
    std::fprintf(stderr, "Written by the Tarvex developers.\n");
    std::fprintf(stderr, "\n");
}

constexpr const char* kUsage =
    "usage: tarvex [/cFILE] [/nFILE] [/mFILE] [/pFILE] [/bBAUD]\n"
    "\n"
    "Compiles the nodelist of a FidoNet-style network into the node files of\n"
    "mailers and BBS programs, in the current directory.  A dash may stand for\n"
    "the slash.\n"
    "\n"
    "  /cFILE   configuration file (default tarvex.cfg)\n"
    "  /nFILE   nodelist file (default: the newest NODELIST.ddd by day of the year)\n"
    "  /mFILE   an extra nodelist to merge into the own zone\n"
    "  /pFILE   a private nodelist to merge (kept out of the listings)\n"
    "  /bBAUD   baud cap, in place of the configured maxbaud\n"
    "  --help, -h, -?, /?, /h   this summary\n"
    "  --version, -V            the version\n"
    "\n"
    "The configuration file chooses the outputs (version7, version6, version5,\n"
    "nodelist, matrixprn, matrixtxt, userlist, report, ...) and the site's own\n"
    "settings.  The manual page is tarvex(1); tarvex-dump(1) shows and checks\n"
    "the node files written.\n";

// --help and --version, anywhere on the command line, answer and end the
// program before the configuration is read or any file is touched.  The
// switch letter is told without regard to case, as for every switch.
bool asks_help(const char* arg) {
    const std::string a = arg;
    return a == "--help" || a == "-?" || a == "/?" || a == "-h" || a == "-H" || a == "/h" || a == "/H";
}

bool asks_version(const char* arg) {
    const std::string a = arg;
    return a == "--version" || a == "-V" || a == "-v" || a == "/V" || a == "/v";
}

struct Switches {
    std::string config = "tarvex.cfg";
    bool has_nodelist = false;
    std::string nodelist;
    bool has_m = false, has_p = false;
    std::string m_file, p_file;
};

std::string upper(std::string s) {
    upper_in_place(s);
    return s;
}

Switches read_switches(Run& run, int argc, char** argv) {
    Switches sw;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] != '/' && arg[0] != '-') continue;
        const char* value = arg[1] ? arg + 2 : arg + 1;
        switch (ascii_lower(static_cast<unsigned char>(arg[1]))) {
        case 'b': run.cmdbaud = atoi32(value); break;
        // Paths are kept as typed, to be opened so; messages show them in
        // upper case.
        case 'c': sw.config = value; break;
        case 'm':
            sw.has_m = true;
            sw.m_file = value;
            break;
        case 'n':
            sw.has_nodelist = true;
            sw.nodelist = value;
            break;
        case 'p':
            sw.has_p = true;
            sw.p_file = value;
            break;
        default: std::printf("Invalid switch '%s' - Ignored!\n\n", arg); break;
        }
    }
    return sw;
}

// The sysop sort cuts its runs in two arenas of half the budget each: a
// fan-in of 64 merges the runs of a few million sysop lines in one pass.
// That merge is the last thing between the end of the list and
// FIDOUSER.LST, so four threads share it.
SortOptions names_sort_options() {
    SortOptions opts;
    opts.max_fan_in = 64;
    opts.merge_threads = 4;
    return opts;
}

// Outputs are made under their temporary names; the publisher gives each its
// final name when the run is complete.
bool open_output(Publisher& pub, OutFile& f) {
    f.write_back_early();
    return f.adopt(pub.create(f.name()));
}

// A companion failed: the output is closed and keeps its old file.
void drop_output(Publisher& pub, OutFile& f) {
    f.discard();
    pub.not_generated(f.name());
}

tree_handle* create_index(Publisher& pub, const char* name, key_compare_fn cmp) {
    int fd = pub.create(name);
    if (fd < 0) return nullptr;
    ::close(fd);
    tree_handle* h = cbcreate(Publisher::temp_name(name).c_str(), cmp, 512);
    if (!h) pub.not_generated(name);
    return h;
}

void add_set(Publisher& pub, const char* kind, std::vector<std::string> members) {
    std::string label = std::string(kind) + " (";
    for (size_t i = 0; i < members.size(); ++i) label += (i ? ", " : "") + members[i];
    pub.add_set(label + ")", std::move(members));
}

// A Version 7+ file that is not generated keeps the whole Version 7 set old.
void open_v7plus(Publisher& pub, Outputs& out, const std::string& list) {
    if (!open_output(pub, out.dtp_fd) || !out.v7plus.begin()) {
        std::fprintf(stderr, "Error opening NODEX.DTP - not generated\n");
        if (out.dtp_fd.is_open()) drop_output(pub, out.dtp_fd);
        return;
    }
    out.phones_pdx = create_index(pub, "NODEX.PDX", nullptr);
    if (!out.phones_pdx) std::fprintf(stderr, "Error opening NODEX.PDX - not generated\n");
    // A nodelist line is rarely shorter than 40 bytes.
    struct stat sb;
    if (::stat(list.c_str(), &sb) == 0 && sb.st_size > 0) out.v7plus.expect(static_cast<size_t>(sb.st_size) / 40);
}

}  // namespace

void open_outfiles(Run& run) {
    Config& cfg = run.cfg;
    Outputs& out = run.out;
    Publisher& pub = out.pub;

    if (cfg.has(F_NODELIST) && !open_output(pub, out.bbs_file)) {
        std::printf("Error opening output file\n");
        std::exit(1);
    }

    if (cfg.has(F_VERSION7)) {
        std::vector<std::string> set = {"NODEX.DAT", "NODEX.NDX"};
        if (cfg.has(F_USERLIST) || cfg.has(F_INTERLIST)) set.push_back("SYSOP.NDX");
        // A Version 7+ reader takes a new NODEX.DAT with an old NODEX.DTP for
        // garbage: the files go together.
        if (cfg.v7plus) set.insert(set.end(), {"NODEX.DTP", "NODEX.PDX"});
        add_set(pub, "Version 7 files", std::move(set));
        cbinit(18, 512);
        if (!open_output(pub, out.nodex_fd)) {
            std::printf("Error opening NODEX.DAT - not generated\n");
        } else {
            out.nodex_ndx = create_index(pub, "NODEX.NDX", nodex_compare);
            if (!out.nodex_ndx) {
                std::printf("Error opening NODEX.NDX - NODEX.DAT not generated\n");
                drop_output(pub, out.nodex_fd);
            } else {
                if (cfg.v7plus) open_v7plus(pub, out, cfg.files[0].open_name());
                // The address keys cost this process a quarter of its time:
                // a helper inserts them, and out.nodex_keys tells here which
                // ones the index refuses, whose messages go among the
                // progress lines.  With the fixed pool they stay here.  The
                // start flushes standard output: after the messages of
                // open_v7plus on standard error, which a console that takes
                // both must show before what is still held for standard
                // output, as it always has.
                if (cbgetpoollimit() > 0 &&
                    out.nodex_process.start(out.nodex_ndx, "NODEX.NDX", Publisher::temp_name("NODEX.NDX")))
                    out.nodex_ndx = nullptr;
            }
        }
    }

    if (cfg.has(F_VERSION6)) {
        add_set(pub, "Version 6 files", {"NODELIST.DAT", "NODELIST.IDX"});
        if (!open_output(pub, out.dat_fd)) {
            std::printf("Error opening NODELIST.DAT - not generated\n");
        } else if (!open_output(pub, out.idx_fd)) {
            std::printf("Error opening NODELIST.IDX - NODELIST.DAT not generated\n");
            drop_output(pub, out.dat_fd);
        } else {
            write_v6_header(out.dat_fd);
            write_idx_header(out.idx_fd, 6);
        }
    }

    if (cfg.has(F_VERSION5)) {
        add_set(pub, "Version 5 files", {"NODELIST.SYS", "NODELIST.IDX"});
        if (!open_output(pub, out.sys_fd)) {
            std::printf("Error opening NODELIST.SYS - not generated\n");
        } else {
            bool idx_ok = true;
            if (!out.idx_fd.is_open()) {
                if (!open_output(pub, out.idx_fd)) {
                    std::printf("Error opening NODELIST.IDX - NODELIST.SYS not generated\n");
                    drop_output(pub, out.sys_fd);
                    idx_ok = false;
                } else {
                    write_idx_header(out.idx_fd, 5);
                }
            }
            if (idx_ok) write_v5_header(out.sys_fd);
        }
    }

    if (cfg.has(F_VERSION7) && (cfg.has(F_USERLIST) || cfg.has(F_INTERLIST))) {
        out.sysops_ndx = create_index(pub, "SYSOP.NDX", nullptr);
        if (!out.sysops_ndx) std::printf("Error opening SYSOP.NDX - not generated\n");
        // Random names make SYSOP.NDX the dearer index: a helper process
        // builds it while this one reads the list.  With the fixed pool of
        // the original design both stay in this process, sharing the pool.
        else if (cbgetpoollimit() > 0 &&
                 out.sysops_process.start(out.sysops_ndx, "SYSOP.NDX", Publisher::temp_name("SYSOP.NDX"))) {
            out.sysops_ndx = nullptr;
            // Its pages cost the line processor some milliseconds on a short
            // list; without the thread look_up makes the table itself.
            SentSysopKeys& keys = out.sysop_keys_sent;
            (void)start_worker(out.sysop_keys_made, [&keys] { keys.prepare(); });
        }
    }

    if (cfg.has(F_VERSION6)) {
        if (out.user_file.adopt(pub.create_scratch(out.user_file.name()))) {
            out.user_file_opened = true;
            out.names_sort = start_names_sort(out.user_file, names_sort_options(), &pub);
        } else {
            std::printf("Error opening FIDOUSER.$$1 - not generated\n");
        }
    }

    if (cfg.has(F_MATRIXPRN) && open_output(pub, out.prn_file)) run.lst.prn_pg_lines = 100;
    if (cfg.has(F_MATRIXTXT) && open_output(pub, out.txt_file)) run.lst.txt_pg_lines = 100;
    start_side_writer(run);
    start_record_writer(run);
}

namespace {

// An index file is complete only when the library has written every block
// and the control block; anything else must not pass as a finished run.  The
// library keeps no system error code, so errno is taken right after the call.
void close_index(tree_handle*& h, const char* name) {
    if (!h) return;
    errno = 0;
    if (cbclose(h) != 1) index_write_failed(name, errno);
    h = nullptr;
}

// The other indexes are closed or in helpers of their own: the phone index
// has the whole buffer pool.  Filling it in key order is as dear as working
// out the links, so a helper does it while NODEX.DTP is written; with the
// fixed pool of the original design it comes after, in close_outfiles.
void start_phones_helper(Outputs& out) {
    out.v7plus.settle();
    if (out.phones_pdx && cbgetpoollimit() > 0 &&
        out.phones_process.start_filled(out.phones_pdx, "NODEX.PDX", Publisher::temp_name("NODEX.PDX"),
                                        [&](const IndexProcess::Insert& insert) { out.v7plus.each_phone(insert); }))
        out.phones_pdx = nullptr;
}

}  // namespace

void close_outfiles(Run& run) {
    Outputs& out = run.out;
    finish_record_writer(run);
    // Every key is queued: both index helpers finish their files side by
    // side, while the other outputs are closed here.
    out.nodex_process.request_close();
    out.sysops_process.request_close();
    finish_side_writer(run);
    out.bbs_file.close();
    out.user_file.close();
    // The raw sysop list is complete: its sort goes on while the rest closes.
    if (out.names_sort) out.names_sort->finish_in_background();
    out.nodex_fd.close();
    close_index(out.nodex_ndx, "NODEX.NDX");
    // The phone keys are all read: when SYSOP.NDX is not this process's to
    // close either, the phone index's helper starts while the other two
    // helpers finish (what it inherits is then what it would inherit after
    // them, but for the NODEX.NDX keys, which are no longer needed here).
    const bool phones_early = out.v7plus.active() && !out.sysops_ndx;
    out.nodex_keys.clear();
    if (phones_early) start_phones_helper(out);
    out.nodex_process.finish();
    out.sysops_process.finish();
    out.sysop_keys_sent.clear();
    close_index(out.sysops_ndx, "SYSOP.NDX");
    if (out.v7plus.active()) {
        if (!phones_early) start_phones_helper(out);
        out.v7plus.write(out.dtp_fd);
        if (out.phones_pdx)
            out.v7plus.each_phone([&](const std::string& key, int32_t dat_offset) {
                append_phone_key(out.phones_pdx, key, dat_offset);
            });
        out.dtp_fd.close();
        close_index(out.phones_pdx, "NODEX.PDX");
        out.phones_process.finish();
    }
    out.dat_fd.close();
    out.sys_fd.close();
    out.idx_fd.close();
    out.prn_file.close();
    out.txt_file.close();
}

namespace {

// One run at a time in the directory, before anything in it is touched;
// then what a killed run left behind goes.
void take_directory(Publisher& pub) {
    int err = 0;
    switch (pub.lock(err)) {
    case Publisher::Lock::taken: break;
    case Publisher::Lock::busy:
        std::printf("Another Tarvex run is compiling in this directory - Exiting\n");
        std::exit(1);
    case Publisher::Lock::failed:
        // Without the lock a leftover could be another run's file at work.
        std::fprintf(stderr, "Cannot lock the output directory: %s - Exiting\n", std::strerror(err));
        std::exit(1);
    }
    pub.install_cleanup();
    pub.remove_leftovers();
}

}  // namespace

int tarvex_main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (asks_help(argv[i])) {
            std::fputs(kUsage, stdout);
            std::fflush(stdout);
            return 0;
        }
        if (asks_version(argv[i])) {
            std::printf("Tarvex %s\n", version);
            std::fflush(stdout);
            return 0;
        }
    }
    install_memory_handler();
    banner();
    Run run;
    Switches sw = read_switches(run, argc, argv);
    Config& cfg = run.cfg;
    Publisher& pub = run.out.pub;
    take_directory(pub);
    cfg.files.assign(1, ListFile{});
    cfg.fn = 0;

    // A run without outputs reads the whole list and writes nothing, which
    // looks like success; the sysop is told why.  The weekly update alone
    // is a run that writes: it makes the new list.
    if (!parse_config(cfg, sw.config, sw.has_m ? &sw.m_file : nullptr, sw.has_p ? &sw.p_file : nullptr))
        warn("Configuration file '%s' could not be opened: no outputs are selected\n", upper(sw.config).c_str());
    else if (!cfg.has(kOutputFlags) && !cfg.diffupdate)
        warn("Configuration file '%s' selects no outputs: nothing is written\n", upper(sw.config).c_str());

    if (cfg.has(F_UPDATE)) {
        std::printf("Updating Nodelist file using:\n%s\n", cfg.updparm.c_str());
        std::fflush(stdout);
        // The command comes from the site's own configuration; running it
        // through the shell is what the update verb is for.
        int status = std::system(cfg.updparm.c_str());
        (void)status;
    }

    if (cfg.diffupdate) diff_update(today_day_number(), &pub);
    if (sw.has_nodelist)
        cfg.files[0] = ListFile{upper(sw.nodelist), 0, sw.nodelist};
    else
        cfg.files[0].name = nfile_name();
    ListCrcCheck crc_check;
    crc_check.start(cfg.files[0].open_name());
    if (run.cmdbaud > 0) cfg.maxbaud = run.cmdbaud;

    open_outfiles(run);

    cfg.fn = 0;
    while (cfg.fn < cfg.files.size()) process_file(run, true);
    // Everything the list gave is written and printed before anything else.
    finish_record_writer(run);
    crc_check.report();

    // A list that held no entry at all (an empty or truncated download, a
    // file of another kind) must not replace last week's node files.
    if (run.count.nnodes == run.count.ndown) {
        std::printf("\rNo entries found in the nodelist files - nothing replaced\n");
        std::fflush(stdout);
        return 1;
    }

    close_outfiles(run);
    // What is written goes to the disk while the sysop list is made.
    pub.sync_early();
    std::printf("\rProcessing Completed Without Errors.\n\n");

    if (cfg.has(F_REPORT)) size_report(run.count);
    if (run.out.user_file_opened && !do_names(names_sort_options(), &pub, run.out.names_sort.get())) {
        std::fflush(stdout);
        return 1;
    }
    std::fflush(stdout);

    Publisher::Outcome done = pub.publish();
    if (!done.ok) {
        std::printf("\rError writing %s: %s\n", done.failed_file.c_str(), std::strerror(done.err));
        std::fflush(stdout);
        return 1;
    }
    for (const std::string& set : pub.kept_sets())
        std::fprintf(stderr, "%s not replaced, one of them was not generated - old files kept\n", set.c_str());
    // One reader looks for the sysop index under the Version 7+ name; with
    // lowernames that name gets the readers' spellings too.
    std::vector<std::string> published = pub.published();
    auto was_published = [&](const char* name) {
        return std::find(published.begin(), published.end(), name) != published.end();
    };
    if (cfg.v7plus && was_published("NODEX.DTP") && was_published("SYSOP.NDX") &&
        make_index_link("NODEX.SDX", "SYSOP.NDX"))
        published.emplace_back("NODEX.SDX");
    if (cfg.lowernames) make_reader_links(published);
    return 0;
}

}  // namespace tarvex
