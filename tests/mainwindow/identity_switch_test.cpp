// Switching the folder to another identity in the window: a new identity or
// an imported one converts every knowledge base, the old identity file is
// kept as a dated copy, and what blocks a switch changes nothing. And an
// identity with successions of earlier ones adopted at start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "controls/file_dialog.h"
#include "core/files.h"
#include "core/kb_now.h"
#include "dialogs/identity_dialog.h"
#include "tests/mainwindow/main_window_test_access.h"
#include "tests/mainwindow/opening_support.h"
#include "tests/mainwindow/preview_support.h"

using A = MainWindowTestAccess;

namespace {

using testing::HasSubstr;

// The first ten characters of the timestamp are the day as it appears in the names of the backup
// files.
std::string Today() { return KbNow().substr(0, 10); }

// Each test gets its own folder with settings, an identity file and knowledge bases, driven
// through the window's dialogs. startWithFolder builds the usual starting state, askNewIdentity
// walks the dialogs up to the password or a refusal, and expectFolderOn checks the result on disk
// without the window.
class IdentitySwitchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GuiTestEnvironment(); }
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        w = std::make_unique<OpeningWindow>(std::string("idswitch-") + info->name());
        // The remembered keys live outside the window, so they are cleared before and after each
        // test. A key left by another test could open a knowledge base that should stay closed
        // here.
        DbKeysClear();
    }
    void TearDown() override {
        // A failed ASSERT can leave a test while its file watcher is still installed; removing it
        // here keeps it from failing writes in the next test.
        Utf8WatchFileSteps(nullptr);
        w.reset();
        DbKeysClear();
    }

    // A password identity beside the settings, two knowledge bases (the
    // second encrypted), a document sealed for the identity in the first.
    void startWithFolder() {
        Identity own = ProtectedIdentity("Rike", "pw");
        std::string reason;
        // The identity has to lie on disk before start, which loads it from there. It arrives
        // locked, hence the unlock that follows.
        ASSERT_TRUE(own.save(w->idPath, reason)) << reason;
        w->start();
        ASSERT_TRUE(A::identity(*w->window).unlock("pw", reason)) << reason;
        // The key of the unlocked identity is put into the store that SetUp emptied.
        KnowledgeBase::rememberKey(A::identity(*w->window));
        const Identity& id = A::identity(*w->window);
        auto eins = KnowledgeBase::create(w->kbs + "/eins.kb", "Eins", id, reason);
        ASSERT_TRUE(eins) << reason;
        KbdDocument sealed = TitledDocument("Geheim", "nur für Rike");
        // Sealing the document for the identity alone makes it the probe for a switch: it can be
        // read afterwards only if its content was made readable for the new identity as well.
        sealed.recipients = {id.identity};
        ASSERT_TRUE(eins->createDocument(sealed, sealedUuid, reason)) << reason;
        // Closed here, so that the window or a later check opens the file on its own.
        eins.reset();
        OpeningWindow::makeKb(w->kbs + "/zwei.kb", "Zwei", id, true);
        // The exact bytes are kept, because the tests compare the backup and the unswitched file
        // with them and not just the loaded identity.
        oldIdFile = ReadFile(w->idPath);
    }
    void press(int button) {
        // An ASSERT in a helper leaves only the helper. The calling test goes on, and its own
        // checks fail after it.
        ASSERT_EQ(A::pendingKind(*w->window), MainWindow::IdentityOpen);
        w->answer(button);
    }
    void askNewIdentity(const std::string& name) {
        // A switch reopens the identity dialog with its outcome: from there.
        if (A::pendingKind(*w->window) != MainWindow::IdentityOpen) A::identityFlows(*w->window).showIdentityDialog();
        press(NewIdentityResult);
        // A switch that is refused at once never asks for a name, so the name is given only when
        // that dialog is open. Afterwards either the password prompt is pending or the identity
        // dialog shows the refusal.
        if (A::pendingKind(*w->window) == MainWindow::NewIdentity) w->accept("input", name);
    }
    std::string idStatus() { return w->valueOf(w->dialogWindow("ID"), "id_status"); }
    // Both knowledge bases open and read with `id` alone.
    void expectFolderOn(const Identity& id) {
        // With the store empty, a key remembered for the old identity cannot make a knowledge base
        // look converted. The given identity must be unlocked, and a test that goes on afterwards
        // has to remember its key again.
        DbKeysClear();
        std::string reason;
        for (const char* file : {"eins.kb", "zwei.kb"}) {
            SCOPED_TRACE(file);
            auto kb = KnowledgeBase::open(w->kbs + "/" + file, id, reason);
            ASSERT_TRUE(kb) << reason;
            EXPECT_EQ(kb->identity.identity, id.identity);
        }
        // Opening alone does not show that the contents were converted, so the sealed document is
        // read as well.
        auto eins = KnowledgeBase::open(w->kbs + "/eins.kb", id, reason);
        KbdDocument document;
        ASSERT_TRUE(eins);
        KbDocumentInfo info;
        EXPECT_TRUE(eins->loadDocument(sealedUuid, document, info, reason)) << reason;
        EXPECT_EQ(document.title, "Geheim");
    }

    std::unique_ptr<OpeningWindow> w;
    // Set by startWithFolder, as is oldIdFile; expectFolderOn needs it to find the sealed
    // document.
    std::string sealedUuid;
    std::string oldIdFile;
};

