// Replication in the background: the worker and its jobs, the runs by
// command and the automatic ones, the flow that fetches a new replica, and
// the replication log's dialog.
#include "mainwindow/replication_control.h"

#include <SDL.h>

#include <cstdlib>

#include "controls/input_box.h"
#include "controls/message_box.h"
#include "core/ini_file.h"
#include "core/kb_now.h"
#include "core/text.h"
#include "dialogs/fetch_replica_dialog.h"
#include "dialogs/host_search_dialog.h"
#include "dialogs/replication_log_dialog.h"
#include "mainwindow/network_control.h"
#include "mainwindow/window_helpers.h"
#include "net/address.h"
#include "net/replica.h"
#include "replication/kb_directory.h"
#include "replication/replication_log.h"
#include "store/knowledge_base.h"

namespace {

// An index past the end gives an empty string, so a NetPartners value with fewer than its three
// parts (identity, name, fingerprint) reads as having those parts empty.
std::string Part(const std::vector<std::string>& parts, size_t i) { return i < parts.size() ? parts[i] : ""; }

// The parts of a "," list, trimmed, empty ones dropped.
std::vector<std::string> SplitCommaList(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    // The comparison includes text.size(): after a trailing comma start equals the size, substr
    // yields an empty part and it is dropped. For "a, ,b" the starts are 0, 2 and 4, the blank
    // middle part is dropped, and start becomes 6, past the size of 5, which ends the loop.
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        std::string part = TrimSpace(text.substr(start, end - start));
        if (!part.empty()) out.push_back(part);
        start = end + 1;
    }
    return out;
}

// A due time is reached when the signed difference is not negative, so
// that the tick counter may wrap.
bool Reached(uint32_t now, uint32_t due) { return static_cast<int32_t>(now - due) >= 0; }

const char kLocked[] = "Nur lesbar: zum Replizieren die ID entsperren (Extras → ID ...)";
const char kRunning[] = "Die Replikation läuft schon";

}  // namespace

ReplicationControl::ReplicationControl(WindowHost& host, NetworkControl& network, ReplicationLog& log)
    : host_(host), network_(network), log_(log), workerMutex_(SDL_CreateMutex()) {}

ReplicationControl::~ReplicationControl() {
    // The worker must be joined first: it locks workerMutex_ in reportProgress and reads task_ and
    // job_, which go away with this object.
    stopReplication();
    if (workerMutex_) SDL_DestroyMutex(workerMutex_);
}

// ---- the worker

void ReplicationControl::reportProgress(const std::string& text) {
    // Called on the worker thread. Only the latest text is kept, so a quick series of reports may
    // show just its last one. The wake comes after the unlock, so that the pass it causes can take
    // the mutex in pollReplication.
    SDL_LockMutex(workerMutex_);
    workerStatus_ = text;
    SDL_UnlockMutex(workerMutex_);
    host_.wake();
}

bool ReplicationControl::startTask(Task task) {
    // workerThread_ stays set until joinWorker, so a task that has ended but is not yet joined
    // still blocks the next one.
    if (workerThread_) return false;
    // The task and the flags are set before the thread exists, because WorkerThread reads task_ at
    // once and a late reset of workerDone_ could wipe out the end of a very short task.
    task_ = std::make_unique<Task>(std::move(task));
    workerCancel_ = false;
    workerDone_ = false;
    workerStatus_.clear();
    workerStatusShown_.clear();
    workerThread_ = SDL_CreateThread(&ReplicationControl::WorkerThread, task_->threadName, this);
    // When no thread could be made the task is dropped without a call of its finish. The caller
    // gets false, clears its own job and takes the reason from SDL_GetError.
    if (!workerThread_) task_.reset();
    return workerThread_ != nullptr;
}

int ReplicationControl::WorkerThread(void* data) {
    auto* self = static_cast<ReplicationControl*>(data);
    self->task_->work(self->workerCancel_, [self](const std::string& progress) { self->reportProgress(progress); });
    // Stored only after work has returned: pollReplication takes this flag as leave to join the
    // thread and hand the results to the GUI thread.
    self->workerDone_.store(true);
    // The window may rest: the frame that finishes the task comes now.
    self->host_.wake();
    return 0;
}

void ReplicationControl::joinWorker(bool stopped) {
    // Blocks the GUI thread until work returns. That is short after pollReplication has seen
    // workerDone_; after a stop it lasts until the work notices workerCancel_.
    SDL_WaitThread(workerThread_, nullptr);
    workerThread_ = nullptr;
    // The follow-up may start the next task.
    std::unique_ptr<Task> done = std::move(task_);
    // The local pointer owns the closure that is running, so finish may let startTask put another
    // task into task_ without destroying itself.
    if (done && done->finish) done->finish(stopped);
}

void ReplicationControl::RunJob(Job& job, ReplicationControl& control) {
    // Runs on the worker thread and leaves its results in the job alone: found and searchError for
    // a search, catalog for a catalog, reports for a replication. finishJob picks them up after
    // the join.
    if (job.kind == Job::Search) {
        NetDiscoverOptions options = job.search;
        options.skipInstance = job.instance;
        job.found = NetDiscover(options, job.searchError);
        return;
    }
    NetClientOptions options;
    options.maxRecords = 500;
    // 64 * 1024 * 1024 bytes, that is 64 MiB.
    options.maxBytes = 67108864;
    // The callbacks refer to the control without owning it. This holds because its destructor
    // joins the worker before the object goes.
    options.cancelled = [&control] { return control.cancelled(); };
    options.progress = [&control](const std::string& text) { control.reportProgress(text); };
    options.ports = NetDefaultPorts();
    options.timeoutMs = 30000;
    options.software = AgentName();
    options.instance = job.instance;
    options.grantRetryMs = 2000;
    if (job.kind == Job::Catalog) {
        // startCatalog puts exactly one partner into the job. Its identity is empty for a host
        // that is not stored yet, and then none is expected.
        options.expectedIdentity = job.partners.empty() ? "" : job.partners.front().second;
        job.catalog = NetReplicator::listHost(job.identity, job.directory, job.catalogHost, options);
        return;
    }
    // A run nobody watches gives up on a host that has not granted at once.
    options.grantWaitMs = job.automatic ? 0 : 90000;
    options.onlyDatabase = job.kbId;
    // Hosts are handled one after the other, and a cancel is looked for before each. The one
    // options object is reused, so the expected identity has to be set anew for each host.
    for (const auto& [host, expected] : job.partners) {
        if (control.cancelled()) break;
        options.expectedIdentity = expected;
        job.reports.push_back(NetReplicator::replicateHost(job.identity, job.directory, host, options));
    }
}

