// The information dialog of the open knowledge base: its figures, viewing an
// image or attachment no version uses, the clean-up and when it is refused,
// and the switch for replication with other computers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "dialogs/kb_info_dialog.h"
#include "tests/mainwindow/main_window_test_access.h"
#include "tests/mainwindow/opener_support.h"
#include "tests/mainwindow/opening_support.h"
#include "tests/mainwindow/preview_support.h"
#include "tests/net/netns_support.h"

using A = MainWindowTestAccess;

namespace {

using testing::HasSubstr;
using testing::StartsWith;

// The eight bytes of the PNG signature are followed by filler, 208 bytes in all. It is no image
// that could be shown, but the start is enough for the type to be recognised.
const std::string kPngBytes = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(200, 'p');
// A JPEG start of four bytes with 300 bytes of filler, 304 in all; its different content makes it
// a second blob.
const std::string kJpegBytes = std::string("\xff\xd8\xff\xe0", 4) + std::string(300, 'j');

// Gives each test a started window with a folder of its own. The tests call the dialog's callbacks
// directly instead of clicking, and read the outcome from the dialog's status line.
class KbInfoTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GuiTestEnvironment(); }
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        w = std::make_unique<OpeningWindow>(std::string("kbinfo-") + info->name());
        // Copies are made but never handed to the desktop.
        w->window->playScreenplay("");
        w->start();
    }
    void TearDown() override { w.reset(); }

    // Opens a knowledge base holding the given blobs, none used by a document.
    std::vector<std::string> openWithUnusedBlobs(const std::vector<std::string>& blobs) {
        // The knowledge base is opened in the window first and the blobs are added through that
        // open store. No document refers to them, so they show up as unused. The ids come back in
        // the order of the blobs given.
        std::string reason;
        std::string path = w->kbs + "/Wissen.kb";
        OpeningWindow::makeKb(path, "Wissen", A::identity(*w->window));
        EXPECT_TRUE(A::files(*w->window).openKnowledgeBase(path));
        w->settleWorker();
        std::vector<std::string> ids;
        for (const std::string& bytes : blobs) {
            std::string id;
            EXPECT_TRUE(A::kb(*w->window)->addBlob(bytes, id, reason)) << reason;
            ids.push_back(id);
        }
        return ids;
    }
    KbInfoDialog* showInfo() {
        w->window->handleCommand(MainAppWindow, CmdKbInfo);
        // Gives null when the dialog was not opened, so callers check it before they use it.
        return dynamic_cast<KbInfoDialog*>(A::kbInfoDialog(*w->window));
    }
    std::string infoStatus() { return w->valueOf(w->dialogWindow("Informationen zur Datenbank"), "kb_info_status"); }

    std::unique_ptr<OpeningWindow> w;
};

TEST_F(KbInfoTest, WithoutAKnowledgeBaseTheStatusSaysSo) {
    w->window->handleCommand(MainAppWindow, CmdKbInfo);
    EXPECT_EQ(w->status(), "Keine Datenbank geöffnet");
    EXPECT_EQ(A::pendingKind(*w->window), MainWindow::None);
}