TEST_F(IdentitySwitchTest, ANewIdentityConvertsEveryKnowledgeBaseAndKeepsTheOldFile) {
    startWithFolder();
    std::string oldUuid = A::identity(*w->window).identity;
    // One knowledge base is open in the window and the other closed, so one switch covers both
    // ways of converting.
    ASSERT_TRUE(A::files(*w->window).openKnowledgeBase(w->kbs + "/eins.kb"));
    w->settleWorker();
    askNewIdentity("Rike neu");
    ASSERT_EQ(A::pendingKind(*w->window), MainWindow::NewIdentityPassword);
    EXPECT_EQ(PromptOf(w->dialogWindow("Passwort")), "Passwort für die neue ID:");
    w->accept("password", "neu");

    std::string backup = "ich.alt-" + Today() + ".id";
    EXPECT_EQ(idStatus(), "Neue ID: 2 Datenbanken umgestellt; die bisherige ist gesichert als " + backup);
    EXPECT_EQ(ReadFile(w->folder + "/" + backup), oldIdFile);
    // The new identity's intermediate file must be gone once the switch is complete.
    EXPECT_FALSE(std::filesystem::exists(w->idPath + ".neu"));
    struct stat info {};
    ASSERT_EQ(::stat(w->idPath.c_str(), &info), 0);
    // Both the new file and the backup hold a private key, so only the owner may read or write
    // them.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((w->folder + "/" + backup).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    Identity stored;
    std::string reason;
    // Read back from disk, so the checks cover what the next start would find and not only the
    // identity in memory.
    ASSERT_TRUE(Identity::load(w->idPath, stored, reason)) << reason;
    EXPECT_NE(stored.identity, oldUuid);
    EXPECT_EQ(stored.name, "Rike neu");
    EXPECT_EQ(stored.identity, A::identity(*w->window).identity);
    // The open one is converted in place and keeps working.
    ASSERT_TRUE(A::kb(*w->window));
    EXPECT_EQ(A::kb(*w->window)->identity.identity, stored.identity);
    // The sealed document is still listed in the open window after its knowledge base was
    // converted underneath it.
    EXPECT_EQ(A::rows(*w->window).size(), 1u);
    // The loaded identity is locked until it gets the new password; only then can expectFolderOn
    // read the encrypted and sealed contents with it.
    ASSERT_TRUE(stored.unlock("neu", reason)) << reason;
    expectFolderOn(stored);

    // A second switch on the same day is numbered.
    askNewIdentity("Rike drei");
    w->accept("password", "drei");
    // The first backup of the day has no number, so the second one ends in -2 and the first is not
    // overwritten.
    EXPECT_THAT(idStatus(), HasSubstr("gesichert als ich.alt-" + Today() + "-2.id"));
}

