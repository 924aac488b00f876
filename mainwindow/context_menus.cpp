// The context menus: of the document list, of the folders and the trash in
// the navigation, and of the editors (a document's and the preview's). Each
// menu is made for one opening and destroyed by the toolkit when it closes;
// its items send the commands the menus of the menu bar send.
#include <SDL.h>

#include "controls/tree_list.h"
#include "editor/rich_text_editor.h"
#include "gui/engine.h"
#include "gui/menu.h"
#include "gui/window.h"
#include "mainwindow/document_list_pane.h"
#include "mainwindow/document_windows.h"
#include "mainwindow/navigation_pane.h"
#include "mainwindow/organiser.h"
#include "mainwindow/preview_pane.h"
#include "mainwindow/window_helpers.h"
#include "mainwindow/window_host.h"
#include "mainwindow/window_ids.h"
#include "richtext/kbd_conversion.h"

namespace {

// One menu item. Both texts are plain pointers that the entry does not own, so they must outlive
// the building of the menu; string literals do.
struct Entry {
    Command id;
    const char* caption;
    const char* name;
};

// Returns the menu filled but not yet shown; the caller places it with openAt. The given width is
// a minimum.
GuiMenu* NewContextMenu(const char* title, const char* name, int minWidth, const std::vector<Entry>& entries) {
    auto* menu = new GuiMenu(nullptr, -1, 0, 0, minWidth, 0, SDL_Color{255, 255, 255, 255}, title, GuiDefaultFont);
    menu->name = name;
    for (const Entry& entry : entries) menu->addItem(new GuiMenuItem(entry.id, entry.caption))->name = entry.name;
    return menu;
}

}  // namespace

