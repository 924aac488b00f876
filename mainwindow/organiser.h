// Organising the knowledge base from the main window: folders in the
// navigation (new, renamed, deleted, moved by dragging, the drop highlight
// while something is dragged over the tree), filing documents into folders
// and taking them out, renaming documents and designs, the trash (into it,
// back from it, deleting for good) and the context menus of the main window
// and the document windows.
//
// It owns what the last context menu was opened on: the folder of the
// navigation row (the folder commands act on it, not on the selection), and
// the image or attachment under the pointer in an editor with that editor's
// window (the object commands act on them). What a question's answer needs
// travels in the answer's captures. GUI thread only.
#pragma once

#include <string>
#include <vector>

class DesignCatalogue;
class DocumentListPane;
class DocumentWindows;
class GuiObject;
class LiveDocuments;
class NavigationPane;
class PreviewPane;
class WindowHost;
struct AppWindow;
struct GuiEvent;
union SDL_Event;

class Organiser {
public:
    Organiser(WindowHost& host, LiveDocuments& live, DesignCatalogue& designs, NavigationPane& navigation,
              DocumentListPane& list, PreviewPane& preview, DocumentWindows& documents);

    // ---- folders (organiser_folders.cpp); a folder is named by its uuid
    // Asks for the name of a new folder below `parent` (empty: the top level).
    void askNewFolder(const std::string& parent);
    void askRenameFolder(const std::string& folder);
    // Asks first unless the folder and its subfolders hold nothing.
    void askDeleteFolder(const std::string& folder);
    void deleteFolderNow(const std::string& folder);
    void dropFolder(const std::string& folder, const std::string& newParent);
    // Whether the folder may be dropped on the navigation row (the root
    // "Ordner" or another folder that is neither its parent nor below it),
    // with the new parent (empty: the top level).
    bool folderDropTarget(const std::string& folder, int row, std::string& newParent) const;
    // Keeps the navigation's drop highlight under the pointer while folders
    // or documents are dragged; every event of every window passes here.
    void updateDropTarget(AppWindow* window, const GuiEvent& event);
    // A folder or list rows dropped in the main window (the toolkit's drop
    // command); false for a drag from anywhere else.
    bool dropDragged(GuiObject* target, GuiObject* source, long payload);

    // ---- filing (organiser_filing.cpp)
    void askFileInFolder();
    // Files one document into the folder; `move` takes it out of the folder
    // the list shows.
    void fileDocument(const std::string& id, const std::string& folder, bool move);
    // Files each document; one list rebuild for all of them. The number
    // filed; `leftInShown` gets how many of them a move left in the shown
    // folder as well (their removal failed).
    size_t fileDocuments(const std::vector<std::string>& ids, const std::string& folder, bool move,
                         size_t* leftInShown = nullptr);
    void unfileDocument();

    // ---- renaming and the trash (organiser_trash.cpp)
    void askRename();
    // A plain document gets the title as given (its open window takes it);
    // a design its name, a form keeping the old one as an alias.
    void renameDocument(const std::string& id, const std::string& title);
    // The selected documents and their live responses into the trash.
    void deleteDocument();
    // The selected trashed documents and the responses trashed with them.
    void restoreDocument();
    // Asks before deleting for good the whole trash or the selected trashed
    // documents with their trashed responses.
    void askPurge(bool wholeTrash);
    void purgeNow(const std::vector<std::string>& ids);

    // ---- context menus (context_menus.cpp)
    // The menu of the widget the request came from; at most one opens.
    void openContextMenu(AppWindow* window, GuiObject* target);
    // What the last menu was opened on: the navigation row's folder (empty
    // for none), the editor's image or attachment (its object text, empty
    // for none) and the editor's window.
    const std::string& folderInQuestion() const { return folderInQuestion_; }
    const std::string& objectInQuestion() const { return objectInQuestion_; }
    AppWindow* contextWindow() const { return contextWindow_; }

private:
    friend class MainWindowTestAccess;

    // The documents a selection command acts on: the list's selected rows,
    // in selection order, as document id and title.
    struct Row {
        std::string id;
        std::string title;
        bool deleted = false;
    };
    std::vector<Row> selectedRows();
    bool isDesign(const std::string& id);
    void renameDesign(const std::string& id, const std::string& title);
    void editorMenu(AppWindow* window, GuiObject* editor, bool withEditItems);

    WindowHost& host_;
    LiveDocuments& live_;
    DesignCatalogue& designs_;
    NavigationPane& navigation_;
    DocumentListPane& list_;
    PreviewPane& preview_;
    DocumentWindows& documents_;

    std::string folderInQuestion_;
    std::string objectInQuestion_;
    AppWindow* contextWindow_ = nullptr;
};
