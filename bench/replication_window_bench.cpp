// Replication in the window: refilling the open replication log's dialog
// with its 2000 newest lines while another thread writes server lines,
// against reading the same 2000 lines alone; and stopping a run whose host
// keeps it waiting for a grant, against the client's wait step (100 ms).
//
// Runs under SDL's dummy driver with the software renderer unless DISPLAY
// names an X server.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "bench/bench_folder.h"
#include "bench/bench_window.h"
#include "controls/status_bar.h"
#include "mainwindow/main_window.h"
#include "net/server.h"
#include "tests/mainwindow/main_window_test_access.h"

using A = MainWindowTestAccess;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// A free TCP port on 127.0.0.1 (bound and released at once).
int FreePort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

// The window over a settings file of its own with an unlocked identity.
std::unique_ptr<MainWindow> BenchWindow(const std::string& name) {
    const std::string folder = BenchDir() + "/" + name;
    std::filesystem::create_directories(folder + "/kbs");
    const std::string ini = folder + "/tavri.ini";
    FILE* f = std::fopen(ini.c_str(), "w");
    const std::string text = "[KnowledgeBase]\nFolder=kbs\n[Replication]\nAuto=0\n";
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    auto window = std::make_unique<MainWindow>();
    window->useSettings(ini);
    Identity identity;
    std::string reason;
    Identity::create("Messung", identity, reason);
    A::identity(*window) = identity;
    return window;
}

void BM_ReplicationLogRefillWhileTheServerLogs(benchmark::State& state) {
    BenchChooseVideoDriver();
    auto window = BenchWindow("log");
    ReplicationLog& log = A::replication(*window).log();
    for (int i = 0; i < 2500; ++i) log.add("Server", "Sitzung " + std::to_string(i) + " von 10.0.0.7: 12 empfangen");
    window->handleCommand(MainAppWindow, CmdReplicationLog);
    std::atomic<bool> stop{false};
    std::thread server([&] {
        for (int i = 0; !stop; ++i) {
            log.add("Server", "Nicht freigegeben: Gast " + std::to_string(i));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    double refill = 0, floor = 0, worst = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        A::replication(*window).fillReplicationLog(true);
        auto t1 = Clock::now();
        benchmark::DoNotOptimize(log.read(2000));
        auto t2 = Clock::now();
        refill += Ms(t0, t1);
        floor += Ms(t1, t2);
        worst = std::max(worst, Ms(t0, t1));
        state.SetIterationTime(Ms(t0, t1) / 1000);
    }
    stop = true;
    server.join();
    const double n = double(state.iterations());
    state.counters["refill_ms"] = refill / n;
    state.counters["worst_ms"] = worst;
    state.counters["read_ms"] = floor / n;
}
BENCHMARK(BM_ReplicationLogRefillWhileTheServerLogs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_StopReplicationInAGrantWait(benchmark::State& state) {
    BenchChooseVideoDriver();
    auto window = BenchWindow("stop");
    // A host that grants nobody and blocks nobody: the client waits.
    Identity hostIdentity;
    std::string reason;
    Identity::create("Wirt", hostIdentity, reason);
    const std::string hostFolder = BenchDir() + "/wirt";
    std::filesystem::create_directories(hostFolder);
    NetServerOptions options;
    options.listen = "127.0.0.1";
    options.ports = {FreePort()};
    options.folder = [hostFolder] { return hostFolder; };
    options.isGranted = [](const NetPeer&) { return false; };
    options.isBlocked = [](const NetPeer&) { return false; };
    NetServer host;
    if (!host.start(hostIdentity, options, reason)) {
        state.SkipWithError(reason.c_str());
        return;
    }
    const std::string address = "127.0.0.1:" + std::to_string(host.port());
    double stopMs = 0, worst = 0;
    for (auto _ : state) {
        A::replication(*window).startReplication(false, address, false);
        while (A::statusBar(*window)->getText(0).rfind("Warte ", 0) != 0) {
            window->runPass();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        auto t0 = Clock::now();
        A::replication(*window).stopReplication();
        auto t1 = Clock::now();
        stopMs += Ms(t0, t1);
        worst = std::max(worst, Ms(t0, t1));
        state.SetIterationTime(Ms(t0, t1) / 1000);
        A::statusBar(*window)->setText("", 0);
    }
    host.stop();
    state.counters["stop_ms"] = stopMs / double(state.iterations());
    state.counters["worst_ms"] = worst;
    state.counters["wait_step_ms"] = 100;
}
BENCHMARK(BM_StopReplicationInAGrantWait)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
