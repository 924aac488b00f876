// The main menu bar and the main tool bar.
#include "gui/menu.h"
#include "gui/tool_bar.h"
#include "mainwindow/main_window.h"

namespace {

struct MenuEntry {
    int id;
    const char* caption;
    const char* name;
};

struct TopMenuSpec {
    const char* caption;
    const char* title;
    const char* name;
    int minWidth;
    std::vector<MenuEntry> items;
};

const std::vector<TopMenuSpec>& MainMenus() {
    static const std::vector<TopMenuSpec> menus = {
        {"&Datei", "Datei", "file", 120, {{511, "&Beenden", "file_quit"}}},
        {"D&okument",
         "Dokument",
         "document",
         260,
         {{513, "&Neu\tStrg+N", "document_new"},
          {534, "An&twort\tStrg+Umschalt+A", "document_new_response"},
          {519, "Ö&ffnen\tEnter", "document_open"},
          {515, "&Umbenennen\tF2", "document_rename"},
          {528, "Kop&ie erstellen\tStrg+D", "document_duplicate"},
          {529, "&Verschlüsseln ...", "document_encrypt"},
          {530, "Neuen &Wert vergeben", "document_new_value"},
          {516, "In den &Papierkorb\tEntf", "document_delete"},
          {517, "&Wiederherstellen", "document_restore"},
          {527, "En&dgültig löschen ...", "document_purge"},
          {526, "Konflikt &lösen ...", "document_resolve"},
          {520, "Infor&mationen ...\tAlt+Enter", "document_info"},
          {521, "In &Ordner ablegen ...", "document_file"},
          {522, "&Aus Ordner nehmen", "document_unfile"},
          {523, "Als gel&esen markieren", "document_mark_read"},
          {524, "Als ungelesen &markieren", "document_mark_unread"},
          {525, "Alle als gelesen mar&kieren", "document_mark_all_read"}}},
        {"&Ansicht",
         "Ansicht",
         "view",
         220,
         {{2562, "&Suchen ...\tStrg+F", "view_search"}, {2561, "Bilder &einpassen", "view_fit_images"}}},
        {"Date&nbank",
         "Datenbank",
         "database",
         260,
         {{257, "&Neue Datenbank ...", "database_new"},
          {258, "Ö&ffnen ...", "database_open"},
          {264, "Neue Re&plik ...", "database_new_replica"},
          {260, "&Replizieren\tStrg+R", "database_replicate"},
          {268, "&Alle replizieren", "database_replicate_all"},
          {269, "&Informationen ...", "database_info"},
          {272, "&Papierkorb leeren ...", "database_empty_trash"},
          {275, "Arc&hivieren ...", "database_archive"},
          {273, "Neue &Maske ...", "database_new_form"},
          {274, "Neue A&nsicht ...", "database_new_view"},
          {266, "&Umbenennen ...", "database_rename"},
          {271, "&Kopieren ...", "database_copy"},
          {270, "&Löschen ...", "database_delete"}}},
        {"E&xtras",
         "Extras",
         "extras",
         260,
         {{2049, "&ID ...", "extras_identity"},
          {2050, "&Freigaben ...", "extras_grants"},
          {2051, "Replikations&protokoll ...", "extras_replication_log"}}},
        {"&Hilfe", "Hilfe", "help", 220, {{2305, "Ü&ber Tavri", "help_about"}}},
    };
    return menus;
}

}  // namespace

void MainWindow::createMenuBar() {
    menuBar = new GuiMenuBar(nullptr, -1, SDL_Color{192, 192, 192, 255}, "MenuBar", GuiDefaultFont);
    menuBar->name = "MenuBar";
    MainAppWindow->root->addChild(menuBar);
    for (const TopMenuSpec& spec : MainMenus()) {
        auto* menu =
            new GuiMenu(nullptr, -1, 0, 0, spec.minWidth, 0, SDL_Color{255, 255, 255, 255}, spec.title, GuiDefaultFont);
        menu->keep = true;
        menu->name = spec.name;
        for (const MenuEntry& entry : spec.items) {
            GuiMenuItem* item = menu->addItem(new GuiMenuItem(entry.id, entry.caption));
            item->name = entry.name;
            if (entry.id == CmdFitImages) {
                item->checkable = true;
                item->checked = fitPreviewImage;
                fitImagesItem = item;
            }
        }
        if (std::string(spec.name) == "document") newFormMenu = menu;
        menuBar->addTopMenu(spec.caption, menu);
    }
}

void MainWindow::createToolBar() {
    toolBar = new GuiToolBar(nullptr, -1, 0, 0, 1024, 30, SDL_Color{192, 192, 192, 255}, GuiDefaultFont);
    MainAppWindow->root->addChild(toolBar);
    toolBar->name = "toolbar";
    toolBar->setShowLabels(true);
    toolBar->addTool(CmdNewKb, "Neue Datenbank", "", "Neue Datenbank anlegen", "tool_new_kb");
    toolBar->addTool(CmdOpenKb, "Öffnen", "", "Datenbank öffnen", "tool_open_kb");
    toolBar->addSeparator();
    toolBar->addTool(CmdNewDocument, "Neues Dokument", "", "Neues Dokument (Strg+N)", "tool_new_document");
}
