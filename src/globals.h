// The records that hold a run's state: the configuration (with its override
// tables and the list of nodelist files), the counters, the open outputs and
// the listing pages.  Everything a module needs is handed to it through these
// records, so a test can build a fresh run without touching any global.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "addresskeys.h"
#include "extsort.h"
#include "indexprocess.h"
#include "sysopkeys.h"
#include "outfile.h"
#include "publish.h"
#include "v7plus.h"

struct tree_handle;

namespace tarvex {

// Bits of the option word set by the configuration verbs.
enum Flag : uint16_t {
    F_VERSION5 = 0x0001,
    F_VERSION6 = 0x0002,
    F_VERSION7 = 0x0004,
    F_UPDATE = 0x0008,
    F_USERLIST = 0x0010,
    F_INTERLIST = 0x0020,
    F_COMMENTS = 0x0040,
    F_NODASH = 0x0080,
    F_REPORT = 0x0100,
    F_OZONE = 0x0200,
    F_MATRIXPRN = 0x0400,
    F_MATRIXTXT = 0x0800,
    F_NODELIST = 0x2000,
    F_GATED = 0x4000,
    F_HOST = 0x8000,
};

// node_flags bits shared by the Version 7 and Version 6 records.
enum NodeFlag : uint16_t {
    NF_HUB = 0x0001,
    NF_HOST = 0x0002,
    NF_REGION = 0x0004,
    NF_ZONE = 0x0008,
    NF_CM = 0x0010,
    NF_POINT = 0x1000,
};

// One nodelist file to process: kind 0 is a listed file (main nodelist, /m,
// mylist), kind 1 a private one (/p, pvtlist) that stays out of the listings.
struct ListFile {
    ListFile(std::string shown = {}, int16_t k = 0, std::string opened = {})
        : name(std::move(shown)), kind(k), path(std::move(opened)) {}
    std::string name;  // as messages show it
    int16_t kind = 0;
    std::string path;  // the name to open, when it differs from `name`
    const std::string& open_name() const { return path.empty() ? name : path; }
};

struct PhoneOverride {
    int16_t zone, net, node;
    std::string number;  // at most 29 characters
};

struct PasswordOverride {
    int16_t zone, net, node;
    std::string password;  // at most 28 characters, lower case
};

struct CmOverride {
    int16_t zone, net, node;
};

// Baud rates are 32-bit throughout: today's 33600 and faster modems do not
// fit 16 bits.  Only the record fields keep their narrow stored forms.
struct BaudOverride {
    int16_t zone, net, node;
    int32_t baud;
};

// A dial rule rewrites a phone that begins with `match`.  The own-country
// rule that closes a dial block matches the country code setting itself, so
// a later `country` verb changes what it matches (but not its length).
struct DialRule {
    std::string match;  // at most 29 characters; unused when match_is_cntry
    bool match_is_cntry = false;
    int16_t match_len = 0;
    std::string prefix, suffix;  // at most 29 characters each
};

struct CostRule {
    std::string match;  // at most 29 characters
    int16_t match_len = 0;
    int16_t call_cost = 0, msg_fee = 0;
};

struct Config {
    uint16_t flags = 0;
    // Options for today's readers, kept out of `flags` (whose one free bit
    // stays free).
    bool points4d = false;  // Version 7 files know a point as zone:net/boss.point
    bool lowernames = false;  // published outputs answer to lower-case spellings too
    bool diffupdate = false;  // unpack archives and apply nodediffs before the list is chosen
    bool v7plus = false;  // the Version 7+ files beside the Version 7 set
    // Keep systems that list no dialable number but a way in over the
    // internet, instead of dropping or redirecting them.
    bool ipnodes = false;
    int16_t myzone = -1;  // -1: own zone unknown; also the "any zone" of overrides
    int16_t mynet = 0;
    int16_t mynode = 0;
    std::string cntry = "1";  // at most 9 characters; 1 until the country verb sets another
    int32_t maxbaud = 9600;
    std::string updparm;

    // Nodelist files in processing order; `fn` is the cursor (files.size()
    // means none).  While the configuration is read, new files go at the end.
    std::vector<ListFile> files;
    size_t fn = 0;

    std::vector<PhoneOverride> ph;
    std::vector<PasswordOverride> pw;
    std::vector<CmOverride> cm;
    std::vector<BaudOverride> bd;
    std::vector<DialRule> dl;
    std::vector<CostRule> co;
    std::string intl_pre_dl, intl_post_dl;  // at most 29 characters each
    int16_t loc_cost = 0, intl_cost = 0;
    std::array<std::string, 4> mdm_string;  // at most 9 characters each

    int include_depth = 0;      // configuration files open at once
    int config_files_read = 0;  // configuration files read in this run

