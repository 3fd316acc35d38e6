// A whole run with a fuzzed configuration file over a fixed small nodelist.
//
// The configuration may name other files and a command to run.  An input is
// not run (it is skipped) when a piece of it, read as the configuration
// reader reads it, could
//   - begin an `update` statement (the command would be run),
//   - `include` a name with a "/" (a file outside the work directory, such as
//     a device that never ends), or
//   - name with `mylist` or `pvtlist` anything but one of the nodelists of
//     the work directory (a missing list ends the run by design, and an
//     output of the run read back as a nodelist would grow while read).
// Every piece is tested as if it stood outside a dial or cost block, which
// skips a few more inputs than needed and never too few.

#include <cstdio>
#include <string>

#include "checks.h"
#include "linereader.h"
#include "misc.h"
#include "parsecfg.h"

namespace fuzz {

namespace {

constexpr char kNodelist[] =
    ";A Fuzz Network Nodelist for Friday, February 19, 2027 -- Day number 001 : 00000\r\n"
    ";A A small list for the configuration target.\r\n"
    "Zone,1,Zone_One,Falls_Church_VA,Zack_Zoner,1-703-555-0100,9600,CM,XA,V32B\r\n"
    "Region,11,Old_Dominion,Richmond_VA,Rita_Region,1-804-555-0111,9600,CM,XA,HST\r\n"
    "Host,100,Capital_Net,Falls_Church_VA,Joe_Sysop,1-703-555-1212,2400,XA,CM\r\n"
    ",1,Joes_BBS,Falls_Church_VA,Joe_Smith,1-703-555-1213,9600,CM,XA,V32B\r\n"
    ",2,Night_Owl,Arlington_VA,Jane_Q_Doe,1-703-555-2222,2400,XA,MO\r\n"
    "Pvt,3,Private_Line,Arlington_VA,Pat_Private,-Unpublished-,9600,XA\r\n"
    "Hold,4,Vacation_BBS,Vienna_VA,Holly_Holder,1-703-555-4444,9600,XA\r\n"
    ",5,Our_Own_System,Falls_Church_VA,Site_Operator,1-703-555-0005,14400,CM,XA,HST,V32B\r\n"
    "Point,1,Own_Point,Falls_Church_VA,Pete_Point,1-703-555-0005,9600,XA\r\n"
    "Hub,200,Northern_Hub,Manassas_VA,Hubert_Hub,1-703-555-0200,9600,CM,XA\r\n"
    ",201,Manassas_Mail,Manassas_VA,Mary_Mailer,1-703-555-0201,9600,XA,V32B\r\n"
    ",203,Toll_Free_BBS,Manassas_VA,Tom_Tollfree,1-800-555-0203,9600,XA,WZ\r\n"
    "Host,300,Hidden_Net,Nowhere_VA,Hank_Hidden,-Unpublished-,9600,XA\r\n"
    ",1,Secret_Base,Nowhere_VA,Sam_Secret,-Unpublished-,9600,XA\r\n"
    "Zone,2,Zone_Two,Amsterdam_NL,Erik_Euro,31-20-555-0002,9600,CM,XA\r\n"
    ",10,Euro_Gate,Amsterdam_NL,Greta_Gate,31-20-555-0010,9600,CM,XA\r\n"
    "Host,512,Dutch_Net,Utrecht_NL,Henk_Host,31-30-555-0512,9600,XA\r\n"
    ",1,Tulip_BBS,Utrecht_NL,Tina_Tulip,31-30-555-0513,2400,XA\r\n"
    "\x1a";

constexpr char kExtra[] =
    ",7,Club_House,Falls_Church_VA,Carla_Club,1-703-555-0007,9600,XA\r\n"
    ",8,Chess_Corner,Falls_Church_VA,Chet_Chess,1-703-555-0008,2400,XA\r\n";

constexpr char kPrivate[] = ",9,Family_Box,Falls_Church_VA,Fay_Family,1-703-555-0009,9600,XA\r\n";

// The files a list verb may name: the nodelists of the work directory, and
// the configuration itself (read as a nodelist it is just odd lines).
const char* const kListable[] = {"NODELIST.001", "EXTRA.LST", "PRIVATE.LST", "TARVEX.CFG"};

bool begins(const char* p, const char* verb) { return tarvex::prefix_equal_nocase(p, verb, std::char_traits<char>::length(verb)); }

// The word of update, include, mylist and pvtlist, taken as the reader
// takes it: one separator character passed over, then blanks and tabs, then
// up to the next white space.
std::string argument(const char* p) {
    if (!*p) return {};
    p = tarvex::skip(p + 1);
    std::string w;
    while (*p && !tarvex::is_white(static_cast<unsigned char>(*p))) w.push_back(*p++);
    return w;
}

bool listable(const std::string& name) {
    for (const char* n : kListable)
        if (name.size() == std::char_traits<char>::length(n) && tarvex::prefix_equal_nocase(name.c_str(), n, name.size()))
            return true;
    return false;
}

bool safe_to_run(const uint8_t* data, size_t size) {
    if (size == 0) return true;
    FILE* f = ::fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f) return false;
    tarvex::LineReader in(f);
    std::string line;
    while (in.next(line, 126)) {
        const size_t semi = line.find(';');
        if (semi != std::string::npos) line.resize(semi);
        const char* p = tarvex::skip(line.c_str());
        if (begins(p, "update")) return false;
        if (begins(p, "include") && argument(p + 7).find('/') != std::string::npos) return false;
        if (begins(p, "mylist") && !listable(argument(p + 6))) return false;
        if (begins(p, "pvtlist") && !listable(argument(p + 7))) return false;
    }
    return true;
}

}  // namespace

Outcome check_config(const uint8_t* data, size_t size) {
    Outcome out;
    if (!safe_to_run(data, size)) {
        out.skipped = true;
        return out;
    }
    InWorkDir in_work_dir;
    clear_work_dir({});
    write_file("NODELIST.001", kNodelist);
    write_file("EXTRA.LST", kExtra);
    write_file("PRIVATE.LST", kPrivate);
    write_file("TARVEX.CFG", data, size);

    const int status = run_program({"-cTARVEX.CFG", "-nNODELIST.001"});
    if (status != 0) out.problems += "exit status " + std::to_string(status) + "\n";
    if (console_text().find("\rProcessing Completed Without Errors.\n\n") == std::string::npos)
        out.problems += "no completion message\n";
    out.problems += check_outputs({});
    out.problems += check_no_temporaries();
    return out;
}

}  // namespace fuzz
