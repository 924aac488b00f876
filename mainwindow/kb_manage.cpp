// Renaming, copying and deleting knowledge bases of the folder. A rename
// writes the replicated name; a copy is a knowledge base of its own beside
// the source; a deleted file goes with its side files into "Gelöscht".
#include <SDL.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "controls/input_box.h"
#include "core/files.h"
#include "core/ini_file.h"
#include "mainwindow/document_windows.h"
#include "mainwindow/identity_flows.h"
#include "mainwindow/kb_files.h"
#include "mainwindow/network_control.h"
#include "mainwindow/replication_control.h"
#include "mainwindow/window_helpers.h"
#include "replication/kb_directory.h"
#include "replication/replication_log.h"

namespace {

// The side files SQLite keeps beside a knowledge base while it is in use.
const char* const kSideFiles[] = {"-wal", "-shm"};

// A name in the folder that neither the file nor a side file of it has yet:
// a side file left there would be taken for the moved file's own.
std::string FreeTrashName(const std::filesystem::path& trash, const std::filesystem::path& file) {
    // Checks the candidate together with its side names: a leftover "a.db-wal" makes "a.db" count
    // as taken even when "a.db" itself is gone.
    auto taken = [](const std::string& candidate) {
        if (Utf8EntryExists(candidate)) return true;
        for (const char* suffix : kSideFiles)
            if (Utf8EntryExists(candidate + suffix)) return true;
        return false;
    };
    std::string target = (trash / file.filename()).string();
    // Counting starts at 2 because the plain name was the first try: "a.db", then "a 2.db", then
    // "a 3.db". The number goes before the extension, which stays intact.
    for (int n = 2; taken(target); ++n)
        target = (trash / (file.stem().string() + " " + std::to_string(n) + file.extension().string())).string();
    return target;
}

}  // namespace

// Needs an open knowledge base and an unlocked ID, as the new name is a signed record. Any answer
// other than OK changes nothing.
void KnowledgeBaseFiles::askRenameKnowledgeBase() {
    KnowledgeBase* kb = host_.knowledgeBase();
    if (!kb || !host_.canSign()) {
        host_.setStatus(!kb ? "Zuerst eine Datenbank anlegen oder öffnen"
                            : "Nur lesbar: zum Umbenennen die ID entsperren (Extras → ID ...)");
        host_.requestFrame();
        return;
    }
    GuiWindow* box =
        GuiInputBox("Neuer Name der Datenbank (gilt für alle Repliken):", "Datenbank umbenennen", kb->name, 0);
    host_.ask(WindowHost::RenameKb, box, [this](GuiWindow* dialog, int value) {
        if (value == ModalResult::OK) takeRenameAnswer(dialog);
    });
}

void KnowledgeBaseFiles::takeRenameAnswer(GuiWindow* dialog) {
    auto* box = dynamic_cast<GuiInputDialog*>(dialog);
    // A dialog that is no input box gives an empty name, which goes to setName like any other and
    // is left to its judgement.
    std::string name = box ? TrimSpace(box->getValue()) : std::string();
    KnowledgeBase* kb = host_.knowledgeBase();
    // Preset for the case without a knowledge base: the condition below then stops before setName,
    // which would otherwise supply the reason.
    std::string reason = "Keine Datenbank geöffnet";
    // Copied before setName changes it, for the log line.
    std::string old = kb ? kb->name : std::string();
    if (!kb || !kb->setName(name, reason)) {
        host_.showError("Datenbank nicht umbenannt", reason);
        return;
    }
    SDL_Log("Datenbank umbenannt: %s → %s", old.c_str(), name.c_str());
    host_.showKbName();
    replication_.afterSave();
    host_.setStatus("Umbenannt in " + name + " (kommt mit der Replikation zu den anderen Repliken)");
    host_.requestFrame();
}

