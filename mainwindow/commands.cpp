// Command dispatch: the application commands of menus, tools and keys and the
// other toolkit commands, and the actions that first ask about unsaved
// changes. A command whose feature the window does not have yet says so.
#include <SDL.h>

#include "controls/combo_box.h"
#include "controls/status_bar.h"
#include "controls/tree_list.h"
#include "core/version.h"
#include "gui/menu.h"
#include "mainwindow/main_window.h"

namespace {

// Why a command of the main window on the chosen documents (or on all of
// the list) would do nothing, or null when it has something to work on: no
// entry, tool or key leaves the user without an answer. The selection is
// looked at only for commands that need one.
template <typename Chosen>
const char* WhyNothingToDo(unsigned short id, bool knowledgeBase, const Chosen& chosen) {
    // The first group needs an open database and a selection, and a missing database is reported
    // first. The second group works on the database as a whole and needs no selection. A command
    // not listed here passes, and its handler has to cope with missing input itself; a new command
    // that needs a selection belongs in the first group.
    switch (id) {
    case CmdOpenDocument:
    case CmdRename:
    case CmdNewValue:
    case CmdDelete:
    case CmdRestore:
    case CmdPurge:
    case CmdResolveConflict:
    case CmdDocumentInfo:
    case CmdFileInFolder:
    case CmdUnfile:
    case CmdMarkRead:
    case CmdMarkUnread:
        if (!knowledgeBase) return "Zuerst eine Datenbank anlegen oder öffnen";
        return chosen() ? nullptr : "Zuerst ein Dokument wählen";
    case CmdMarkAllRead:
    case CmdEmptyTrash:
    case CmdArchive:
        return knowledgeBase ? nullptr : "Zuerst eine Datenbank anlegen oder öffnen";
    default:
        return nullptr;
    }
}

}  // namespace

// A command passes three stages: the check that it has something to work on, then
// handleDocumentCommand, then the switch for commands of the application. An id that none of them
// knows is dropped silently.
void MainWindow::handleCommand(AppWindow* window, unsigned short id) {
    DocumentWindows::OpenDocument* doc = documents_.documentOf(window);
    // The check applies only when the window holds no document. In a document window a command
    // such as CmdDocumentInfo works on that document, so an empty selection in the main window
    // must not block it.
    if (!doc) {
        auto chosen = [this] { return !list_.selectedDocuments().empty(); };
        if (const char* why = WhyNothingToDo(id, knowledgeBase_ != nullptr, chosen)) {
            setStatus(why);
            requestFrame();
            return;
        }
    }
    // True means the id was recognised, not that something was done, so a document command without
    // a target ends here too.
    if (handleDocumentCommand(doc, id)) return;
    switch (id) {
    case CmdNewKb:
        // Creating, opening and quitting can each cost unsaved changes, so these three go through
        // runAfterAsking instead of acting at once.
        runAfterAsking(NewKb);
        return;
    case CmdOpenKb:
        runAfterAsking(OpenKb);
        return;
    case CmdQuit:
        runAfterAsking(Quit);
        return;
    case CmdRenameKb:
        files_.askRenameKnowledgeBase();
        return;
    case CmdCopyKb:
        files_.askCopyKnowledgeBase();
        return;
    case CmdDeleteKb:
        files_.askDeleteKnowledgeBase();
        return;
    case CmdKbInfo:
        files_.showKbInfo();
        return;
    case CmdNewForm:
        designEditor_.askNewForm(false);
        return;
    case CmdNewView:
        designEditor_.askNewForm(true);
        return;
    case CmdUnsorted:
        if (list_.list()) list_.list()->sortBy(-1, true);
        requestFrame();
        return;
    case CmdResetWidths:
        // The reset only forgets the stored widths; refreshList is what puts the default ones on
        // the screen. The status text comes after it because refreshList writes the document count
        // into the status line when no search text is set, and would overwrite the message.
        if (list_.resetColumnWidths()) {
            refreshList();
            setStatus("Spaltenbreiten zurückgesetzt");
            requestFrame();
        }
        return;
    case CmdSearch:
        search_.showSearch(true);
        return;
    case CmdAbout:
        showAbout();
        return;
    case CmdIdentity:
        identity_.showIdentityDialog();
        return;
    // ---- replication and the network
    case CmdReplicate:
        replication_.startReplication(true, "", false);
        return;
    case CmdReplicateAll:
        replication_.startReplication(false, "", false);
        return;
    case CmdNewReplica:
        replication_.startHostSearch();
        return;
    case CmdGrants:
        network_.showGrantsDialog();
        return;
    case CmdReplicationLog:
        replication_.showReplicationLog();
        return;
    case CmdFitImages:
        preview_.toggleFitImages();
        return;
    // ---- folders, filing, renaming and the trash
    case CmdNewFolder:
        organiser_.askNewFolder("");
        return;
    case CmdNewSubfolder:
        organiser_.askNewFolder(organiser_.folderInQuestion());
        return;
    case CmdRenameFolder:
        organiser_.askRenameFolder(organiser_.folderInQuestion());
        return;
    case CmdDeleteFolder:
        organiser_.askDeleteFolder(organiser_.folderInQuestion());
        return;
    case CmdFileInFolder:
        organiser_.askFileInFolder();
        return;
    case CmdUnfile:
        organiser_.unfileDocument();
        return;
    case CmdRename:
        organiser_.askRename();
        return;
    case CmdDelete:
        organiser_.deleteDocument();
        return;
    case CmdRestore:
        organiser_.restoreDocument();
        return;
    case CmdPurge:
        // The flag separates the two purges: false is for the chosen documents, true for the whole
        // trash. That matches WhyNothingToDo, which asks for a selection with CmdPurge but not
        // with CmdEmptyTrash.
        organiser_.askPurge(false);
        return;
    case CmdEmptyTrash:
        organiser_.askPurge(true);
        return;
    // ---- read marks
    case CmdMarkRead:
        markSelected(true);
        return;
    case CmdMarkUnread:
        markSelected(false);
        return;
    case CmdMarkAllRead:
        markAllRead();
        return;
    // ---- copies
    case CmdCopyDocuments:
        copies_.copyDocuments();
        return;
    case CmdPasteDocuments:
        copies_.pasteDocuments();
        return;
    case CmdCopyLink:
        copies_.copyDocumentLink();
        return;
    case CmdDuplicate:
        copies_.duplicateDocuments();
        return;
    case CmdArchive:
        archive_.askArchive();
        return;
    case CmdEncrypt:
        archive_.encryptDocument();
        return;
    default:
        return;
    }
}

