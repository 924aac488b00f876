// Automatic replication runs: periodically and a while after a save.
#include <SDL.h>

#include <cstdlib>

#include "core/ini_file.h"
#include "mainwindow/replication_control.h"

namespace {

// A due time is reached when the signed difference is not negative, so
// that the tick counter may wrap.
bool Reached(uint32_t now, uint32_t due) { return static_cast<int32_t>(now - due) >= 0; }

}  // namespace

int ReplicationControl::autoInterval() const {
    long minutes = std::strtol(host_.settings().get("Replication", "Interval", "10").c_str(), nullptr, 10);
    return minutes < 1 ? 1 : minutes > 1000000 ? 1000000 : static_cast<int>(minutes);
}

int ReplicationControl::autoAfterSave() const {
    long seconds = std::strtol(host_.settings().get("Replication", "AfterSave", "30").c_str(), nullptr, 10);
    return seconds < 0 ? 0 : seconds > 1000000 ? 1000000 : static_cast<int>(seconds);
}

void ReplicationControl::afterSave() {
    if (!autoReplication_ || autoAfterSave() <= 0) return;
    afterSaveDue_ = SDL_GetTicks() + static_cast<uint32_t>(autoAfterSave()) * 1000u;
    if (afterSaveDue_ == 0) afterSaveDue_ = 1;
}

void ReplicationControl::pollAutoReplication(bool screenplay) {
    uint32_t now = SDL_GetTicks();
    if (nextAutoReplication_ == 0) {
        if (screenplay && host_.settings().get("Replication", "Auto", "").empty()) autoReplication_ = false;
        long delay = std::strtol(host_.settings().get("Replication", "StartDelay", "5").c_str(), nullptr, 10);
        nextAutoReplication_ = now + static_cast<uint32_t>(delay * 1000);
        if (nextAutoReplication_ == 0) nextAutoReplication_ = 1;
    }
    // A run, its questions about hosts or a locked identity hold the run
    // back; each ends with an event or the worker's wake, and that pass
    // looks again.
    if (!autoReplication_ || worker_.running() || lanStep_.active || !host_.canSign()) return;
    if (!((afterSaveDue_ != 0 && Reached(now, afterSaveDue_)) || Reached(now, nextAutoReplication_))) {
        const bool afterSaveFirst = afterSaveDue_ != 0 && !Reached(afterSaveDue_, nextAutoReplication_);
        host_.requestPassAt(afterSaveFirst ? afterSaveDue_ : nextAutoReplication_);
        return;
    }
    afterSaveDue_ = 0;
    nextAutoReplication_ = now + static_cast<uint32_t>(autoInterval()) * 60000u;
    if (nextAutoReplication_ == 0) nextAutoReplication_ = 1;
    startReplication(false, "", true);
}
