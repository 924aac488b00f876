// The main window's construction, its pane tree, the layout of the panes,
// the document pane's content and the teardown.
#include <SDL.h>

#include <algorithm>
#include <stdexcept>

#include "controls/status_bar.h"
#include "controls/tree_list.h"
#include "gui/layout.h"
#include "gui/menu.h"
#include "gui/tool_bar.h"
#include "mainwindow/main_window.h"

namespace {

// Centred on the display under the mouse, else on the first display.
int StartPosition() {
    int mx = 0, my = 0;
    SDL_GetGlobalMouseState(&mx, &my);
    int displays = SDL_GetNumVideoDisplays();
    for (int i = 0; i < displays; ++i) {
        SDL_Rect b;
        if (SDL_GetDisplayBounds(i, &b) != 0) continue;
        if (mx >= b.x && mx < b.x + b.w && my >= b.y && my < b.y + b.h)
            return static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(i));
    }
    return static_cast<int>(SDL_WINDOWPOS_CENTERED_DISPLAY(0));
}

bool IsOrWithin(GuiObject* object, GuiObject* subtree) { return object && subtree && object->isWithin(subtree); }

}  // namespace

MainWindow::MainWindow() {
    int position = StartPosition();
    MainAppWindow = createAppWindow(this, "Tavri – Orbelin", position, position, 1024, 768,
                                    SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE, SDL_Color{200, 200, 200, 255});
    if (!MainAppWindow) throw std::runtime_error(std::string("Hauptfenster nicht angelegt: ") + SDL_GetError());
    lowPower = true;
    identity_.setStartUpFollowUp([this](bool unlocked) { files_.continueStartUp(unlocked); });
    // A fetched replica opens unless a document window holds unsaved changes.
    replication_.setReplicaOpener([this](const std::string& path) {
        if (documents_.anyModified()) return false;
        files_.openKnowledgeBase(path);
        return true;
    });
    // A link clicked in the preview selects its document.
    preview_.setLinkHandler([this](const RtStyle& link) { documents_.activateLink(link, true); });
    // Images in the preview are drawn, and its objects open and drag out as in a document window.
    preview_.setObjectHooks([this](RichTextEditor* editor) { media_.setUpObjects(editor, nullptr); });
    createMenuBar();
    createToolBar();
    createPanes();
    statusBar_ = new GuiStatusBar(nullptr, -1, SDL_Color{192, 192, 192, 255}, GuiDefaultFont);
    MainAppWindow->root->addChild(statusBar_);
    statusBar_->name = "statusbar";
    statusBar_->setText("Keine Datenbank geöffnet", 0);
    layOut();
    MainAppWindow->root->setFocus(navigation_.tree());
}

MainWindow::~MainWindow() {
    replication_.stopReplication();
    network_.stopNet();
    // The detached search widgets belong to nobody; back in the tree they die with it.
    search_.attachSearchBar(true);
    // Dialogs and other application windows hold pointers into this object's
    // members (the pending question, the tracked dialogs): they go first, the
    // main window next, and only then the members.
    question_ = Question{};
    modal = nullptr;
    std::vector<unsigned int> others;
    for (const auto& [id, window] : windows)
        if (window != MainAppWindow) others.push_back(id);
    for (unsigned int id : others) destroyWindow(id);
    if (MainAppWindow) {
        destroyWindow(MainAppWindow->windowId);
        MainAppWindow = nullptr;
    }
    ClosePreviewTitleFont();
}

void MainWindow::createPanes() {
    GuiWindow* root = MainAppWindow->root;
    mainSplitter_ = new GuiSplitterWindow(nullptr, -1, 0, 0, 1024, 768, kPaneGrey, 0);
    mainSplitter_->name = "main_splitter";
    root->addChild(mainSplitter_);

    PlacePaneWidget(mainSplitter_->first, navigation_.createTree());

    documentSplitter_ = new GuiSplitterWindow(nullptr, -1, 0, 0, 100, 100, kPaneGrey, 1);
    documentSplitter_->name = "document_splitter";
    PlacePaneWidget(mainSplitter_->second, documentSplitter_);

    listPane_ = documentSplitter_->first;
    GuiTreeListCtrl* list = list_.createList();
    navigation_.refreshFolders();
    search_.create(listPane_, list);

    preview_.setPane(documentSplitter_->second);
    preview_.showEmpty();
}

