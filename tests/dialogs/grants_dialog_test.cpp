// The grants dialog: the selected identity kept across refills, the three
// actions reporting the identity (or asking for one), and rows found by
// their ids after the list was sorted by a header.
#include "dialogs/grants_dialog.h"

#include <gtest/gtest.h>

#include "controls/label.h"
#include "tests/dialogs/dialog_clicks_support.h"

namespace {

using Row = GrantsDialog::Row;

// The last column is filled for requests ("Anfrage") alone and stays empty for the other states.
// The third one is made from the id, so it differs from row to row.
Row Grant(const std::string& id, const std::string& name, const std::string& state = "freigegeben") {
    return Row{id, name, "AB:CD:" + id, state, state == "Anfrage" ? "Rechner x, 17.12.2026 10:00" : ""};
}

class GrantsDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        dialog = ShowGrants(
            "Diese IDs dürfen die Datenbanken aus /tmp/kbs übers Netz replizieren (Anfragen: "
            "abgewiesen, bis freigegeben):");
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can use the dialog
        // without checking it again.
        ASSERT_NE(dialog, nullptr);
        app.expect(dialog);
        // The three callbacks write to one log, each with its own word. A test can thus compare
        // which action ran, for which identity and in what order.
        dialog->onAllow = [this](const std::string& id) { calls.push_back("allow " + id); };
        dialog->onRemove = [this](const std::string& id) { calls.push_back("remove " + id); };
        dialog->onBlock = [this](const std::string& id) { calls.push_back("block " + id); };
        app.drain();
    }
    std::string status() const {
        std::string text;
        dialog->statusLabel->getValueText(text);
        return text;
    }
    DialogHostApp app;
    GrantsDialog* dialog = nullptr;
    std::vector<std::string> calls;
};

TEST_F(GrantsDialogTest, RefillKeepsTheSelectedIdentity) {
    dialog->setRows({Grant("a", "Anna"), Grant("b", "Bernd"), Grant("x", "Xaver", "Anfrage")});
    EXPECT_EQ(dialog->selectedIdentity(), "a") << "a first fill selects the first row";
    DialogClickItem(app, dialog, dialog->list, 2);
    ASSERT_EQ(dialog->selectedIdentity(), "x");

    // The third row is selected and the new list puts "x" first. A dialog that kept the row number
    // would now have "b" selected, and the next action would hit the wrong identity.
    dialog->setRows({Grant("x", "Xaver"), Grant("a", "Anna"), Grant("b", "Bernd")});
    EXPECT_EQ(dialog->selectedIdentity(), "x") << "moved from the third to the first row";
    // The list ids are the row index plus one, so the first row has the id 1.
    EXPECT_EQ(dialog->list->getSelectedId(), 1);

    // When the selected identity is missing from the new rows, the selection is dropped. It does
    // not fall back to the first row as on a first fill, or the click on "grants_block" would
    // block Anna unasked.
    dialog->setRows({Grant("a", "Anna"), Grant("b", "Bernd", "gesperrt")});
    EXPECT_EQ(dialog->selectedIdentity(), "") << "x is gone: nothing selected";
    ASSERT_TRUE(DialogClick(app, dialog, "grants_block"));
    EXPECT_EQ(status(), "Zuerst eine ID wählen");
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(app.dialogAnswers, 0);
}

TEST_F(GrantsDialogTest, ActionsReportTheIdentityAndStayOpen) {
    dialog->setRows({Grant("a", "Anna"), Grant("x", "Xaver", "Anfrage"), Grant("b", "Bernd", "gesperrt")});
    dialog->setStatus("Im Netz angeboten auf Port 7777");
    DialogClickItem(app, dialog, dialog->list, 1);
    EXPECT_TRUE(DialogScreenshot(dialog, "grants_dialog"));
    // The buttons are pressed one after the other on the same selection. The log has three entries
    // because none of the actions closes the dialog or clears the selected row.
    for (const char* button : {"grants_allow", "grants_block", "grants_remove"})
        ASSERT_TRUE(DialogClick(app, dialog, button));
    EXPECT_EQ(calls, (std::vector<std::string>{"allow x", "block x", "remove x"}));
    EXPECT_EQ(app.dialogAnswers, 0);

    // The row "x" is still selected, so the missing callback is the one reason why nothing is
    // reported.
    dialog->onBlock = nullptr;
    ASSERT_TRUE(DialogClick(app, dialog, "grants_block"));
    EXPECT_EQ(calls.size(), 3u) << "an action without its callback does nothing";
    DialogKey(app, dialog, SDLK_RETURN);
    EXPECT_EQ(app.dialogResult, 1);
}

TEST_F(GrantsDialogTest, EmptyListAsksForAnIdentity) {
    dialog->setRows({});
    for (const char* button : {"grants_allow", "grants_block", "grants_remove"}) {
        // Clearing the status before each click makes sure the message comes from this button and
        // not from the one before.
        dialog->setStatus("");
        ASSERT_TRUE(DialogClick(app, dialog, button));
        EXPECT_EQ(status(), "Zuerst eine ID wählen") << button;
    }
    EXPECT_TRUE(calls.empty());
    DialogKey(app, dialog, SDLK_ESCAPE);
    EXPECT_EQ(app.dialogResult, 2);
}

TEST_F(GrantsDialogTest, SortedListStillMapsRowsById) {
    dialog->setRows({Grant("b", "Bernd"), Grant("c", "Carla"), Grant("a", "Anna")});
    // One click sorts the first column ascending. "Anna" was given third but is now on top, so a
    // lookup by position would report "b", the first row as given.
    DialogClickHeader(app, dialog, dialog->list, 0);
    const int top = DialogTopItem(dialog->list);
    ASSERT_EQ(dialog->list->getItem(top)->cells[0], "Anna");
    DialogClickItem(app, dialog, dialog->list, top);
    EXPECT_EQ(dialog->selectedIdentity(), "a");
    // The refill also changes the index of "a" from 2 to 0. The selection has to survive both the
    // new index and the sorted view.
    dialog->setRows({Grant("a", "Anna"), Grant("b", "Bernd"), Grant("c", "Carla")});
    EXPECT_EQ(dialog->selectedIdentity(), "a");
    EXPECT_EQ(dialog->list->getItem(DialogTopItem(dialog->list))->cells[0], "Anna") << "the sort survives a refill";
    ASSERT_TRUE(DialogClick(app, dialog, "grants_allow"));
    EXPECT_EQ(calls, std::vector<std::string>{"allow a"});
    ASSERT_TRUE(DialogClick(app, dialog, "close"));
    EXPECT_EQ(app.dialogResult, 1);
}

}  // namespace
