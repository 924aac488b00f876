// The identity in the window: whether it may sign unasked, the identity
// dialog, renaming, the password and the export.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "controls/file_dialog.h"
#include "dialogs/identity_dialog.h"
#include "tests/mainwindow/opening_support.h"
#include "tests/mainwindow/main_window_test_access.h"

using A = MainWindowTestAccess;

namespace {

using testing::HasSubstr;

// Each test runs a window on a folder of its own, named after the test. The tests press buttons by
// answering the pending dialog with its result code, then read the status line of the identity
// dialog that comes back.
class IdentityTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GuiTestEnvironment(); }
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        w = std::make_unique<OpeningWindow>(std::string("identity-") + info->name());
    }
    void TearDown() override { w.reset(); }

    // The identity dialog after pressing one of its buttons.
    void press(int button) {
        // Checking the pending dialog first keeps an answer from going to another dialog when an
        // earlier step went wrong.
        ASSERT_EQ(A::pendingKind(*w->window), MainWindow::IdentityOpen);
        w->answer(button);
    }
    std::string idStatus() { return w->valueOf(w->dialogWindow("ID"), "id_status"); }
    // Loads the file anew, so a test sees what was saved and not the window's copy. A protected
    // identity comes back locked, with an empty private key.
    Identity fromFile() {
        Identity loaded;
        std::string reason;
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(Identity::load(w->idPath, loaded, reason)) << reason;
        return loaded;
    }

    std::unique_ptr<OpeningWindow> w;
};

// Automatic signed writes (read marks) need an identity that is there and
// unlocked; otherwise the window stays read-only without asking.
TEST_F(IdentityTest, TheWindowSignsUnaskedOnlyWithAnUnlockedIdentity) {
    w->start();
    // The unlocked case copies the window's own identity here, before the loop starts to replace
    // it.
    struct Case {
        const char* state;
        Identity identity;
        bool canSign;
    } cases[] = {
        {"missing", Identity(), false},
        {"locked", ProtectedIdentity("Gesperrt", "pw"), false},
        {"unlocked", A::identity(*w->window), true},
    };
    // ProtectedIdentity yields an unlocked identity; wiping it takes the private key away and
    // leaves the rest, which is the locked state.
    cases[1].identity.wipe();
    for (const Case& c : cases) {
        A::identity(*w->window) = c.identity;
        EXPECT_EQ(A::canSign(*w->window), c.canSign) << c.state;
    }
}

