// Replication in the window: the frames of the window while its worker
// pulls 10,000 documents from a server on loopback, against idle frames, and
// that run's time against the same pull made headless on the calling thread
// (what "tavri --replicate tavri://" does); refilling the open replication log's dialog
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

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_folder.h"
#include "bench/bench_window.h"
#include "controls/status_bar.h"
#include "kbd/kbd.h"
#include "mainwindow/main_window.h"
#include "net/host_client.h"
#include "net/replica.h"
#include "net/server.h"
#include "store/knowledge_base.h"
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

double P95(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * 95 / 100)];
}

void BM_FramesWhileReplicating10k(benchmark::State& state) {
    BenchChooseVideoDriver();
    const int documents = 10000;
    std::string err;
    Identity owner;
    Identity::create("Quelle", owner, err);
    const std::string source = BenchDir() + "/quelle";
    std::filesystem::create_directories(source);
    std::string database;
    {
        auto kb = KnowledgeBase::create(source + "/projekte.kb", "Projekte", owner, err);
        if (!kb || !kb->setNetReplication(true, err)) {
            state.SkipWithError(err.c_str());
            return;
        }
        for (int i = 0; i < documents; ++i) {
            KbdDocument doc;
            doc.title = "Dokument " + std::to_string(i);
            KbdBlock block;
            KbdRun run;
            run.text = "Inhalt von Dokument " + std::to_string(i) + ": " + std::string(400, 'x');
            block.runs.push_back(run);
            doc.body.push_back(block);
            std::string uuid;
            kb->createDocument(doc, uuid, err);
        }
        database = kb->databaseUuid;
    }
    NetServerOptions options;
    options.listen = "127.0.0.1";
    options.ports = {FreePort()};
    options.folder = [source] { return source; };
    options.isGranted = [](const NetPeer&) { return true; };
    NetServer server;
    if (!server.start(owner, options, err)) {
        state.SkipWithError(err.c_str());
        return;
    }
    const std::string host = "127.0.0.1:" + std::to_string(server.port());
    auto window = BenchWindow("frames");
    const Identity reader = A::identity(*window);
    const NetRemoteKb remote{database, "", "Projekte", ""};
    std::string path;
    NetCreateReplica(reader, A::kbDirectory(*window), remote, path, err);

    std::vector<double> idle, busy;
    double windowMs = 0, headlessMs = 0;
    for (auto _ : state) {
        for (int i = 0; i < 300; ++i) {
            GuiEngine::requestFrame();
            auto t0 = Clock::now();
            window->runPass();
            idle.push_back(Ms(t0, Clock::now()));
        }
        auto start = Clock::now();
        A::replication(*window).startReplication(false, host, false);
        while (A::replication(*window).running()) {
            GuiEngine::requestFrame();
            auto t0 = Clock::now();
            window->runPass();
            busy.push_back(Ms(t0, Clock::now()));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        windowMs = Ms(start, Clock::now());

        const std::string headless = BenchDir() + "/headless";
        std::filesystem::create_directories(headless);
        std::string headlessPath;
        NetCreateReplica(reader, headless, remote, headlessPath, err);
        NetClientOptions client;
        client.ports = {server.port()};
        client.software = "Messung";
        auto t0 = Clock::now();
        NetHostReport report = NetReplicator::replicateHost(reader, headless, host, client);
        headlessMs = Ms(t0, Clock::now());
        if (!report.ok) state.SkipWithError(report.error.c_str());
        state.SetIterationTime(windowMs / 1000);
    }
    server.stop();
    state.counters["frame_p95_ms"] = P95(busy);
    state.counters["idle_p95_ms"] = P95(idle);
    state.counters["frames"] = double(busy.size());
    state.counters["window_run_ms"] = windowMs;
    state.counters["headless_ms"] = headlessMs;
    state.counters["window/headless"] = windowMs / headlessMs;
}
BENCHMARK(BM_FramesWhileReplicating10k)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
