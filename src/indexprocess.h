// An index file written by a helper process, beside the line processing.
//
// The helper is a copy of this process made when the index file has just
// been created; it inherits the open tree and keeps no other descriptor (the
// directory lock in particular stays this process's alone).  Keys go to it through a socket
// in the order they are given, so the file it writes is the one the same
// insertions in this process would write.  It closes the file when asked to
// by finish(); should this process end without asking, the helper sees the
// socket close and ends without writing anything (and the destructor waits
// for it).  This process must no
// longer use the tree once the helper has it.
//
// Only a failure other than a refused duplicate is reported back: the
// helper stops, and the next insert() or finish() ends the run with the
// message of index_write_failed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

struct tree_handle;

namespace tarvex {

class IndexProcess {
public:
    IndexProcess() = default;
    IndexProcess(const IndexProcess&) = delete;
    IndexProcess& operator=(const IndexProcess&) = delete;
    ~IndexProcess();

    // Hands the tree of the index file `name`, open at `path`, to a new
    // helper.  False (and nothing changed) when no helper can be started.
    bool start(tree_handle* tree, const char* name, const std::string& path);

    // The other use: keys this process has all of already, in ascending
    // order.  The helper adds every pair `fill` hands to `insert` (as
    // cbappend(tree, key, len, item, 1)), in that order, and closes the
    // file, while this process goes on; finish() waits for it.  `fill` runs
    // in the helper only.  A run that ends early leaves it to finish into
    // the file it has open, which the run's cleanup has unlinked already.
    using Insert = std::function<void(const std::string& key, int32_t item)>;
    using Fill = std::function<void(const Insert& insert)>;
    bool start_filled(tree_handle* tree, const char* name, const std::string& path, const Fill& fill);
    bool running() const { return pid_ > 0; }

    // Queues one insertion, as cbinsert(tree, key, len, item, 0).
    void insert(std::string_view key, int32_t item);
    // Sends what is queued and asks the helper to close the file, without
    // waiting: helpers asked one after the other then finish side by side.
    void request_close();
    // Has the helper close the file (unless it was asked already) and waits
    // for its answer; a failure ends the run.  The helper's exit is waited
    // for later, by the destructor.
    void finish();

    // A failure met on a thread that must not end the run (see
    // throw_failures): the message index_write_failed would print.
    struct Failed {
        std::string name;
        int err;
        int16_t code;
    };
    // While on, a failure throws Failed instead of ending the run.
    void throw_failures(bool on) { throw_failures_ = on; }

private:
    [[noreturn]] void failed(int err, int16_t code);
    bool launch(const char* name, const std::string& path, const std::function<void(int sock)>& body);
    void send_buffer();
    // Reads the helper's answer and waits for it to end; ends the run unless
    // it closed the file without fault (always when `broken`: it stopped
    // before it was asked to close).
    void end_helper(bool broken);
    [[noreturn]] static void serve(int sock, tree_handle* tree, const std::string& path);
    [[noreturn]] static void fill_and_close(int sock, tree_handle* tree, const Fill& fill, const std::string& path);

    const char* name_ = "";
    pid_t pid_ = -1;
    pid_t ended_ = -1;  // a helper that has answered, still to be waited for
    int sock_ = -1;
    bool listens_ = false;  // the helper reads insertions from the socket
    bool asked_ = false;    // the close has been asked for
    bool throw_failures_ = false;
    // Changed by every insertion, perhaps on another thread than the one
    // that asks running(): on cache lines of its own.
    alignas(64) std::string buf_;
};

}  // namespace tarvex
