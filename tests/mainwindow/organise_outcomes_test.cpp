// What organising does when the file moved on under it: an archive that
// takes responses written after its question, trashing from a window that
// shows an older version, filing where some documents are refused, and a
// move whose removal from the shown folder fails. Each does what it says and
// says what it did.
#include <SDL.h>

#include "controls/text_ctrl.h"
#include "kbd/fields.h"
#include "replication/archive.h"
#include "tests/mainwindow/main_window_test_access.h"
#include "tests/mainwindow/organise_fixture_support.h"
#include "tests/store/kb_test_access.h"

using A = MainWindowTestAccess;

namespace {

class OrganiseOutcomesTest : public OrganiseTestBase {
protected:
    OrganiseOutcomesTest() : OrganiseTestBase("organise_outcomes") {}
    void show(const std::string& folder) { ChooseNavigationItem(*window, A::folderItems(*window)[folder]); }
    std::string create(const std::string& title, const std::string& parent = "") {
        KbdDocument document;
        document.title = title;
        if (!parent.empty()) KbdSetField(document, "$Ref", "text", {parent});
        std::string id, err;
        EXPECT_TRUE(kb().createDocument(document, id, err)) << err;
        return id;
    }
    bool trashed(const std::string& uuid) {
        for (const KbDocumentInfo& d : kb().documents(KnowledgeBase::View::Trash))
            if (d.uuid == uuid) return true;
        return false;
    }
    // Taking documents out of any folder fails as a full disk would make it.
    void refuseRemovals() {
        KnowledgeBaseTestAccess::exec(kb(),
                                      "CREATE TEMP TRIGGER refuse_removals BEFORE DELETE ON folder_documents"
                                      " BEGIN SELECT RAISE(ABORT, 'Platte voll'); END");
    }
};

TEST_F(OrganiseOutcomesTest, AnArchiveClosesTheWindowsOfResponsesWrittenSinceItsQuestion) {
    const std::string parent = create("Notiz");
    A::refreshList(*window);
    select({parent});
    command(CmdArchive);
    ASSERT_EQ(A::pendingKind(*window), MainWindow::Archive);
    // A response arrives while the question is open, and is looked at.
    const std::string response = create("Nachtrag", parent);
    A::refreshList(*window);
    DocumentWindows::OpenDocument* open = driver->openStored(response);
    ASSERT_NE(open, nullptr);
    ASSERT_TRUE(driver->answer(ModalResult::Yes));
    EXPECT_EQ(driver->status(), "2 Dokumente archiviert in \"" + KbArchiveName(kb().name) + "\"");
    EXPECT_TRUE(driver->documents().windows().empty()) << "a window of an archived document";
}

// A window without changes that shows an older version trashes the head: the
// document goes into the trash whole instead of keeping a live second head.
TEST_F(OrganiseOutcomesTest, TrashingFromAnOutdatedWindowTrashesTheHead) {
    DocumentWindows::OpenDocument* open = driver->openStored(fixture.oldOne);
    ASSERT_NE(open, nullptr);
    KbdDocument document;
    KbDocumentInfo info;
    std::string err, revision;
    ASSERT_TRUE(kb().loadDocument(fixture.oldOne, document, info, err)) << err;
    document.title = "Altlast eins, anderswo geändert";
    ASSERT_TRUE(kb().saveDocument(info.revision, document, revision, err)) << err;
    A::refreshList(*window);
    ASSERT_NE(open->baseRevision, revision);
    ASSERT_FALSE(open->modified);

    select({fixture.oldOne});
    command(CmdDelete);
    EXPECT_TRUE(trashed(fixture.oldOne));
    EXPECT_EQ(kb().heads(fixture.oldOne).size(), 1u);
    EXPECT_TRUE(driver->documents().windows().empty());
}

// Every document is tried; the reasons are said once, in one box.
TEST_F(OrganiseOutcomesTest, FilingTriesEveryDocument) {
    const std::string gone = create("Bald weg");
    std::string err;
    ASSERT_TRUE(kb().deleteDocument(kb().heads(gone).front(), err)) << err;
    int purged = 0;
    ASSERT_TRUE(kb().purgeDocuments({gone}, purged, err)) << err;
    EXPECT_EQ(A::organiser(*window).fileDocuments({gone, fixture.meeting, fixture.oldTwo}, fixture.privat, false), 2u);
    EXPECT_EQ(log.starting("Nicht im Ordner abgelegt: ").size(), 1u);
    EXPECT_TRUE(driver->dismiss());
    EXPECT_EQ(kb().documentsInFolder(fixture.privat).size(), 2u);
    EXPECT_EQ(driver->status(), "\"Altlast zwei\" abgelegt in \"Privat\"");
}

// A document the move could not take out of the shown folder is in both:
// the status says filed, not moved, and one box says why.
TEST_F(OrganiseOutcomesTest, AMoveThatCannotTakeOutSaysFiled) {
    show(fixture.alt);
    refuseRemovals();
    size_t left = 0;
    EXPECT_EQ(A::organiser(*window).fileDocuments({fixture.oldOne, fixture.oldTwo}, fixture.privat, true, &left), 2u);
    EXPECT_EQ(left, 2u);
    EXPECT_EQ(driver->status(), "\"Altlast zwei\" abgelegt in \"Privat\"");
    EXPECT_TRUE(log.has("Abgelegt in Ordner Privat: Altlast eins"));
    EXPECT_EQ(log.starting("Nicht aus dem Ordner genommen: ").size(), 1u);
    EXPECT_TRUE(log.contains("Platte voll"));
    EXPECT_TRUE(driver->dismiss());
    EXPECT_EQ(kb().foldersOf(fixture.oldOne).size(), 2u);
}

}  // namespace
