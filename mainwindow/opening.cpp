// Opening knowledge bases and start-up: how the window comes to have a
// current knowledge base, the Open dialog over the knowledge-base folder, the
// adoption of files from elsewhere as copies, and the unsaved-changes guard.
#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "controls/message_box.h"
#include "controls/status_bar.h"
#include "controls/tree_list.h"
#include "core/files.h"
#include "dialogs/kb_list_dialog.h"
#include "mainwindow/main_window.h"
#include "replication/kb_directory.h"

namespace {

// The folder's own name, as the questions and texts show it.
std::string LastComponent(const std::string& folder) {
    std::filesystem::path path(folder);
    std::string name = path.filename().string();
    if (name.empty()) name = path.parent_path().filename().string();
    return name;
}

bool SamePath(const std::string& a, const std::string& b) {
    return std::filesystem::path(a).lexically_normal() == std::filesystem::path(b).lexically_normal();
}

// By name, then by path, both byte by byte.
void SortChoices(std::vector<KnowledgeBase::Probe>& choices) {
    std::sort(choices.begin(), choices.end(), [](const KnowledgeBase::Probe& a, const KnowledgeBase::Probe& b) {
        if (a.name != b.name) return a.name < b.name;
        return a.path < b.path;
    });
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
        row.current = open && SamePath(probe.path, open->path);
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

std::string MainWindow::newKbDirectory() const {
    if (!kbDirectory.empty()) return kbDirectory;
    if (!fallbackFolder.empty()) return fallbackFolder;
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    return ".";
}

void MainWindow::startWith(const std::string& path, bool openLast) {
    if (!settingsWarning.empty()) {
        statusBar->setText(settingsWarning, 0);
        requestFrame();
    }
    if (!identity.identity.empty() && identity.private_key.empty()) {
        startPath = path;
        startOpenLast = openLast;
        SDL_Log("ID gesperrt: frage nach dem Passwort");
        askUnlock("Die ID \"" + identity.name + "\" ist mit einem Passwort geschützt:", StartUp);
        return;
    }
    adoptLegacyIdentity(!path.empty() ? path : openLast ? lastKnowledgeBasePath() : std::string());
    if (!path.empty())
        openFromOutside(path);
    else if (openLast)
        openLastKnowledgeBase();
}

void MainWindow::continueStartUp(bool unlocked) {
    if (unlocked)
        adoptLegacyIdentity(!startPath.empty() ? startPath : lastKnowledgeBasePath());
    else
        SDL_Log("ID bleibt gesperrt: Datenbanken nur lesbar");
    if (!startPath.empty())
        openFromOutside(startPath);
    else if (startOpenLast)
        openLastKnowledgeBase();
    if (!unlocked) statusBar->setText("ID gesperrt: nur lesen (Extras → ID ... zum Entsperren)", 0);
    requestFrame();
}

bool MainWindow::openKnowledgeBase(const std::string& path) {
    std::string reason;
    std::unique_ptr<KnowledgeBase> kb = KnowledgeBase::open(path, identity, reason);
    if (!kb) {
        showError("Datenbank nicht geöffnet", reason);
        return false;
    }
    SDL_Log("Datenbank geöffnet: %s", path.c_str());
    useKnowledgeBase(std::move(kb));
    return true;
}

void MainWindow::useKnowledgeBase(std::unique_ptr<KnowledgeBase> kb) {
    if (workerThread) {
        workerCancel = true;
        SDL_WaitThread(workerThread, nullptr);
        workerThread = nullptr;
        SDL_Log("Replikation abgebrochen");
    }
    while (!openDocuments.empty()) {
        size_t before = openDocuments.size();
        closeWindow(*openDocuments.back(), false);
        // closeWindow drops the record; should it keep one, it goes here so
        // that no window of the old knowledge base survives.
        if (openDocuments.size() == before) openDocuments.pop_back();
    }
    if (documentList) documentList->setSelection({}, false);
    rowIds.clear();
    // Row ids start again: no row of the last fill may be taken for a new one.
    everythingSinceFill = true;

    knowledgeBase = std::move(kb);
    // Purges keep every blob that an open window still shows.
    knowledgeBase->keepBlob = [this](const std::string& blobId) { return blobInOpenWindow(blobId); };

    purgeOldOnce();
    updateKbTitle();
    showEmpty();
    folderItems.clear();
    // A list rebuild rebuilds the navigation first, unless a search run is
    // rebuilding; a second navigation rebuild would double the time to the
    // first list of a large knowledge base.
    if (searchActive) refreshFolders();
    refreshList();

    settings.set("KnowledgeBase", "Last", IniFile::storePath(settingsPath, knowledgeBase->path));
    saveSettings();
}

void MainWindow::purgeOldOnce() {
    if (!knowledgeBase) return;
    int documents = 0, versions = 0;
    std::string reason;
    if (!knowledgeBase->purgeOldOnce(documents, versions, reason)) {
        SDL_Log("Alte Fassungen nicht gelöscht: %s", reason.c_str());
        return;
    }
    if (versions <= 0) return;
    SDL_Log("Alte Fassungen gelöscht: %d in %d Dokumenten", versions, documents);
    statusBar->setText("Nur noch die aktuellen Fassungen: " + std::to_string(versions) + " ältere gelöscht", 0);
    requestFrame();
}

void MainWindow::openLastKnowledgeBase() {
    std::string path = lastKnowledgeBasePath();
    if (path.empty()) return;
    if (Utf8FileExists(path)) {
        openFromOutside(path);
        return;
    }
    SDL_Log("Zuletzt geöffnete Datenbank fehlt: %s", path.c_str());
    statusBar->setText("Zuletzt geöffnete Datenbank nicht gefunden: " + path, 0);
    requestFrame();
}

void MainWindow::openFromOutside(const std::string& path) {
    if (kbDirectory.empty() || KbInDirectory(kbDirectory, path)) {
        openKnowledgeBase(path);
        return;
    }
    KnowledgeBase::Probe probe;
    std::string reason;
    if (!KnowledgeBase::probe(path, probe, reason)) {
        showError("Datenbank nicht geöffnet", reason);
        return;
    }
    KbDirectoryList listing = KbListDirectory(kbDirectory);
    for (const KnowledgeBase::Probe& entry : listing.all) {
        if (entry.databaseUuid != probe.databaseUuid) continue;
        SDL_Log("Liegt schon im Tavri-Verzeichnis: %s statt %s", entry.path.c_str(), path.c_str());
        if (openKnowledgeBase(entry.path)) {
            statusBar->setText("\"" + entry.name + "\" gibt es schon im Verzeichnis: diese geöffnet", 0);
            requestFrame();
        }
        return;
    }
    SDL_Log("Außerhalb des Tavri-Verzeichnisses: %s", path.c_str());
    outsidePath = path;
    GuiWindow* box =
        MainMessageBox("\"" + probe.name + "\" liegt nicht im Tavri-Verzeichnis „" + LastComponent(kbDirectory) +
                           "“.\n\nAls Kopie dorthin übernehmen und öffnen? Die Datei selbst bleibt "
                           "unverändert.",
                       "Datenbank übernehmen", 6156);
    if (!box) return;
    pendingKind = AdoptKb;
    pendingDialog = box;
}

void MainWindow::takeAdoptAnswer(int value) {
    std::string path;
    path.swap(outsidePath);
    if (value == ModalResult::Yes) {
        adoptKnowledgeBase(path);
        return;
    }
    statusBar->setText(
        "Nicht geöffnet: Tavri arbeitet mit den Datenbanken im Verzeichnis " + LastComponent(kbDirectory), 0);
    requestFrame();
}

void MainWindow::adoptKnowledgeBase(const std::string& path) {
    KnowledgeBase::Probe probe;
    std::string reason;
    if (!KnowledgeBase::probe(path, probe, reason)) {
        showError("Datenbank nicht übernommen", reason);
        return;
    }
    Utf8CreateDirectories(kbDirectory);  // a failure shows as the copy's
    std::string destination = NetReplicaPath(kbDirectory, probe.name);
    if (!KnowledgeBase::copyFile(path, destination, reason)) {
        SDL_Log("Nicht übernommen: %s → %s: %s", path.c_str(), destination.c_str(), reason.c_str());
        showError("Datenbank nicht übernommen", reason);
        return;
    }
    SDL_Log("Übernommen: %s → %s", path.c_str(), destination.c_str());
    replicationLog.add("Partner", "Übernommen: " + probe.name + " (" + path + ")");
    if (openKnowledgeBase(destination)) {
        statusBar->setText("\"" + probe.name + "\" ins Verzeichnis übernommen (eine Kopie)", 0);
        requestFrame();
    }
}

void MainWindow::askOpenKnowledgeBase() {
    std::string dir = newKbDirectory();
    KbDirectoryList listing = KbListDirectory(dir);
    for (const std::string& message : listing.messages) SDL_Log("Tavri-Verzeichnis: %s", message.c_str());
    kbChoices = std::move(listing.all);
    SortChoices(kbChoices);
    SDL_Log("Datenbank öffnen: %s (%d)", dir.c_str(), static_cast<int>(kbChoices.size()));
    KbListDialog* dialog =
        ShowKbList("Datenbank öffnen", "Datenbanken im Verzeichnis „" + LastComponent(dir) + "“:", "Öffnen");
    if (!dialog) return;
    dialog->preferCurrent = false;
    dialog->setRows(ChoiceRows(kbChoices, knowledgeBase.get()));
    size_t count = kbChoices.size();
    dialog->setStatus(count == 0   ? "Noch keine: Datenbank → Neue Datenbank ... oder Neue Replik ..."
                      : count == 1 ? "1 Datenbank"
                                   : std::to_string(count) + " Datenbanken");
    pendingKind = OpenKbList;
    pendingDialog = dialog;
}

void MainWindow::takeOpenKbAnswer(GuiWindow* dialog, int value) {
    auto* list = dynamic_cast<KbListDialog*>(dialog);
    if (value != ModalResult::OK || !list) return;
    int row = list->selectedRow();
    if (row < 0 || static_cast<size_t>(row) >= kbChoices.size()) return;
    std::string path = kbChoices[static_cast<size_t>(row)].path;
    openKnowledgeBase(path);
}

void MainWindow::showKbChooser(const std::string& title, const std::string& prompt, const std::string& buttonCaption,
                               const std::string& status, Pending kind) {
    std::string dir = newKbDirectory();
    kbChoices = KbListDirectory(dir).all;
    SortChoices(kbChoices);
    std::string header = prompt;
    size_t at = header.find("%s");
    if (at != std::string::npos) header.replace(at, 2, LastComponent(dir));
    KbListDialog* dialog = ShowKbList(title, header, buttonCaption);
    if (!dialog) return;
    dialog->preferCurrent = true;
    dialog->setRows(ChoiceRows(kbChoices, knowledgeBase.get()));
    dialog->setStatus(kbChoices.empty() ? "Keine Datenbanken im Verzeichnis" : status);
    pendingKind = kind;
    pendingDialog = dialog;
}

void MainWindow::runAfterAsking(Action action) {
    bool unsaved = std::any_of(openDocuments.begin(), openDocuments.end(),
                               [](const std::unique_ptr<OpenDocument>& doc) { return doc->modified; });
    if (!unsaved) {
        runAction(action);
        return;
    }
    GuiWindow* box =
        MainMessageBox("Es gibt ungespeicherte Änderungen. Jetzt speichern?", "Ungespeicherte Änderungen", 6158);
    if (!box) return;
    pendingAction = action;
    pendingKind = UnsavedChanges;
    pendingDialog = box;
}

void MainWindow::takeUnsavedChangesAnswer(int value) {
    Action action = pendingAction;
    pendingAction = NoAction;
    if (value == ModalResult::Yes) {
        if (saveAll()) runAction(action);
    } else if (value == ModalResult::No) {
        for (const std::unique_ptr<OpenDocument>& doc : openDocuments) doc->modified = false;
        runAction(action);
    }
}

void MainWindow::runAction(Action action) {
    switch (action) {
    case NewKb:
        askNewKnowledgeBase();
        return;
    case OpenKb:
        askOpenKnowledgeBase();
        return;
    case Quit:
        if (workerThread) {
            workerCancel = true;
            SDL_WaitThread(workerThread, nullptr);
            workerThread = nullptr;
            SDL_Log("Replikation abgebrochen");
        }
        stopNet();
        shutdown();
        return;
    default:
        return;
    }
}
