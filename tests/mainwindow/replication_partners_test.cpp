// Which computer a replication from the window reaches and what the window
// remembers of it: a partner whose server came up on another port while the
// window's own took the remembered one, a host typed without its identity,
// several hosts that answer with another identity in one run, a LAN step
// where every host is declined, the catalogue that waits for a grant, a fetch
// that is cancelled, and a search without any network. Each runs in a network
// namespace of its own, its peers as the real program beside the window.
#include <gtest/gtest.h>

#include <chrono>

#include "controls/label.h"
#include "dialogs/host_search_dialog.h"
#include "tests/mainwindow/main_window_test_access.h"
#include "tests/mainwindow/replication_support.h"
#include "tests/net/kb_support.h"
#include "tests/net/link_support.h"
#include "tests/net/netns_support.h"

using A = MainWindowTestAccess;

namespace {

class ReplicationPartners : public testing::Test {
protected:
    static void SetUpTestSuite() { GuiTestEnvironment(); }
};

bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// The window came up on 7778, where it had remembered its partner; the
// partner's server took 7777. Neither a run with the known partners nor
// Strg+R dials the window's own server, and the partner is found on 7777
// under the identity remembered for it.
TEST_F(ReplicationPartners, APartnerWhoseServerMovedIsFoundAndTheOwnServerNeverDialled) {
    if (!InNetNamespace()) return RunInNamespace("");
    NetWindow w("partners_moved", "[Network]\nSearch=127.0.0.1\nListen=127.0.0.1\nPort=7778\n[Replication]\nAuto=0\n",
                true);
    ASSERT_TRUE(w.pumpUntil([&] { return A::server(*w.window).running(); }));
    ASSERT_EQ(A::server(*w.window).port(), 7778);
    Peer bert("Bert");
    bert.set("NetGrants", w.me.identity, "Ich");
    auto serving = Serve(bert, 7777, w.database, 2);
    const std::string remembered = "127.0.0.1:7778";
    A::settings(*w.window).set("NetPartners", remembered, bert.id.identity + "; Bert; " + bert.fp());

    A::replication(*w.window).startReplication(false, remembered, false);
    ASSERT_TRUE(w.pumpUntil([&] { return w.idle(); }, 60000));
    EXPECT_TRUE(StartsWith(w.status(), "Replikation: " + remembered + " (Bert): Wissen: ")) << w.status();
    EXPECT_EQ(RecordIds(bert.kb(), bert.id), RecordIds(w.kbPath(), w.me));

    // Strg+R finds Bert on the LAN at 7777: one exchange, no failure beside it.
    std::string err;
    AddDocuments(*KnowledgeBase::open(bert.kb(), bert.id, err), 1, "Neu ");
    w.window->send(KeyDown(w.window->mainId(), SDLK_r, KMOD_LCTRL));
    ASSERT_TRUE(w.pumpUntil([&] { return w.idle(); }, 60000));
    std::printf("Strg+R: %s\n", w.status().c_str());
    EXPECT_TRUE(StartsWith(w.status(), "Replikation: 127.0.0.1 (Bert): Wissen: ")) << w.status();
    EXPECT_EQ(w.status().find("; "), std::string::npos) << w.status();
    EXPECT_EQ(w.logText().find("eigene Instanz"), std::string::npos) << w.logText();
}

// A host typed as "rechner=" takes the identity it shows at its first run;
// another computer answering there later is not trusted.
TEST_F(ReplicationPartners, AHostKnownWithoutItsIdentityRemembersItAtTheFirstRun) {
    if (!InNetNamespace()) return RunInNamespace("");
    const int port = FreeTcpPort();
    const std::string host = "127.0.0.1:" + Port(port);
    NetWindow w("partners_typed", "[Replication]\nAuto=0\n[NetPartners]\n" + host + "=\n", true);
    Peer petra("Petra");
    petra.set("NetGrants", w.me.identity, "Ich");
    auto serving = Serve(petra, port, w.database, 1);

    A::replication(*w.window).startReplication(false, host, false);
    ASSERT_TRUE(w.pumpUntil([&] { return w.idle(); }, 60000));
    EXPECT_EQ(A::settings(*w.window).get("NetPartners", host, ""), petra.id.identity + "; Petra; " + petra.fp());
    EXPECT_NE(w.logText().find("Partner|Rechner " + host + " gemerkt: Petra (" + petra.fp() + ")"), std::string::npos);
    IniFile saved;
    ASSERT_TRUE(saved.load(w.settingsPath));
    EXPECT_EQ(saved.get("NetPartners", host, ""), petra.id.identity + "; Petra; " + petra.fp());

    serving.reset();
    Peer other("Petra");
    other.set("NetGrants", w.me.identity, "Ich");
    auto impostor = Serve(other, port, w.database, 1);
    A::replication(*w.window).startReplication(false, host, false);
    ASSERT_TRUE(w.pumpUntil([&] { return !A::replication(*w.window).running(); }, 60000));
    w.window->runPass();
    EXPECT_EQ(A::pendingKind(*w.window), MainWindow::HostIdentity);
    EXPECT_NE(w.status().find("meldet sich eine andere ID"), std::string::npos) << w.status();
}

// Two hosts answer with another identity than the one remembered in the same
// run: both are asked about, one after the other.
TEST_F(ReplicationPartners, EveryHostWithAnotherIdentityIsAskedAbout) {
    if (!InNetNamespace()) return RunInNamespace("");
    const int p1 = FreeTcpPort(), p2 = FreeTcpPort();
    const std::string h1 = "127.0.0.1:" + Port(p1), h2 = "127.0.0.1:" + Port(p2);
    Identity was1 = NewIdentity("Alt 1"), was2 = NewIdentity("Alt 2");
    NetWindow w("partners_two_ids",
                "[Replication]\nAuto=0\n[NetPartners]\n" + h1 + "=" + was1.identity + "; Alt 1; a\n" + h2 + "=" +
                    was2.identity + "; Alt 2; b\n",
                true);
    Peer anna("Anna"), bert("Bert");
    anna.set("NetGrants", w.me.identity, "Ich");
    bert.set("NetGrants", w.me.identity, "Ich");
    auto servingA = Serve(anna, p1, w.database, 1);
    auto servingB = Serve(bert, p2, w.database, 1);

    A::replication(*w.window).startReplication(false, "", true);
    std::vector<std::string> asked;
    for (int question = 0; question < 2; ++question) {
        ASSERT_TRUE(w.pumpUntil([&] { return A::pendingKind(*w.window) == MainWindow::HostIdentity; }, 60000))
            << "question " << question + 1 << " never came";
        asked.push_back(w.prompt().substr(0, w.prompt().find(" meldet")));
        w.answer(ModalResult::No);
    }
    EXPECT_EQ(asked, (std::vector<std::string>{"Der Rechner " + h1, "Der Rechner " + h2}));
    for (int i = 0; i < 5; ++i) w.window->runPass();
    EXPECT_EQ(A::pendingKind(*w.window), MainWindow::None);
}

// Strg+R finds two computers nobody knows and the user declines both: no run
// starts, and the status bar says so.
TEST_F(ReplicationPartners, ALanStepWithEveryHostDeclinedRunsNothing) {
    if (!InNetNamespace()) return RunInNamespace("");
    const int p1 = FreeTcpPort(), p2 = FreeTcpPort();
    NetWindow w("partners_declined",
                "[Network]\nSearch=127.0.0.1\nSearchPorts=" + Port(p1) + "," + Port(p2) + "\n[Replication]\nAuto=0\n",
                true);
    Peer anna("Anna"), bert("Bert");
    auto servingA = Serve(anna, p1, w.database, 1);
    auto servingB = Serve(bert, p2, w.database, 1);
    w.window->send(KeyDown(w.window->mainId(), SDLK_r, KMOD_LCTRL));
    for (int question = 0; question < 2; ++question) {
        ASSERT_TRUE(w.pumpUntil([&] { return A::pendingKind(*w.window) == MainWindow::NewHost; }, 60000));
        w.answer(ModalResult::No);
    }
    ASSERT_TRUE(w.pumpUntil([&] { return w.idle(); }, 60000));
    EXPECT_EQ(w.status(), "Replizieren: kein Rechner gewählt");
    EXPECT_NE(w.logText().find("von Hand|Keine Partner"), std::string::npos);
}

// "Neue Replik" with a computer whose user has not granted yet: the window
// waits, says so, and lists what the computer offers once it grants.
TEST_F(ReplicationPartners, TheCatalogueWaitsForTheGrant) {
    if (!InNetNamespace()) return RunInNamespace("");
    const int port = FreeTcpPort();
    const std::string host = "127.0.0.1:" + Port(port);
    NetWindow w("partners_catalogue_grant", "[Replication]\nAuto=0\n", false);
    Peer petra("Petra");
    auto serving = Serve(petra, port, "", 2);
    A::replication(*w.window).startCatalog(host);
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(w.pumpUntil([&] { return w.status() == "Warte auf Freigabe auf " + host + " ..."; })) << w.status();
    EXPECT_TRUE(A::replication(*w.window).running());
    petra.set("NetGrants", w.me.identity, "Ich");
    ASSERT_TRUE(w.pumpUntil([&] { return A::pendingKind(*w.window) == MainWindow::FetchReplica; }, 60000))
        << w.status();
    std::printf(
        "Katalog nach der Freigabe: %lld ms\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked).count()));
    EXPECT_NE(w.dialogWindow("Datenbanken auf dem Rechner"), nullptr);
}

// A fetch cancelled while its first run goes (another knowledge base opened)
// leaves nothing behind: the next run that receives records opens nothing.
// The grant is taken back before the fetch, so its run waits for it while
// it is cancelled.
TEST_F(ReplicationPartners, ACancelledFetchOpensNothingLater) {
    if (!InNetNamespace()) return RunInNamespace("");
    const int port = FreeTcpPort();
    const std::string host = "127.0.0.1:" + Port(port);
    NetWindow w("partners_fetch_cancelled",
                "[Network]\nSearch=127.0.0.1\nSearchPorts=" + Port(port) + "\n[Replication]\nAuto=0\n", false);
    Peer petra("Petra");
    petra.set("NetGrants", w.me.identity, "Ich");
    auto serving = Serve(petra, port, "", 3);
    A::replication(*w.window).startCatalog(host);
    ASSERT_TRUE(w.pumpUntil([&] { return A::pendingKind(*w.window) == MainWindow::FetchReplica; }, 60000));
    petra.set("NetGrants", w.me.identity, "");
    w.answer(ModalResult::OK);
    ASSERT_TRUE(w.pumpUntil([&] { return w.status() == "Warte auf Freigabe auf " + host + " ..."; })) << w.status();
    A::files(*w.window).openKnowledgeBase(w.kbPath());
    EXPECT_TRUE(w.log.has("Replikation abgebrochen"));
    w.settleWorker();

    std::string err;
    AddDocuments(*KnowledgeBase::open(petra.kb(), petra.id, err), 2, "Später ");
    petra.set("NetGrants", w.me.identity, "Ich");
    w.window->handleCommand(MainAppWindow, CmdReplicateAll);
    ASSERT_TRUE(w.pumpUntil([&] { return w.idle(); }, 60000));
    EXPECT_EQ(A::kb(*w.window)->path, w.kbPath());
    EXPECT_TRUE(StartsWith(w.status(), "Replikation: " + host + " (Petra): Wissen: ")) << w.status();
    EXPECT_FALSE(w.log.has("Replik geholt"));
}

// Without any network "Neue Replik" still opens the host dialog, with the
// search's error in its status, the known partners and "Anderer Rechner ...".
TEST_F(ReplicationPartners, ASearchWithoutNetworkStillOffersAnotherComputer) {
    if (!InNetNamespace()) return RunInNamespace("ip link set lo down");
    NetWindow w("partners_no_network", "[Replication]\nAuto=0\n[NetPartners]\nrechner=\n", false);
    w.window->handleCommand(MainAppWindow, CmdNewReplica);
    ASSERT_TRUE(w.pumpUntil([&] { return A::pendingKind(*w.window) == MainWindow::HostSearch; })) << w.status();
    auto* search = dynamic_cast<HostSearchDialog*>(A::pendingDialog(*w.window));
    ASSERT_NE(search, nullptr);
    std::string status;
    search->statusLabel->getValueText(status);
    EXPECT_EQ(status,
              "Rechner suchen: Keine Anfrage gesendet (keine Netzwerkverbindung?); sonst \"Anderer Rechner ...\"");
    ASSERT_EQ(search->rows.size(), 1u);
    EXPECT_EQ(search->rows[0].address, "rechner");
    w.answer(HostSearchDialog::OtherHostResult);
    EXPECT_EQ(A::pendingKind(*w.window), MainWindow::FetchReplicaHost);
}

}  // namespace
