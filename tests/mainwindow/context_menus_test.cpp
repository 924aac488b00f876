// The context menus on the organising fixture: which menu opens over which
// widget and row, with which items, and what a folder item acts on.
#include <SDL.h>

#include "controls/input_box.h"
#include "controls/label.h"
#include "controls/tree_list.h"
#include "editor/rich_text_editor.h"
#include "gui/menu.h"
#include "tests/mainwindow/main_window_test_access.h"
#include "tests/mainwindow/organise_fixture_support.h"

using A = MainWindowTestAccess;

namespace {

// Asks for context menus along two paths and compares the item names in order. Tree rows get a
// real right click sent through the window, while lists and editors are asked about by a direct
// call with the point stored beforehand. Both paths first close whatever menu is open, so an
// answer belongs to the latest request. The tests also check what the menu remembers, the folder
// or object in question, because the commands run later use it. Window, fixture and driver come
// from the base class.
class ContextMenusTest : public OrganiseTestBase {
protected:
    ContextMenusTest() : OrganiseTestBase("context_menus") {}

    // A right click released over the row of the navigation tree.
    std::vector<std::string> menuOnTreeRow(int index, std::string* name = nullptr) {
        closeMenus();
        const GuiTreeListCtrl* tree = A::navigationTree(*window);
        // The height adds up from the top of the tree: header, then whole rows, then 5 pixels to
        // land inside the row rather than on its edge. For displayed row 2 and a row height of 20
        // that is 45 pixels below the header.
        const int x = tree->x + 40, y = tree->y + tree->headerHeight() + tree->rowOfItem(index) * tree->rowHeight + 5;
        window->send(MouseButton(window->mainId(), SDL_MOUSEBUTTONDOWN, x, y, SDL_BUTTON_RIGHT));
        window->send(MouseButton(window->mainId(), SDL_MOUSEBUTTONUP, x, y, SDL_BUTTON_RIGHT));
        window->drain();
        return openMenuItems(name);
    }
    // The menu asked for over a widget at a point of the window.
    std::vector<std::string> menuAt(AppWindow* app, GuiObject* target, int x, int y, std::string* name = nullptr) {
        closeMenus();
        // The call below takes only the window and the widget, so the point has to be in the root
        // before it.
        app->root->contextMenuX = x;
        app->root->contextMenuY = y;
        A::organiser(*window).openContextMenu(app, target);
        std::vector<std::string> names;
        // No popup means an empty list, and the caller's name then keeps its earlier value.
        if (app->root->popups.empty()) return names;
        auto* menu = dynamic_cast<GuiMenu*>(app->root->popups.back());
        if (name) *name = menu->name;
        for (const GuiMenuItem* item : menu->items) names.push_back(item->name);
        return names;
    }
    void closeMenus() {
        // Goes through all windows, since a menu may have been opened over a document window as
        // well as the main one.
        for (const auto& [id, app] : window->windows) app->root->closeAllPopups(false);
        window->drain();
    }
    // A point of the editor over an image or attachment; false when none is shown.
    static bool objectPoint(RichTextEditor* editor, int& x, int& y) {
        // The search needs current positions, so a stale layout is redone first.
        if (editor->layoutDirty) editor->layOut();
        // The loop counters are the caller's x and y, so on a hit they already hold the point.
        // After a miss they lie outside the editor and must not be used. The search steps 4 pixels
        // at a time, so anything smaller can slip through.
        for (y = editor->y; y < editor->y + editor->h; y += 4)
            for (x = editor->x; x < editor->x + editor->w; x += 4)
                if (!editor->objectAt(x, y).empty()) return true;
        return false;
    }
};

TEST_F(ContextMenusTest, TheDocumentListOffersItsItemsAndUnfileOnlyInAFolder) {
    const std::vector<std::string> items{
        "documents_open",      "documents_new",         "documents_new_response", "documents_rename",
        "documents_duplicate", "documents_encrypt",     "documents_new_value",    "documents_copy_link",
        "documents_copy",      "documents_paste",       "documents_delete",       "documents_restore",
        "documents_purge",     "documents_archive",     "documents_resolve",      "documents_info",
        "documents_file",      "documents_mark_read",   "documents_mark_unread",  "documents_mark_all_read",
        "documents_unsorted",  "documents_reset_widths"};
    GuiTreeListCtrl* list = A::documentList(*window);
    std::string name;
    EXPECT_EQ(menuAt(MainAppWindow, list, list->x + 20, list->y + 5, &name), items);
    EXPECT_EQ(name, "documents_menu");
    ChooseNavigationItem(*window, A::folderItems(*window)[fixture.alt]);
    std::vector<std::string> inFolder = items;
    // The extra item belongs just before the last one, between documents_unsorted and
    // documents_reset_widths; 22 items become 23.
    inFolder.insert(inFolder.end() - 1, "documents_unfile");
    EXPECT_EQ(menuAt(MainAppWindow, list, list->x + 20, list->y + 5), inFolder);
    // The menu from the last request is still open, and a frame has to be drawn before the picture
    // can show it.
    GuiEngine::requestFrame();
    window->runPass();
    SaveScreenshot(MainAppWindow->renderer, MainAppWindow->w, MainAppWindow->h, "organise_documents_menu");
    EXPECT_EQ(inFolder.size(), 23u);
}

TEST_F(ContextMenusTest, TheNavigationOffersFolderItemsOnFoldersAndEmptyingOnTheTrash) {
    std::string name;
    EXPECT_EQ(menuOnTreeRow(itemRow(NavItem::FoldersRoot), &name), std::vector<std::string>{"folders_new"});
    EXPECT_EQ(name, "folders_menu");
    EXPECT_EQ(A::organiser(*window).folderInQuestion(), "");
    EXPECT_EQ(menuOnTreeRow(folderRow(fixture.alt)),
              (std::vector<std::string>{"folders_new", "folders_new_sub", "folders_rename", "folders_delete"}));
    EXPECT_EQ(A::organiser(*window).folderInQuestion(), fixture.alt);
    EXPECT_EQ(menuOnTreeRow(itemRow(NavItem::Trash), &name), std::vector<std::string>{"trash_empty"});
    EXPECT_EQ(name, "trash_menu");
    EXPECT_EQ(menuOnTreeRow(itemRow(NavItem::AllDocuments)), std::vector<std::string>{});
    EXPECT_EQ(menuOnTreeRow(itemRow(NavItem::ViewsRoot)), std::vector<std::string>{});

    // The folder items act on the row the menu was opened on, not on the selection.
    menuOnTreeRow(folderRow(fixture.alt));
    // The menu is gone before the command runs, so the name "Alt" in the dialog shows that the
    // folder in question outlives its menu.
    closeMenus();
    command(CmdRenameFolder);
    EXPECT_EQ(dynamic_cast<GuiInputDialog*>(A::pendingDialog(*window))->getValue(), "Alt");
    ASSERT_TRUE(driver->answer(ModalResult::Cancel));

    // Without a knowledge base the navigation opens nothing.
    A::closeKnowledgeBase(*window);
    EXPECT_EQ(menuOnTreeRow(itemRow(NavItem::FoldersRoot)), std::vector<std::string>{});
}

TEST_F(ContextMenusTest, EditorsOfferTheirObjectsAndADocumentsEditorTheEditItems) {
    DocumentWindows::OpenDocument* doc = driver->openStored(BrowseUuid(1));
    ASSERT_NE(doc, nullptr);
    int x = 0, y = 0;
    ASSERT_TRUE(objectPoint(doc->editor, x, y));
    std::string name;
    EXPECT_EQ(menuAt(doc->window, doc->editor, x, y, &name),
              (std::vector<std::string>{"editor_open", "editor_save_as", "editor_cut", "editor_copy", "editor_paste"}));
    EXPECT_EQ(name, "editor_menu");
    EXPECT_FALSE(A::media(*window).objectInQuestion().empty());
    // A point 8 pixels inside the corner hits text, not an object. It also has to clear the object
    // remembered from the request before.
    EXPECT_EQ(menuAt(doc->window, doc->editor, doc->editor->x + 8, doc->editor->y + 8),
              (std::vector<std::string>{"editor_cut", "editor_copy", "editor_paste"}));
    EXPECT_EQ(A::media(*window).objectInQuestion(), "");
    A::documents(*window).closeAllWindows();

    // The preview: the object's items only, and nothing over plain text.
    SelectDocument(*window, BrowseUuid(1));
    // The preview is brought up to date before its editor is fetched, and the pointer is checked
    // before the search uses it.
    A::preview(*window).syncPreview();
    window->drain();
    RichTextEditor* preview = A::preview(*window).editor();
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(objectPoint(preview, x, y));
    EXPECT_EQ(menuAt(MainAppWindow, preview, x, y), (std::vector<std::string>{"editor_open", "editor_save_as"}));
    EXPECT_EQ(menuAt(MainAppWindow, preview, preview->x + 8, preview->y + 8), std::vector<std::string>{});
}

}  // namespace
