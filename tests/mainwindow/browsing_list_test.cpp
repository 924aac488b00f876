// The document list on the browsing fixture: titles and markers, responses
// under their parents only where they are grouped, cycles, bold unread
// rows, the size order, the selection across saves and trashing, and the
// remembered column widths.
#include <gtest/gtest.h>

#include "controls/status_bar.h"
#include "controls/tree_list.h"
#include "gui/menu.h"
#include "tests/mainwindow/browse_fixture_support.h"
#include "tests/mainwindow/main_window_test_access.h"

using A = MainWindowTestAccess;

namespace {

// Checks what the document list shows for a small knowledge base that is built anew for each test.
// The tests choose navigation items or change the store, rebuild the list where needed, and read
// back titles, cells, selection and column widths. The chosen item, the sorting, the collapsed
// rows and the widths carry over from step to step within a test, so the order of the steps is
// part of what is checked.
class BrowsingListTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GuiTestEnvironment(); }
    void SetUp() override {
        ASSERT_TRUE(MakeBrowseKnowledgeBase("browse_list", fixture));
        window = OpenBrowseWindow(fixture);
        // The finding is planted by hand: document 9 repeats the value "T-1" of document 8 in
        // "Nummer". It has to be there before the rebuild, which puts the "[doppelt]" marker on
        // the row.
        A::duplicates(*window)[BrowseUuid(9)] = KbDuplicate{BrowseUuid(9), "Nummer", "T-1", BrowseUuid(8)};
        A::refreshList(*window);
    }
    void TearDown() override { window.reset(); }

    std::string selectedTitle() {
        // No selection reads as "(keine)", so tests can compare it as text without touching a null
        // pointer.
        DocumentListPane::Document* d = A::list(*window).selectedDocument();
        return d ? d->info.title : "(keine)";
    }
    std::string folderUuid(const std::string& path) const { return BrowseFolderUuid(*window, path); }
    // Deleting needs the current revision, hence the load. The rebuild at the end belongs to it,
    // since that is when the selection passes to another row. A failed ASSERT leaves this helper,
    // not the calling test.
    void trash(int n) {
        std::string err;
        KbdDocument document;
        KbDocumentInfo info;
        ASSERT_TRUE(A::kb(*window)->loadDocument(BrowseUuid(n), document, info, err)) << err;
        ASSERT_TRUE(A::kb(*window)->deleteDocument(info.revision, err)) << err;
        A::refreshList(*window);
    }
    std::vector<int> columnWidths() const {
        std::vector<int> out;
        for (const auto& c : A::documentList(*window)->columns) out.push_back(c.width);
        return out;
    }

    BrowseFixture fixture;
    std::unique_ptr<RecordingMainWindow> window;
};

TEST_F(BrowsingListTest, RowsShowTitlesMarkersAndResponsesWhereGrouped) {
    // Two leading spaces stand for one level of depth. Items 1 and 1002 group responses under
    // their parents, item 2 lists them flat, so "Rückfrage zum Angebot" is indented in the first
    // two and sorted under R in the other. "[Hauptdokument fehlt]" likewise appears in the grouped
    // list but not in items 2 and 8. Item 100 is the "Ordner" heading and lists nothing.
    struct Case {
        int item;
        std::vector<std::string> titles;
    } cases[] = {
        {1,
         {"(ohne Titel)", "Angebot Dachdecker", "  Rückfrage zum Angebot", "Antwort auf Ärger  [Hauptdokument fehlt]",
          "Geheim  [Konflikt]  [verschlüsselt]", "Ticket eins", "Ticket zwei  [doppelt]",
          // A response cycle is never reached from a top-level row: appended, each once.
          "Kreis eins", "  Kreis zwei"}},
        {2,
         {"(ohne Titel)", "Angebot Dachdecker", "Antwort auf Ärger", "Geheim  [Konflikt]  [verschlüsselt]",
          "Kreis eins", "Kreis zwei", "Rückfrage zum Angebot", "Ticket eins", "Ticket zwei  [doppelt]"}},
        {4, {"Angebot Dachdecker"}},
        {6, {"Ärger mit Über"}},
        {8,
         {"(ohne Titel)", "Antwort auf Ärger", "Geheim  [Konflikt]  [verschlüsselt]", "Kreis eins", "Kreis zwei",
          "Ticket zwei  [doppelt]"}},
        {10, {"Ticket zwei  [doppelt]"}},
        {1002, {"Angebot Dachdecker", "  Rückfrage zum Angebot"}},
        {100, {}},
    };
    for (const Case& c : cases) {
        ChooseNavigationItem(*window, c.item);
        EXPECT_EQ(ShownTitles(*window), c.titles) << c.item;
    }
    // "Doppelte Werte" lists exactly the rows marked as duplicates.
    ChooseNavigationItem(*window, 1);
    std::vector<std::string> marked;
    for (const std::string& t : ShownTitles(*window))
        if (t.find("  [doppelt]") != std::string::npos) marked.push_back(t);
    ChooseNavigationItem(*window, 10);
    EXPECT_EQ(ShownTitles(*window), marked);
}

