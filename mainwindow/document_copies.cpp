// Copy, paste and duplicate in the document list, and documents made from
// files (pasted as a file list or dropped on the main window).
#include "mainwindow/document_copies.h"

#include <SDL.h>

#include <algorithm>
#include <ctime>
#include <set>

#include "controls/tree_list.h"
#include "core/clipboard_files.h"
#include "core/files.h"
#include "editor/rich_text_editor.h"
#include "gui/clipboard.h"
#include "kbd/form.h"
#include "kbd/media.h"
#include "mainwindow/document_list_pane.h"
#include "mainwindow/design_catalogue.h"
#include "mainwindow/document_media.h"
#include "mainwindow/document_windows.h"
#include "mainwindow/media.h"
#include "mainwindow/navigation_pane.h"
#include "mainwindow/window_helpers.h"
#include "mainwindow/window_host.h"
#include "richtext/rich_text.h"
#include "store/knowledge_base.h"

namespace {

// Both sides of the paste comparison pass through here: the marker when it is kept and the
// clipboard text when it is read back. A clipboard that turns "A\nB" into "A\r\nB" therefore still
// matches.
std::string WithoutReturns(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

std::string InQuotes(const std::string& text) { return "\"" + text + "\""; }

std::string DocumentsText(size_t count) {
    return count == 1 ? std::string("1 Dokument") : std::to_string(count) + " Dokumente";
}

// The file name of the image or attachment with this blob; the id for a blob
// that only a block carried along unread names.
std::string MediaName(const std::vector<KbdBlock>& media, const std::string& blob) {
    for (const KbdBlock& block : media)
        if (block.blob == blob) return block.filename;
    return blob;
}

}  // namespace

// Only references are kept, so all six objects must outlive this one.
DocumentCopies::DocumentCopies(WindowHost& host, NavigationPane& navigation, DocumentListPane& list,
                               DocumentWindows& documents, DesignCatalogue& designs, MediaControl& media)
    : host_(host), navigation_(navigation), list_(list), documents_(documents), designs_(designs), media_(media) {}

void DocumentCopies::say(const std::string& status) {
    host_.setStatus(status);
    host_.requestFrame();
}

// The knowledge base is asked for first: unlocked() is false without one too, and the status would
// then ask for an ID although no database is open.
bool DocumentCopies::writable(const std::string& action) {
    if (!host_.knowledgeBase()) {
        say("Zuerst eine Datenbank anlegen oder öffnen");
        return false;
    }
    if (!unlocked()) {
        say("Nur lesbar: zum " + action + " die ID entsperren (Extras → ID ...)");
        return false;
    }
    return true;
}

// Needs both an identity and its private key; either one empty counts as locked.
bool DocumentCopies::unlocked() const {
    KnowledgeBase* kb = host_.knowledgeBase();
    return kb && !kb->identity.identity.empty() && !kb->identity.private_key.empty();
}

// ---- copy

void DocumentCopies::copyDocuments() {
    // All or nothing: the copies, texts and links gather in locals and reach the clipboard and the
    // members only after the loop. A document that cannot be loaded or a blob that cannot be read
    // returns early, and what was copied before stays pasteable.
    KnowledgeBase* kb = host_.knowledgeBase();
    std::vector<DocumentListPane::Document*> selected = list_.selectedDocuments();
    if (!kb || selected.empty()) return;
    std::vector<CopiedDocument> copies;
    // Documents copied together hold one copy of a blob they share.
    std::map<std::string, std::shared_ptr<const std::string>> read;
    RtDocument rich;
    std::string titles, files;
    for (DocumentListPane::Document* row : selected) {
        CopiedDocument entry;
        KbDocumentInfo info;
        std::string error;
        if (!kb->loadDocument(row->info.uuid, entry.document, info, error)) {
            host_.showError("Nicht kopiert", InQuotes(row->info.title) + ": " + error);
            return;
        }
        // Every blob the saved document needs, also those of images in
        // tables, list items and blocks carried along unread: another
        // knowledge base refuses the copy without them.
        const std::vector<KbdBlock> media = MediaBlocksOf(entry.document.body);
        for (const std::string& blob : KbdBlobIds(entry.document)) {
            auto known = read.find(blob);
            // Each blob is read once per copy command. If two selected documents show the same
            // image, the second finds it in `read` and its entry points to the same bytes.
            if (known == read.end()) {
                auto bytes = std::make_shared<std::string>();
                if (!kb->readBlob(blob, *bytes, error)) {
                    host_.showError("Nicht kopiert", InQuotes(MediaName(media, blob)) + ": " + error);
                    return;
                }
                known = read.emplace(blob, std::move(bytes)).first;
            }
            entry.blobs.emplace(blob, known->second);
        }
        // Files on the clipboard too, so that another program can take the
        // images and attachments; a copy that fails only leaves its path out.
        for (const KbdBlock& block : media) {
            std::string copyError;
            const std::string path = media_.mediaCopy(block, copyError);
            if (path.empty()) continue;
            if (!files.empty()) files += "\n";
            files += path;
        }
        // The link names the document by database and document id; the title is merely the text it
        // is shown under.
        RtStyle link;
        link.linkDatabase = kb->databaseUuid;
        link.linkDocument = row->info.uuid;
        RtPos end = rich.end();
        // Every document after the first starts a new block, so that an editor gets one link per
        // paragraph. The test relies on `copies` being filled at the end of each pass: it is still
        // empty for the first document.
        if (!copies.empty()) end = rich.splitBlock(end);
        rich.insertText(end, row->info.title, link);
        if (!titles.empty()) titles += "\n";
        titles += row->info.title;
        copies.push_back(std::move(entry));
    }
    // One media file is enough for the paths to replace the titles. With documents A and B where
    // only A has an image, the plain text is that image's path, not "A\nB"; the titles are then
    // found only in the rich text.
    const std::string& text = files.empty() ? titles : files;
    RichTextEditor::setClipboard(text, rich);
    copied_ = std::move(copies);
    // Must be made from the very text just put on the clipboard, since pasteCopiedDocuments()
    // recognises the copies by nothing else.
    copiedMarker_ = WithoutReturns(text);
    SDL_Log("Kopiert: %d Dokument(e)", static_cast<int>(copied_.size()));
    // Counts `copied_`, because `copies` has been moved from by now.
    say((copied_.size() == 1 ? InQuotes(selected.front()->info.title) : std::to_string(copied_.size()) + " Dokumente") +
        " kopiert – in der Liste Strg+V legt Kopien an, im Editor Links");
}

void DocumentCopies::copyDocumentLink() {
    // The documents of an earlier copy and their marker are left as they are. A later paste in the
    // list takes them only if the clipboard text equals that marker.
    KnowledgeBase* kb = host_.knowledgeBase();
    DocumentListPane::Document* row = list_.selectedDocument();
    if (!kb || !row) return;
    RtDocument rich;
    RtStyle link;
    link.linkDatabase = kb->databaseUuid;
    link.linkDocument = row->info.uuid;
    rich.insertText(rich.end(), row->info.title, link);
    RichTextEditor::setClipboard(row->info.title, rich);
    say("Link auf " + InQuotes(row->info.title) + " kopiert – im Editor mit Strg+V einfügen");
}

// ---- paste

void DocumentCopies::pasteDocuments() {
    if (!writable("Einfügen")) return;
    KnowledgeBase* kb = host_.knowledgeBase();
    std::string text;
    // A long file list arrives in pieces, which SDL's own read drops.
    GuiClipboard::TextRead read = RichTextEditor::clipboardGetText(text);
    // An empty text has to arrive as Text as well, or the image branch below would never be
    // reached.
    if (read != GuiClipboard::TextRead::Text) {
        host_.showError("Nicht eingefügt", ClipboardTextRefusal(read));
        return;
    }
    // Asked before the other kinds of paste, because the marker can itself be a list of file
    // paths. A true result ends the paste even if creating the copies failed.
    if (pasteCopiedDocuments(text)) return;
    std::vector<std::string> paths;
    // An image counts only when there is no text beside it.
    if (text.empty() && RichTextEditor::clipboardHasImage()) {
        if (SDL_Surface* image = RichTextEditor::clipboardGetImage()) {
            KbdBlock block;
            bool stored = media_.storeImage(image, block);
            // The size is taken while the surface still exists. It is freed before the result is
            // looked at, so that a failed store does not leak it.
            int width = image->w, height = image->h;
            SDL_FreeSurface(image);
            if (!stored) return;
            KbdDocument document;
            document.title = "Untitled";
            document.body.push_back(block);
            std::string id, error;
            if (!kb->createDocument(document, id, error)) {
                host_.showError("Dokument nicht angelegt", error);
                return;
            }
            std::string folder = navigation_.shownFolder();
            if (!folder.empty()) fileInto(folder, id, error);
            SDL_Log("Dokument aus Bild der Zwischenablage: %dx%d", width, height);
            showNew(id, folder);
            say("Dokument \"Untitled\" mit dem Bild aus der Zwischenablage angelegt");
            return;
        }
    }
    // Only "file://" entries: a copied path is text, and the document made
    // of it would travel to every replica.
    if (KbClipboardFiles(text, paths, KbClipboardFileMode::UrisOnly)) {
        createDocumentsFromFiles(paths, navigation_.shownFolder(), "aus der Zwischenablage");
        return;
    }
    say("Nichts zum Einfügen (Dokumente, Dateien oder ein Bild in der Zwischenablage)");
}

bool DocumentCopies::pasteCopiedDocuments(const std::string& text) {
    if (copied_.empty()) return false;
    // An empty text is no match even for an empty marker, which leaves the turn to an image on the
    // clipboard.
    if (text.empty() || WithoutReturns(text) != copiedMarker_) return false;
    KnowledgeBase* kb = host_.knowledgeBase();
    // The text did match, so the answer is true although nothing can be pasted: the caller must
    // not try it as something else.
    if (!kb) return true;
    std::string folder = navigation_.shownFolder();
    std::set<std::string> added;
    std::string lastId;
    size_t count = 0;
    for (const CopiedDocument& entry : copied_) {
        std::string error;
        bool failed = false;
        for (const auto& [blobId, bytes] : entry.blobs) {
            // `added` spans the whole paste: a blob shared by several copied documents is handed
            // to the knowledge base once, with the first of them.
            if (added.count(blobId)) continue;
            std::string stored;
            if (!kb->addBlob(*bytes, stored, error)) {
                host_.showError("Nicht eingefügt", error);
                // The break leaves only the blob loop; the flag carries the failure out to the
                // document loop, so that no document is created without its blobs.
                failed = true;
                break;
            }
            added.insert(blobId);
        }
        // Stops at the first failure but keeps what was made: if the third of five fails, two
        // copies remain, are shown and are counted in the status.
        if (failed) break;
        // Works on its own copy, because makeDesignCopy() may change it. The entry in `copied_`
        // stays as copied and can be pasted again.
        KbdDocument document = entry.document;
        // A design's name is unique in its kind: the copy gets one of its
        // own, and designs are never filed.
        const bool design = KbIsDesign(document);
        if (design) designs_.makeDesignCopy(document);
        std::string id;
        if (!kb->createDocument(document, id, error)) {
            host_.showError("Dokument nicht angelegt", error);
            break;
        }
        if (!design && !folder.empty()) fileInto(folder, id, error);
        SDL_Log("Kopie angelegt: %s", document.title.c_str());
        lastId = id;
        ++count;
    }
    if (count > 0) {
        showNew(lastId, folder);
        say(count == 1 ? "1 Kopie angelegt" : std::to_string(count) + " Kopien angelegt");
    }
    return true;
}

// ---- duplicate

void DocumentCopies::duplicateDocuments() {
    KnowledgeBase* kb = host_.knowledgeBase();
    std::vector<DocumentListPane::Document*> selected = list_.selectedDocuments();
    // Does not use writable(), since the selection and the trash matter here too. The first
    // condition that applies gives the refusal.
    std::string refusal;
    if (!kb || selected.empty())
        refusal = "Zuerst ein Dokument wählen";
    else if (!unlocked())
        refusal = "Nur lesbar: zum Kopieren die ID entsperren (Extras → ID ...)";
    else if (navigation_.navigationItem() == NavItem::Trash)
        refusal = "Im Papierkorb wird nicht kopiert (erst wiederherstellen)";
    if (!refusal.empty()) {
        say(refusal);
        return;
    }
    // The rows go with the refill below: what they say is taken first.
    std::vector<std::pair<std::string, std::string>> sources;
    for (DocumentListPane::Document* row : selected) sources.emplace_back(row->info.uuid, row->info.title);
    std::string lastId;
    size_t count = 0;
    for (const auto& [sourceId, title] : sources) {
        KbdDocument document;
        KbDocumentInfo info;
        std::string error, id;
        // Loads the stored document, so edits still unsaved in an open window are not in the copy;
        // the log says so further down.
        if (!kb->loadDocument(sourceId, document, info, error)) {
            host_.showError("Keine Kopie erstellt", InQuotes(title) + ": " + error);
            break;
        }
        const bool design = KbIsDesign(document);
        if (design) designs_.makeDesignCopy(document);
        if (!kb->createDocument(document, id, error)) {
            host_.showError("Keine Kopie erstellt", InQuotes(title) + ": " + error);
            break;
        }
        if (!design)
            for (const std::string& folder : kb->foldersOf(sourceId)) fileInto(folder, id, error);
        // A folder that refuses the copy is only logged by fileInto(); the copy stays and counts.
        SDL_Log("Kopie erstellt: %s", title.c_str());
        const DocumentWindows::OpenDocument* open = documents_.openOf(list_.idOf(sourceId));
        if (open && open->modified) SDL_Log("Kopie ohne ungespeicherte Änderungen: %s", title.c_str());
        lastId = id;
        ++count;
    }
    if (count == 0) return;
    // Unlike showNew(), this keeps the current view. The list is refilled before the last copy is
    // selected in it.
    host_.refreshList();
    list_.selectRow(list_.idOf(lastId));
    host_.syncPreview();
    say(count == 1 ? "Kopie erstellt" : std::to_string(count) + " Kopien erstellt");
}

// ---- documents from files

int DocumentCopies::createDocumentsFromFiles(const std::vector<std::string>& paths, const std::string& folder,
                                             const std::string& how) {
    // Does not check for an unlocked identity itself: pasteDocuments() and dropFilesOnMain() ask
    // writable() before they call.
    KnowledgeBase* kb = host_.knowledgeBase();
    if (!kb) return 0;
    std::string folderPath = folder.empty() ? std::string() : navigation_.folderPath(folder);
    std::string lastId, filingError;
    // `count` is the documents created, `filed` those that also went into the folder; comparing
    // them decides the view and the status.
    size_t count = 0, filed = 0;
    for (const std::string& path : paths) {
        KbdBlock block;
        // The first file that cannot be stored ends the run: with four paths and the third
        // failing, two documents remain, the fourth is not tried and the result is 2.
        if (!media_.storeFile(path, MediaControl::InsertAs::Auto, block)) break;
        KbdDocument document;
        document.version = 1;
        document.title = block.filename;
        document.body.push_back(block);
        std::string id, error;
        if (!kb->createDocument(document, id, error)) {
            host_.showError("Dokument nicht angelegt", error);
            break;
        }
        std::string note;
        if (!folder.empty()) {
            if (fileInto(folder, id, error))
                ++filed;
            else if (filingError.empty())
                filingError = error;
            note = " in Ordner " + folderPath;
        }
        SDL_Log("Dokument aus Datei: %s (%s)%s", document.title.c_str(),
                block.kind == KbdBlock::Image ? "Bild" : "Anhang", note.c_str());
        lastId = id;
        ++count;
    }
    if (count == 0) return 0;
    // The folder is shown only when every new document went in: a folder
    // without them would hide what was just made.
    bool allFiled = !folder.empty() && filed == count;
    // With three documents made and two filed, the empty folder id sends showNew() to the view of
    // all documents, where the third can be seen too.
    showNew(lastId, allFiled ? folder : std::string());
    // For two files and "aus der Zwischenablage" this gives "2 Dokumente aus der Zwischenablage
    // angelegt".
    std::string status = DocumentsText(count) + " " + how + " angelegt";
    if (allFiled)
        status += " (in " + InQuotes(folderPath) + ")";
    else if (!folder.empty())
        status += " – nicht in den Ordner " + InQuotes(folderPath) + " abgelegt: " + filingError;
    say(status);
    return static_cast<int>(count);
}

void DocumentCopies::dropFilesOnMain(GuiObject* target, int x, int y, const std::vector<std::string>& paths) {
    if (!writable("Ablegen")) return;
    std::string folder = navigation_.shownFolder();
    GuiTreeListCtrl* tree = navigation_.tree();
    // The drop point is looked up in the tree only if the drop hit the tree or something inside
    // it.
    if (tree && target && target->isWithin(tree)) {
        std::string under = navigation_.folderOfNavigationItem(tree->itemAt(x, y));
        // An entry that stands for no folder gives an empty id, and the shown folder stays the
        // target. If that is empty as well, the documents are not filed.
        if (!under.empty()) folder = under;
    }
    createDocumentsFromFiles(paths, folder, "abgelegt,");
}

// ---- shared steps

bool DocumentCopies::fileInto(const std::string& folder, const std::string& documentId, std::string& reason) {
    // `reason` is filled by the store; without a knowledge base it keeps whatever the caller had
    // in it.
    KnowledgeBase* kb = host_.knowledgeBase();
    if (kb && kb->addToFolder(folder, documentId, reason)) return true;
    SDL_Log("In den Ordner: %s", reason.c_str());
    return false;
}

void DocumentCopies::showNew(const std::string& lastId, const std::string& folder) {
    // Another item shown rebuilds the list already: one rebuild either way.
    int before = navigation_.navigationItem();
    if (folder.empty())
        navigation_.showAllView();
    else if (navigation_.shownFolder() != folder)
        navigation_.selectFolder(folder);
    // Pasting into the folder already shown changes no item, so the list is refilled here. A drop
    // on another folder changes the item, and that has rebuilt the list. Either way the new rows
    // exist before the last one is selected.
    if (navigation_.navigationItem() == before) host_.refreshList();
    list_.selectRow(list_.idOf(lastId));
    host_.syncPreview();
}

std::string DocumentCopies::replicaName(const std::string& replicaId) {
    KnowledgeBase* kb = host_.knowledgeBase();
    // Without a knowledge base there is nothing to compare with, and the full id is returned.
    if (!kb) return replicaId;
    if (replicaId == kb->replicaUuid) return "diese Datei";
    KbPartner partner;
    if (kb->partner(replicaId, partner)) return partner.name;
    // An unknown replica "0123456789ab" becomes "01234567"; an id shorter than eight characters
    // comes back whole.
    return replicaId.substr(0, 8);
}
