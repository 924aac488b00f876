// The main window's construction, its pane tree, the layout of the panes,
// the document pane's content and the teardown.
#include <SDL.h>

#include <algorithm>
#include <stdexcept>

#include "controls/button.h"
#include "controls/label.h"
#include "controls/status_bar.h"
#include "controls/text_ctrl.h"
#include "controls/tree_list.h"
#include "gui/layout.h"
#include "gui/menu.h"
#include "gui/tool_bar.h"
#include "mainwindow/main_window.h"

namespace {

constexpr SDL_Color kPaneGrey{212, 208, 200, 255};
constexpr SDL_Color kWhite{255, 255, 255, 255};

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
    workerMutex = SDL_CreateMutex();
    int position = StartPosition();
    MainAppWindow = createAppWindow(this, "Tavri – Orbelin", position, position, 1024, 768,
                                    SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE, SDL_Color{200, 200, 200, 255});
    if (!MainAppWindow) throw std::runtime_error(std::string("Hauptfenster nicht angelegt: ") + SDL_GetError());
    lowPower = true;
    createMenuBar();
    createToolBar();
    createPanes();
    statusBar = new GuiStatusBar(nullptr, -1, SDL_Color{192, 192, 192, 255}, GuiDefaultFont);
    MainAppWindow->root->addChild(statusBar);
    statusBar->name = "statusbar";
    statusBar->setText("Keine Datenbank geöffnet", 0);
    layOut();
    MainAppWindow->root->setFocus(navigationTree);
}

MainWindow::~MainWindow() {
    if (workerThread) {
        workerCancel = true;
        SDL_WaitThread(workerThread, nullptr);
        workerThread = nullptr;
        SDL_Log("Replikation abgebrochen");
    }
    netServer.stop();
    if (workerMutex) SDL_DestroyMutex(workerMutex);
    workerMutex = nullptr;
    // The detached search widgets belong to nobody; back in the tree they die with it.
    attachSearchBar(true);
    // Dialogs and other application windows hold pointers into this object's
    // members (the pending question, the tracked dialogs): they go first, the
    // main window next, and only then the members.
    pendingDialog = nullptr;
    grantsDialog = logDialog = kbInfoDialog = nullptr;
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
    mainSplitter = new GuiSplitterWindow(nullptr, -1, 0, 0, 1024, 768, kPaneGrey, 0);
    mainSplitter->name = "main_splitter";
    root->addChild(mainSplitter);

    navigationTree = new GuiTreeListCtrl(nullptr, -1, 0, 0, 100, 100, kWhite, GuiDefaultFont);
    navigationTree->name = "navigation";
    navigationTree->addColumn("Navigation", 272);
    PlacePaneWidget(mainSplitter->first, navigationTree);

    documentSplitter = new GuiSplitterWindow(nullptr, -1, 0, 0, 100, 100, kPaneGrey, 1);
    documentSplitter->name = "document_splitter";
    PlacePaneWidget(mainSplitter->second, documentSplitter);

    listPane = documentSplitter->first;
    searchLabel = new GuiLabel(nullptr, -1, 0, 0, 64, 26, kPaneGrey, " Suchen:", GuiDefaultFont, GuiLabel::LeftAligned);
    searchText = new GuiTextCtrl(nullptr, -1, 0, 0, 200, 26, kWhite, UiTextFace(), 0);
    searchText->name = "search";
    searchText->selectionColour = SDL_Color{0, 120, 215, 255};
    searchText->selectedTextColour = SDL_Color{255, 255, 255, 255};
    searchText->tooltip = "Titel, Text, Tags und Felder; Wortanfänge genügen (Enter sucht, Escape schließt)";
    searchGo = new GuiButton(nullptr, -1, 0, 0, 70, 26, kPaneGrey, "Suchen", GuiDefaultFont, 0);
    searchGo->name = "search_go";
    searchGo->tooltip = "Suchen (Enter)";
    searchClose = new GuiButton(nullptr, -1, 0, 0, 28, 26, kPaneGrey, "x", GuiDefaultFont, 0);
    searchClose->name = "search_close";
    searchClose->tooltip = "Suche schließen (Escape)";

    documentList = new GuiTreeListCtrl(nullptr, -1, 0, 0, 100, 100, kWhite, GuiDefaultFont);
    documentList->name = "documents";
    for (const auto& [title, width] : std::vector<std::pair<const char*, int>>{
             {"Titel", 250}, {"Tags", 120}, {"Autor", 100}, {"Geändert", 160}, {"Größe", 80}})
        documentList->addColumn(title, width);
    documentList->sortOnHeaderClick = true;
    documentList->setMultiSelect(true);
    documentList->dragEnabled = true;
    documentList->setSortCompare([this](const GuiTreeListCtrl::Item& a, const GuiTreeListCtrl::Item& b, int column) {
        return compareListRows(a, b, column);
    });
    refreshFolders();

    for (GuiObject* widget : std::vector<GuiObject*>{searchLabel, searchText, searchGo, searchClose, documentList})
        listPane->addChild(widget);
    auto* searchRow = new GuiBoxSizer(GuiSizerOrientation::Horizontal, 0);
    searchRow->add(searchLabel, 0, 0, 0);
    searchRow->add(searchText, 1, 0, 0);
    searchRow->add(searchGo, 0, 0, 0);
    searchRow->add(searchClose, 0, 0, 0);
    auto* column = new GuiBoxSizer(GuiSizerOrientation::Vertical, 0);
    column->add(searchRow, 0, GuiSizerFlag::ExpandAcross, 0);
    column->add(documentList, 1, GuiSizerFlag::ExpandAcross, 0);
    listPane->setSizer(column);
    for (GuiObject* widget : std::vector<GuiObject*>{searchLabel, searchText, searchGo, searchClose}) widget->h = 0;
    attachSearchBar(false);
    listPane->layout();

    documentPane = documentSplitter->second;
    documentPane->name = "document_pane";
    showEmpty();
}