bool ReplicationControl::startWorker(const char* name) {
    // The caller has filled job_ by now. Identity, directory and instance are fetched here, on the
    // GUI thread, so that the worker finds them in the job and need not ask the window for them.
    job_.identity = host_.identity();
    job_.directory = host_.kbDirectory();
    job_.instance = network_.instance();
    Task task;
    task.threadName = name;
    // The job belongs to the worker until the GUI thread has joined it.
    task.work = [this](const std::atomic<bool>&, const Report&) { runJob_(job_, *this); };
    task.showProgress = [this](const std::string& status) { showJobProgress(status); };
    // What opens a dialog or another knowledge base waits until the question
    // on screen is answered: its answer may still need what is open now.
    task.mayFinish = [this] {
        // Search and catalog jobs end in a dialog, and a replication opens something only when a
        // new replica is being fetched. Any other replication may finish while a question is on
        // screen.
        bool opens = job_.kind != Job::Replicate || !newReplicaPath_.empty();
        return !(opens && host_.questionPending());
    };
    task.finish = [this](bool stopped) { finishJob(stopped); };
    return startTask(std::move(task));
}

void ReplicationControl::stopReplication() {
    // Cleared even when no thread runs: between the search and the run only the LAN step is
    // pending, and the answer to its open question is ignored once active is false.
    lanStep_ = LanStep{};
    if (!workerThread_) return;
    // The flag must be set before the join, or the join would wait for the whole job. finish is
    // then called with stopped set, and finishJob discards the results.
    workerCancel_ = true;
    joinWorker(true);
}

bool ReplicationControl::stopResumable() {
    // Any task not marked resumable keeps running and the caller gets false. True means that the
    // task has been stopped and joined.
    if (!workerThread_ || !task_ || !task_->resumable) return false;
    stopReplication();
    return true;
}

void ReplicationControl::showStatus(const std::string& text) {
    host_.setStatus(text);
    host_.requestFrame();
}

// Why no run may start now; empty when one may.
std::string ReplicationControl::refusal() const {
    // The LAN step counts as a run too: while its questions are on screen no thread exists, yet a
    // new run would overwrite its hosts.
    if (workerThread_ || lanStep_.active) return kRunning;
    if (!host_.canSign()) return kLocked;
    if (host_.kbDirectory().empty()) return "Ohne Einstellungen (tavri.ini) gibt es kein Tavri-Verzeichnis";
    return "";
}

std::vector<std::pair<std::string, std::string>> ReplicationControl::partnersFor(const std::string& host) const {
    std::vector<std::pair<std::string, std::string>> partners;
    // Pairs of host and stored identity. An empty host selects every partner, otherwise the key
    // must match exactly, so an unknown host gives an empty list. The identity is empty for a
    // partner noted without one.
    for (const auto& [key, value] : host_.settings().entries("NetPartners"))
        if (host.empty() || key == host) partners.emplace_back(key, Part(SplitList(value), 0));
    return partners;
}

void ReplicationControl::prepareSearchOptions(NetDiscoverOptions& options) const {
    const IniFile& settings = host_.settings();
    options = NetDiscoverOptions{};
    options.ports = NetDefaultPorts();
    options.waitMs = 1500;
    options.hosts = SplitCommaList(settings.get("Network", "Search", ""));
    std::vector<int> ports;
    for (const std::string& part : SplitCommaList(settings.get("Network", "SearchPorts", ""))) {
        char* end = nullptr;
        // end tells a number from plain text: for "abc" it stays at the start and the part is
        // skipped. "0" and "70000" are numbers but fall outside 1 to 65535 and are skipped as
        // well.
        long port = std::strtol(part.c_str(), &end, 10);
        if (end != part.c_str() && port >= 1 && port <= 65535) ports.push_back(static_cast<int>(port));
    }
    // The configured ports replace the default ones rather than adding to them. If no entry was
    // usable the defaults stay.
    if (!ports.empty()) options.ports = ports;
}

// ---- replication runs

