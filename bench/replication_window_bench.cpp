// Replication in the window: the frames of the window while its worker
// pulls 10,000 documents from a server on loopback, against idle frames, and
// that run's time against the same pull made headless on the calling thread
// (what "tavri --replicate tavri://" does); refilling the open replication log's dialog
// with its 2000 newest lines while another thread writes server lines,
// against reading the same 2000 lines alone; and stopping a run whose host
// keeps it waiting for a grant, against the client's wait step (100 ms).
// The frames are measured once more while the window's own server serves
// another 10,000 documents to a client at the same time; the headless pull
// it is compared with then runs under the same load. The window's server
// answers LAN searches on every address, so the whole run moves into a
// network namespace of its own (loopback only) where one can be made.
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
#include <cstdlib>
#include <filesystem>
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
std::unique_ptr<MainWindow> BenchWindow(const std::string& name, const std::string& moreSettings = "") {
    const std::string folder = BenchDir() + "/" + name;
    std::filesystem::create_directories(folder + "/kbs");
    const std::string ini = folder + "/tavri.ini";
    FILE* f = std::fopen(ini.c_str(), "w");
    const std::string text = "[KnowledgeBase]\nFolder=kbs\n[Replication]\nAuto=0\n" + moreSettings;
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

// A knowledge base of n documents of about 450 bytes that allows network
// replication; its database id, empty when it could not be made.
std::string MakeServedKb(const std::string& path, const std::string& name, const Identity& owner, int n,
                         std::string& err) {
    auto kb = KnowledgeBase::create(path, name, owner, err);
    if (!kb || !kb->setNetReplication(true, err)) return "";
    for (int i = 0; i < n; ++i) {
        KbdDocument doc;
        doc.title = "Dokument " + std::to_string(i);
        KbdBlock block;
        KbdRun run;
        run.text = "Inhalt von Dokument " + std::to_string(i) + ": " + std::string(400, 'x');
        block.runs.push_back(run);
        doc.body.push_back(block);
        std::string uuid;
        if (!kb->createDocument(doc, uuid, err)) return "";
    }
    return kb->databaseUuid;
}

const char kNetnsMarker[] = "TAVRI_BENCH_NETNS";

// Arg 0: the worker's run alone; arg 1: while the window's own server serves
// another 10,000 documents to a client.
void BM_FramesWhileReplicating10k(benchmark::State& state) {
    BenchChooseVideoDriver();
    const bool serving = state.range(0) != 0;
    if (serving && !getenv(kNetnsMarker)) {
        state.SkipWithError("the window's server needs a network namespace of its own (unshare -n)");
        return;
    }
    const int documents = 10000;
    const std::string tag = serving ? "-serving" : "";
    std::string err;
    Identity owner;
    Identity::create("Quelle", owner, err);
    const std::string source = BenchDir() + "/quelle" + tag;
    std::filesystem::create_directories(source);
    const std::string database = MakeServedKb(source + "/projekte.kb", "Projekte", owner, documents, err);
    if (database.empty()) {
        state.SkipWithError(err.c_str());
        return;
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
    // The client of the window's own server, granted there.
    Identity guest;
    Identity::create("Gast", guest, err);
    const int ownPort = FreePort();
    auto window = BenchWindow("frames" + tag, serving ? "[Network]\nListen=127.0.0.1\nPort=" + std::to_string(ownPort) +
                                                            "\n[NetGrants]\n" + guest.identity + "=Gast\n"
                                                      : "");
    const Identity reader = A::identity(*window);
    const NetRemoteKb remote{database, "", "Projekte", ""};
    std::string path;
    NetCreateReplica(reader, A::kbDirectory(*window), remote, path, err);
    NetRemoteKb archive{"", "", "Archiv", ""};
    if (serving) {
        archive.database = MakeServedKb(A::kbDirectory(*window) + "/archiv.kb", "Archiv", reader, documents, err);
        A::network(*window).updateNetOffer();
        if (archive.database.empty() || !A::network(*window).running()) {
            state.SkipWithError(("the window does not serve: " + err).c_str());
            return;
        }
    }
    // One pull of the archive from the window's server into a folder of its own.
    int guestRuns = 0;
    auto guestPull = [&] {
        const std::string folder = BenchDir() + "/gast" + std::to_string(++guestRuns);
        std::filesystem::create_directories(folder);
        std::string made, error;
        NetCreateReplica(guest, folder, archive, made, error);
        NetClientOptions client;
        client.ports = {ownPort};
        client.software = "Messung";
        return NetReplicator::replicateHost(guest, folder, "127.0.0.1:" + std::to_string(ownPort), client);
    };

    std::vector<double> idle, busy;
    double windowMs = 0, headlessMs = 0;
    for (auto _ : state) {
        for (int i = 0; i < 300; ++i) {
            GuiEngine::requestFrame();
            auto t0 = Clock::now();
            window->runPass();
            idle.push_back(Ms(t0, Clock::now()));
        }
        std::thread served;
        NetHostReport guestReport;
        if (serving) served = std::thread([&] { guestReport = guestPull(); });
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
        if (served.joinable()) served.join();
        if (serving && !guestReport.ok) state.SkipWithError(("served: " + guestReport.error).c_str());

        const std::string headless = BenchDir() + "/headless" + tag;
        std::filesystem::create_directories(headless);
        std::string headlessPath;
        NetCreateReplica(reader, headless, remote, headlessPath, err);
        NetClientOptions client;
        client.ports = {server.port()};
        client.software = "Messung";
        if (serving) served = std::thread([&] { guestReport = guestPull(); });
        auto t0 = Clock::now();
        NetHostReport report = NetReplicator::replicateHost(reader, headless, host, client);
        headlessMs = Ms(t0, Clock::now());
        if (served.joinable()) served.join();
        if (!report.ok) state.SkipWithError(report.error.c_str());
        state.SetIterationTime(windowMs / 1000);
    }
    A::network(*window).stopNet();
    server.stop();
    state.counters["frame_p95_ms"] = P95(busy);
    state.counters["idle_p95_ms"] = P95(idle);
    state.counters["frames"] = double(busy.size());
    state.counters["window_run_ms"] = windowMs;
    state.counters["headless_ms"] = headlessMs;
    state.counters["window/headless"] = windowMs / headlessMs;
}
BENCHMARK(BM_FramesWhileReplicating10k)
    ->ArgName("serving")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    // Into a network namespace where only loopback exists, when one can be
    // made: the window's own server binds its discovery socket to every
    // address. The marker keeps the copy inside from doing it again.
    if (!getenv(kNetnsMarker) && std::system("unshare -n true >/dev/null 2>&1") == 0) {
        setenv(kNetnsMarker, "1", 1);
        std::vector<char*> args{const_cast<char*>("unshare"), const_cast<char*>("-n"), const_cast<char*>("sh"),
                                const_cast<char*>("-c"), const_cast<char*>("ip link set lo up && exec \"$0\" \"$@\"")};
        std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        args.push_back(self.data());
        for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        execvp("unshare", args.data());
        unsetenv(kNetnsMarker);  // exec failed: measure what runs without
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
