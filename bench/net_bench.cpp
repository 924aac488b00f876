// Network replication against its floor, file replication, in one run on
// loopback: 10,000 documents pulled into an empty replica once from another
// file and once over TLS from a server, each side in a process of its own so
// that the peak memory of each is its own. Prints both times, their ratio
// and the peak resident memory of every process.
#include "core/identity.h"
#include "kbd/kbd.h"
#include "net/host_client.h"
#include "net/replica.h"
#include "net/server.h"
#include "replication/replicator.h"
#include "store/knowledge_base.h"

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Also the pass mark: each pull must receive at least this many records, or its child ends with
// the replication's summary as the error. The closing line in main spells out 10000 itself, so the
// two change together.
constexpr int kDocuments = 10000;

// Crosses a pipe as raw bytes in InChild, so it may hold plain values only; a string or a pointer
// would mean nothing in the parent.
struct Result {
    double seconds = 0;
    long peakKiB = 0;  // of the measured process
    // Not filled by the measured child: BM_NetReplication sets it in the parent from the server's
    // own pipe, and it stays 0 for file replication.
    long serverPeakKiB = 0;
    bool ok = false;
};

// ru_maxrss is in KiB on Linux and is a high-water mark that never falls during a process's life,
// so two measurements in one process would blur into each other.
long PeakKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// Filled once before the benchmarks run; forked children read their inherited copy, so identities
// and paths need no passing.
struct Fixture {
    std::string root, sourceFolder, sourcePath, database;
    Identity owner, reader;
};

Fixture* gFixture = nullptr;
// Seconds of 0 mean that the benchmark has not run, for example when a filter left it out; the
// ratio and the closing line are then omitted.
Result gFile, gNet;

// Uses _exit, so that a forked child neither runs the parent's exit handlers nor flushes stdio
// buffers it inherited.
void Die(const std::string& what) {
    fprintf(stderr, "%s\n", what.c_str());
    _exit(1);
}

// Runs body in a child process and reads back what it reports.
template <typename Body>
Result InChild(Body body) {
    int fds[2];
    if (pipe(fds) != 0) Die("pipe");
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Result r = body();
        if (write(fds[1], &r, sizeof r) != sizeof r) _exit(1);
        // The child must end here; returning would let it carry on with the parent's benchmark
        // loop.
        _exit(0);
    }
    // With the parent's write end closed, a child that dies before reporting gives end of file, so
    // the read below returns 0 and ok becomes false instead of the parent waiting forever.
    close(fds[1]);
    Result r;
    if (read(fds[0], &r, sizeof r) != sizeof r) r.ok = false;
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return r;
}

Fixture* MakeFixture() {
    auto* f = new Fixture;
    char templ[] = "/tmp/tavri-net-bench-XXXXXX";
    if (!mkdtemp(templ)) Die("mkdtemp");
    f->root = templ;
    // The source has a folder to itself because the server offers this whole folder; the replicas
    // go into sibling folders under root.
    f->sourceFolder = f->root + "/quelle";
    std::filesystem::create_directories(f->sourceFolder);
    f->sourcePath = f->sourceFolder + "/projekte.kb";
    std::string err;
    if (!Identity::create("Quelle", f->owner, err) || !Identity::create("Leser", f->reader, err)) Die(err);
    // Built in a child, so that no process measured later inherits its pages.
    Result made = InChild([f] {
        std::string e;
        auto kb = KnowledgeBase::create(f->sourcePath, "Projekte", f->owner, e);
        if (!kb || !kb->setNetReplication(true, e)) Die(e);
        for (int i = 0; i < kDocuments; ++i) {
            KbdDocument doc;
            doc.title = "Dokument " + std::to_string(i);
            KbdBlock p;
            KbdRun r;
            // About 420 bytes of text per document: number 7 gets a 23-byte prefix and 400 filler
            // bytes, 423 in all.
            r.text = "Inhalt von Dokument " + std::to_string(i) + ": " + std::string(400, 'x');
            p.runs.push_back(r);
            doc.body.push_back(p);
            std::string uuid;
            if (!kb->createDocument(doc, uuid, e)) Die(e);
        }
        Result r;
        r.ok = true;
        return r;
    });
    if (!made.ok) Die("Quelle nicht angelegt");
    // The child's memory is gone and Result carries no strings, so the database id is read back
    // from the finished file.
    KnowledgeBase::Probe probe;
    if (!KnowledgeBase::probe(f->sourcePath, probe, err)) Die(err);
    f->database = probe.databaseUuid;
    return f;
}

