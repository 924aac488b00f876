// What other computers can do to the window: flood it with grant requests
// (the settings keep a bounded few, the question shows name, fingerprint and
// address), hold a run by accepting and never answering (quitting, opening
// another knowledge base and stopping still end it at once), and hold the
// port its server wants (the window says so, and a switch of the identity
// tries again). Each runs in a network namespace of its own; the flooding
// peer is a second process.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "controls/label.h"
#include "dialogs/identity_dialog.h"
#include "tests/mainwindow/main_window_test_access.h"
#include "tests/mainwindow/replication_support.h"
#include "tests/net/flood_support.h"
#include "tests/net/netns_support.h"
#include "tests/net/thread_support.h"

using A = MainWindowTestAccess;

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

class NetworkPeers : public testing::Test {
protected:
    static void SetUpTestSuite() { GuiTestEnvironment(); }
};

// A TCP port on 127.0.0.1 that takes connections and never accepts them:
// the kernel completes the handshake, and nothing ever answers.
struct SilentHost {
    SilentHost() {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(fd, 8);
        socklen_t length = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
        port = ntohs(a.sin_port);
    }
    ~SilentHost() { close(fd); }
    int fd = -1;
    int port = 0;
};

// A host that accepts and then sends the start of a TLS record a byte at a
// time, so that no single read ever waits long enough to time out.
struct TricklingHost {
    TricklingHost() {
        thread = std::thread([this] {
            int client = accept(host.fd, nullptr, nullptr);
            const char record[] = "\x16\x03\x03\x40\x00";
            for (size_t i = 0; client >= 0 && !stop; ++i) {
                const char byte = i < 5 ? record[i] : 'x';
                if (send(client, &byte, 1, MSG_NOSIGNAL) != 1) break;
                for (int slept = 0; slept < 100 && !stop; slept += 5)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (client >= 0) close(client);
        });
    }
    ~TricklingHost() {
        stop = true;
        shutdown(host.fd, SHUT_RDWR);
        thread.join();
    }
    SilentHost host;
    std::atomic<bool> stop{false};
    std::thread thread;
};

// The flooding peer, run as a second process: this binary with the filter
// that starts it and the port in the environment.
TEST(FloodPeer, DISABLED_SendRequests) {
    const char* port = std::getenv("TAVRI_FLOOD_PORT");
    const char* count = std::getenv("TAVRI_FLOOD_COUNT");
    ASSERT_TRUE(port && count);
    const int n = std::atoi(count);
    EXPECT_EQ(FloodGrantRequests(std::atoi(port), n, FloodName(60000)), n);
}

// 200 requests with names of 60 KB, each under an identity of its own: the
// settings keep the newest 50 with names cut to an identity name's length,
// the window keeps drawing, and the one question it asks shows the name,
// the fingerprint and the address.
TEST_F(NetworkPeers, AFloodOfGrantRequestsIsBounded) {
    if (!InNetNamespace()) return RunInNamespace("");
    const int port = FreeTcpPort();
    NetWindow w("peers_flood", "[Network]\nListen=127.0.0.1\nPort=" + Port(port) + "\n[Replication]\nAuto=0\n", true);
    ASSERT_TRUE(w.pumpUntil([&] { return A::server(*w.window).running(); }));

    char self[4096] = {0};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    std::atomic<bool> flooded{false};
    std::string peerOutput;
    int peerExit = -1;
    const int count = 200;
    std::thread peer([&] {
        peerExit =
            RunShell("TAVRI_FLOOD_PORT=" + Port(port) + " TAVRI_FLOOD_COUNT=" + std::to_string(count) + " '" + self +
                         "' --gtest_also_run_disabled_tests --gtest_filter=FloodPeer.DISABLED_SendRequests",
                     &peerOutput);
        flooded = true;
    });
    // Joined on every way out of the test, a failed check's too.
    struct JoinAtEnd {
        std::thread& thread;
        ~JoinAtEnd() {
            if (thread.joinable()) thread.join();
        }
    } joinAtEnd{peer};
    long long longestPass = 0;
    const Clock::time_point started = Clock::now();
    while (!flooded) {
        const Clock::time_point pass = Clock::now();
        w.window->runPass();
        longestPass = std::max(longestPass, MsSince(pass));
        SDL_Delay(2);
    }
    peer.join();
    EXPECT_EQ(peerExit, 0) << peerOutput;
    // What the server's thread queued last is taken by the next passes.
    for (int i = 0; i < 10; ++i) w.window->runPass();
    const long long took = MsSince(started);

    IniFile saved;
    ASSERT_TRUE(saved.load(w.settingsPath));
    const auto requests = saved.entries("NetRequests");
    const std::string text = ReadFileBytes(w.settingsPath);
    std::printf("Flut: %d Anfragen in %lld ms, tavri.ini %zu Byte, längster Schritt des Fensters %lld ms\n", count,
                took, text.size(), longestPass);
    EXPECT_EQ(requests.size(), 50u);
    EXPECT_LT(text.size(), 20000u);
    for (const auto& [identity, value] : requests) EXPECT_LE(value.find(';'), 200u) << identity;

    ASSERT_EQ(A::pendingKind(*w.window), MainWindow::ReplicationRequest);
    const std::string prompt = w.prompt();
    // The long word of the name wraps: its 150 letters over ten lines.
    EXPECT_EQ(prompt.rfind("\"" + std::string(15, 'W') + "\n" + std::string(16, 'W') + "\n", 0), 0u) << prompt;
    EXPECT_NE(prompt.find("W Neu Grant Flut"), std::string::npos) << prompt;
    EXPECT_NE(prompt.find("\" (Fingerabdruck "), std::string::npos) << prompt;
    EXPECT_NE(prompt.find("127.0.0.1 möchte"), std::string::npos) << prompt;
    EXPECT_NE(prompt.find("Freigeben?"), std::string::npos) << prompt;
    // Every line of the box fits its width.
    GuiWindow* box = A::pendingDialog(*w.window);
    for (GuiObject* child : box->children) {
        if (auto* label = dynamic_cast<GuiLabel*>(child)) {
            EXPECT_LE(label->text.size(), 40u) << label->text;
        }
    }
    GuiEngine::requestFrame();
    w.window->runPass();
    SaveScreenshot(box->owner->renderer, box->owner->w, box->owner->h, "replication_grant_question_long_name");
}

// A run that hangs on a host that accepts and never answers, or that sends
// a byte now and then, ends at once however the user leaves it.
TEST_F(NetworkPeers, AHostThatNeverAnswersDoesNotHoldTheWindow) {
    if (!InNetNamespace()) return RunInNamespace("");
    struct Way {
        const char* what;
        bool trickling;
        std::function<void(NetWindow&)> leave;
    };
    const Way ways[] = {
        {"Beenden", false, [](NetWindow& w) { w.window->handleCommand(MainAppWindow, CmdQuit); }},
        {"andere Datenbank", false, [](NetWindow& w) { A::files(*w.window).openKnowledgeBase(w.kbPath()); }},
        {"abbrechen", false, [](NetWindow& w) { A::replication(*w.window).stopReplication(); }},
        {"Beenden, Byte für Byte", true, [](NetWindow& w) { w.window->handleCommand(MainAppWindow, CmdQuit); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        std::unique_ptr<SilentHost> silent;
        std::unique_ptr<TricklingHost> trickling;
        int port = 0;
        if (way.trickling) {
            trickling = std::make_unique<TricklingHost>();
            port = trickling->host.port;
        } else {
            silent = std::make_unique<SilentHost>();
            port = silent->port;
        }
        const std::string host = "127.0.0.1:" + Port(port);
        NetWindow w(std::string("peers_silent_") + std::to_string(&way - ways), "[Replication]\nAuto=0\n", true);
        A::replication(*w.window).startReplication(false, host, false);
        ASSERT_TRUE(A::replication(*w.window).running());
        // The worker sits in its read of the host's answer.
        pid_t worker = 0;
        for (int i = 0; i < 5000 && !worker; ++i) {
            worker = ThreadNamed("replication");
            if (!worker) SDL_Delay(1);
        }
        ASSERT_NE(worker, 0);
        ASSERT_TRUE(WaitUntilBlocked(worker));
        const Clock::time_point asked = Clock::now();
        way.leave(w);
        const long long took = MsSince(asked);
        std::printf("%s bei einem stummen Rechner: %lld ms\n", way.what, took);
        EXPECT_FALSE(A::replication(*w.window).runningToTheEnd());
        // The socket's time-out is 30 s; the run ended long before it.
        EXPECT_LT(took, 10000);
    }
}

// The port is taken: allowing replication says that nothing is offered and
// why; after a switch to a new identity the server is tried again and runs.
TEST_F(NetworkPeers, AServerThatCannotStartSaysSoAndIsTriedAgain) {
    if (!InNetNamespace()) return RunInNamespace("");
    auto holder = std::make_unique<SilentHost>();
    const int port = holder->port;
    NetWindow w("peers_port_taken", "[Network]\nListen=127.0.0.1\nPort=" + Port(port) + "\n[Replication]\nAuto=0\n",
                false);
    const std::string said = A::network(*w.window).setNetAllowed(true);
    const std::string taken = "Nicht im Netz angeboten: Port " + Port(port) + " belegt";
    EXPECT_EQ(said, "Wissen: darf mit anderen Rechnern replizieren – " + taken);
    EXPECT_EQ(w.status(), said);
    EXPECT_FALSE(A::server(*w.window).running());
    EXPECT_NE(w.logText().find("Server|" + taken), std::string::npos);
    for (int i = 0; i < 5; ++i) w.window->runPass();
    EXPECT_FALSE(A::server(*w.window).running()) << "not tried again unasked";

    holder.reset();
    A::identityFlows(*w.window).showIdentityDialog();
    ASSERT_EQ(A::pendingKind(*w.window), MainWindow::IdentityOpen);
    w.answer(NewIdentityResult);
    ASSERT_EQ(A::pendingKind(*w.window), MainWindow::NewIdentity);
    w.accept("input", "Ich neu");
    ASSERT_TRUE(w.pumpUntil([&] { return A::server(*w.window).running(); }, 10000));
    EXPECT_EQ(A::server(*w.window).port(), port);
}

}  // namespace
