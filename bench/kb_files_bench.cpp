// Cost of knowledge-base files against the floor of the same work in the same
// run: creating and opening a file, plain and encrypted (against a bare
// SQLite open of the same file, with the same key for the encrypted one), and
// appending 100k records to the log in one transaction (against 100k raw
// inserts of the same rows).
#include "store/kb_internal.h"
#include "store/knowledge_base.h"

#include "core/files.h"

#include "bench/bench_folder.h"
#include "store/stmt.h"
#include "tests/store/kb_test_access.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Hands out one identity in two forms. Both are function-local statics, built on first use and
// kept for the whole run, so their creation is paid once and later calls only pick a reference.
const Identity& BenchIdentity(bool protectedByPassword) {
    static const Identity plain = [] {
        Identity id;
        std::string err;
        Identity::create("Bench", id, err);
        return id;
    }();
    static const Identity protectedId = [] {
        // Starts as a copy of the plain identity and only then gets its password, so the two
        // variants differ in protection and not in who they are.
        Identity id = plain;
        std::string err;
        id.setPassword("bench", err, IdentityKdf{8, 1, 1});
        return id;
    }();
    return protectedByPassword ? protectedId : plain;
}

// One file per variant, made once, for the open benchmarks.
std::string ExistingFile(bool encrypted) {
    const std::string path = BenchDir() + (encrypted ? "/open-encrypted.kb" : "/open-plain.kb");
    // BM_Open and BM_OpenFloor both come through here, so whichever runs first makes the file and
    // the other measures the same one.
    if (!Utf8FileExists(path)) {
        std::string err;
        auto kb = KnowledgeBase::create(path, "Bench", BenchIdentity(encrypted), err, std::string(), encrypted);
        if (!kb) abort();
    }
    return path;
}

void BM_Create(benchmark::State& state) {
    // The argument is 0 for plain and 1 for encrypted; it picks both the identity and the file's
    // encryption, so an encrypted file goes with the password-protected identity.
    const bool encrypted = state.range(0) != 0;
    const std::string path = BenchDir() + "/create.kb";
    for (auto _ : state) {
        std::string err;
        auto kb = KnowledgeBase::create(path, "Bench", BenchIdentity(encrypted), err, std::string(), encrypted);
        if (!kb) state.SkipWithError(err.c_str());
        // Closing happens before the timer stops, so it counts towards the cost of a create. It
        // also has to come before the files are removed.
        kb.reset();
        state.PauseTiming();
        KbRemoveWithSideFiles(path);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Create)->Arg(0)->Arg(1)->ArgName("encrypted")->Unit(benchmark::kMillisecond);

void BM_Open(benchmark::State& state) {
    const bool encrypted = state.range(0) != 0;
    const std::string path = ExistingFile(encrypted);
    for (auto _ : state) {
        std::string err;
        // The handle lives for one iteration, so its release is timed as well, as the floor times
        // its sqlite3_close_v2.
        auto kb = KnowledgeBase::open(path, BenchIdentity(encrypted), err);
        if (!kb) state.SkipWithError(err.c_str());
    }
}
BENCHMARK(BM_Open)->Arg(0)->Arg(1)->ArgName("encrypted")->Unit(benchmark::kMillisecond);

// The floor of an open: connect, key when encrypted, read the schema once.
void BM_OpenFloor(benchmark::State& state) {
    const bool encrypted = state.range(0) != 0;
    const std::string path = ExistingFile(encrypted);
    std::string key;
    // The key is fetched once ahead of the loop, so the floor holds only the work SQLite does with
    // a finished key.
    if (encrypted) BenchIdentity(true).databaseKey(key);
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        if (encrypted) {
            configureCipher(db);
            // The key must be set before the first read of the database, which is the query below.
            sqlite3_key(db, key.data(), static_cast<int>(key.size()));
        }
        // SQLite opens files lazily; this query makes it read the schema, and a key that doesn't
        // fit shows up here as an error.
        if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK)
            state.SkipWithError("floor open failed");
        sqlite3_close_v2(db);
    }
}
BENCHMARK(BM_OpenFloor)->Arg(0)->Arg(1)->ArgName("encrypted")->Unit(benchmark::kMillisecond);

constexpr int kRecords = 100000;

// Both log benchmarks insert these same values. The vector is static, so its strings outlive the
// statements that bind them without a copy.
const std::vector<std::string>& RecordUuids() {
    static const std::vector<std::string> uuids = [] {
        std::vector<std::string> out;
        out.reserve(kRecords);
        for (int i = 0; i < kRecords; ++i) out.push_back(KbNewUuid());
        return out;
    }();
    return uuids;
}

void BM_LogRecord100k(benchmark::State& state) {
    const std::string path = BenchDir() + "/log.kb";
    KbRemoveWithSideFiles(path);
    std::string err;
    auto kb = KnowledgeBase::create(path, "Bench", BenchIdentity(false), err);
    if (!kb) {
        state.SkipWithError(err.c_str());
        return;
    }
    const std::vector<std::string>& uuids = RecordUuids();
    for (auto _ : state) {
        {
            // The inner scope ends the transaction's lifetime before the timer is paused, so the
            // commit is measured and the clean-up below runs outside it.
            Transaction t(TestDb(*kb));
            for (const std::string& uuid : uuids) KnowledgeBaseTestAccess::logRecord(*kb, "rev", uuid);
            t.commit();
        }
        state.PauseTiming();
        // Without this the log would grow by 100000 rows per iteration and later ones would insert
        // into a larger table.
        KnowledgeBaseTestAccess::exec(*kb, "DELETE FROM log WHERE kind = 'rev'");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}
BENCHMARK(BM_LogRecord100k)->Unit(benchmark::kMillisecond);

void BM_LogRecord100kFloor(benchmark::State& state) {
    const std::string path = BenchDir() + "/log-floor.kb";
    KbRemoveWithSideFiles(path);
    std::string err;
    auto kb = KnowledgeBase::create(path, "Bench", BenchIdentity(false), err);
    if (!kb) {
        state.SkipWithError(err.c_str());
        return;
    }
    const std::vector<std::string>& uuids = RecordUuids();
    // The raw inserts use the knowledge base's own connection and log table, so schema and
    // connection settings are the same on both sides.
    sqlite3* db = TestDb(*kb);
    for (auto _ : state) {
        sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_stmt* s = nullptr;
        // Prepared once per iteration and reused for all rows, so parsing the SQL hardly weighs on
        // the floor.
        sqlite3_prepare_v2(db, "INSERT INTO log (kind, record_uuid) VALUES (?, ?)", -1, &s, nullptr);
        for (const std::string& uuid : uuids) {
            // 3 is the byte length of "rev". SQLITE_STATIC makes SQLite keep the pointer without
            // copying, which holds for a literal and for the static uuids.
            sqlite3_bind_text(s, 1, "rev", 3, SQLITE_STATIC);
            sqlite3_bind_text(s, 2, uuid.data(), static_cast<int>(uuid.size()), SQLITE_STATIC);
            sqlite3_step(s);
            // A stepped statement must be reset before it can take new bindings for the next row.
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        state.PauseTiming();
        KnowledgeBaseTestAccess::exec(*kb, "DELETE FROM log WHERE kind = 'rev'");
        state.ResumeTiming();
    }
    // Counts rows, not iterations: 3 iterations report 300000 items. The cast comes first so the
    // product is computed in 64 bits.
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}
BENCHMARK(BM_LogRecord100kFloor)->Unit(benchmark::kMillisecond);

}  // namespace

// Expands to main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
