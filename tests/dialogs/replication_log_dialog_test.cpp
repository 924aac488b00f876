// The replication log dialog: newest entry first with ids from 1, an empty
// refill, "Leeren" with and without its callback, and a header sort that
// survives the next refill.
#include "dialogs/replication_log_dialog.h"

#include <gtest/gtest.h>

#include "controls/label.h"
#include "tests/dialogs/dialog_clicks_support.h"

namespace {

// Drives the dialog through a test host application: the fixture opens it, the tests fill the list
// and send keys or clicks, and the checks read the list rows and the result the host recorded. The
// entries stand oldest first, and their texts begin with E1 to E3, so a row can be recognised by
// two characters. The order checks count on this array staying chronological.
const std::vector<ReplicationLogEntry> LogEntries{
    {"17.12.2026 09:00:01", "von Hand", "E1: Replikation mit /tmp/b.kb: 3 empfangen, 0 gesendet"},
    {"17.12.2026 09:05:12", "Server", "E2: Verbindung von 192.168.1.20 (Anna)"},
    {"17.12.2026 09:10:40", "Freigabe", "E3: Anfrage von Bernd abgewiesen, bis freigegeben"}};

class ReplicationLogDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        dialog = ShowReplicationLog("Replikationen, Server, Freigaben und Partner (/tmp/replikation.log):");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use
        // dialog without checking it again.
        ASSERT_NE(dialog, nullptr);
        app.expect(dialog);
        app.drain();
    }
    // Walks the rows as displayed and maps each one to its item index, so the result follows the
    // current sort and not the order of insertion. cells[2] is the entry's text, cut to its
    // two-character mark.
    std::vector<std::string> shownTexts() const {
        std::vector<std::string> texts;
        for (int row = 0; row < dialog->list->itemCount(); ++row)
            texts.push_back(dialog->list->getItem(dialog->list->getItemIndexAtRow(row))->cells[2].substr(0, 2));
        return texts;
    }
    DialogHostApp app;
    ReplicationLogDialog* dialog = nullptr;
};

TEST_F(ReplicationLogDialogTest, NewestEntryFirst) {
    dialog->setEntries(LogEntries);
    dialog->setStatus("3 Einträge");
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"E3", "E2", "E1"}));
    // Ids run against the input order: id 1 is LogEntries[2] (E3), id 3 is LogEntries[0] (E1).
    for (int id = 1; id <= 3; ++id)
        EXPECT_EQ(
            dialog->list->getItem(DialogItemWithId(dialog->list, id))->cells,
            (std::vector<std::string>{LogEntries[3 - id].time, LogEntries[3 - id].kind, LogEntries[3 - id].text}));
    EXPECT_EQ(dialog->list->getSelectionCount(), 0);
    EXPECT_TRUE(DialogScreenshot(dialog, "replication_log_dialog"));
    dialog->setEntries({});
    EXPECT_EQ(dialog->list->itemCount(), 0);
    DialogKey(app, dialog, SDLK_RETURN);
    EXPECT_EQ(app.dialogResult, 1);
}

TEST_F(ReplicationLogDialogTest, ClearRunsTheCallbackAndStaysOpen) {
    dialog->setEntries(LogEntries);
    ASSERT_TRUE(DialogClick(app, dialog, "repl_log_clear"));
    EXPECT_EQ(dialog->list->itemCount(), 3) << "without onClear nothing happens";
    int clears = 0;
    dialog->onClear = [&] { ++clears; };
    ASSERT_TRUE(DialogClick(app, dialog, "repl_log_clear"));
    EXPECT_EQ(clears, 1);
    EXPECT_EQ(dialog->list->itemCount(), 3) << "the owner refills, not the dialog";
    EXPECT_EQ(app.dialogAnswers, 0);
    DialogKey(app, dialog, SDLK_ESCAPE);
    EXPECT_EQ(app.dialogResult, 2);
}

TEST_F(ReplicationLogDialogTest, HeaderSortSurvivesARefill) {
    dialog->setEntries(LogEntries);
    DialogClickHeader(app, dialog, dialog->list, 0);  // "Zeit" ascending: oldest on top
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"E1", "E2", "E3"}));
    std::vector<ReplicationLogEntry> more = LogEntries;
    more.push_back({"17.12.2026 09:20:00", "automatisch", "E4: Replikation mit /tmp/c.kb"});
    dialog->setEntries(more);
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{"E1", "E2", "E3", "E4"}));
    // The id follows age, not the row: E4 is the newest and gets id 1 although the ascending sort
    // shows it last.
    EXPECT_EQ(dialog->list->getItem(DialogItemWithId(dialog->list, 1))->cells[2].substr(0, 2), "E4");
    ASSERT_TRUE(DialogClick(app, dialog, "close"));
    EXPECT_EQ(app.dialogResult, 1);
}

}  // namespace
