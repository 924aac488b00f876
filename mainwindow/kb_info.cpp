// The information dialog of the open knowledge base: its figures, the switch
// for replication with other computers, viewing an image or attachment no
// version uses any more, and the clean-up that deletes those and compacts
// the file. Every outcome goes to the dialog's status line.
#include <SDL.h>

#include <filesystem>

#include "core/files.h"
#include "dialogs/kb_info_dialog.h"
#include "kbd/media.h"
#include "mainwindow/document_windows.h"
#include "mainwindow/kb_files.h"
#include "mainwindow/media.h"
#include "mainwindow/network_control.h"
#include "mainwindow/replication_control.h"
#include "mainwindow/window_helpers.h"
#include "replication/kb_directory.h"
#include "replication/replication_log.h"

namespace {

// The extension a temporary copy gets, by the kind the store guessed.
std::string ExtensionOfKind(const std::string& kind) {
    // The comparison is exact, so each kind must be spelled just as the store reports it. "PDF"
    // gives ".pdf", while "pdf" or a kind missing here falls through to ".bin".
    static const struct {
        const char* kind;
        const char* extension;
    } kinds[] = {{"PNG-Bild", ".png"}, {"JPEG-Bild", ".jpg"}, {"GIF-Bild", ".gif"}, {"WebP-Bild", ".webp"},
                 {"BMP-Bild", ".bmp"}, {"SVG/XML", ".svg"},   {"PDF", ".pdf"},      {"ZIP (auch Office)", ".zip"}};
    for (const auto& entry : kinds)
        if (kind == entry.kind) return entry.extension;
    return ".bin";
}

}  // namespace

// Opens the dialog, keeps its pointer in kbInfoDialog_ and connects its callbacks. The other
// methods here look up both the dialog and the knowledge base again on each call, because either
// may have gone in the meantime.
void KnowledgeBaseFiles::showKbInfo() {
    KnowledgeBase* kb = host_.knowledgeBase();
    if (!kb) {
        host_.setStatus("Keine Datenbank geöffnet");
        host_.requestFrame();
        return;
    }
    KbInfoDialog* dialog =
        ShowKbInfo("\"" + kb->name + "\" (Datei " + std::filesystem::path(kb->path).filename().string() + "):");
    if (!dialog) return;
    // Must be set before fillKbInfo below, which works on this member and not on the local
    // pointer.
    kbInfoDialog_ = dialog;
    // The answer clears the pointer. A dynamic_cast of null gives null, so a callback that arrives
    // later finds no dialog and does not touch a destroyed one.
    host_.ask(WindowHost::KbInfoOpen, dialog, [this](GuiWindow*, int) { kbInfoDialog_ = nullptr; });
    dialog->onCleanup = [this] { cleanupKb(); };
    dialog->onNetAllowed = [this](bool allowed) { setNetAllowed(allowed); };
    dialog->onOpenBlob = [this](const KbUnusedBlob& blob) { OpenViewBlob(blob); };
    dialog->setNetAllowed(kb->netReplication());
    fillKbInfo();
}

// Writes the status line as well as the figures, so a caller with a message of its own has to set
// it after this call.
void KnowledgeBaseFiles::fillKbInfo() {
    auto* dialog = dynamic_cast<KbInfoDialog*>(kbInfoDialog_);
    KnowledgeBase* kb = host_.knowledgeBase();
    if (!dialog || !kb) return;
    KbStats stats;
    std::string reason;
    // When the figures can't be read, setStats is not called: the dialog keeps what it showed and
    // only the status line tells the reason.
    if (kb->stats(stats, reason)) {
        dialog->setStats(stats);
        // One unused blob or a single free byte is enough for the hint; "Nichts aufzuräumen" needs
        // an empty list and no free bytes.
        dialog->setStatus(!stats.unusedBlobs.empty() || stats.freeBytes > 0
                              ? "Aufräumen löscht die Bilder und Anhänge der unteren Liste und verdichtet die Datei"
                              : "Nichts aufzuräumen");
    } else {
        dialog->setStatus("Informationen nicht gelesen: " + reason);
    }
    host_.requestFrame();
}

