// Helpers and the signature floors for bench/report, which times replication
// and the manifest import against the least work of the same job: copying
// the file, and checking (or making) as many Ed25519 signatures, on as many
// cores as Tavri spreads them over.
//
//   replication_bench replica SOURCE.kb TARGET.kb ID   an empty replica of SOURCE, offered over the network
//   replication_bench offer KB ID                       offers KB over the network
//   replication_bench verify N                          seconds to check N signatures on all cores
//   replication_bench sign N                            seconds to make N signatures on all cores
//   replication_bench rows SOURCE.kb EMPTY.kb ID ROUNDS  a first pull against its writes through plain SQLite
//   replication_bench importrows MANIFEST ID ROUNDS      an import against its writes through plain SQLite
//   replication_bench [benchmark options]               the per-signature benchmark
//
// "All cores" are those this process may run on, as for Tavri's pools; each
// thread keeps its key object, as the bare floor does.
#include "bench/bench_replay.h"
#include "core/identity.h"
#include "replication/import_manifest.h"
#include "replication/replicator.h"
#include "store/knowledge_base.h"
#include "tests/store/kb_test_access.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <sched.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// Messages of about the size of a record's signing bytes.
struct Signed {
    Identity identity;
    std::vector<std::string> messages, signatures;
};

Signed MakeSigned(size_t n) {
    Signed s;
    std::string err;
    if (!Identity::create("Bench", s.identity, err)) abort();
    for (size_t i = 0; i < n; ++i) {
        std::string message = "rev|" + std::to_string(i) + "|" + std::string(300, 'x');
        std::string signature;
        if (!s.identity.sign(message, signature, err)) abort();
        s.messages.push_back(std::move(message));
        s.signatures.push_back(std::move(signature));
    }
    return s;
}

size_t Cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return std::thread::hardware_concurrency();
    return static_cast<size_t>(CPU_COUNT(&set));
}

// Runs work(i) for i below n on every core, each thread with its own state
// made by `make`; the wall time in seconds.
template <typename Make, typename Work>
double OnAllCores(size_t n, Make make, Work work) {
    std::atomic<size_t> next{0};
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (size_t t = 0; t < Cores(); ++t)
        threads.emplace_back([&] {
            auto state = make();
            for (size_t i; (i = next.fetch_add(1)) < n;) work(state, i);
        });
    for (std::thread& thread : threads) thread.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct KeyOwner {
    EVP_PKEY* key = nullptr;
    ~KeyOwner() { EVP_PKEY_free(key); }
};

int VerifySeconds(size_t n) {
    Signed s = MakeSigned(std::min<size_t>(n, 4096));
    std::atomic<size_t> good{0};
    const double seconds = OnAllCores(
        n,
        [&] {
            auto owner = std::make_unique<KeyOwner>();
            owner->key = EVP_PKEY_new_raw_public_key(
                EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(s.identity.public_key.data()), 32);
            return owner;
        },
        [&](std::unique_ptr<KeyOwner>& owner, size_t i) {
            const size_t k = i % s.messages.size();
            EVP_MD_CTX* ctx = EVP_MD_CTX_new();
            const bool ok = EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, owner->key) == 1 &&
                            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(s.signatures[k].data()), 64,
                                             reinterpret_cast<const unsigned char*>(s.messages[k].data()),
                                             s.messages[k].size()) == 1;
            EVP_MD_CTX_free(ctx);
            if (ok) good.fetch_add(1);
        });
    if (good.load() != n) return 1;
    printf("%.6f\n", seconds);
    return 0;
}

int SignSeconds(size_t n) {
    Identity identity;
    std::string err;
    if (!Identity::create("Bench", identity, err)) return 1;
    const std::string message = "rev|" + std::string(300, 'x');
    std::atomic<size_t> made{0};
    const double seconds = OnAllCores(
        n,
        [&] {
            auto owner = std::make_unique<KeyOwner>();
            owner->key = identity.createPrivateKey().release();
            return owner;
        },
        [&](std::unique_ptr<KeyOwner>& owner, size_t) {
            unsigned char signature[64];
            size_t length = sizeof signature;
            EVP_MD_CTX* ctx = EVP_MD_CTX_new();
            const bool ok = EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, owner->key) == 1 &&
                            EVP_DigestSign(ctx, signature, &length,
                                           reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
            EVP_MD_CTX_free(ctx);
            if (ok) made.fetch_add(1);
        });
    if (made.load() != n) return 1;
    printf("%.6f\n", seconds);
    return 0;
}

