// Replication in the background: the one worker thread that may run at a
// time and its tasks (a LAN search, one host's catalogue, a replication run,
// the one-time purge of old versions),
// the runs by command and the automatic ones, fetching a new replica, and the
// replication log's dialog. Threads: everything here belongs to the GUI
// thread except what the worker shares while it runs — the progress text,
// guarded by workerMutex_ (never held together with another lock), the
// atomic flags workerCancel_ and workerDone_, and the job itself: the GUI
// thread writes a job's inputs only while no worker runs and reads its
// outputs only after joining it. The worker touches no widget, no settings
// and not the open knowledge base (a task opens the file through a
// connection of its own).
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/identity.h"
#include "mainwindow/window_host.h"
#include "net/discovery.h"
#include "net/host_client.h"

class GuiWindow;
class NetworkControl;
class ReplicationLog;
class ReplicationLogDialog;

class ReplicationControl {
public:
    // One job of the worker: what the GUI thread hands it and what it leaves.
    struct Job {
        enum Kind { Search, Catalog, Replicate } kind = Replicate;
        // Inputs.
        bool forReplication = false;  // a search that a run by command starts with
        bool automatic = false;
        Identity identity;
        std::string directory;
        std::string kbId;      // replicate only this database; empty: all in common
        std::string instance;  // the own server's, skipped by searches and sessions
        // The hosts to replicate with, each with the identity it must show ("" any).
        std::vector<std::pair<std::string, std::string>> partners;
        NetDiscoverOptions search;
        std::string catalogHost;
        // Outputs.
        std::vector<NetFound> found;
        std::string searchError;
        NetHostCatalog catalog;
        std::vector<NetHostReport> reports;
    };
    // What the worker runs; tests put a stand-in here.
    using JobRunner = std::function<void(Job& job, ReplicationControl& control)>;

    // Any task of the worker. `work` runs on the worker thread; it reads the
    // cancel flag between its steps and hands progress texts to `report`.
    // Each frame a changed progress text goes to `showProgress`; a task that
    // is done is joined once `mayFinish` allows it, and `finish` runs on the
    // GUI thread, with whether it was stopped early; the task's outputs are
    // read there.
    using Report = std::function<void(const std::string& progress)>;
    struct Task {
        const char* threadName = "worker";
        // Stopped early, the task goes on later by itself (the purge at the
        // next open): what needs every file stops it rather than wait.
        bool resumable = false;
        std::function<void(const std::atomic<bool>& cancel, const Report& report)> work;
        std::function<void(const std::string& progress)> showProgress;
        std::function<bool()> mayFinish;
        std::function<void(bool stopped)> finish;
    };
    // Starts the task on the worker; false while a worker runs or when no
    // thread could be made (the task then never runs).
    bool startTask(Task task);

    ReplicationControl(WindowHost& host, NetworkControl& network, ReplicationLog& log);
    ~ReplicationControl();
    ReplicationControl(const ReplicationControl&) = delete;
    ReplicationControl& operator=(const ReplicationControl&) = delete;

    // A replication run: the open knowledge base only or every one, with one
    // host or (empty) the partners and, by command, the LAN.
    void startReplication(bool onlyOpenKb, const std::string& host, bool automatic);
    // Cancels a running worker, waits for it and finishes its task as
    // stopped (a replication's results are dropped).
    void stopReplication();
    bool running() const { return workerThread_ != nullptr; }
    // A task runs that must not be stopped (a replication, a search).
    bool runningToTheEnd() const { return workerThread_ && !(task_ && task_->resumable); }
    // Stops a resumable task; true when one was running.
    bool stopResumable();
    // Every frame: progress, and a finished task's results.
    void pollReplication();
    // Every frame: the periodic run and the one after a save. Under a
    // screenplay automatic runs are off unless the settings ask for them.
    void pollAutoReplication(bool screenplay);
    // [Replication] Interval in minutes (at least 1), AfterSave in seconds
    // (at least 0).
    int autoInterval() const;
    int autoAfterSave() const;
    // A document was saved: an automatic run follows after AfterSave seconds.
    void afterSave();
    // [Replication] Auto.
    void setAutoReplication(bool on) { autoReplication_ = on; }
    // "replikation.log" beside the settings; its own mutex guards it.
    ReplicationLog& log() { return log_; }

    // ---- a new replica from another computer
    void startHostSearch();
    void startCatalog(const std::string& host);
    void askFetchReplica();

    // ---- the log
    void showReplicationLog();
    // Refills the open log dialog when the log moved since it was filled.
    void fillReplicationLog(bool always = false);

    // The replica that opens once its first run brought records; false
    // when it is not opened (a document window has unsaved changes).
    void setReplicaOpener(std::function<bool(const std::string& path)> opener) { openReplica_ = std::move(opener); }
    // A dialog closed: the log dialog is forgotten when it was this one.
    void dialogClosed(const GuiWindow* dialog);

    // The worker's progress callback; any thread.
    void reportProgress(const std::string& text);
    bool cancelled() const { return workerCancel_.load(); }

private:
    friend class MainWindowTestAccess;

    static int WorkerThread(void* self);
    // Joins the worker and finishes its task.
    void joinWorker(bool stopped);
    static void RunJob(Job& job, ReplicationControl& control);
    // Runs job_ on the worker.
    bool startWorker(const char* name);
    void showJobProgress(const std::string& status);
    void finishJob(bool stopped);
    std::string refusal() const;
    void prepareSearchOptions(NetDiscoverOptions& options) const;
    std::vector<std::pair<std::string, std::string>> partnersFor(const std::string& host) const;
    void finishSearch(Job& job);
    void finishCatalog(Job& job);
    // The LAN step of a run by command: known hosts replicate, others are
    // asked about one by one before any exchange.
    void finishLanStep(Job& job);
    void askAboutFoundHost();
    void startAfterLanStep();
    void finishReplication(Job& job);
    void askHostIdentity(const NetHostReport& report);
    void takeFetchAnswer(const NetHostCatalog& catalog, int row);
    void rememberPartner(const NetHostCatalog& catalog);
    void showStatus(const std::string& text);

    WindowHost& host_;
    NetworkControl& network_;
    ReplicationLog& log_;
    JobRunner runJob_ = RunJob;

    SDL_Thread* workerThread_ = nullptr;
    SDL_mutex* workerMutex_ = nullptr;
    std::atomic<bool> workerCancel_{false};
    std::atomic<bool> workerDone_{false};
    std::unique_ptr<Task> task_;  // the running task; the worker reads only its `work`
    Job job_;                     // a replication task's; the worker's while it runs
    std::string workerStatus_;    // guarded by workerMutex_
    std::string workerStatusShown_;

    // The run by command waiting for answers about hosts found on the LAN.
    struct LanStep {
        Job run;                                               // the replication that follows
        std::vector<std::pair<std::string, NetFound>> asking;  // (host, found) still to ask about
        bool active = false;
    };
    LanStep lanStep_;
    // host "|" identity → the answer given in this run of the program.
    std::map<std::string, bool> askedHosts_;
    std::vector<NetFound> foundHosts_;
    std::vector<std::string> hostChoices_;
    std::string newReplicaPath_, newReplicaName_;
    std::function<bool(const std::string&)> openReplica_;

    bool autoReplication_ = true;
    uint32_t nextAutoReplication_ = 0;
    uint32_t afterSaveDue_ = 0;

    ReplicationLogDialog* logDialog_ = nullptr;
};
