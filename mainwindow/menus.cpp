// The main menu bar and the main tool bar.
#include "gui/menu.h"
#include "gui/tool_bar.h"
#include "mainwindow/main_window.h"

namespace {

// Builds the main menu bar and tool bar, with the menus coming from one constant table.
// createMenuBar walks the table once, makes a menu for each top entry and an item for each command
// under it, and hangs them on the main window's root. Both bars refer to actions only by command
// id, so a menu entry and a tool with the same id ask for the same thing. While walking, it also
// hands one item to the preview and one whole menu to the designs, found by command id and by menu
// name. The main window and its root must exist before either method runs.
struct MenuEntry {
    Command id;
    const char* caption;
    const char* name;
};

// The caption goes to the menu bar and carries the & mark; the title is the same word without it
// and goes to the menu itself. The name is what code compares, so it stays put when the German
// texts change.
struct TopMenuSpec {
    const char* caption;
    const char* title;
    const char* name;
    int minWidth;
    std::vector<MenuEntry> items;
};

// The table is built on the first call and kept until the program ends. Callers get a reference,
// so walking it copies nothing.
const std::vector<TopMenuSpec>& MainMenus() {
    static const std::vector<TopMenuSpec> menus = {
        {"&Datei", "Datei", "file", 120, {{CmdQuit, "&Beenden", "file_quit"}}},
        {"D&okument",
         "Dokument",
         "document",
         260,
         {{CmdNewDocument, "&Neu\tStrg+N", "document_new"},
          {CmdResponse, "An&twort\tStrg+Umschalt+A", "document_new_response"},
          {CmdOpenDocument, "Ö&ffnen\tEnter", "document_open"},
          {CmdRename, "&Umbenennen\tF2", "document_rename"},
          {CmdDuplicate, "Kop&ie erstellen\tStrg+D", "document_duplicate"},
          {CmdEncrypt, "&Verschlüsseln ...", "document_encrypt"},
          {CmdNewValue, "Neuen &Wert vergeben", "document_new_value"},
          {CmdDelete, "In den &Papierkorb\tEntf", "document_delete"},
          {CmdRestore, "&Wiederherstellen", "document_restore"},
          {CmdPurge, "En&dgültig löschen ...", "document_purge"},
          {CmdResolveConflict, "Konflikt &lösen ...", "document_resolve"},
          {CmdDocumentInfo, "Infor&mationen ...\tAlt+Enter", "document_info"},
          {CmdFileInFolder, "In &Ordner ablegen ...", "document_file"},
          {CmdUnfile, "&Aus Ordner nehmen", "document_unfile"},
          {CmdMarkRead, "Als gel&esen markieren", "document_mark_read"},
          {CmdMarkUnread, "Als ungelesen &markieren", "document_mark_unread"},
          {CmdMarkAllRead, "Alle als gelesen mar&kieren", "document_mark_all_read"}}},
        {"&Ansicht",
         "Ansicht",
         "view",
         220,
         {{CmdSearch, "&Suchen ...\tStrg+F", "view_search"}, {CmdFitImages, "Bilder &einpassen", "view_fit_images"}}},
        {"Date&nbank",
         "Datenbank",
         "database",
         260,
         {{CmdNewKb, "&Neue Datenbank ...", "database_new"},
          {CmdOpenKb, "Ö&ffnen ...", "database_open"},
          {CmdNewReplica, "Neue Re&plik ...", "database_new_replica"},
          {CmdReplicate, "&Replizieren\tStrg+R", "database_replicate"},
          {CmdReplicateAll, "&Alle replizieren", "database_replicate_all"},
          {CmdKbInfo, "&Informationen ...", "database_info"},
          {CmdEmptyTrash, "&Papierkorb leeren ...", "database_empty_trash"},
          {CmdArchive, "Arc&hivieren ...", "database_archive"},
          {CmdNewForm, "Neue &Maske ...", "database_new_form"},
          {CmdNewView, "Neue A&nsicht ...", "database_new_view"},
          {CmdRenameKb, "&Umbenennen ...", "database_rename"},
          {CmdCopyKb, "&Kopieren ...", "database_copy"},
          {CmdDeleteKb, "&Löschen ...", "database_delete"}}},
        {"E&xtras",
         "Extras",
         "extras",
         260,
         {{CmdIdentity, "&ID ...", "extras_identity"},
          {CmdGrants, "&Freigaben ...", "extras_grants"},
          {CmdReplicationLog, "Replikations&protokoll ...", "extras_replication_log"}}},
        {"&Hilfe", "Hilfe", "help", 220, {{CmdAbout, "Ü&ber Tavri", "help_about"}}},
    };
    return menus;
}

}  // namespace

void MainWindow::createMenuBar() {
    menuBar_ = new GuiMenuBar(nullptr, -1, SDL_Color{192, 192, 192, 255}, "MenuBar", GuiDefaultFont);
    menuBar_->name = "MenuBar";
    mainWindow()->root->addChild(menuBar_);
    for (const TopMenuSpec& spec : MainMenus()) {
        auto* menu =
            new GuiMenu(nullptr, -1, 0, 0, spec.minWidth, 0, SDL_Color{255, 255, 255, 255}, spec.title, GuiDefaultFont);
        menu->keep = true;
        menu->name = spec.name;
        for (const MenuEntry& entry : spec.items) {
            // addItem returns the item, which is used for the name and for the handover below. The
            // caption holds the shortcut text after a tab.
            GuiMenuItem* item = menu->addItem(new GuiMenuItem(entry.id, entry.caption));
            item->name = entry.name;
            // Found by command id, so the entry may move within the table or to another menu
            // without a change here.
            if (entry.id == CmdFitImages) preview_.setFitImagesItem(item);
        }
        // Compared as a string because spec.name is a bare pointer. If the table's "document" were
        // renamed, no menu would match and designs_ would get none. This comes after the loop, so
        // the menu already holds its fixed entries when it is handed over.
        if (std::string(spec.name) == "document") designs_.setFormMenu(menu);
        menuBar_->addTopMenu(spec.caption, menu);
    }
}

// The tools reuse the ids of the menu table; a new tool needs a Command id but no entry in that
// table.
void MainWindow::createToolBar() {
    toolBar_ = new GuiToolBar(nullptr, -1, 0, 0, 1024, 30, SDL_Color{192, 192, 192, 255}, GuiDefaultFont);
    mainWindow()->root->addChild(toolBar_);
    toolBar_->name = "toolbar";
    toolBar_->setShowLabels(true);
    toolBar_->addTool(CmdNewKb, "Neue Datenbank", "", "Neue Datenbank anlegen", "tool_new_kb");
    toolBar_->addTool(CmdOpenKb, "Öffnen", "", "Datenbank öffnen", "tool_open_kb");
    toolBar_->addSeparator();
    // The shortcut in the hint is plain text, written a second time in the menu table; change both
    // together.
    toolBar_->addTool(CmdNewDocument, "Neues Dokument", "", "Neues Dokument (Strg+N)", "tool_new_document");
}