void ReplicationControl::startReplication(bool onlyOpenKb, const std::string& host, bool automatic) {
    // An automatic run that cannot start ends without a word, here and in the checks below. Only a
    // run by hand explains itself in the status line.
    std::string refused = refusal();
    if (!refused.empty()) {
        if (!automatic) showStatus(refused);
        return;
    }
    Job job;
    KnowledgeBase* kb = host_.knowledgeBase();
    if (onlyOpenKb) {
        if (!kb) {
            if (!automatic) showStatus("Zuerst eine Datenbank öffnen (Alle replizieren: alle im Verzeichnis)");
            return;
        }
        // Only what lies in the directory can take part, since the worker is given the directory
        // and the database's id, not the open knowledge base.
        if (!KbInDirectory(host_.kbDirectory(), kb->path)) {
            if (!automatic) showStatus("\"" + kb->name + "\" liegt nicht im Tavri-Verzeichnis");
            return;
        }
        if (!kb->netReplication()) {
            // An automatic run must not raise a question, so a knowledge base that is not released
            // for replication is simply left out.
            if (automatic) return;
            GuiWindow* box = MainMessageBox("\"" + kb->name +
                                                "\" wird noch nicht mit anderen Rechnern repliziert.\n\nReplizieren "
                                                "erlauben? (Ändern: Datenbank → Informationen)",
                                            "Replizieren", MainBox::YesNo);
            host_.ask(WindowHost::AllowNetReplication, box, [this](GuiWindow*, int value) {
                if (value != ModalResult::Yes) return;
                network_.setNetAllowed(true);
                // The answer comes when this call may be long over, so the open knowledge base is
                // looked up again instead of using the kb pointer from above. If replication is
                // now allowed, the run starts from the top with all its checks.
                KnowledgeBase* open = host_.knowledgeBase();
                if (open && open->netReplication()) startReplication(true, "", false);
            });
            return;
        }
        // Goes to the worker as onlyDatabase. Without onlyOpenKb it stays empty, which stands for
        // all databases in the directory.
        job.kbId = kb->databaseUuid;
    }
    job.partners = partnersFor(host);
    job.automatic = automatic;
    bool lan = false;
    if (!host.empty()) {
        // A host given by name need not be a partner. It then goes in with an empty identity, so
        // none is expected of it.
        if (job.partners.empty()) job.partners.emplace_back(host, "");
    } else if (automatic) {
        // With no partners stored an automatic run has nobody to talk to. It does not search the
        // LAN, because new hosts would lead to questions.
        if (job.partners.empty()) return;
    } else {
        lan = true;
    }
    std::string where = !host.empty() ? host : lan ? "LAN und bekannten Rechnern" : "bekannten Rechnern";
    SDL_Log("Replikation gestartet%s: %s mit %s", automatic ? " (automatisch)" : "",
            onlyOpenKb ? ("\"" + kb->name + "\"").c_str() : "alle", where.c_str());
    // From here until the join job_ belongs to the started run. refusal() has made sure that no
    // worker is using it.
    job_ = std::move(job);
    if (lan) {
        // The search comes first as a job of its own: no host found there
        // exchanges anything before it is known or the user agreed.
        job_.kind = Job::Search;
        // Sends the result to finishLanStep instead of the dialog of finishSearch. The partners
        // already in the job are not contacted by the search; they wait there to be merged with
        // the hosts found.
        job_.forReplication = true;
        prepareSearchOptions(job_.search);
    }
    if (!startWorker(lan ? "search" : "replication")) {
        job_ = Job{};
        if (!automatic) showStatus(std::string("Replikation nicht gestartet: ") + SDL_GetError());
        return;
    }
    if (!automatic) showStatus(lan ? "Suche Rechner im LAN und repliziere ..." : "Replikation läuft ...");
}

void ReplicationControl::pollReplication() {
    if (!workerThread_) {
        // Picks up a LAN step whose question could not be put because another one was on screen.
        // With nobody left to ask this starts the run.
        if (lanStep_.active && !host_.questionPending()) askAboutFoundHost();
        return;
    }
    std::string status;
    SDL_LockMutex(workerMutex_);
    // The text is copied under the lock and shown after it, so the worker does not wait for the
    // GUI.
    status = workerStatus_;
    SDL_UnlockMutex(workerMutex_);
    if (status != workerStatusShown_) {
        workerStatusShown_ = status;
        if (task_->showProgress) task_->showProgress(status);
    }
    // Looked at after the progress, so the last reported text still reaches showProgress before
    // finish writes the result.
    if (!workerDone_.load()) return;
    // A finished task that must wait stays unjoined and is looked at again on the next poll. Until
    // then workerThread_ keeps other runs from starting.
    if (task_->mayFinish && !task_->mayFinish()) return;
    joinWorker(false);
}

void ReplicationControl::showJobProgress(const std::string& status) {
    if (job_.automatic) return;
    // rfind with position 0 tests for a prefix. Texts that begin with "Warte " are whole sentences
    // of their own, so they are logged and shown without the words in front.
    if (status.rfind("Warte ", 0) == 0) {
        SDL_Log("%s", status.c_str());
        host_.setStatus(status);
    } else {
        host_.setStatus("Replikation läuft: " + status);
    }
    host_.requestFrame();
}

void ReplicationControl::finishJob(bool stopped) {
    // The job is taken out and job_ reset before the follow-up runs, because that may fill job_
    // again and start the next worker.
    Job job = std::move(job_);
    job_ = Job{};
    // A stopped run shows and stores nothing, not even the reports of hosts that were already
    // done.
    if (stopped) {
        SDL_Log("Replikation abgebrochen");
        return;
    }
    if (job.kind == Job::Search && job.forReplication)
        finishLanStep(job);
    else if (job.kind == Job::Search)
        finishSearch(job);
    else if (job.kind == Job::Catalog)
        finishCatalog(job);
    else
        finishReplication(job);
}