TEST_F(KbInfoTest, TheDialogListsUnusedBlobsAndOpensThemAsCopies) {
    std::vector<std::string> ids = openWithUnusedBlobs({kPngBytes});
    KbInfoDialog* dialog = showInfo();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(A::pendingKind(*w->window), MainWindow::KbInfoOpen);
    AppWindow* shown = w->dialogWindow("Informationen zur Datenbank");
    EXPECT_EQ(PromptOf(shown), "\"Wissen\" (Datei Wissen.kb):");
    EXPECT_EQ(infoStatus(), "Aufräumen löscht die Bilder und Anhänge der unteren Liste und verdichtet die Datei");
    // Exactly the one blob added above; a new knowledge base brings no unused ones of its own.
    ASSERT_EQ(dialog->unassignedBlobs.size(), 1u);
    EXPECT_EQ(dialog->unassignedBlobs[0].type, "PNG-Bild");
    w->window->runPass();
    SaveScreenshot(shown->renderer, shown->w, shown->h, "kb_info");

    // The copy's name follows the kind the store guessed.
    struct Case {
        // "Text" shows the fallback: a kind without an ending of its own becomes .bin.
        const char* kind;
        const char* file;
    } cases[] = {
        {"PNG-Bild", "ohne Dokument.png"}, {"ZIP (auch Office)", "ohne Dokument.zip"}, {"Text", "ohne Dokument.bin"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // The entry is made by hand with the real id but a kind of the test's choosing. The name
        // follows that kind, while the bytes written are those stored under the id, so even the
        // .zip file holds the PNG bytes.
        KbUnusedBlob blob{ids[0], static_cast<int64_t>(kPngBytes.size()), c.kind};
        dialog->onOpenBlob(blob);
        EXPECT_EQ(infoStatus(), std::string("Geöffnet (eine Kopie): ") + c.file);
        std::vector<std::string> opened = w->log.starting("Geöffnet: ");
        ASSERT_FALSE(opened.empty());
        // Cuts the prefix off by its size in bytes, which is right for the umlaut too, as both
        // strings hold the same encoding.
        std::string path = opened.back().substr(std::string("Geöffnet: ").size());
        // The folder for opened copies carries the user's id, so different users of one machine
        // don't share it.
        EXPECT_THAT(path, HasSubstr("/tavri-open-" + std::to_string(getuid()) + "/"));
        EXPECT_EQ(std::filesystem::path(path).filename(), c.file);
        EXPECT_EQ(ReadFile(path), kPngBytes);
    }

    w->answer(ModalResult::Cancel);
    EXPECT_EQ(A::kbInfoDialog(*w->window), nullptr);
}

TEST_F(KbInfoTest, ACopyTheDesktopCannotOpenIsSaidWithWhereItLies) {
    std::vector<std::string> ids = openWithUnusedBlobs({kPngBytes});
    KbInfoDialog* dialog = showInfo();
    ASSERT_NE(dialog, nullptr);
    // Turns on the hand-over that the fixture otherwise keeps off. The command "false" exits with
    // an error without doing anything, so it stands for a desktop that can't open the file.
    A::openExternally(*w->window) = true;
    A::desktopOpening(*w->window).command = {"false"};
    dialog->onOpenBlob(KbUnusedBlob{ids[0], static_cast<int64_t>(kPngBytes.size()), "PNG-Bild"});
    // The opener runs as a process of its own, so its failure reaches the status line only after
    // waiting for it.
    ASSERT_TRUE(WaitForOpeners(*w->window));
    EXPECT_THAT(infoStatus(), HasSubstr("Nicht geöffnet: ohne Dokument.png ("));
    EXPECT_THAT(infoStatus(), HasSubstr("die Kopie liegt unter /"));
    EXPECT_TRUE(w->log.starting("Geöffnet: ").empty());
    w->answer(ModalResult::Cancel);
}

TEST_F(KbInfoTest, TheCleanUpWaitsForClosedWindowsThenDeletesAndCompacts) {
    openWithUnusedBlobs({kPngBytes});
    KbInfoDialog* dialog = showInfo();
    ASSERT_NE(dialog, nullptr);

    // An entry that is not even modified is enough to hold the clean-up back: an image may have
    // been pasted into an open window without any stored version using it yet.
    A::openDocuments(*w->window).push_back(std::make_unique<DocumentWindows::OpenDocument>());
    dialog->onCleanup();
    EXPECT_EQ(infoStatus(), "Erst alle Dokumentfenster schließen (darin eingefügte Bilder wären sonst weg)");
    EXPECT_EQ(dialog->unassignedBlobs.size(), 1u);
    A::openDocuments(*w->window).clear();

    dialog->onCleanup();
    // The size is that of the one blob, so the line starts "Aufgeräumt: 1 Bild/Anhang (208 Byte)
    // gelöscht".
    EXPECT_THAT(infoStatus(), StartsWith("Aufgeräumt: 1 Bild/Anhang (" + std::to_string(kPngBytes.size()) +
                                         " Byte) gelöscht, Datei "));
    EXPECT_THAT(infoStatus(), HasSubstr(" → "));
    EXPECT_TRUE(dialog->unassignedBlobs.empty());
    EXPECT_FALSE(w->log.starting("Aufgeräumt: 1 BLOB(s), ").empty());

    // With nothing left to delete the clean-up still goes through and reports the file's size.
    dialog->onCleanup();
    EXPECT_THAT(infoStatus(), StartsWith("Aufgeräumt: nichts gelöscht, Datei "));
    w->answer(ModalResult::Cancel);
    showInfo();
    // A dialog opened afresh with an empty list starts with this text instead of the explanation
    // of what cleaning up does.
    EXPECT_EQ(infoStatus(), "Nichts aufzuräumen");
}

TEST_F(KbInfoTest, TwoBlobsAreCountedInThePlural) {
    openWithUnusedBlobs({kPngBytes, kJpegBytes});
    KbInfoDialog* dialog = showInfo();
    ASSERT_NE(dialog, nullptr);
    dialog->onCleanup();
    EXPECT_THAT(infoStatus(), StartsWith("Aufgeräumt: 2 Bilder/Anhänge ("));
}

// The switch starts the server on the default ports of every address: in a
// network namespace of its own, where they are free.
TEST_F(KbInfoTest, TheSwitchAllowsReplicationWithOtherComputers) {
    // Outside the namespace the test is started again inside one, and this run returns with its
    // outcome.
    if (!InNetNamespace()) return RunInNamespace("");
    openWithUnusedBlobs({});
    KbInfoDialog* dialog = showInfo();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(w->valueOf(w->dialogWindow("Informationen zur Datenbank"), "kb_net_allow"), "0");
    dialog->onNetAllowed(true);
    // The permission is checked in the open store, then in both status lines, the switch and the
    // log, as one call has to bring them all in line.
    EXPECT_TRUE(A::kb(*w->window)->netReplication());
    EXPECT_EQ(infoStatus(), "Wissen: wird mit anderen Rechnern repliziert");
    EXPECT_EQ(w->status(), "Wissen: wird mit anderen Rechnern repliziert");
    EXPECT_EQ(w->valueOf(w->dialogWindow("Informationen zur Datenbank"), "kb_net_allow"), "1");
    EXPECT_TRUE(w->log.has("Mit anderen Rechnern replizieren erlaubt: Wissen"));
    // Switching back must clear the stored permission too, not just change the message.
    dialog->onNetAllowed(false);
    EXPECT_FALSE(A::kb(*w->window)->netReplication());
    EXPECT_EQ(infoStatus(), "Wissen: wird nicht mehr mit anderen Rechnern repliziert");
}

}  // namespace
