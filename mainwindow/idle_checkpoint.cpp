// Writing the log back when the file has been still: the change mark watched
// in every pass, the moment moved out by each change, and a retry that waits
// longer each time a reader keeps frames back.
#include "mainwindow/idle_checkpoint.h"

#include <SDL.h>

#include <algorithm>
#include <exception>
#include <string>

#include "mainwindow/window_helpers.h"
#include "mainwindow/window_host.h"

void IdleCheckpoint::poll(KnowledgeBase* kb, uint32_t now) {
    if (!kb) {
        seen_ = KnowledgeBase::kNoChangeMark;
        waiting_ = false;
        return;
    }
    std::array<int64_t, 3> mark = KnowledgeBase::kNoChangeMark;
    try {
        mark = kb->changeMark();
    } catch (const std::exception&) {
        return;  // asked again in the next pass
    }
    // The mark names the connection too: another file counts as a change.
    if (mark != seen_) {
        seen_ = mark;
        waiting_ = true;
        retryMs_ = kStillMs;
        due_ = now + kStillMs;
    }
    if (!waiting_) return;
    if (!TickReached(now, due_)) {
        host_.requestPassAt(due_);
        return;
    }
    bool complete = false;
    std::string error;
    if (!kb->checkpointLog(complete, error)) SDL_Log("WAL nicht zurückgeschrieben: %s", error.c_str());
    if (complete) {
        waiting_ = false;
        return;
    }
    retryMs_ = std::min(retryMs_ * 2, kLongestRetryMs);
    due_ = now + retryMs_;
    host_.requestPassAt(due_);
}
