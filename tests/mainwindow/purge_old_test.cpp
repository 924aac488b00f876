// The one-time purge of old versions at the first writable open runs on the
// worker: the window keeps drawing and says how far it is, quitting
// meanwhile leaves a sound file whose next open goes on with the rest, and
// at the end every head shows what it showed before and the blobs only old
// versions used are gone.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <set>

#include "controls/status_bar.h"
#include "controls/tree_list.h"
#include "mainwindow/identity_flows.h"
#include "mainwindow/replication_control.h"
#include "tests/mainwindow/main_window_support.h"
#include "tests/mainwindow/main_window_test_access.h"
#include "tests/store/kb_test_access.h"

using A = MainWindowTestAccess;

namespace {

constexpr int kDocuments = 300;

class PurgeOldTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GuiTestEnvironment(); }
    void SetUp() override {
        std::string err;
        ASSERT_TRUE(Identity::create("Anna", identity, err)) << err;
        path = FreshFolder("purge_old") + "/alt.kb";
        auto kb = KnowledgeBase::create(path, "Alt", identity, err);
        ASSERT_TRUE(kb) << err;
        kb->onlyCurrent = false;  // every version kept, as an older program did
        KnowledgeBaseTestAccess::exec(*kb, "PRAGMA synchronous = OFF");
        ASSERT_TRUE(kb->addBlob("nur in der ersten Fassung", oldBlob, err)) << err;
        ASSERT_TRUE(kb->addBlob("in jeder Fassung", keptBlob, err)) << err;
        for (int i = 0; i < kDocuments; ++i) {
            std::string uuid, revision;
            ASSERT_TRUE(kb->createDocument(Version(i, 1), uuid, err)) << err;
            std::string head = kb->heads(uuid).front();
            for (int v = 2; v <= 3; ++v) {
                ASSERT_TRUE(kb->saveDocument(head, Version(i, v), revision, err)) << err;
                head = revision;
            }
            uuids.push_back(uuid);
        }
    }

    // Document i in version v: its text names both; the first document shows
    // a picture in its first version only, the second one in every version.
    KbdDocument Version(int i, int v) const {
        KbdDocument document;
        document.title = "Dokument " + std::to_string(i);
        KbdBlock paragraph;
        KbdRun run;
        run.text = "Fassung " + std::to_string(v) + " von Dokument " + std::to_string(i);
        paragraph.runs.push_back(run);
        document.body.push_back(paragraph);
        const std::string& picture = i == 0 && v == 1 ? oldBlob : i == 1 ? keptBlob : std::string();
        if (!picture.empty()) {
            KbdBlock image;
            image.kind = KbdBlock::Image;
            image.blob = picture;
            image.filename = "bild.png";
            image.mime_type = "image/png";
            document.body.push_back(image);
        }
        return document;
    }

    std::unique_ptr<RecordingMainWindow> Open() {
        auto window = std::make_unique<RecordingMainWindow>();
        A::identity(*window) = identity;
        A::markReadDelay(*window) = 0;
        return window;
    }
    // Passes until the worker holds after its first step.
    void RunUntilHeld(RecordingMainWindow& window, const std::atomic<bool>& held) {
        for (int pass = 0; pass < 60000 && !held; ++pass) {
            window.runPass();
            SDL_Delay(2);
        }
        ASSERT_TRUE(held);
        window.runPass();  // the step's report reaches the status bar
    }
    std::string Status(RecordingMainWindow& window) { return A::statusBar(window)->getText(0); }

    Identity identity;
    std::string path;
    std::string oldBlob, keptBlob;
    std::vector<std::string> uuids;
};

// Holds the purge after each step that purged something until the window
// stops it, and counts such steps.
struct HoldingWatch {
    std::atomic<bool> held{false};
    std::function<void(const std::atomic<bool>&)> watch() {
        return [this](const std::atomic<bool>& cancel) {
            held = true;
            while (!cancel) SDL_Delay(1);
        };
    }
};

