// Runs the built tarvex program in a fresh temporary directory and captures
// what it printed, its exit status and the files it left behind.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace e2e {

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes (unless TARVEX_KEEP_TMP is set).
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void write(const std::string& name, const std::string& bytes) const { write_file(file(name), bytes); }
    std::string read(const std::string& name) const { return read_file(file(name)); }
    bool exists(const std::string& name) const { return file_exists(file(name)); }
    // Copies every file of a fixture directory into this one.
    void copy_from(const std::string& dir) const;
    // Names of the regular files in the directory, sorted.
    std::vector<std::string> files() const;

private:
    std::string path_;
};

// Makes `dir` the working directory for the life of the object and restores
// the previous one afterwards, also when a test fails half-way.
class InDir {
public:
    explicit InDir(const std::string& dir) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~InDir() {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
    }
    InDir(const InDir&) = delete;
    InDir& operator=(const InDir&) = delete;

private:
    std::filesystem::path old_;
};

struct Result {
    int status = -1;  // exit status, or 128 + signal
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs `argv` (argv[0] is the program path) in `dir` with the environment of
// this process plus `env` ("NAME=value" entries).
Result run(const std::string& dir, const std::vector<std::string>& argv, const std::vector<std::string>& env = {});

// A program started in the background, for tests that act on it while it
// runs.  SIGINT, SIGTERM and SIGHUP start with their default actions.  The
// destructor kills a child that was not waited for.
class Started {
public:
    Started(const std::string& dir, const std::vector<std::string>& argv, const std::vector<std::string>& env = {});
    ~Started();
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    int pid() const { return pid_; }
    // Sends `sig` to the child (which must not have been waited for).
    void signal(int sig) const;
    // Whether the child has ended (it is then waited for).
    bool ended();
    // Waits for the end and returns what it printed and its status.
    Result wait();

private:
    TempDir capture_;
    int pid_ = -1;
    bool waited_ = false;
    int status_ = 0;
};

// Runs the built tarvex with the given arguments.
Result run_tarvex(const TempDir& dir, const std::vector<std::string>& args, const std::vector<std::string>& env = {});
std::vector<std::string> tarvex_argv(const std::vector<std::string>& args);

// Path of the built program, and of the fixture directory of the sources.
std::string tarvex_bin();
std::string fixtures_dir();

// A nodelist (DOS text) of `count` nodes under one zone line and the host
// line of net `net`, then as many again under each of the `nets` - 1
// following nets.  Long names make big node records; the sysop names all
// differ.
std::string big_list(int net, int count, bool long_names, int nets = 1);

// Text with DOS line ends: every "\n" becomes "\r\n".
std::string dos(const std::string& text);

// A readable account of where two byte strings first differ (empty when
// they are equal), for test failure messages.
std::string first_difference(const std::string& expected, const std::string& actual);

// Compares every file of `expected_dir` with the file of the same name in
// `dir`; returns a description of each difference and of each file present
// in one and missing in the other (files named in `ignore` are skipped).
std::vector<std::string> compare_dirs(const std::string& expected_dir, const TempDir& dir,
                                      const std::vector<std::string>& ignore = {});

}  // namespace e2e
