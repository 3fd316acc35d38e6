// Safe replacement of a run's outputs.
//
// Readers (a mailer, a BBS) use the outputs while the compiler runs, and the
// compiler often runs unattended.  So nothing is written over an output in
// place: every output is made under a temporary name in the output
// directory, and only when the whole run has succeeded does each take its
// final name by rename.  Outputs that a reader uses together form a set
// (a node file and its indexes); a set replaces the old files only whole,
// so when one member could not be made every old member stays.
//
// A run that fails, or is ended by SIGINT, SIGTERM or SIGHUP, removes its
// temporary files and replaces nothing.  A run killed outright (SIGKILL, a
// crash, power loss) leaves them; the next run in the directory removes
// them as soon as it holds the directory's lock.  Every temporary name
// begins with kTempPrefix, a name reserved for this program, and only
// regular files of such names are ever removed that way.  Inputs that the
// run makes itself (TempInput) are temporaries of the run too while they
// are written, under names of their own: kInputTempPrefix, the final name,
// a dot and the process id.
//
// Only one run works in a directory at a time: the lock is flock() on the
// directory itself, released by the kernel when the process ends, so no
// lock file is ever left behind.
//
// The publisher knows names and sets, never what the files hold.  Names are
// relative to the output directory.
#pragma once

#include <atomic>
#include <csignal>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex {

// SIGINT, SIGTERM and SIGHUP, whose handler removes the temporaries of the
// run and ends it.  A thread of the run blocks them, so that the handler
// always runs on the main thread.
sigset_t cleanup_signals();

inline constexpr std::string_view kTempPrefix = ".tarvex-tmp.";
inline constexpr std::string_view kInputTempPrefix = ".tarvex-in.";

class Publisher {
public:
    explicit Publisher(std::string dir = ".");
    ~Publisher();
    Publisher(const Publisher&) = delete;
    Publisher& operator=(const Publisher&) = delete;

    enum class Lock { taken, busy, failed };
    // Takes the exclusive lock of the directory without waiting; `busy`
    // when another process holds it, `failed` (with `err`) when the
    // directory cannot be opened or locked at all.
    Lock lock(int& err);

    // Removes what a killed run left: every regular file of the directory
    // whose name begins with kTempPrefix, or is kInputTempPrefix, a name, a
    // dot and digits.  Only while holding the lock.
    void remove_leftovers();

    // The temporary name of a file: kTempPrefix followed by its final name.
    static std::string temp_name(const std::string& final_name);

    // Declares a set: its members replace the old files only all together.
    // `label` names the set in kept_sets().  A file may belong to several
    // sets; it is published when any of them is.  A file of no set is
    // published on its own when it was generated.
    void add_set(std::string label, std::vector<std::string> members);

    // Creates the temporary file of output `final_name` (write-only,
    // permissions 0666 less the umask) and returns its descriptor, which
    // the caller owns.  On failure -1 with errno set (EISDIR when the final
    // name is a directory, which no file could replace); the output then
    // counts as not generated.  A second create of the same output is a
    // fresh attempt.
    int create(const std::string& final_name);

    // The output was created but will not be complete (a companion failed):
    // its temporary file goes now, and its sets keep the old files.
    void not_generated(const std::string& final_name);

    // A temporary file of the run that is never published (a raw list to
    // be sorted): created under temp_name(name), removed on every way out.
    int create_scratch(const std::string& name);

    // Creates the file `temp` exactly (it must not exist) and registers it
    // as a temporary of the run until forget().
    int create_temp(const std::string& temp);

    // Creates a file from an mkstemp-style template (ending in XXXXXX,
    // replaced in `tmpl`) and registers it as a temporary of the run.
    int create_unique(std::string& tmpl);

    // A temporary that is gone or has been renamed over another temporary:
    // no longer to be removed.
    void forget(const std::string& temp);

    // Deletes every temporary file still registered; nothing made so far
    // can be published any more.
    void remove_temporaries();

    struct Outcome {
        bool ok = true;
        std::string failed_file;  // final name of the file that failed, when !ok
        int err = 0;
    };
    // Publishes every set whose members were all generated, and every
    // generated file of no set: each file is fsync'ed, then the members of
    // each set are renamed one right after the other, then the directory
    // is fsync'ed.  Temporaries not published are deleted.  From the first
    // rename on, SIGINT, SIGTERM and SIGHUP stay blocked as long as the
    // publisher lives: a signal must not cut a set in two.  A failure of fsync keeps
    // every old file; a failed rename can leave the set it belongs to
    // partly replaced, and says which file.
    Outcome publish();

    // Starts the fsync of every output generated so far, each waited for on
    // a thread of its own, so that the disk works on them while the run
    // goes on.  publish() takes their results and fsyncs the others; an
    // output created again in the meantime is fsync'ed anew.
    void sync_early();

    // Final names of the files published, in the order they were renamed.
    const std::vector<std::string>& published() const { return published_; }
    // Labels of the declared sets that kept their old files.
    const std::vector<std::string>& kept_sets() const { return kept_; }

    // Makes this publisher the one whose temporaries are removed when the
    // process exits or receives SIGINT, SIGTERM or SIGHUP (which then end
    // it with status 128 + the signal number).  A signal that is ignored
    // when this is called (a run under nohup) stays ignored.  The signal
    // handling and mask found here come back when the publisher goes.
    void install_cleanup();

private:
    struct Output {
        std::string name;
        bool generated = false;
    };
    struct Set {
        std::string label;
        std::vector<std::string> members;
    };

    struct EarlySync;
    class TempsChange;

    Output* find(const std::string& name);
    // The result of the early fsync of output `name`, once it has ended; -1
    // when it had none.
    int take_early(const std::string& name);
    void drop_early(const std::string& name);
    int open_new(const std::string& temp, int& err) const;
    void add_temp(std::string temp);
    void drop_temp(const std::string& temp);
    bool has_temp(const std::string& temp);
    bool set_complete(const Set& s);

    friend void cleanup_on_signal(int);
    friend void cleanup_at_exit();

    std::string dir_;
    int dir_fd_ = -1;
    std::vector<Output> outputs_;
    std::vector<Set> sets_;
    std::vector<std::unique_ptr<EarlySync>> early_;
    // Read by the signal handler, on the main thread: changed through a
    // TempsChange only.
    std::vector<std::string> temps_;
    std::mutex temps_mutex_;
    std::atomic<int> temps_changing_{0};   // changes under way on workers
    std::atomic<bool> temps_frozen_{false};  // the handler is removing them
    std::vector<std::string> published_;
    std::vector<std::string> kept_;
    // What install_cleanup found, for SIGINT, SIGTERM and SIGHUP, and the
    // signal mask from before publish() held them back.
    struct sigaction old_actions_[3] {};
    bool holding_signals_ = false;
    sigset_t old_mask_{};
};

}  // namespace tarvex
