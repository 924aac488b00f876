// The window keeps what it read of the knowledge base while the file is
// unchanged. After every kind of change, through the window's connection or
// through another one, each list and count must equal what a full read
// gives; and a rebuild of an unchanged file asks the store for no list.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>

#include "controls/status_bar.h"
#include "controls/tree_list.h"
#include "tests/mainwindow/browse_fixture_support.h"
#include "tests/store/kb_test_access.h"
#include "tests/mainwindow/main_window_test_access.h"

using A = MainWindowTestAccess;

namespace {

// Checks that the lists the window keeps equal a full read of the same file. A walk chooses the
// navigation items one by one and flattens their texts and rows into strings, so two states
// compare as plain vectors. A second walk, made after the window's mark of the file is
// overwritten, serves as the reference. One test runs a chain of changes on a single knowledge
// base, where later steps build on earlier ones; the other counts SQL statements on the window's
// connection.
class BrowsingKeepTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GuiTestEnvironment(); }
    void SetUp() override {
        ASSERT_TRUE(MakeBrowseKnowledgeBase("browse_keep", fixture));
        window = OpenBrowseWindow(fixture);
        A::refreshList(*window);
    }
    void TearDown() override { window.reset(); }

    // Every navigation item's text, and for each item that lists documents
    // its rows with their bold state, in shown order.
    std::vector<std::string> everything() {
        // The ids are collected before the walk, so the loop below does not rely on tree indices
        // while it chooses items.
        std::vector<int> ids;
        for (int i = 0; i < A::navigationTree(*window)->itemCount(); ++i)
            ids.push_back(A::navigationTree(*window)->getItem(i)->id);
        std::vector<std::string> out;
        for (int id : ids) {
            ChooseNavigationItem(*window, id);
            out.push_back("#" + std::to_string(id) + " " + NavigationText(*window, id));
            const GuiTreeListCtrl* list = A::documentList(*window);
            std::vector<std::string> titles = ShownTitles(*window);
            for (int row = 0; row < list->visibleRowCount(); ++row) {
                // Titles go by shown row, cells and runs by item index; once the list is sorted or
                // grouped the two numbers can differ, so the row is translated first.
                int index = list->getItemIndexAtRow(row);
                // The first run of the cell decides; a cell without runs counts as not bold.
                bool bold = !list->getCellRuns(index, 0).empty() && list->getCellRuns(index, 0)[0].bold;
                out.push_back(titles[static_cast<size_t>(row)] + (bold ? " (fett)" : "") + " | " +
                              list->getItem(index)->cells[1]);
            }
        }
        // Ends on "Alle Dokumente", so the next walk starts from the same item as this one.
        ChooseNavigationItem(*window, 1);
        return out;
    }
    // The same with everything read anew.
    std::vector<std::string> fullRead() {
        // Must come before the walk: with -1 in each part the mark no longer fits the file, and
        // the lists cannot be taken for current.
        A::liveMark(*window) = {-1, -1, -1};
        std::vector<std::string> out = everything();
        return out;
    }
    std::string folderUuid(const std::string& path) const { return BrowseFolderUuid(*window, path); }

    BrowseFixture fixture;
    std::unique_ptr<RecordingMainWindow> window;
};

// Trace callback for SQLITE_TRACE_STMT: the third argument is the prepared statement, the second
// the counter passed at registration. It matches the table name anywhere in the SQL text, so a
// write to that table would count as well as a read.
int CountStatement(unsigned, void* counter, void* statement, void*) {
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    if (sql && std::string(sql).find("folder_documents") != std::string::npos) ++*static_cast<int*>(counter);
    return 0;
}

