// Replication runs from the window: starting one by command or
// automatically, the job the worker runs for it, and what the GUI thread
// does with its results (the status text, the log, partners remembered, the
// knowledge base reloaded, a fetched replica opened).
#include <SDL.h>

#include "controls/message_box.h"
#include "core/ini_file.h"
#include "core/kb_now.h"
#include "mainwindow/network_control.h"
#include "mainwindow/replication_control.h"
#include "mainwindow/window_helpers.h"
#include "net/address.h"
#include "replication/kb_directory.h"
#include "replication/peer_book.h"
#include "replication/replication_log.h"
#include "store/knowledge_base.h"

// Only references are kept: all four objects must outlive this one, whose destructor still stops
// the worker.
ReplicationControl::ReplicationControl(WindowHost& host, BackgroundWorker& worker, NetworkControl& network,
                                       ReplicationLog& log)
    : host_(host), worker_(worker), network_(network), log_(log) {}

// The task's callbacks hold this object's address and the work reads job_, so the task has to end
// before the members are destroyed.
ReplicationControl::~ReplicationControl() { stopReplication(); }

// Runs on the worker thread. It is static so that it cannot reach the control's members:
// everything it needs comes in the job, and what it finds goes into the results.
void ReplicationControl::RunJob(const Job& job, JobResults& results, BackgroundWorker& worker) {
    if (job.kind == Job::Search) {
        NetDiscoverOptions options = job.search;
        options.skipInstance = job.instance;
        options.cancel = job.cut.get();
        results.found = NetDiscover(options, results.searchError);
        return;
    }
    NetClientOptions options;
    options.cancel = job.cut.get();
    // Stopping works in two ways: the cut breaks a connection that is blocked, while this flag is
    // for the steps in between.
    options.cancelled = [&worker] { return worker.cancelled(); };
    options.progress = [&worker](const std::string& text) { worker.reportProgress(text); };
    options.ports = NetDefaultPorts();
    options.software = AgentName();
    options.instance = job.instance;
    if (job.kind == Job::Catalog) {
        // The user waits for the list: the other side has time to grant.
        options.grantWaitMs = 90000;
        // Without a partner entry the expected identity is empty, which accepts whichever identity
        // answers.
        options.expectedIdentity = job.partners.empty() ? "" : job.partners.front().second;
        results.catalog = NetReplicator::listHost(job.identity, job.directory, job.catalogHost, options);
        return;
    }
    // A run nobody watches gives up on a host that has not granted at once.
    options.grantWaitMs = job.automatic ? 0 : 90000;
    options.onlyDatabase = job.kbId;
    // One options object serves all hosts in turn, so the expected identity must be set anew for
    // each. Otherwise the second host would be held to the identity of the first.
    for (const auto& [host, expected] : job.partners) {
        // After a cancel there are fewer reports than partners; finishJob drops the results of a
        // stopped run anyway.
        if (worker.cancelled()) break;
        options.expectedIdentity = expected;
        results.reports.push_back(NetReplicator::replicateHost(job.identity, job.directory, host, options));
    }
}

// Callers describe only what to run. Identity, directory and instance are filled in here, on the
// GUI thread, because the job may not ask the window for them later.
bool ReplicationControl::startWorker(Job job, const char* name) {
    // The running task reads the inputs: they stay as they are.
    if (worker_.running()) return false;
    job.identity = host_.identity();
    job.directory = host_.kbDirectory();
    job.instance = network_.instance();
    // Shared between the job and the interrupt callback, so either can go first without leaving
    // the other a dangling pointer.
    auto cut = std::make_shared<NetCancel>();
    job.cut = cut;
    job_.edit() = std::move(job);
    // Held by both the work and the finish callback: the worker fills it, and it is still there
    // when the GUI thread reads it.
    auto results = std::make_shared<JobResults>();
    BackgroundWorker::Task task;
    task.threadName = name;
    // The worker reads the inputs and writes the results alone until the
    // GUI thread has joined it.
    task.work = [run = runJob_, &inputs = job_.get(), results, &worker = worker_](
                    const std::atomic<bool>&, const BackgroundWorker::Report&) { run(inputs, *results, worker); };
    // A stop closes the job's connections rather than wait out their
    // time-out (a host that accepts and never answers).
    task.interrupt = [cut] { cut->cancel(); };
    task.showProgress = [this](const std::string& status) { showJobProgress(status); };
    // What opens a dialog or another knowledge base waits until the question
    // on screen is answered: its answer may still need what is open now.
    task.mayFinish = [this] {
        // A plain replication may finish under an open question. A search, a catalog or the first
        // run of a fetched replica waits, since its finish can put up a box or switch the
        // knowledge base.
        bool opens = job_->kind != Job::Replicate || !job_->newReplica.path.empty();
        return !(opens && host_.questionPending());
    };
    task.finish = [this, results](bool stopped) { finishJob(*results, stopped); };
    if (worker_.start(std::move(task))) return true;
    // No task took the inputs, so they are cleared, and the identity copied into them does not
    // stay behind.
    job_.edit() = Job{};
    return false;
}

