// The navigation pane on the browsing fixture: items and their order, the
// count runs per counts mode, counts derived from one read against the
// store's own per-view and per-folder lists, and what survives a rebuild.
#include <gtest/gtest.h>

#include <algorithm>

#include "controls/status_bar.h"
#include "controls/tree_list.h"
#include "tests/mainwindow/browse_fixture_support.h"
#include "tests/mainwindow/main_window_test_access.h"

using A = MainWindowTestAccess;

namespace {

class BrowsingNavigationTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GuiTestEnvironment(); }
    void SetUp() override {
        ASSERT_TRUE(MakeBrowseKnowledgeBase("browse_navigation", fixture));
        window = OpenBrowseWindow(fixture);
    }
    void TearDown() override { window.reset(); }

    std::vector<std::pair<int, std::string>> items() const {
        std::vector<std::pair<int, std::string>> out;
        const GuiTreeListCtrl* tree = A::navigationTree(*window);
        for (int i = 0; i < tree->itemCount(); ++i) out.emplace_back(tree->getItem(i)->id, tree->getDisplayText(i, 0));
        return out;
    }
    std::string folderUuid(const std::string& path) const { return BrowseFolderUuid(*window, path); }

    BrowseFixture fixture;
    // Before the window: opening already rebuilds and logs the counts.
    LogLines log;
    std::unique_ptr<RecordingMainWindow> window;
};

TEST_F(BrowsingNavigationTest, ShowsViewsInOrderWithCountsAndLogsThemOnce) {
    A::refreshList(*window);
    std::vector<std::pair<int, std::string>> expected{
        {0, "Ansichten"},         {1, "Alle Dokumente (3/9)"},
        {2, "Nach Tag (3/9)"},    {3, "Nach Datum (3/9)"},
        {4, "Favoriten (1)"},     {5, "Unverknüpfte Dokumente (1/7)"},
        {8, "Ohne Ordner (3/6)"}, {6, "Papierkorb (1)"},
        {7, "Konflikte (1/1)"},   {10, "Doppelte Werte (1/1)"},
        {9, "Design (3)"},        {100, "Ordner"},
        {1000, "Privat"},         {1001, "Projekte (1)"},
        {1002, "2024 (2)"},
    };
    EXPECT_EQ(items(), expected);
    EXPECT_EQ(log.starting("Anzahl: "),
              std::vector<std::string>{
                  "Anzahl: Alle Dokumente 3/9, Nach Tag 3/9, Nach Datum 3/9, Favoriten 1, "
                  "Unverknüpfte Dokumente 1/7, Ohne Ordner 3/6, Papierkorb 1, Konflikte 1/1, Doppelte Werte 1/1, "
                  "Design 3, Privat 0, Projekte 1, Projekte/2024 2"});
    A::refreshList(*window);
    EXPECT_EQ(log.starting("Anzahl: ").size(), 1u) << "an unchanged count is not logged again";
    EXPECT_EQ(A::statusBar(*window)->getText(0), "Stöbern: 9 Dokumente");

    // The unread count is drawn in its own colour.
    const GuiTreeListCtrl* tree = A::navigationTree(*window);
    const auto& runs = tree->getCellRuns(1, 0);
    ASSERT_EQ(runs.size(), 5u);
    EXPECT_EQ(runs[1].text, "3");
    EXPECT_EQ(runs[1].colour.r, A::unreadColor(*window).r);
    EXPECT_FALSE(runs[1].bold);

    // Empty, "Doppelte Werte" goes; as the current item it would stay. The
    // repeated value is changed in the store, and the finding dropped.
    std::string err, revision;
    KbdDocument document;
    KbDocumentInfo info;
    ASSERT_TRUE(A::kb(*window)->loadDocument(BrowseUuid(9), document, info, err)) << err;
    for (KbdField& field : document.fields)
        if (field.name == "Nummer") field.values = {"T-2"};
    ASSERT_TRUE(A::kb(*window)->saveDocument(info.revision, document, revision, err)) << err;
    A::duplicates(*window).clear();
    A::refreshList(*window);
    EXPECT_EQ(NavigationText(*window, 10), "");
    A::navigationItem(*window) = 10;
    A::navigation(*window).refreshFolders();
    EXPECT_EQ(NavigationText(*window, 10), "Doppelte Werte");
}

TEST_F(BrowsingNavigationTest, CountsModesShowTheirNumbers) {
    struct Case {
        int mode;
        std::string all, favourites, folder2024;
    } cases[] = {
        {3, "Alle Dokumente (3/9)", "Favoriten (1)", "2024 (2)"},
        {1, "Alle Dokumente (9)", "Favoriten (1)", "2024 (2)"},
        {2, "Alle Dokumente (3)", "Favoriten", "2024"},
        {0, "Alle Dokumente", "Favoriten", "2024"},
    };
    for (const Case& c : cases) {
        A::countsMode(*window) = c.mode;
        A::navigation(*window).refreshFolders();
        EXPECT_EQ(NavigationText(*window, 1), c.all) << c.mode;
        EXPECT_EQ(NavigationText(*window, 4), c.favourites) << c.mode;
        EXPECT_EQ(NavigationText(*window, 1002), c.folder2024) << c.mode;
    }
}