TEST_F(BrowsingListTest, CellsUnreadBoldAndTheOrderOfSizesAndDates) {
    const GuiTreeListCtrl* list = A::documentList(*window);
    for (int i = 0; i < list->itemCount(); ++i) {
        const GuiTreeListCtrl::Item* item = list->getItem(i);
        const DocumentListPane::Document* d = A::list(*window).findDocument(item->id);
        ASSERT_NE(d, nullptr);
        // The unread state is checked on the "Geändert" cell here; a cell without runs counts as
        // not bold.
        bool bold = !list->getCellRuns(i, 3).empty() && list->getCellRuns(i, 3)[0].bold;
        EXPECT_EQ(bold, d->info.unread) << item->cells[0];
        EXPECT_EQ(item->cells[3], IsoToLocalText(d->info.changed)) << item->cells[0];
        if (d->info.uuid == BrowseUuid(1)) {
            EXPECT_EQ(item->cells[1], "A/B; C");
            EXPECT_EQ(item->cells[2], "Prüferin");
        }
    }
    // By bytes, not by the size text: "1.x KB" sorts after "900 Byte".
    A::documentList(*window)->sortBy(4, true);
    // Starts below zero, so a first document of size 0 would pass too.
    int64_t last = -1;
    std::vector<std::string> texts;
    for (int row = 0; row < list->visibleRowCount(); ++row) {
        const GuiTreeListCtrl::Item* item = list->getItem(list->getItemIndexAtRow(row));
        // Responses stay beneath their parent whatever their size, so the ascending order holds
        // among top-level rows alone.
        if (item->depth != 0) continue;
        int64_t size = A::list(*window).findDocument(item->id)->info.size;
        EXPECT_LE(last, size);
        last = size;
        texts.push_back(item->cells[4]);
    }
    // The largest size reads in KB and the smallest in Byte. Without both units in the list,
    // sorting by bytes could not be told from sorting by text.
    EXPECT_NE(texts.back().find("KB"), std::string::npos);
    EXPECT_NE(texts.front().find("Byte"), std::string::npos);

    // "Nach Datum" sorts by "Geändert", newest first; "Nach Tag" keeps it.
    for (int item : {3, 2}) {
        // The order 3, 2 is needed: item 3 must replace the size sorting left from above by column
        // 3 descending, and item 2 must then keep that.
        ChooseNavigationItem(*window, item);
        EXPECT_EQ(list->sortColumn, 3);
        EXPECT_FALSE(list->sortAscending);
        // The times are compared as strings; "9999" is the upper start value for the first row.
        std::string previous = "9999";
        for (int row = 0; row < list->visibleRowCount(); ++row) {
            const std::string& changed = list->getItem(list->getItemIndexAtRow(row))->cells[3];
            EXPECT_GE(previous, changed);
            previous = changed;
        }
    }
}

// The list converts its change times in bulk; each must read as the single
// conversion does, also next to the changes of daylight saving time.
TEST_F(BrowsingListTest, ChangeTimesReadAsLocalTimeAroundClockChanges) {
    // Pairs on both sides of the European clock changes, which happen at 01:00 UTC. In Central
    // European time 00:59:59Z on 31 March reads 01:59:59 and one second later 03:00:00; on 27
    // October 00:59:59Z reads 02:59:59 and one second later 02:00:00.
    const char* times[] = {"2024-03-31T00:59:59.000Z", "2024-03-31T01:00:00.000Z", "2024-03-31T01:44:59.000Z",
                           "2024-10-27T00:59:59.000Z", "2024-10-27T01:00:00.000Z", "2024-10-27T01:30:00.000Z",
                           "1999-12-31T23:59:59.000Z", "2024-02-29T12:00:00.000Z"};
    // Documents 100 to 107, clear of the low numbers the other tests use.
    int n = 100;
    for (const char* time : times) {
        KbdDocument document;
        document.title = std::string("Zeit ") + time;
        std::string err;
        // Import takes the change time as an argument, which lets the test place a document at an
        // exact moment.
        ASSERT_TRUE(A::kb(*window)->importDocument(BrowseUuid(n++), document, time, err)) << err;
    }
    A::refreshList(*window);
    const GuiTreeListCtrl* list = A::documentList(*window);
    int checked = 0;
    for (int i = 0; i < list->itemCount(); ++i) {
        const GuiTreeListCtrl::Item* item = list->getItem(i);
        const DocumentListPane::Document* d = A::list(*window).findDocument(item->id);
        // rfind with position 0 is a prefix test; it skips the fixture's own documents.
        if (d->info.title.rfind("Zeit ", 0) != 0) continue;
        EXPECT_EQ(item->cells[3], IsoToLocalText(d->info.changed)) << d->info.changed;
        ++checked;
    }
    // One per entry in times; without this the loop would also pass if no imported document were
    // listed.
    EXPECT_EQ(checked, 8);
}