void ReplicationControl::finishLanStep(Job& job) {
    foundHosts_ = job.found;
    // Ends here only if there is nobody at all to replicate with. When the search failed or found
    // none but partners are stored, the run goes on with those.
    if (job.found.empty() && job.partners.empty()) {
        std::string text =
            job.searchError.empty()
                ? "Replizieren: kein anderer Rechner gefunden (es antworten nur Tavri, die etwas zum Replizieren "
                  "anbieten; Firewall: UDP 7777-7779)"
                : "Replizieren: " + job.searchError;
        if (!job.searchError.empty()) SDL_Log("Suche im LAN: %s", job.searchError.c_str());
        SDL_Log("%s", text.c_str());
        log_.add("von Hand", text);
        showStatus(text);
        return;
    }
    if (!job.searchError.empty()) SDL_Log("Suche im LAN: %s", job.searchError.c_str());
    std::string list;
    for (const NetFound& found : job.found)
        list += (list.empty() ? "" : ", ") + found.host() + " (" + found.computer + ")";
    if (!list.empty()) {
        SDL_Log("Im LAN gefunden: %s", list.c_str());
        log_.add("von Hand", "Im LAN gefunden: " + list);
    }
    // Known hosts first, in the order they answered; then the partners
    // that did not answer.
    std::vector<std::pair<std::string, std::string>> known = job.partners;
    LanStep step;
    // The job is moved into the step, so the code below reads step.run.found and no longer job.
    // The stored partners had to be copied to known before this.
    step.run = std::move(job);
    // The same job becomes the replication. Its partners are built anew, while forReplication
    // stays set, so that finishReplication stores new hosts that took part.
    step.run.kind = Job::Replicate;
    step.run.partners.clear();
    // Keeps a host from being entered twice, whether it answered the search more than once or is
    // both found and stored.
    auto listed = [&step](const std::string& host) {
        for (const auto& entry : step.run.partners)
            if (entry.first == host) return true;
        for (const auto& entry : step.asking)
            if (entry.first == host) return true;
        return false;
    };
    for (const NetFound& found : step.run.found) {
        const std::string host = found.host();
        if (listed(host)) continue;
        std::string expected;
        bool partner = false;
        for (const auto& [key, identity] : known) {
            if (key == host) {
                // A found host counts as a partner by its address or by its identity. A partner
                // that now answers from another address is therefore recognised and not asked
                // about.
                partner = true;
                expected = identity;
            } else if (!identity.empty() && identity == found.identity) {
                partner = true;
            }
        }
        if (partner || network_.isGranted(found.identity)) {
            // The stored identity wins over the announced one. If "pc1" is stored with identity A
            // but answers as B, the run still expects A.
            step.run.partners.emplace_back(host, expected.empty() ? found.identity : expected);
            continue;
        }
        // Answers are kept by address and identity together: an earlier yes takes the host along,
        // an earlier no leaves it out without asking again. The same address with another identity
        // is a new question.
        auto asked = askedHosts_.find(host + "|" + found.identity);
        if (asked == askedHosts_.end())
            step.asking.emplace_back(host, found);
        else if (asked->second)
            step.run.partners.emplace_back(host, found.identity);
    }
    for (const auto& entry : known)
        if (!listed(entry.first)) step.run.partners.push_back(entry);
    step.active = true;
    lanStep_ = std::move(step);
    // With another question on screen the step just waits; pollReplication takes it up again.
    if (!host_.questionPending()) askAboutFoundHost();
}

void ReplicationControl::askAboutFoundHost() {
    // Each call puts one question and its answer calls back in here, until the list is empty and
    // the run starts. A run with nobody to ask about passes straight through.
    if (lanStep_.asking.empty()) {
        startAfterLanStep();
        return;
    }
    const auto& [host, found] = lanStep_.asking.front();
    GuiWindow* box = MainMessageBox("Im LAN gefunden: " + host + " (" + found.name + ")\nFingerabdruck " +
                                        found.fingerprint + ", Rechner " + found.computer +
                                        "\n\nDieser Rechner ist noch kein Partner. Mit ihm replizieren?",
                                    "Neuer Rechner", MainBox::YesNo);
    // Without a box no answer can come, so the whole step is given up and no replication starts,
    // not even with the known partners.
    if (!box) {
        lanStep_ = LanStep{};
        return;
    }
    host_.ask(WindowHost::NewHost, box, [this](GuiWindow*, int value) {
        // stopReplication may have cleared the step while the question was open; the late answer
        // then has no effect.
        if (!lanStep_.active || lanStep_.asking.empty()) return;
        // Plain auto copies the entry, which is needed because the next line erases the original.
        auto [address, instance] = lanStep_.asking.front();
        lanStep_.asking.erase(lanStep_.asking.begin());
        // Anything but Yes, closing the box included, counts as no and is remembered as such in
        // askedHosts_.
        bool yes = value == ModalResult::Yes;
        askedHosts_[address + "|" + instance.identity] = yes;
        // The session expects the identity agreed to: another one answering
        // at that address is not trusted.
        if (yes) lanStep_.run.partners.emplace_back(address, instance.identity);
        askAboutFoundHost();
    });
}

void ReplicationControl::startAfterLanStep() {
    // The run is taken out and the step cleared before the worker starts, so that no active step
    // is left behind if the start fails. The status is shown in any case, since only runs by hand
    // go through a LAN step.
    Job run = std::move(lanStep_.run);
    lanStep_ = LanStep{};
    job_ = std::move(run);
    if (!startWorker("replication")) {
        job_ = Job{};
        showStatus(std::string("Replikation nicht gestartet: ") + SDL_GetError());
        return;
    }
    showStatus("Replikation läuft ...");
}

