#include "lane.h"

#include <algorithm>
#include <cstdlib>

#include "indexkeys.h"

namespace tarvex {

namespace {

// The lanes whose threads run; only the main thread starts and ends them.
std::vector<LaneBase*>& running_lanes() {
    static std::vector<LaneBase*> lanes;
    return lanes;
}

// The thread that starts and ends the lanes, and hands them their work.
std::thread::id& main_thread() {
    static std::thread::id id;
    return id;
}

void stop_lanes_at_exit() {
    // A copy: stopping a lane takes it off the list.
    const std::vector<LaneBase*> lanes = running_lanes();
    for (LaneBase* lane : lanes) lane->stop();
}

}  // namespace

void LaneBase::running(LaneBase* lane) {
    // The list is made before the handler is registered, so that it is
    // destroyed only after the handler has run.
    auto& lanes = running_lanes();
    static bool at_exit_registered = false;
    if (!at_exit_registered) {
        // After the publisher's own handler, so it runs before it.
        std::atexit(stop_lanes_at_exit);
        at_exit_registered = true;
    }
    lanes.push_back(lane);
    main_thread() = std::this_thread::get_id();
}

void LaneBase::stopped(LaneBase* lane) {
    auto& lanes = running_lanes();
    lanes.erase(std::remove(lanes.begin(), lanes.end(), lane), lanes.end());
}

void settle_console() {
    if (std::this_thread::get_id() != main_thread()) return;
    // A copy: a lane that failed ends the run from here, and is off the
    // list by then.
    const std::vector<LaneBase*> lanes = running_lanes();
    for (LaneBase* lane : lanes) lane->settle();
}

void LaneFailure::report() const {
    if (file) file->fail(reason.c_str());
    index_write_failed(index.c_str(), err, code);
}

}  // namespace tarvex