    bool has(uint16_t bit) const { return (flags & bit) != 0; }
};

// Counters of the whole run, printed by the size report.  32 bits wide: a
// real nodelist has more lines than a 16-bit counter can hold.
struct Counters {
    int32_t nnodes = 0;
    int32_t ndown = 0;
    int32_t nredirect = 0;
    int32_t nzones = 0;
    int32_t nregions = 0;
    int32_t nnets = 0;
    int32_t nhubs = 0;
};

// Position in the network hierarchy of the file being read.
struct Addr {
    int16_t zone = 0, region = 0, net = 0, hub = 0;
};

// The entry being processed, rebuilt for every nodelist line.
struct NodeEntry {
    std::string keyword;  // upper case with one trailing blank; empty for nodes, Pvt, Hold
    int16_t number = 0;
    int16_t level = 0;  // 0 node (also Pvt, Hold), 1 zone, 2 region, 3 host, 4 hub, 5 point
    int16_t node = 0;
    std::string board_name, city, sysop;
    std::string phone;         // the final dial string
    std::string listed_phone;  // field 6 as read
    int32_t baud = 0;
    std::string flag_text;
    int16_t call_cost = 0, msg_fee = 0;
    uint16_t node_flags = 0;
    std::string password;  // at most 8 characters
    uint8_t modem_type = 0;
    int16_t hub_node = 0;
    bool pvt = false, hold = false, redirected = false;
    bool phone_overridden = false;  // `phone` came from a phone override

    // A fresh entry for the next line; the texts keep their storage, so
    // that reading a list allocates nothing per entry.
    void reset() {
        for (std::string* s : {&keyword, &board_name, &city, &sysop, &phone, &listed_phone, &flag_text, &password})
            s->clear();
        number = level = node = 0;
        baud = 0;
        call_cost = msg_fee = 0;
        node_flags = 0;
        modem_type = 0;
        hub_node = 0;
        pvt = hold = redirected = false;
        phone_overridden = false;
    }
};

// Paging state of the two MATRIX listings, for the whole run.
struct ListingState {
    std::string prn_first_line, txt_first_line;  // page headings
    int16_t prn_pg_lines = 0, txt_pg_lines = 0;  // 100: nothing listed yet
    int16_t prn_pagenum = 0, txt_pagenum = 0;
};

// The outputs of a run; a closed OutFile or a null index handle means the
// output is not written.  Each is written under its temporary name, and
// `pub` gives it its final name at the end of a complete run.
struct Outputs {
    Publisher pub;
    OutFile bbs_file{"NODELIST.BBS"};
    OutFile user_file{"FIDOUSER.$$1"};
    OutFile prn_file{"MATRIX.PRN"};
    OutFile txt_file{"MATRIX.TXT"};
    OutFile nodex_fd{"NODEX.DAT"};
    OutFile dat_fd{"NODELIST.DAT"};
    OutFile idx_fd{"NODELIST.IDX"};
    OutFile sys_fd{"NODELIST.SYS"};
    tree_handle* nodex_ndx = nullptr;      // null also while the helper below has it
    IndexProcess nodex_process;            // NODEX.NDX written beside the run
    AddressKeySet nodex_keys;              // the keys the helper's NODEX.NDX holds
    tree_handle* sysops_ndx = nullptr;     // null also while the helper below has it
    IndexProcess sysops_process;           // SYSOP.NDX written beside the run
    SentSysopKeys sysop_keys_sent;         // what that helper surely holds already
    std::jthread sysop_keys_made;          // makes that table while the outputs open
    // Version 7+: NODEX.DTP is written at the end from what `v7plus`
    // gathered; it is active only while NODEX.DAT gets pointers.
    OutFile dtp_fd{"NODEX.DTP"};
    V7Plus v7plus;
    tree_handle* phones_pdx = nullptr;     // null also while the helper below has it
    IndexProcess phones_process;           // NODEX.PDX filled beside NODEX.DTP
    bool user_file_opened = false;  // FIDOUSER.$$1 was opened at the start of the run
    // The sysop sort, begun while FIDOUSER.$$1 is written.  After `pub`:
    // its temporaries are the publisher's, and it ends first.
    std::unique_ptr<SortFeed> names_sort;
};

class SideWriter;
struct SideWriterEnd {
    void operator()(SideWriter* w) const;
};
class RecordWriter;
struct RecordWriterEnd {
    void operator()(RecordWriter* w) const;
};

struct Run {
    Config cfg;
    Counters count;
    Outputs out;
    // Changed by the thread of the listings with every line, so apart from
    // what the line processor reads for every entry (the members below
    // among them): cache lines of its own.
    alignas(64) ListingState lst;
    alignas(64) int32_t cmdbaud = 0;
    // Writes the outputs made from each entry alone on a thread of their
    // own; null while they are written in place.  Last: it writes into `out`
    // and `lst`, and stops before they go.
    std::unique_ptr<SideWriter, SideWriterEnd> side;
    // Writes NODEX.DAT and hands the index keys to their helpers on a thread
    // of its own; null while that is done in place.  Beside `side`, for the
    // same reason.
    std::unique_ptr<RecordWriter, RecordWriterEnd> records;
};

// Wraps a value to 16 bits, as the record formats and counters of the
// original 16-bit layout require.
inline int16_t wrap16(long v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned long>(v) & 0xFFFF)); }

}  // namespace tarvex
