// Opening knowledge bases and start-up: how the window comes to have a
// current knowledge base, the Open dialog over the knowledge-base folder, the
// adoption of files from elsewhere as copies, and the unsaved-changes guard.
#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <memory>

#include "controls/message_box.h"
#include "core/files.h"
#include "dialogs/kb_list_dialog.h"
#include "mainwindow/background_worker.h"
#include "mainwindow/identity_flows.h"
#include "mainwindow/kb_files.h"
#include "mainwindow/replication_control.h"
#include "mainwindow/window_helpers.h"
#include "replication/kb_directory.h"
#include "replication/replication_log.h"

// Brings a knowledge base into the window from a start path, the last one used or a row chosen in
// a list; these routes end in openKnowledgeBase, which hands the opened object to the host. A path
// outside the host's directory is first matched by database UUID against the files there, then
// offered for adoption as a copy. With a locked identity, startWith only stores its arguments, and
// continueStartUp takes them up. The purge of old versions works on the background worker over its
// own connection, and finishPurge applies the outcome to the window if the same file is still
// open.
std::string LastComponent(const std::string& folder) {
    std::filesystem::path path(folder);
    std::string name = path.filename().string();
    if (name.empty()) name = path.parent_path().filename().string();
    return name;
}

namespace {

// By name, then by path, both byte by byte.
void SortChoices(std::vector<KnowledgeBase::Probe>& choices) {
    // The path breaks ties between equal names, so the order does not depend on how the directory
    // was listed.
    std::sort(choices.begin(), choices.end(), [](const KnowledgeBase::Probe& a, const KnowledgeBase::Probe& b) {
        if (a.name != b.name) return a.name < b.name;
        return a.path < b.path;
    });
}

// The row chosen in a knowledge-base list that was accepted; null otherwise.
const KnowledgeBase::Probe* ChosenProbe(GuiWindow* dialog, int value,
                                        const std::vector<KnowledgeBase::Probe>& choices) {
    // The cast gives null for a null window or one of another type, which then counts as no
    // choice.
    auto* list = dynamic_cast<KbListDialog*>(dialog);
    if (value != ModalResult::OK || !list) return nullptr;
    int row = list->selectedRow();
    // The sign is tested before the cast to size_t, which would turn -1 into a huge index.
    if (row < 0 || static_cast<size_t>(row) >= choices.size()) return nullptr;
    // Points into the caller's vector, so it is good only while that lives. The row number is the
    // index, so the vector must keep the order the rows were made in.
    return &choices[static_cast<size_t>(row)];
}

std::vector<KbListDialog::Row> ChoiceRows(const std::vector<KnowledgeBase::Probe>& choices, const KnowledgeBase* open) {
    std::vector<KbListDialog::Row> rows;
    rows.reserve(choices.size());
    for (const KnowledgeBase::Probe& probe : choices) {
        KbListDialog::Row row;
        row.name = probe.name;
        row.netReplication = probe.netReplication;
        row.file = std::filesystem::path(probe.path).filename().string();
        if (probe.encrypted) row.file += " (verschlüsselt)";
        // With no knowledge base open, no row is marked as current.
        row.current = open && SamePath(probe.path, open->path);
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

KnowledgeBaseFiles::KnowledgeBaseFiles(WindowHost& host, OpenDocuments& open, IdentityFlows& identity,
                                       ReplicationControl& replication, NetworkControl& network,
                                       BackgroundWorker& worker, MediaControl& media)
    : host_(host),
      open_(open),
      identity_(identity),
      replication_(replication),
      network_(network),
      worker_(worker),
      media_(media) {
    // May fire more than once; purgeOldOnce checks for itself whether there is anything to do.
    identity_.setOnMaySign([this] { purgeOldOnce(); });
}

std::string KnowledgeBaseFiles::newKbDirectory() const {
    // The first that is set wins: the configured directory, the fallback folder, HOME, then the
    // working directory. An empty HOME counts as unset.
    if (!host_.kbDirectory().empty()) return host_.kbDirectory();
    if (!host_.fallbackFolder().empty()) return host_.fallbackFolder();
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    return ".";
}

void KnowledgeBaseFiles::startWith(const std::string& path, bool openLast) {
    if (identity_.locked()) {
        // Nothing is opened while the identity is locked. Both arguments are kept because the
        // answer to the password question comes later, and continueStartUp reads them then.
        startPath_ = path;
        startOpenLast_ = openLast;
        SDL_Log("ID gesperrt: frage nach dem Passwort");
        identity_.askUnlock("Die ID \"" + identity_.identity().name + "\" ist mit einem Passwort geschützt:",
                            WindowHost::StartUp);
        return;
    }
    // Comes before the opening, because openKnowledgeBase passes the identity on. An explicit path
    // wins over the last one used; with neither, the argument is empty.
    identity_.adoptLegacyIdentity(!path.empty() ? path : openLast ? host_.lastKnowledgeBasePath() : std::string());
    if (!path.empty())
        openFromOutside(path);
    else if (openLast)
        openLastKnowledgeBase();
    // Comes after the opening, so that this message replaces whatever status the opening set.
    if (!identity_.notLoaded().empty()) {
        host_.setStatus(identity_.notLoaded());
        host_.requestFrame();
    }
}

void KnowledgeBaseFiles::continueStartUp(bool unlocked) {
    if (unlocked)
        identity_.adoptLegacyIdentity(!startPath_.empty() ? startPath_ : host_.lastKnowledgeBasePath());
    else
        SDL_Log("ID bleibt gesperrt: Datenbanken nur lesbar");
    // Same precedence as in startWith: a path given at the start beats the last knowledge base. A
    // refused unlock does not stop the opening.
    if (!startPath_.empty())
        openFromOutside(startPath_);
    else if (startOpenLast_)
        openLastKnowledgeBase();
    if (!unlocked) host_.setStatus("ID gesperrt: nur lesen (Extras → ID ... zum Entsperren)");
    host_.requestFrame();
}

bool KnowledgeBaseFiles::openKnowledgeBase(const std::string& path) {
    std::string reason;
    std::unique_ptr<KnowledgeBase> kb = KnowledgeBase::open(path, identity_.identity(), reason);
    // On failure the host keeps the knowledge base it has, since the new one is handed over only
    // once it is open.
    if (!kb) {
        host_.showError("Datenbank nicht geöffnet", reason);
        return false;
    }
    SDL_Log("Datenbank geöffnet: %s", path.c_str());
    host_.useKnowledgeBase(std::move(kb));
    return true;
}

// What the worker's purge leaves for the GUI thread, read after the join.
struct KnowledgeBaseFiles::PurgeOutcome {
    // Stays false too when the worker cannot open its connection; reason then says why.
    bool done = false;
    int documents = 0, versions = 0;
    std::string reason;
    // The records it logged, and whether one changes what a list shows.
    int64_t logged = 0;
    bool showsInLists = false;
    // Blobs only purged versions used: the window deletes them itself, after
    // asking whether an open window still shows one.
    std::vector<std::string> blobs;
};

namespace {

std::string PurgeProgress(int done, int total) {
    // With 12 of 40 documents done the text reads "12 von 40"; at 40 of 40 it changes to the
    // shrinking of the file.
    if (done < total)
        return "Alte Fassungen werden gelöscht: " + std::to_string(done) + " von " + std::to_string(total) +
               " Dokumenten ...";
    return "Alte Fassungen gelöscht, die Datei wird verkleinert ...";
}

}  // namespace

void KnowledgeBaseFiles::purgeOldOnce() {
    KnowledgeBase* kb = host_.knowledgeBase();
    // The null test must come first, as the tests after it read through the pointer.
    if (!kb || !kb->onlyCurrent || !host_.canSign() || kb->oldVersionsPurged()) return;
    // A file without older versions, as the first list found it, has
    // nothing to purge: the job would read all revisions once more, on a
    // connection of its own, and write nothing.
    if (kb->knownWithoutOldVersions()) return;
    // Seconds to minutes on a large file: on the worker, through a connection
    // of its own, while the window stays alive and shows how far it is.
    // Busy with another job, it is tried again at the next open.
    if (worker_.running()) return;
    // Set only after the running check: a purge under way reads purge_ by reference, and this
    // would change its inputs beneath it.
    purge_.edit() = PurgeJob{kb->path, kb->identity, purgeStepWatch_};
    // Shared by work and finish, so it outlives this method. It needs no lock because finish reads
    // it only when work is over.
    auto outcome = std::make_shared<PurgeOutcome>();
    BackgroundWorker::Task job;
    job.threadName = "purge";
    job.resumable = true;
    // inputs refers to what purge_ holds and is no copy, so purge_ must stay untouched until the
    // work has ended.
    job.work = [&inputs = purge_.get(), outcome](const std::atomic<bool>& cancel,
                                                 const BackgroundWorker::Report& report) {
        std::unique_ptr<KnowledgeBase> own = KnowledgeBase::open(inputs.path, inputs.identity, outcome->reason);
        if (!own) return;
        // Answering true leaves the blob in the file; its id is noted for finishPurge, which asks
        // for the deletion on the GUI thread.
        own->keepBlob = [outcome](const std::string& blobId) {
            outcome->blobs.push_back(blobId);
            return true;
        };
        KnowledgeBase::PurgeSteps steps;
        steps.stop = [&cancel] { return cancel.load(); };
        // A file with nothing to purge shows nothing.
        steps.step = [&](int done, int total, int purged) {
            // Until a first version is purged, neither the report nor the step watch is reached.
            if (purged == 0) return;
            report(PurgeProgress(done, total));
            if (inputs.stepWatch) inputs.stepWatch(cancel);
        };
        // Adds up over several calls: (3, false), (2, true), (4, false) give 9 and true. Once
        // true, showsInLists stays so.
        steps.logged = [&outcome](int64_t logged, bool showsInLists) {
            outcome->logged += logged;
            outcome->showsInLists = outcome->showsInLists || showsInLists;
        };
        // The counts are filled in through references, so a purge stopped halfway can still say
        // how far it got.
        outcome->done = own->purgeOldOnceInSteps(outcome->documents, outcome->versions, outcome->reason, steps);
    };
    job.showProgress = [this](const std::string& progress) {
        // An empty text would wipe the status line.
        if (progress.empty()) return;
        host_.setStatus(progress);
        host_.requestFrame();
    };
    job.finish = [this, outcome](bool stopped) { finishPurge(*outcome, stopped); };
    // A job that was not started must not leave its inputs, the identity among them, lying in
    // purge_.
    if (!worker_.start(std::move(job))) purge_.edit() = PurgeJob{};
}

void KnowledgeBaseFiles::finishPurge(const PurgeOutcome& outcome, bool stopped) {
    // The inputs go with the task, the identity's key with them.
    const std::string path = std::move(purge_.edit().path);
    // The path was taken out first because this clears it; the checks below need it to tell
    // whether the purged file is still the open one.
    purge_.edit() = PurgeJob{};
    KnowledgeBase* kb = host_.knowledgeBase();
    // Another knowledge base may have been opened during the purge, and the blob ids belong to the
    // purged file alone. A stopped or failed purge comes through here too, with the ids it noted
    // until then.
    if (kb && kb->path == path && !outcome.blobs.empty()) {
        std::string reason;
        if (!kb->deleteUnusedBlobs(outcome.blobs, reason))
            SDL_Log("Alte Bilder und Anhänge nicht gelöscht: %s", reason.c_str());
    }
    // An error logs its reason. A stop after 5 versions in 2 documents logs those counts, and a
    // stop before the first version logs nothing.
    if (!outcome.done) {
        // Stopped before it purged anything, it did nothing worth a line.
        if (outcome.reason != "abgebrochen")
            SDL_Log("Alte Fassungen nicht gelöscht: %s", outcome.reason.c_str());
        else if (outcome.versions > 0)
            SDL_Log("Alte Fassungen: abgebrochen nach %d in %d Dokumenten, der Rest beim nächsten Öffnen",
                    outcome.versions, outcome.documents);
    } else if (outcome.versions > 0) {
        SDL_Log("Alte Fassungen gelöscht: %d in %d Dokumenten", outcome.versions, outcome.documents);
    }
    // The log lines above are written in any case; from here on only the window is concerned, and
    // only if it still shows the purged file.
    if (stopped || !kb || kb->path != path) return;
    // Does not ask for done: a purge that failed halfway has logged records as well, and the host
    // must hear of them.
    if (outcome.logged > 0) host_.purgedOldVersions(outcome.logged, outcome.showsInLists);
    if (outcome.done && outcome.versions > 0)
        host_.setStatus("Nur noch die aktuellen Fassungen: " + std::to_string(outcome.versions) + " ältere gelöscht");
    host_.requestFrame();
}

void KnowledgeBaseFiles::openLastKnowledgeBase() {
    std::string path = host_.lastKnowledgeBasePath();
    // No remembered path is no error, so nothing is said.
    if (path.empty()) return;
    if (Utf8FileExists(path)) {
        // Takes the outside route, so a last-used file that lies outside the directory is matched
        // or offered for adoption as well.
        openFromOutside(path);
        return;
    }
    SDL_Log("Zuletzt geöffnete Datenbank fehlt: %s", path.c_str());
    host_.setStatus("Zuletzt geöffnete Datenbank nicht gefunden: " + path);
    host_.requestFrame();
}

void KnowledgeBaseFiles::openFromOutside(const std::string& path) {
    const std::string& kbDirectory = host_.kbDirectory();
    // Without a configured directory there is no outside, and the file is opened where it lies.
    if (kbDirectory.empty() || KbInDirectory(kbDirectory, path)) {
        openKnowledgeBase(path);
        return;
    }
    KnowledgeBase::Probe probe;
    std::string reason;
    // The probe supplies the UUID and the name needed below before anything is opened in the
    // window.
    if (!KnowledgeBase::probe(path, probe, reason)) {
        host_.showError("Datenbank nicht geöffnet", reason);
        return;
    }
    KbDirectoryList listing = KbListDirectory(kbDirectory);
    for (const KnowledgeBase::Probe& entry : listing.all) {
        // The UUID decides, not name or path, so a renamed copy in the directory is found too.
        if (entry.databaseUuid != probe.databaseUuid) continue;
        SDL_Log("Liegt schon im Tavri-Verzeichnis: %s statt %s", entry.path.c_str(), path.c_str());
        if (openKnowledgeBase(entry.path)) {
            host_.setStatus("\"" + entry.name + "\" gibt es schon im Verzeichnis: diese geöffnet");
            host_.requestFrame();
        }
        // Ends the search even if the opening failed: openKnowledgeBase has shown the error, and
        // no second copy is offered.
        return;
    }
    SDL_Log("Außerhalb des Tavri-Verzeichnisses: %s", path.c_str());
    GuiWindow* box =
        MainMessageBox("\"" + probe.name + "\" liegt nicht im Tavri-Verzeichnis „" + LastComponent(kbDirectory) +
                           "“.\n\nAls Kopie dorthin übernehmen und öffnen? Die Datei selbst bleibt "
                           "unverändert.",
                       "Datenbank übernehmen", MainBox::YesNo);
    // The path is captured by value, because the reference may be gone when the answer comes.
    host_.ask(WindowHost::AdoptKb, box, [this, path](GuiWindow*, int value) { takeAdoptAnswer(path, value); });
}

void KnowledgeBaseFiles::takeAdoptAnswer(const std::string& path, int value) {
    // Any other answer counts as no and leaves the current knowledge base open.
    if (value == ModalResult::Yes) {
        adoptKnowledgeBase(path);
        return;
    }
    host_.setStatus("Nicht geöffnet: Tavri arbeitet mit den Datenbanken im Verzeichnis " +
                    LastComponent(host_.kbDirectory()));
    host_.requestFrame();
}

void KnowledgeBaseFiles::adoptKnowledgeBase(const std::string& path) {
    const std::string& kbDirectory = host_.kbDirectory();
    // Probed afresh, as only the path travelled with the question and the file may have changed or
    // gone since.
    KnowledgeBase::Probe probe;
    std::string reason;
    if (!KnowledgeBase::probe(path, probe, reason)) {
        host_.showError("Datenbank nicht übernommen", reason);
        return;
    }
    Utf8CreateDirectories(kbDirectory);  // a failure shows as the copy's
    // The target is built from the knowledge base's name, not from the source's file name.
    std::string destination = NetReplicaPath(kbDirectory, probe.name);
    if (!KnowledgeBase::copyFile(path, destination, reason)) {
        SDL_Log("Nicht übernommen: %s → %s: %s", path.c_str(), destination.c_str(), reason.c_str());
        host_.showError("Datenbank nicht übernommen", reason);
        return;
    }
    SDL_Log("Übernommen: %s → %s", path.c_str(), destination.c_str());
    // Noted before the opening: the copy exists by now and stays in the directory even if it
    // cannot be opened.
    replication_.log().add("Partner", "Übernommen: " + probe.name + " (" + path + ")");
    if (openKnowledgeBase(destination)) {
        host_.setStatus("\"" + probe.name + "\" ins Verzeichnis übernommen (eine Kopie)");
        host_.requestFrame();
    }
}

void KnowledgeBaseFiles::askOpenKnowledgeBase() {
    std::string dir = newKbDirectory();
    KbDirectoryList listing = KbListDirectory(dir);
    for (const std::string& message : listing.messages) SDL_Log("Tavri-Verzeichnis: %s", message.c_str());
    // Kept alive by the answer's lambda after this method returns. The rows are built from this
    // sorted vector and the chosen row is looked up in it, so it must not change in between.
    auto choices = std::make_shared<std::vector<KnowledgeBase::Probe>>(std::move(listing.all));
    SortChoices(*choices);
    SDL_Log("Datenbank öffnen: %s (%d)", dir.c_str(), static_cast<int>(choices->size()));
    KbListDialog* dialog =
        ShowKbList("Datenbank öffnen", "Datenbanken im Verzeichnis „" + LastComponent(dir) + "“:", "Öffnen");
    if (!dialog) return;
    dialog->preferCurrent = false;
    dialog->setRows(ChoiceRows(*choices, host_.knowledgeBase()));
    size_t count = choices->size();
    dialog->setStatus(count == 0   ? "Noch keine: Datenbank → Neue Datenbank ... oder Neue Replik ..."
                      : count == 1 ? "1 Datenbank"
                                   : std::to_string(count) + " Datenbanken");
    host_.ask(WindowHost::OpenKbList, dialog, [this, choices](GuiWindow* answered, int value) {
        const KnowledgeBase::Probe* chosen = ChosenProbe(answered, value, *choices);
        // Null after a cancelled dialog or without a selected row; the current knowledge base then
        // stays.
        if (chosen) openKnowledgeBase(chosen->path);
    });
}

void KnowledgeBaseFiles::showKbChooser(const std::string& title, const std::string& prompt,
                                       const std::string& buttonCaption, const std::string& status, Pending kind,
                                       std::function<void(const KnowledgeBase::Probe& chosen)> chosen) {
    std::string dir = newKbDirectory();
    auto choices = std::make_shared<std::vector<KnowledgeBase::Probe>>(KbListDirectory(dir).all);
    SortChoices(*choices);
    std::string header = prompt;
    size_t at = header.find("%s");
    // Only the first placeholder is replaced: "In %s:" with the folder /data/kb becomes "In kb:".
    // A prompt without one stays as it is.
    if (at != std::string::npos) header.replace(at, 2, LastComponent(dir));
    KbListDialog* dialog = ShowKbList(title, header, buttonCaption);
    if (!dialog) return;
    dialog->preferCurrent = true;
    dialog->setRows(ChoiceRows(*choices, host_.knowledgeBase()));
    // An empty directory overrides the caller's status text.
    dialog->setStatus(choices->empty() ? "Keine Datenbanken im Verzeichnis" : status);
    host_.ask(kind, dialog, [choices, chosen = std::move(chosen)](GuiWindow* answered, int value) {
        const KnowledgeBase::Probe* probe = ChosenProbe(answered, value, *choices);
        // The caller's function runs only for an accepted row. Its probe lies in the shared
        // vector, so it must copy what it needs for later.
        if (probe && chosen) chosen(*probe);
    });
}

void KnowledgeBaseFiles::dialogClosed(const GuiWindow* dialog) {
    // Only compares addresses and never looks into the dialog. Forgetting it here keeps
    // kbInfoDialog_ from pointing at a closed window; other dialogs leave it alone.
    if (dialog && dialog == kbInfoDialog_) kbInfoDialog_ = nullptr;
}
