// The program played by a screenplay against another computer on
// 127.0.0.1: Ctrl+R with a host found on the LAN while a document window
// has unsaved changes, and the question about a peer that asks to replicate.
// Runs in a network namespace of its own, so the ports can be fixed ones the
// screenplay names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "replication/replicator.h"
#include "tests/mainwindow/main_window_support.h"
#include "tests/mainwindow/replication_support.h"
#include "tests/net/kb_support.h"
#include "tests/net/link_support.h"
#include "tests/net/netns_support.h"

namespace {

using testing::HasSubstr;

// The ports the screenplay's texts name: the peer's and the window's own.
constexpr int kPeerPort = 47312;
constexpr int kOwnPort = 47311;

TEST(ReplicationScreenplay, CtrlRAndAGrantAgainstAnotherComputer) {
    if (!InNetNamespace()) return RunInNamespace("");
    TempDir dir;
    const std::string settings = dir.file("tavri.ini"), idPath = dir.file("ich.id"), kb = dir.file("kbs/Wissen.kb");
    std::filesystem::create_directories(dir.file("kbs"));
    WriteFile(settings, "[KnowledgeBase]\nFolder=kbs\n[Network]\nSearch=127.0.0.1\nSearchPorts=" +
                            std::to_string(kPeerPort) + "\nListen=127.0.0.1\nPort=" + std::to_string(kOwnPort) + "\n");
    Identity me = NewIdentity("Ich");
    std::string err;
    ASSERT_TRUE(me.save(idPath, err)) << err;

    // The window's knowledge base, not yet replicated over the network; the
    // peer's replica of it, where "Hier 1" was changed since.
    Peer petra("Petra");
    petra.set("NetGrants", me.identity, "Ich");
    std::string database;
    {
        auto here = KnowledgeBase::create(kb, "Wissen", me, err);
        ASSERT_TRUE(here) << err;
        AddDocuments(*here, 3, "Hier ");
        database = here->databaseUuid;
        MakeKb(petra.kb(), "Wissen", petra.id, here->databaseUuid).reset();
        ReplicationReport first = Replicator::replicateWith(*here, petra.kb(), ReplicationOptions());
        ASSERT_TRUE(first.ok) << first.error;
    }
    {
        auto there = KnowledgeBase::open(petra.kb(), petra.id, err);
        ASSERT_TRUE(there) << err;
        AddDocuments(*there, 2, "Petra ");
        for (const KbDocumentInfo& info : there->documents(KnowledgeBase::View::All)) {
            if (info.title != "Hier 1") continue;
            KbdDocument document;
            KbDocumentInfo loaded;
            std::string revision;
            ASSERT_TRUE(there->loadDocument(info.uuid, document, loaded, err)) << err;
            document.title = "Drüben geändert";
            ASSERT_TRUE(there->saveDocument(loaded.revision, document, revision, err)) << err;
        }
    }
    auto serving = ServeFolder(petra, kPeerPort);

    TavriProcess window(
        {"--testmode", "--demo", std::string(TAVRI_SOURCE_DIR) + "/tests/mainwindow/screenplays/replication_peer.demo",
         "--settings", settings, "--id", idPath, kb},
        dir.path());
    // A third computer asks once the run and the save are over (a request
    // that comes while another question is open is only noted in the status
    // bar); the screenplay grants it, and its next run goes through.
    ASSERT_TRUE(window.waitForLog("Replikation fertig: 127.0.0.1:" + std::to_string(kPeerPort), 180000))
        << window.err();
    ASSERT_TRUE(window.waitForLog("Dokument gespeichert: ", 60000)) << window.err();
    Peer carla("Carla");
    MakeKb(carla.kb(), "Wissen", carla.id, database).reset();
    const std::string address = "tavri://127.0.0.1:" + std::to_string(kOwnPort);
    ProcessResult refused = RunTavri({"--replicate", address}, carla.dir.path());
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    ASSERT_TRUE(window.waitForLog("Freigegeben: Carla (" + carla.fp() + ")", 180000)) << window.err();
    ProcessResult granted = RunTavri({"--replicate", address}, carla.dir.path());
    EXPECT_EQ(granted.exitCode, 0) << granted.err;

    EXPECT_EQ(window.stop(0, 180000), 0) << window.err();
    EXPECT_THAT(window.err(), HasSubstr("Testmodus: bestanden"));
    EXPECT_THAT(window.err(), testing::Not(HasSubstr("Schrift fehlt")));
    EXPECT_EQ(RecordIds(carla.kb(), carla.id), RecordIds(kb, me));
}

}  // namespace