TEST_F(IdentityTest, TheDialogShowsTheIdentityAndItsProtection) {
    Identity unlocked = ProtectedIdentity("Rike", "pw");
    // Copied before the wipe, so both cases share the same name and UUID and differ only in the
    // lock.
    Identity locked = unlocked;
    locked.wipe();
    Identity plain;
    std::string reason;
    ASSERT_TRUE(Identity::create("Paul", plain, reason));
    struct Case {
        Identity identity;
        bool inMemory;
        const char* name;
        const char* protection;
        const char* file;
    } cases[] = {
        {plain, false, "Paul", "ohne Passwort", nullptr},
        {unlocked, false, "Rike", "mit Passwort", nullptr},
        {locked, true, "Rike", "mit Passwort, gesperrt (nur lesen)", "(nur im Speicher)"},
        {Identity(), true, "(keine ID geladen)", "", "(nur im Speicher)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.protection);
        // Each case gets a fresh window. The old one is released first, because SetUp builds the
        // next one under the same folder name.
        w.reset();
        SetUp();
        w->start();
        A::identity(*w->window) = c.identity;
        // An empty path stands for an identity that exists in memory only.
        if (c.inMemory) A::identityFilePath(*w->window).clear();
        // Goes through the menu command, so the way from the command to the dialog is covered too.
        w->window->handleCommand(MainAppWindow, CmdIdentity);
        AppWindow* dialog = w->dialogWindow("ID");
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(w->valueOf(dialog, "id_name"), c.name);
        EXPECT_EQ(w->valueOf(dialog, "id_protection"), c.protection);
        EXPECT_EQ(w->valueOf(dialog, "id_uuid"), c.identity.identity);
        // A null file in the case means that the path of the identity file is expected.
        EXPECT_EQ(w->valueOf(dialog, "id_file"), c.file ? c.file : w->idPath);
        if (c.identity.identity.empty()) {
            // Without an identity only the import acts.
            press(RenameIdentityResult);
            EXPECT_EQ(idStatus(), "Keine ID geladen");
        }
        // The std::string makes this a comparison of the text; two const char pointers would
        // compare addresses.
        if (c.protection == std::string("ohne Passwort")) {
            // The pass runs before the picture is taken, so that the dialog is laid out and drawn.
            dialog->engine->runPass();
            SaveScreenshot(dialog->renderer, dialog->w, dialog->h, "identity_dialog");
        }
    }
}

TEST_F(IdentityTest, RenamingTakesUpTo200BytesAndReachesTheFolder) {
    w->start();
    OpeningWindow::makeKb(w->kbs + "/eins.kb", "Eins", A::identity(*w->window));
    OpeningWindow::makeKb(w->kbs + "/zwei.kb", "Zwei", A::identity(*w->window));
    A::files(*w->window).openKnowledgeBase(w->kbs + "/eins.kb");
    std::string umlauts;
    // The limit counts bytes: each ä takes two in UTF-8, so 100 of them reach 200 exactly, and one
    // more x makes 201 and is refused.
    for (int i = 0; i < 100; ++i) umlauts += "ä";  // 200 bytes
    // The last input is 202 bytes long with its two spaces and is still accepted, so the name is
    // trimmed before it is measured. The first input is empty after trimming.
    struct Case {
        std::string input;
        const char* status;
        std::string name;  // afterwards
    } cases[] = {
        {"  \t ", "Der Name darf nicht leer und nicht länger als 200 Zeichen sein", "Paul"},
        {umlauts + "x", "Der Name darf nicht leer und nicht länger als 200 Zeichen sein", "Paul"},
        {" " + umlauts + " ", "Name geändert", umlauts},
    };
    // Gives the refused cases a known name to fall back on; only the accepted rename at the end is
    // looked up in the file.
    A::identity(*w->window).name = "Paul";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        A::identityFlows(*w->window).showIdentityDialog();
        press(RenameIdentityResult);
        ASSERT_NE(w->dialogWindow("Name ändern"), nullptr);
        w->accept("input", c.input);
        EXPECT_EQ(idStatus(), c.status);
        EXPECT_EQ(A::identity(*w->window).name, c.name);
        w->answer(ModalResult::Cancel);
    }
    EXPECT_EQ(fromFile().name, umlauts);
    // The other knowledge base of the folder knows the new name too.
    std::string reason, key;
    // This knowledge base was closed during the rename, unlike eins.kb, so the new name must have
    // been written to its file.
    std::unique_ptr<KnowledgeBase> other = KnowledgeBase::open(w->kbs + "/zwei.kb", A::identity(*w->window), reason);
    ASSERT_TRUE(other) << reason;
    KbSignatureInfo info;
    // The profile stored in the knowledge base is looked up by the identity's UUID, and its name
    // comes back in info.
    ASSERT_TRUE(other->profileKey(A::identity(*w->window).identity, key, info));
    EXPECT_EQ(info.name, umlauts);
}

TEST_F(IdentityTest, ALockedRenameAsksForThePasswordAndCancelReturnsToTheDialog) {
    Identity locked = ProtectedIdentity("Rike", "pw");
    std::string reason;
    // Saved before start, so the window loads the identity locked and a rename has to ask for the
    // password first.
    ASSERT_TRUE(locked.save(w->idPath, reason));
    w->start();
    A::identityFlows(*w->window).showIdentityDialog();
    press(RenameIdentityResult);
    ASSERT_NE(w->dialogWindow("Passwort"), nullptr);
    EXPECT_EQ(PromptOf(w->dialogWindow("Passwort")), "Zum Ändern des Namens die ID entsperren:");
    EXPECT_EQ(A::pendingKind(*w->window), MainWindow::Unlock);
    // Cancelling the unlock must lead back to the identity dialog and not close the whole flow.
    w->answer(ModalResult::Cancel);
    EXPECT_NE(w->dialogWindow("ID"), nullptr);
    EXPECT_EQ(A::pendingKind(*w->window), MainWindow::IdentityOpen);

    // Unlocked, the rename goes on where it was asked.
    press(RenameIdentityResult);
    // The right password continues with the rename that was asked for, without a second press of
    // the button.
    w->accept("password", "pw");
    EXPECT_TRUE(w->log.contains("ID entsperrt: Rike"));
    EXPECT_NE(w->dialogWindow("Name ändern"), nullptr);
    EXPECT_EQ(A::pendingKind(*w->window), MainWindow::RenameIdentity);
}