TEST_F(BrowsingListTest, SelectionFollowsSavesAndPassesOnAfterTrashing) {
    SelectDocument(*window, BrowseUuid(8));
    ASSERT_EQ(selectedTitle(), "Ticket eins");
    std::string err, revision;
    KbdDocument document;
    KbDocumentInfo info;
    ASSERT_TRUE(A::kb(*window)->loadDocument(BrowseUuid(8), document, info, err)) << err;
    // The new title sorts ahead of "Angebot Dachdecker", so the row moves up. A selection kept by
    // row position would now be on another document.
    document.title = "Aaa Ticket eins";
    ASSERT_TRUE(A::kb(*window)->saveDocument(info.revision, document, revision, err)) << err;
    A::refreshList(*window);
    EXPECT_EQ(selectedTitle(), "Aaa Ticket eins");
    EXPECT_EQ(A::documentList(*window)->getSelectionCount(), 1);

    // Trashed: the next row of the old order, and after the last row the one before.
    SelectDocument(*window, BrowseUuid(10));
    trash(10);
    EXPECT_EQ(selectedTitle(), "Ticket zwei");
    // Document 6 is "Kreis zwei", the last row, so there is no next one and the selection goes
    // back to "Kreis eins".
    SelectDocument(*window, BrowseUuid(6));
    trash(6);
    EXPECT_EQ(selectedTitle(), "Kreis eins");
    std::vector<std::string> titles = ShownTitles(*window);
    // With its parent trashed, "Kreis eins" is no longer part of a cycle; it is now a response
    // with a missing parent and gets the marker, once.
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "Kreis eins  [Hauptdokument fehlt]"), 1);

    // Another item: what it shows stays selected, else nothing.
    ChooseNavigationItem(*window, 8);
    // "Kreis eins" is filed in no folder, so item 8 shows it and it stays selected; the favourites
    // in item 4 do not contain it.
    EXPECT_EQ(selectedTitle(), "Kreis eins");
    ChooseNavigationItem(*window, 4);
    EXPECT_EQ(A::list(*window).selectedDocument(), nullptr);
}

// Escape with a menu open closes the menu and leaves the list's selection;
// only the next Escape, with no menu open, clears it.
TEST_F(BrowsingListTest, AnOpenMenuTakesEscapeBeforeTheList) {
    GuiMenuBar* bar = A::menuBar(*window);
    for (size_t menu = 0; menu < bar->menus.size(); ++menu) {
        SCOPED_TRACE(bar->menus[menu].label);
        // Selected anew for each menu, because the second Escape of the previous round cleared it.
        SelectDocument(*window, BrowseUuid(8));
        // With the focus on the list, Escape would reach it if the open menu did not take the key
        // first.
        MainAppWindow->root->setFocus(A::documentList(*window));
        bar->openTopMenuIndex(menu);
        window->runPass();
        // Without an open popup the first Escape would go to the list and the round would say
        // nothing about menus.
        ASSERT_FALSE(MainAppWindow->root->popups.empty());
        window->send(KeyDown(window->mainId(), SDLK_ESCAPE));
        EXPECT_TRUE(MainAppWindow->root->popups.empty());
        EXPECT_EQ(selectedTitle(), "Ticket eins");
        window->send(KeyDown(window->mainId(), SDLK_ESCAPE));
        EXPECT_EQ(selectedTitle(), "(keine)");
    }
}

TEST_F(BrowsingListTest, CollapsedResponsesStayCollapsed) {
    const GuiTreeListCtrl* list = A::documentList(*window);
    // The row is found by the document's id, as its index depends on the current order.
    int parent = A::list(*window).idOf(BrowseUuid(1));
    for (int i = 0; i < list->itemCount(); ++i)
        if (list->getItem(i)->id == parent) A::documentList(*window)->setExpanded(i, false, false);
    // The tour passes a flat list, where the parent has no child rows, and a folder that groups
    // the same pair, before it returns to item 1. The collapsed state must outlast both and a
    // rebuild after each.
    for (int item : {1, 2, 1002, 1}) {
        ChooseNavigationItem(*window, item);
        A::refreshList(*window);
    }
    std::vector<std::string> titles = ShownTitles(*window);
    // The response is hidden while its parent still shows once, so the row is collapsed and not
    // lost.
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "  Rückfrage zum Angebot"), 0);
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "Angebot Dachdecker"), 1);
}

