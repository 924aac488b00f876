// Replication from the window: the worker and its runs, the embedded server
// with its grant questions, the grants dialog and the replication log. The
// tests that serve or search run in a network namespace of their own, their
// peers as the real program beside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

#include "controls/input_box.h"
#include "controls/label.h"
#include "controls/status_bar.h"
#include "controls/tree_list.h"
#include "core/blocked_identities.h"
#include "core/ini_file.h"
#include "dialogs/grants_dialog.h"
#include "dialogs/host_search_dialog.h"
#include "dialogs/replication_log_dialog.h"
#include "editor/rich_text_editor.h"
#include "tests/mainwindow/browse_fixture_support.h"
#include "tests/mainwindow/document_fixture_support.h"
#include "tests/mainwindow/main_window_test_access.h"
#include "tests/mainwindow/opening_support.h"
#include "tests/mainwindow/replication_support.h"
#include "tests/net/kb_support.h"
#include "tests/net/link_support.h"
#include "tests/net/netns_support.h"
#include "tests/net/process_support.h"
#include "tests/support/test_support.h"

using A = MainWindowTestAccess;

namespace {

// Checks how the window starts, follows and ends replication work that runs beside its own thread.
// The earlier tests put a stub in place of the worker's job or call the dialog and server hooks
// directly, so they need no peer; the later ones run against peer processes in a network
// namespace. A test triggers something, pumps passes or runs the frame loop until a question or a
// status shows, answers it, and then compares settings, logs and record sets. Questions have to be
// answered before waiting for idle(), which does not hold while one is open.
class ReplicationWindow : public testing::Test {
protected:
    static void SetUpTestSuite() { GuiTestEnvironment(); }
};

// The passes of a window's loop, counted by the check RunLoopUntil makes
// after each of them: a loop that has run and then runs none for a few of
// its periods rests, waiting for input or a thread's wake.
struct PassCounter {
    // Atomic because the window's thread counts while a worker or server thread reads the count in
    // waitForRest().
    std::atomic<int> passes{0};
    void pass() { ++passes; }
    // Called from the thread that is about to disturb the window. It returns true once the count
    // is above zero and has not changed for 60 ms, and false after 10 seconds. A loop that has not
    // made its first pass does not count as resting, so a job that starts before the loop does
    // still waits for it.
    bool waitForRest() const {
        const Uint32 end = SDL_GetTicks() + 10000;
        int last = -1;
        Uint32 quietSince = SDL_GetTicks();
        while (static_cast<int32_t>(SDL_GetTicks() - end) < 0) {
            const int now = passes.load();
            if (now != last) {
                last = now;
                quietSince = SDL_GetTicks();
            } else if (now > 0 && SDL_GetTicks() - quietSince >= 60) {
                return true;
            }
            SDL_Delay(2);
        }
        return false;
    }
};

// A worker job that waits until it is cancelled, as a client in a grant wait.
void WaitForCancel(const ReplicationControl::Job&, ReplicationControl::JobResults&, BackgroundWorker& worker) {
    while (!worker.cancelled()) SDL_Delay(5);
}

// Takes the refusals in the order in which the state allows them: first the settings and
// addresses, which need no job, then the question about network replication, then a job that holds
// the worker, and at last locked identities and a closed knowledge base. Each part leaves the
// window ready for the next one, so the blocks cannot be reordered freely.
TEST_F(ReplicationWindow, RefusalsAndTheSettingsTheRunsRead) {
    NetWindow w("repl_refusals", "[Replication]\nAuto=0\n", false);
    ReplicationControl& replication = A::replication(*w.window);
    struct Case {
        const char* interval;
        int minutes;
        const char* afterSave;
        int seconds;
    };
    // The window was set up with Auto=0, so the flag is raised by hand for the due times checked
    // below.
    A::autoReplication(*w.window) = true;
    // An interval below one minute or without a number becomes 1, while 7 stays 7. For the delay
    // after a save, negative and empty values become 0, and 0 means that afterSave() sets no due
    // time; only the case with 12 seconds expects one.
    for (const Case& c : {Case{"0", 1, "-4", 0}, Case{"-3", 1, "0", 0}, Case{"7", 7, "12", 12}, Case{"x", 1, "", 0}}) {
        A::settings(*w.window).set("Replication", "Interval", c.interval);
        A::settings(*w.window).set("Replication", "AfterSave", c.afterSave);
        EXPECT_EQ(replication.autoInterval(), c.minutes) << c.interval;
        EXPECT_EQ(replication.autoAfterSave(), c.seconds) << c.afterSave;
        // Cleared in each round; otherwise the due time set for "12" would still stand when the
        // empty value is checked, and that case would fail.
        A::afterSaveDue(*w.window) = 0;
        replication.afterSave();
        EXPECT_EQ(A::afterSaveDue(*w.window) != 0, c.seconds > 0) << c.afterSave;
    }

    struct Ports {
        const char* setting;
        std::vector<int> ports;
    };
    // A list without one usable port falls back to the three defaults: 0 and 70000 are out of
    // range and "abc" is no number. In the last case blanks and the empty entry are skipped, and
    // "9000x" counts by its leading digits as 9000.
    for (const Ports& c : {Ports{"", {7777, 7778, 7779}}, Ports{"0, 70000, abc", {7777, 7778, 7779}},
                           Ports{" 8000 ,, 9000x ", {8000, 9000}}}) {
        A::settings(*w.window).set("Network", "SearchPorts", c.setting);
        // The blank entry between the commas must vanish instead of becoming a host with an empty
        // name.
        A::settings(*w.window).set("Network", "Search", " 10.0.0.1 , ,10.0.0.2");
        NetDiscoverOptions options = A::searchOptions(*w.window);
        EXPECT_EQ(options.ports, c.ports) << c.setting;
        EXPECT_EQ(options.hosts, (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
    }

    // Covers a missing host, a missing port after the colon, a port that is no number or above
    // 65535, and text behind a bracketed IPv6 address. Each is refused before a job starts, so
    // running() stays false.
    for (const char* bad : {"", ":", "rechner:", ":80", "rechner:abc", "rechner:70000", "[::1]x"}) {
        replication.startCatalog(bad);
        EXPECT_EQ(w.status(), std::string("Ungültige Adresse: ") + bad);
        EXPECT_FALSE(replication.running());
    }

    // The open knowledge base does not allow network replication yet: asked
    // first, and an automatic run never asks.
    w.window->send(KeyDown(w.window->mainId(), SDLK_r, KMOD_LCTRL));
    // Checked without pumping a pass: the question opens while the key press is handled.
    ASSERT_EQ(A::pendingKind(*w.window), MainWindow::AllowNetReplication);
    EXPECT_EQ(w.prompt().rfind("\"Wissen\" wird noch nicht mit", 0), 0u) << w.prompt();
    w.answer(ModalResult::No);
    EXPECT_FALSE(replication.running());
    // The last argument marks the run as automatic. It meets the same knowledge base that just
    // raised the question, and must give up without opening one.
    replication.startReplication(true, "", true);
    EXPECT_EQ(A::pendingKind(*w.window), MainWindow::None);

    // Without partners an automatic run starts nothing.
    A::statusBar(*w.window)->setText("vorher", 0);
    replication.startReplication(false, "", true);
    EXPECT_FALSE(replication.running());

    // A run in progress refuses every other start; automatic ones silently.
    A::setJobRunner(*w.window, WaitForCancel);
    // The stub job ends only when cancelled, so the window stays in its running state while the
    // other starts are tried, and nothing dials the named host.
    replication.startReplication(false, "rechner:9", false);
    EXPECT_EQ(w.status(), "Replikation läuft ...");
    EXPECT_TRUE(w.log.has("Replikation gestartet: alle mit rechner:9"));
    for (auto start : std::vector<std::function<void()>>{
             [&] { replication.startReplication(false, "", false); }, [&] { replication.startHostSearch(); },
             [&] { replication.startCatalog("rechner"); }, [&] { replication.askFetchReplica(); }}) {
        // Overwritten before each start, so that the expected text has to be written by this start
        // and cannot be left over from the one before.
        A::statusBar(*w.window)->setText("vorher", 0);
        start();
        EXPECT_EQ(w.status(), "Die Replikation läuft schon");
    }
    A::statusBar(*w.window)->setText("vorher", 0);
    // Same host as the run in progress, but marked automatic: the status keeps "vorher".
    replication.startReplication(false, "rechner:9", true);
    EXPECT_EQ(w.status(), "vorher");
    // Opening a knowledge base cancels the run waiting for a grant at once.
    A::files(*w.window).openKnowledgeBase(w.kbPath());
    EXPECT_TRUE(w.log.has("Replikation abgebrochen"));
    // The open may start the purge of old versions on the worker.
    w.settleWorker();

    // A locked identity replicates nothing, nor one that the open knowledge
    // base holds locked; no knowledge base: nothing to replicate.
    A::identity(*w.window).private_key.clear();
    // An empty private key is what a locked identity looks like to the window.
    replication.startReplication(false, "", false);
    EXPECT_EQ(w.status(), "Nur lesbar: zum Replizieren die ID entsperren (Extras → ID ...)");
    A::identity(*w.window) = w.me;
    // The knowledge base holds an identity of its own. The window's is restored first, so this
    // refusal can come only from the locked copy in the knowledge base.
    A::kb(*w.window)->identity.private_key.clear();
    // Both refusals have the same text; without this line the second check would pass on the
    // message of the first.
    A::statusBar(*w.window)->setText("vorher", 0);
    replication.startReplication(false, "rechner:9", false);
    EXPECT_EQ(w.status(), "Nur lesbar: zum Replizieren die ID entsperren (Extras → ID ...)");
    EXPECT_FALSE(replication.running());
    A::kb(*w.window)->identity = w.me;
    A::closeKnowledgeBase(*w.window);
    // With the first argument true the run is about the open knowledge base. After closing it
    // there is none, and the status points to the command that takes the whole folder.
    replication.startReplication(true, "", false);
    EXPECT_EQ(w.status(), "Zuerst eine Datenbank öffnen (Alle replizieren: alle im Verzeichnis)");
}

// What a finished job opens waits for the question on screen: the log
// dialog stays the one shown, and a rename answered meanwhile still sees the
// knowledge base that was open when it was asked.
TEST_F(ReplicationWindow, FinishedJobsWaitForTheOpenQuestion) {
    NetWindow w("repl_deferred", "[Replication]\nAuto=0\n", false);
    ReplicationControl& replication = A::replication(*w.window);
    // The database whose replica receives a record in a run: the fetched one
    // unless a test says another.
    std::string receivedFor;
    // Stands in for the network on the worker's thread: a search finds one computer, and a run
    // reports one received record. It reads receivedFor by reference, so the test changes that
    // string only while no job is running.
    A::setJobRunner(*w.window, [&receivedFor](const ReplicationControl::Job& job,
                                              ReplicationControl::JobResults& results, BackgroundWorker&) {
        if (job.kind == ReplicationControl::Job::Search) {
            NetFound found;
            found.address = "10.1.2.3";
            found.port = 7777;
            found.computer = "dort";
            found.name = "Dora";
            found.fingerprint = "ab:cd";
            found.identity = "i";
            results.found = {found};
        } else if (job.kind == ReplicationControl::Job::Replicate) {
            NetHostReport report;
            report.host = job.partners.front().first;
            report.ok = true;
            ReplicationReport kb;
            kb.ok = true;
            kb.received = 1;
            // The database named here decides whether the window opens the fetched replica: an
            // empty receivedFor names the replica's own, any other text a database that was not
            // fetched.
            kb.database = receivedFor.empty() ? job.newReplica.database : receivedFor;
            report.reports = {kb};
            results.reports = {report};
        }
    });
    // The log dialog is opened first, so that the search below finishes while a question is
    // already on screen.
    replication.showReplicationLog();
    ASSERT_EQ(A::pendingKind(*w.window), MainWindow::LogOpen);
    replication.startHostSearch();
    // Waits for the worker's own end, not for a question: the results are held back while the log
    // dialog is open. The five passes after it give the window every chance to open the host
    // dialog too early.
    ASSERT_TRUE(w.pumpUntil([&] { return A::workerDone(*w.window); }));
    for (int i = 0; i < 5; ++i) w.window->runPass();
    EXPECT_EQ(A::pendingKind(*w.window), MainWindow::LogOpen);
    EXPECT_EQ(w.dialogWindow("Neue Replik"), nullptr);
    w.answer(ModalResult::Cancel);
    ASSERT_TRUE(w.pumpUntil([&] { return A::pendingKind(*w.window) == MainWindow::HostSearch; }));
    // Closing the dialog must also clear the window's pointer to it.
    EXPECT_EQ(A::logDialog(*w.window), nullptr);
    auto* search = dynamic_cast<HostSearchDialog*>(A::pendingDialog(*w.window));
    ASSERT_NE(search, nullptr);
    ASSERT_EQ(search->rows.size(), 1u);
    EXPECT_EQ(search->rows[0].address, "10.1.2.3");
    EXPECT_EQ(search->rows[0].origin, "im LAN");
    std::string searchStatus;
    search->statusLabel->getValueText(searchStatus);
    EXPECT_EQ(searchStatus, "1 im LAN gefunden");
    w.answer(ModalResult::Cancel);

    const std::string replica = w.kbs + "/neu.kb";
    OpeningWindow::makeKb(replica, "Neu", w.me);
    KnowledgeBase::Probe probe;
    std::string err;
    // Reads the database's uuid from the new file, which the stub's report has to repeat for the
    // replica to be recognised.
    ASSERT_TRUE(KnowledgeBase::probe(replica, probe, err)) << err;
    // A run in which only another knowledge base received records leaves
    // the fetched replica closed.
    A::newReplica(*w.window) = {replica, "Neu", probe.databaseUuid};
    receivedFor = "eine andere Datenbank";
    replication.startReplication(false, "10.1.2.3", false);
    ASSERT_TRUE(w.pumpUntil([&] { return !replication.running(); }));
    EXPECT_EQ(A::kb(*w.window)->path, w.kbPath());
    EXPECT_FALSE(w.log.has("Replik geholt"));

    // A fetched replica opens only once the rename question is answered.
    receivedFor.clear();
    // Set anew for the second run, so the test does not depend on whether the first one kept it.
    A::newReplica(*w.window) = {replica, "Neu", probe.databaseUuid};
    std::string openWhenAnswered;
    GuiWindow* box = GuiInputBox("Neuer Name:", "Umbenennen", "Wissen", 0);
    // The callback notes which knowledge base is open at the moment of the answer. Had the replica
    // opened as soon as the worker was done, it would note neu.kb and the comparison with
    // w.kbPath() below would fail.
    A::ask(*w.window, MainWindow::RenameKb, box, [&](GuiWindow*, int) { openWhenAnswered = A::kb(*w.window)->path; });
    replication.startReplication(false, "10.1.2.3", false);
    ASSERT_TRUE(w.pumpUntil([&] { return A::workerDone(*w.window); }));
    for (int i = 0; i < 5; ++i) w.window->runPass();
    EXPECT_EQ(A::kb(*w.window)->path, w.kbPath());
    w.answer(ModalResult::OK);
    EXPECT_EQ(openWhenAnswered, w.kbPath());
    // Only now, with the question gone, can the finished run be taken over; running() stays true
    // until that has happened.
    ASSERT_TRUE(w.pumpUntil([&] { return !replication.running(); }));
    EXPECT_EQ(A::kb(*w.window)->path, replica);
    EXPECT_EQ(w.status(), "Replik geholt: Neu");
}

// The last answer of a LAN step starts the run; while another task holds
// the worker (the purge of old versions) the run does not start, and that
// task goes on as it was.
TEST_F(ReplicationWindow, TheLanStepsAnswerLeavesABusyWorkerAlone) {
    NetWindow w("repl_busy_answer", "[Replication]\nAuto=0\n", false);
    // Counted on the worker's thread and read on the window's, hence atomic. A run only raises
    // this count, so zero at the end shows that none was started.
    std::atomic<int> runs{0};
    A::setJobRunner(*w.window, [&runs](const ReplicationControl::Job& job, ReplicationControl::JobResults& results,
                                       BackgroundWorker&) {
        if (job.kind == ReplicationControl::Job::Replicate) {
            ++runs;
            return;
        }
        NetFound found;
        found.address = "10.1.2.3";
        found.port = 7777;
        found.name = "Dora";
        found.identity = "i";
        results.found = {found};
    });
    // An empty host on a run that is not automatic begins with a LAN search. The stub finds Dora,
    // whom the settings do not know, so the step stops at the question about a new host.
    A::replication(*w.window).startReplication(false, "", false);
    ASSERT_TRUE(w.pumpUntil([&] { return A::pendingKind(*w.window) == MainWindow::NewHost; }));

    BackgroundWorker& worker = A::worker(*w.window);
    bool stopped = false;
    // This task takes the place of the purge: it occupies the worker until it is cancelled. It is
    // marked resumable so that stopResumable() can end it below, and its finish records whether it
    // was stopped.
    BackgroundWorker::Task held;
    held.resumable = true;
    held.work = [](const std::atomic<bool>& cancel, const BackgroundWorker::Report&) {
        while (!cancel) SDL_Delay(1);
    };
    held.finish = [&stopped](bool wasStopped) { stopped = wasStopped; };
    // The search has ended and its question is waiting, so the worker is free and accepts the
    // task.
    ASSERT_TRUE(worker.start(std::move(held)));
    w.answer(ModalResult::Yes);
    EXPECT_TRUE(worker.running());
    // Succeeds only if a resumable task is still on the worker, which together with the flag set
    // by finish shows that the answer neither replaced the held task nor ended it.
    EXPECT_TRUE(worker.stopResumable());
    EXPECT_TRUE(stopped);
    EXPECT_EQ(runs, 0);
}

// While nothing moves the window's frame loop rests; a worker's progress and
// its end reach the window when they come, not at the next input.
TEST_F(ReplicationWindow, TheWorkerIsFollowedWhileTheWindowRests) {
    NetWindow w("repl_resting", "[Replication]\nAuto=0\n", false);
    // The flags cross threads: the loop's check sets progressShown, and the job sets the other
    // two. rested starts true and is combined with each wait, so one failed wait is enough to make
    // it false.
    std::atomic<bool> progressShown{false}, gaveUp{false}, rested{true};
    PassCounter loop;
    A::setJobRunner(*w.window, [&](const ReplicationControl::Job&, ReplicationControl::JobResults& results,
                                   BackgroundWorker& worker) {
        // Each step comes once the window has come to rest.
        rested = loop.waitForRest() && rested;
        worker.reportProgress("Schritt 1");
        // Gives the window about three seconds to show the progress. No input is sent meanwhile,
        // so a loop that slept on would leave the flag unset and gaveUp true.
        for (int i = 0; i < 3000 && !progressShown; ++i) SDL_Delay(1);
        gaveUp = !progressShown;
        // Waits for rest a second time because showing the progress made the loop run; the end of
        // the job has to wake it again by itself.
        rested = loop.waitForRest() && rested;
        NetFound found;
        found.address = "10.1.2.3";
        found.port = 7777;
        found.name = "Dora";
        results.found = {found};
    });
    A::replication(*w.window).startHostSearch();
    // The result is 0 when the condition did not hold within the limit, which is why the checks
    // below compare with 0.
    const Uint32 done = RunLoopUntil(
        *w.window, w.window->afterFrame,
        [&] {
            loop.pass();
            if (w.status() == "Replikation läuft: Schritt 1") progressShown = true;
            return A::pendingKind(*w.window) == MainWindow::HostSearch;
        },
        5000);
    // Checked as well, since a loop that never slept would pass the other two checks without
    // proving that it can be woken.
    EXPECT_TRUE(rested) << "the window never came to rest";
    EXPECT_FALSE(gaveUp) << "the progress waited";
    EXPECT_NE(done, 0u) << "the finished search waited";
}

// A request that the server's thread queues while the window rests is asked
// about when it comes.
TEST_F(ReplicationWindow, AServersRequestIsAskedAboutWhileTheWindowRests) {
    NetWindow w("repl_resting_request", "[Replication]\nAuto=0\n", false);
    NetPeer peer;
    peer.identity = "fremd";
    peer.name = "Fritz";
    peer.fingerprint = "12:34";
    peer.address = "10.0.0.9";
    PassCounter loop;
    // Plays the server's thread. decidePeerAccess() does not wait for the user: it returns false
    // for a peer without a grant, and the question comes up later on the window's thread.
    std::thread server([&] {
        EXPECT_TRUE(loop.waitForRest()) << "the window never came to rest";
        EXPECT_FALSE(A::decidePeerAccess(*w.window, peer));
    });
    const Uint32 asked = RunLoopUntil(
        *w.window, w.window->afterFrame,
        [&] {
            loop.pass();
            return A::pendingKind(*w.window) == MainWindow::ReplicationRequest;
        },
        4000);
    // Joined before anything is checked, because the thread refers to the counter, the peer and
    // the window, which all end with this test.
    server.join();
    EXPECT_NE(asked, 0u) << "the request waited";
}

// The automatic run after a save starts on time while the window rests.
TEST_F(ReplicationWindow, TheRunAfterASaveStartsWhileTheWindowRests) {
    // AfterSave=1 makes the run due one second after the save, and the long StartDelay keeps the
    // automatic run at the start out of the measurement. The partner gives the run somebody to
    // exchange with; the stub never dials it.
    NetWindow w("repl_resting_auto",
                "[Replication]\nAuto=1\nAfterSave=1\nStartDelay=100000\n"
                "[NetPartners]\n127.0.0.1:9=i; Paul; ab:cd\n",
                false);
    std::atomic<Uint32> ran{0};
    A::setJobRunner(*w.window,
                    [&](const ReplicationControl::Job& job, ReplicationControl::JobResults&, BackgroundWorker&) {
                        // Zero means that no run has come yet, so a tick count of 0 is stored as
                        // 1.
                        if (job.automatic) ran = std::max<Uint32>(SDL_GetTicks(), 1);
                    });
    const Uint32 saved = SDL_GetTicks();
    A::replication(*w.window).afterSave();
    const Uint32 done = RunLoopUntil(
        *w.window, w.window->afterFrame, [&] { return ran != 0; }, 5000);
    ASSERT_NE(done, 0u) << "no run while the window rested";
    // The time was taken before afterSave(), so a run that is on time is at least 1000 ms later:
    // saved at 5000, it may not start before 6000. The upper bound is the loop's limit of five
    // seconds.
    EXPECT_GE(ran - saved, 1000u);
}

// Calls the dialog's handlers directly instead of clicking. The first half moves Rolf from a
// request to a grant and Gina from a grant to a block, then removes both; the second half repeats
// the four actions while the settings cannot be saved. After each step the dialog, the settings
// and the control's own answer have to agree.
TEST_F(ReplicationWindow, GrantsDialogGrantsBlocksAndRemoves) {
    NetWindow w("repl_grants", "[Replication]\nAuto=0\n", false);
    NetworkControl& network = A::network(*w.window);
    Identity gina = NewIdentity("Gina"), rolf = NewIdentity("Rolf");
    IniFile& settings = A::settings(*w.window);
    // A grant is stored as name and fingerprint; a request also has the address it came from and
    // its time in UTC, separated by semicolons.
    settings.set("NetGrants", gina.identity, "Gina; fp-g");
    settings.set("NetRequests", rolf.identity, "Rolf; fp-r; 10.0.0.5; 2026-12-01T10:00:00Z");
    // The entries were written straight into the settings, so the control has to read them again
    // before isGranted() and the dialog know of them.
    network.loadNetGrants();
    w.window->handleCommand(MainAppWindow, CmdGrants);
    ASSERT_EQ(A::pendingKind(*w.window), MainWindow::GrantsOpen);
    GrantsDialog* dialog = A::grantsDialog(*w.window);
    ASSERT_NE(dialog, nullptr);
    auto states = [&] {
        std::vector<std::string> out;
        for (const GrantsDialog::Row& row : dialog->rows) out.push_back(row.name + ":" + row.state + ":" + row.request);
        return out;
    };
    auto dialogStatus = [&] {
        std::string text;
        dialog->statusLabel->getValueText(text);
        return text;
    };
    // The request stored as 10:00:00Z is shown as 11:00:00, so this expectation needs a local time
    // one hour ahead of UTC in winter, as in Central Europe.
    EXPECT_EQ(states(), (std::vector<std::string>{"Gina:freigegeben:", "Rolf:Anfrage:10.0.0.5, 2026-12-01 11:00:00"}));
    EXPECT_EQ(dialogStatus(), "Nicht im Netz angeboten (keine Datenbank wird mit anderen Rechnern repliziert)");

    dialog->onAllow(rolf.identity);
    EXPECT_EQ(dialogStatus(), "Freigegeben: Rolf");
    // Allowing turns the request into a grant: address and time are dropped, and the entry among
    // the requests goes away.
    EXPECT_EQ(settings.get("NetGrants", rolf.identity, ""), "Rolf; fp-r");
    EXPECT_EQ(settings.get("NetRequests", rolf.identity, ""), "");
    EXPECT_TRUE(network.isGranted(rolf.identity));

    // Blocking also withdraws the grant. The blocked identity stays in the list as the second row,
    // with the time of the block where a request would stand.
    dialog->onBlock(gina.identity);
    EXPECT_EQ(dialogStatus(), "Gesperrt: Gina – neue Einträge dieser ID nimmt dieser Rechner nicht mehr an");
    EXPECT_FALSE(network.isGranted(gina.identity));
    EXPECT_TRUE(KbIsBlockedIdentity(gina.identity));
    ASSERT_EQ(dialog->rows.size(), 2u);
    EXPECT_EQ(dialog->rows[1].state, "gesperrt");
    // Compares only the start of the year, since the rest depends on when the test runs.
    EXPECT_EQ(dialog->rows[1].request.rfind("seit 20", 0), 0u) << dialog->rows[1].request;
    EXPECT_NE(w.logText().find("Freigabe|ID gesperrt: Gina (fp-g)"), std::string::npos);

    // The own identity is refused here; blocked, this computer would no longer take its own user's
    // entries.
    dialog->onBlock(w.me.identity);
    EXPECT_EQ(dialogStatus(), "Die eigene ID lässt sich nicht sperren");

    // What removing does depends on the row: for a blocked identity it lifts the block, for a
    // granted one it takes the grant back. The empty list at the end shows that lifting Gina's
    // block did not bring back her old grant.
    dialog->onRemove(gina.identity);
    EXPECT_EQ(dialogStatus(), "Sperre aufgehoben: Gina; Abgelehntes kommt bei der nächsten Replikation");
    EXPECT_FALSE(KbIsBlockedIdentity(gina.identity));
    dialog->onRemove(rolf.identity);
    EXPECT_EQ(dialogStatus(), "Entfernt");
    EXPECT_TRUE(dialog->rows.empty());

    // Settings that cannot be written: each change holds until the program
    // ends, and says so in the dialog and the status bar.
    Identity nina = NewIdentity("Nina"), otto = NewIdentity("Otto"), paul = NewIdentity("Paul");
    settings.set("NetRequests", nina.identity, "Nina; fp-n; 10.0.0.6; 2026-12-01T10:00:00Z");
    settings.set("NetGrants", otto.identity, "Otto; fp-o");
    settings.set("NetGrants", paul.identity, "Paul; fp-p");
    // Saved while saving still works, so the file holds Paul's grant and the check of the file at
    // the end has something to find.
    ASSERT_TRUE(A::saveSettings(*w.window));
    network.loadNetGrants();
    network.fillGrantsDialog();
    // A directory at this path makes each save of the settings fail until it is removed again
    // below.
    std::filesystem::create_directories(w.settingsPath + ".neu");
    // One action on the dialog: a name for failure messages, the call, the text it would show if
    // saving worked, and the state that has to hold in memory all the same.
    struct Unsaved {
        const char* name;
        std::function<void()> act;
        std::string done;
        std::function<bool()> holds;
    };
    const std::string blocked = "Gesperrt: Otto – neue Einträge dieser ID nimmt dieser Rechner nicht mehr an";
    // The order matters for Otto, whose block is lifted in the third case only after the second
    // has set it. Nina and Paul each stand alone.
    for (const Unsaved& c :
         std::vector<Unsaved>{{"allow", [&] { dialog->onAllow(nina.identity); }, "Freigegeben: Nina",
                               [&] { return network.isGranted(nina.identity); }},
                              {"block", [&] { dialog->onBlock(otto.identity); }, blocked,
                               [&] { return KbIsBlockedIdentity(otto.identity) && !network.isGranted(otto.identity); }},
                              {"lift the block", [&] { dialog->onRemove(otto.identity); },
                               "Sperre aufgehoben: Otto; Abgelehntes kommt bei der nächsten Replikation",
                               [&] { return !KbIsBlockedIdentity(otto.identity); }},
                              {"remove", [&] { dialog->onRemove(paul.identity); }, "Entfernt",
                               [&] { return !network.isGranted(paul.identity); }}}) {
        A::statusBar(*w.window)->setText("vorher", 0);
        c.act();
        const std::string unsaved = c.done + " – nicht gespeichert, gilt nur bis zum Beenden";
        EXPECT_EQ(dialogStatus(), unsaved) << c.name;
        EXPECT_EQ(w.status(), unsaved) << c.name;
        EXPECT_TRUE(c.holds()) << c.name;
    }
    // Read back from disk to show that the changes stayed in memory: Nina's new grant is missing,
    // and Paul's removed one is still there.
    IniFile onDisk;
    ASSERT_TRUE(onDisk.load(w.settingsPath));
    EXPECT_EQ(onDisk.get("NetGrants", nina.identity, ""), "");
    EXPECT_EQ(onDisk.get("NetGrants", paul.identity, ""), "Paul; fp-p");
    // Asks for a frame so that the next pass draws the dialog before its picture is saved.
    GuiEngine::requestFrame();
    w.window->runPass();
    SaveScreenshot(dialog->owner->renderer, dialog->owner->w, dialog->owner->h, "replication_grants_dialog");
    w.answer(ModalResult::Cancel);
    EXPECT_EQ(A::grantsDialog(*w.window), nullptr);
    std::filesystem::remove(w.settingsPath + ".neu");
    // The blocked identities belong to the whole process, not to this window, so they are emptied
    // for the tests that follow.
    KbSetBlockedIdentities({});
}

// A peer's name is outside text: whatever it holds, it writes no line of
// its own into the settings.
TEST_F(ReplicationWindow, PeerTextsCannotGrantThemselves) {
    NetWindow w("repl_peer_texts", "[Replication]\nAuto=0\n", false);
    Identity eve = NewIdentity("Eve");
    NetPeer peer;
    peer.identity = eve.identity;
    // Written out unchanged, this name would end its own line, open a [NetGrants] section and add
    // a line there that grants Eve access at the next load.
    peer.name = "Eve\n[NetGrants]\n" + eve.identity + "=ja";
    peer.fingerprint = "fp\n[NetGrants]";
    peer.address = "127.0.0.1";
    EXPECT_FALSE(A::decidePeerAccess(*w.window, peer));
    ASSERT_TRUE(w.pumpUntil([&] { return A::pendingKind(*w.window) == MainWindow::ReplicationRequest; }));
    w.answer(ModalResult::No);
    // Answering No keeps the identity in a set of its own for this run of the program. The same
    // peer is then refused again, and the three passes below must not bring a second question.
    EXPECT_EQ(A::blockedIds(*w.window), std::set<std::string>{eve.identity});
    EXPECT_FALSE(A::decidePeerAccess(*w.window, peer));
    for (int i = 0; i < 3; ++i) w.window->runPass();
    EXPECT_EQ(A::pendingKind(*w.window), MainWindow::None);

    IniFile reread;
    ASSERT_TRUE(reread.load(w.settingsPath));
    EXPECT_TRUE(reread.entries("NetGrants").empty());
    // The request is still recorded, as exactly one entry, so the line feeds in the name did not
    // split it.
    EXPECT_EQ(reread.entries("NetRequests").size(), 1u);
    auto restarted = std::make_unique<RecordingMainWindow>();
    // The first window is gone before the second reads the file, so the grants checked below come
    // from the saved settings alone. The helpers of w that use its window must not be called after
    // this.
    w.window.reset();
    restarted->useSettings(w.settingsPath);
    EXPECT_FALSE(A::network(*restarted).isGranted(eve.identity));
}

TEST_F(ReplicationWindow, LogDialogFollowsTheLog) {
    NetWindow w("repl_log", "[Replication]\nAuto=0\n", false);
    ReplicationLog& log = A::replication(*w.window).log();
    log.add("von Hand", "Replikation: eins");
    log.add("Partner", "Rechner hinzugefügt: zwei");
    log.add("Freigabe", "Freigegeben: drei");
    w.window->handleCommand(MainAppWindow, CmdReplicationLog);
    ReplicationLogDialog* dialog = A::logDialog(*w.window);
    ASSERT_NE(dialog, nullptr);
    auto status = [&] {
        std::string text;
        dialog->statusLabel->getValueText(text);
        return text;
    };
    EXPECT_EQ(status(), "3 Einträge");
    // Adds from another thread, as the server does, while the dialog is open. The thread is joined
    // before the pass, so that this one pass has to pick up the entry.
    std::thread server([&] { log.add("Server", "Nicht freigegeben: vier"); });
    server.join();
    w.window->runPass();
    EXPECT_EQ(status(), "4 Einträge");
    ASSERT_EQ(dialog->list->itemCount(), 4);
    std::vector<std::string> kinds;
    // Goes by the row on screen, not by the order of insertion, and reads the second cell, which
    // holds the kind. The newest entry is expected on top.
    for (int i = 0; i < 4; ++i) kinds.push_back(dialog->list->getItem(dialog->list->getItemIndexAtRow(i))->cells[1]);
    EXPECT_EQ(kinds, (std::vector<std::string>{"Server", "Freigabe", "Partner", "von Hand"}));
    GuiEngine::requestFrame();
    w.window->runPass();
    SaveScreenshot(dialog->owner->renderer, dialog->owner->w, dialog->owner->h, "replication_log_dialog");
    dialog->onClear();
    // The dialog follows the log during a pass, so the status is read only after one.
    w.window->runPass();
    EXPECT_EQ(status(), "Keine Einträge");
    EXPECT_TRUE(w.log.has("Replikationsprotokoll geleert"));
    w.answer(ModalResult::Cancel);
    EXPECT_EQ(A::logDialog(*w.window), nullptr);
}

// Ctrl+R searches first and exchanges nothing with a host it does not know
// before the user agreed; the own server is never found.
TEST_F(ReplicationWindow, CtrlRAsksAboutNewHostsBeforeAnyExchange) {
    if (!InNetNamespace()) return RunInNamespace("");
    // The window's own port is among those searched, so its server is within reach of the search
    // and has to be left out. With no peer running yet, the first Ctrl+R must therefore find
    // nobody.
    const int own = FreeTcpPort(), p1 = FreeTcpPort(), p2 = FreeTcpPort();
    NetWindow w("repl_ctrl_r",
                "[Network]\nSearch=127.0.0.1\nSearchPorts=" + Port(own) + "," + Port(p1) + "," + Port(p2) +
                    "\nListen=127.0.0.1\nPort=" + Port(own) + "\n[Replication]\nAuto=0\n",
                true);
    ASSERT_TRUE(w.pumpUntil([&] { return A::server(*w.window).running(); }));
    EXPECT_NE(w.logText().find("Server|Im Netz angeboten auf Port " + Port(own) + ": 1 Datenbanken aus " + w.kbs),
              std::string::npos);

    w.window->send(KeyDown(w.window->mainId(), SDLK_r, KMOD_LCTRL));
    EXPECT_EQ(w.status(), "Suche Rechner im LAN und repliziere ...");
    EXPECT_TRUE(w.log.has("Replikation gestartet: \"Wissen\" mit LAN und bekannten Rechnern"));
    ASSERT_TRUE(w.pumpUntil([&] { return w.idle(); }));
    EXPECT_EQ(w.status(),
              "Replizieren: kein anderer Rechner gefunden (es antworten nur Tavri, die etwas zum Replizieren anbieten; "
              "Firewall: UDP 7777-7779)");

    Peer anna("Anna"), bert("Bert");
    anna.set("NetGrants", w.me.identity, "Ich");
    bert.set("NetGrants", w.me.identity, "Ich");
    auto servingA = Serve(anna, p1, w.database, 2);
    auto servingB = Serve(bert, p2, w.database, 2);
    // Taken before the search, so that any record exchanged before the user agreed, or at all with
    // Bert, shows up as a difference.
    const std::set<std::string> annaBefore = RecordIds(anna.kb(), anna.id), bertBefore = RecordIds(bert.kb(), bert.id);

    w.window->send(KeyDown(w.window->mainId(), SDLK_r, KMOD_LCTRL));
    for (int asked = 0; asked < 2; ++asked) {
        ASSERT_TRUE(w.pumpUntil([&] { return A::pendingKind(*w.window) == MainWindow::NewHost; }));
        EXPECT_EQ(RecordIds(anna.kb(), anna.id), annaBefore);
        EXPECT_EQ(RecordIds(bert.kb(), bert.id), bertBefore);
        // The two hosts may be asked about in either order, so the prompt tells which one it is.
        // Anna is accepted and Bert declined, whichever comes first.
        bool isAnna = w.prompt().find("(Anna)") != std::string::npos;
        EXPECT_EQ(w.prompt().rfind(
                      "Im LAN gefunden: 127.0.0.1:" + Port(isAnna ? p1 : p2) + (isAnna ? " (Anna)\n" : " (Bert)\n"), 0),
                  0u)
            << w.prompt();
        w.answer(isAnna ? ModalResult::Yes : ModalResult::No);
    }
    ASSERT_TRUE(w.pumpUntil([&] { return w.idle(); }, 60000));
    const std::string annaHost = "127.0.0.1:" + Port(p1);
    EXPECT_EQ(w.status().rfind("Replikation: " + annaHost + " (Anna): Wissen: ", 0), 0u) << w.status();
    EXPECT_EQ(A::settings(*w.window).get("NetPartners", annaHost, ""), anna.id.identity + "; Anna; " + anna.fp());
    EXPECT_TRUE(w.log.has("Rechner hinzugefügt: " + annaHost + " (Anna)"));
    EXPECT_NE(w.logText().find("Partner|Rechner hinzugefügt: " + annaHost + " (Anna, im LAN gefunden)"),
              std::string::npos);
    EXPECT_EQ(RecordIds(anna.kb(), anna.id), RecordIds(w.kbPath(), w.me));
    EXPECT_EQ(RecordIds(bert.kb(), bert.id), bertBefore);
    bool listed = false;
    // Looks in the window's list of documents, not in the file: the records received have to
    // appear without opening the knowledge base again.
    for (const KbDocumentInfo& info : A::liveCache(*w.window)) listed = listed || info.title == "Anna 1";
    EXPECT_TRUE(listed);
    GuiEngine::requestFrame();
    w.window->runPass();
    SaveScreenshot(MainAppWindow->renderer, MainAppWindow->w, MainAppWindow->h, "replication_ctrl_r");

    // Asked once per host and identity in a run of the program.
    w.window->send(KeyDown(w.window->mainId(), SDLK_r, KMOD_LCTRL));
    // idle() does not hold while a question is open, so asking about Bert a second time would let
    // this wait run out and fail.
    ASSERT_TRUE(w.pumpUntil([&] { return w.idle(); }, 60000));
    EXPECT_EQ(RecordIds(bert.kb(), bert.id), bertBefore);

    // Another computer now answers at Anna's address: one question.
    servingA.reset();
    // A new peer of the same name has a new identity. It takes Anna's port once her server has
    // stopped, so that only the identity tells the two apart.
    Peer impostor("Anna");
    impostor.set("NetGrants", w.me.identity, "Ich");
    auto servingI = Serve(impostor, p1, w.database, 1);
    int boxes = 0;
    for (int run = 0; run < 2; ++run) {
        A::replication(*w.window).startReplication(false, annaHost, false);
        // Waits for the end of the run alone, because the question this run may raise would keep
        // idle() from holding. The pass after it lets that question open.
        ASSERT_TRUE(w.pumpUntil([&] { return !A::replication(*w.window).running(); }, 60000));
        w.window->runPass();
        if (A::pendingKind(*w.window) == MainWindow::HostIdentity) {
            ++boxes;
            EXPECT_EQ(w.dialogWindow("Andere ID") != nullptr, true);
            w.answer(ModalResult::No);
        }
    }
    EXPECT_EQ(boxes, 1);
    // After No the remembered identity stays as it was; the other computer does not take Anna's
    // place in the settings.
    EXPECT_EQ(A::settings(*w.window).get("NetPartners", annaHost, ""), anna.id.identity + "; Anna; " + anna.fp());
}

// "Neue Replik": the computers found, what one of them offers, and the
// replica fetched from it, which opens once its first run brought records.
TEST_F(ReplicationWindow, NewReplicaFromAComputerFound) {
    if (!InNetNamespace()) return RunInNamespace("");
    const int port = FreeTcpPort();
    NetWindow w("repl_new_replica",
                "[Network]\nSearch=127.0.0.1\nSearchPorts=" + Port(port) + "\n[Replication]\nAuto=0\n", false);
    Peer petra("Petra");
    petra.set("NetGrants", w.me.identity, "Ich");
    // The empty database makes Petra's knowledge base a new one, unrelated to the window's
    // although both are called "Wissen".
    auto serving = Serve(petra, port, "", 3);
    const std::string host = "127.0.0.1:" + Port(port);

    w.window->handleCommand(MainAppWindow, CmdNewReplica);
    EXPECT_EQ(w.status(), "Neue Replik: suche Rechner im LAN ...");
    ASSERT_TRUE(w.pumpUntil([&] { return A::pendingKind(*w.window) == MainWindow::HostSearch; }));
    auto* search = dynamic_cast<HostSearchDialog*>(A::pendingDialog(*w.window));
    ASSERT_NE(search, nullptr);
    ASSERT_EQ(search->rows.size(), 1u);
    EXPECT_EQ(search->rows[0].address, host);
    EXPECT_EQ(search->rows[0].origin, "im LAN");
    std::string text;
    search->statusLabel->getValueText(text);
    EXPECT_EQ(text, "1 im LAN gefunden");
    // This answer asks for the list of what the selected computer offers; the next question comes
    // once that list has arrived.
    w.answer(HostSearchDialog::ListKbsResult);

    ASSERT_TRUE(w.pumpUntil([&] { return A::pendingKind(*w.window) == MainWindow::FetchReplica; }));
    ASSERT_NE(w.dialogWindow("Datenbanken auf dem Rechner"), nullptr);
    w.answer(ModalResult::OK);
    ASSERT_TRUE(w.pumpUntil([&] { return w.idle(); }, 60000));
    EXPECT_EQ(w.status(), "Replik geholt: Wissen");
    ASSERT_NE(A::kb(*w.window), nullptr);
    // The replica goes into a file of its own beside the one of the same title, which it must not
    // overwrite.
    EXPECT_NE(A::kb(*w.window)->path, w.kbPath());
    EXPECT_EQ(MainAppWindow->title, "Wissen – Tavri");
    EXPECT_EQ(RecordIds(A::kb(*w.window)->path, w.me), RecordIds(petra.kb(), petra.id));
    EXPECT_NE(w.logText().find("Partner|Neue Replik: Wissen von " + host), std::string::npos);
    EXPECT_EQ(A::settings(*w.window).get("NetPartners", host, ""), petra.id.identity + "; Petra; " + petra.fp());
}

// Allowing replication starts the server; a peer without a grant is asked
// about once, and Yes lets its next run through.
TEST_F(ReplicationWindow, ServerAsksForGrants) {
    if (!InNetNamespace()) return RunInNamespace("");
    const int own = FreeTcpPort();
    NetWindow w("repl_server",
                "[Network]\nSearch=127.0.0.1\nSearchPorts=" + Port(own) + "\nListen=127.0.0.1\nPort=" + Port(own) +
                    "\n[Replication]\nAuto=0\n",
                false);
    // The knowledge base was made without network replication, so Ctrl+R asks about that first.
    // Yes starts the server at once and goes on with the search, which finds no other computer and
    // ends before Carla comes.
    w.window->send(KeyDown(w.window->mainId(), SDLK_r, KMOD_LCTRL));
    ASSERT_EQ(A::pendingKind(*w.window), MainWindow::AllowNetReplication);
    EXPECT_NE(w.dialogWindow("Replizieren"), nullptr);
    w.answer(ModalResult::Yes);
    EXPECT_TRUE(A::server(*w.window).running());
    EXPECT_NE(w.logText().find("Server|Im Netz angeboten auf Port " + Port(own) + ": 1 Datenbanken aus " + w.kbs),
              std::string::npos);
    ASSERT_TRUE(w.pumpUntil([&] { return w.idle(); }));

    const std::string address = "tavri://127.0.0.1:" + Port(own);
    Peer carla("Carla");
    // Takes the uuid from the open knowledge base, since w.database is filled only for a window
    // set up with replication allowed.
    auto there = MakeKb(carla.kb(), "Wissen", carla.id, A::kb(*w.window)->databaseUuid);
    AddDocuments(*there, 2, "Carla ");
    there.reset();
    // This call blocks until Carla's program has ended, and the window makes no pass meanwhile.
    // The server's thread has to refuse by itself, and the question appears only when the window
    // is pumped afterwards.
    ProcessResult refused = RunTavri({"--replicate", address}, carla.dir.path());
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    ASSERT_TRUE(w.pumpUntil([&] { return A::pendingKind(*w.window) == MainWindow::ReplicationRequest; }));
    EXPECT_NE(w.dialogWindow("Anfrage zur Replikation"), nullptr);
    EXPECT_EQ(A::settings(*w.window)
                  .get("NetRequests", carla.id.identity, "")
                  .rfind("Carla; " + carla.fp() + "; 127.0.0.1; 20", 0),
              0u);
    EXPECT_NE(w.logText().find("Freigabe|Anfrage von Carla (" + carla.fp() + ") auf 127.0.0.1"), std::string::npos);
    w.answer(ModalResult::Yes);
    EXPECT_EQ(w.status(), "Freigegeben: Carla (" + carla.fp() + ")");
    EXPECT_TRUE(w.log.has("Freigegeben: Carla (" + carla.fp() + ")"));

    // The grant counts for the next connection; the refused run is not taken up again, so Carla
    // has to start a second one.
    ProcessResult done = RunTavri({"--replicate", address}, carla.dir.path());
    EXPECT_EQ(done.exitCode, 0) << done.err;
    ASSERT_TRUE(w.pumpUntil([&] { return w.status() == "Übers Netz repliziert: Wissen"; }));
    EXPECT_EQ(RecordIds(carla.kb(), carla.id), RecordIds(w.kbPath(), w.me));

    // No: refused for the rest of the run, and never asked again.
    Peer dora("Dora");
    MakeKb(dora.kb(), "Wissen", dora.id, A::kb(*w.window)->databaseUuid).reset();
    EXPECT_EQ(RunTavri({"--replicate", address}, dora.dir.path()).exitCode, 1);
    ASSERT_TRUE(w.pumpUntil([&] { return A::pendingKind(*w.window) == MainWindow::ReplicationRequest; }));
    w.answer(ModalResult::No);
    ProcessResult denied = RunTavri({"--replicate", address}, dora.dir.path());
    EXPECT_EQ(denied.exitCode, 1);
    // The second refusal must bring no question, and since that can only be seen by its absence,
    // the window gets twenty passes to show one.
    for (int i = 0; i < 20; ++i) w.window->runPass();
    EXPECT_EQ(A::pendingKind(*w.window), MainWindow::None);
}

// Replicating while a document window has unsaved changes: the window keeps
// its text, and saving it keeps the peer's change beside it as a conflict.
TEST_F(ReplicationWindow, ReplicateWhileEditingLosesNothing) {
    if (!InNetNamespace()) return RunInNamespace("");
    const int port = FreeTcpPort();
    const std::string host = "127.0.0.1:" + Port(port);
    NetWindow w("repl_editing", "[Network]\nSearch=127.0.0.1\nSearchPorts=" + Port(port) + "\n[Replication]\nAuto=0\n",
                true);
    Peer petra("Petra");
    petra.set("NetGrants", w.me.identity, "Ich");
    // Known beforehand with her identity, Petra raises no question about a new host, which would
    // keep replicate() from reaching idle().
    A::settings(*w.window).set("NetPartners", host, petra.id.identity + "; Petra; " + petra.fp());
    auto serving = Serve(petra, port, w.database, 0);
    auto replicate = [&] {
        w.window->send(KeyDown(w.window->mainId(), SDLK_r, KMOD_LCTRL));
        return w.pumpUntil([&] { return w.idle(); }, 60000);
    };
    // The first run gives both sides the same records, so that the document changed on both sides
    // below starts from one shared revision.
    ASSERT_TRUE(replicate());
    ASSERT_EQ(RecordIds(petra.kb(), petra.id), RecordIds(w.kbPath(), w.me)) << w.status();

    std::string uuid;
    for (const KbDocumentInfo& info : A::liveCache(*w.window))
        if (info.title == "Hier 1") uuid = info.uuid;
    ASSERT_FALSE(uuid.empty());
    DocumentDriver driver(*w.window);
    DocumentWindows::OpenDocument* doc = driver.openStored(uuid);
    ASSERT_NE(doc, nullptr);
    driver.type(doc->window, doc->editor, "Hier geschrieben. ");
    // The text as the editor holds it now, kept to compare with after the run.
    const std::string typed = driver.valueOf(doc->window, "editor");
    ASSERT_NE(typed.find("Hier geschrieben. "), std::string::npos) << typed;
    {
        std::string err, revision;
        auto there = KnowledgeBase::open(petra.kb(), petra.id, err);
        ASSERT_TRUE(there) << err;
        KbdDocument document;
        KbDocumentInfo info;
        ASSERT_TRUE(there->loadDocument(uuid, document, info, err)) << err;
        document.title = "Drüben geändert";
        ASSERT_TRUE(there->saveDocument(info.revision, document, revision, err)) << err;
    }

    // The heads are the newest revisions of the document. Petra's change builds on the shared one
    // and the typed text is not yet a revision, so after the run there is still one head, but a
    // different one.
    const std::vector<std::string> before = A::kb(*w.window)->heads(uuid);
    ASSERT_TRUE(replicate());
    EXPECT_EQ(w.status().rfind("Replikation: " + host + " (Petra): Wissen: ", 0), 0u) << w.status();
    const std::vector<std::string> after = A::kb(*w.window)->heads(uuid);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(after, before) << "the peer's change arrived";
    // Opening the row again must return the window that is already open, not a second one with the
    // text just received.
    ASSERT_EQ(driver.open(doc->rowId), doc);
    EXPECT_TRUE(doc->modified);
    EXPECT_EQ(driver.valueOf(doc->window, "editor"), typed);

    driver.key(doc->window, SDLK_s, KMOD_LCTRL);
    EXPECT_FALSE(doc->modified) << driver.status();
    // The window still builds on the revision it was opened from, so its save does not follow
    // Petra's change but stands beside it: two heads, shown as a conflict.
    EXPECT_EQ(A::kb(*w.window)->heads(uuid).size(), 2u);
    const std::vector<std::string> titles = ShownTitles(*w.window);
    EXPECT_EQ(std::count_if(titles.begin(), titles.end(),
                            [](const std::string& t) { return t.find("  [Konflikt]") != std::string::npos; }),
              1)
        << testing::PrintToString(titles);
    std::vector<KbConflictVersion> versions;
    std::string err;
    ASSERT_TRUE(A::kb(*w.window)->conflictVersions(uuid, versions, err)) << err;
    std::set<std::string> kept;
    for (const KbConflictVersion& v : versions) kept.insert(v.document.title);
    // The typed text left the title alone, so the titles are enough to show that both versions
    // were kept.
    EXPECT_EQ(kept, (std::set<std::string>{"Hier 1", "Drüben geändert"}));
    GuiEngine::requestFrame();
    w.window->runPass();
    SaveScreenshot(MainAppWindow->renderer, MainAppWindow->w, MainAppWindow->h, "replication_while_editing");
}

// An automatic run follows a save; a host that has not granted keeps it quiet.
TEST_F(ReplicationWindow, AutomaticRunAfterASave) {
    if (!InNetNamespace()) return RunInNamespace("");
    const int port = FreeTcpPort();
    // The run comes one second after afterSave(); the long StartDelay keeps the one at the start
    // from mixing in.
    NetWindow w("repl_auto", "[Replication]\nAuto=1\nAfterSave=1\nStartDelay=100000\n", true);
    ASSERT_TRUE(w.pumpUntil([&] { return A::server(*w.window).running(); }));
    Peer paul("Paul");
    auto serving = Serve(paul, port, w.database, 2);
    const std::string host = "127.0.0.1:" + Port(port);
    A::settings(*w.window).set("NetPartners", host, paul.id.identity + "; Paul; " + paul.fp());

    A::statusBar(*w.window)->setText("vorher", 0);
    A::replication(*w.window).afterSave();
    ASSERT_TRUE(w.pumpUntil([&] { return A::replication(*w.window).running(); }));
    EXPECT_TRUE(w.log.has("Replikation gestartet (automatisch): alle mit bekannten Rechnern"));
    // Paul's computer has not granted yet. An automatic run ends there instead of waiting for the
    // grant, and "vorher" shows that it wrote nothing to the status bar.
    ASSERT_TRUE(w.pumpUntil([&] { return !A::replication(*w.window).running(); }));
    EXPECT_EQ(w.status(), "vorher");  // not granted: quiet

    paul.set("NetGrants", w.me.identity, "Ich");
    // The grant alone starts nothing; another save is needed to make the next run due.
    A::replication(*w.window).afterSave();
    ASSERT_TRUE(w.pumpUntil([&] { return A::replication(*w.window).running(); }));
    ASSERT_TRUE(w.pumpUntil([&] { return !A::replication(*w.window).running(); }));
    EXPECT_EQ(w.status().rfind("Automatisch (", 0), 0u) << w.status();
    EXPECT_EQ(RecordIds(paul.kb(), paul.id), RecordIds(w.kbPath(), w.me));
}

}  // namespace