void ReplicationControl::finishReplication(Job& job) {
    IniFile& settings = host_.settings();
    bool save = false;
    if (job.forReplication) {
        foundHosts_ = job.found;
        for (const NetHostReport& report : job.reports) {
            // A host found in the LAN becomes a stored partner only after a successful session
            // with an identity and at least one database in common. Agreeing to the question alone
            // does not store it.
            if (!report.ok || report.reports.empty() || report.peer.identity.empty()) continue;
            // The call stands before "|| save" on purpose: the other way round it would be skipped
            // as soon as save is true.
            save = network_.updatePeerName(report.peer.identity, report.peer.name) || save;
            bool known = false;
            // The identity counts as well as the address, so a partner at a new address does not
            // get a second entry.
            for (const auto& [key, value] : settings.entries("NetPartners"))
                if (key == report.host || Part(SplitList(value), 0) == report.peer.identity) known = true;
            if (known) continue;
            std::string name = IniCleanValue(report.peer.name);
            settings.set("NetPartners", IniCleanValue(report.host),
                         JoinList({report.peer.identity, name, IniCleanValue(report.peer.fingerprint)}));
            SDL_Log("Rechner hinzugefügt: %s (%s)", report.host.c_str(), name.c_str());
            log_.add("Partner", "Rechner hinzugefügt: " + report.host + " (" + name + ", im LAN gefunden)");
            save = true;
        }
    }
    const std::string kind = job.automatic ? "automatisch" : "von Hand";
    if (job.reports.empty()) log_.add(kind, "Keine Partner");
    std::string joined;
    bool onlyThere = false, noteworthy = false, received = false, anyInCommon = false, allOk = true;
    for (const NetHostReport& report : job.reports) {
        std::string summary = report.summary();
        SDL_Log("Replikation %s: %s", report.ok ? "fertig" : "fehlgeschlagen", summary.c_str());
        log_.add(kind, summary);
        for (const ReplicationReport& r : report.reports)
            for (const std::string& line : r.rejections) {
                SDL_Log("Abgelehnt: %s", line.c_str());
                log_.add(kind, "Abgelehnt: " + line);
            }
        joined += (joined.empty() ? "" : "; ") + summary;
        const std::string stored = settings.get("NetPartners", report.host, "");
        // A partner entered without an identity gets the one met at its first contact, and later
        // runs expect that one. An entry that has an identity is left alone here; askHostIdentity
        // deals with a different one.
        if (!stored.empty() && Part(SplitList(stored), 0).empty() && !report.peer.identity.empty()) {
            std::string name = IniCleanValue(report.peer.name), fingerprint = IniCleanValue(report.peer.fingerprint);
            settings.set("NetPartners", report.host, JoinList({report.peer.identity, name, fingerprint}));
            SDL_Log("Rechner %s gemerkt: %s (%s)", report.host.c_str(), name.c_str(), fingerprint.c_str());
            log_.add("Partner", "Rechner " + report.host + " gemerkt: " + name + " (" + fingerprint + ")");
            save = true;
        }
        if (!report.onlyThere.empty()) onlyThere = true;
        if (!report.reports.empty()) anyInCommon = true;
        if (!report.ok) allOk = false;
        // Decides whether an automatic run says anything. A host that has not granted access or
        // has no Tavri answering is ordinary and stays quiet, unless databases were already
        // reported on. Any other failure counts, and so does data moved in either direction.
        if (!report.ok &&
            ((!report.notGranted && report.error.rfind("Keine Tavri-Gegenstelle", 0) != 0) || !report.reports.empty()))
            noteworthy = true;
        for (const ReplicationReport& r : report.reports) {
            if (r.received > 0 || r.sent > 0) noteworthy = true;
            if (r.received > 0) received = true;
        }
    }
    if (save) host_.saveSettings();
    for (const NetHostReport& report : job.reports)
        if (report.otherIdentity) askHostIdentity(report);

    std::string text = "Replikation: " + joined;
    if (onlyThere) text += " (Datenbank → Neue Replik ...)";
    KnowledgeBase* kb = host_.knowledgeBase();
    // Applies when only the open knowledge base was to be replicated and no host reported on any
    // database, though none failed. The prefix "Replikation: " is cut off so that the summaries
    // fit into the brackets.
    if ((job.reports.empty() || (allOk && !anyInCommon)) && !job.kbId.empty() && kb)
        text = "Replizieren: kein Rechner hat \"" + kb->name + "\" (" +
               text.substr(std::string("Replikation: ").size()) + ")";
    // The status line keeps what it showed; the log has the result already.
    if (job.automatic && !noteworthy) {
        host_.requestFrame();
        return;
    }
    if (job.automatic) text = "Automatisch (" + IsoToLocalText(KbNow()) + "): " + text;
    // The refreshed list shows its own status line: the result goes after it.
    if (kb && (!job.automatic || received)) host_.reloadKnowledgeBase("Nach der Replikation");
    host_.setStatus(text);
    if (!newReplicaPath_.empty()) {
        // Both are taken and cleared before openReplica_ is called, so the next run is not held
        // for a replica already dealt with. The clear calls are needed because a moved-from string
        // may still have contents.
        std::string path = std::move(newReplicaPath_), name = std::move(newReplicaName_);
        newReplicaPath_.clear();
        newReplicaName_.clear();
        bool arrived = false;
        for (const NetHostReport& report : job.reports)
            for (const ReplicationReport& r : report.reports)
                if (r.ok && r.received > 0) arrived = true;
        // If nothing was received the replica is not opened, and the status keeps the run's own
        // result.
        if (arrived) {
            // The handler is optional. If it is not set or returns false, the message names the
            // menu item for opening the replica by hand.
            if (openReplica_ && openReplica_(path))
                host_.setStatus("Replik geholt: " + name);
            else
                host_.setStatus("Replik geholt: " + name + " (Datenbank → Öffnen ...)");
            SDL_Log("Replik geholt: %s (%s)", name.c_str(), path.c_str());
        }
    }
    host_.requestFrame();
}

