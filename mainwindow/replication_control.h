// Replication from the window, the flows that run on the background worker
// (background_worker.h): the runs by command with their LAN step and the
// automatic ones, fetching a new replica from another computer, and the
// replication log's dialog. Its methods live in files by flow:
// replication_runs.cpp, replication_lan_step.cpp, replication_auto.cpp,
// new_replica.cpp and replication_log_window.cpp. Threads: everything here
// belongs to the GUI thread except the job a worker task runs: its inputs
// are held in a BackgroundInputs, written only while no task runs, and its
// results belong to the task, read only in its finish, after the worker is
// joined. A job touches no widget, no settings and not the open knowledge
// base (it opens the files through connections of its own).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/identity.h"
#include "mainwindow/background_worker.h"
#include "mainwindow/window_host.h"
#include "net/discovery.h"
#include "net/host_client.h"
#include "net/tls.h"

class GuiWindow;
class NetworkControl;
class ReplicationLog;
class ReplicationLogDialog;

class ReplicationControl {
public:
    // One job of the worker: what the GUI thread hands it, read there only.
    struct Job {
        enum Kind { Search, Catalog, Replicate } kind = Replicate;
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
        // The replica just fetched that this run fills first; it opens when
        // it received records, and is forgotten with the job when the run
        // is stopped.
        struct NewReplica {
            std::string path, name, database;
        } newReplica;
        // Cuts the job's connections at once when the worker is stopped.
        std::shared_ptr<NetCancel> cut;
    };
    // What a job leaves, written by the worker and read after the join.
    struct JobResults {
        std::vector<NetFound> found;
        std::string searchError;
        NetHostCatalog catalog;
        std::vector<NetHostReport> reports;
    };
    // What the worker runs; tests put a stand-in here.
    using JobRunner = std::function<void(const Job& job, JobResults& results, BackgroundWorker& worker)>;

    ReplicationControl(WindowHost& host, BackgroundWorker& worker, NetworkControl& network, ReplicationLog& log);
    ~ReplicationControl();
    ReplicationControl(const ReplicationControl&) = delete;
    ReplicationControl& operator=(const ReplicationControl&) = delete;

    // A replication run: the open knowledge base only or every one, with one
    // host or (empty) the partners and, by command, the LAN.
    void startReplication(bool onlyOpenKb, const std::string& host, bool automatic);
    // Cancels whatever the worker runs, waits for it and finishes its task as
    // stopped (a replication's results are dropped), and drops a LAN step
    // waiting for answers.
    void stopReplication();
    // The worker's state as the other flows of the window ask for it.
    bool running() const { return worker_.running(); }
    bool runningToTheEnd() const { return worker_.runningToTheEnd(); }
    bool stopResumable() { return worker_.stopResumable(); }
    // Every frame: the worker's progress and finished task, and the next
    // question of a LAN step.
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

private:
    friend class MainWindowTestAccess;

    static constexpr const char* kLocked = "Nur lesbar: zum Replizieren die ID entsperren (Extras → ID ...)";
    static constexpr const char* kRunning = "Die Replikation läuft schon";
    static constexpr const char* kNoThread = "Thread nicht gestartet";

    static void RunJob(const Job& job, JobResults& results, BackgroundWorker& worker);
    // Hands the job to the worker and starts it; false while a task runs or
    // when no thread could be made.
    bool startWorker(Job job, const char* name);
    void showJobProgress(const std::string& status);
    void finishJob(const JobResults& results, bool stopped);
    std::string refusal() const;
    void prepareSearchOptions(NetDiscoverOptions& options) const;
    std::vector<std::pair<std::string, std::string>> partnersFor(const std::string& host) const;
    void finishSearch(const JobResults& results);
    void finishCatalog(const Job& job, const JobResults& results);
    // The LAN step of a run by command: known hosts replicate, others are
    // asked about one by one before any exchange.
    void finishLanStep(Job job, const JobResults& results);
    void askAboutFoundHost();
    void startAfterLanStep();
    void finishReplication(const Job& job, const JobResults& results);
    // Asks about the next host that answered with another identity, unless
    // a question is open (the next poll comes back).
    void askHostIdentity();
    void takeFetchAnswer(const NetHostCatalog& catalog, int row);
    void rememberPartner(const NetHostCatalog& catalog);
    void showStatus(const std::string& text);

    WindowHost& host_;
    BackgroundWorker& worker_;
    NetworkControl& network_;
    ReplicationLog& log_;
    JobRunner runJob_ = RunJob;

    // The running job's inputs, kept until its finish.
    BackgroundInputs<Job> job_{worker_};

    // The run by command waiting for answers about hosts found on the LAN.
    struct LanStep {
        Job run;                                               // the replication that follows
        std::vector<std::pair<std::string, NetFound>> asking;  // (host, found) still to ask about
        bool active = false;
    };
    LanStep lanStep_;
    // host "|" identity → the answer given in this run of the program.
    std::map<std::string, bool> askedHosts_;
    std::vector<std::string> hostChoices_;
    // Hosts of finished runs that answered with another identity, to ask
    // about one at a time.
    std::vector<NetHostReport> identityQuestions_;
    // The replica the fetch flow has just made, taken by the run it starts.
    Job::NewReplica newReplica_;
    std::function<bool(const std::string&)> openReplica_;

    bool autoReplication_ = true;
    uint32_t nextAutoReplication_ = 0;
    uint32_t afterSaveDue_ = 0;

    ReplicationLogDialog* logDialog_ = nullptr;
};
