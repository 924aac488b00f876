// Renaming, copying and deleting knowledge bases in the window: what each
// refuses and says, the copy's independence, and a deleted file that takes
// every record and its side files along or stays where it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "core/files.h"
#include "net/server.h"
#include "tests/mainwindow/main_window_test_access.h"
#include "tests/mainwindow/opening_support.h"
#include "tests/mainwindow/preview_support.h"
#include "tests/net/kb_support.h"
#include "tests/net/netns_support.h"

using A = MainWindowTestAccess;

namespace {

using testing::HasSubstr;

// Gives each test a window in a folder named after the test. The window is not started here,
// because some tests first write settings or an identity that the start has to find.
class KbFilesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GuiTestEnvironment(); }
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        w = std::make_unique<OpeningWindow>(std::string("kbfiles-") + info->name());
    }
    void TearDown() override {
        // A test that stops at an ASSERT may leave its hook on the file steps, where it would act
        // on the next test's files and could refer to a window that is gone. It is taken off
        // before the window is destroyed.
        Utf8WatchFileSteps(nullptr);
        w.reset();
    }

    // A knowledge base of the folder with `documents` documents, made through the store.
    void makeKb(const std::string& file, const std::string& name, int documents = 0, bool encrypt = false) {
        std::string reason;
        // The store is closed again when the helper returns, so the window later opens a file that
        // nobody else holds. A failed ASSERT ends the helper but not the test that called it.
        auto kb = KnowledgeBase::create(w->kbs + "/" + file, name, A::identity(*w->window), reason, "", encrypt);
        ASSERT_TRUE(kb) << reason;
        for (int i = 0; i < documents; ++i) {
            std::string uuid;
            ASSERT_TRUE(kb->createDocument(TitledDocument("Dokument " + std::to_string(i)), uuid, reason)) << reason;
        }
    }
    void open(const std::string& file) { ASSERT_TRUE(A::files(*w->window).openKnowledgeBase(w->kbs + "/" + file)); }
    // Chooses the knowledge base named `name` in the pending chooser.
    void choose(const std::string& title, const std::string& name) {
        AppWindow* chooser = w->dialogWindow(title);
        ASSERT_NE(chooser, nullptr);
        // The chooser is set by the knowledge base's name, not by its file name.
        w->named(chooser, "kbs")->setValueText(name);
        w->answer(ModalResult::OK);
    }
    // Walks through both dialogs of the command, first the choice and then the question. The
    // pending kind is checked before each answer so that an answer can't land in the wrong dialog.
    // Passing another answer than Yes tries the refusal.
    void deleteChosen(const std::string& name, int answer = ModalResult::Yes) {
        w->window->handleCommand(MainAppWindow, CmdDeleteKb);
        ASSERT_EQ(A::pendingKind(*w->window), MainWindow::ChooseKbToDelete);
        choose("Datenbank löschen", name);
        ASSERT_EQ(A::pendingKind(*w->window), MainWindow::DeleteKb);
        w->answer(answer);
    }
    // Reads the figures through a connection of its own, so they come from the file and not from
    // what the window remembers. A file that won't open is reported and gives default figures.
    KbStats statsOf(const std::string& path) {
        std::string reason;
        auto kb = KnowledgeBase::open(path, A::identity(*w->window), reason);
        EXPECT_TRUE(kb) << reason;
        KbStats stats;
        if (kb) {
            EXPECT_TRUE(kb->stats(stats, reason)) << reason;
        }
        return stats;
    }
    // With a locked identity the command only says why it does nothing.
    void expectReadOnly(unsigned short command, const std::string& status) {
        // The window's own identity is kept aside and put back at the end, so the test can go on
        // with commands that need to write.
        Identity own = A::identity(*w->window);
        A::identity(*w->window) = ProtectedIdentity("Gesperrt", "pw");
        // Wiping after the protected identity is in place leaves it locked, which is the state the
        // command has to refuse.
        A::identity(*w->window).wipe();
        w->window->handleCommand(MainAppWindow, command);
        EXPECT_EQ(w->status(), status);
        EXPECT_EQ(A::pendingKind(*w->window), MainWindow::None);
        A::identity(*w->window) = own;
    }
    // Adds a bare entry with nothing but its modified flag set. That is enough for the checks for
    // unsaved changes and saves opening a real document window.
    void markModified() {
        auto window = std::make_unique<DocumentWindows::OpenDocument>();
        window->modified = true;
        A::openDocuments(*w->window).push_back(std::move(window));
    }

    std::unique_ptr<OpeningWindow> w;
};

