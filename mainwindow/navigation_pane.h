// The navigation pane: built-in views, user views and folders of the open
// knowledge base with their counts, the place in the tree kept across
// rebuilds, and which view or folder is shown. Folders are named by their
// uuid inside the window; folderPath gives the path users see. GUI thread
// only.
#pragma once

#include <SDL.h>

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kbd/view.h"
#include "mainwindow/window_ids.h"
#include "store/knowledge_base.h"

class DesignCatalogue;
class GuiTreeListCtrl;
class LiveDocuments;
class UserViews;
class WindowHost;

class NavigationPane {
public:
    NavigationPane(WindowHost& host, LiveDocuments& live, DesignCatalogue& designs, UserViews& userViews);

    // The tree, made once; the window places it in its pane.
    GuiTreeListCtrl* createTree();
    GuiTreeListCtrl* tree() const { return tree_; }

    // Builds the tree anew from the live documents, the designs and the
    // folders, keeping the selected item and which items are collapsed.
    void refreshFolders();
    // The item's text with its counts as [Navigation] Counts asks.
    void setNavigationText(int index, const std::string& label, size_t unread, size_t total);

    // The item shown (NavItem ids).
    int navigationItem() const { return item_; }
    // Takes the tree's selection as the shown item; true when it changed.
    bool takeSelection();
    // Selects and shows a folder (its parents expanded) or "Alle Dokumente".
    void selectFolder(const std::string& folderId);
    void showAllView();

    // "Projekte/2024": the names from the top down joined by "/".
    std::string folderPath(const std::string& folderId) const;
    // The folder of the shown item; empty when a view is shown.
    std::string shownFolder() const;
    std::string folderOfId(int itemId) const;
    std::string folderOfNavigationItem(int index) const;
    // The store's view of the shown built-in item; false for the others.
    bool currentView(KnowledgeBase::View& view) const;
    const KbView* shownUserView() const;
    const std::vector<KbFolder>& folders() const { return folders_; }
    // Folder items are numbered anew for another knowledge base.
    void forgetFolderItems() { folderItems_.clear(); }
    // The log line of the last counts, empty without a knowledge base.
    const std::string& countsText() const { return lastCountsText_; }

    // Starts dragging a folder of the tree once the pointer, pressed on it,
    // moved more than 5 px; every mouse event of the main window passes here.
    void trackFolderDrag(const SDL_Event& event);

    // [Navigation] Counts (0 none, 1 total, 2 unread, 3 both) and UnreadColor.
    void setCountsMode(int mode) { countsMode_ = mode; }
    void setUnreadColor(SDL_Color colour) { unreadColor_ = colour; }

private:
    friend class MainWindowTestAccess;

    WindowHost& host_;
    LiveDocuments& live_;
    DesignCatalogue& designs_;
    UserViews& userViews_;

    GuiTreeListCtrl* tree_ = nullptr;
    int item_ = 1;
    std::vector<KbFolder> folders_;
    // Each folder's position in folders_, by uuid (views into folders_).
    std::unordered_map<std::string_view, size_t> folderPositions_;
    // Each folder's item id, kept across rebuilds so that the selection stays.
    std::map<std::string, int> folderItems_;
    int nextFolderItem_ = NavItem::FirstFolder;
    std::vector<KbView> views_;  // the user views, by index from NavItem::FirstUserView
    std::string lastCountsText_;
    int countsMode_ = 3;
    SDL_Color unreadColor_{192, 0, 0, 255};
    // A folder being dragged in the tree (-1: none) and where the press was;
    // kept for moving folders by drag and drop.
    int dragItem_ = -1;
    int dragStartX_ = 0;
    int dragStartY_ = 0;
};
