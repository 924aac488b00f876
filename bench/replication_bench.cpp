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
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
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

// A first pull, and an import, against the rows they write: every statement
// that writes (with the transactions, savepoints and settings around it),
// taken from the trace of the connection with the values it ran with, and
// replayed through plain SQLite into another copy of the same start, each
// statement prepared once. The replay is what the stored rows cost SQLite
// alone; the rest of the time is the job's own (reading the source or the
// manifest, checks and signatures, reads, the work between statements). The
// replayed file dumps as the file the job made.

// One value a statement ran with, read back from sqlite3_expanded_sql (a
// real comes with 15 digits: its last digits may differ in the replay, what
// it costs does not).
struct BoundValue {
    enum Type { Null, Integer, Real, Text, Blob, ZeroBlob } type = Null;
    int64_t integer = 0;
    double real = 0;
    std::string bytes;
};

struct WrittenStatement {
    size_t text = 0;                                 // into WrittenRows::texts
    std::vector<std::pair<int, BoundValue>> values;  // parameter number, value
    std::string blob;                                // a row of blobs: the bytes written into it after its insert
};

struct WrittenRows {
    std::vector<std::string> texts;
    std::unordered_map<std::string, size_t> textIndex;
    std::vector<WrittenStatement> statements;
    std::string broken;  // the first statement whose values could not be read
};

int HexDigit(char c) { return c >= 'a' ? c - 'a' + 10 : c >= 'A' ? c - 'A' + 10 : c - '0'; }

// One literal as sqlite3_expanded_sql writes a bound value, from e[j].
bool ReadLiteral(const std::string& e, size_t& j, BoundValue& v) {
    if (e.compare(j, 4, "NULL") == 0) {
        v.type = BoundValue::Null;
        j += 4;
        return true;
    }
    if (e[j] == '\'') {
        v.type = BoundValue::Text;
        for (++j; j < e.size(); ++j) {
            if (e[j] != '\'') {
                v.bytes += e[j];
            } else if (j + 1 < e.size() && e[j + 1] == '\'') {
                v.bytes += '\'';
                ++j;
            } else {
                ++j;
                return true;
            }
        }
        return false;
    }
    if ((e[j] == 'x' || e[j] == 'X') && j + 1 < e.size() && e[j + 1] == '\'') {
        v.type = BoundValue::Blob;
        for (j += 2; j + 1 < e.size() && e[j] != '\''; j += 2)
            v.bytes += static_cast<char>(HexDigit(e[j]) * 16 + HexDigit(e[j + 1]));
        if (j >= e.size() || e[j] != '\'') return false;
        ++j;
        return true;
    }
    if (e.compare(j, 9, "zeroblob(") == 0) {
        v.type = BoundValue::ZeroBlob;
        j += 9;
        const size_t close = e.find(')', j);
        if (close == std::string::npos) return false;
        v.integer = std::strtoll(e.c_str() + j, nullptr, 10);
        j = close + 1;
        return true;
    }
    size_t k = j;
    bool real = false;
    if (k < e.size() && (e[k] == '-' || e[k] == '+')) ++k;
    for (; k < e.size(); ++k) {
        const char c = e[k];
        if (c >= '0' && c <= '9') continue;
        if (c == '.' || c == 'e' || c == 'E' || ((c == '-' || c == '+') && (e[k - 1] == 'e' || e[k - 1] == 'E'))) {
            real = true;
            continue;
        }
        break;
    }
    if (k == j) return false;
    const std::string number = e.substr(j, k - j);
    j = k;
    if (real) {
        v.type = BoundValue::Real;
        v.real = std::strtod(number.c_str(), nullptr);
    } else {
        v.type = BoundValue::Integer;
        v.integer = std::strtoll(number.c_str(), nullptr, 10);
    }
    return true;
}

// The values of a statement: its text and its expanded text are the same
// but where the text has a parameter.
bool ReadValues(const std::string& t, const std::string& e, std::vector<std::pair<int, BoundValue>>& out) {
    size_t i = 0, j = 0;
    int largest = 0;
    while (i < t.size()) {
        const char c = t[i];
        if (c == '?') {
            int number = 0;
            bool digits = false;
            for (++i; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
                number = number * 10 + (t[i] - '0');
                digits = true;
            }
            if (!digits) number = largest + 1;
            largest = std::max(largest, number);
            BoundValue v;
            if (j >= e.size() || !ReadLiteral(e, j, v)) return false;
            out.emplace_back(number, std::move(v));
            continue;
        }
        if (c == '\'' || c == '"') {
            // A literal of the text itself comes over unchanged.
            size_t k = i + 1;
            while (k < t.size() && (t[k] != c || (k + 1 < t.size() && t[k + 1] == c))) k += t[k] == c ? 2 : 1;
            const size_t length = std::min(k + 1, t.size()) - i;
            if (e.compare(j, length, t, i, length) != 0) return false;
            i += length;
            j += length;
            continue;
        }
        if (j >= e.size() || e[j] != c) return false;
        ++i;
        ++j;
    }
    return j == e.size();
}