void ReplicationControl::askHostIdentity(const NetHostReport& report) {
    // emplace reports false when this address and identity were noted before, so repeated runs,
    // automatic ones above all, do not bring the same question back.
    if (!askedHosts_.emplace(report.host + "|" + report.peer.identity, false).second) return;
    if (host_.questionPending()) return;
    std::vector<std::string> stored = SplitList(host_.settings().get("NetPartners", report.host, ""));
    const std::string& host = report.host;
    SDL_Log("Rechner %s meldet sich mit einer anderen ID: %s (%s) statt %s (%s)", host.c_str(),
            report.peer.name.c_str(), report.peer.fingerprint.c_str(), Part(stored, 1).c_str(),
            Part(stored, 2).c_str());
    GuiWindow* box = MainMessageBox(
        "Der Rechner " + host + " meldet sich mit einer anderen ID:\n\nbisher: " + Part(stored, 1) + " (" +
            Part(stored, 2) + ")\njetzt: " + report.peer.name + " (" + report.peer.fingerprint +
            ")\n\nHat er eine neue ID angelegt, die neue merken. Wenn nicht: Nein (dann gibt sich jemand als dieser "
            "Rechner aus).\n\nDie neue ID merken?",
        "Andere ID", MainBox::Centre | GuiMessageBoxFlags::Warning | GuiMessageBoxFlags::Yes | GuiMessageBoxFlags::No);
    // Host and peer are captured as copies: the report belongs to a job that ends with
    // finishReplication, while the answer comes later.
    host_.ask(WindowHost::HostIdentity, box, [this, host, peer = report.peer](GuiWindow*, int value) {
        if (value == ModalResult::Yes) {
            std::string name = IniCleanValue(peer.name), fingerprint = IniCleanValue(peer.fingerprint);
            // Replaces the stored identity, so the next run expects the new one. No run is started
            // from here; the status line tells the user how to. Any other answer leaves the entry
            // as it was.
            host_.settings().set("NetPartners", host, JoinList({peer.identity, name, fingerprint}));
            host_.saveSettings();
            SDL_Log("Rechner %s neu gemerkt: %s (%s)", host.c_str(), name.c_str(), fingerprint.c_str());
            log_.add("Partner", "Rechner " + host + " neu gemerkt: " + name + " (" + fingerprint + ")");
            host_.setStatus("Rechner " + host + " mit der ID " + name + " gemerkt; Strg+R repliziert");
        } else {
            SDL_Log("Rechner %s: andere ID nicht übernommen: %s", host.c_str(), peer.fingerprint.c_str());
            host_.setStatus("Rechner " + host + ": andere ID nicht übernommen, nicht repliziert");
        }
        host_.requestFrame();
    });
}

// ---- automatic runs

int ReplicationControl::autoInterval() const {
    long minutes = std::strtol(host_.settings().get("Replication", "Interval", "10").c_str(), nullptr, 10);
    // Text that is no number reads as 0 and so gives the shortest interval of one minute, not the
    // default of 10.
    return minutes < 1 ? 1 : minutes > 1000000 ? 1000000 : static_cast<int>(minutes);
}

int ReplicationControl::autoAfterSave() const {
    long seconds = std::strtol(host_.settings().get("Replication", "AfterSave", "30").c_str(), nullptr, 10);
    // 0 switches the run after a save off, and negative values count as 0. At the upper limit the
    // delay is 1000000 * 1000 = 1000000000 ms, below the 2147483648 from which the signed
    // comparison in Reached would turn over.
    return seconds < 0 ? 0 : seconds > 1000000 ? 1000000 : static_cast<int>(seconds);
}

void ReplicationControl::afterSave() {
    if (!autoReplication_ || autoAfterSave() <= 0) return;
    // Every save moves the due time on, so a series of saves leads to one run after the last of
    // them. With 30 seconds, saves at 10000 and 25000 ms make it due at 55000.
    afterSaveDue_ = SDL_GetTicks() + static_cast<uint32_t>(autoAfterSave()) * 1000u;
    // 0 means that no run after a save is pending, so a due time that happens to wrap to 0 is
    // moved by a millisecond.
    if (afterSaveDue_ == 0) afterSaveDue_ = 1;
}

void ReplicationControl::pollAutoReplication(bool screenplay) {
    uint32_t now = SDL_GetTicks();
    // 0 marks the first poll, which sets the start delay; with the default of 5 the first run is
    // due 5000 ms later. Later due times avoid 0, so this block is not entered again.
    if (nextAutoReplication_ == 0) {
        // Under a screenplay automatic runs are off unless the settings contain an entry for them.
        if (screenplay && host_.settings().get("Replication", "Auto", "").empty()) autoReplication_ = false;
        long delay = std::strtol(host_.settings().get("Replication", "StartDelay", "5").c_str(), nullptr, 10);
        nextAutoReplication_ = now + static_cast<uint32_t>(delay * 1000);
        if (nextAutoReplication_ == 0) nextAutoReplication_ = 1;
    }
    // A run, its questions about hosts or a locked identity hold the run
    // back; each ends with an event or the worker's wake, and that pass
    // looks again.
    if (!autoReplication_ || workerThread_ || lanStep_.active || !host_.canSign()) return;
    if (!((afterSaveDue_ != 0 && Reached(now, afterSaveDue_)) || Reached(now, nextAutoReplication_))) {
        // Asks for the pass at the earlier of the two times. With a save due at 40000 and the
        // interval at 605000 the difference is negative, so the pass comes at 40000.
        const bool afterSaveFirst = afterSaveDue_ != 0 && !Reached(afterSaveDue_, nextAutoReplication_);
        host_.requestPassAt(afterSaveFirst ? afterSaveDue_ : nextAutoReplication_);
        return;
    }
    // Both times are set before the start: one run serves both, and a run that ends at once for
    // lack of partners is tried again after the interval, not in the next frame.
    afterSaveDue_ = 0;
    nextAutoReplication_ = now + static_cast<uint32_t>(autoInterval()) * 60000u;
    if (nextAutoReplication_ == 0) nextAutoReplication_ = 1;
    startReplication(false, "", true);
}