TEST_F(KbFilesTest, RenamingChangesTheReplicatedNameOrSaysWhyNot) {
    w->start();
    w->window->handleCommand(MainAppWindow, CmdRenameKb);
    // With nothing open the command ends in the status bar, and no dialog is left pending.
    EXPECT_EQ(w->status(), "Zuerst eine Datenbank anlegen oder öffnen");
    EXPECT_EQ(A::pendingKind(*w->window), MainWindow::None);

    makeKb("wissen.kb", "Wissen");
    open("wissen.kb");
    expectReadOnly(CmdRenameKb, "Nur lesbar: zum Umbenennen die ID entsperren (Extras → ID ...)");

    w->window->handleCommand(MainAppWindow, CmdRenameKb);
    ASSERT_EQ(A::pendingKind(*w->window), MainWindow::RenameKb);
    EXPECT_EQ(w->valueOf(w->dialogWindow("Datenbank umbenennen"), "input"), "Wissen");
    // A name of nothing but blanks and a tab counts as missing, and the old name stays.
    w->accept("input", " \t ");
    EXPECT_TRUE(w->log.has("Datenbank nicht umbenannt: Name fehlt"));
    EXPECT_EQ(A::kb(*w->window)->name, "Wissen");

    w->window->handleCommand(MainAppWindow, CmdRenameKb);
    // Blanks around the name are cut off: "  Notizen " becomes "Notizen" in the title, the status,
    // the log and the file.
    w->accept("input", "  Notizen ");
    EXPECT_EQ(MainAppWindow->title, "Notizen – Tavri");
    EXPECT_EQ(w->status(), "Umbenannt in Notizen (kommt mit der Replikation zu den anderen Repliken)");
    EXPECT_TRUE(w->log.has("Datenbank umbenannt: Wissen → Notizen"));
    EXPECT_THAT(A::emptyPaneText(*w->window), HasSubstr("Datenbank Notizen ("));
    // Probing the file shows that the new name was written there and not just displayed. The file
    // itself is still called wissen.kb; renaming changes the name inside it.
    KnowledgeBase::Probe probe;
    std::string reason;
    ASSERT_TRUE(KnowledgeBase::probe(w->kbs + "/wissen.kb", probe, reason)) << reason;
    EXPECT_EQ(probe.name, "Notizen");
}

TEST_F(KbFilesTest, ACopyIsANewKnowledgeBaseWithEveryVersion) {
    w->start();
    makeKb("Wissen.kb", "Wissen", 3);
    open("Wissen.kb");
    // Taken before the copy, to be compared with both the copy and the source afterwards.
    KbStats source = statsOf(w->kbs + "/Wissen.kb");
    std::string sourceUuid = A::kb(*w->window)->databaseUuid;

    w->window->handleCommand(MainAppWindow, CmdCopyKb);
    ASSERT_EQ(A::pendingKind(*w->window), MainWindow::ChooseKbToCopy);
    choose("Datenbank kopieren", "Wissen");
    ASSERT_EQ(A::pendingKind(*w->window), MainWindow::CopyKb);
    // The chooser and the name dialog share one title, so the pending kind checked above is what
    // tells them apart.
    AppWindow* names = w->dialogWindow("Datenbank kopieren");
    EXPECT_EQ(w->valueOf(names, "input"), "Kopie von Wissen");
    // The box is preset from the source, which is not encrypted here; the test with an encrypted
    // source expects "1".
    EXPECT_EQ(w->valueOf(names, "encrypt"), "0");
    w->window->runPass();
    SaveScreenshot(names->renderer, names->w, names->h, "kb_copy_name");
    w->answer(ModalResult::OK);

    EXPECT_EQ(w->status(), "Kopie angelegt und geöffnet: Kopie von Wissen");
    ASSERT_TRUE(A::kb(*w->window));
    // The file name follows from the name typed, with .kb added, in the same folder.
    EXPECT_EQ(A::kb(*w->window)->path, w->kbs + "/Kopie von Wissen.kb");
    // The copy must have an identifier of its own, or it would pass for the same knowledge base as
    // its source.
    EXPECT_NE(A::kb(*w->window)->databaseUuid, sourceUuid);
    KbStats copy = statsOf(w->kbs + "/Kopie von Wissen.kb");
    // Equal revision counts show that the history came along and not just the latest state of the
    // three documents.
    EXPECT_EQ(copy.revisions, source.revisions);
    EXPECT_EQ(copy.liveDocuments, 3);
    EXPECT_EQ(statsOf(w->kbs + "/Wissen.kb").revisions, source.revisions);
    EXPECT_TRUE(w->log.has("Datenbank kopiert: " + w->kbs + "/Wissen.kb → " + w->kbs +
                           "/Kopie von Wissen.kb (Kopie von Wissen)"));
    std::vector<ReplicationLogEntry> entries = A::replication(*w->window).log().read(10);
    ASSERT_FALSE(entries.empty());
    // The newest entry of the replication log stands last in what read returns.
    EXPECT_EQ(entries.back().text, "Kopiert: " + w->kbs + "/Wissen.kb → Kopie von Wissen");

    // With unsaved changes the copy is made but not opened.
    markModified();
    // Called directly, without the dialogs; the last argument asks for no encryption.
    A::files(*w->window).copyKnowledgeBase(w->kbs + "/Wissen.kb", "Zweite", false);
    EXPECT_EQ(w->status(), "Kopie angelegt: Zweite (Datenbank → Öffnen ...)");
    // The window still shows the first copy, as switching would have concerned the document marked
    // as modified.
    EXPECT_EQ(A::kb(*w->window)->path, w->kbs + "/Kopie von Wissen.kb");
    EXPECT_TRUE(std::filesystem::exists(w->kbs + "/Zweite.kb"));
}

