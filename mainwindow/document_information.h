// The information dialog of a document: its ids, folders, signature and
// every field, system fields first, and adding, changing and removing the
// document's own fields. A change made through a document window's dialog
// goes into that window (saved with it); one made from the list is saved at
// once as a new revision. Owns the document shown (and the window it came
// from) and the field in question across the dialogs that follow one
// another. GUI thread only.
#pragma once

#include <string>
#include <vector>

#include "kbd/kbd.h"
#include "mainwindow/document_windows.h"

class DocumentInfoDialog;
class DocumentListPane;
class FormRows;
class NavigationPane;
class PreviewPane;
class WindowHost;

class DocumentInformation {
public:
    DocumentInformation(WindowHost& host, NavigationPane& navigation, DocumentListPane& list,
                        DocumentWindows& documents, PreviewPane& preview, FormRows& formRows);

    // The rows of the dialog: the system fields, then the document's own.
    std::vector<KbdField> infoFields(const std::string& id, const std::string& revision, const std::string& title,
                                     const std::vector<std::vector<std::string>>& tags, const KbdDocument& document);
    // The dialog opened (the pending question); null when none could be.
    DocumentInfoDialog* showDocumentInfo(const std::string& id, const std::string& revision, const std::string& title,
                                         bool editable, int rowId, const std::vector<std::vector<std::string>>& tags,
                                         const KbdDocument& document);
    DocumentInfoDialog* showDocumentInfo(const DocumentWindows::OpenDocument& window);
    void showSelectedDocumentInfo();
    // The dialog again for the same document, on the field, with a status.
    void reopenDocumentInfo(const std::string& fieldName, const std::string& status);
    // The field dialog for a new field (empty name) or an existing one.
    void askField(const std::string& name);
    // Removes the field named oldName (when not empty) and sets `field`
    // (when not null); false with the reason.
    bool applyFieldChange(const std::string& oldName, const KbdField* field, std::string& error);

private:
    friend class MainWindowTestAccess;

    bool listEditable(const std::string& id, const KbdDocument& document);
    // The document the fields are taken from: the window's or the stored one.
    bool currentDocument(KbdDocument& document);

    WindowHost& host_;
    NavigationPane& navigation_;
    DocumentListPane& list_;
    DocumentWindows& documents_;
    PreviewPane& preview_;
    FormRows& formRows_;

    std::string infoDocumentId_;
    // The window whose information is shown; 0 when it came from the list.
    int infoRowId_ = 0;
    std::string fieldInQuestion_;
};
