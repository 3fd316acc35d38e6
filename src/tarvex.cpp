#include "tarvex.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "cbt.h"
#include "diffupdate.h"
#include "indexkeys.h"
#include "listcrc.h"
#include "misc.h"
#include "nodefiles.h"
#include "nodex_compare.h"
#include "parsecfg.h"
#include "process.h"
#include "report.h"
#include "sysops.h"

namespace tarvex {

namespace {

constexpr const char* kVersion = "1.01";

void banner() {
    std::fprintf(stderr, "Tarvex [%s] - Nodelist parser and generator for FidoNet-style mail networks\n", kVersion);
    std::fprintf(stderr, "Compiles the weekly nodelist into the node files of mailers and BBS programs.\n");
    std::fprintf(stderr, "Written by the Tarvex developers.\n");
    std::fprintf(stderr, "\n");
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
        case 'b': run.cmdbaud = atoi16(value); break;
        case 'c': sw.config = upper(value); break;
        case 'm':
            sw.has_m = true;
            sw.m_file = upper(value);
            break;
        case 'n':
            sw.has_nodelist = true;
            sw.nodelist = upper(value);
            break;
        case 'p':
            sw.has_p = true;
            sw.p_file = upper(value);
            break;
        default: std::printf("Invalid switch '%s' - Ignored!\n\n", arg); break;
        }
    }
    return sw;
}

// Without NODEX.DTP the records get no pointers and the set stays plain
// Version 7, which every reader can use.  The phone index is used by no
// reader yet, so the rest of the Version 7+ set does without it.
void open_v7plus(Outputs& out) {
    if (!out.dtp_fd.create() || !out.v7plus.begin()) {
        std::fprintf(stderr, "Error opening NODEX.DTP - Version 7+ not generated\n");
        out.dtp_fd.discard();
        return;
    }
    ::unlink("NODEX.PDX");
    out.phones_pdx = cbcreate("NODEX.PDX", nullptr, 512);
    if (!out.phones_pdx) std::fprintf(stderr, "Error opening NODEX.PDX - not generated\n");
}

}  // namespace

void open_outfiles(Run& run) {
    Config& cfg = run.cfg;
    Outputs& out = run.out;

    if (cfg.has(F_NODELIST) && !out.bbs_file.create()) {
        std::printf("Error opening output file\n");
        std::exit(1);
    }

    if (cfg.has(F_VERSION7)) {
        cbinit(18, 512);
        if (!out.nodex_fd.create()) {
            std::printf("Error opening NODEX.DAT - not generated\n");
        } else {
            ::unlink("NODEX.NDX");
            out.nodex_ndx = cbcreate("NODEX.NDX", nodex_compare, 512);
            if (!out.nodex_ndx) {
                std::printf("Error opening NODEX.NDX - NODEX.DAT not generated\n");
                out.nodex_fd.discard();
            } else if (cfg.v7plus) {
                open_v7plus(out);
            }
        }
    }

    if (cfg.has(F_VERSION6)) {
        if (!out.dat_fd.create()) {
            std::printf("Error opening NODELIST.DAT - not generated\n");
        } else if (!out.idx_fd.create()) {
            std::printf("Error opening NODELIST.IDX - NODELIST.DAT not generated\n");
            out.dat_fd.discard();
        } else {
            write_v6_header(out.dat_fd);
            write_idx_header(out.idx_fd, 6);
        }
    }

    if (cfg.has(F_VERSION5)) {
        if (!out.sys_fd.create()) {
            std::printf("Error opening NODELIST.SYS - not generated\n");
        } else {
            bool idx_ok = true;
            if (!out.idx_fd.is_open()) {
                if (!out.idx_fd.create()) {
                    std::printf("Error opening NODELIST.IDX - NODELIST.SYS not generated\n");
                    out.sys_fd.discard();
                    idx_ok = false;
                } else {
                    write_idx_header(out.idx_fd, 5);
                }
            }
            if (idx_ok) write_v5_header(out.sys_fd);
        }
    }

    if (cfg.has(F_VERSION7) && (cfg.has(F_USERLIST) || cfg.has(F_INTERLIST))) {
        out.sysops_ndx = cbcreate("SYSOP.NDX", nullptr, 512);
        if (!out.sysops_ndx) std::printf("Error opening SYSOP.NDX - not generated\n");
    }

    if (cfg.has(F_VERSION6)) {
        if (out.user_file.create())
            out.user_file_opened = true;
        else
            std::printf("Error opening FIDOUSER.$$1 - not generated\n");
    }

    if (cfg.has(F_MATRIXPRN) && out.prn_file.create()) run.lst.prn_pg_lines = 100;
    if (cfg.has(F_MATRIXTXT) && out.txt_file.create()) run.lst.txt_pg_lines = 100;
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

}  // namespace

void close_outfiles(Run& run) {
    Outputs& out = run.out;
    out.bbs_file.close();
    out.user_file.close();
    out.nodex_fd.close();
    close_index(out.nodex_ndx, "NODEX.NDX");
    const bool sysop_index = out.sysops_ndx != nullptr;
    close_index(out.sysops_ndx, "SYSOP.NDX");
    if (out.v7plus.active()) {
        // The other two indexes are closed: the phone index has the whole
        // buffer pool while NODEX.DTP is written.
        out.v7plus.write(out.dtp_fd, [&](const std::string& key, int32_t dat_offset) {
            if (out.phones_pdx) insert_phone_key(out.phones_pdx, key, dat_offset);
        });
        out.dtp_fd.close();
        close_index(out.phones_pdx, "NODEX.PDX");
        // One reader looks for the sysop index under the Version 7+ name.
        if (sysop_index) make_index_link("NODEX.SDX", "SYSOP.NDX");
    }
    out.dat_fd.close();
    out.sys_fd.close();
    out.idx_fd.close();
    out.prn_file.close();
    out.txt_file.close();
}

int tarvex_main(int argc, char** argv) {
    install_memory_handler();
    banner();
    Run run;
    Switches sw = read_switches(run, argc, argv);
    Config& cfg = run.cfg;
    cfg.files.assign(1, ListFile{});
    cfg.fn = 0;

    parse_config(cfg, sw.config, sw.has_m ? &sw.m_file : nullptr, sw.has_p ? &sw.p_file : nullptr);

    if (cfg.has(F_UPDATE)) {
        std::printf("Updating Nodelist file using:\n%s\n", cfg.updparm.c_str());
        std::fflush(stdout);
        // The command comes from the site's own configuration; running it
        // through the shell is what the update verb is for.
        int status = std::system(cfg.updparm.c_str());
        (void)status;
    }

    if (cfg.diffupdate) diff_update(today_day_number());
    cfg.files[0].name = sw.has_nodelist ? sw.nodelist : nfile_name();
    check_list_crc(cfg.files[0].name);
    if (run.cmdbaud > 0) cfg.maxbaud = run.cmdbaud;

    open_outfiles(run);

    cfg.fn = 0;
    while (cfg.fn < cfg.files.size()) process_file(run, true);

    close_outfiles(run);
    std::printf("\rProcessing Completed Without Errors.\n\n");

    if (cfg.has(F_REPORT)) size_report(run.count);
    if (run.out.user_file_opened) do_names();
    std::fflush(stdout);
    return 0;
}

}  // namespace tarvex
