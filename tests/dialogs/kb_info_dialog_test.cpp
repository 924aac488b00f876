// The knowledge-base information dialog: the figures and their number
// formats, the unassigned list and "Ansehen" by item id (also sorted), the
// network check box silenced while the owner sets it, and the close keys.
#include "dialogs/kb_info_dialog.h"

#include <gtest/gtest.h>

#include "controls/button.h"
#include "controls/label.h"
#include "tests/dialogs/dialog_clicks_support.h"

namespace {

// Drives the information dialog with made-up statistics and checks what it shows and reports. The
// figure texts are compared directly through a static formatter, without a window. The fixture
// opens a fresh dialog for the other tests, which click buttons and press keys and then read the
// status line, the callback records or the app's result. Both parts share one sample, so a changed
// number there changes expected texts in several tests.
KbStats SampleStats() {
    KbStats s;
    s.fileSize = 1048576;
    s.walSize = 1536;
    s.freeBytes = 8192;
    s.liveDocuments = 12;
    s.trashedDocuments = 1;
    s.conflictDocuments = 1;
    s.revisions = 40;
    s.blobCount = 5;
    s.blobBytes = 3 * 1048576;
    s.currentBlobCount = 2;
    s.currentBlobBytes = 2 * 1048576;
    s.oldBlobCount = 1;
    s.oldBlobBytes = 1000;
    // The list is deliberately in neither id order nor size order. The tenth figure sums it:
    // 700000 + 2048 = 702048 bytes, and 702048 / 1024 gives "685.6 KB".
    s.unusedBlobs = {{"sha256:" + std::string(64, 'b'), 700000, "PNG-Bild"},
                     {"sha256:" + std::string(64, 'a'), 2048, "PDF"}};
    return s;
}

TEST(KbInfoFigures, NumberFormats) {
    KbStats plain;
    // The journal size keeps its default, so the expected size text is a bare "4.0 KB" without the
    // "davon Protokoll" part.
    plain.fileSize = 4096;
    const KbStats sample = SampleStats();
    KbStats noConflict = sample;
    // With no conflicts the document figure shrinks from "12, davon 1 Konflikt" to "12", and an
    // empty trash takes the plural "0 Dokumente".
    noConflict.conflictDocuments = 0;
    noConflict.trashedDocuments = 0;
    noConflict.encrypted = true;
    const struct {
        const char* what;
        KbStats stats;
        // Ten texts in the order of the dialog's rows. The vectors are compared whole, so a
        // swapped or additional figure fails too.
        std::vector<std::string> values;
    } cases[] = {
        {"sample",
         sample,
         {"unverschlüsselt (gewöhnliche SQLite-Datei)", "1.0 MB (davon Protokoll 1.5 KB)", "8.0 KB",
          "12, davon 1 Konflikt", "1 Dokument", "40", "5, 3.0 MB", "2, 2.0 MB", "1, 1000 Byte", "2, 685.6 KB"}},
        {"no conflicts, empty trash",
         noConflict,
         {"verschlüsselt (ChaCha20-Poly1305, Schlüssel aus der ID)", "1.0 MB (davon Protokoll 1.5 KB)", "8.0 KB", "12",
          "0 Dokumente", "40", "5, 3.0 MB", "2, 2.0 MB", "1, 1000 Byte", "2, 685.6 KB"}},
        {"empty file, no journal",
         plain,
         {"unverschlüsselt (gewöhnliche SQLite-Datei)", "4.0 KB", "0 Byte", "0", "0 Dokumente", "0", "0, 0 Byte",
          "0, 0 Byte", "0, 0 Byte", "0, 0 Byte"}},
    };
    for (const auto& c : cases) EXPECT_EQ(KbInfoDialog::FigureValues(c.stats), c.values) << c.what;
    // The table has one conflict at most, so the plural is checked here directly.
    EXPECT_EQ(KbInfoDialog::CountWithNoun(2, "Konflikt", "Konflikte"), "2 Konflikte");
}

class KbInfoDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        dialog = ShowKbInfo("\"Notizen\" (Datei notizen.kb):");
        // A fatal failure in SetUp keeps the test body from running, so the tests use the pointer
        // without checking it again.
        ASSERT_NE(dialog, nullptr);
        app.expect(dialog);
        // Copies the id, so the record does not depend on the blob after the callback returns.
        dialog->onOpenBlob = [this](const KbUnusedBlob& blob) { opened.push_back(blob.blobId); };
        app.drain();
    }
    std::string status() const {
        std::string text;
        dialog->statusLabel->getValueText(text);
        return text;
    }
    // As a member it is constructed before SetUp opens the dialog and outlives the test body.
    DialogHostApp app;
    // Not deleted here. After the step that closes the dialog, the tests read the app or their own
    // records and no longer this pointer.
    KbInfoDialog* dialog = nullptr;
    std::vector<std::string> opened;
};