// Refuses while replication runs or a document window is open, modified or not. The figures are
// read again after the clean-up even when it failed.
void KnowledgeBaseFiles::cleanupKb() {
    auto* dialog = dynamic_cast<KbInfoDialog*>(kbInfoDialog_);
    KnowledgeBase* kb = host_.knowledgeBase();
    if (!dialog || !kb) return;
    // The clean-up rewrites the whole file.
    if (replication_.running()) {
        dialog->setStatus("Während der Replikation nicht möglich, bitte danach noch einmal");
        host_.requestFrame();
        return;
    }
    // A window may show an image that no version holds yet.
    if (!host_.documentWindows().windows().empty()) {
        dialog->setStatus("Erst alle Dokumentfenster schließen (darin eingefügte Bilder wären sonst weg)");
        host_.requestFrame();
        return;
    }
    KbCleanupResult result;
    std::string reason;
    bool done = kb->cleanup({}, result, reason);
    // The result is logged and shown on failure too, since a clean-up that broke off may already
    // have deleted something. On success the last two arguments are empty strings.
    SDL_Log("Aufgeräumt: %lld BLOB(s), %lld Byte; Datei %lld -> %lld Byte%s%s",
            static_cast<long long>(result.deletedBlobs), static_cast<long long>(result.deletedBytes),
            static_cast<long long>(result.sizeBefore), static_cast<long long>(result.sizeAfter),
            done ? "" : "; Fehler: ", done ? "" : reason.c_str());
    // Comes before the outcome is shown, as it puts its own hint in the status line and would
    // otherwise overwrite the result.
    fillKbInfo();
    std::string part = result.deletedBlobs > 0 ? std::to_string(result.deletedBlobs) +
                                                     (result.deletedBlobs == 1 ? " Bild/Anhang" : " Bilder/Anhänge") +
                                                     " (" + KbSizeText(result.deletedBytes) + ") gelöscht"
                                               : "nichts gelöscht";
    dialog->setStatus(done ? "Aufgeräumt: " + part + ", Datei " + KbSizeText(result.sizeBefore) + " → " +
                                 KbSizeText(result.sizeAfter)
                           : "Aufräumen unvollständig (" + part + "): " + reason);
    host_.requestFrame();
}

// Writes the blob to a file of its own and hands that to the desktop, so the viewer works on a
// copy and not on the knowledge base.
void KnowledgeBaseFiles::OpenViewBlob(const KbUnusedBlob& blob) {
    auto* dialog = dynamic_cast<KbInfoDialog*>(kbInfoDialog_);
    KnowledgeBase* kb = host_.knowledgeBase();
    if (!dialog || !kb) return;
    // No document gives the blob a name, so it gets a fixed one: kind "PNG-Bild" becomes "ohne
    // Dokument.png".
    std::string fileName = "ohne Dokument" + ExtensionOfKind(blob.type);
    std::string reason;
    std::string path = MediaCopy(*kb, blob.blobId, fileName, reason);
    if (path.empty()) {
        dialog->setStatus("Nicht geöffnet: " + reason);
    } else {
        const std::string name = std::filesystem::path(path).filename().string();
        // Set before the opener is called, so that this message can't replace the outcome the
        // callback reports.
        dialog->setStatus("Wird geöffnet: " + name + " …");
        // Said once the desktop's opener answered; the dialog may be gone by then.
        host_.openOnDesktop(FileUrlOf(path), [this, path, name](bool opened, const std::string& why) {
            auto* open = dynamic_cast<KbInfoDialog*>(kbInfoDialog_);
            if (opened) {
                SDL_Log("Geöffnet: %s", path.c_str());
                if (open) open->setStatus("Geöffnet (eine Kopie): " + name);
            } else {
                SDL_Log("Nicht geöffnet: %s (%s)", path.c_str(), why.c_str());
                if (open) open->setStatus("Nicht geöffnet: " + name + " (" + why + "); die Kopie liegt unter " + path);
            }
            host_.requestFrame();
        });
    }
    host_.requestFrame();
}

// The switch takes effect before the dialog is looked up, so a missing dialog only drops the
// display. An empty answer leaves the status line as it is.
void KnowledgeBaseFiles::setNetAllowed(bool allowed) {
    std::string said = network_.setNetAllowed(allowed);
    auto* dialog = dynamic_cast<KbInfoDialog*>(kbInfoDialog_);
    KnowledgeBase* kb = host_.knowledgeBase();
    if (dialog && !said.empty()) dialog->setStatus(said);
    // Shows what the knowledge base now holds, not what was asked for: if the change was not
    // taken, the switch goes back.
    if (dialog && kb) dialog->setNetAllowed(kb->netReplication());
    host_.requestFrame();
}