// A run by command is either in the worker or waiting in lanStep_ for answers, so both are ended.
// Identity questions already queued stay and are asked by a later poll.
void ReplicationControl::stopReplication() {
    lanStep_ = LanStep{};
    worker_.stop();
}

void ReplicationControl::pollReplication() {
    if (worker_.running()) {
        worker_.poll();
        return;
    }
    // Only one question is on screen at a time. A LAN step that finishLanStep had to leave waiting
    // behind another question is picked up here, ahead of the identity questions.
    if (host_.questionPending()) return;
    if (lanStep_.active)
        askAboutFoundHost();
    else if (!identityQuestions_.empty())
        askHostIdentity();
}

void ReplicationControl::showJobProgress(const std::string& status) {
    if (job_->automatic) return;
    // rfind with position 0 is a prefix test. A status starting with "Warte " is shown as it is
    // and also logged; another one, say "x", appears as "Replikation läuft: x".
    if (status.rfind("Warte ", 0) == 0) {
        SDL_Log("%s", status.c_str());
        host_.setStatus(status);
    } else {
        host_.setStatus("Replikation läuft: " + status);
    }
    host_.requestFrame();
}

void ReplicationControl::finishJob(const JobResults& results, bool stopped) {
    // The job is moved out and the slot emptied before any finish method runs, because
    // finishLanStep can start the next job, which writes the same slot.
    Job job = std::move(job_.edit());
    job_.edit() = Job{};
    if (stopped) {
        SDL_Log("Replikation abgebrochen");
        return;
    }
    // The search that opens a run by command must be told apart first; it continues with the LAN
    // step instead of showing a list of hosts.
    if (job.kind == Job::Search && job.forReplication)
        finishLanStep(std::move(job), results);
    else if (job.kind == Job::Search)
        finishSearch(results);
    else if (job.kind == Job::Catalog)
        finishCatalog(job, results);
    else
        finishReplication(job, results);
}

void ReplicationControl::showStatus(const std::string& text) {
    host_.setStatus(text);
    host_.requestFrame();
}

// Why no run may start now; empty when one may.
std::string ReplicationControl::refusal() const {
    // A LAN step counts as running although the worker is idle while its questions are open.
    // Without this test a second run could start in between and take the worker from the one
    // waiting.
    if (worker_.running() || lanStep_.active) return kRunning;
    if (!host_.canSign()) return kLocked;
    // A knowledge base open read-only (the identity it holds is locked) is
    // not changed behind the window's back by a run either.
    if (const KnowledgeBase* kb = host_.knowledgeBase())
        if (kb->identity.identity.empty() || kb->identity.private_key.empty()) return kLocked;
    if (host_.kbDirectory().empty()) return "Ohne Einstellungen (tavri.ini) gibt es kein Tavri-Verzeichnis";
    return "";
}

// An empty host selects the whole partner book; a named one selects its entry with the remembered
// identity, or nothing when the book does not have it.
std::vector<std::pair<std::string, std::string>> ReplicationControl::partnersFor(const std::string& host) const {
    std::vector<std::pair<std::string, std::string>> partners;
    for (const KbPeer& partner : KbPeerBook(host_.settings()).partners())
        if (host.empty() || partner.key == host) partners.emplace_back(partner.key, partner.identity);
    return partners;
}