// Picks the menu by window and widget under the pointer: the document list, the navigation, a
// document's editor or the preview. Elsewhere no menu opens.
void Organiser::openContextMenu(AppWindow* window, GuiObject* target) {
    // Cleared before every early return, because handleWidgetCommand reads the object after this
    // call whichever menu was opened, if any.
    objectInQuestion_.clear();
    if (!window || !window->root) return;
    GuiWindow* root = window->root;
    const int px = root->contextMenuX, py = root->contextMenuY;

    if (window == MainAppWindow && Within(target, list_.list())) {
        // The entries do not depend on the selection. One that needs a document and finds none is
        // answered by WhyNothingToDo with a status text instead of being hidden.
        std::vector<Entry> entries{
            {CmdOpenDocument, "Ö&ffnen", "documents_open"},
            {CmdNewDocument, "&Neues Dokument", "documents_new"},
            {CmdResponse, "An&twort\tStrg+Umschalt+A", "documents_new_response"},
            {CmdRename, "&Umbenennen", "documents_rename"},
            {CmdDuplicate, "Kop&ie erstellen\tStrg+D", "documents_duplicate"},
            {CmdEncrypt, "&Verschlüsseln ...", "documents_encrypt"},
            {CmdNewValue, "Neuen &Wert vergeben", "documents_new_value"},
            {CmdCopyLink, "&Link kopieren", "documents_copy_link"},
            {CmdCopyDocuments, "&Kopieren\tStrg+C", "documents_copy"},
            {CmdPasteDocuments, "E&infügen\tStrg+V", "documents_paste"},
            {CmdDelete, "In den &Papierkorb", "documents_delete"},
            {CmdRestore, "&Wiederherstellen", "documents_restore"},
            {CmdPurge, "En&dgültig löschen ...", "documents_purge"},
            {CmdArchive, "Arc&hivieren ...", "documents_archive"},
            {CmdResolveConflict, "Konflikt &lösen ...", "documents_resolve"},
            {CmdDocumentInfo, "Infor&mationen ...\tAlt+Enter", "documents_info"},
            {CmdFileInFolder, "In &Ordner ablegen ...", "documents_file"},
            {CmdMarkRead, "Als gel&esen markieren", "documents_mark_read"},
            {CmdMarkUnread, "Als ungelesen &markieren", "documents_mark_unread"},
            {CmdMarkAllRead, "Alle als gelesen mar&kieren", "documents_mark_all_read"},
            {CmdUnsorted, "&Sortierung aufheben", "documents_unsorted"},
        };
        // Taking a document out of a folder makes sense only while the list shows one, so this
        // entry is added on demand. The widths entry is pushed after it to stay last in both
        // cases.
        if (!navigation_.shownFolder().empty())
            entries.push_back({CmdUnfile, "&Aus Ordner nehmen", "documents_unfile"});
        entries.push_back({CmdResetWidths, "Spaltenbreiten &zurücksetzen", "documents_reset_widths"});
        NewContextMenu("Dokumente", "documents_menu", 220, entries)->openAt(root, px, py);
        return;
    }

    GuiTreeListCtrl* tree = navigation_.tree();
    if (window == MainAppWindow && Within(target, tree)) {
        if (!host_.knowledgeBase()) return;
        const int row = tree->itemAt(px, py);
        const GuiTreeListCtrl::Item* item = row >= 0 ? tree->getItem(row) : nullptr;
        // A click beside the rows opens no menu. The folder is cleared all the same, so that a
        // later folder command does not act on the one from an earlier menu; the trash below does
        // this for the same reason.
        if (!item) {
            folderInQuestion_.clear();
            return;
        }
        if (item->id == NavItem::Trash) {
            folderInQuestion_.clear();
            NewContextMenu("Papierkorb", "trash_menu", 220, {{CmdEmptyTrash, "Papierkorb &leeren ...", "trash_empty"}})
                ->openAt(root, px, py);
            return;
        }
        folderInQuestion_ = navigation_.folderOfNavigationItem(row);
        // An empty folder id is expected on the root of the folders, where a new folder can be
        // made. On other rows it means the row is no folder, and no menu opens.
        if (item->id != NavItem::FoldersRoot && folderInQuestion_.empty()) return;
        std::vector<Entry> entries{{CmdNewFolder, "&Neuer Ordner ...", "folders_new"}};
        // The root gets one entry, a folder four: renaming, deleting and adding a subfolder need a
        // folder to act on.
        if (!folderInQuestion_.empty()) {
            entries.push_back({CmdNewSubfolder, "Neuer &Unterordner ...", "folders_new_sub"});
            entries.push_back({CmdRenameFolder, "U&mbenennen ...\tF2", "folders_rename"});
            entries.push_back({CmdDeleteFolder, "&Löschen ...\tEntf", "folders_delete"});
        }
        NewContextMenu("Ordner", "folders_menu", 220, entries)->openAt(root, px, py);
        return;
    }

    if (DocumentWindows::OpenDocument* doc = documents_.documentOf(window)) {
        // The widget must be the editor itself, not merely lie within it, because editorMenu casts
        // the target to RichTextEditor without a check. The same holds for the preview below.
        if (doc->editor && target == doc->editor) editorMenu(window, doc->editor, true);
        return;
    }
    if (window == MainAppWindow && preview_.editor() && target == preview_.editor())
        editorMenu(window, preview_.editor(), false);
}

// Serves both kinds of editor; withEditItems is false for the preview, which gets no cut, copy or
// paste.
void Organiser::editorMenu(AppWindow* window, GuiObject* editor, bool withEditItems) {
    GuiWindow* root = window->root;
    const int px = root->contextMenuX, py = root->contextMenuY;
    objectInQuestion_ = static_cast<RichTextEditor*>(editor)->objectAt(px, py);
    KbdBlock media;
    // Only whether the conversion succeeds counts here; the block itself is not used. An object
    // that yields no media is forgotten, so it gets no open or save entry and is not passed on to
    // the object commands.
    if (!objectInQuestion_.empty() && !RtObjectMedia(objectInQuestion_, media)) objectInQuestion_.clear();
    std::vector<Entry> entries;
    if (!objectInQuestion_.empty()) {
        entries.push_back({CmdObjectOpen, "Ö&ffnen", "editor_open"});
        entries.push_back({CmdObjectSaveAs, "&Speichern unter ...", "editor_save_as"});
    }
    if (withEditItems) {
        entries.push_back({CmdCut, "&Ausschneiden", "editor_cut"});
        entries.push_back({CmdCopy, "&Kopieren", "editor_copy"});
        entries.push_back({CmdPaste, "&Einfügen", "editor_paste"});
    }
    // Happens in the preview when no media object lies under the pointer. A document's editor has
    // at least its three edit entries, and five over an object.
    if (entries.empty()) return;
    NewContextMenu("Editor", "editor_menu", 240, entries)->openAt(root, px, py);
}