TEST_F(BrowsingKeepTest, EveryChangeShowsAsAFullReadWould) {
    std::string err;
    // Loads document n, changes it and saves it against the revision just loaded. A failed ASSERT
    // returns from this lambda alone; the test itself goes on after the call.
    auto edit = [&](KnowledgeBase& kb, int n, const std::function<void(KbdDocument&)>& change) {
        KbdDocument document;
        KbDocumentInfo info;
        std::string revision;
        ASSERT_TRUE(kb.loadDocument(BrowseUuid(n), document, info, err)) << err;
        change(document);
        ASSERT_TRUE(kb.saveDocument(info.revision, document, revision, err)) << err;
    };
    const std::string folder = folderUuid("Projekte/2024");
    ASSERT_FALSE(folder.empty());
    struct Change {
        const char* name;
        std::function<void(KnowledgeBase&)> apply;
        // Entries that leave this out go through the window's own connection.
        bool otherConnection = false;
    };
    // The order matters: "restore" needs document 4 trashed by the entry before it, and "take out
    // of the folder" needs document 6 filed by the one before. Each change must also alter some
    // text, row or bold state, as the loop demands a visible difference.
    const std::vector<Change> changes{
        {"save a new title", [&](KnowledgeBase& kb) { edit(kb, 1, [](KbdDocument& d) { d.title = "Neu benannt"; }); }},
        {"save new tags", [&](KnowledgeBase& kb) { edit(kb, 2, [](KbdDocument& d) {
                                                       d.tags = {{"Z", "Y"}};
                                                   }); }},
        {"trash",
         [&](KnowledgeBase& kb) {
             KbdDocument document;
             KbDocumentInfo info;
             // Loaded just for its revision, which deleteDocument asks for.
             ASSERT_TRUE(kb.loadDocument(BrowseUuid(4), document, info, err)) << err;
             ASSERT_TRUE(kb.deleteDocument(info.revision, err)) << err;
         }},
        {"restore", [&](KnowledgeBase& kb) { ASSERT_TRUE(kb.restoreDocument(BrowseUuid(4), err)) << err; }},
        {"mark read", [&](KnowledgeBase& kb) { ASSERT_TRUE(kb.markRead({BrowseUuid(10)}, true, err)) << err; }},
        {"mark unread", [&](KnowledgeBase& kb) { ASSERT_TRUE(kb.markRead({BrowseUuid(5)}, false, err)) << err; }},
        {"favourite", [&](KnowledgeBase& kb) { ASSERT_TRUE(kb.setFavorite(BrowseUuid(5), true, err)) << err; }},
        {"file in a folder",
         [&](KnowledgeBase& kb) { ASSERT_TRUE(kb.addToFolder(folder, BrowseUuid(6), err)) << err; }},
        {"take out of the folder",
         [&](KnowledgeBase& kb) { ASSERT_TRUE(kb.removeFromFolder(folder, BrowseUuid(6), err)) << err; }},
        {"save through another connection",
         [&](KnowledgeBase& kb) { edit(kb, 7, [](KbdDocument& d) { d.title = "Von drüben"; }); }, true},
        {"file through another connection",
         [&](KnowledgeBase& kb) { ASSERT_TRUE(kb.addToFolder(folder, BrowseUuid(8), err)) << err; }, true},
        {"mark read through another connection",
         [&](KnowledgeBase& kb) { ASSERT_TRUE(kb.markRead({BrowseUuid(9)}, true, err)) << err; }, true},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        std::vector<std::string> before = everything();
        if (change.otherConnection) {
            // A second connection to the same file; it goes out of scope at the end of this block,
            // before the window is read again.
            auto other = KnowledgeBase::open(fixture.kbPath, fixture.identity, err);
            ASSERT_TRUE(other) << err;
            change.apply(*other);
        } else {
            change.apply(*A::kb(*window));
        }
        // The kept state has to be taken before fullRead(), which discards the mark. The
        // comparison with the state before the change rules out that both reads agree merely
        // because nothing happened.
        std::vector<std::string> kept = everything();
        EXPECT_NE(kept, before) << "the change shows";
        EXPECT_EQ(kept, fullRead());
    }
}

TEST_F(BrowsingKeepTest, AnUnchangedFileIsNotReadAgain) {
    int filingReads = 0;
    // SetUp has already filled the lists, so what is counted from here on is work done for an
    // unchanged file.
    sqlite3_trace_v2(KnowledgeBaseTestAccess::db(*A::kb(*window)), SQLITE_TRACE_STMT, CountStatement, &filingReads);
    A::refreshList(*window);
    ChooseNavigationItem(*window, A::folderItems(*window)[folderUuid("Projekte/2024")]);
    EXPECT_EQ(filingReads, 0);
    std::string err;
    // Changes the file without touching a filing. The trace stays on, so the expected 1 covers
    // markRead and the rebuild together: one statement fetches the filings, not one per folder.
    ASSERT_TRUE(A::kb(*window)->markRead({BrowseUuid(2)}, true, err)) << err;
    A::refreshList(*window);
    EXPECT_EQ(filingReads, 1);
    // An empty mask and a null callback end the tracing; the callback holds the address of the
    // local counter.
    sqlite3_trace_v2(KnowledgeBaseTestAccess::db(*A::kb(*window)), 0, nullptr, nullptr);
}

}  // namespace
