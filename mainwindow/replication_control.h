// Replication in the background: the one worker thread that may run at a
// time, the replication log and its dialog. Threads: everything here belongs
// to the GUI thread except what the worker shares while it runs — the
// progress it reports, guarded by workerMutex_ (never held together with
// another lock), and the atomic flags workerCancel_ and workerDone_. The GUI
// thread writes the worker's inputs only while none runs and reads its
// outputs only after joining it.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>

#include "replication/replication_log.h"

class GuiDialog;
class GuiWindow;

class ReplicationControl {
public:
    ReplicationControl();
    ~ReplicationControl();
    ReplicationControl(const ReplicationControl&) = delete;
    ReplicationControl& operator=(const ReplicationControl&) = delete;

    // Cancels a running worker and waits for it; logs "Replikation abgebrochen".
    void stopReplication();
    bool running() const { return workerThread_ != nullptr; }

    // "replikation.log" beside the settings; its own mutex guards it.
    ReplicationLog& log() { return log_; }
    // [Replication] Auto.
    void setAutoReplication(bool on) { autoReplication_ = on; }
    // A dialog closed: the log dialog is forgotten when it was this one.
    void dialogClosed(const GuiWindow* dialog);

private:
    friend class MainWindowTestAccess;

    SDL_Thread* workerThread_ = nullptr;
    SDL_mutex* workerMutex_ = nullptr;
    std::atomic<bool> workerCancel_{false};
    std::atomic<bool> workerDone_{false};
    ReplicationLog log_;
    GuiDialog* logDialog_ = nullptr;
    int64_t logShownCount_ = -1;  // entries the open log dialog shows
    bool autoReplication_ = true;
};