void ReplicationControl::startReplication(bool onlyOpenKb, const std::string& host, bool automatic) {
    // A replica just fetched goes with this run alone; a run that does not
    // start forgets it.
    Job::NewReplica replica = std::move(newReplica_);
    // A moved-from string may still hold text, so the member is reset explicitly; a leftover path
    // would make the next run treat itself as the first run of a replica.
    newReplica_ = Job::NewReplica{};
    std::string refused = refusal();
    if (!refused.empty()) {
        // Automatic runs give up silently here and below, so a timer does not overwrite the status
        // line with a reason nobody asked for.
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
        // The job is handed the directory, not the open file, so a knowledge base elsewhere cannot
        // be limited to by its id.
        if (!KbInDirectory(host_.kbDirectory(), kb->path)) {
            if (!automatic) showStatus("\"" + kb->name + "\" liegt nicht im Tavri-Verzeichnis");
            return;
        }
        if (!kb->netReplication()) {
            if (automatic) return;
            GuiWindow* box = MainMessageBox("\"" + kb->name +
                                                "\" wird noch nicht mit anderen Rechnern repliziert.\n\nReplizieren "
                                                "erlauben? (Ändern: Datenbank → Informationen)",
                                            "Replizieren", MainBox::YesNo);
            // The answer arrives later, when another knowledge base may be open. It therefore
            // looks the open one up again instead of using kb, and goes through all checks from
            // the start.
            host_.ask(WindowHost::AllowNetReplication, box, [this](GuiWindow*, int value) {
                if (value != ModalResult::Yes) return;
                network_.setNetAllowed(true);
                KnowledgeBase* open = host_.knowledgeBase();
                // Checked again because a permission that did not take effect would otherwise
                // bring up the same question once more.
                if (open && open->netReplication()) startReplication(true, "", false);
            });
            return;
        }
        job.kbId = kb->databaseUuid;
    }
    job.partners = partnersFor(host);
    job.automatic = automatic;
    job.newReplica = std::move(replica);
    bool lan = false;
    if (!host.empty()) {
        // A host typed in without a book entry still gets a session: "pc7" becomes the single pair
        // ("pc7", ""), with no identity demanded.
        if (job.partners.empty()) job.partners.emplace_back(host, "");
    } else if (automatic) {
        // Automatic runs never search the LAN, so without known partners there is nothing to do.
        if (job.partners.empty()) return;
    } else {
        lan = true;
    }
    std::string where = !host.empty() ? host : lan ? "LAN und bekannten Rechnern" : "bekannten Rechnern";
    // kb is not null when onlyOpenKb is set, as checked above. The quoted name is a temporary that
    // lives until the end of this full call, so its c_str() is valid while SDL_Log reads it.
    SDL_Log("Replikation gestartet%s: %s mit %s", automatic ? " (automatisch)" : "",
            onlyOpenKb ? ("\"" + kb->name + "\"").c_str() : "alle", where.c_str());
    if (lan) {
        // The search comes first as a job of its own: no host found there
        // exchanges anything before it is known or the user agreed.
        job.kind = Job::Search;
        // Stays set when finishLanStep turns the job into a replication, and tells
        // finishReplication that new hosts may be added as partners. The known partners travel in
        // the same job and are merged with the hosts found.
        job.forReplication = true;
        prepareSearchOptions(job.search);
    }
    if (!startWorker(std::move(job), lan ? "search" : "replication")) {
        if (!automatic) showStatus(std::string("Replikation nicht gestartet: ") + kNoThread);
        return;
    }
    if (!automatic) showStatus(lan ? "Suche Rechner im LAN und repliziere ..." : "Replikation läuft ...");
}

