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

// Starts `job` on `t` (a std::thread or std::jthread); false (and `t`
// untouched) when no thread can be had.
template <class Thread, class Job>
bool start_worker(Thread& t, Job&& job) {
    sigset_t all, old;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &old);
    bool started = true;
    try {
        t = Thread(std::forward<Job>(job));
    } catch (const std::system_error&) {
        started = false;
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return started;
}

}  // namespace tarvex
