// What the window says about the file under it: a save into a file that was
// removed, moved away or replaced is refused and the window keeps its text;
// a damaged file says so when it opens and when a write fails; a copy of the
// file alone holds every save once the window has been still; and an
// identity file out of reach leaves the window read-only with a message.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "controls/message_box.h"
#include "editor/rich_text_editor.h"
#include "tests/gui/demo_player_support.h"
#include "tests/mainwindow/document_fixture_support.h"
#include "tests/mainwindow/main_window_test_access.h"
#include "tests/mainwindow/opening_support.h"

using A = MainWindowTestAccess;
using OpenDocument = DocumentWindows::OpenDocument;

namespace {

namespace fs = std::filesystem;

using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// Joins the runs of all blocks with nothing between them, so the result is good for comparing a
// document with itself before and after a step, but not for checking where one block ends and the
// next begins.
std::string BodyText(OpenDocument* doc) {
    std::string text;
    for (const RtBlock& block : doc->editor->doc.blocks)
        for (const RtRun& run : block.runs) text += run.text;
    return text;
}

class KbFileFatesTest : public DocumentWindowTestBase {
protected:
    KbFileFatesTest() : DocumentWindowTestBase("kb_file_fates") {}
    static void SetUpTestSuite() { GuiTestEnvironment(); }