TEST_F(BrowsingListTest, ColumnWidthsAreRememberedPerSetAndForgotten) {
    LogLines log;
    // The width is changed and then stored explicitly; the log line and the cache file are checked
    // after that second call.
    A::documentList(*window)->setColumnWidth(0, 400);
    A::list(*window).storeColumnWidths();
    EXPECT_TRUE(log.has("Spaltenbreiten gemerkt: 400, 120, 100, 160, 80"));
    std::string cache = ReadFile(fixture.folder + "/cache.kbc");
    EXPECT_NE(cache.find("\"standard\""), std::string::npos) << cache;
    // The set's designed widths are stored beside the user's, which is why "Titel" reads 250 here
    // although the column is now 400.
    EXPECT_NE(cache.find("Titel=250;Tags=120;Autor=100;Geändert=160;Größe=80"), std::string::npos) << cache;

    A::documentList(*window)->sortBy(2, true);
    // The design list has a column set of its own: it shows 250 for its first column, not the 400
    // stored for "standard".
    ChooseNavigationItem(*window, 9);
    EXPECT_EQ(columnWidths(), (std::vector<int>{250, 100, 100, 160}));
    EXPECT_EQ(A::documentList(*window)->columns[0].title, "Name");
    ChooseNavigationItem(*window, 1);
    EXPECT_EQ(columnWidths(), (std::vector<int>{400, 120, 100, 160, 80}));
    // Going to another column set and back drops the sorting by column 2, while the stored width
    // returns.
    EXPECT_EQ(A::documentList(*window)->sortColumn, -1);
    EXPECT_TRUE(log.has("Spalten: wie üblich: Titel 400, Tags 120, Autor 100, Geändert 160, Größe 80 (gemerkt)"));

    // The same set through a save keeps the user's sorting.
    A::documentList(*window)->sortBy(2, true);
    A::refreshList(*window);
    EXPECT_EQ(A::documentList(*window)->sortColumn, 2);

    // Stored widths are brought into 24 to 2000 when shown: 10 becomes 24, 5000 becomes 2000, and
    // 300 stays as it is.
    struct Case {
        int stored, shown;
    } limits[] = {{10, 24}, {5000, 2000}, {300, 300}};
    for (const Case& c : limits) {
        A::list(*window).viewCache().setWidths(A::kb(*window)->databaseUuid, "standard",
                                               "Titel=250;Tags=120;Autor=100;Geändert=160;Größe=80",
                                               {c.stored, 120, 100, 160, 80});
        // Clearing the remembered design makes the rebuild set up the columns again from the
        // widths just stored, instead of keeping those on screen.
        A::columnsDesign(*window).clear();
        A::refreshList(*window);
        EXPECT_EQ(columnWidths()[0], c.shown) << c.stored;
    }

    // Sorted first, so that the -1 below shows that the reset clears the sorting as well as the
    // widths.
    A::documentList(*window)->sortBy(2, true);
    window->handleCommand(MainAppWindow, CmdResetWidths);
    EXPECT_EQ(columnWidths(), (std::vector<int>{250, 120, 100, 160, 80}));
    EXPECT_EQ(A::documentList(*window)->sortColumn, -1);
    EXPECT_EQ(A::statusBar(*window)->getText(0), "Spaltenbreiten zurückgesetzt");
    EXPECT_TRUE(log.has("Spaltenbreiten zurückgesetzt"));
    // The entry is gone from the cache file too, not just from the window.
    EXPECT_EQ(ReadFile(fixture.folder + "/cache.kbc").find("Titel="), std::string::npos);
}

TEST_F(BrowsingListTest, ResponseLineNamesTheParentAndCountsAnswers) {
    // Covers the parent and answer parts alone, together and absent. Document 5 belongs to the
    // response cycle, so it both names a parent and has an answer, joined by a dot; document 2 has
    // neither and gives an empty line.
    struct Case {
        int document;
        std::string line;
    } cases[] = {
        {1, "1 Antwort"},
        {7, "Antwort auf: Angebot Dachdecker"},
        {4, "Antwort auf: (Hauptdokument fehlt)"},
        {5, "Antwort auf: Kreis zwei · 1 Antwort"},
        {2, ""},
    };
    for (const Case& c : cases) {
        std::string err;
        KbdDocument document;
        KbDocumentInfo info;
        ASSERT_TRUE(A::kb(*window)->loadDocument(BrowseUuid(c.document), document, info, err)) << err;
        EXPECT_EQ(A::preview(*window).responseText(BrowseUuid(c.document), document), c.line) << c.document;
    }
}

}  // namespace
