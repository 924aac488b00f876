// The search bar on the browsing fixture: case folding, full-text hits with
// word beginnings, trashed documents by their titles, the hit text in the
// status bar, and what ends a search.
#include <gtest/gtest.h>

#include "controls/status_bar.h"
#include "controls/text_ctrl.h"
#include "controls/tree_list.h"
#include "tests/mainwindow/browse_fixture_support.h"
#include "tests/mainwindow/main_window_test_access.h"
#include "tests/store/kb_test_access.h"

using A = MainWindowTestAccess;

namespace {

TEST(FoldCaseForSearchTest, LowersAsciiAndTheThreeUmlautsOnly) {
    struct Case {
        std::string text, folded;
    } cases[] = {
        {"ÄRGER mit Über", "ärger mit über"},
        {"ÖL", "öl"},
        {"äöü", "äöü"},
        {"ß É Ω", "ß É Ω"},
        {"Straße", "straße"},
        {"\xC3", "\xC3"},  // a lead byte at the very end stays
        {"\xC3"
         "A",
         "\xC3"
         "A"},  // the byte after 0xC3 is skipped, even when it is a letter
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(FoldCaseForSearch(c.text), c.folded) << c.text;
}

class BrowsingSearchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GuiTestEnvironment(); }
    void SetUp() override {
        ASSERT_TRUE(MakeBrowseKnowledgeBase("browse_search", fixture));
        window = OpenBrowseWindow(fixture);
    }
    void TearDown() override { window.reset(); }
    void search(const std::string& query) {
        A::search(*window).field()->setValueText(query);
        A::search(*window).runSearch();
    }

    BrowseFixture fixture;
    std::unique_ptr<RecordingMainWindow> window;
};

TEST_F(BrowsingSearchTest, FindsByWordBeginningsAndTrashedByTitle) {
    LogLines log;
    window->handleCommand(MainAppWindow, CmdSearch);
    EXPECT_TRUE(A::search(*window).shown());
    EXPECT_EQ(MainAppWindow->root->focus, A::search(*window).field());
    struct Case {
        int item;
        std::string query;
        std::vector<std::string> titles;
        std::string status;
    } cases[] = {
        // Responses are not nested while a search is in force.
        {1, "angeb", {"Angebot Dachdecker", "Rückfrage zum Angebot"}, "2 Treffer für „angeb“"},
        {1, "angebot mai", {"Angebot Dachdecker"}, "1 Treffer für „angebot mai“"},
        {1002, "angeb", {"Angebot Dachdecker", "Rückfrage zum Angebot"}, "2 Treffer für „angeb“"},
        {6, "ärger über", {"Ärger mit Über"}, "1 Treffer für „ärger über“"},
        {6, "aerger", {}, "0 Treffer für „aerger“"},
        {6, "rechnung", {}, "0 Treffer für „rechnung“"},  // the text of a trashed document is not searched
    };
    for (const Case& c : cases) {
        ChooseNavigationItem(*window, c.item);
        search(c.query);
        EXPECT_EQ(ShownTitles(*window), c.titles) << c.query;
        EXPECT_EQ(A::statusBar(*window)->getText(0), c.status) << c.query;
    }
    ChooseNavigationItem(*window, 1);
    search("angeb");
    window->runPass();
    window->runPass();
    SaveScreenshot(MainAppWindow->renderer, MainAppWindow->w, MainAppWindow->h, "browsing_search_bar");
    EXPECT_FALSE(log.starting("Suche: ").empty());
    EXPECT_TRUE(log.has("Suche \"angeb\": 2 Treffer"));

    // Blanks only: everything again, the status field cleared.
    ChooseNavigationItem(*window, 1);
    search(" \t ");
    EXPECT_EQ(A::search(*window).query(), "");
    EXPECT_EQ(ShownTitles(*window).size(), 9u);
    EXPECT_EQ(A::statusBar(*window)->getText(0), "");
}

TEST_F(BrowsingSearchTest, AnotherItemOrClosingTheBarEndsTheSearch) {
    LogLines log;
    A::search(*window).showSearch(true);
    search("angeb");
    ChooseNavigationItem(*window, 2);
    EXPECT_TRUE(log.has("Suche zurückgesetzt: andere Ansicht"));
    EXPECT_EQ(A::search(*window).query(), "");
    EXPECT_TRUE(A::search(*window).shown());
    std::string text;
    A::search(*window).field()->getValueText(text);
    EXPECT_EQ(text, "angeb");
    EXPECT_EQ(ShownTitles(*window).size(), 9u);

    search("angeb");
    A::search(*window).showSearch(false);
    EXPECT_FALSE(A::search(*window).shown());
    EXPECT_EQ(MainAppWindow->root->findByName("search"), nullptr);
    EXPECT_EQ(ShownTitles(*window).size(), 9u);
    EXPECT_EQ(A::statusBar(*window)->getText(0), "");
    EXPECT_TRUE(log.has("Suche geschlossen"));
}

// Hits far apart among the rowids are found as well as neighbours.
TEST_F(BrowsingSearchTest, FindsHitsWhoseRowidsLieFarApart) {
    const std::string moved = "'" + BrowseUuid(1) + "'";
    KnowledgeBaseTestAccess::exec(
        *A::kb(*window),
        ("INSERT INTO search_index (rowid, document_uuid, title, text) SELECT 1000000, document_uuid, title, text"
         " FROM search_index WHERE document_uuid = " +
         moved +
         ";"
         "DELETE FROM search_index WHERE document_uuid = " +
         moved +
         " AND rowid <> 1000000;"
         "UPDATE documents SET rowid = 1000000 WHERE document_uuid = " +
         moved)
            .c_str());
    A::refreshList(*window);
    search("angeb");
    EXPECT_EQ(ShownTitles(*window), (std::vector<std::string>{"Angebot Dachdecker", "Rückfrage zum Angebot"}));
}

// The list's rows are matched by the rowids of their documents only while
// the file is as they were read: after another connection purged a
// document and made a new one, which takes over its rowid, the row of the
// purged document must not pass for the new one.
TEST_F(BrowsingSearchTest, RowsReadBeforeAnotherConnectionsChangeAreMatchedByUuid) {
    std::string err;
    auto other = KnowledgeBase::open(fixture.kbPath, fixture.identity, err);
    ASSERT_TRUE(other) << err;
    auto create = [&](const char* title) {
        KbdDocument document;
        document.title = title;
        std::string uuid;
        EXPECT_TRUE(other->createDocument(document, uuid, err)) << err;
        KbDocumentInfo info;
        EXPECT_TRUE(other->loadDocument(uuid, document, info, err)) << err;
        return info;
    };
    const KbDocumentInfo gone = create("Platzhalter");
    A::refreshList(*window);
    ASSERT_EQ(ShownTitles(*window).size(), 10u);
    ASSERT_TRUE(other->deleteDocument(gone.revision, err)) << err;
    int purged = 0;
    ASSERT_TRUE(other->purgeDocuments({gone.uuid}, purged, err)) << err;
    ASSERT_EQ(create("Zebrastreifen").rowid, gone.rowid);

    search("zebra");
    EXPECT_EQ(ShownTitles(*window), std::vector<std::string>{});
    EXPECT_EQ(A::statusBar(*window)->getText(0), "0 Treffer für „zebra“");
}

}  // namespace
