// "Nein" to saving before another knowledge base comes: the changes go only
// when it comes. A dialog cancelled on the way leaves the window with its
// changes, asking before it closes; a knowledge base that comes closes the
// window without storing them.
#include <gtest/gtest.h>

#include <functional>

#include "controls/text_ctrl.h"
#include "controls/tree_list.h"
#include "dialogs/kb_list_dialog.h"
#include "tests/mainwindow/document_fixture_support.h"
#include "tests/mainwindow/main_window_test_access.h"

using A = MainWindowTestAccess;
using OpenDocument = DocumentWindows::OpenDocument;

namespace {

// Each test runs on the base's fixture knowledge base and works the window through its driver.
// What a document window shows is read from the window itself; what is stored is read with
// storedTitle, so the two can be told apart.
class UnsavedChangesTest : public DocumentWindowTestBase {
protected:
    UnsavedChangesTest() : DocumentWindowTestBase("unsaved_changes") {}
    static void SetUpTestSuite() { GuiTestEnvironment(); }
    // Loads the document afresh, so text typed but not saved does not appear. A failed load gives
    // the error in brackets in place of a title, and a failing comparison then prints the reason.
    std::string storedTitle(const std::string& uuid) {
        KbdDocument document;
        KbDocumentInfo info;
        std::string err;
        return kb().loadDocument(uuid, document, info, err) ? document.title : "(nicht geladen: " + err + ")";
    }
};

// The three cases share one path: change a title, give the command, answer "Nein", then answer the
// dialog that follows. Only that last answer decides whether the changes are gone.
TEST_F(UnsavedChangesTest, NoDropsTheChangesOnlyWhenTheActionGoesAhead) {
    std::string err;
    const std::string otherPath = fixture.folder + "/andere.kb";
    ASSERT_TRUE(KnowledgeBase::create(otherPath, "Andere", fixture.identity, err)) << err;
    struct Case {
        const char* name;
        unsigned short command;
        MainWindow::Pending follow;                   // the action's own dialog
        std::function<void(DocumentDriver&)> answer;  // its answer
        bool goesAhead;
    } cases[] = {
        {"Neue Datenbank, abgebrochen", CmdNewKb, MainWindow::NewKbName,
         [](DocumentDriver& d) { d.answer(ModalResult::Cancel); }, false},
        {"Öffnen, abgebrochen", CmdOpenKb, MainWindow::OpenKbList,
         [](DocumentDriver& d) { d.answer(ModalResult::Cancel); }, false},
        {"Öffnen einer anderen", CmdOpenKb, MainWindow::OpenKbList,
         [](DocumentDriver& d) {
             auto* chooser = dynamic_cast<KbListDialog*>(A::pendingDialog(d.w));
             ASSERT_NE(chooser, nullptr);
             // The ids of the list's items are compared with indexes into rows, so the position of
             // an item in the list need not be that of its row.
             for (size_t row = 0; row < chooser->rows.size(); ++row)
                 if (chooser->rows[row].file == "andere.kb")
                     for (int i = 0; i < chooser->list->itemCount(); ++i)
                         if (chooser->list->getItem(i)->id == static_cast<int>(row))
                             chooser->list->setSelectedIndex(i, false);
             // A failed ASSERT leaves only this lambda: OK is then not answered, and the checks
             // after it fail in the test.
             ASSERT_NE(chooser->selectedRow(), -1);
             d.answer(ModalResult::OK);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(window->runUntilTheWorkerIsDone());
        OpenDocument* doc = driver->openStored(BrowseUuid(8));
        ASSERT_NE(doc, nullptr);
        const std::string before = storedTitle(BrowseUuid(8));
        doc->titleText->selectAll();
        driver->type(doc->window, doc->titleText, "Nicht gespeichert");
        ASSERT_TRUE(doc->modified);

        window->handleCommand(MainAppWindow, c.command);
        window->drain();
        // The question comes before the action's own dialog, which opens only after "Nein".
        ASSERT_EQ(A::pendingKind(*window), MainWindow::UnsavedChanges);
        ASSERT_TRUE(driver->answer(ModalResult::No));
        ASSERT_EQ(A::pendingKind(*window), c.follow);
        c.answer(*driver);
        window->drain();

        // Once the knowledge base has changed, doc must not be used again, as its window is
        // closed. The fixture's file is opened again because the title to compare lies there.
        if (c.goesAhead) {
            EXPECT_EQ(A::kb(*window)->path, otherPath);
            EXPECT_TRUE(driver->documents().windows().empty());
            ASSERT_TRUE(A::files(*window).openKnowledgeBase(fixture.kbPath));
            EXPECT_EQ(storedTitle(BrowseUuid(8)), before);
            continue;
        }
        ASSERT_EQ(driver->documents().windows().size(), 1u) << "the window stays";
        EXPECT_TRUE(doc->modified);
        EXPECT_EQ(doc->titleText->text, "Nicht gespeichert");
        EXPECT_EQ(storedTitle(BrowseUuid(8)), before);
        // Closing it later still asks.
        driver->documents().closeWindow(*doc, true);
        EXPECT_EQ(A::pendingKind(*window), MainWindow::CloseDocument);
        ASSERT_TRUE(driver->answer(ModalResult::No));
        EXPECT_TRUE(driver->documents().windows().empty());
    }
}

}  // namespace
