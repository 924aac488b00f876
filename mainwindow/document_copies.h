// New documents from existing ones and from outside data: copying the
// selected documents with their images and attachments onto the window's
// own clipboard (a marker text on the system clipboard, links for an
// editor), pasting them as new documents here or in another knowledge base,
// an image or files from the system clipboard as new documents, duplicating
// in place with the source's folders, a link to a document for an editor,
// and one document per file dropped on the main window. Owns the copied
// documents and the marker; they survive opening another knowledge base.
// GUI thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kbd/kbd.h"

class DesignCatalogue;
class DocumentListPane;
class DocumentWindows;
class GuiObject;
class MediaControl;
class NavigationPane;
class WindowHost;

class DocumentCopies {
public:
    // One entry of the window's clipboard: the saved document and the bytes
    // of every blob its body refers to. Documents copied together share the
    // bytes of a blob they have in common.
    struct CopiedDocument {
        KbdDocument document;
        std::map<std::string, std::shared_ptr<const std::string>> blobs;
    };

    DocumentCopies(WindowHost& host, NavigationPane& navigation, DocumentListPane& list, DocumentWindows& documents,
                   DesignCatalogue& designs, MediaControl& media);

    void copyDocuments();
    void pasteDocuments();
    // True when the copied documents were still on the system clipboard
    // (whatever came of pasting them); false: try the other kinds of paste.
    bool pasteCopiedDocuments(const std::string& clipboardText);
    void duplicateDocuments();
    void copyDocumentLink();
    // One document per file, filed into `folder` (a folder id, or empty);
    // `how` is the word group of the status ("abgelegt,"). The count made.
    int createDocumentsFromFiles(const std::vector<std::string>& paths, const std::string& folder,
                                 const std::string& how);
    // Files dropped on the main window: into the folder under the drop
    // point, else the shown one.
    void dropFilesOnMain(GuiObject* target, int x, int y, const std::vector<std::string>& paths);
    // Where a version was written: "diese Datei", a partner's name or the
    // first characters of the replica id.
    std::string replicaName(const std::string& replicaId);

    const std::vector<CopiedDocument>& copied() const { return copied_; }

private:
    friend class MainWindowTestAccess;

    // Files a new document into the folder, best effort (a failure is
    // logged); false with the store's reason when it did not go in.
    bool fileInto(const std::string& folder, const std::string& documentId, std::string& reason);
    // The rows of the new documents shown, the last selected.
    void showNew(const std::string& lastId, const std::string& folder);
    bool unlocked() const;
    // An open knowledge base and an unlocked identity; else the status says
    // what is missing for the action ("Einfügen").
    bool writable(const std::string& action);
    void say(const std::string& status);

    WindowHost& host_;
    NavigationPane& navigation_;
    DocumentListPane& list_;
    DocumentWindows& documents_;
    DesignCatalogue& designs_;
    MediaControl& media_;

    std::vector<CopiedDocument> copied_;
    // The system clipboard's text of the last copy, carriage returns removed:
    // a paste takes the copied documents only while the text is still there.
    std::string copiedMarker_;
};
