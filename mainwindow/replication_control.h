// The background worker and replication: the one worker thread that may
// run at a time, the replication log and its dialog. Threads: everything
// here belongs to the GUI thread except what the worker shares while it runs
// — the progress it reports, guarded by workerMutex_ (never held together
// with another lock), and the atomic flags workerCancel_ and workerDone_. The
// GUI thread writes a job's inputs only while no worker runs and reads its
// outputs only after joining it. A job never touches the window's open
// knowledge base: it opens the file through a connection of its own.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "replication/replication_log.h"

class GuiDialog;
class GuiWindow;

class ReplicationControl {
public:
    ReplicationControl();
    ~ReplicationControl();
    ReplicationControl(const ReplicationControl&) = delete;
    ReplicationControl& operator=(const ReplicationControl&) = delete;

    // One job of the worker. `work` runs on the worker thread; it reads the
    // cancel flag between its steps and hands progress texts to `report`.
    // `finish` runs on the GUI thread once the worker is joined, with
    // whether it was stopped early; the job's outputs are read there.
    using Report = std::function<void(const std::string& progress)>;
    struct Job {
        const char* threadName = "worker";
        std::function<void(const std::atomic<bool>& cancel, const Report& report)> work;
        std::function<void(bool stopped)> finish;
    };
    // Starts the job on the worker; false while a worker runs or when no
    // thread could be made (the job then never runs).
    bool startWorker(Job job);
    // Every frame: the newest progress report goes to `show` when it
    // changed; a worker that is done is joined and its job finished.
    void pollReplication(const std::function<void(const std::string&)>& show);
    // Cancels a running worker, waits for it and finishes its job as stopped.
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

    static int WorkerThread(void* self);
    // Joins the worker and finishes its job.
    void joinWorker(bool stopped);

    SDL_Thread* workerThread_ = nullptr;
    SDL_mutex* workerMutex_ = nullptr;
    std::atomic<bool> workerCancel_{false};
    std::atomic<bool> workerDone_{false};
    std::unique_ptr<Job> job_;  // the running job; the worker reads only its `work`
    std::string workerStatus_;  // under workerMutex_: the newest progress report
    std::string workerStatusShown_;
    ReplicationLog log_;
    GuiDialog* logDialog_ = nullptr;
    int64_t logShownCount_ = -1;  // entries the open log dialog shows
    bool autoReplication_ = true;
};
