// A whole run over a fuzzed nodelist with every output on.

#include <string>
#include <vector>

#include "checks.h"

namespace fuzz {

namespace {

// Every output on, the own address known, zone gating and the host rule, a
// few overrides of each kind, modem strings, a dial and a cost block.
constexpr char kConfig[] =
    "node 1:100/5\n"
    "version7\n"
    "version6\n"
    "version5\n"
    "userlist\n"
    "nodelist\n"
    "matrixprn\n"
    "matrixtxt\n"
    "report\n"
    "gated\n"
    "host\n"
    "phone 1:100/7 1-703-555-0777\n"
    "phone 300/1 1-703-555-0301\n"
    "password 1:100/1 SeCrEt12\n"
    "password 100/2 nightowlpassword\n"
    "cm 100/9\n"
    "baud 1:100/2 19200\n"
    "modem 1 HST\n"
    "modem 2 V32B\n"
    "dial 9,/ 9,011-/\n"
    "    1-703-   /\n"
    "    1-800-   1-800-/\n"
    "end\n"
    "cost 10 50\n"
    "1-703  0\n"
    "1-800  0 0\n"
    "end\n";

}  // namespace

Outcome check_nodelist(const uint8_t* data, size_t size) {
    InWorkDir in_work_dir;
    clear_work_dir({});
    write_file("TARVEX.CFG", kConfig);
    write_file("NODELIST.001", data, size);

    Outcome out;
    const int status = run_program({"-cTARVEX.CFG", "-nNODELIST.001"});
    const std::vector<std::string> outputs{"NODEX.DAT",    "NODEX.NDX",    "SYSOP.NDX",  "NODELIST.DAT",
                                           "NODELIST.SYS", "NODELIST.IDX", "NODELIST.BBS", "MATRIX.PRN",
                                           "MATRIX.TXT",   "FIDOUSER.LST"};
    if (console_text().find("\rNo entries found in the nodelist files - nothing replaced\n") != std::string::npos) {
        // Input without a single kept entry must replace nothing.
        if (status != 1) out.problems += "exit status " + std::to_string(status) + " after no entries found\n";
        for (const auto& name : outputs)
            if (file_exists(name)) out.problems += name + " written although no entry was found\n";
    } else {
        if (status != 0) out.problems += "exit status " + std::to_string(status) + "\n";
        if (console_text().find("\rProcessing Completed Without Errors.\n\n") == std::string::npos)
            out.problems += "no completion message\n";
        out.problems += check_outputs(outputs);
    }
    out.problems += check_no_temporaries();
    return out;
}

}  // namespace fuzz