TEST_F(KbFilesTest, CopyingRefusesWhatCannotBeCopied) {
    w->start();
    makeKb("Wissen.kb", "Wissen");
    // Each case is refused by a message of its own. The third has a valid name and fails because
    // the window's identity has no password to encrypt with.
    struct Case {
        const char* name;
        bool encrypt;
        const char* line;
    } cases[] = {
        {"", false, "Datenbank nicht kopiert: Name fehlt"},
        {"Zwei\nZeilen", false, "Datenbank nicht kopiert: Name mit Zeilenumbruch"},
        {"Geheim", true,
         "Datenbank nicht kopiert: Zum Verschlüsseln braucht die ID ein Passwort (Extras → ID ... → Passwort)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        A::files(*w->window).copyKnowledgeBase(w->kbs + "/Wissen.kb", c.name, c.encrypt);
        EXPECT_TRUE(w->log.has(c.line));
    }
    // The folder must hold exactly one entry, Wissen.kb. The knowledge base was never opened in
    // the window, so no side files add to the count, and a refused copy that left a partial file
    // would show up here.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(w->kbs), {}), 1);

    expectReadOnly(CmdCopyKb, "Nur lesbar: zum Kopieren die ID entsperren (Extras → ID ...)");
}

TEST_F(KbFilesTest, AnEncryptedKnowledgeBaseIsCopiedEncrypted) {
    Identity protectedId = ProtectedIdentity("Rike", "pw");
    std::string reason;
    // Saved before the start so that the window loads this protected identity instead of making
    // one without a password.
    ASSERT_TRUE(protectedId.save(w->idPath, reason)) << reason;
    w->start();
    // The identity is loaded locked. It has to be unlocked and its key remembered before an
    // encrypted knowledge base is made.
    ASSERT_TRUE(A::identity(*w->window).unlock("pw", reason)) << reason;
    KnowledgeBase::rememberKey(A::identity(*w->window));
    makeKb("Geheim.kb", "Geheim", 1, true);
    w->window->handleCommand(MainAppWindow, CmdCopyKb);
    choose("Datenbank kopieren", "Geheim");
    EXPECT_EQ(w->valueOf(w->dialogWindow("Datenbank kopieren"), "encrypt"), "1");
    w->answer(ModalResult::OK);
    EXPECT_EQ(w->status(), "Kopie angelegt und geöffnet: Kopie von Geheim");
    // Looks at the file itself, since the preset box alone would not prove that the copy was
    // written encrypted.
    EXPECT_TRUE(KnowledgeBase::isEncryptedFile(w->kbs + "/Kopie von Geheim.kb"));
}

TEST_F(KbFilesTest, DeletingMovesTheFileIntoGeloeschtUnderAFreeName) {
    w->start();
    makeKb("Wissen.kb", "Wissen");
    makeKb("Andere.kb", "Andere");
    std::filesystem::create_directories(w->kbs + "/Gelöscht");
    // Two names are taken in different ways: "Wissen.kb" by an earlier deleted file and "Wissen
    // 2.kb" by nothing but a leftover log. The first free name is therefore "Wissen 3.kb".
    WriteFile(w->kbs + "/Gelöscht/Wissen.kb", "eine frühere");
    // A side file left behind would be replayed into a file of its name.
    WriteFile(w->kbs + "/Gelöscht/Wissen 2.kb-wal", "übrig");
    open("Andere.kb");

    // The dialogs are walked by hand here to take the screenshot of the question and to answer No,
    // after which the file must still be there.
    w->window->handleCommand(MainAppWindow, CmdDeleteKb);
    choose("Datenbank löschen", "Wissen");
    AppWindow* question = w->dialogWindow("Datenbank löschen");
    ASSERT_NE(question, nullptr);
    w->window->runPass();
    SaveScreenshot(question->renderer, question->w, question->h, "kb_delete_question");
    w->answer(ModalResult::No);
    EXPECT_TRUE(std::filesystem::exists(w->kbs + "/Wissen.kb"));

    deleteChosen("Wissen");
    EXPECT_FALSE(std::filesystem::exists(w->kbs + "/Wissen.kb"));
    EXPECT_TRUE(std::filesystem::exists(w->kbs + "/Gelöscht/Wissen 3.kb"));
    // The file deleted earlier keeps its content; the move must not overwrite it.
    EXPECT_EQ(ReadFile(w->kbs + "/Gelöscht/Wissen.kb"), "eine frühere");
    EXPECT_EQ(w->status(), "\"Wissen\" gelöscht (liegt im Ordner „Gelöscht“)");
    EXPECT_TRUE(w->log.has("Datenbank gelöscht: " + w->kbs + "/Wissen.kb → " + w->kbs + "/Gelöscht/Wissen 3.kb"));
    std::vector<ReplicationLogEntry> entries = A::replication(*w->window).log().read(10);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().text, "Gelöscht: Wissen (" + w->kbs + "/Wissen.kb → " + w->kbs + "/Gelöscht/Wissen 3.kb)");
    // The open one is untouched.
    ASSERT_TRUE(A::kb(*w->window));
    EXPECT_EQ(MainAppWindow->title, "Andere – Tavri");
}