void MainWindow::attachSearchBar(bool attach) {
    if (!searchText || !listPane) return;
    GuiObject* bar[] = {searchLabel, searchText, searchGo, searchClose};
    for (int i = 0; i < 4; ++i) {
        auto& children = listPane->children;
        auto it = std::find(children.begin(), children.end(), bar[i]);
        bool inside = it != children.end();
        if (attach && !inside) {
            bar[i]->parent = listPane;
            bar[i]->window = listPane->window;
            children.insert(children.begin() + std::min<size_t>(static_cast<size_t>(i), children.size()), bar[i]);
        } else if (!attach && inside) {
            forgetWidgets(MainAppWindow ? MainAppWindow->root : nullptr, bar[i]);
            listPane->forgetChild(bar[i]);
        }
    }
}

void MainWindow::layOut() {
    if (!MainAppWindow || !MainAppWindow->root) return;
    int w = MainAppWindow->root->w, h = MainAppWindow->root->h;
    statusBar->y = h - statusBar->h;
    statusBar->refreshLayout();
    int menuHeight = menuBar ? menuBar->h : 0;
    toolBar->x = 0;
    toolBar->y = menuHeight;
    toolBar->resize(MainAppWindow->renderer, w, 30);
    int top = toolBar->y + toolBar->h;
    mainSplitter->x = 0;
    mainSplitter->y = top;
    mainSplitter->resize(MainAppWindow->renderer, w, std::max(1, h - top - statusBar->h));
    if (firstLayout) {
        firstLayout = false;
        mainSplitter->setSashPosition(w < 1152 ? 288 : w / 4);
        documentSplitter->setSashPosition(mainSplitter->h / 2);
    }
    requestFrame();
}

void MainWindow::setPaneContent(GuiObject* content, int border) {
    SDL_Event lost{};
    lost.type = SDL_WINDOWEVENT;
    lost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    lost.window.windowID = MainAppWindow->windowId;
    GuiEvent event;
    event.windowId = static_cast<int>(MainAppWindow->windowId);
    event.sdl = &lost;
    documentPane->handleEvent(event);
    std::vector<GuiObject*> old;
    old.swap(documentPane->children);
    documentPane->capture = nullptr;
    documentPane->hovered = nullptr;
    for (GuiObject* child : old) {
        forgetWidgets(MainAppWindow->root, child);
        MainAppWindow->root->forgetObject(child);
        delete child;
    }
    paneContent = nullptr;
    previewEditor = nullptr;
    previewId.clear();
    previewRevision.clear();
    documentPane->addChild(content);
    auto* sizer = new GuiBoxSizer(GuiSizerOrientation::Vertical, 0);
    if (border < 1)
        sizer->add(content, 1, GuiSizerFlag::ExpandAcross, 0);
    else
        sizer->add(content, 0, GuiSizerFlag::Left | GuiSizerFlag::Right | GuiSizerFlag::Top | GuiSizerFlag::Bottom,
                   border);
    documentPane->setSizer(sizer);
    documentPane->invalidate();
    requestFrame();
}

void MainWindow::showEmpty() {
    auto* label =
        new GuiLabel(nullptr, -1, 0, 0, 600, 20, kPaneGrey, emptyPaneText, GuiDefaultFont, GuiLabel::LeftAligned);
    label->name = "document_view";
    setPaneContent(label, 8);
    paneContent = label;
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

void MainWindow::updateKbTitle() {
    if (!knowledgeBase) return;
    std::string name = knowledgeBase->name;
    MainAppWindow->title = name + " – Tavri";
    SDL_SetWindowTitle(MainAppWindow->window, MainAppWindow->title.c_str());
    emptyPaneText = "Datenbank " + name + " (" + knowledgeBase->path + ")";
}
