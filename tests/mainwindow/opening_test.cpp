// Opening knowledge bases in the window: new ones in the folder, the Open
// dialog, files from outside the folder, start-up with the last one or a
// locked identity, and the unsaved-changes guard.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "controls/status_bar.h"
#include "controls/tree_list.h"
#include "dialogs/kb_list_dialog.h"
#include "tests/mainwindow/opening_support.h"
#include "tests/mainwindow/main_window_test_access.h"

using A = MainWindowTestAccess;

namespace {

using testing::HasSubstr;

// Plays a user's commands and dialog answers on a real window and checks the outcome in the
// window's state, the log, the status line and the files on disk. SetUp() gives each test an
// OpeningWindow in a folder named after the test. Tests with a table of cases drop that window and
// call SetUp() again for each row, so no row sees the state of the one before. What start() has to
// read, such as settings or a protected identity, is written before it; databases that need the
// window's own identity are made after it.
class OpeningTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GuiTestEnvironment(); }
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        w = std::make_unique<OpeningWindow>(std::string("opening-") + info->name());
    }
    void TearDown() override { w.reset(); }

    // Goes through the name dialog like a user and returns once the window has dealt with the
    // name. The database may have been refused by then, so callers check the result themselves.
    void createNamed(const std::string& name, bool encrypt = false) {
        w->window->handleCommand(MainAppWindow, CmdNewKb);
        // The box has to be set before the name is accepted, since accepting hands over both
        // values.
        if (encrypt) w->named(w->dialogWindow("Neue Datenbank"), "encrypt")->setValueText("1");
        w->accept("input", name);
    }

    std::unique_ptr<OpeningWindow> w;
};

TEST_F(OpeningTest, NewKnowledgeBasesAreMadeInTheFolderAndBecomeCurrent) {
    w->start();
    w->window->handleCommand(MainAppWindow, CmdNewKb);
    AppWindow* dialog = w->dialogWindow("Neue Datenbank");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(A::pendingKind(*w->window), MainWindow::NewKbName);
    EXPECT_EQ(w->valueOf(dialog, "input"), "Wissen");
    EXPECT_EQ(w->valueOf(dialog, "encrypt"), "0");
    EXPECT_EQ(dialog->w, 460);
    // One pass of the frame loop draws the new dialog before its picture is taken.
    w->window->runPass();
    SaveScreenshot(dialog->renderer, dialog->w, dialog->h, "opening_new_kb_dialog");
    w->accept("input", "Wissen");

    EXPECT_TRUE(std::filesystem::exists(w->kbs + "/Wissen.kb"));
    EXPECT_TRUE(w->log.contains("Datenbank angelegt: " + w->kbs + "/Wissen.kb"));
    EXPECT_EQ(MainAppWindow->title, "Wissen – Tavri");
    ASSERT_TRUE(A::kb(*w->window));
    EXPECT_EQ(A::pendingKind(*w->window), MainWindow::None);
    // Last is kept relative to the settings, so the folder may move.
    EXPECT_THAT(ReadFile(w->settingsPath), HasSubstr("Last=kbs/Wissen.kb"));
    w->window->runPass();
    SaveScreenshot(MainAppWindow->renderer, MainAppWindow->w, MainAppWindow->h, "opening_new_kb");

    // Blanks around the name are cut off, which leaves "Wissen" again. That file exists by now, so
    // the new one becomes "Wissen 2.kb" and the first stays untouched.
    createNamed("  Wissen \t");
    EXPECT_EQ(A::kb(*w->window)->path, w->kbs + "/Wissen 2.kb");
    EXPECT_THAT(ReadFile(w->settingsPath), HasSubstr("Last=kbs/Wissen 2.kb"));
}

