// Command dispatch: the application commands of menus, tools and keys and the
// other toolkit commands. Operations of features not yet in the window do
// nothing visible.
#include <SDL.h>

#include "controls/button.h"
#include "controls/status_bar.h"
#include "controls/tree_list.h"
#include "editor/rich_text_editor.h"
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
    case CmdUnsorted:
        if (documentList) documentList->sortBy(-1, true);
        requestFrame();
        return;
    case CmdResetWidths:
        resetColumnWidths();
        return;
    case CmdSearch:
        showSearch(true);
        return;
    case CmdAbout:
        showAbout();
        return;
    case CmdIdentity:
        showIdentityDialog();
        return;
    case CmdFitImages:
        toggleFitImages();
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
        if (event.source && event.source == static_cast<GuiObject*>(searchClose)) {
            showSearch(false);
            return true;
        }
        if (event.source && event.source == static_cast<GuiObject*>(searchGo)) {
            runSearch();
            return true;
        }
        return false;
    case ComboBoxChangedCommand:
    case ContextMenuCommand:
    case FilesDroppedCommand:
        return true;
    case DragDroppedCommand:
        return false;
    case TreeListSelectedCommand:
        if (event.source != documentList) return false;
        syncPreview();
        return true;
    case TreeListColumnResizedCommand:
        if (event.source != documentList) return false;
        storeColumnWidths();
        return true;
    default:
        return false;
    }
}

void MainWindow::showAbout() { MainMessageBox("Tavri\n\nVersion 0.0.1", "Über Tavri", 4096); }

void MainWindow::toggleFitImages() {
    fitPreviewImage = !fitPreviewImage;
    if (fitImagesItem) {
        fitImagesItem->checkable = true;
        fitImagesItem->checked = fitPreviewImage;
    }
    settings.set("Documents", "PreviewFitImage", fitPreviewImage ? "1" : "0");
    if (previewEditor) previewEditor->setFitSingleImage(fitPreviewImage);
    saveSettings();
    SDL_Log("Bilder einpassen: %s", fitPreviewImage ? "an" : "aus");
    requestFrame();
}