TEST_F(KbFilesTest, DeletingTheOpenKnowledgeBaseLeavesTheWindowWithoutOne) {
    w->start();
    makeKb("Wissen.kb", "Wissen", 2);
    open("Wissen.kb");
    // The settings hold the path relative to their own folder. This is checked first so that the
    // empty entry at the end means something.
    EXPECT_THAT(ReadFile(w->settingsPath), HasSubstr("Last=kbs/Wissen.kb"));

    markModified();
    deleteChosen("Wissen");
    // The refusal comes after the question was answered with Yes: an unsaved document in the open
    // knowledge base outweighs the answer.
    EXPECT_TRUE(w->log.has("Datenbank nicht gelöscht: Erst die geänderten Dokumente speichern oder schließen."));
    EXPECT_TRUE(std::filesystem::exists(w->kbs + "/Wissen.kb"));
    ASSERT_TRUE(A::kb(*w->window));
    // Removes the bare modified entry, so the second attempt meets no obstacle.
    A::openDocuments(*w->window).clear();

    deleteChosen("Wissen");
    EXPECT_FALSE(A::kb(*w->window));
    EXPECT_EQ(MainAppWindow->title, "Tavri – Orbelin");
    EXPECT_EQ(A::emptyPaneText(*w->window), "Keine Datenbank geöffnet");
    EXPECT_TRUE(A::rows(*w->window).empty());
    EXPECT_TRUE(std::filesystem::exists(w->kbs + "/Gelöscht/Wissen.kb"));
    EXPECT_EQ(w->status(), "\"Wissen\" gelöscht (liegt im Ordner „Gelöscht“)");
    // The last knowledge base is forgotten in the settings file as well as in the window, so
    // neither points to the file that moved away.
    EXPECT_THAT(ReadFile(w->settingsPath), HasSubstr("Last=\n"));
    EXPECT_EQ(A::lastKnowledgeBasePath(*w->window), "");
}

