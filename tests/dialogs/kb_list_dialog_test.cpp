// The knowledge-base chooser: which row it starts on, the accept button's
// selection check, Return and Escape through the frame, and rows found by
// their ids after the list was sorted by a header.
#include "dialogs/kb_list_dialog.h"

#include <gtest/gtest.h>

#include "controls/label.h"
#include "tests/dialogs/dialog_clicks_support.h"

namespace {

using Row = KbListDialog::Row;

std::string KbListStatus(KbListDialog* dialog) {
    std::string text;
    dialog->statusLabel->getValueText(text);
    return text;
}

class KbListDialogTest : public ::testing::Test {
protected:
    // Opens and fills a chooser in the order its callers use. The tests call this themselves
    // because the rows and the preference differ from case to case.
    KbListDialog* open(bool preferCurrent, const std::vector<Row>& rows) {
        KbListDialog* dialog = ShowKbList("Datenbank öffnen", "Datenbanken im Verzeichnis „/tmp/kbs“:", "Öffnen");
        // Not an ASSERT, since those need a function returning void.
        EXPECT_NE(dialog, nullptr);
        // Set before the rows, so that the preference is in place when they arrive and a start row
        // is chosen.
        dialog->preferCurrent = preferCurrent;
        dialog->setRows(rows);
        app.expect(dialog);
        // Reads the selection while the answer is being delivered, when the dialog is still there
        // to ask. The cast holds because this app is only given choosers.
        app.onAnswer = [this](GuiDialog* d, int) { answerRow = static_cast<KbListDialog*>(d)->selectedRow(); };
        app.drain();
        return dialog;
    }
    DialogHostApp app;
    // Neither a row nor the -1 for no selection, so a leftover -2 means that no answer came.
    int answerRow = -2;
};

TEST_F(KbListDialogTest, StartsOnTheRowTheTaskWants) {
    // The last flag of a row marks the file as open. Here that is A, so the open chooser goes to B
    // at index 1 and the delete chooser to A at index 0.
    const std::vector<Row> marked{{"A", true, "a.kb", true}, {"B", false, "b.kb", false}, {"C", false, "c.kb", false}};
    // A and C are marked, at 0 and 2, and the later one wins. Their first flag is false, so it
    // cannot be what decides.
    const std::vector<Row> twoMarked{
        {"A", false, "a.kb", true}, {"B", false, "b.kb", false}, {"C", false, "c.kb", true}};
    const std::vector<Row> allMarked{{"A", false, "a.kb", true}};
    const struct {
        const char* what;
        bool preferCurrent;
        std::vector<Row> rows;
        // An index into rows as they were given, or -1 for no selection.
        int selected;
    } cases[] = {
        {"open chooser: first file not open", false, marked, 1},
        {"delete chooser: the open file", true, marked, 0},
        {"two marked: the later one", true, twoMarked, 2},
        {"every row open, open chooser: none", false, allMarked, -1},
        {"no rows", false, {}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KbListDialog* dialog = open(c.preferCurrent, c.rows);
        EXPECT_EQ(dialog->selectedRow(), c.selected);
        EXPECT_EQ(dialog->list->itemCount(), static_cast<int>(c.rows.size()));
        // Ends this round's dialog before the next case opens its own.
        DialogKey(app, dialog, SDLK_ESCAPE);
        EXPECT_EQ(app.dialogResult, 2);
    }
}

TEST_F(KbListDialogTest, CellsShowTheRows) {
    KbListDialog* dialog =
        open(false, {{"Notizen", true, "notizen.kb (verschlüsselt)", false}, {"Alt", false, "alt.kb", false}});
    const auto* first = dialog->list->getItem(0);
    // Item ids count from 1, so the row at index 0 has id 1.
    EXPECT_EQ(first->id, 1);
    // The first flag becomes "ja", or an empty cell when false; the file text is shown as given.
    EXPECT_EQ(first->cells, (std::vector<std::string>{"Notizen", "ja", "notizen.kb (verschlüsselt)"}));
    EXPECT_EQ(dialog->list->getItem(1)->cells[1], "");
    EXPECT_TRUE(DialogScreenshot(dialog, "kb_list_dialog"));
    DialogKey(app, dialog, SDLK_ESCAPE);
}

TEST_F(KbListDialogTest, AcceptButtonNeedsARow) {
    // Both files are marked as open, so the open chooser starts without a selection and the accept
    // button has something to refuse.
    KbListDialog* dialog = open(false, {{"A", false, "a.kb", true}, {"B", false, "b.kb", true}});
    dialog->setStatus("2 Datenbanken");
    ASSERT_TRUE(DialogClick(app, dialog, "ok"));
    // A refused press gives no answer; it replaces the caller's status and leaves the dialog
    // usable for the next click.
    EXPECT_EQ(app.dialogAnswers, 0);
    EXPECT_EQ(KbListStatus(dialog), "Zuerst eine Datenbank wählen");
    DialogClickItem(app, dialog, dialog->list, 1);
    ASSERT_TRUE(DialogClick(app, dialog, "ok"));
    EXPECT_EQ(app.dialogResult, 1);
    EXPECT_EQ(answerRow, 1);
}

TEST_F(KbListDialogTest, EmptyListShowsTheCallersStatusAndRefuses) {
    KbListDialog* dialog = open(true, {});
    dialog->setStatus("Keine Datenbanken im Verzeichnis");
    EXPECT_EQ(KbListStatus(dialog), "Keine Datenbanken im Verzeichnis");
    // With no rows there is nothing to select, so the same check refuses here, while "cancel"
    // below still works.
    ASSERT_TRUE(DialogClick(app, dialog, "ok"));
    EXPECT_EQ(KbListStatus(dialog), "Zuerst eine Datenbank wählen");
    EXPECT_EQ(app.dialogAnswers, 0);
    ASSERT_TRUE(DialogClick(app, dialog, "cancel"));
    EXPECT_EQ(app.dialogResult, 2);
}

TEST_F(KbListDialogTest, ReturnAcceptsWithoutTheCheck) {
    KbListDialog* dialog = open(false, {{"A", false, "a.kb", true}});
    // Makes sure that Return really meets an empty selection.
    ASSERT_EQ(dialog->selectedRow(), -1);
    DialogKey(app, dialog, SDLK_RETURN);
    // Return does not pass through the button's check, so a result of 1 does not guarantee a row.
    // A caller has to test the row as well.
    EXPECT_EQ(app.dialogResult, 1);
    EXPECT_EQ(answerRow, -1) << "the caller takes -1 as no choice";
}

TEST_F(KbListDialogTest, SortedListStillMapsRowsById) {
    KbListDialog* dialog =
        open(false, {{"Beta", false, "b.kb", false}, {"Alpha", false, "a.kb", false}, {"Gamma", false, "g.kb", false}});
    DialogClickHeader(app, dialog, dialog->list, 0);  // ascending
    // The second click on the same header reverses the order to Gamma, Beta, Alpha.
    DialogClickHeader(app, dialog, dialog->list, 0);  // descending
    const int top = DialogTopItem(dialog->list);
    ASSERT_EQ(dialog->list->getItem(top)->cells[0], "Gamma");
    DialogClickItem(app, dialog, dialog->list, top);
    // Gamma stands in the top row but was given at index 2. Taking the visible position would
    // yield 0, which is Beta.
    EXPECT_EQ(dialog->selectedRow(), 2);
    ASSERT_TRUE(DialogClick(app, dialog, "ok"));
    EXPECT_EQ(app.dialogResult, 1);
    EXPECT_EQ(answerRow, 2);
}

}  // namespace