TEST_F(OpeningTest, RefusedNewKnowledgeBasesLeaveNoFileAndSayWhy) {
    // The first name is nothing but blanks, the second asks for encryption with an identity that
    // has no password, and the third has no usable identity.
    struct Case {
        const char* name;
        bool encrypt;
        bool locked;
        const char* reason;
    } cases[] = {
        {" \t ", false, false, "Datenbank nicht angelegt: Name fehlt"},
        {"Geheim", true, false,
         "Datenbank nicht angelegt: Zum Verschlüsseln braucht die ID ein Passwort (Extras → ID ... → Passwort)"},
        {"Gesperrt", false, true, "Datenbank nicht angelegt: Ohne entsperrte ID kann keine Datenbank angelegt werden"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // The old window has to go before SetUp(): assigning a new one directly would build it
        // while the old one still lived over the same folder.
        w.reset();
        SetUp();
        w->start();
        // start() has just loaded a usable identity, so the locked case takes it away afterwards.
        if (c.locked) A::identity(*w->window).wipe();
        createNamed(c.name, c.encrypt);
        EXPECT_TRUE(w->log.contains(c.reason));
        // The lookup leaves out the main window, so a window titled "Tavri" here is the message
        // box with the reason.
        EXPECT_NE(w->dialogWindow("Tavri"), nullptr);
        EXPECT_FALSE(A::kb(*w->window));
        EXPECT_TRUE(std::filesystem::is_empty(w->kbs));
    }
}

TEST_F(OpeningTest, ACancelledNameDialogMakesNothing) {
    w->start();
    w->window->handleCommand(MainAppWindow, CmdNewKb);
    // Makes sure the dialog with its encryption box was really open, so that the empty folder
    // below is due to the cancel.
    ASSERT_NE(w->named(w->dialogWindow("Neue Datenbank"), "encrypt"), nullptr);
    w->answer(ModalResult::Cancel);
    EXPECT_EQ(A::pendingKind(*w->window), MainWindow::None);
    EXPECT_FALSE(A::kb(*w->window));
    EXPECT_TRUE(std::filesystem::is_empty(w->kbs));
}

TEST_F(OpeningTest, TheOpenDialogListsTheFolderByNameThenPath) {
    w->start();
    Identity& id = A::identity(*w->window);
    // Neither the order of creation (z, b, a) nor that of the file names (a, b, z) gives the
    // expected list. Sorting by name puts both "Alpha" before "Beta", and the path then settles
    // a.kb before z.kb.
    OpeningWindow::makeKb(w->kbs + "/z.kb", "Alpha", id);
    OpeningWindow::makeKb(w->kbs + "/b.kb", "Beta", id);
    OpeningWindow::makeKb(w->kbs + "/a.kb", "Alpha", id);
    // Opened before the list is asked for, so that one row carries the mark of the current
    // database.
    A::files(*w->window).openKnowledgeBase(w->kbs + "/a.kb");

    w->window->handleCommand(MainAppWindow, CmdOpenKb);
    auto* list = dynamic_cast<KbListDialog*>(A::pendingDialog(*w->window));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(w->dialogWindow("Datenbank öffnen") ? 1 : 0, 1);
    std::vector<std::pair<std::string, bool>> rows;
    for (const KbListDialog::Row& row : list->rows) rows.emplace_back(row.file, row.current);
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, bool>>{{"a.kb", true}, {"z.kb", false}, {"b.kb", false}}));
    EXPECT_EQ(w->valueOf(w->dialogWindow("Datenbank öffnen"), "kbs_status"), "3 Datenbanken");
    // The open one is not offered first: the next row is.
    EXPECT_EQ(list->selectedRow(), 1);
    // Row 1 is z.kb, so accepting the dialog without touching it switches from a.kb to z.kb.
    w->answer(ModalResult::OK);
    EXPECT_EQ(A::kb(*w->window)->path, w->kbs + "/z.kb");
    EXPECT_TRUE(w->log.contains("Datenbank öffnen: " + w->kbs + " (3)"));
}