    // Types into the document as a user would and hands it back. The function returns a value, so
    // it can't use ASSERT: a missing document is reported by EXPECT and passed on as null, which
    // the caller has to check. The focus is set first because the typing call names no control.
    OpenDocument* typedInto(OpenDocument* doc, const std::string& text) {
        EXPECT_NE(doc, nullptr);
        if (!doc) return nullptr;
        doc->window->root->setFocus(doc->editor);
        driver->type(doc->window, nullptr, text);
        EXPECT_TRUE(doc->modified);
        return doc;
    }
};

TEST_F(KbFileFatesTest, ASaveIntoAFileNoLongerThereIsRefusedAndTheTextStays) {
    // One way to lose the file: befall does it to the path given, and reason is the start of the
    // message, to which the test appends the file's resolved path.
    struct Fate {
        const char* name;
        std::function<void(const std::string& path)> befall;
        const char* reason;
    } fates[] = {
        {"removed", [](const std::string& path) { fs::remove(path); },
         "Datei nicht mehr da (gelöscht oder verschoben): "},
        {"moved away", [](const std::string& path) { fs::rename(path, path + ".weg"); },
         "Datei nicht mehr da (gelöscht oder verschoben): "},
        {"replaced",
         [](const std::string& path) {
             // The old file lives on under the new name and a copy takes its place. The bytes at
             // the path are the same as before, so the refusal has to come from noticing that it
             // is another file, not from comparing contents.
             fs::rename(path, path + ".weg");
             fs::copy_file(path + ".weg", path);
         },
         "Datei ersetzt (eine andere liegt an ihrer Stelle): "},
    };
    // Screenshots are taken once, in the first round, which is the removed file with a stored
    // document.
    bool shown = false;
    for (const Fate& fate : fates) {
        // Three fates with a stored and a new document each make six rounds.
        for (bool isNew : {false, true}) {
            SCOPED_TRACE(std::string(fate.name) + (isNew ? ", a new document" : ", a stored document"));
            // gtest has already run SetUp before the body, so each round first takes that window
            // down and then builds a fresh one with its file in place. The last SetUp is matched
            // by gtest's own TearDown.
            TearDown();
            SetUp();
            // Made after SetUp and dropped at the end of the round, so a line from an earlier
            // round can't satisfy the checks below.
            LogCapture log;
            OpenDocument* doc = nullptr;
            if (isNew) {
                window->handleCommand(MainAppWindow, CmdNewDocument);
                doc = typedInto(driver->last(), "Notiz, die bleiben muss");
            } else {
                doc = typedInto(driver->openStored(BrowseUuid(1)), "Zeile, die bleiben muss ");
            }
            ASSERT_NE(doc, nullptr);
            // Has to be taken before the fate strikes: canonical throws for a path that no longer
            // exists. The message is expected to name this resolved path.
            const std::string named = fs::canonical(kb().path).string();
            const std::string typed = BodyText(doc);
            fate.befall(kb().path);

            driver->key(doc->window, SDLK_s, KMOD_LCTRL);
            // A new document is "nicht angelegt", a stored one "nicht gespeichert". Put together,
            // a new document in a removed file gives "Dokument nicht angelegt: Datei nicht mehr da
            // (gelöscht oder verschoben): " and the path.
            const std::string what = isNew ? "Dokument nicht angelegt" : "Dokument nicht gespeichert";
            const std::string why = fate.reason + named;
            // The refused save must leave the window's state alone: the text still counts as
            // unsaved, and a new document must not be taken for a stored one.
            EXPECT_TRUE(doc->modified);
            EXPECT_EQ(doc->isNew, isNew);
            EXPECT_EQ(BodyText(doc), typed) << "the text is there to be copied out";
            EXPECT_TRUE(log.mentions(what + ": " + why));
            EXPECT_FALSE(log.mentions("Dokument gespeichert"));
            EXPECT_FALSE(log.mentions("Dokument angelegt"));
            EXPECT_EQ(driver->status(), what + ": " + why);
            // Covers two cases at once, since the cast gives null both for no modal dialog and for
            // one of another kind.
            ASSERT_NE(dynamic_cast<GuiMessageBoxDialog*>(window->modal), nullptr);
            if (!shown) {
                shown = true;
                AppWindow* box = window->modal->owner;
                window->runPass();
                SaveScreenshot(box->renderer, box->w, box->h, "kb_file_refused_save");
                window->runPass();
                SaveScreenshot(MainAppWindow->renderer, MainAppWindow->w, MainAppWindow->h,
                               "kb_file_refused_save_window");
                SaveScreenshot(doc->window->renderer, doc->window->w, doc->window->h, "kb_file_refused_save_document");
            }
            EXPECT_TRUE(driver->dismiss());
        }
    }
}

// Once the window has had no write for a moment the file alone holds every
// save: a file manager's copy of it misses none.
TEST_F(KbFileFatesTest, AfterAMomentWithoutWritesTheFileAloneHoldsEverySave) {
    const std::string path = kb().path;
    // Counted beforehand so that the expectation is four more than the fixture brings, whatever
    // that number is.
    const size_t before = kb().documents(KnowledgeBase::View::All).size();
    for (int i = 0; i < 4; ++i) {
        window->handleCommand(MainAppWindow, CmdNewDocument);
        OpenDocument* doc = typedInto(driver->last(), "Notiz " + std::to_string(i));
        ASSERT_NE(doc, nullptr);
        driver->key(doc->window, SDLK_s, KMOD_LCTRL);
        // A document that is still modified was not saved, and the count further down would then
        // wait for something that can't arrive.
        ASSERT_FALSE(doc->modified) << driver->status();
    }
    const std::string copy = path + ".kopie";
    // Counts the documents in a fresh copy of the main file alone. The copy and its side files are
    // removed first: copy_file throws when the target exists, and a log left from opening the
    // previous copy must not meet the new one. A copy that can't be opened counts as 0, so the
    // waiting loop simply tries again.
    auto inTheCopy = [&] {
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(copy + suffix);
        fs::copy_file(path, copy);
        std::string err;
        auto kb = KnowledgeBase::open(copy, fixture.identity, err);
        return kb ? kb->documents(KnowledgeBase::View::All).size() : 0;
    };
    // The difference of two unsigned tick counts stays right even if the counter wraps between
    // them.
    const uint32_t start = SDL_GetTicks();
    size_t copied = inTheCopy();
    // Waits for the window to write the log back; the guard only keeps a
    // window that never does from holding the run.
    while (copied < before + 4 && SDL_GetTicks() - start < 20000) {
        // The write-back is the window's own work, so the loop has to keep running its passes;
        // sleeping alone would not bring it about.
        window->runPass();
        SDL_Delay(20);
        copied = inTheCopy();
    }
    // Also the check for the time limit: a loop that ran out leaves a smaller count here.
    EXPECT_EQ(copied, before + 4);
}

// Three pages of the list's tables overwritten, as a stray write leaves them.
void DamageTheLists(const std::string& path) {
    // Opened for reading only, as the connection just looks up where the tables lie. The damage is
    // done to the bytes afterwards, past SQLite.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    std::vector<int64_t> pages;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE name IN ('documents', 'heads', 'document_tags')",
                       -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) pages.push_back(sqlite3_column_int64(s, 0));
    sqlite3_finalize(s);
    // The root pages are page numbers, so the page size is needed to turn them into byte offsets.
    sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &s, nullptr);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    const int64_t pageSize = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    sqlite3_close_v2(db);
    // If a table were renamed the query would find fewer pages; failing here is better than
    // testing with less damage than intended.
    ASSERT_EQ(pages.size(), 3u);
    std::string bytes = ReadFile(path);
    // SQLite numbers pages from 1, so page p starts at (p - 1) * pageSize: with pages of 4096
    // bytes, page 5 covers bytes 16384 to 20479. Page 1, which holds the file header and the
    // schema table, is never the root of a named table and stays whole, so the file still passes
    // for a database.
    for (int64_t page : pages) std::fill_n(bytes.begin() + (page - 1) * pageSize, pageSize, '\xa5');
    WriteFile(path, bytes);
}

class KbFileOpeningTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GuiTestEnvironment(); }
};

TEST_F(KbFileOpeningTest, ADamagedFileSaysSoWhenItOpensAndWhenAWriteFails) {
    OpeningWindow w("kb_file_damaged");
    w.start();
    const std::string path = w.kbs + "/Beispiel.kb";
    {
        // The store is closed at the end of this block, before the file's bytes are read and
        // overwritten from outside.
        std::string err;
        auto kb = KnowledgeBase::create(path, "Beispiel", A::identity(*w.window), err);
        ASSERT_TRUE(kb) << err;
        for (int i = 0; i < 8; ++i) {
            std::string uuid;
            KbdDocument document;
            document.title = "Notiz " + std::to_string(i);
            document.tags = {{"Thema"}};
            ASSERT_TRUE(kb->createDocument(document, uuid, err)) << err;
        }
    }
    DamageTheLists(path);
    // An ASSERT inside DamageTheLists leaves only that function, so the test has to stop itself.
    if (HasFatalFailure()) return;
    const std::string named = fs::canonical(path).string();

    ASSERT_TRUE(A::files(*w.window).openKnowledgeBase(path)) << "the file's own marks are whole";
    // The text is checked up to the opening bracket; the detail that follows it is not pinned
    // down.
    EXPECT_TRUE(w.log.contains("Datenbank beschädigt: Datei beschädigt: " + named + " ("));
    auto* box = dynamic_cast<GuiMessageBoxDialog*>(w.window->modal);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(w.status(), "Beispiel: 0 Dokumente lesbar, die Datei ist beschädigt");
    w.window->runPass();
    SaveScreenshot(box->owner->renderer, box->owner->w, box->owner->h, "kb_file_damaged");
    w.window->runPass();
    SaveScreenshot(MainAppWindow->renderer, MainAppWindow->w, MainAppWindow->h, "kb_file_damaged_window");
    DocumentDriver driver(*w.window);
    EXPECT_TRUE(driver.dismiss());
    // Said once: the next refill does not ask again.
    A::refreshList(*w.window);
    EXPECT_EQ(w.window->modal, nullptr);

    w.window->handleCommand(MainAppWindow, CmdNewDocument);
    OpenDocument* doc = driver.last();
    ASSERT_NE(doc, nullptr);
    driver.type(doc->window, doc->editor, "Neu");
    driver.key(doc->window, SDLK_s, KMOD_LCTRL);
    // The failed write keeps the text as unsaved, and the log gives the same plain reason as at
    // opening instead of a raw "SQLite (" message.
    EXPECT_TRUE(doc->modified);
    EXPECT_TRUE(w.log.contains("Dokument nicht angelegt: Datei beschädigt: " + named + " ("));
    EXPECT_FALSE(w.log.contains("SQLite ("));
}