// Here doc is the document of the window the command came from, null for the main window. True
// ends the dispatch; false leaves the id to the switch in handleCommand.
bool MainWindow::handleDocumentCommand(DocumentWindows::OpenDocument* doc, unsigned short id) {
    // Both tests rely on the order of the command ids: an id added between the first and last of a
    // range is taken for an edit command. Without a document these are swallowed, so they cannot
    // reach the application commands.
    if ((id >= CmdUndo && id <= CmdSelectAll) || (id >= CmdBold && id <= CmdSeparator)) {
        if (doc) documents_.handleEditCommand(*doc, id);
        return true;
    }
    // The distance from the first id is the index of the form in the menu: CmdNewWithForm gives 0,
    // CmdNewWithForm + 2 gives 2.
    if (id >= CmdNewWithForm && id <= CmdNewWithFormLast) {
        documents_.newDocumentFromMenu(static_cast<size_t>(id - CmdNewWithForm));
        return true;
    }
    // This can be null even for commands that WhyNothingToDo guards, since a document window skips
    // that check. Each use below therefore tests it.
    DocumentListPane::Document* selected = list_.selectedDocument();
    switch (id) {
    case CmdNewDocument:
        documents_.newDocument();
        return true;
    case CmdNewChooseForm:
        documents_.chooseNewDocumentForm();
        return true;
    case CmdNewPlain:
        if (knowledgeBase_) documents_.newDocumentWith(nullptr, "", "");
        return true;
    case CmdResponse:
        documents_.newResponse(doc);
        return true;
    case CmdOpenDocument:
        if (selected) documents_.openDocument(selected->id);
        return true;
    case CmdCloseDocument:
        if (doc) documents_.closeWindow(*doc, true);
        return true;
    case CmdSave:
        if (doc) documents_.saveDocument(*doc);
        return true;
    case CmdNewValue:
        // The window's own document goes before the list's selection, which may be a different
        // one.
        if (doc) {
            documents_.assignNewValue(doc->rowId, doc->documentId);
        } else if (selected) {
            // A window of the selected document takes the new value until it is saved.
            const DocumentWindows::OpenDocument* open = documents_.openOf(list_.idOf(selected->info.uuid));
            // Row id 0 stands for a document that has no window open; the document itself is named
            // by its uuid either way.
            documents_.assignNewValue(open ? open->rowId : 0, selected->info.uuid);
        }
        return true;
    case CmdDocumentInfo:
        if (doc)
            information_.showDocumentInfo(*doc);
        else
            information_.showSelectedDocumentInfo();
        return true;
    case CmdResolveConflict:
        // A document window whose document has no id yet does nothing here. It must not fall back
        // to the selection, or the dialog would open for a document other than the one in the
        // window.
        if (doc && !doc->documentId.empty())
            conflicts_.askResolveConflict(doc->documentId);
        else if (!doc && selected)
            conflicts_.askResolveConflict(selected->info.uuid);
        return true;
    case CmdInsertImage:
        if (doc) media_.askInsertFile(*doc, MediaControl::InsertAs::Image);
        return true;
    case CmdInsertAttachment:
        if (doc) media_.askInsertFile(*doc, MediaControl::InsertAs::Attachment);
        return true;
    case CmdObjectOpen:
    case CmdObjectSaveAs:
    case CmdObjectShow:
        // No document is passed on: the object was noted when the context menu opened, and it may
        // lie in the preview, where doc is null.
        media_.handleObjectCommand(id);
        return true;
    default:
        return false;
    }
}

