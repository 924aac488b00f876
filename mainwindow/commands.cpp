// Command dispatch: the application commands of menus, tools and keys and the
// other toolkit commands, and the actions that first ask about unsaved
// changes. Operations of features not yet in the window do nothing visible.
#include <SDL.h>

#include "controls/status_bar.h"
#include "controls/tree_list.h"
#include "core/version.h"
#include "gui/menu.h"
#include "mainwindow/main_window.h"

void MainWindow::handleCommand(AppWindow* window, unsigned short id) {
    (void)window;
    switch (id) {
    case CmdNewKb:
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
    case CmdUnsorted:
        if (list_.list()) list_.list()->sortBy(-1, true);
        requestFrame();
        return;
    case CmdResetWidths:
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
    case CmdFitImages:
        preview_.toggleFitImages();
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
    default:
        return;
    }
}

bool MainWindow::handleWidgetCommand(AppWindow*, GuiEvent& event) {
    switch (event.command) {
    case ButtonCommand:
        return search_.handleButton(event.source);
    case ComboBoxChangedCommand:
    case ContextMenuCommand:
    case FilesDroppedCommand:
        return true;
    case DragDroppedCommand:
        return false;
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

void MainWindow::runAfterAsking(Action action) {
    if (!documents_.anyModified()) {
        runAction(action);
        return;
    }
    GuiWindow* box = MainMessageBox("Es gibt ungespeicherte Änderungen. Jetzt speichern?", "Ungespeicherte Änderungen",
                                    MainBox::YesNoCancel);
    ask(UnsavedChanges, box, [this, action](GuiWindow*, int value) { takeUnsavedChangesAnswer(action, value); });
}

void MainWindow::takeUnsavedChangesAnswer(Action action, int value) {
    if (value == ModalResult::Yes) {
        if (documents_.saveAll()) runAction(action);
    } else if (value == ModalResult::No) {
        documents_.dropChanges();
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