TEST_F(PurgeOldTest, QuittingMidwayKeepsTheFileAndTheNextOpenGoesOn) {
    LogLines log;
    // Quit through the menu, then the window closed as a whole: each stops
    // the purge held after its first step that purged something.
    int purgedDocuments = 0;
    for (bool throughTheMenu : {true, false}) {
        SCOPED_TRACE(throughTheMenu ? "Datei → Beenden" : "Fenster geschlossen");
        HoldingWatch holding;
        auto window = Open();
        A::purgeStepWatch(*window) = holding.watch();
        ASSERT_TRUE(A::files(*window).openKnowledgeBase(path));
        // The window answers while the purge waits: the list is there and
        // the status bar says what runs and how far.
        EXPECT_EQ(A::documentList(*window)->itemCount(), kDocuments);
        RunUntilHeld(*window, holding.held);
        // Steps count the documents with more than one version, those purged
        // by an earlier run as well.
        int done = 0, total = 0;
        EXPECT_EQ(std::sscanf(Status(*window).c_str(), "Alte Fassungen werden gelöscht: %d von %d Dokumenten ...",
                              &done, &total),
                  2)
            << Status(*window);
        EXPECT_EQ(total, kDocuments);
        EXPECT_LT(done, kDocuments);
        if (throughTheMenu) {
            window->handleCommand(MainAppWindow, CmdQuit);
            EXPECT_TRUE(window->quit);
            EXPECT_FALSE(A::replication(*window).running());
        }
        window.reset();
        std::vector<std::string> stopped = log.starting("Alte Fassungen: abgebrochen nach ");
        ASSERT_EQ(stopped.size(), 1u);
        int versions = 0, documents = 0;
        ASSERT_EQ(std::sscanf(stopped[0].c_str(), "Alte Fassungen: abgebrochen nach %d in %d Dokumenten", &versions,
                              &documents),
                  2);
        EXPECT_GT(documents, 0);
        EXPECT_EQ(versions, 2 * documents);
        EXPECT_NE(stopped[0].find(", der Rest beim nächsten Öffnen"), std::string::npos);
        log.lines.clear();
        purgedDocuments += documents;
    }
    ASSERT_LT(purgedDocuments, kDocuments);

    std::string err;
    {
        auto kb = KnowledgeBase::open(path, identity, err);
        ASSERT_TRUE(kb) << err;
        EXPECT_FALSE(kb->oldVersionsPurged());
        sqlite3_stmt* check = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(KnowledgeBaseTestAccess::db(*kb), "PRAGMA integrity_check", -1, &check, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
        sqlite3_finalize(check);
    }

    auto window = Open();
    ASSERT_TRUE(A::files(*window).openKnowledgeBase(path));
    ASSERT_TRUE(window->runUntilTheWorkerIsDone());
    const int rest = kDocuments - purgedDocuments;
    EXPECT_TRUE(log.has("Alte Fassungen gelöscht: " + std::to_string(2 * rest) + " in " + std::to_string(rest) +
                        " Dokumenten"));
    EXPECT_EQ(Status(*window), "Nur noch die aktuellen Fassungen: " + std::to_string(2 * rest) + " ältere gelöscht");
    EXPECT_EQ(A::documentList(*window)->itemCount(), kDocuments);

    KnowledgeBase& kb = *A::kb(*window);
    EXPECT_TRUE(kb.oldVersionsPurged());
    for (int i = 0; i < kDocuments; ++i) {
        KbdDocument document;
        KbDocumentInfo info;
        ASSERT_TRUE(kb.loadDocument(uuids[static_cast<size_t>(i)], document, info, err)) << err;
        EXPECT_EQ(document.body.at(0).runs.at(0).text, "Fassung 3 von Dokument " + std::to_string(i));
    }
    EXPECT_FALSE(kb.hasBlob(oldBlob));
    EXPECT_TRUE(kb.hasBlob(keptBlob));
}

// The purge asked for again while it runs (the ID unlocked meanwhile) leaves
// the running one as it was: it stops with its own file, and the next
// request goes on from there.
TEST_F(PurgeOldTest, APurgeAskedForWhileOneRunsLeavesItAlone) {
    LogLines log;
    HoldingWatch holding;
    auto window = Open();
    A::purgeStepWatch(*window) = holding.watch();
    ASSERT_TRUE(A::files(*window).openKnowledgeBase(path));
    RunUntilHeld(*window, holding.held);
    A::purgeStepWatch(*window) = nullptr;
    A::files(*window).purgeOldOnce();
    EXPECT_TRUE(A::worker(*window).running());
    ASSERT_TRUE(A::worker(*window).stopResumable());
    EXPECT_EQ(log.starting("Alte Fassungen: abgebrochen nach ").size(), 1u);
    EXPECT_FALSE(A::kb(*window)->oldVersionsPurged());

    A::files(*window).purgeOldOnce();
    ASSERT_TRUE(window->runUntilTheWorkerIsDone());
    EXPECT_EQ(log.starting("Alte Fassungen gelöscht: ").size(), 1u);
    EXPECT_TRUE(A::kb(*window)->oldVersionsPurged());
}

std::set<std::string> ReadMarked(KnowledgeBase& kb) {
    std::set<std::string> marked;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(KnowledgeBaseTestAccess::db(kb), "SELECT document_uuid FROM read_marks", -1, &s, nullptr) !=
        SQLITE_OK)
        return marked;
    while (sqlite3_step(s) == SQLITE_ROW) marked.insert(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    sqlite3_finalize(s);
    return marked;
}

// A switch to a new identity while the purge runs stops it first: the purge
// would go on writing with the identity it started with, after the switch.
// It goes on with the new identity, and the read marks are the new one's:
// those set before the switch (now earlier marks of the same user) and after.
TEST_F(PurgeOldTest, ASwitchOfIdentityStopsThePurgeWhichGoesOnWithTheNewOne) {
    LogLines log;
    HoldingWatch holding;
    auto window = Open();
    std::string err;
    const std::string idFile = FreshFolder("purge_switch") + "/ich.id";
    ASSERT_TRUE(identity.save(idFile, err)) << err;
    A::identityFilePath(*window) = idFile;
    A::purgeStepWatch(*window) = holding.watch();
    ASSERT_TRUE(A::files(*window).openKnowledgeBase(path));
    RunUntilHeld(*window, holding.held);
    ASSERT_TRUE(A::kb(*window)->markRead({uuids[0]}, false, err)) << err;

    Identity bert;
    ASSERT_TRUE(Identity::create("Bert", bert, err)) << err;
    A::purgeStepWatch(*window) = nullptr;
    A::identityFlows(*window).switchIdentity(bert, idFile, true, "Neue ID");
    EXPECT_EQ(A::identity(*window).identity, bert.identity);
    ASSERT_EQ(A::kb(*window)->identity.identity, bert.identity);
    EXPECT_EQ(log.starting("Alte Fassungen: abgebrochen nach ").size(), 1u);
    ASSERT_TRUE(A::kb(*window)->markRead({uuids[1]}, false, err)) << err;
    ASSERT_TRUE(window->runUntilTheWorkerIsDone());
    EXPECT_FALSE(log.starting("Alte Fassungen gelöscht: ").empty());

    KnowledgeBase& kb = *A::kb(*window);
    EXPECT_TRUE(kb.oldVersionsPurged());
    std::set<std::string> read(uuids.begin() + 2, uuids.end());
    EXPECT_EQ(ReadMarked(kb), read);
    // Every purge record written after the switch is the new identity's.
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(KnowledgeBaseTestAccess::db(kb),
                                 "SELECT count(*) FILTER (WHERE identity_uuid = ?1), count(*) FROM purged_revisions",
                                 -1, &s, nullptr),
              SQLITE_OK);
    sqlite3_bind_text(s, 1, bert.identity.c_str(), -1, SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    const int byBert = sqlite3_column_int(s, 0), all = sqlite3_column_int(s, 1);
    sqlite3_finalize(s);
    EXPECT_GT(byBert, 0);
    EXPECT_LT(byBert, all);  // the first step's, before the switch, stay Anna's
    // A fresh open under the new identity rebuilds nothing else.
    auto reopened = KnowledgeBase::open(path, bert, err);
    ASSERT_TRUE(reopened) << err;
    EXPECT_EQ(ReadMarked(*reopened), read);
}

// A file whose saves purged as they went has nothing left to purge: the
// worker looks and writes nothing, so the lists the window read stay valid
// and nothing is said.
TEST_F(PurgeOldTest, AFileWithNothingToPurgeStaysUntouched) {
    std::string err, saved = FreshFolder("purge_nothing") + "/neu.kb";
    {
        auto kb = KnowledgeBase::create(saved, "Neu", identity, err);
        ASSERT_TRUE(kb) << err;
        for (int i = 0; i < 20; ++i) {
            std::string uuid, revision;
            ASSERT_TRUE(kb->createDocument(Version(i + 2, 1), uuid, err)) << err;
            ASSERT_TRUE(kb->saveDocument(kb->heads(uuid).front(), Version(i + 2, 2), revision, err)) << err;
        }
    }
    LogLines log;
    auto window = Open();
    ASSERT_TRUE(A::files(*window).openKnowledgeBase(saved));
    std::array<int64_t, 3> before = A::kb(*window)->changeMark();
    const std::string status = Status(*window);
    ASSERT_TRUE(window->runUntilTheWorkerIsDone());
    EXPECT_EQ(A::kb(*window)->changeMark(), before);
    EXPECT_EQ(Status(*window), status);
    EXPECT_TRUE(log.starting("Alte Fassungen").empty());
}

}  // namespace