TEST_F(OpeningTest, TheOpenDialogCountsWhatTheFolderHolds) {
    // Encrypting needs an identity with a password, so one is made for all rows. It is never saved
    // to idPath, so the window runs with an identity of its own.
    Identity protectedId = ProtectedIdentity("Geschützt", "pw");
    struct Case {
        std::vector<std::string> files;
        const char* status;
        const char* firstFile;
    } cases[] = {
        {{}, "Noch keine: Datenbank → Neue Datenbank ... oder Neue Replik ...", nullptr},
        {{"geheim.kb"}, "1 Datenbank", "geheim.kb (verschlüsselt)"},
        {{"eins.kb", "zwei.kb"}, "2 Datenbanken", "eins.kb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        w.reset();
        SetUp();
        // The files are in place before the window starts; only "geheim.kb" is encrypted, and its
        // row says so behind the file name.
        for (const std::string& file : c.files)
            OpeningWindow::makeKb(w->kbs + "/" + file, file, protectedId, file == "geheim.kb");
        w->start();
        A::files(*w->window).askOpenKnowledgeBase();
        auto* list = dynamic_cast<KbListDialog*>(A::pendingDialog(*w->window));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(w->valueOf(w->dialogWindow("Datenbank öffnen"), "kbs_status"), c.status);
        // Has to stop the test on a mismatch, because the first row is read next.
        ASSERT_EQ(list->rows.size(), c.files.size());
        // Null marks the case with an empty folder, where there is no first row to look at.
        if (c.firstFile) {
            EXPECT_EQ(list->rows[0].file, c.firstFile);
        }
        if (c.files.empty()) {
            // The arrow of the hint is drawn, not a box.
            AppWindow* dialog = w->dialogWindow("Datenbank öffnen");
            dialog->engine->runPass();
            SaveScreenshot(dialog->renderer, dialog->w, dialog->h, "open_dialog_empty");
        }
        // Cancel opens nothing.
        w->answer(ModalResult::Cancel);
        EXPECT_FALSE(A::kb(*w->window));
    }
}

TEST_F(OpeningTest, FilesFromOutsideAreAdoptedAsCopiesOrFoundInTheFolder) {
    w->start();
    // Lies in the test's folder but beside "kbs", which is enough to count as outside.
    std::string outside = w->folder + "/draussen/Fremd.kb";
    std::filesystem::create_directories(w->folder + "/draussen");
    OpeningWindow::makeKb(outside, "Fremd", A::identity(*w->window));
    // The content is kept to show later that adopting the file did not write to it.
    std::string before = ReadFile(outside);

    // No: nothing opens and the folder is named.
    A::files(*w->window).openFromOutside(outside);
    ASSERT_NE(w->dialogWindow("Datenbank übernehmen"), nullptr);
    EXPECT_EQ(A::pendingKind(*w->window), MainWindow::AdoptKb);
    w->answer(ModalResult::No);
    EXPECT_FALSE(A::kb(*w->window));
    EXPECT_EQ(w->status(), "Nicht geöffnet: Tavri arbeitet mit den Datenbanken im Verzeichnis kbs");
    EXPECT_EQ(A::pendingKind(*w->window), MainWindow::None);

    // Yes: a copy in the folder is opened, the file itself stays as it was.
    A::files(*w->window).openFromOutside(outside);
    w->answer(ModalResult::Yes);
    ASSERT_TRUE(A::kb(*w->window));
    EXPECT_EQ(A::kb(*w->window)->path, w->kbs + "/Fremd.kb");
    EXPECT_EQ(w->status(), "\"Fremd\" ins Verzeichnis übernommen (eine Kopie)");
    EXPECT_EQ(ReadFile(outside), before);
    std::vector<ReplicationLogEntry> entries = A::replication(*w->window).log().read(10);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().kind, "Partner");
    EXPECT_EQ(entries.back().text, "Übernommen: Fremd (" + outside + ")");

    // The same database again is found in the folder without a question.
    A::closeKnowledgeBase(*w->window);
    A::files(*w->window).openFromOutside(outside);
    EXPECT_EQ(A::pendingKind(*w->window), MainWindow::None);
    ASSERT_TRUE(A::kb(*w->window));
    EXPECT_EQ(A::kb(*w->window)->path, w->kbs + "/Fremd.kb");
    EXPECT_EQ(w->status(), "\"Fremd\" gibt es schon im Verzeichnis: diese geöffnet");
    // A second copy would need another name, in the way a second "Wissen" becomes "Wissen 2.kb".
    EXPECT_FALSE(std::filesystem::exists(w->kbs + "/Fremd 2.kb"));
}