// The identity file's path holds something that is no identity file: the
// window makes none in its place, opens read-only and says why in a box and
// in the status bar that opening the last knowledge base does not replace.
TEST_F(KbFileOpeningTest, AnIdentityFileOutOfReachLeavesTheWindowReadOnlyAndSaysSo) {
    // One thing that can sit at the identity file's path. In reason, %s stands for that path and
    // %f for the test's folder; both are known only once the round's window exists, so they are
    // filled in later.
    struct Kind {
        const char* name;
        std::function<void(const std::string& path, const std::string& folder)> make;
        std::string reason;
    } kinds[] = {
        {"a link to a stick that is not mounted",
         [](const std::string& path, const std::string& folder) { fs::create_symlink(folder + "/stick/ich.id", path); },
         "ID-Datei nicht lesbar: %s (Verknüpfung ohne Ziel: %f/stick/ich.id)"},
        {"a link loop",
         [](const std::string& path, const std::string& folder) {
             // Each link names the other, so following either never reaches a file. The first may
             // be made before its target exists, as a symbolic link does not need one.
             fs::create_symlink(path, folder + "/schleife.id");
             fs::create_symlink(folder + "/schleife.id", path);
         },
         "ID-Datei nicht lesbar: %s (Verknüpfung im Kreis)"},
        {"a folder", [](const std::string& path, const std::string&) { fs::create_directory(path); },
         "ID-Datei nicht gefunden: %s"},
        {"a pipe", [](const std::string& path, const std::string&) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         "ID-Datei nicht gefunden: %s"},
    };
    bool shown = false;
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        // The element's index gives each round a folder name of its own, from kb_file_identity_0
        // to kb_file_identity_3.
        OpeningWindow w(std::string("kb_file_identity_") + std::to_string(&kind - kinds));
        OpeningWindow::makeKb(w.kbs + "/Beispiel.kb", "Beispiel", ProtectedIdentity("Anna", "pw"));
        // Names a last knowledge base so that the start goes on to open it after the identity has
        // failed; the status checked below must survive that.
        WriteFile(w.settingsPath, "[KnowledgeBase]\nFolder=kbs\nLast=kbs/Beispiel.kb\n");
        kind.make(w.idPath, w.folder);
        // lstat describes the entry itself. stat would follow the link and fail for the missing
        // target and for the loop.
        struct stat before {};
        ASSERT_EQ(::lstat(w.idPath.c_str(), &before), 0);
        std::string reason = kind.reason;
        reason.replace(reason.find("%s"), 2, w.idPath);
        // Only the first kind has a %f, while each has the %s replaced above without asking.
        if (size_t at = reason.find("%f"); at != std::string::npos) reason.replace(at, 2, w.folder);

        w.start();
        w.window->startWith("", true);
        ASSERT_TRUE(A::kb(*w.window));
        EXPECT_FALSE(A::canSign(*w.window));
        EXPECT_TRUE(A::identity(*w.window).identity.empty());
        EXPECT_FALSE(w.log.contains("ID angelegt"));
        EXPECT_TRUE(w.log.has("ID nicht geladen: " + reason));
        EXPECT_EQ(w.status(), "ID nicht geladen: " + reason);
        ASSERT_NE(dynamic_cast<GuiMessageBoxDialog*>(w.window->modal), nullptr);
        struct stat after {};
        ASSERT_EQ(::lstat(w.idPath.c_str(), &after), 0);
        // The same inode shows that no new file was put in the place of the old entry.
        EXPECT_EQ(after.st_ino, before.st_ino) << "left as it was";
        if (!shown) {
            shown = true;
            AppWindow* box = w.window->modal->owner;
            w.window->runPass();
            SaveScreenshot(box->renderer, box->w, box->h, "kb_file_identity_out_of_reach");
        }
    }
}

}  // namespace