// The navigation counts every view and folder from one read of all
// documents; the lists must be the ones the store gives item by item.
TEST_F(BrowsingNavigationTest, DerivedListsEqualTheStoresOwnLists) {
    KnowledgeBase& kb = *A::kb(*window);
    auto uuids = [](const std::vector<KbDocumentInfo>& list) {
        std::vector<std::string> out;
        for (const KbDocumentInfo& d : list) out.push_back(d.uuid);
        return out;
    };
    for (KnowledgeBase::View view :
         {KnowledgeBase::View::All, KnowledgeBase::View::Favorites, KnowledgeBase::View::Unlinked,
          KnowledgeBase::View::Trash, KnowledgeBase::View::Conflicts, KnowledgeBase::View::Designs})
        EXPECT_EQ(uuids(A::live(*window).viewList(view)), uuids(kb.documents(view))) << static_cast<int>(view);
    // The store's unfiled list still holds the response whose parent is
    // filed; the window's drops it.
    std::vector<std::string> unfiled = uuids(kb.documents(KnowledgeBase::View::Unfiled));
    std::erase(unfiled, BrowseUuid(7));
    EXPECT_EQ(uuids(A::live(*window).viewList(KnowledgeBase::View::Unfiled)), unfiled);
    for (const KbFolder& f : A::navigation(*window).folders()) {
        std::vector<std::string> direct = uuids(kb.documentsInFolder(f.uuid));
        std::vector<std::string> listed = uuids(A::live(*window).folderDocuments(f.uuid));
        if (A::navigation(*window).folderPath(f.uuid) == "Projekte/2024")
            direct.push_back(BrowseUuid(7));  // the response it takes along
        EXPECT_EQ(listed, direct) << A::navigation(*window).folderPath(f.uuid);
    }

    // The only link taken out by a save: the next rebuild reads the changed
    // rows alone, and both ends of the link are unlinked now.
    std::string err, revision;
    KbdDocument document;
    KbDocumentInfo info;
    ASSERT_TRUE(kb.loadDocument(BrowseUuid(2), document, info, err)) << err;
    document.body.clear();
    ASSERT_TRUE(kb.saveDocument(info.revision, document, revision, err)) << err;
    ASSERT_TRUE(kb.markRead({BrowseUuid(2)}, false, err)) << err;  // unread as before, for the counts below
    A::refreshList(*window);
    EXPECT_TRUE(A::live(*window).lastReadIncremental());
    const std::vector<std::string> unlinked = uuids(kb.documents(KnowledgeBase::View::Unlinked));
    EXPECT_EQ(uuids(A::live(*window).viewList(KnowledgeBase::View::Unlinked)), unlinked);
    EXPECT_EQ(unlinked.size(), 9u);

    // A new filing reaches the counts at the next rebuild.
    ASSERT_TRUE(kb.addToFolder(folderUuid("Privat"), BrowseUuid(2), err)) << err;
    A::refreshList(*window);
    EXPECT_EQ(NavigationText(*window, 1000), "Privat (1/1)");
    EXPECT_EQ(NavigationText(*window, 8), "Ohne Ordner (2/5)");
}

TEST_F(BrowsingNavigationTest, SelectionAndCollapsedFoldersSurviveRebuilds) {
    A::navigation(*window).selectFolder(folderUuid("Privat"));
    GuiTreeListCtrl* tree = A::navigationTree(*window);
    for (int i = 0; i < tree->itemCount(); ++i)
        if (tree->getItem(i)->id == 1001) tree->setExpanded(i, false, false);
    std::string err;
    std::string created;
    ASSERT_TRUE(A::kb(*window)->createFolder("Neu", folderUuid("Projekte"), created, err)) << err;
    A::refreshList(*window);
    EXPECT_EQ(tree->getSelectedId(), 1000);
    EXPECT_EQ(A::navigationItem(*window), 1000);
    for (int i = 0; i < tree->itemCount(); ++i) {
        int id = tree->getItem(i)->id;
        if (id == 1001) {
            EXPECT_FALSE(tree->isExpanded(i));
        }
        if (id == A::folderItems(*window)[created]) {
            EXPECT_TRUE(tree->isExpanded(i)) << "a new folder is shown expanded";
        }
    }
    EXPECT_EQ(A::navigation(*window).folderPath(created), "Projekte/Neu");

    // The selected folder deleted: "Alle Dokumente" takes over.
    ASSERT_TRUE(A::kb(*window)->deleteFolder(folderUuid("Privat"), err)) << err;
    A::refreshList(*window);
    EXPECT_EQ(A::navigationItem(*window), 1);
    EXPECT_EQ(tree->getSelectedId(), 1);
}