// ---- a new replica from another computer

void ReplicationControl::startHostSearch() {
    if (workerThread_ || lanStep_.active) {
        showStatus(kRunning);
        return;
    }
    // forReplication stays unset here, which leads the result to finishSearch and its dialog.
    job_ = Job{};
    job_.kind = Job::Search;
    prepareSearchOptions(job_.search);
    SDL_Log("Neue Replik: suche im LAN");
    if (startWorker("search")) {
        host_.setStatus("Neue Replik: suche Rechner im LAN ...");
    } else {
        job_ = Job{};
        host_.setStatus(std::string("Nicht gestartet: ") + SDL_GetError());
    }
    host_.requestFrame();
}

void ReplicationControl::finishSearch(Job& job) {
    foundHosts_ = job.found;
    if (!job.searchError.empty()) {
        SDL_Log("Suche im LAN: %s", job.searchError.c_str());
        showStatus("Rechner suchen: " + job.searchError);
        return;
    }
    SDL_Log("Suche im LAN: %d Tavri-Instanzen gefunden", static_cast<int>(job.found.size()));
    host_.setStatus("");
    HostSearchDialog* dialog =
        ShowHostSearch("Rechner mit Tavri (im LAN gefunden oder schon bekannt): welche Datenbanken bieten sie an?");
    if (!dialog) return;
    // hostChoices_ runs parallel to the rows: each row added has its address added at the same
    // index, and the answer below relies on that.
    hostChoices_.clear();
    std::vector<std::pair<std::string, std::string>> partners = host_.settings().entries("NetPartners");
    std::vector<bool> marked(partners.size(), false);
    std::vector<HostSearchDialog::Row> rows;
    for (const NetFound& found : job.found) {
        bool known = false;
        for (size_t i = 0; i < partners.size(); ++i) {
            std::string identity = Part(SplitList(partners[i].second), 0);
            // Marks stored partners that answered, by address or identity, so the second loop
            // lists only those that did not.
            if (partners[i].first == found.host() || (!identity.empty() && identity == found.identity)) {
                marked[i] = true;
                known = true;
            }
        }
        rows.push_back({found.host(), found.computer, found.name + " (" + found.fingerprint + ")",
                        known ? "im LAN, bekannt" : "im LAN"});
        hostChoices_.push_back(found.host());
    }
    for (size_t i = 0; i < partners.size(); ++i) {
        if (marked[i]) continue;
        std::vector<std::string> parts = SplitList(partners[i].second);
        std::string id = Part(parts, 1).empty() ? "" : Part(parts, 1) + " (" + Part(parts, 2) + ")";
        rows.push_back({partners[i].first, "", id, "bekannt"});
        hostChoices_.push_back(partners[i].first);
    }
    dialog->setRows(rows);
    dialog->setStatus(rows.empty() ? "Keine gefunden: es antworten nur Tavri, die etwas zum Replizieren anbieten "
                                     "(Firewall: UDP 7777-7779); sonst \"Anderer Rechner ...\""
                                   : std::to_string(job.found.size()) + " im LAN gefunden");
    host_.ask(WindowHost::HostSearch, dialog, [this, dialog](GuiWindow*, int value) {
        if (value == HostSearchDialog::SearchAgainResult) {
            startHostSearch();
        } else if (value == HostSearchDialog::OtherHostResult) {
            askFetchReplica();
        } else if (value == HostSearchDialog::ListKbsResult) {
            int row = dialog->selectedRow();
            // The row is checked because nothing may be selected; then nothing happens.
            if (row >= 0 && static_cast<size_t>(row) < hostChoices_.size()) startCatalog(hostChoices_[row]);
        }
    });
    host_.requestFrame();
}

void ReplicationControl::askFetchReplica() {
    if (workerThread_ || lanStep_.active) {
        showStatus(kRunning);
        return;
    }
    auto partners = host_.settings().entries("NetPartners");
    GuiWindow* box = GuiInputBox("Anderer Rechner: Name oder IP-Adresse, wahlweise mit :Port", "Rechner wählen",
                                 partners.empty() ? "" : partners.front().first, 0);
    host_.ask(WindowHost::FetchReplicaHost, box, [this](GuiWindow* dialog, int value) {
        auto* input = dynamic_cast<GuiInputDialog*>(dialog);
        if (value == ModalResult::OK && input) startCatalog(TrimSpace(input->getValue()));
    });
}

void ReplicationControl::startCatalog(const std::string& host) {
    std::string name;
    int port = 0;
    // Only checks the form of the address. The parts are not used further: the job and the
    // NetPartners lookup take the text as entered.
    if (!NetSplitHostPort(host, name, port)) {
        showStatus("Ungültige Adresse: " + host);
        return;
    }
    // Checked again although askFetchReplica did so, because a run may have started while the
    // dialog was open.
    if (workerThread_ || lanStep_.active) {
        showStatus(kRunning);
        return;
    }
    if (!host_.canSign()) {
        showStatus(kLocked);
        return;
    }
    job_ = Job{};
    job_.kind = Job::Catalog;
    job_.partners = {{host, Part(SplitList(host_.settings().get("NetPartners", host, "")), 0)}};
    job_.catalogHost = host;
    SDL_Log("Katalog von %s", host.c_str());
    if (startWorker("catalog")) {
        showStatus("Frage " + host + " ...");
    } else {
        job_ = Job{};
        showStatus(std::string("Nicht gestartet: ") + SDL_GetError());
    }
}

