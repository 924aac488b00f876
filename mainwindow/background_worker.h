// The window's one background worker: at most one task runs at a time on a
// thread of its own (a LAN search, a host's catalogue, a replication run, the
// one-time purge of old versions), so that the frame loop never waits on the
// network or on a long rewrite of a file. Threads: everything here belongs to
// the GUI thread except what a running task shares with it — its progress
// text, guarded by mutex_ (never held together with another lock), the atomic
// flags cancel_ and done_, and the task's own state, which the GUI thread
// reads only in `finish`, after the thread is joined.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "core/mutex.h"
#include "core/thread.h"

class WindowHost;

class BackgroundWorker {
public:
    // Hands a progress text from the task to the GUI thread; any thread.
    using Report = std::function<void(const std::string& progress)>;
    // One task. `work` runs on the worker thread; it reads the cancel flag
    // between its steps and hands progress texts to its report. Each frame a
    // changed progress text goes to `showProgress`; a task that is done is
    // joined once `mayFinish` allows it, and `finish` runs on the GUI thread,
    // with whether it was stopped early; the task's outputs are read there.
    struct Task {
        const char* threadName = "worker";
        // Stopped early, the task goes on later by itself (the purge at the
        // next open): what needs every file stops it rather than wait.
        bool resumable = false;
        std::function<void(const std::atomic<bool>& cancel, const Report& report)> work;
        // Runs on the GUI thread when the task is stopped, after the cancel
        // flag is set: cuts at once whatever `work` waits on (a socket), so
        // that a stop never waits out a time-out.
        std::function<void()> interrupt;
        std::function<void(const std::string& progress)> showProgress;
        std::function<bool()> mayFinish;
        std::function<void(bool stopped)> finish;
    };

    explicit BackgroundWorker(WindowHost& host) : host_(host) {}
    // A task still running is cancelled and joined, without its finish: the
    // window has stopped it before its components went.
    ~BackgroundWorker();
    BackgroundWorker(const BackgroundWorker&) = delete;
    BackgroundWorker& operator=(const BackgroundWorker&) = delete;

    // Starts the task; false while a task runs or when no thread could be
    // made (the task then never runs).
    bool start(Task task);
    // Cancels a running task, waits for it and finishes it as stopped.
    void stop();
    // Stops a resumable task; true when one was running.
    bool stopResumable();
    // Every frame: the progress, and a finished task joined and finished.
    void poll();

    bool running() const { return thread_.started(); }
    // A task runs that must not be stopped (a replication, a search).
    bool runningToTheEnd() const { return running() && !(task_ && task_->resumable); }
    // The task has stored its outputs; it is joined at the next poll.
    bool done() const { return done_.load(); }
    // The progress of the running task; any thread.
    void reportProgress(const std::string& text);
    bool cancelled() const { return cancel_.load(); }

private:
    void join(bool stopped);

    WindowHost& host_;
    CoreThread thread_;
    CoreMutex mutex_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> done_{false};
    std::unique_ptr<Task> task_;  // the running task; the worker reads only its `work`
    std::string status_;          // guarded by mutex_
    std::string statusShown_;
};