TEST_F(IdentityTest, APasswordIsSetAndOnlyRemovedWhenNothingNeedsIt) {
    w->start();
    A::identityFlows(*w->window).showIdentityDialog();
    press(IdentityPasswordResult);
    AppWindow* ask = w->dialogWindow("Passwort");
    ASSERT_NE(ask, nullptr);
    // The identity has no password yet, so an empty one would set nothing and is refused. The
    // prompt stays open, which is why ask can still be read.
    w->accept("password", "");
    EXPECT_EQ(w->valueOf(ask, "password_message"), "Bitte ein Passwort eingeben");
    w->accept("password", "geheim");
    EXPECT_EQ(idStatus(), "Passwort gesetzt");
    EXPECT_EQ(A::identity(*w->window).protection, 1);
    Identity stored = fromFile();
    // The private key is missing after loading because the file now holds it only in protected
    // form.
    EXPECT_TRUE(stored.private_key.empty());  // loads locked
    EXPECT_EQ(stored.identity, A::identity(*w->window).identity);

    // An encrypted knowledge base in the folder keeps the password.
    OpeningWindow::makeKb(w->kbs + "/geheim.kb", "Geheim", A::identity(*w->window), true);
    press(IdentityPasswordResult);
    ask = w->dialogWindow("Passwort");
    // With a password already set, an empty entry means removing it, unlike in the first prompt
    // above.
    w->accept("password", "");
    EXPECT_EQ(w->valueOf(ask, "password_message"),
              "Das Passwort bleibt: im Tavri-Verzeichnis gibt es verschlüsselte Datenbanken");
    w->answer(ModalResult::Cancel);
    EXPECT_EQ(A::identity(*w->window).protection, 1);

    // Once the encrypted file is gone, the same steps must succeed.
    std::filesystem::remove(w->kbs + "/geheim.kb");
    press(IdentityPasswordResult);
    w->accept("password", "");
    EXPECT_EQ(idStatus(), "Passwort entfernt");
    // Without a password the file loads with its private key at hand, so the identity is unlocked
    // from the start.
    EXPECT_FALSE(fromFile().private_key.empty());
}

TEST_F(IdentityTest, TheExportEndsInIdAndWarnsWithoutAPassword) {
    w->start();
    // The unprotected export has to come first, since the password set for the second case stays
    // on the window's identity.
    struct Case {
        const char* file;
        bool password;
        std::string status;
    } cases[] = {
        {"kopie", false, "Exportiert, ohne Passwort: wer die Datei hat, signiert als diese ID"},
        {"kopie2.id", true, "Exportiert: " + w->folder + "/kopie2.id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        if (c.password) {
            std::string reason;
            ASSERT_TRUE(A::identity(*w->window).setPassword("pw", reason, IdentityKdf{64, 1, 1}));
        }
        A::identityFlows(*w->window).showIdentityDialog();
        press(ExportIdentityResult);
        auto* files = dynamic_cast<GuiSaveFileDialog*>(A::pendingDialog(*w->window));
        ASSERT_NE(files, nullptr);
        EXPECT_NE(w->dialogWindow("ID exportieren"), nullptr);
        // The first name has no extension and must get one: kopie becomes kopie.id, while
        // kopie2.id stays as it is.
        files->selectedPath = w->folder + "/" + c.file;
        w->answer(ModalResult::OK);
        EXPECT_EQ(idStatus(), c.status);
        Identity exported;
        std::string reason, path = w->folder + "/" + c.file;
        // Works out the name the export should have used. The length is tested first, because
        // size() - 3 would wrap around for a shorter path.
        if (path.size() < 3 || path.substr(path.size() - 3) != ".id") path += ".id";
        ASSERT_TRUE(Identity::load(path, exported, reason)) << reason;
        EXPECT_EQ(exported.identity, A::identity(*w->window).identity);
        // The copy carries the protection of the identity at the time of the export: 0 without a
        // password, 1 with one.
        EXPECT_EQ(exported.protection, c.password ? 1 : 0);
        w->answer(ModalResult::Cancel);
    }
}

TEST_F(IdentityTest, AnUnreadableIdentityFileLeavesTheWindowWithoutOne) {
    WriteFile(w->idPath, "kein Identitätsformat");
    w->start();
    EXPECT_TRUE(A::identity(*w->window).identity.empty());
    EXPECT_FALSE(A::canSign(*w->window));
    EXPECT_THAT(w->status(), HasSubstr("ID nicht geladen: "));
    EXPECT_TRUE(w->log.contains("ID nicht geladen: "));
    // A file that cannot be read is left as it is and not replaced by a new identity, so its
    // content is not lost.
    EXPECT_EQ(ReadFile(w->idPath), "kein Identitätsformat");
}

TEST_F(IdentityTest, AChangeThatCannotBeSavedChangesNothing) {
    w->start();
    std::string before = A::identity(*w->window).name;
    // The folder fehlt does not exist, so the save fails although the identity itself is fine.
    A::identityFilePath(*w->window) = w->folder + "/fehlt/ich.id";
    A::identityFlows(*w->window).showIdentityDialog();
    press(RenameIdentityResult);
    w->accept("input", "Neu");
    EXPECT_THAT(idStatus(), HasSubstr("ID nicht gespeichert: "));
    // The new name must not stay in memory when the file could not take it, or window and file
    // would disagree.
    EXPECT_EQ(A::identity(*w->window).name, before);
}

}  // namespace