void MainWindow::layOut() {
    if (!MainAppWindow || !MainAppWindow->root) return;
    int w = MainAppWindow->root->w, h = MainAppWindow->root->h;
    statusBar_->y = h - statusBar_->h;
    statusBar_->refreshLayout();
    int menuHeight = menuBar_ ? menuBar_->h : 0;
    toolBar_->x = 0;
    toolBar_->y = menuHeight;
    toolBar_->resize(MainAppWindow->renderer, w, 30);
    int top = toolBar_->y + toolBar_->h;
    mainSplitter_->x = 0;
    mainSplitter_->y = top;
    mainSplitter_->resize(MainAppWindow->renderer, w, std::max(1, h - top - statusBar_->h));
    if (firstLayout_) {
        firstLayout_ = false;
        mainSplitter_->setSashPosition(w < 1152 ? 288 : w / 4);
        documentSplitter_->setSashPosition(mainSplitter_->h / 2);
    }
    requestFrame();
}

void MainWindow::forgetWidgets(GuiObject* subtree) {
    forgetWidgets(MainAppWindow ? MainAppWindow->root : nullptr, subtree);
}

void MainWindow::forgetWidgets(GuiWindow* window, GuiObject* subtree) {
    if (window) {
        if (IsOrWithin(window->focus, subtree)) window->setFocus(nullptr);
        if (IsOrWithin(window->hovered, subtree)) window->hovered = nullptr;
        if (IsOrWithin(window->capture, subtree)) window->capture = nullptr;
    }
    if (IsOrWithin(dynamic_cast<GuiObject*>(focusedEditor), subtree)) focusedEditor = nullptr;
    if (IsOrWithin(dynamic_cast<GuiObject*>(savedEditor), subtree)) savedEditor = nullptr;
}

AppWindow* MainWindow::createWindow(const std::string& title, int x, int y, int w, int h) {
    return createAppWindow(this, title, x, y, w, h, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE,
                           SDL_Color{200, 200, 200, 255});
}

void MainWindow::destroyLater(AppWindow* window) {
    if (window) destroyRequests.push_back(window->windowId);
}

void MainWindow::updateKbTitle() {
    if (!knowledgeBase_) return;
    std::string name = knowledgeBase_->name;
    GuiSetWindowTitle(MainAppWindow, name + " – Tavri");
    preview_.setEmptyText("Datenbank " + name + " (" + knowledgeBase_->path + ")");
}

void MainWindow::useKnowledgeBase(std::unique_ptr<KnowledgeBase> kb) {
    replication_.stopReplication();
    documents_.closeAllWindows();
    list_.forgetRows();

    knowledgeBase_ = std::move(kb);
    damageShown_ = false;
    live_.setKnowledgeBase(knowledgeBase_.get());
    // Purges keep every blob that an open window still shows.
    knowledgeBase_->keepBlob = [this](const std::string& blobId) { return documents_.blobInOpenWindow(blobId); };

    updateKbTitle();
    preview_.showEmpty();
    navigation_.forgetFolderItems();
    // A list rebuild rebuilds the navigation first, unless a search run is
    // rebuilding; a second navigation rebuild would double the time to the
    // first list of a large knowledge base.
    if (search_.active()) navigation_.refreshFolders();
    refreshList();
    // After the first list: what the purge logs then changes no row the
    // list read, so the list need not be read again when it ends.
    purgeOldOnce();

    settings_.set("KnowledgeBase", "Last", IniFile::storePath(settingsPath_, knowledgeBase_->path));
    saveSettings();
}

void MainWindow::reloadKnowledgeBase(const std::string& context) {
    if (!knowledgeBase_) return;
    std::string error;
    if (!knowledgeBase_->reload(error)) SDL_Log("%s: %s", context.c_str(), error.c_str());
    updateKbTitle();
    navigation_.refreshFolders();
    refreshList();
}

void MainWindow::closeKnowledgeBase() {
    replication_.stopReplication();
    documents_.closeAllWindows();
    clearDocumentSelection();
    list_.forgetRows();
    live_.setKnowledgeBase(nullptr);
    knowledgeBase_.reset();
    damageShown_ = false;
    GuiSetWindowTitle(MainAppWindow, "Tavri – Orbelin");
    preview_.setEmptyText("Keine Datenbank geöffnet");
    preview_.showEmpty();
    navigation_.forgetFolderItems();
    navigation_.refreshFolders();
    refreshList();
}

void MainWindow::showKbName() {
    updateKbTitle();
    preview_.showEmpty();
}

void MainWindow::loadIdentity(const std::string& path) { identity_.loadIdentity(path); }

void MainWindow::startWith(const std::string& path, bool openLast) {
    if (!settingsWarning_.empty()) {
        setStatus(settingsWarning_);
        requestFrame();
    }
    files_.startWith(path, openLast);
}