// Asks two questions in a row, which knowledge base and then the new name with the choice of
// encryption; copyKnowledgeBase runs only after the second.
void KnowledgeBaseFiles::askCopyKnowledgeBase() {
    if (!host_.canSign()) {
        host_.setStatus("Nur lesbar: zum Kopieren die ID entsperren (Extras → ID ...)");
        host_.requestFrame();
        return;
    }
    showKbChooser(
        "Datenbank kopieren", "Welche Datenbank im Verzeichnis „%s“ kopieren?", "Kopieren ...",
        "Die Kopie ist eine neue Datenbank, die nicht mit dem Original repliziert", WindowHost::ChooseKbToCopy,
        [this](const KnowledgeBase::Probe& chosen) {
            // Copied because the inner callback runs later, when the chooser's reference may no
            // longer be valid.
            std::string source = chosen.path;
            askKbName(
                "Name der neuen Datenbank (eine unabhängige Kopie von \"" + chosen.name + "\" mit allen Fassungen):",
                "Datenbank kopieren", "Kopie von " + chosen.name, chosen.encrypted, WindowHost::CopyKb,
                [this, source](GuiWindow* dialog, bool encrypt) {
                    auto* box = dynamic_cast<GuiInputDialog*>(dialog);
                    copyKnowledgeBase(source, box ? TrimSpace(box->getValue()) : std::string(), encrypt);
                });
        });
}

void KnowledgeBaseFiles::copyKnowledgeBase(const std::string& source, const std::string& name, bool encrypt) {
    std::string reason;
    // Checked first, because the name also goes into the path of the new file.
    if (!KnowledgeBase::validName(name, reason)) {
        host_.showError("Datenbank nicht kopiert", reason);
        return;
    }
    // Covers all document windows, whichever knowledge base is copied, as it also decides below
    // whether the copy may be opened in place of the current one.
    bool unsaved = host_.documentWindows().anyModified();
    KnowledgeBase* open = host_.knowledgeBase();
    if (unsaved && open && SamePath(open->path, source))
        host_.setStatus("Hinweis: kopiert wird der gespeicherte Stand (ungespeicherte Änderungen fehlen)");
    std::string destination = NetReplicaPath(std::filesystem::path(source).parent_path().string(), name);
    if (!KnowledgeBase::copyAsNew(source, destination, name, identity_.identity(), reason,
                                  encrypt ? KnowledgeBase::Encryption::Encrypted : KnowledgeBase::Encryption::Plain)) {
        SDL_Log("Nicht kopiert: %s → %s: %s", source.c_str(), destination.c_str(), reason.c_str());
        host_.showError("Datenbank nicht kopiert", reason);
        return;
    }
    SDL_Log("Datenbank kopiert: %s → %s (%s%s)", source.c_str(), destination.c_str(), name.c_str(),
            encrypt ? ", verschlüsselt" : "");
    replication_.log().add("Partner", "Kopiert: " + source + " → " + name);
    // With unsaved documents the copy is not opened at all. If opening fails, the copy still
    // exists, and the status line says where to open it.
    if (!unsaved && openKnowledgeBase(destination))
        host_.setStatus("Kopie angelegt und geöffnet: " + name);
    else
        host_.setStatus("Kopie angelegt: " + name + " (Datenbank → Öffnen ...)");
    host_.requestFrame();
}

// Unlike renaming and copying this needs no unlocked ID: no record is written, only a file is
// moved.
void KnowledgeBaseFiles::askDeleteKnowledgeBase() {
    showKbChooser("Datenbank löschen", "Welche Datenbank im Verzeichnis „%s“ löschen?", "Löschen ...",
                  "Gelöscht wird nur die Datei auf diesem Rechner", WindowHost::ChooseKbToDelete,
                  [this](const KnowledgeBase::Probe& chosen) {
                      GuiWindow* box = MainMessageBox(
                          "\"" + chosen.name +
                              "\" auf diesem Rechner löschen?\n\nDie Datei kommt in den Ordner „Gelöscht“ im "
                              "Tavri-Verzeichnis (von dort lässt sie sich zurückholen). Andere Rechner behalten "
                              "ihre Replik.",
                          "Datenbank löschen", MainBox::YesNo);
                      // Taken by value for the confirmation, which is answered after this callback
                      // has returned.
                      std::string path = chosen.path;
                      host_.ask(WindowHost::DeleteKb, box, [this, path](GuiWindow*, int value) {
                          if (value == ModalResult::Yes) deleteKnowledgeBase(path);
                      });
                  });
}