std::string FreshFolder(const std::string& name) {
    std::string folder = gFixture->root + "/" + name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

void BM_FileReplication(benchmark::State& state) {
    for (auto _ : state) {
        std::string folder = FreshFolder("datei");
        gFile = InChild([folder] {
            Result r;
            NetRemoteKb remote{gFixture->database, "", "Projekte", ""};
            std::string path, err;
            if (!NetCreateReplica(gFixture->reader, folder, remote, path, err)) Die(err);
            auto kb = KnowledgeBase::open(path, gFixture->reader, err);
            if (!kb) Die(err);
            // The clock starts once the replica is created and open, so only the pull is timed.
            auto start = std::chrono::steady_clock::now();
            ReplicationReport report = Replicator::replicateWith(*kb, gFixture->sourcePath, ReplicationOptions());
            r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            r.ok = report.ok && report.received >= kDocuments;
            if (!r.ok) Die(report.summary());
            r.peakKiB = PeakKiB();
            return r;
        });
        // The time is the child's own, which leaves out the fork, the folder and the making of the
        // replica.
        state.SetIterationTime(gFile.seconds);
    }
    state.counters["peak_KiB"] = static_cast<double>(gFile.peakKiB);
}

void BM_NetReplication(benchmark::State& state) {
    for (auto _ : state) {
        std::string folder = FreshFolder("netz");
        // The server: reports its port when up, its peak memory when told to stop.
        int up[2], done[2];
        if (pipe(up) != 0 || pipe(done) != 0) Die("pipe");
        pid_t server = fork();
        if (server == 0) {
            close(up[0]);
            close(done[0]);
            // SIGTERM is blocked before the server starts, so threads it creates inherit the mask
            // and the signal stays pending until sigwait takes it; unblocked, it would end the
            // process before the peak is reported.
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, SIGTERM);
            sigprocmask(SIG_BLOCK, &set, nullptr);
            NetServer s;
            NetServerOptions o;
            o.listen = "127.0.0.1";
            // Port 0 lets the system pick a free port, which goes to the parent through the pipe
            // once start has succeeded.
            o.ports = {0};
            o.software = "Tavri Tavri 0.0.1";
            std::string reader = gFixture->reader.identity, sourceFolder = gFixture->sourceFolder;
            o.folder = [sourceFolder] { return sourceFolder; };
            o.isGranted = [reader](const NetPeer& p) { return p.identity == reader; };
            std::string err;
            if (!s.start(gFixture->owner, o, err)) Die(err);
            int port = s.port();
            if (write(up[1], &port, sizeof port) != sizeof port) _exit(1);
            int sig = 0;
            sigwait(&set, &sig);
            s.stop();
            long peak = PeakKiB();
            if (write(done[1], &peak, sizeof peak) != sizeof peak) _exit(1);
            _exit(0);
        }
        // Closed before the client is forked, so that only the server holds these write ends and
        // its early death shows as end of file in the reads below.
        close(up[1]);
        close(done[1]);
        int port = 0;
        if (read(up[0], &port, sizeof port) != sizeof port) Die("Server nicht gestartet");
        gNet = InChild([folder, port] {
            Result r;
            NetRemoteKb remote{gFixture->database, "", "Projekte", ""};
            std::string path, err;
            if (!NetCreateReplica(gFixture->reader, folder, remote, path, err)) Die(err);
            NetClientOptions o;
            o.ports = {port};
            o.software = "Tavri Tavri 0.0.1";
            auto start = std::chrono::steady_clock::now();
            // Gets the folder rather than an open knowledge base, so connecting and opening the
            // replica count towards the time.
            NetHostReport report = NetReplicator::replicateHost(gFixture->reader, folder, "127.0.0.1", o);
            r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // Exactly one report is expected, as the folder holds a single replica.
            r.ok = report.ok && report.reports.size() == 1 && report.reports[0].received >= kDocuments;
            if (!r.ok) Die(report.summary());
            r.peakKiB = PeakKiB();
            return r;
        });
        // The signal comes first: the server writes its peak only after sigwait returns, and the
        // read below blocks until then.
        kill(server, SIGTERM);
        long serverPeak = 0;
        if (read(done[0], &serverPeak, sizeof serverPeak) != sizeof serverPeak) Die("Server ohne Bericht");
        waitpid(server, nullptr, 0);
        close(up[0]);
        close(done[0]);
        gNet.serverPeakKiB = serverPeak;
        state.SetIterationTime(gNet.seconds);
    }
    state.counters["peak_KiB"] = static_cast<double>(gNet.peakKiB);
    state.counters["server_peak_KiB"] = static_cast<double>(gNet.serverPeakKiB);
    // With 2.0 s for the file and 2.6 s for the network this gives 1.3.
    if (gFile.seconds > 0) state.counters["ratio_to_file"] = gNet.seconds / gFile.seconds;
}

}  // namespace

// Registered before the network benchmark, which needs gFile for its ratio.
BENCHMARK(BM_FileReplication)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NetReplication)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    gFixture = MakeFixture();
    benchmark::RunSpecifiedBenchmarks();
    if (gFile.seconds > 0 && gNet.seconds > 0)
        printf(
            "10000 documents: file %.3f s (peak %ld KiB), network %.3f s (client peak %ld KiB, "
            "server peak %ld KiB), ratio %.2f (target at most 1.5)\n",
            gFile.seconds, gFile.peakKiB, gNet.seconds, gNet.peakKiB, gNet.serverPeakKiB, gNet.seconds / gFile.seconds);
    std::filesystem::remove_all(gFixture->root);
    benchmark::Shutdown();
    return 0;
}
