// The host search: its own result codes, the selection check of
// "Datenbanken ...", Return and Escape, and the preselected first row found
// by its id after the list was sorted by a header.
#include "dialogs/host_search_dialog.h"

#include <gtest/gtest.h>

#include "controls/label.h"
#include "tests/dialogs/dialog_clicks_support.h"

namespace {

using Row = HostSearchDialog::Row;

// The names are in descending order, so sorting by name turns the list upside down: "archiv" has
// index 2 but is shown first, and "werkstatt" has index 0 but is shown last. This makes a mix-up
// of index and position visible.
const std::vector<Row> HostRows{{"192.168.1.20:7777", "werkstatt", "3f2a…", "im LAN"},
                                {"192.168.1.31:7777", "buero", "9c1d…", "im LAN, bekannt"},
                                {"archiv.local:7778", "archiv", "77e0…", "bekannt"}};

class HostSearchDialogTest : public ::testing::Test {
protected:
    // Filling the rows comes before draining the events, so the first row is already selected when
    // a test begins. The table test calls this once per case.
    HostSearchDialog* open(const std::vector<Row>& rows) {
        HostSearchDialog* dialog =
            ShowHostSearch("Rechner mit Tavri (im LAN gefunden oder schon bekannt): welche Datenbanken bieten sie an?");
        EXPECT_NE(dialog, nullptr);
        dialog->setRows(rows);
        app.expect(dialog);
        app.onAnswer = [this](GuiDialog* d, int) { answerRow = static_cast<HostSearchDialog*>(d)->selectedRow(); };
        app.drain();
        return dialog;
    }
    DialogHostApp app;
    // The start value differs from any row and from -1, so a comparison with either shows that the
    // answer callback ran.
    int answerRow = -2;
};

TEST_F(HostSearchDialogTest, ButtonsAndKeysGiveTheirCodes) {
    // The codes 304 to 306 belong to the dialog's own buttons, while 1 and 2 come from closing and
    // from Escape. Searching again and entering another computer work without a row and then
    // report -1. "found_fetch" without rows is left out because it is refused; the next test
    // covers it.
    const struct {
        const char* how;
        std::vector<Row> rows;
        int result;
        int row;
    } cases[] = {
        {"found_fetch", HostRows, 305, 0}, {"found_other", HostRows, 304, 0},
        {"found_again", HostRows, 306, 0}, {"found_other", {}, 304, -1},
        {"found_again", {}, 306, -1},      {"close", HostRows, 1, 0},
        {"Return", HostRows, 1, 0},        {"Escape", {}, 2, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.how) + (c.rows.empty() ? " without rows" : ""));
        HostSearchDialog* dialog = open(c.rows);
        const std::string how = c.how;
        if (how == "Return" || how == "Escape")
            DialogKey(app, dialog, how == "Return" ? SDLK_RETURN : SDLK_ESCAPE);
        else
            ASSERT_TRUE(DialogClick(app, dialog, how));
        EXPECT_EQ(app.dialogResult, c.result);
        // Closing reports the preselected row 0 too, so a caller must go by the result code and
        // not by the row to see whether something was chosen.
        EXPECT_EQ(answerRow, c.row);
    }
}

TEST_F(HostSearchDialogTest, DatabasesNeedAComputer) {
    HostSearchDialog* dialog = open({});
    // The refused button sets the status and gives no answer, so the dialog is still there to be
    // closed with Escape.
    ASSERT_TRUE(DialogClick(app, dialog, "found_fetch"));
    std::string status;
    dialog->statusLabel->getValueText(status);
    EXPECT_EQ(status, "Zuerst einen Rechner wählen");
    EXPECT_EQ(app.dialogAnswers, 0);
    DialogKey(app, dialog, SDLK_ESCAPE);
}

TEST_F(HostSearchDialogTest, SortedListKeepsThePreselectedFirstRow) {
    HostSearchDialog* dialog = open(HostRows);
    dialog->setStatus("2 im LAN gefunden");
    EXPECT_TRUE(DialogScreenshot(dialog, "host_search_dialog"));
    DialogClickHeader(app, dialog, dialog->list, 1);  // "Rechnername": archiv, buero, werkstatt
    EXPECT_EQ(dialog->list->getItem(DialogTopItem(dialog->list))->cells[1], "archiv");
    // current holds the index of the item, which stays 0; rowOfItem turns it into the position on
    // the screen, here 2 of 0 to 2. selectedRow() must give the index.
    EXPECT_EQ(dialog->list->rowOfItem(dialog->list->current), 2) << "werkstatt moved to the bottom";
    EXPECT_EQ(dialog->selectedRow(), 0);
    DialogClickItem(app, dialog, dialog->list, DialogTopItem(dialog->list));
    ASSERT_TRUE(DialogClick(app, dialog, "found_fetch"));
    EXPECT_EQ(app.dialogResult, 305);
    // The top line shows "archiv", which was given as the third row, hence 2.
    EXPECT_EQ(answerRow, 2);
}

}  // namespace