TEST_F(BrowsingNavigationTest, WithoutKnowledgeBaseOnlyTheFixedItemsWithoutCounts) {
    A::closeKnowledgeBase(*window);
    A::refreshList(*window);
    std::vector<std::pair<int, std::string>> expected{{0, "Ansichten"},   {1, "Alle Dokumente"},
                                                      {2, "Nach Tag"},    {3, "Nach Datum"},
                                                      {4, "Favoriten"},   {5, "Unverknüpfte Dokumente"},
                                                      {8, "Ohne Ordner"}, {6, "Papierkorb"},
                                                      {7, "Konflikte"},   {100, "Ordner"}};
    EXPECT_EQ(items(), expected);
    EXPECT_EQ(A::statusBar(*window)->getText(0), "Keine Datenbank geöffnet");
    EXPECT_EQ(A::documentList(*window)->itemCount(), 0);
    EXPECT_EQ(A::list(*window).selectedDocument(), nullptr);
}

// What the pictures must show: the chosen item and row in the selection
// colour, the unread counts in their own colour on the item's row only, the
// duplicate marker in the list, and the design list with its own columns.
TEST_F(BrowsingNavigationTest, LooksAsItShould) {
    A::refreshList(*window);
    SelectDocument(*window, BrowseUuid(1));
    window->runPass();
    window->runPass();
    SDL_Renderer* renderer = MainAppWindow->renderer;
    SaveScreenshot(renderer, MainAppWindow->w, MainAppWindow->h, "browsing_tree_and_list");

    // The top of a row's band on the screen, and whether any pixel of a
    // stretch of it is of a colour.
    auto rowTop = [](const GuiTreeListCtrl* list, int index) {
        return list->y + list->headerHeight() + list->rowOfItem(index) * list->rowHeight - list->scrollY;
    };
    auto anyPixel = [&](int x0, int x1, int y, auto&& is) {
        for (int x = x0; x < x1; ++x)
            if (is(PixelAt(renderer, x, y))) return true;
        return false;
    };
    auto selection = [](SDL_Color c) { return c.r == 0 && c.g == 120 && c.b == 215; };
    const SDL_Color unread = A::unreadColor(*window);
    auto unreadRed = [&](SDL_Color c) { return c.r == unread.r && c.g == unread.g && c.b == unread.b; };

    GuiTreeListCtrl* tree = A::navigationTree(*window);
    GuiTreeListCtrl* list = A::documentList(*window);
    ASSERT_GE(list->anchor, 0);
    // Past its text, the selected row of each pane shows the selection colour.
    const int listRow = rowTop(list, list->anchor) + list->rowHeight / 2;
    EXPECT_TRUE(selection(PixelAt(renderer, list->x + 250 + 115, listRow)));
    EXPECT_FALSE(selection(PixelAt(renderer, list->x + 250 + 115, listRow + list->rowHeight)));
    int treeIndex = -1;
    for (int i = 0; i < tree->itemCount(); ++i)
        if (tree->getItem(i)->id == NavItem::AllDocuments) treeIndex = i;
    ASSERT_GE(treeIndex, 0);
    EXPECT_TRUE(selection(PixelAt(renderer, tree->x + tree->w - 30, rowTop(tree, treeIndex) + tree->rowHeight / 2)));
    // "Nach Tag (3/9)" draws its 3 in the unread colour; "Favoriten (1)"
    // has no unread document and no such pixel.
    for (const auto& [id, coloured] :
         std::vector<std::pair<int, bool>>{{NavItem::ByTag, true}, {NavItem::Favorites, false}}) {
        SCOPED_TRACE(id);
        int index = -1;
        for (int i = 0; i < tree->itemCount(); ++i)
            if (tree->getItem(i)->id == id) index = i;
        ASSERT_GE(index, 0);
        const int top = rowTop(tree, index);
        bool found = false;
        for (int y = top + 2; y < top + tree->rowHeight - 2 && !found; ++y)
            found = anyPixel(tree->x, tree->x + tree->w - 20, y, unreadRed);
        EXPECT_EQ(found, coloured);
    }
    // The duplicate's row says so.
    const DocumentListPane::Document* twin = A::list(*window).rowOf(BrowseUuid(9));
    ASSERT_NE(twin, nullptr);
    EXPECT_NE(ShownTitles(*window).end(),
              std::find(ShownTitles(*window).begin(), ShownTitles(*window).end(), twin->info.title + "  [doppelt]"));

    ChooseNavigationItem(*window, NavItem::Designs);
    window->runPass();
    window->runPass();
    SaveScreenshot(renderer, MainAppWindow->w, MainAppWindow->h, "browsing_design_list");
    std::vector<std::string> titles;
    for (const GuiTreeListCtrl::Column& c : list->columns) titles.push_back(c.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Name", "Art", "Autor", "Geändert"}));
    ASSERT_EQ(list->itemCount(), 3);
    for (int i = 0; i < list->itemCount(); ++i)
        EXPECT_FALSE(list->getItem(i)->cells.at(1).empty()) << list->getItem(i)->cells.at(0);
}

}  // namespace
