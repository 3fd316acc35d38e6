/*
 * Runs a program in a scratch directory, captures its output and compares the files it leaves with
 * expected ones byte by byte. A test fills a TempDir and passes it to run_tarvex, which goes
 * through run to a Started; its constructor spawns the child and wait() turns the exit status and
 * the two capture files into a Result. The captures lie in a TempDir of Started's own, so they
 * never show up among the files that compare_dirs checks. Failures of the set-up throw, whereas
 * differences between files come back as text for the test to report.
 */
#include "support/e2e.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace e2e {

// A file that cannot be opened reads as empty, so a caller that must tell a missing file from an
// empty one asks file_exists first, as compare_dirs does. Binary mode keeps every byte as stored.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Covers a failed open as well, since writing to a stream that is not open leaves it in the
    // failed state.
    if (!out) throw std::runtime_error("cannot write " + path);
}

bool file_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tarvex-test-XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, null-terminated buffer.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() {
    if (std::getenv("TARVEX_KEEP_TMP")) return;
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void TempDir::copy_from(const std::string& dir) const {
    for (const auto& ent : std::filesystem::directory_iterator(dir)) {
        if (!ent.is_regular_file()) continue;
        std::filesystem::copy_file(ent.path(), path_ + "/" + ent.path().filename().string(),
                                   std::filesystem::copy_options::overwrite_existing);
    }
}

std::vector<std::string> TempDir::files() const {
    std::vector<std::string> names;
    for (const auto& ent : std::filesystem::directory_iterator(path_))
        if (ent.is_regular_file()) names.push_back(ent.path().filename().string());
    // directory_iterator gives names in no particular order; sorting makes results repeatable.
    std::sort(names.begin(), names.end());
    return names;
}


// pid_ is set last: if anything here throws, ~Started does not run, and there is no child it would
// have to kill, while capture_ is already complete and removes its directory.
Started::Started(const std::string& dir, const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    // Output goes to files rather than pipes, so a large output can never
    // block the child while the parent waits.
    std::string out_path = capture_.file("stdout"), err_path = capture_.file("stderr");

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    // The test runner may have been started with some signals ignored or
    // blocked; the program under test starts clean.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t def, none;
    sigemptyset(&def);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&def, sig);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &def);
    posix_spawnattr_setsigmask(&attr, &none);
    // Without these flags posix_spawn ignores the signal sets stored in the attributes.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) envs.emplace_back(*e);
    for (const auto& e : env) envs.push_back(e);
    // Pointers are taken only once envs is complete, because a growing vector moves its strings
    // and would leave earlier pointers dangling. Both pointer arrays must end in a null.
    std::vector<char*> envp, args;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_copy = argv;
    for (auto& a : argv_copy) args.push_back(a.data());
    args.push_back(nullptr);

    // posix_spawn has no portable working-directory action; change the
    // parent's directory around the spawn instead.
    char* old = ::getcwd(nullptr, 0);
    // The working directory belongs to the whole process, so no other thread may rely on relative
    // paths until it is restored. A relative program path containing a slash is looked up from
    // `dir`.
    if (::chdir(dir.c_str()) != 0) throw std::runtime_error("cannot enter " + dir);
    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, args[0], &fa, &attr, args.data(), envp.data());
    if (old) {
        if (::chdir(old) != 0) throw std::runtime_error("cannot return to the test directory");
        std::free(old);
    }
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // Tested only after the directory is restored and the spawn objects are destroyed, so a failed
    // start leaves neither behind. posix_spawnp returns the error number itself, hence
    // strerror(rc).
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    pid_ = pid;
}

Started::~Started() {
    // Once a child is waited for, its pid may be given to another process, so it must not be
    // signalled.
    if (waited_) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status_, 0);
}

void Started::signal(int sig) const {
    if (!waited_) ::kill(pid_, sig);
}

bool Started::ended() {
    // WNOHANG makes waitpid return 0 while the child runs. When it has ended, status_ keeps the
    // result for a later wait(), as a child can be reaped only once.
    if (!waited_ && ::waitpid(pid_, &status_, WNOHANG) == pid_) waited_ = true;
    return waited_;
}

Result Started::wait() {
    if (!waited_) ::waitpid(pid_, &status_, 0);
    waited_ = true;
    Result r;
    // An exit with 3 gives 3; death by SIGTERM (15) gives 143.
    r.status = WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    r.out = read_file(capture_.file("stdout"));
    r.err = read_file(capture_.file("stderr"));
    return r;
}