// Everything that may refuse without side effects comes first. Then replication, the open
// knowledge base and the server let go of the file, its log is merged in, and the file and its
// side files move. Whatever fails after the server stopped has to end in refuse, which starts it
// again.
void KnowledgeBaseFiles::deleteKnowledgeBase(const std::string& path) {
    KnowledgeBase* open = host_.knowledgeBase();
    bool isOpen = open && SamePath(open->path, path);
    // Modified documents matter only if they belong to the knowledge base being deleted; another
    // one can go while they stay open.
    if (isOpen && host_.documentWindows().anyModified()) {
        host_.showError("Datenbank nicht gelöscht", "Erst die geänderten Dokumente speichern oder schließen.");
        return;
    }
    std::filesystem::path file(path);
    KnowledgeBase::Probe probe;
    std::string reason;
    // Read while the file is still in its place. If the probe fails, the file name without its
    // extension stands in for the name in the messages.
    std::string name = KnowledgeBase::probe(path, probe, reason) ? probe.name : file.stem().string();

    replication_.stopReplication();
    if (isOpen) host_.closeKnowledgeBase();
    // Neither the server nor the worker may hold the file while it moves.
    bool serverStopped = network_.running();
    // serverStopped remembers that it was running, so restartServer never starts a server that was
    // off before.
    if (serverStopped) network_.stopNet();
    auto restartServer = [&] {
        if (serverStopped) network_.startNet();
    };
    // The file alone then holds every record; side files still go along,
    // as another program may keep the file open.
    if (!KnowledgeBase::checkpointFile(path, reason))
        SDL_Log("Vor dem Löschen nicht zusammengeführt: %s: %s", path.c_str(), reason.c_str());

    std::filesystem::path trash = file.parent_path() / "Gelöscht";
    Utf8CreateDirectories(trash.string());  // a failure shows as the move's
    std::string target = FreeTrashName(trash, file);
    auto refuse = [&](const std::string& why) {
        restartServer();
        SDL_Log("Nicht gelöscht: %s: %s", path.c_str(), why.c_str());
        host_.showError("Datenbank nicht gelöscht", why);
    };
    if (!Utf8Rename(path, target)) {
        // The error text becomes a string before refuse runs, so restarting the server there can't
        // change errno first.
        refuse(std::strerror(errno));
        return;
    }
    // A side file left behind would be replayed into a later file of this
    // name: the knowledge base goes whole or not at all.
    std::vector<std::string> moved;
    for (const char* suffix : kSideFiles) {
        if (!Utf8EntryExists(path + suffix)) continue;
        if (Utf8Rename(path + suffix, target + suffix)) {
            // Lists only what really moved, so that the way back touches no other side file.
            moved.push_back(suffix);
            continue;
        }
        // Built before the renames below, which may overwrite errno.
        std::string why = std::filesystem::path(path + suffix).filename().string() + ": " + std::strerror(errno);
        bool back = Utf8Rename(target, path);
        // The rename stands left of the && so that it is tried even after an earlier one failed.
        // If "-wal" moved and "-shm" did not, the main file goes back first and then "-wal"; one
        // failure among them leaves back false.
        for (const std::string& done : moved) back = Utf8Rename(target + done, path + done) && back;
        if (!back) why += " (liegt teils noch in " + target + ")";
        refuse(why);
        return;
    }
    restartServer();
    network_.updateNetOffer();  // the folder may have nothing left to offer
    SDL_Log("Datenbank gelöscht: %s → %s", path.c_str(), target.c_str());
    replication_.log().add("Partner", "Gelöscht: " + name + " (" + path + " → " + target + ")");
    // The remembered path no longer names a file, so it is emptied and saved at once. Deleting any
    // other knowledge base leaves the setting alone.
    if (SamePath(host_.lastKnowledgeBasePath(), path)) {
        host_.settings().set("KnowledgeBase", "Last", "");
        host_.saveSettings();
    }
    host_.setStatus("\"" + name + "\" gelöscht (liegt im Ordner „Gelöscht“)");
    host_.requestFrame();
}