// Deleted while another connection has just written: the log is written
// back first, so the moved file holds every record even without its side files.
TEST_F(KbFilesTest, ADeletedFileHoldsEveryRecordWrittenJustBefore) {
    w->start();
    makeKb("Wissen.kb", "Wissen");
    std::string reason;
    // A second connection beside the window, which has not opened this knowledge base itself. It
    // stays open through the deletion.
    auto writer = KnowledgeBase::open(w->kbs + "/Wissen.kb", A::identity(*w->window), reason);
    ASSERT_TRUE(writer) << reason;
    for (int i = 0; i < 20; ++i) {
        std::string uuid;
        ASSERT_TRUE(writer->createDocument(TitledDocument("Eben " + std::to_string(i)), uuid, reason)) << reason;
    }
    // Makes sure the case is real: without anything in the log, the moved file would be complete
    // even if nothing had been written back.
    ASSERT_GT(Utf8FileSize(w->kbs + "/Wissen.kb-wal"), 0);

    deleteChosen("Wissen");
    EXPECT_EQ(w->status(), "\"Wissen\" gelöscht (liegt im Ordner „Gelöscht“)");
    EXPECT_FALSE(std::filesystem::exists(w->kbs + "/Wissen.kb-wal"));
    EXPECT_FALSE(std::filesystem::exists(w->kbs + "/Wissen.kb-shm"));
    // Only the file itself, taken while the writer still holds it (closing
    // it would write its log back): whatever a side file held is in it.
    std::string alone = w->folder + "/allein.kb";
    std::filesystem::copy_file(w->kbs + "/Gelöscht/Wissen.kb", alone);
    writer.reset();
    // The copy lies in another folder without any side files, so all 20 documents must come from
    // the main file.
    EXPECT_EQ(statsOf(alone).liveDocuments, 20);
}

// A side file that cannot follow takes the file back: a file in "Gelöscht"
// without its log, or a log left beside a later file of the name, would lose
// or mix records.
TEST_F(KbFilesTest, ASideFileThatCannotMoveKeepsTheKnowledgeBaseWhereItWas) {
    w->start();
    makeKb("Wissen.kb", "Wissen", 1);
    std::string reason;
    // Keeps a connection open so that the -wal and -shm files exist; SQLite normally removes them
    // when the last connection closes.
    auto holder = KnowledgeBase::open(w->kbs + "/Wissen.kb", A::identity(*w->window), reason);
    ASSERT_TRUE(holder) << reason;
    ASSERT_TRUE(std::filesystem::exists(w->kbs + "/Wissen.kb-wal"));
    ASSERT_TRUE(std::filesystem::exists(w->kbs + "/Wissen.kb-shm"));
    for (const char* blocked : {"-wal", "-shm"}) {
        SCOPED_TRACE(blocked);
        // Static because the hook is a lambda without captures and can't reach a local variable of
        // the test. The value is set anew for each of the two side files.
        static std::string refused;
        refused = w->kbs + "/Gelöscht/Wissen.kb" + blocked;
        // Returning false makes a step fail. Only the rename with this one path in "Gelöscht" is
        // refused; the other steps go through, among them the renames that bring files back.
        Utf8WatchFileSteps([](const char* step, const std::string& path) {
            return !(std::string(step) == "rename" && path == refused);
        });
        deleteChosen("Wissen");
        Utf8WatchFileSteps(nullptr);
        // The message names the side file that stood in the way, for example "Datenbank nicht
        // gelöscht: Wissen.kb-wal: ", and then the reason.
        EXPECT_TRUE(w->log.contains("Datenbank nicht gelöscht: Wissen.kb" + std::string(blocked) + ": "));
        EXPECT_TRUE(std::filesystem::exists(w->kbs + "/Wissen.kb"));
        EXPECT_TRUE(std::filesystem::exists(w->kbs + "/Wissen.kb-wal"));
        EXPECT_TRUE(std::filesystem::exists(w->kbs + "/Wissen.kb-shm"));
        // Nothing may stay behind in "Gelöscht": a half-finished move would separate the file from
        // its log.
        EXPECT_FALSE(std::filesystem::exists(w->kbs + "/Gelöscht/Wissen.kb"));
        EXPECT_FALSE(std::filesystem::exists(w->kbs + "/Gelöscht/Wissen.kb-wal"));
        EXPECT_EQ(statsOf(w->kbs + "/Wissen.kb").liveDocuments, 1);
    }
}