Result run(const std::string& dir, const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    return Started(dir, argv, env).wait();
}

std::string tarvex_bin() { return TARVEX_BIN; }
std::string fixtures_dir() { return TARVEX_FIXTURES; }

std::vector<std::string> tarvex_argv(const std::vector<std::string>& args) {
    std::vector<std::string> argv{tarvex_bin()};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

Result run_tarvex(const TempDir& dir, const std::vector<std::string>& args, const std::vector<std::string>& env) {
    return run(dir.path(), tarvex_argv(args), env);
}

// For example, net 100, count 2 and nets 2 give hosts 100 and 101 with nodes 1 and 2 each; without
// long names the sysops are Sysop_1_ and Sysop_2_, then Sysop_101_1_ and Sysop_101_2_.
std::string big_list(int net, int count, bool long_names, int nets) {
    std::string list = ";A Big Test Nodelist -- Day number 010 : 12345\n"
                       "Zone,1,Zone_One,Here,Zed_Coord,1-555-0001,9600,CM\n";
    const std::string pad = long_names ? std::string(30, 'X') : "";
    for (int k = 0; k < nets; ++k) {
        const std::string host = std::to_string(net + k);
        // The first net's sysops are named by node number alone.
        const std::string tag = k == 0 ? "" : host + "_";
        list += "Host," + host + ",Net_Host,There,Hal_Host,1-555-0100,9600,CM\n";
        for (int n = 1; n <= count; ++n) {
            const std::string num = std::to_string(n);
            // The sysop key is the last name first, cut to 50 characters:
            // the numbers stay inside it.
            list += "," + num + ",Board_" + pad + num + ",City_" + pad + num + ",Sysop_" + tag + num + "_" + pad +
                    ",1-555-" + num + ",9600,XA\n";
        }
    }
    return dos(list);
}

// Expects bare "\n" line ends: text already converted would get a second "\r" on each line.
std::string dos(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out.push_back('\r');
        out.push_back(c);
    }
    return out;
}

namespace {

std::string show_bytes(const std::string& s, size_t from, size_t n) {
    std::ostringstream os;
    for (size_t i = from; i < s.size() && i < from + n; ++i) {
        // Unsigned, so that byte 0x80 prints as \x80 and is not sign-extended. The backslash is
        // escaped too, which keeps a literal "\x0D" in the text distinct from a carriage return.
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\')
            os << c;
        else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            os << buf;
        }
    }
    return os.str();
}

}  // namespace

std::string first_difference(const std::string& expected, const std::string& actual) {
    if (expected == actual) return {};
    size_t i = 0;
    while (i < expected.size() && i < actual.size() && expected[i] == actual[i]) ++i;
    // Shows up to 24 bytes of context before the difference: i = 100 starts at 76, i = 10 at 0,
    // where the unsigned subtraction would wrap. If one string is a prefix of the other, i is the
    // shorter length.
    size_t from = i > 24 ? i - 24 : 0;
    std::ostringstream os;
    os << "first difference at byte " << i << " (expected " << expected.size() << " bytes, got " << actual.size()
       << ")\n  expected: ..." << show_bytes(expected, from, 64) << "\n  actual:   ..." << show_bytes(actual, from, 64);
    return os.str();
}

std::vector<std::string> compare_dirs(const std::string& expected_dir, const TempDir& dir,
                                      const std::vector<std::string>& ignore) {
    std::vector<std::string> problems;
    std::vector<std::string> expected;
    for (const auto& ent : std::filesystem::directory_iterator(expected_dir))
        if (ent.is_regular_file()) expected.push_back(ent.path().filename().string());
    std::sort(expected.begin(), expected.end());
    auto ignored = [&](const std::string& n) { return std::find(ignore.begin(), ignore.end(), n) != ignore.end(); };
    for (const auto& name : expected) {
        if (ignored(name)) continue;
        // Asked before reading, as a missing file would otherwise equal an expected empty one.
        if (!dir.exists(name)) {
            problems.push_back(name + ": missing");
            continue;
        }
        std::string diff = first_difference(read_file(expected_dir + "/" + name), dir.read(name));
        if (!diff.empty()) problems.push_back(name + ": " + diff);
    }
    // The second pass goes the other way and finds files that have no expected counterpart.
    for (const auto& name : dir.files())
        if (!ignored(name) && std::find(expected.begin(), expected.end(), name) == expected.end())
            problems.push_back(name + ": not expected");
    return problems;
}

}  // namespace e2e