// Returns whether the event was dealt with. Events are told apart by their source widget, so those
// from a list or tree other than the document list are left to others.
bool MainWindow::handleWidgetCommand(AppWindow* window, GuiEvent& event) {
    switch (event.command) {
    case ButtonCommand:
        return search_.handleButton(event.source);
    case ComboBoxChangedCommand:
        // A form row's choice is an edit of its window.
        if (DocumentWindows::OpenDocument* doc = documents_.documentOf(window))
            for (const DocumentWindows::OpenDocument::FormControl& control : doc->formControls)
                if (control.choice && static_cast<GuiObject*>(control.choice) == event.source) {
                    // One match is enough, since the mark is for the whole document. A combo box
                    // that belongs to no form row changes nothing here.
                    documents_.markModified(*doc);
                    break;
                }
        return true;
    case ContextMenuCommand:
        // The attachment list has a menu of its own; every other menu comes
        // from the organiser, whose editor menu names the object the
        // object commands act on.
        if (!media_.openAttachmentMenu(window, event.source)) {
            // The order matters: openContextMenu first clears the organiser's object and sets it
            // again only over a media object in an editor. Passing it on afterwards also clears an
            // object left from an earlier menu, so the object commands cannot act on it.
            organiser_.openContextMenu(window, event.source);
            media_.setObjectInQuestion(organiser_.objectInQuestion());
        }
        return true;
    case FilesDroppedCommand:
        for (const std::string& path : window->root->droppedFiles) SDL_Log("Abgelegt: %s", path.c_str());
        if (window == MainAppWindow) {
            // The main window passes the drop position along as well as the widget; a document
            // window needs only the widget. Any other window gets just the hint in the status
            // line.
            copies_.dropFilesOnMain(event.source, window->root->dropX, window->root->dropY, window->root->droppedFiles);
        } else if (DocumentWindows::OpenDocument* doc = documents_.documentOf(window)) {
            media_.dropFiles(*doc, event.source);
        } else {
            setStatus("Bilder und Anhänge im Fenster eines Dokuments ablegen");
            requestFrame();
        }
        return true;
    case DragDroppedCommand:
        if (window != MainAppWindow) return false;
        return organiser_.dropDragged(event.source, window->root->dragSource, event.data);
    case TreeListSelectedCommand:
        if (event.source != list_.list()) return false;
        syncPreview();
        return true;
    case TreeListColumnResizedCommand:
        if (event.source != list_.list()) return false;
        list_.storeColumnWidths();
        return true;
    default:
        return false;
    }
}

void MainWindow::showAbout() {
    MainMessageBox(std::string("Tavri\n\nVersion ") + kTavriVersionNumber, "Über Tavri", MainBox::Note);
}

// The box does not block: ask keeps the callback and this method returns at once. The action is
// captured by value, so it is still there when the answer comes.
void MainWindow::runAfterAsking(Action action) {
    if (!documents_.anyModified()) {
        runAction(action);
        return;
    }
    GuiWindow* box = MainMessageBox("Es gibt ungespeicherte Änderungen. Jetzt speichern?", "Ungespeicherte Änderungen",
                                    MainBox::YesNoCancel);
    ask(UnsavedChanges, box, [this, action](GuiWindow*, int value) { takeUnsavedChangesAnswer(action, value); });
}

// Any value other than Yes or No, such as Cancel, drops the action and leaves the documents as
// they are.
void MainWindow::takeUnsavedChangesAnswer(Action action, int value) {
    if (value == ModalResult::Yes) {
        // When saving fails for a document, the action is not run, because going on could close a
        // window whose changes are not stored.
        if (documents_.saveAll()) runAction(action);
    } else if (value == ModalResult::No) {
        // The changes go only with the action that asked. Quitting goes
        // ahead now; a knowledge base opened or made closes the windows when
        // it comes, while a dialog cancelled on the way leaves them as they
        // were, asking again before they close.
        if (action == Quit) documents_.dropChanges();
        runAction(action);
    }
}

void MainWindow::runAction(Action action) {
    switch (action) {
    case NewKb:
        files_.askNewKnowledgeBase();
        return;
    case OpenKb:
        files_.askOpenKnowledgeBase();
        return;
    case Quit:
        replication_.stopReplication();
        network_.stopNet();
        shutdown();
        return;
    default:
        return;
    }
}