void ReplicationControl::finishCatalog(Job& job) {
    const NetHostCatalog& catalog = job.catalog;
    const std::string& host = job.catalogHost;
    if (!catalog.ok) {
        SDL_Log("Katalog von %s: %s", host.c_str(), catalog.error.c_str());
        showStatus("Neue Replik: " + host + ": " + catalog.error);
        return;
    }
    SDL_Log("Katalog von %s (%s): %d Datenbanken", host.c_str(), catalog.peer.name.c_str(),
            static_cast<int>(catalog.kbs.size()));
    host_.setStatus("");
    FetchReplicaDialog* dialog =
        ShowFetchReplica(host + " (ID " + catalog.peer.name + ", " + catalog.peer.fingerprint + ") bietet an:");
    if (!dialog) return;
    std::vector<FetchReplicaDialog::Row> rows;
    for (const NetRemoteKb& kb : catalog.kbs) rows.push_back({kb.name, kb.localPath});
    dialog->setRows(rows);
    dialog->setStatus(catalog.kbs.empty() ? "Der Rechner bietet keine Datenbank an"
                                          : "Holen: neue Replik im Tavri-Verzeichnis (\"schon hier\": mit dem "
                                            "Rechner replizieren)");
    // The catalog is captured by value, since the job it comes from is gone when finishJob
    // returns, while the dialog stays open.
    host_.ask(WindowHost::FetchReplica, dialog, [this, dialog, catalog](GuiWindow*, int value) {
        if (value == ModalResult::OK) takeFetchAnswer(catalog, dialog->selectedRow());
    });
    host_.requestFrame();
}

void ReplicationControl::takeFetchAnswer(const NetHostCatalog& catalog, int row) {
    if (row < 0 || static_cast<size_t>(row) >= catalog.kbs.size()) return;
    const NetRemoteKb& chosen = catalog.kbs[static_cast<size_t>(row)];
    // A local path means that this database already exists here. No second replica is made; the
    // host is noted and replicated with.
    if (!chosen.localPath.empty()) {
        SDL_Log("Gibt es hier schon: %s; repliziere mit %s", chosen.name.c_str(), catalog.host.c_str());
        rememberPartner(catalog);
        startReplication(false, catalog.host, false);
        return;
    }
    std::string path, error;
    if (!NetCreateReplica(host_.identity(), host_.kbDirectory(), chosen, path, error)) {
        showStatus("Replik nicht angelegt: " + error);
        return;
    }
    SDL_Log("Replik angelegt: %s (%s von %s)", path.c_str(), chosen.name.c_str(), catalog.host.c_str());
    log_.add("Partner", "Neue Replik: " + chosen.name + " von " + catalog.host);
    // Must come before startReplication, which reads the expected identity from NetPartners
    // through partnersFor.
    rememberPartner(catalog);
    network_.updateNetOffer();
    // Set before the start, because mayFinish and finishReplication tell by this path that a
    // replica is to be opened. The run is not limited to the open knowledge base, so it includes
    // the replica just created.
    newReplicaPath_ = path;
    newReplicaName_ = chosen.name;
    startReplication(false, catalog.host, false);
}

void ReplicationControl::rememberPartner(const NetHostCatalog& catalog) {
    IniFile& settings = host_.settings();
    // An identity already stored is kept. Only a host without an entry, or with one that lacks the
    // identity, is written.
    if (!Part(SplitList(settings.get("NetPartners", catalog.host, "")), 0).empty()) return;
    std::string name = IniCleanValue(catalog.peer.name), fingerprint = IniCleanValue(catalog.peer.fingerprint);
    settings.set("NetPartners", IniCleanValue(catalog.host), JoinList({catalog.peer.identity, name, fingerprint}));
    host_.saveSettings();
    SDL_Log("Rechner gemerkt: %s (%s)", catalog.host.c_str(), name.c_str());
    log_.add("Partner", "Rechner " + catalog.host + " gemerkt: " + name + " (" + fingerprint + ")");
}

// ---- the log

void ReplicationControl::showReplicationLog() {
    std::string place = log_.path();
    if (place.empty()) place = "nur für diese Sitzung nicht gespeichert (ohne Einstellungen)";
    ReplicationLogDialog* dialog = ShowReplicationLog("Replikationen, Server, Freigaben und Partner (" + place + "):");
    if (!dialog) return;
    logDialog_ = dialog;
    // logDialog_ does not own the dialog. It is reset by this answer and by dialogClosed, so that
    // fillReplicationLog does not reach into a closed one.
    host_.ask(WindowHost::LogOpen, dialog, [this](GuiWindow*, int) { logDialog_ = nullptr; });
    dialog->onClear = [this] {
        std::string error;
        if (log_.clear(error))
            SDL_Log("Replikationsprotokoll geleert");
        else if (logDialog_)
            logDialog_->setStatus("Nicht geleert: " + error);
    };
    fillReplicationLog(true);
}

void ReplicationControl::fillReplicationLog(bool always) {
    if (!logDialog_) return;
    int64_t count = log_.changeCount();
    // Compares change counts, so that a repeated call costs no reading of the log while nothing
    // was added. always forces the first filling.
    if (!always && logDialog_->seenLogChanges == count) return;
    // Noted before reading: an entry that arrives in between changes the count again and leads to
    // another filling.
    logDialog_->seenLogChanges = count;
    std::vector<ReplicationLogEntry> entries = log_.read(2000);
    for (ReplicationLogEntry& entry : entries) entry.time = IsoToLocalText(entry.time);
    logDialog_->setEntries(entries);
    logDialog_->setStatus(entries.empty()       ? "Keine Einträge"
                          : entries.size() == 1 ? "1 Eintrag"
                                                : std::to_string(entries.size()) + " Einträge");
    host_.requestFrame();
}

void ReplicationControl::dialogClosed(const GuiWindow* dialog) {
    // Only the address is compared, so the dialog passed in is not accessed.
    if (dialog && dialog == static_cast<const GuiWindow*>(logDialog_)) logDialog_ = nullptr;
}
