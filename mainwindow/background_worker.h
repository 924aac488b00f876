// The window's one background worker: at most one task runs at a time on a
// thread of its own (a LAN search, a host's catalogue, a replication run, the
// one-time purge of old versions), so that the frame loop never waits on the
// network or on a long rewrite of a file. Threads: everything here belongs to
// the GUI thread except what a running task shares with it — its progress
// text, guarded by mutex_ (never held together with another lock), the atomic
// flags cancel_ and done_, and the task's own state, which the GUI thread
// reads only in `finish`, after the thread is joined. A task's inputs kept
// in a BackgroundInputs are checked to stay unwritten while it runs.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "core/invariant.h"
#include "core/mutex.h"
#include "core/thread.h"

class BackgroundWorker;
class WindowHost;

// What the GUI thread hands a task and the worker thread reads while it runs,
// without a lock: that is sound only while nobody writes it, so the GUI
// thread's write access, `edit`, is an invariant broken while the worker runs
// (from `start` until the task is joined, before its `finish`).
template <typename T>
class BackgroundInputs {
public:
    explicit BackgroundInputs(const BackgroundWorker& worker) : worker_(worker) {}
    BackgroundInputs(const BackgroundInputs&) = delete;
    BackgroundInputs& operator=(const BackgroundInputs&) = delete;

    // GUI thread, while no task runs.
    T& edit();
    // Either thread.
    const T& get() const { return value_; }
    const T& operator*() const { return value_; }
    const T* operator->() const { return &value_; }

private:
    const BackgroundWorker& worker_;
    T value_{};
};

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

    // The window whose frame loop the worker wakes when a task reports or
    // ends. The worker thread wakes it through the toolkit's own wake, never
    // through the host: the window's destructors rewrite the host's virtual
    // table before the last of them stops a task that still runs.
    explicit BackgroundWorker(WindowHost& /*window*/) {}
    // A task still running is cancelled and joined, without its finish: the
    // window has stopped it before its components went.
    ~BackgroundWorker();
    BackgroundWorker(const BackgroundWorker&) = delete;
    BackgroundWorker& operator=(const BackgroundWorker&) = delete;

    // Starts the task; false while a task runs or when no thread could be
    // made (the task then never runs).
    bool start(Task next);
    // Cancels a running task, waits for it and finishes it as stopped.
    void stop();
    // Stops a resumable task; true when one was running.
    bool stopResumable();
    // Every frame: the progress, and a finished task joined and finished.
    void poll();

    bool running() const { return thread_.started(); }
    // A task runs that must not be stopped (a replication, a search).
    bool runningToTheEnd() const { return running() && !(task_.get() && task().resumable); }
    // The task has stored its outputs; it is joined at the next poll.
    bool done() const { return done_.load(); }
    // The progress of the running task; any thread.
    void reportProgress(const std::string& text);
    bool cancelled() const { return cancel_.load(); }

private:
    void join(bool stopped);
    // The running task's parts; only while one runs.
    Task& task() const { return *task_.get(); }

    CoreThread thread_;
    CoreMutex mutex_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> done_{false};
    // The running task; the worker reads only its `work` (and what that holds).
    BackgroundInputs<std::unique_ptr<Task>> task_{*this};
    std::string status_;  // guarded by mutex_
    std::string statusShown_;
};

template <typename T>
T& BackgroundInputs<T>::edit() {
    TAVRI_INVARIANT(!worker_.running());
    return value_;
}