// Works in a fixed order: partner book and log first, then one save, the identity questions, the
// status text, the reload and last the fetched replica. Quiet automatic runs leave after the
// questions are queued.
void ReplicationControl::finishReplication(const Job& job, const JobResults& results) {
    KbPeerBook book(host_.settings());
    bool save = false;
    if (job.forReplication) {
        for (const NetHostReport& report : results.reports) {
            // A host becomes a partner only after a successful session that covered at least one
            // database and showed an identity; merely answering the search is not enough.
            if (!report.ok || report.reports.empty() || report.peer.identity.empty()) continue;
            // The call stands left of ||, so it is made for each host even when save is already
            // true.
            save = network_.updatePeerName(report.peer.identity, report.peer.name) || save;
            if (book.knowsPartner(report.host, report.peer.identity)) continue;
            book.setPartner(report.host, report.peer.identity, report.peer.name, report.peer.fingerprint);
            const std::string name = IniCleanValue(report.peer.name);
            SDL_Log("Rechner hinzugefügt: %s (%s)", report.host.c_str(), name.c_str());
            log_.add("Partner", "Rechner hinzugefügt: " + report.host + " (" + name + ", im LAN gefunden)");
            save = true;
        }
    }
    const std::string kind = job.automatic ? "automatisch" : "von Hand";
    if (results.reports.empty()) log_.add(kind, "Keine Partner");
    std::string joined;
    // noteworthy decides whether an automatic run shows a status, received whether it reloads the
    // window. anyInCommon and allOk together tell "nobody has this database" from "somebody could
    // not be asked".
    bool onlyThere = false, noteworthy = false, received = false, anyInCommon = false, allOk = true;
    for (const NetHostReport& report : results.reports) {
        std::string summary = report.summary();
        SDL_Log("Replikation %s: %s", report.ok ? "fertig" : "fehlgeschlagen", summary.c_str());
        log_.add(kind, summary);
        for (const ReplicationReport& r : report.reports)
            for (const std::string& line : r.rejections) {
                SDL_Log("Abgelehnt: %s", line.c_str());
                log_.add(kind, "Abgelehnt: " + line);
            }
        joined += (joined.empty() ? "" : "; ") + summary;
        // A host known without its identity ("rechner=", typed by hand)
        // takes the one it showed now: from then on no other is trusted there.
        KbPeer stored;
        // partner() doubles as the test that the host is in the book: a host reached once by name
        // is not added here. Log line and save follow only when rememberPartner reports true.
        if (book.partner(report.host, stored) &&
            book.rememberPartner(report.host, report.peer.identity, report.peer.name, report.peer.fingerprint)) {
            const std::string name = IniCleanValue(report.peer.name);
            const std::string fingerprint = IniCleanValue(report.peer.fingerprint);
            SDL_Log("Rechner %s gemerkt: %s (%s)", report.host.c_str(), name.c_str(), fingerprint.c_str());
            log_.add("Partner", "Rechner " + report.host + " gemerkt: " + name + " (" + fingerprint + ")");
            save = true;
        }
        if (!report.onlyThere.empty()) onlyThere = true;
        if (!report.reports.empty()) anyInCommon = true;
        if (!report.ok) allOk = false;
        // In an automatic run, a missing grant or an error starting with "Keine Tavri-Gegenstelle"
        // is no news. If the failed host has at least one database report, the session had got
        // further, and the failure counts even then.
        if (!report.ok &&
            ((!report.notGranted && report.error.rfind("Keine Tavri-Gegenstelle", 0) != 0) || !report.reports.empty()))
            noteworthy = true;
        for (const ReplicationReport& r : report.reports) {
            // Sent records are worth a status line, but only received ones change the local files
            // and call for a reload.
            if (r.received > 0 || r.sent > 0) noteworthy = true;
            if (r.received > 0) received = true;
        }
    }
    if (save) host_.saveSettings();
    // Copied into a queue because the results go away with the task, and several hosts may need
    // asking while only one box can be open.
    for (const NetHostReport& report : results.reports)
        if (report.otherIdentity) identityQuestions_.push_back(report);

    std::string text = "Replikation: " + joined;
    if (onlyThere) text += " (Datenbank → Neue Replik ...)";
    KnowledgeBase* kb = host_.knowledgeBase();
    // Needs a run limited to one database. With one failed host the plain text stays, since that
    // host might have had it. Otherwise the prefix "Replikation: " is cut off and the rest put in
    // brackets: "Replikation: a; b" ends up as "(a; b)".
    if ((results.reports.empty() || (allOk && !anyInCommon)) && !job.kbId.empty() && kb)
        text = "Replizieren: kein Rechner hat \"" + kb->name + "\" (" +
               text.substr(std::string("Replikation: ").size()) + ")";
    // Leaving here skips no replica, since received records would have made the run noteworthy.
    // Identity questions queued above are asked by pollReplication.
    if (job.automatic && !noteworthy) {
        host_.requestFrame();
        return;
    }
    if (job.automatic) text = "Automatisch (" + IsoToLocalText(KbNow()) + "): " + text;
    // The refreshed list shows its own status line: the result goes after it.
    if (kb && (!job.automatic || received)) host_.reloadKnowledgeBase("Nach der Replikation");
    host_.setStatus(text);
    const Job::NewReplica& replica = job.newReplica;
    if (!replica.path.empty()) {
        bool arrived = false;
        // The run covers the directory's other databases too unless kbId limits it, so records
        // received only count when they belong to the replica's own database.
        for (const NetHostReport& report : results.reports)
            for (const ReplicationReport& r : report.reports)
                if (r.ok && r.received > 0 && r.database == replica.database) arrived = true;
        if (arrived) {
            // The opener can decline; the replica is on disk all the same, and the status then
            // points to the menu. If nothing arrived, the run's own status text stays.
            if (openReplica_ && openReplica_(replica.path))
                host_.setStatus("Replik geholt: " + replica.name);
            else
                host_.setStatus("Replik geholt: " + replica.name + " (Datenbank → Öffnen ...)");
            SDL_Log("Replik geholt: %s (%s)", replica.name.c_str(), replica.path.c_str());
        }
    }
    if (!identityQuestions_.empty() && !host_.questionPending()) askHostIdentity();
    host_.requestFrame();
}

