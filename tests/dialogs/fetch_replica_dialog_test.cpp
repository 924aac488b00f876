// The fetch-replica dialog: it starts on the first knowledge base that is not
// here yet, "Holen" needs a row, Return accepts without the check, and rows
// are found by their ids after the list was sorted by a header.
#include "dialogs/fetch_replica_dialog.h"

#include <gtest/gtest.h>

#include "controls/label.h"
#include "tests/dialogs/dialog_clicks_support.h"

namespace {

using Row = FetchReplicaDialog::Row;

// The tests share one way of opening the dialog, which records the chosen row when the answer
// comes. A test may call open() again once the previous dialog has been answered.
class FetchReplicaDialogTest : public ::testing::Test {
protected:
    FetchReplicaDialog* open(const std::vector<Row>& rows) {
        FetchReplicaDialog* dialog = ShowFetchReplica("tavri://rechner2 (ID 1234, Anna) bietet an:");
        EXPECT_NE(dialog, nullptr);
        // The rows go in before the app is told to expect the dialog and the pending events are
        // drained, so a test starts with a filled list and its preselection.
        dialog->setRows(rows);
        app.expect(dialog);
        // The callback receives the base class. The cast down holds because open() registers no
        // other kind of dialog with this app.
        app.onAnswer = [this](GuiDialog* d, int) { answerRow = static_cast<FetchReplicaDialog*>(d)->selectedRow(); };
        app.drain();
        return dialog;
    }
    static std::string status(FetchReplicaDialog* dialog) {
        std::string text;
        dialog->statusLabel->getValueText(text);
        return text;
    }
    DialogHostApp app;
    // -2 is neither a row index nor the -1 that stands for no selection. A test that expects -1
    // therefore also proves that an answer arrived.
    int answerRow = -2;
};

TEST_F(FetchReplicaDialogTest, StartsOnTheFirstKnowledgeBaseNotHere) {
    // The second string is the path of the local file, and an empty one means the knowledge base
    // is not here yet. Rows 1 and 2 both lack a path; the earlier one is preselected.
    FetchReplicaDialog* dialog = open({{"A", "/kbs/a.kb"}, {"B", ""}, {"C", ""}});
    EXPECT_EQ(dialog->selectedRow(), 1);
    EXPECT_EQ(dialog->list->getItem(0)->cells, (std::vector<std::string>{"A", "schon hier"}));
    EXPECT_EQ(dialog->list->getItem(1)->cells, (std::vector<std::string>{"B", "nur dort"}));
    dialog->setStatus("„Holen“ legt eine neue Replik im Datenbankverzeichnis an");
    EXPECT_TRUE(DialogScreenshot(dialog, "fetch_replica_dialog"));
    ASSERT_TRUE(DialogClick(app, dialog, "ok"));
    EXPECT_EQ(app.dialogResult, 1);
    EXPECT_EQ(answerRow, 1);
}

TEST_F(FetchReplicaDialogTest, FetchNeedsARow) {
    // Both rows have a file, so there is nothing to preselect and the list starts without a
    // selection.
    FetchReplicaDialog* dialog = open({{"A", "/kbs/a.kb"}, {"B", "/kbs/b.kb"}});
    EXPECT_EQ(dialog->selectedRow(), -1);
    ASSERT_TRUE(DialogClick(app, dialog, "ok"));
    EXPECT_EQ(status(dialog), "Zuerst eine Datenbank wählen");
    EXPECT_EQ(app.dialogAnswers, 0);
    // After the refusal the same dialog goes on. Clicking row 1 is enough for "ok" to accept, even
    // though that row already has a local file.
    DialogClickItem(app, dialog, dialog->list, 1);
    ASSERT_TRUE(DialogClick(app, dialog, "ok"));
    EXPECT_EQ(app.dialogResult, 1);
    EXPECT_EQ(answerRow, 1);
}

TEST_F(FetchReplicaDialogTest, ReturnAndEscapeGoThroughTheFrame) {
    FetchReplicaDialog* dialog = open({});
    // With an empty list "ok" would be refused, but Return answers 1 all the same. A caller must
    // therefore check the row as well as the result.
    DialogKey(app, dialog, SDLK_RETURN);
    EXPECT_EQ(app.dialogResult, 1);
    EXPECT_EQ(answerRow, -1) << "the caller takes -1 as no choice";
    dialog = open({{"A", ""}});
    DialogKey(app, dialog, SDLK_ESCAPE);
    EXPECT_EQ(app.dialogResult, 2);
    dialog = open({{"A", ""}});
    ASSERT_TRUE(DialogClick(app, dialog, "cancel"));
    EXPECT_EQ(app.dialogResult, 2);
}

TEST_F(FetchReplicaDialogTest, SortedListStillMapsRowsById) {
    FetchReplicaDialog* dialog = open({{"Mitte", ""}, {"Anfang", "/kbs/a.kb"}, {"Zuletzt", ""}});
    // The first click on the header sorts ascending, the second turns it to descending, which
    // brings "Zuletzt" to the top.
    DialogClickHeader(app, dialog, dialog->list, 0);
    DialogClickHeader(app, dialog, dialog->list, 0);
    const int top = DialogTopItem(dialog->list);
    ASSERT_EQ(dialog->list->getItem(top)->cells[0], "Zuletzt");
    EXPECT_EQ(dialog->selectedRow(), 0) << "the preselected row is still the first one without a file";
    DialogClickItem(app, dialog, dialog->list, top);
    ASSERT_TRUE(DialogClick(app, dialog, "ok"));
    // "Zuletzt" was given third, so the answer is its index 2 and not 0, its position on the
    // screen.
    EXPECT_EQ(answerRow, 2);
}

}  // namespace