bool Offer(KnowledgeBase& kb, std::string& err) { return kb.setNetReplication(true, err); }

int OfferFile(const std::string& path, const std::string& idPath) {
    Identity identity;
    std::string err;
    std::unique_ptr<KnowledgeBase> kb;
    if (!Identity::load(idPath, identity, err) || !(kb = KnowledgeBase::open(path, identity, err)) ||
        !Offer(*kb, err)) {
        fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    return 0;
}

int MakeReplica(const std::string& source, const std::string& target, const std::string& idPath) {
    Identity identity;
    std::string err;
    if (!Identity::load(idPath, identity, err)) {
        fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    KnowledgeBase::Probe probe;
    std::unique_ptr<KnowledgeBase> kb;
    if (!KnowledgeBase::probe(source, probe, err) ||
        !(kb = KnowledgeBase::create(target, "Replik", identity, err, probe.databaseUuid, false)) || !Offer(*kb, err)) {
        fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    return 0;
}

// A first pull, and an import, against their writes replayed through plain
// SQLite (bench/bench_replay.h).

// The replay into the file at path, timed from its first statement to its
// last; the connection is set as the store sets its own.
bool Replay(const WrittenRows& written, const std::string& path, double& ms, std::string& err) {
    sqlite3* db = OpenReplayTarget(path);
    if (!db) {
        err = "cannot open " + path;
        return false;
    }
    bool ok = false;
    {
        RowsReplay replay(db, written);
        const auto start = std::chrono::steady_clock::now();
        ok = replay.run(0, written.statements.size(), err);
        ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    sqlite3_close(db);
    return ok;
}

// A knowledge-base file gone, with the files SQLite keeps beside it.
void RemoveKb(const std::string& path) {
    for (const char* end : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path + end);
}

std::string FreshCopy(const std::string& empty, const std::string& name) {
    const std::string path = (std::filesystem::path(empty).parent_path() / name).string();
    RemoveKb(path);
    std::filesystem::copy_file(empty, path);
    return path;
}

// The job and the replay of its writes take turns, so that a change of the
// machine's load falls on both; their times go out as one line of JSON.
int TakeTurns(int rounds, const WrittenRows& written, const std::function<bool(double&, std::string&)>& job,
              const std::function<std::string()>& freshReplay) {
    std::vector<double> jobs, replays;
    std::string err;
    for (int r = 0; r < rounds; ++r) {
        double ms = 0;
        if (!job(ms, err)) {
            fprintf(stderr, "%s\n", err.c_str());
            return 1;
        }
        jobs.push_back(ms);
        if (!Replay(written, freshReplay(), ms, err)) {
            fprintf(stderr, "%s\n", err.c_str());
            return 1;
        }
        replays.push_back(ms);
    }
    auto list = [](const std::vector<double>& values) {
        std::string out;
        for (double v : values) out += (out.empty() ? "" : ", ") + std::to_string(v);
        return "[" + out + "]";
    };
    printf("{\"job_ms\": %s, \"rows_ms\": %s, \"statements\": %zu, \"texts\": %zu}\n", list(jobs).c_str(),
           list(replays).c_str(), written.statements.size(), written.texts.size());
    return 0;
}

// The pull from source into target, timed; its writes into `written` when given.
bool TimedPull(const std::string& source, const std::string& target, const Identity& identity, WrittenRows* written,
               double& ms, std::string& err) {
    auto from = KnowledgeBase::open(source, identity, err);
    if (!from) return false;
    auto kb = KnowledgeBase::open(target, identity, err);
    if (!kb) return false;
    sqlite3* db = KnowledgeBaseTestAccess::db(*kb);
    if (written) sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &TraceWritten, written);
    FileSource file(*from);
    KbImportStats stats;
    bool full = false;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = Replicator::pull(*kb, file, ReplicationOptions(), stats, full, err);
    ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (!written) return ok;
    sqlite3_trace_v2(db, 0, nullptr, nullptr);
    ReadBlobs(db, *written);
    return ok;
}

int FirstPullRows(const std::string& source, const std::string& empty, const std::string& idPath, int rounds) {
    Identity identity;
    std::string err;
    if (!Identity::load(idPath, identity, err)) {
        fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    WrittenRows written;
    double ms = 0;
    if (!TimedPull(source, FreshCopy(empty, "rows-capture.kb"), identity, &written, ms, err)) {
        fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    if (!written.broken.empty()) {
        fprintf(stderr, "values not read: %s\n", written.broken.c_str());
        return 1;
    }
    return TakeTurns(
        rounds, written,
        [&](double& pullMs, std::string& pullError) {
            return TimedPull(source, FreshCopy(empty, "rows-pull.kb"), identity, nullptr, pullMs, pullError);
        },
        [&] { return FreshCopy(empty, "rows-replay.kb"); });
}

// The import opens the connection to its new file itself: each connection
// opened to a file in `folder` is traced from its first statement on, while
// `rows` is set.
struct ImportTrace {
    std::string folder;
    WrittenRows* rows = nullptr;
    int connections = 0;
};
ImportTrace gImportTrace;

int TraceImportConnection(sqlite3* db, char**, const void*) {
    const char* file = sqlite3_db_filename(db, "main");
    if (gImportTrace.rows && file && std::string(file).rfind(gImportTrace.folder, 0) == 0) {
        ++gImportTrace.connections;
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &TraceWritten, gImportTrace.rows);
    }
    return SQLITE_OK;
}

bool TimedImport(const std::string& manifest, const std::string& target, const Identity& identity, double& ms,
                 std::string& err) {
    RemoveKb(target);
    KbImportResult result;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = KbImportManifest(manifest, target, identity, result, err, {});
    ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return ok;
}

int ImportRows(const std::string& manifest, const std::string& idPath, int rounds) {
    Identity identity;
    std::string err;
    if (!Identity::load(idPath, identity, err)) {
        fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    const std::filesystem::path folder = std::filesystem::absolute(manifest).parent_path() / "rows";
    std::filesystem::create_directories(folder);
    const std::string capture = (folder / "import-capture.kb").string();
    WrittenRows written;
    gImportTrace = ImportTrace{std::filesystem::canonical(folder).string() + "/", &written, 0};
    auto entry = reinterpret_cast<void (*)(void)>(&TraceImportConnection);
    sqlite3_auto_extension(entry);
    double ms = 0;
    const bool captured = TimedImport(manifest, capture, identity, ms, err);
    sqlite3_cancel_auto_extension(entry);
    gImportTrace.rows = nullptr;
    if (!captured) {
        fprintf(stderr, "%s\n", err.c_str());
        return 1;
    }
    if (gImportTrace.connections != 1 || !written.broken.empty()) {
        fprintf(stderr, "%d connections traced; values not read: %s\n", gImportTrace.connections,
                written.broken.c_str());
        return 1;
    }
    sqlite3* db = nullptr;
    sqlite3_open_v2(capture.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    ReadBlobs(db, written);
    sqlite3_close(db);
    return TakeTurns(
        rounds, written,
        [&](double& importMs, std::string& importError) {
            return TimedImport(manifest, (folder / "import.kb").string(), identity, importMs, importError);
        },
        [&] {
            const std::string replayed = (folder / "import-replay.kb").string();
            RemoveKb(replayed);
            return replayed;
        });
}

void BM_VerifySignature(benchmark::State& state) {
    Signed s = MakeSigned(256);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Identity::verify(s.identity.public_key, s.messages[i], s.signatures[i]));
        i = (i + 1) % s.messages.size();
    }
}
BENCHMARK(BM_VerifySignature);

}  // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "replica" && argc == 5) return MakeReplica(argv[2], argv[3], argv[4]);
    if (command == "offer" && argc == 4) return OfferFile(argv[2], argv[3]);
    if (command == "verify" && argc == 3) return VerifySeconds(std::strtoull(argv[2], nullptr, 10));
    if (command == "sign" && argc == 3) return SignSeconds(std::strtoull(argv[2], nullptr, 10));
    if (command == "importrows" && argc == 5) return ImportRows(argv[2], argv[3], std::atoi(argv[4]));
    if (command == "rows" && argc == 6) return FirstPullRows(argv[2], argv[3], argv[4], std::atoi(argv[5]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