TEST_F(KbInfoDialogTest, FiguresAndUnassignedList) {
    dialog->setNetAllowed(true);
    dialog->setStats(SampleStats());
    dialog->setStatus("Aufräumen löscht die Bilder und Anhänge der unteren Liste und verdichtet die Datei");
    // Fatal, because items 1 and 9 are dereferenced next.
    ASSERT_EQ(dialog->infoList->itemCount(), 10);
    EXPECT_EQ(dialog->infoList->getItem(1)->cells,
              (std::vector<std::string>{"Größe der Datei", "1.0 MB (davon Protokoll 1.5 KB)"}));
    EXPECT_EQ(dialog->infoList->getItem(9)->cells[0], "    keinem Dokument zugewiesen");
    EXPECT_EQ(dialog->unassignedHeading->text, "Keinem Dokument zugewiesen (Aufräumen löscht sie endgültig):");
    EXPECT_EQ(dialog->unassignedList->getItem(0)->cells,
              (std::vector<std::string>{"PNG-Bild", "683.6 KB", "sha256:" + std::string(64, 'b')}));
    // Nothing is preselected, so the first press of the open button meets an empty selection.
    EXPECT_EQ(dialog->unassignedList->getSelectionCount(), 0);
    EXPECT_TRUE(DialogScreenshot(dialog, "kb_info_dialog"));

    ASSERT_TRUE(DialogClick(app, dialog, "kb_unused_open"));
    EXPECT_EQ(status(), "Erst ein Bild bzw. einen Anhang in der unteren Liste wählen");
    EXPECT_TRUE(opened.empty());

    DialogClickHeader(app, dialog, dialog->unassignedList, 1);  // "Größe" ascending: the PDF on top
    // Asks for the item now on top instead of assuming its index. 2048 bytes sort before 700000,
    // so it is the second blob of the sample.
    const int top = DialogTopItem(dialog->unassignedList);
    ASSERT_EQ(dialog->unassignedList->getItem(top)->cells[0], "PDF");
    DialogClickItem(app, dialog, dialog->unassignedList, top);
    ASSERT_TRUE(DialogClick(app, dialog, "kb_unused_open"));
    // Exactly one entry: the refused press added none, and the id is that of the clicked row, not
    // of the sample's first blob.
    EXPECT_EQ(opened, std::vector<std::string>{"sha256:" + std::string(64, 'a')});
    // Opening a blob leaves the dialog open; Return then answers 1.
    EXPECT_EQ(app.dialogAnswers, 0);
    DialogKey(app, dialog, SDLK_RETURN);
    EXPECT_EQ(app.dialogResult, 1);
}

TEST_F(KbInfoDialogTest, EmptyUnassignedList) {
    KbStats stats;
    // Filled first, so that rows left over from earlier statistics would show up after the empty
    // ones are set.
    dialog->setStats(SampleStats());
    dialog->setStats(stats);
    EXPECT_EQ(dialog->infoList->getItem(9)->cells[1], "0, 0 Byte");
    EXPECT_EQ(dialog->unassignedHeading->text, "Keinem Dokument zugewiesen: keine Bilder oder Anhänge");
    EXPECT_EQ(dialog->unassignedList->itemCount(), 0);
    // The dialog's own blob list has to be emptied together with the visible rows.
    EXPECT_TRUE(dialog->unassignedBlobs.empty());
    ASSERT_TRUE(DialogClick(app, dialog, "kb_unused_open"));
    EXPECT_EQ(status(), "Erst ein Bild bzw. einen Anhang in der unteren Liste wählen");
    DialogKey(app, dialog, SDLK_ESCAPE);
    EXPECT_EQ(app.dialogResult, 2);
}

TEST_F(KbInfoDialogTest, CheckBoxReportsOnlyTheUsersToggles) {
    std::vector<bool> reported;
    int cleanups = 0;
    // Pressed while onCleanup is still unset, so the button has to cope with an empty callback.
    ASSERT_TRUE(DialogClick(app, dialog, "kb_cleanup"));  // no callback: nothing
    dialog->onCleanup = [&] { ++cleanups; };
    dialog->onNetAllowed = [&](bool on) { reported.push_back(on); };
    // Set after the callback is installed, otherwise a wrong report could not reach the vector.
    dialog->setNetAllowed(true);
    std::string value;
    dialog->netAllowedBox->getValueText(value);
    // Proves that the box really changed; without this the empty record would say little.
    EXPECT_EQ(value, "1");
    EXPECT_TRUE(reported.empty()) << "the owner's own setting is not reported back";
    ASSERT_TRUE(DialogClick(app, dialog, "kb_net_allow"));
    // The box was on, so one click reports the new state, false, once.
    EXPECT_EQ(reported, std::vector<bool>{false});
    ASSERT_TRUE(DialogClick(app, dialog, "kb_cleanup"));
    // Counts the second press alone, and the dialog is still open for the close button.
    EXPECT_EQ(cleanups, 1);
    ASSERT_TRUE(DialogClick(app, dialog, "close"));
    EXPECT_EQ(app.dialogResult, 1);
}

}  // namespace