// The embedded server holds the folder's files: it stops while the open
// knowledge base moves and starts again offering what is left, or stays
// stopped when nothing is left to offer. The server searches and answers
// the LAN, so in a network namespace of its own.
TEST_F(KbFilesTest, DeletingStopsTheServerAroundTheMoveAndStartsItAgain) {
    // Outside the namespace the call starts the test again inside one and returns its outcome; the
    // rest of the body runs only there.
    if (!InNetNamespace()) return RunInNamespace("");
    const std::string port = std::to_string(FreeTcpPort());
    WriteFile(w->settingsPath,
              "[KnowledgeBase]\nFolder=kbs\n[Network]\nListen=127.0.0.1\nPort=" + port + "\n[Replication]\nAuto=0\n");
    w->start();
    // The returned store is released at once, so that no connection of the test itself holds the
    // files.
    MakeKb(w->kbs + "/Wissen.kb", "Wissen", A::identity(*w->window)).reset();
    MakeKb(w->kbs + "/Andere.kb", "Andere", A::identity(*w->window)).reset();
    open("Wissen.kb");
    w->settleWorker();
    A::network(*w->window).updateNetOffer();
    ASSERT_TRUE(A::server(*w->window).running());
    // Collects the texts of the server's own entries, oldest first, leaving out what else the
    // replication log holds, such as the line about the deletion.
    auto served = [&] {
        std::vector<std::string> lines;
        for (const ReplicationLogEntry& e : A::replication(*w->window).log().read(100))
            if (e.kind == "Server") lines.push_back(e.text);
        return lines;
    };
    const std::string offered = "Im Netz angeboten auf Port " + port + ": ";
    EXPECT_EQ(served(), (std::vector<std::string>{offered + "2 Datenbanken aus " + w->kbs}));

    // Whether the server ran while a file of the folder moved.
    static std::vector<std::string> movedWhileServing;
    // A plain pointer for the hook, which can't capture. It is valid only as long as this test's
    // window, so the hook has to be taken off before the window goes.
    static NetServer* server;
    static std::string folder;
    // Static variables outlive the test body, so a repeated run in the same process would
    // otherwise start with old entries.
    movedWhileServing.clear();
    server = &A::server(*w->window);
    folder = w->kbs + "/";
    // The hook only watches: it returns true for each step and notes the renames inside the folder
    // that happen while the server is running.
    Utf8WatchFileSteps([](const char* step, const std::string& path) {
        if (std::string(step) == "rename" && path.rfind(folder, 0) == 0 && server->running())
            movedWhileServing.push_back(path);
        return true;
    });
    deleteChosen("Wissen");
    EXPECT_EQ(w->status(), "\"Wissen\" gelöscht (liegt im Ordner „Gelöscht“)");
    EXPECT_TRUE(std::filesystem::exists(w->kbs + "/Gelöscht/Wissen.kb"));
    EXPECT_FALSE(A::kb(*w->window));
    EXPECT_EQ(MainAppWindow->title, "Tavri – Orbelin");
    EXPECT_TRUE(A::server(*w->window).running());
    // The order tells the story: two offered, withdrawn for the move, then one offered again on
    // the same port.
    EXPECT_EQ(served(),
              (std::vector<std::string>{offered + "2 Datenbanken aus " + w->kbs, "Nicht mehr im Netz angeboten",
                                        offered + "1 Datenbanken aus " + w->kbs}));

    // The last one offered: the server stays stopped.
    deleteChosen("Andere");
    Utf8WatchFileSteps(nullptr);
    EXPECT_EQ(w->status(), "\"Andere\" gelöscht (liegt im Ordner „Gelöscht“)");
    // With the second file gone there is nothing left to offer, so the stop before the move is not
    // followed by a new start.
    EXPECT_FALSE(A::server(*w->window).running());
    EXPECT_EQ(served().back(), "Nicht mehr im Netz angeboten");
    // The streamed text is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(movedWhileServing.empty()) << movedWhileServing.front();
}

}  // namespace
