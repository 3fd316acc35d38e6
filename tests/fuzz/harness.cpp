/*
 * Runs the program's own main function inside the fuzzing process, in a temporary directory, and
 * tests the files it leaves there. An InWorkDir object moves the process into that directory for
 * its lifetime; all such objects share the one directory, so files stay from one use to the next
 * until clear_work_dir deletes them. run_program points descriptor 1 at a nameless console file,
 * which console_text reads back. check_outputs collects the record starts of NODEX.DAT, holds the
 * items of both indexes against them, and compares the record counts of the NODELIST files.
 * Findings come back as text, empty when there are none.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bytes.h"
#include "cbcheck.h"
#include "cbt.h"
#include "checks.h"
#include "nodex_compare.h"
#include "tarvex.h"

namespace fuzz {

namespace {

std::string g_work_dir;
// True only between the call of tarvex_main and its return. Both exit handlers read it to tell an
// exit inside a run from the normal end of the process.
bool g_in_run = false;
// The program's console output of the current run.  The file has no name, so
// that no run can read it back as a configuration or nodelist file while it
// grows.
int g_console = -1;

void remove_work_dir() {
    if (g_work_dir.empty()) return;
    // Leave the directory as it is when the process ends inside a run: its
    // files are what a person needs to see why.
    if (g_in_run) return;
    if (::chdir("/") != 0) return;
    if (DIR* d = ::opendir(g_work_dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != "..") ::unlink((g_work_dir + "/" + n).c_str());
        }
        ::closedir(d);
    }
    ::rmdir(g_work_dir.c_str());
}

// Called when the program ends the process with std::exit during a run:
// that is a fatal condition the input must not be able to provoke.
void report_exit_in_run() {
    if (!g_in_run) return;
    // Text the program printed may still sit in the stdio buffer, while console_text sees only
    // what has reached the descriptor.
    std::fflush(stdout);
    std::string console = console_text();
    if (console.size() > 2000) console = console.substr(console.size() - 2000);
    std::fprintf(stderr, "\n*** the program ended the process during a run (work directory %s kept); "
                         "its last console output:\n%s\n",
                 g_work_dir.c_str(), console.c_str());
}

}  // namespace

// The old directory is held as an open descriptor, not as a path, so the destructor can go back
// with fchdir.
InWorkDir::InWorkDir() : previous_(::open(".", O_RDONLY | O_DIRECTORY)) {
    if (previous_ < 0) {
        std::perror("open .");
        std::abort();
    }
    // Only the first object in the process creates the directory and registers the handlers; later
    // ones find the name set and just change into it.
    if (g_work_dir.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarvex-fuzz-XXXXXX";
        std::vector<char> buf(templ.begin(), templ.end());
        // mkdtemp overwrites the six X's in place, so it needs a writable copy that ends in a null
        // byte.
        buf.push_back('\0');
        if (!::mkdtemp(buf.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        g_work_dir = buf.data();
        std::atexit(remove_work_dir);
        std::atexit(report_exit_in_run);  // runs first
    }
    if (::chdir(g_work_dir.c_str()) != 0) {
        std::perror("chdir");
        std::abort();
    }
}

InWorkDir::~InWorkDir() {
    if (::fchdir(previous_) != 0) std::perror("fchdir");
    ::close(previous_);
}

void clear_work_dir(const std::vector<std::string>& keep) {
    DIR* d = ::opendir(".");
    if (!d) return;
    // Names are gathered first and deleted after the scan, because POSIX leaves it open what
    // readdir returns for entries removed meanwhile.
    std::vector<std::string> doomed;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        if (std::find(keep.begin(), keep.end(), n) == keep.end()) doomed.push_back(n);
    }
    ::closedir(d);
    for (const auto& n : doomed) ::unlink(n.c_str());
}

void write_file(const std::string& name, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(name.c_str(), "wb");
    // Size 0 skips fwrite and leaves an empty file. The result of fclose counts too, since
    // buffered bytes may reach the file only there.
    if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
        std::perror(name.c_str());
        std::abort();
    }
}

void write_file(const std::string& name, const std::string& text) {
    write_file(name, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

bool read_file(const std::string& name, std::string* out) {
    out->clear();
    FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return false;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
    std::fclose(f);
    return true;
}

bool file_exists(const std::string& name) {
    struct stat st;
    // lstat does not follow links, so a symbolic link counts as existing even when its target is
    // gone.
    return ::lstat(name.c_str(), &st) == 0;
}

std::string check_no_temporaries() {
    std::string problems;
    DIR* d = ::opendir(".");
    if (!d) return problems;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        // With position 0, rfind can match only at the start of the name, which makes this a
        // prefix test.
        if (n.rfind(".tarvex-tmp.", 0) == 0 || n.rfind("FIDOUSER.$$1", 0) == 0)
            problems += "temporary file " + n + " left behind\n";
    }
    ::closedir(d);
    return problems;
}

std::string console_text() {
    std::string text;
    if (g_console < 0) return text;
    char buf[65536];
    off_t at = 0;
    ssize_t n;
    // pread keeps its own position and leaves the offset shared with descriptor 1 alone, so
    // reading here never shifts where later output lands.
    while ((n = ::pread(g_console, buf, sizeof buf, at)) > 0) {
        text.append(buf, static_cast<size_t>(n));
        at += n;
    }
    return text;
}

int run_program(const std::vector<std::string>& args) {
    std::vector<std::string> storage;
    storage.push_back("tarvex");
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // Pointers are taken only once storage is complete; a later push_back could move the strings
    // and leave argv dangling.
    for (auto& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);

    static FILE* nowhere = std::fopen("/dev/null", "w");
    if (g_console < 0) {
        g_console = ::open(".console", O_RDWR | O_CREAT | O_TRUNC, 0600);
        if (g_console >= 0) ::unlink(".console");
    }
    // Sends the harness's own pending output to the real stdout before descriptor 1 changes, so
    // that it does not end up in the console file.
    std::fflush(stdout);
    const int saved_out = ::dup(1);
    // The file is reused by every run, so it is emptied and rewound. Without the rewind, new text
    // would start at the old offset, behind a gap of zero bytes.
    if (saved_out < 0 || g_console < 0 || !nowhere || ::ftruncate(g_console, 0) != 0 ||
        ::lseek(g_console, 0, SEEK_SET) != 0) {
        std::perror("console redirection");
        std::abort();
    }
    ::dup2(g_console, 1);
    FILE* saved_err = stderr;
    stderr = nowhere;  // the banner; sanitizer reports still reach descriptor 2

    g_in_run = true;
    const int status = tarvex::tarvex_main(static_cast<int>(storage.size()), argv.data());
    g_in_run = false;

    // Must come before descriptor 1 is restored, or the program's last buffered text would go to
    // the real stdout and be missing from console_text.
    std::fflush(stdout);
    stderr = saved_err;
    ::dup2(saved_out, 1);
    ::close(saved_out);
    cbt_reset();
    return status;
}

namespace {

long file_size(const std::string& name) {
    struct stat st;
    if (::stat(name.c_str(), &st) != 0) return -1;
    return static_cast<long>(st.st_size);
}

// Start offsets of the NODEX.DAT records, found as a reader walks the file
// by the records' length fields; a problem when the walk does not end
// exactly at the end of the file.
std::set<int32_t> nodex_offsets(const std::string& bytes, std::string& problems) {
    std::set<int32_t> offsets;
    size_t pos = 0;
    while (pos < bytes.size()) {
        if (bytes.size() - pos < 22) {
            problems += "NODEX.DAT: " + std::to_string(bytes.size() - pos) + " bytes at offset " +
                        std::to_string(pos) + ", less than a record's fixed part\n";
            break;
        }
        // Read as unsigned, so that a length byte above 127 does not turn negative.
        const auto* r = reinterpret_cast<const unsigned char*>(bytes.data() + pos);
        // Three length bytes add to the fixed 22: with 10, 8 and 0 the record takes 40 bytes and
        // the next starts 40 further on. The length is never below 22, so the walk always
        // advances.
        const size_t len = 22u + r[15] + r[16] + r[20];
        if (pos + len > bytes.size()) {
            problems += "NODEX.DAT: record at offset " + std::to_string(pos) + " runs past the end of the file\n";
            break;
        }
        offsets.insert(static_cast<int32_t>(pos));
        pos += len;
    }
    return offsets;
}

// The index file passes the checker; its keys are unique under the
// comparison (the program never inserts duplicates); each key length is
// allowed; every item is -1 or the start of a NODEX.DAT record.
void check_index_output(const std::string& name, key_compare_fn cmp, bool address_keys,
                        const std::set<int32_t>* offsets, std::string& problems) {
    for (const auto& v : cbt::check_index_file(name, cmp)) problems += name + ": " + v + "\n";
    cbt::index_image img;
    std::string err;
    if (!cbt::load_index(name, &img, &err)) return;  // already reported by the checker
    std::vector<cbt::index_pair> pairs;
    if (!cbt::walk_index(img, &pairs, &err)) {
        problems += name + ": walk: " + err + "\n";
        return;
    }
    for (size_t i = 0; i < pairs.size(); ++i) {
        const auto& p = pairs[i];
        if (address_keys && p.key.size() != 6 && p.key.size() != 8)
            problems += name + ": key of " + std::to_string(p.key.size()) + " bytes\n";
        if (!address_keys && p.key.size() > 50)
            problems += name + ": key of " + std::to_string(p.key.size()) + " bytes\n";
        // Comparing neighbours is enough to find equal keys, as the walk delivers entries in key
        // order.
        if (i > 0) {
            const auto& q = pairs[i - 1];
            if (cmp(q.key.data(), static_cast<int16_t>(q.key.size()), p.key.data(),
                    static_cast<int16_t>(p.key.size())) == 0)
                problems += name + ": equal keys at entries " + std::to_string(i - 1) + " and " + std::to_string(i) + "\n";
        }
        // A null offsets pointer, passed when NODEX.DAT could not be read, turns this test off.
        if (offsets && p.item != -1 && !offsets->count(p.item))
            problems += name + ": item " + std::to_string(p.item) + " is not the start of a NODEX.DAT record\n";
    }
}

}  // namespace

std::string check_outputs(const std::vector<std::string>& expect) {
    std::string problems;
    for (const auto& name : expect)
        if (file_size(name) < 0) problems += name + " was not written\n";

    std::set<int32_t> offsets;
    std::string dat;
    const bool have_nodex = read_file("NODEX.DAT", &dat);
    if (have_nodex) offsets = nodex_offsets(dat, problems);
    if (file_size("NODEX.NDX") >= 0)
        check_index_output("NODEX.NDX", nodex_compare, true, have_nodex ? &offsets : nullptr, problems);
    if (file_size("SYSOP.NDX") >= 0)
        check_index_output("SYSOP.NDX", cbkeycmp, false, have_nodex ? &offsets : nullptr, problems);

    struct Flat {
        const char* name;
        long record;
    };
    const Flat flats[] = {{"NODELIST.DAT", 128}, {"NODELIST.SYS", 108}, {"NODELIST.IDX", 4}};
    long counts[3];
    for (int i = 0; i < 3; ++i) {
        const long size = file_size(flats[i].name);
        // -1 marks a missing file and keeps it out of the comparison below. A NODELIST.DAT of 300
        // bytes counts as 2 records, and its 44 spare bytes are reported.
        counts[i] = size < 0 ? -1 : size / flats[i].record;
        if (size >= 0 && size % flats[i].record != 0)
            problems += std::string(flats[i].name) + ": " + std::to_string(size) + " bytes, not whole records of " +
                        std::to_string(flats[i].record) + "\n";
    }
    for (int i = 0; i < 2; ++i)
        if (counts[i] >= 0 && counts[2] >= 0 && counts[i] != counts[2])
            problems += std::string(flats[i].name) + " holds " + std::to_string(counts[i]) +
                        " records, NODELIST.IDX " + std::to_string(counts[2]) + "\n";
    return problems;
}

}  // namespace fuzz
