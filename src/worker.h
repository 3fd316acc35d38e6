// Starting the run's worker threads.  The run's signal handler removes the
// temporary files from a list that the publisher guards for it on the main
// thread, where it runs: a worker must never be the thread that takes a
// signal, so every worker starts with every signal blocked.
#pragma once

#include <csignal>
#include <pthread.h>
#include <system_error>
#include <thread>
#include <utility>

namespace tarvex {

// Starts `job` on `t`; false (and `t` untouched) when no thread can be had.
template <class Job>
bool start_worker(std::thread& t, Job&& job) {
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &old);
    bool started = true;
    try {
        t = std::thread(std::forward<Job>(job));
    } catch (const std::system_error&) {
        started = false;
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return started;
}

}  // namespace tarvex