bool StartsWith(const char* text, const char* word) {
    return sqlite3_strnicmp(text, word, static_cast<int>(std::strlen(word))) == 0;
}

int TraceWritten(unsigned, void* context, void* statement, void* x) {
    auto* pull = static_cast<WrittenRows*>(context);
    auto* stmt = static_cast<sqlite3_stmt*>(statement);
    const char* traced = static_cast<const char*>(x);
    const char* sql = sqlite3_sql(stmt);
    // A trigger's statements, and those the full-text index runs on its own
    // tables, run again in the replay.
    if (!traced || !sql || std::strncmp(traced, "--", 2) == 0 || std::strstr(sql, "'main'.'search_index_")) return 0;
    bool control = false;
    for (const char* word : {"BEGIN", "COMMIT", "END", "ROLLBACK", "SAVEPOINT", "RELEASE"})
        control |= StartsWith(sql, word);
    if (StartsWith(sql, "PRAGMA")) {
        if (!std::strchr(sql, '=')) return 0;  // a reading
        control = true;
    }
    if (!control && sqlite3_stmt_readonly(stmt)) return 0;
    char* expanded = sqlite3_expanded_sql(stmt);
    if (!expanded) {
        if (pull->broken.empty()) pull->broken = sql;
        return 0;
    }
    WrittenStatement written;
    const std::string text = sql;
    auto [it, added] = pull->textIndex.try_emplace(text, pull->texts.size());
    if (added) pull->texts.push_back(text);
    written.text = it->second;
    if (!ReadValues(text, expanded, written.values) && pull->broken.empty()) pull->broken = text;
    sqlite3_free(expanded);
    pull->statements.push_back(std::move(written));
    return 0;
}

// The replay, timed from its first statement to its last; the connection is
// set as the store sets its own.
bool Replay(const WrittenRows& pull, const std::string& path, double& ms, std::string& err) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        err = sqlite3_errmsg(db);
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, 5000);
    sqlite3_exec(db,
                 "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;"
                 " PRAGMA secure_delete = ON;",
                 nullptr, nullptr, nullptr);
    std::vector<sqlite3_stmt*> prepared(pull.texts.size(), nullptr);
    bool ok = true;
    const auto start = std::chrono::steady_clock::now();
    for (const WrittenStatement& w : pull.statements) {
        sqlite3_stmt*& s = prepared[w.text];
        if (!s && sqlite3_prepare_v3(db, pull.texts[w.text].c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) !=
                      SQLITE_OK) {
            err = std::string(sqlite3_errmsg(db)) + ": " + pull.texts[w.text];
            ok = false;
            break;
        }
        for (const auto& [number, v] : w.values) {
            switch (v.type) {
            case BoundValue::Null:
                sqlite3_bind_null(s, number);
                break;
            case BoundValue::Integer:
                sqlite3_bind_int64(s, number, v.integer);
                break;
            case BoundValue::Real:
                sqlite3_bind_double(s, number, v.real);
                break;
            case BoundValue::Text:
                sqlite3_bind_text(s, number, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_STATIC);
                break;
            case BoundValue::Blob:
                sqlite3_bind_blob(s, number, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_STATIC);
                break;
            case BoundValue::ZeroBlob:
                sqlite3_bind_zeroblob(s, number, static_cast<int>(v.integer));
                break;
            }
        }
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        }
        if (rc == SQLITE_DONE && !w.blob.empty()) {
            sqlite3_blob* blob = nullptr;
            rc = sqlite3_blob_open(db, "main", "blobs", "data", sqlite3_last_insert_rowid(db), 1, &blob);
            if (rc == SQLITE_OK) rc = sqlite3_blob_write(blob, w.blob.data(), static_cast<int>(w.blob.size()), 0);
            sqlite3_blob_close(blob);
            if (rc == SQLITE_OK) rc = SQLITE_DONE;
        }
        if (rc != SQLITE_DONE) {
            err = std::string(sqlite3_errmsg(db)) + ": " + pull.texts[w.text];
            ok = false;
            break;
        }
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
    ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    for (sqlite3_stmt* s : prepared) sqlite3_finalize(s);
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

// A blob's bytes go in by incremental writes, which no statement shows:
// read from the file the job made.
void ReadBlobs(sqlite3* db, WrittenRows& written) {
    sqlite3_stmt* data = nullptr;
    sqlite3_prepare_v2(db, "SELECT data FROM blobs WHERE blob_id = ?", -1, &data, nullptr);
    for (WrittenStatement& w : written.statements) {
        if (!StartsWith(written.texts[w.text].c_str(), "INSERT INTO blobs") || w.values.empty()) continue;
        const BoundValue& id = w.values.front().second;
        sqlite3_bind_text(data, 1, id.bytes.data(), static_cast<int>(id.bytes.size()), SQLITE_STATIC);
        if (sqlite3_step(data) == SQLITE_ROW)
            w.blob.assign(static_cast<const char*>(sqlite3_column_blob(data, 0)),
                          static_cast<size_t>(sqlite3_column_bytes(data, 0)));
        sqlite3_reset(data);
    }
    sqlite3_finalize(data);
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