TEST_F(OpeningTest, StartUpOpensTheStartFileOrTheLastOne) {
    // The rows in turn: the last database opens, a start file wins over it, nothing opens when
    // openLast is off, and a last database that is gone is reported.
    struct Case {
        const char* last;  // [KnowledgeBase] Last
        bool startFile;    // a file given on the command line
        bool openLast;
        const char* opened;  // file name, or "" for none
        const char* status;
    } cases[] = {
        {"kbs/eins.kb", false, true, "eins.kb", ""},
        {"kbs/eins.kb", true, true, "zwei.kb", ""},
        {"kbs/eins.kb", false, false, "", ""},
        {"kbs/fehlt.kb", false, true, "", "Zuletzt geöffnete Datenbank nicht gefunden: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.last) + (c.startFile ? " + Datei" : ""));
        w.reset();
        SetUp();
        // Replaces the settings written by the fixture, and has to come before start(), which
        // takes them over.
        WriteFile(w->settingsPath, std::string("[KnowledgeBase]\nFolder=kbs\nLast=") + c.last + "\n");
        w->start();
        // The databases are made with the window's identity, which exists only after start();
        // startWith() is what opens one, so they are still in time. "fehlt.kb" is deliberately
        // never made.
        OpeningWindow::makeKb(w->kbs + "/eins.kb", "Eins", A::identity(*w->window));
        OpeningWindow::makeKb(w->kbs + "/zwei.kb", "Zwei", A::identity(*w->window));
        w->window->startWith(c.startFile ? w->kbs + "/zwei.kb" : "", c.openLast);
        std::string opened =
            A::kb(*w->window) ? std::filesystem::path(A::kb(*w->window)->path).filename().string() : "";
        EXPECT_EQ(opened, c.opened);
        // An empty status in the table means that the status line is not checked, not that it has
        // to be empty.
        if (*c.status) {
            // Last is relative to the settings file, so "kbs/fehlt.kb" is reported with the test's
            // folder in front of it.
            EXPECT_EQ(w->status(), c.status + w->folder + "/" + c.last);
        }
    }
}

TEST_F(OpeningTest, ALockedIdentityIsAskedForOnceAndOpensReadOnlyWhenCancelled) {
    // This object keeps its unlocked key in memory and can still make databases, while the window
    // loads the saved file and finds it locked.
    Identity locked = ProtectedIdentity("Rike", "richtig");
    std::string reason;
    for (bool unlock : {false, true}) {
        SCOPED_TRACE(unlock ? "entsperrt" : "abgebrochen");
        w.reset();
        SetUp();
        // Saved before start(), because the window would make an identity of its own if the file
        // were missing.
        ASSERT_TRUE(locked.save(w->idPath, reason)) << reason;
        OpeningWindow::makeKb(w->kbs + "/eins.kb", "Eins", locked);
        WriteFile(w->settingsPath, "[KnowledgeBase]\nFolder=kbs\nLast=kbs/eins.kb\n");
        w->start();
        EXPECT_TRUE(w->log.contains(", mit Passwort, gesperrt"));
        w->window->startWith("", true);
        AppWindow* ask = w->dialogWindow("Passwort");
        ASSERT_NE(ask, nullptr);
        // Start-up waits here: the last database is opened only after the question has been
        // answered, either way.
        EXPECT_FALSE(A::kb(*w->window));
        EXPECT_EQ(PromptOf(ask), "Die ID \"Rike\" ist mit einem Passwort geschützt:");

        // A wrong password leaves the same dialog open with a message, so the pointer from above
        // stays valid and the next accept() or answer() goes to it.
        w->accept("password", "falsch");
        EXPECT_EQ(w->valueOf(ask, "password_message"), "Falsches Passwort");
        EXPECT_EQ(A::pendingKind(*w->window), MainWindow::Unlock);

        if (unlock) {
            w->accept("password", "richtig");
            EXPECT_TRUE(w->log.contains("ID entsperrt: Rike"));
            ASSERT_TRUE(A::kb(*w->window));
            EXPECT_TRUE(A::canSign(*w->window));
        } else {
            w->answer(ModalResult::Cancel);
            EXPECT_TRUE(w->log.contains("ID bleibt gesperrt: Datenbanken nur lesbar"));
            // Cancelling does not end start-up: the database opens all the same, but nothing can
            // be signed.
            ASSERT_TRUE(A::kb(*w->window));
            EXPECT_EQ(w->status(), "ID gesperrt: nur lesen (Extras → ID ... zum Entsperren)");
            EXPECT_FALSE(A::canSign(*w->window));
            createNamed("Neu");
            EXPECT_TRUE(w->log.contains("Ohne entsperrte ID kann keine Datenbank angelegt werden"));
        }
    }
}

// A modified document window (a stand-in record) makes the actions ask first;
// "No" drops its changes only once another knowledge base comes.
TEST_F(OpeningTest, UnsavedChangesAreAskedAboutBeforeAnAction) {
    // "runs" tells whether the command goes on to its own dialog after the answer, "stillModified"
    // whether the document keeps its mark.
    struct Case {
        int answer;
        bool runs;
        bool stillModified;
    } cases[] = {{ModalResult::Cancel, false, true}, {ModalResult::No, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        w.reset();
        SetUp();
        w->start();
        // The record has no window or controls behind it; the guard needs only its modified mark.
        A::openDocuments(*w->window).push_back(std::make_unique<DocumentWindows::OpenDocument>());
        A::openDocuments(*w->window).back()->modified = true;
        w->window->handleCommand(MainAppWindow, CmdOpenKb);
        ASSERT_NE(w->dialogWindow("Ungespeicherte Änderungen"), nullptr);
        EXPECT_EQ(A::pendingKind(*w->window), MainWindow::UnsavedChanges);
        w->answer(c.answer);
        EXPECT_EQ(A::pendingKind(*w->window), c.runs ? MainWindow::OpenKbList : MainWindow::None);
        EXPECT_EQ(w->dialogWindow("Datenbank öffnen") != nullptr, c.runs);
        // Still set after "No" as well, because so far only the list of databases is showing and
        // none has been opened.
        EXPECT_EQ(A::openDocuments(*w->window).back()->modified, c.stillModified);
    }
    // Closing the main window asks the same question instead of ending.
    w->answer(ModalResult::Cancel);
    A::openDocuments(*w->window).back()->modified = true;
    w->window->quit = true;
    // The event carries no action of its own; it only gives the window an occasion to notice the
    // quit flag. The window takes the flag back while it asks.
    w->window->send(WindowEvent(w->window->mainId(), SDL_WINDOWEVENT_NONE));
    EXPECT_FALSE(w->window->quit);
    EXPECT_EQ(A::pendingKind(*w->window), MainWindow::UnsavedChanges);
    // The action it asks for is quitting.
    w->answer(ModalResult::No);
    EXPECT_TRUE(w->window->quit);
}

}  // namespace