TEST_F(IdentitySwitchTest, WhatBlocksASwitchChangesNothing) {
    startWithFolder();
    // The status is compared by its beginning only, since the message for the unopenable file goes
    // on with the reason in brackets.
    struct Case {
        const char* what;
        std::function<void()> arrange;
        const char* status;
    } cases[] = {
        {"open window",
         [&] { A::openDocuments(*w->window).push_back(std::make_unique<DocumentWindows::OpenDocument>()); },
         "Neue ID: nicht möglich, zuerst alle Dokumentfenster schließen"},
        {"unopenable",
         [&] {
             Identity other;
             std::string reason;
             ASSERT_TRUE(Identity::create("Fremd", other, reason));
             ASSERT_TRUE(other.setPassword("x", reason, IdentityKdf{64, 1, 1}));
             OpeningWindow::makeKb(w->kbs + "/fremd.kb", "Fremd", other, true);
             // Emptying the store drops any key left from making fremd.kb, which must not open.
             // The window's own key is then put back, so that the stranger's file is the only
             // obstacle.
             DbKeysClear();
             KnowledgeBase::rememberKey(A::identity(*w->window));
         },
         "Neue ID: nicht möglich, fremd.kb lässt sich nicht öffnen ("},
        {"in memory", [&] { A::identityFilePath(*w->window) = ""; }, "Keine ID-Datei: ohne sie gibt es keine neue ID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        askNewIdentity("Anders");
        EXPECT_THAT(idStatus(), testing::StartsWith(c.status));
        // The path in the window may be empty, as in the last case, but the file on disk is still
        // there and must be unchanged.
        EXPECT_EQ(ReadFile(w->idPath), oldIdFile);
        EXPECT_FALSE(std::filesystem::exists(w->idPath + ".neu"));
        EXPECT_FALSE(std::filesystem::exists(w->folder + "/ich.alt-" + Today() + ".id"));
        // The obstacles of all cases are undone after each one, whichever was set up. Otherwise
        // the next case could be refused for the reason of the one before.
        A::openDocuments(*w->window).clear();
        std::filesystem::remove(w->kbs + "/fremd.kb");
        A::identityFilePath(*w->window) = w->idPath;
        w->answer(ModalResult::Cancel);
    }
    // After all the refusals the old identity must still open the whole folder, including the
    // sealed document.
    expectFolderOn(A::identity(*w->window));
}

// The old file is copied before anything is converted; when no copy can be
// made, or every backup name of the day is taken, nothing changes.
TEST_F(IdentitySwitchTest, WithoutABackupOfTheOldIdentityNothingIsSwitched) {
    startWithFolder();
    // The order matters: the failing copy runs first and expects no backup at all, while the
    // second case leaves its 99 files in the folder.
    struct Case {
        const char* what;
        bool failWrites;
        int backupsTaken;
        const char* reason;
    } cases[] = {
        {"copy fails", true, 0, "ich.alt-"},
        {"99 taken", false, 99, "keine freie Sicherungsdatei (bis -99 vergeben)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string base = w->folder + "/ich.alt-" + Today();
        // The names follow the numbering of the program: n = 1 gives no suffix, n = 2 gives -2,
        // and so on up to -99. Each file gets its own text, so an overwritten one would show.
        for (int n = 1; n <= c.backupsTaken; ++n)
            WriteFile(base + (n == 1 ? "" : "-" + std::to_string(n)) + ".id", "alt " + std::to_string(n));
        if (c.failWrites)
            Utf8WatchFileSteps([](const char* step, const std::string& path) {
                // Returning false makes the step fail. Only writes to a path with .alt- in it are
                // hit, so the switch fails at the backup and not at some other file.
                return !(std::string(step) == "write" && path.find(".alt-") != std::string::npos);
            });
        askNewIdentity("Anders");
        w->accept("password", "anders");
        // Removed before the checks, so that they run against normal file access.
        Utf8WatchFileSteps(nullptr);
        EXPECT_THAT(idStatus(), HasSubstr("Neue ID: nicht möglich, bisherige ID nicht gesichert: "));
        EXPECT_THAT(idStatus(), HasSubstr(c.reason));
        EXPECT_EQ(ReadFile(w->idPath), oldIdFile);
        EXPECT_FALSE(std::filesystem::exists(w->idPath + ".neu"));
        for (int n = 1; n <= c.backupsTaken; ++n)
            EXPECT_EQ(ReadFile(base + (n == 1 ? "" : "-" + std::to_string(n)) + ".id"), "alt " + std::to_string(n));
        // In the other case this name is one of the 99 files made above and has to exist.
        if (c.backupsTaken == 0) {
            EXPECT_FALSE(std::filesystem::exists(base + ".id"));
        }
        expectFolderOn(A::identity(*w->window));
        // expectFolderOn has emptied the key store, and the next case needs the key of the current
        // identity again.
        KnowledgeBase::rememberKey(A::identity(*w->window));
        w->answer(ModalResult::Cancel);
    }
}

TEST_F(IdentitySwitchTest, AnImportedIdentityIsStoredBesideTheSettings) {
    startWithFolder();
    // Another alice.id already lies beside the settings.
    Identity present;
    std::string reason;
    ASSERT_TRUE(Identity::create("Alice alt", present, reason));
    // This file takes the name the import would use, which forces the stored copy to become
    // alice-2.id.
    ASSERT_TRUE(present.save(w->folder + "/alice.id", reason)) << reason;
    std::filesystem::create_directories(w->folder + "/mitgebracht");
    Identity alice = ProtectedIdentity("Alice", "geheim");
    std::string imported = w->folder + "/mitgebracht/alice.id";
    ASSERT_TRUE(alice.save(imported, reason)) << reason;

    A::identityFlows(*w->window).showIdentityDialog();
    press(ImportIdentityResult);
    ASSERT_EQ(A::pendingKind(*w->window), MainWindow::ImportIdentity);
    auto* files = dynamic_cast<GuiFileDialog*>(A::pendingDialog(*w->window));
    ASSERT_NE(files, nullptr);
    // The choice is set directly on the dialog, in place of clicking through the file list.
    files->selectedPath = imported;
    w->answer(ModalResult::OK);
    ASSERT_EQ(A::pendingKind(*w->window), MainWindow::ImportPassword);
    EXPECT_EQ(PromptOf(w->dialogWindow("Passwort")), "Passwort der importierten ID \"Alice\":");
    // A wrong password must keep the prompt open with a message, so that the right one can follow
    // without starting the import again.
    w->accept("password", "falsch");
    EXPECT_EQ(A::pendingKind(*w->window), MainWindow::ImportPassword);
    EXPECT_EQ(w->valueOf(w->dialogWindow("Passwort"), "password_message"), "Falsches Passwort");
    w->accept("password", "geheim");

    EXPECT_EQ(idStatus(), "ID importiert: 2 Datenbanken umgestellt");
    EXPECT_EQ(A::identity(*w->window).identity, alice.identity);
    EXPECT_EQ(A::identityFilePath(*w->window), w->folder + "/alice-2.id");
    // The settings name the file relative to their own folder, not by its full path.
    EXPECT_THAT(ReadFile(w->settingsPath), HasSubstr("File=alice-2.id"));
    Identity stored;
    ASSERT_TRUE(Identity::load(w->folder + "/alice-2.id", stored, reason)) << reason;
    EXPECT_EQ(stored.identity, alice.identity);
    // The imported identity gets a file of its own, so the old one stays where it was, byte for
    // byte.
    EXPECT_EQ(ReadFile(w->idPath), oldIdFile);
    ASSERT_TRUE(stored.unlock("geheim", reason));
    expectFolderOn(stored);
}

// An identity file that still carries a succession: at start the folder
// takes it over and the file is saved without it, a dated copy kept; a
// knowledge base that fails leaves the file for the next start.
TEST_F(IdentitySwitchTest, ALegacyIdentityIsAdoptedAtStart) {
    Identity old, renewed;
    std::string reason;
    ASSERT_TRUE(Identity::create("Alt", old, reason));
    ASSERT_TRUE(Identity::create("Neu", renewed, reason));
    IdentitySuccession succession;
    // The succession links the old identity to the renewed one. Storing it in the identity file is
    // what makes this a file to adopt at start.
    ASSERT_TRUE(Identity::succession(old, renewed, succession, reason)) << reason;
    renewed.successions = {succession};
    ASSERT_TRUE(renewed.save(w->idPath, reason)) << reason;
    OpeningWindow::makeKb(w->kbs + "/eins.kb", "Eins", old);
    Identity stranger = ProtectedIdentity("Fremd", "x");
    // Encrypted for a stranger, this knowledge base cannot be opened with either identity and
    // makes the first attempt fail.
    OpeningWindow::makeKb(w->kbs + "/fremd.kb", "Fremd", stranger, true);
    DbKeysClear();
    std::string before = ReadFile(w->idPath);

    w->start();
    w->window->startWith("", false);
    EXPECT_EQ(w->status(), "ID nicht umgestellt (beim nächsten Start noch einmal): fremd.kb");
    // With one failure the file keeps its succession and no backup is made, so the next start can
    // try again from the same state.
    EXPECT_EQ(ReadFile(w->idPath), before);
    EXPECT_FALSE(std::filesystem::exists(w->folder + "/ich.vorher-" + Today() + ".id"));

    std::filesystem::remove(w->kbs + "/fremd.kb");
    // The old window is destroyed first. Assigning alone would build the new one while the old one
    // still exists.
    w->window.reset();
    w->window = std::make_unique<RecordingMainWindow>();
    w->start();
    w->window->startWith("", false);
    std::string backup = "ich.vorher-" + Today() + ".id";
    EXPECT_EQ(w->status(), "ID umgestellt: 1 Datenbanken; die bisherige Datei ist gesichert als " + backup);
    // The backup must equal the file from before the first, failed start, still with its
    // succession.
    EXPECT_EQ(ReadFile(w->folder + "/" + backup), before);
    Identity stored;
    ASSERT_TRUE(Identity::load(w->idPath, stored, reason)) << reason;
    EXPECT_TRUE(stored.successions.empty());
    EXPECT_EQ(stored.identity, renewed.identity);
    auto eins = KnowledgeBase::open(w->kbs + "/eins.kb", stored, reason);
    ASSERT_TRUE(eins) << reason;
    // The knowledge base itself now knows the succession: asked for the old identity, it answers
    // with the renewed one, though the file no longer carries the link.
    EXPECT_EQ(eins->latestIdentity(old.identity), renewed.identity);
}

}  // namespace