// Takes one entry off the queue and asks about it; the rest wait for later polls.
void ReplicationControl::askHostIdentity() {
    // Each host and identity once in a run of the program: those asked
    // already drop out, the first other one is asked now.
    while (!identityQuestions_.empty() &&
           askedHosts_.count(identityQuestions_.front().host + "|" + identityQuestions_.front().peer.identity))
        identityQuestions_.erase(identityQuestions_.begin());
    if (identityQuestions_.empty()) return;
    // A copy, because the next line erases the element.
    const NetHostReport report = identityQuestions_.front();
    identityQuestions_.erase(identityQuestions_.begin());
    // Noted as declined before the answer, so a further report of the same pair is dropped while
    // the box is open. finishLanStep reads this map too and then passes the host over. A Yes works
    // through the partner book, which is looked at before the map there.
    askedHosts_.emplace(report.host + "|" + report.peer.identity, false);
    KbPeer stored;
    KbPeerBook(host_.settings()).partner(report.host, stored);
    const std::string& host = report.host;
    SDL_Log("Rechner %s meldet sich mit einer anderen ID: %s (%s) statt %s (%s)", host.c_str(),
            report.peer.name.c_str(), report.peer.fingerprint.c_str(), stored.name.c_str(), stored.fingerprint.c_str());
    GuiWindow* box = MainMessageBox(
        "Der Rechner " + host + " meldet sich mit einer anderen ID:\n\nbisher: " + stored.name + " (" +
            stored.fingerprint + ")\njetzt: " + report.peer.name + " (" + report.peer.fingerprint +
            ")\n\nHat er eine neue ID angelegt, die neue merken. Wenn nicht: Nein (dann gibt sich jemand als dieser "
            "Rechner aus).\n\nDie neue ID merken?",
        "Andere ID", MainBox::Centre | GuiMessageBoxFlags::Warning | GuiMessageBoxFlags::Yes | GuiMessageBoxFlags::No);
    // host is a reference into the local report, but capturing it by value copies the string; the
    // answer comes after this method has returned.
    host_.ask(WindowHost::HostIdentity, box, [this, host, peer = report.peer](GuiWindow*, int value) {
        // Any result other than Yes leaves the remembered identity as it was. Yes replaces it but
        // starts no run, so the status names the key for that.
        if (value == ModalResult::Yes) {
            KbPeerBook(host_.settings()).setPartner(host, peer.identity, peer.name, peer.fingerprint);
            host_.saveSettings();
            const std::string name = IniCleanValue(peer.name), fingerprint = IniCleanValue(peer.fingerprint);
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
