// Cost of the document store against its floor in the same run: saving 10,000
// small documents one by one (each in its own transaction, as the program
// saves) against the sqlite3 shell inserting a revision and its log row one
// transaction each, and against the very rows each save writes replayed
// through plain SQLite one transaction each; full-text search over 100,000 documents (median and 95th percentile
// per query, against the same FTS5 queries run directly on the same
// connection); opening a knowledge base of 100,000 documents, step by step;
// and a 256 MiB file stored and exported in pieces.
//
// Environment: TAVRI_BENCH_DIR picks the folder for the files (default: the
// system's temporary folder); TAVRI_BENCH_LARGE_KB names a file that keeps the
// knowledge base of 100,000 documents between runs (built when missing).
#include "bench/bench_owner.h"
#include "bench/bench_replay.h"
#include "core/files.h"
#include "core/identity.h"
#include "core/json.h"
#include "core/kb_now.h"
#include "core/uuid.h"
#include "store/knowledge_base.h"
#include "store/stmt.h"
#include "tests/store/kb_test_access.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct BenchDir {
    std::string path;
    BenchDir() {
        const char* base = std::getenv("TAVRI_BENCH_DIR");
        std::string pattern = (base && *base ? std::string(base) : std::filesystem::temp_directory_path().string()) +
                              "/tavri-bench-XXXXXX";
        path = mkdtemp(pattern.data()) ? pattern : std::string();
    }
    ~BenchDir() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name) const { return path + "/" + name; }
};

BenchDir& Dir() {
    static BenchDir dir;
    return dir;
}

// The user of the kept knowledge base of 100,000 documents stays the same
// between runs (an identity file next to it), as a user opens their own file.
const Identity& Owner() {
    static const Identity id = BenchOwner("TAVRI_BENCH_LARGE_KB");
    return id;
}

// Made-up words over German letters, used in text with a Zipf skew (rank r
// drawn with probability about 1/r), so that a few words are in most
// documents and most words in few, as in real text.
class Words {
public:
    Words() : rng_(20260101) {
        static const char* const letters[] = {"e", "n", "i", "s", "r", "a", "t", "d", "h", "u", "l", "c", "g",
                                              "m", "o", "b", "w", "f", "k", "z", "p", "v", "ä", "ö", "ü", "ß"};
        std::uniform_int_distribution<int> pick(0, 25), length(4, 12);
        for (int i = 0; i < 30000; ++i) {
            std::string word;
            for (int n = length(rng_); n > 0; --n) word += letters[std::min(pick(rng_), pick(rng_))];
            vocabulary_.push_back(word);
        }
    }
    const std::string& draw() {
        std::uniform_real_distribution<double> u(0.0, 1.0);
        const double x = std::pow(static_cast<double>(vocabulary_.size()), u(rng_));
        return vocabulary_[static_cast<size_t>(x) - 1];
    }
    // Any word of the vocabulary, each as likely: what a user looks for.
    const std::string& any() {
        std::uniform_int_distribution<size_t> pick(0, vocabulary_.size() - 1);
        return vocabulary_[pick(rng_)];
    }
    const std::string& ranked(size_t rank) const { return vocabulary_[rank]; }
    std::string text(int words) {
        std::string out;
        for (int i = 0; i < words; ++i) {
            if (i) out += ' ';
            out += draw();
        }
        return out;
    }
    std::mt19937& rng() { return rng_; }

private:
    std::mt19937 rng_;
    std::vector<std::string> vocabulary_;
};

KbdDocument SmallDocument(Words& words) {
    KbdDocument document;
    document.title = words.text(3);
    std::uniform_int_distribution<int> length(40, 120);
    KbdBlock paragraph;
    KbdRun run;
    run.text = words.text(length(words.rng()));
    paragraph.runs.push_back(run);
    document.body.push_back(paragraph);
    if (words.rng()() % 4 == 0) document.tags = {{"Projekt", words.draw()}};
    return document;
}

std::unique_ptr<KnowledgeBase> Create(const std::string& path) {
    std::string err;
    Utf8Remove(path);
    Utf8Remove(path + "-wal");
    Utf8Remove(path + "-shm");
    auto kb = KnowledgeBase::create(path, "Bench", Owner(), err);
    if (!kb) std::fprintf(stderr, "create: %s\n", err.c_str());
    return kb;
}

std::string SqlQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

std::map<std::string, double> results;

long PeakRssKib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A 256 MiB file in and out; the peak memory of the process must not grow by
// the file's size. Registered first, so that no earlier benchmark has raised
// the peak already. Floor: copying the file with the standard library.
void BM_Blob256MiB(benchmark::State& state) {
    const std::string source = Dir().file("big.bin"), target = Dir().file("big.out");
    {
        std::vector<char> piece(1 << 20);
        std::mt19937 rng(7);
        for (char& c : piece) c = static_cast<char>(rng());
        FILE* out = Utf8Fopen(source, "wb");
        for (int i = 0; i < 256; ++i) {
            piece[0] = static_cast<char>(i);
            std::fwrite(piece.data(), 1, piece.size(), out);
        }
        std::fclose(out);
    }
    for (auto _ : state) {
        auto kb = Create(Dir().file("blobs.kb"));
        const long before = PeakRssKib();
        std::string id, err;
        auto t0 = Clock::now();
        if (!kb->addBlobFromFile(source, id, err)) state.SkipWithError(err.c_str());
        results["blob_store"] = Ms(Clock::now() - t0);
        t0 = Clock::now();
        if (!kb->exportBlob(id, target, err)) state.SkipWithError(err.c_str());
        results["blob_export"] = Ms(Clock::now() - t0);
        results["blob_rss_growth_mib"] = static_cast<double>(PeakRssKib() - before) / 1024;
        t0 = Clock::now();
        std::filesystem::copy_file(source, target + ".copy");
        results["blob_copy_floor"] = Ms(Clock::now() - t0);
        state.counters["rss_growth_MiB"] = results["blob_rss_growth_mib"];
    }
    Utf8Remove(source);
    Utf8Remove(target);
    Utf8Remove(target + ".copy");
}
BENCHMARK(BM_Blob256MiB)->Iterations(1)->Unit(benchmark::kMillisecond);

constexpr int kSaved = 10000;

// createDocument for each of 10,000 documents: one write transaction each.
void BM_Save10kDocuments(benchmark::State& state) {
    for (auto _ : state) {
        Words words;
        auto kb = Create(Dir().file("save.kb"));
        std::vector<KbdDocument> documents;
        for (int i = 0; i < kSaved; ++i) documents.push_back(SmallDocument(words));
        const auto start = Clock::now();
        std::string uuid, err;
        for (const KbdDocument& document : documents) {
            if (!kb->createDocument(document, uuid, err)) state.SkipWithError(err.c_str());
        }
        const double ms = Ms(Clock::now() - start);
        state.SetIterationTime(ms / 1000);
        results["save"] = ms;
        state.counters["us_per_doc"] = ms * 1000 / kSaved;
    }
}
BENCHMARK(BM_Save10kDocuments)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A new revision on top of each of 10,000 documents (each also purges the
// revision it replaces): one write transaction each.
void BM_Resave10kDocuments(benchmark::State& state) {
    for (auto _ : state) {
        Words words;
        auto kb = Create(Dir().file("resave.kb"));
        std::vector<std::string> heads;
        {
            std::string uuid, err;
            for (int i = 0; i < kSaved; ++i) {
                kb->createDocument(SmallDocument(words), uuid, err);
                heads.push_back(kb->heads(uuid).front());
            }
        }
        std::vector<KbdDocument> documents;
        for (int i = 0; i < kSaved; ++i) documents.push_back(SmallDocument(words));
        const auto start = Clock::now();
        std::string revision, err;
        for (int i = 0; i < kSaved; ++i) {
            if (!kb->saveDocument(heads[i], documents[i], revision, err)) state.SkipWithError(err.c_str());
        }
        const double ms = Ms(Clock::now() - start);
        state.SetIterationTime(ms / 1000);
        results["resave"] = ms;
        state.counters["us_per_doc"] = ms * 1000 / kSaved;
    }
}
BENCHMARK(BM_Resave10kDocuments)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The floor: the sqlite3 shell inserts the same bodies as raw revision rows
// (with their log rows), one transaction per document, into a knowledge base
// with the same journal settings.
void BM_Save10kFloorSqliteShell(benchmark::State& state) {
    for (auto _ : state) {
        Words words;
        const std::string path = Dir().file("floor.kb");
        Create(path).reset();
        const std::string script = Dir().file("floor.sql");
        {
            FILE* out = Utf8Fopen(script, "wb");
            std::fprintf(out, "PRAGMA journal_mode = WAL;\nPRAGMA synchronous = FULL;\n");
            const std::string signature(128, 'a');
            for (int i = 0; i < kSaved; ++i) {
                const std::string body = KbdWrite(SmallDocument(words));
                char uuid[40];
                std::snprintf(uuid, sizeof uuid, "00000000-0000-4000-8000-%012d", i);
                std::fprintf(out,
                             "BEGIN IMMEDIATE;\nINSERT INTO revisions (revision_uuid, document_uuid, author, "
                             "replica_uuid, created_at, deleted, body, author_id, signature) VALUES ('%s', '%s', "
                             "'Bench', 'r', '%s', 0, %s, 'a', x'%s');\nINSERT INTO log (kind, record_uuid) VALUES "
                             "('rev', '%s');\nCOMMIT;\n",
                             uuid, uuid, KbNow().c_str(), SqlQuote(body).c_str(), signature.c_str(), uuid);
            }
            std::fclose(out);
        }
        const std::string command = "sqlite3 '" + path + "' < '" + script + "' > /dev/null";
        const auto start = Clock::now();
        if (std::system(command.c_str()) != 0) state.SkipWithError("sqlite3 shell failed");
        const double ms = Ms(Clock::now() - start);
        state.SetIterationTime(ms / 1000);
        results["floor"] = ms;
        state.counters["us_per_doc"] = ms * 1000 / kSaved;
    }
}
BENCHMARK(BM_Save10kFloorSqliteShell)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Documents of the realistic shape (bench/realistic.py) from the manifest
// named by TAVRI_BENCH_MANIFEST, links between them pointing into `kb`, and
// the files of its images and attachments stored there; none without a
// manifest.
std::vector<KbdDocument> RealisticDocuments(KnowledgeBase& kb, size_t count) {
    std::vector<KbdDocument> out;
    const char* path = std::getenv("TAVRI_BENCH_MANIFEST");
    if (!path || !*path) return out;
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    nlohmann::json manifest;
    std::string err;
    if (!JsonParse(text, manifest, err)) return out;
    const std::filesystem::path base = std::filesystem::path(path).parent_path();
    for (const nlohmann::json& blob : manifest.value("blobs", nlohmann::json::array())) {
        std::string id;
        if (!kb.addBlobFromFile((base / blob.at("path").get<std::string>()).string(), id, err)) return {};
    }
    std::function<void(nlohmann::json&)> link = [&](nlohmann::json& value) {
        if (value.is_object()) {
            if (value.value("type", "") == "documentlink" && value.value("database", "x").empty())
                value["database"] = kb.databaseUuid;
            for (auto& member : value.items()) link(member.value());
        } else if (value.is_array()) {
            for (nlohmann::json& element : value) link(element);
        }
    };
    for (nlohmann::json& entry : manifest.at("documents")) {
        if (out.size() == count) break;
        nlohmann::json& kbd = entry.at("kbd");
        link(kbd);
        KbdDocument document;
        if (!KbdRead(JsonDump(kbd), document, err)) return {};
        out.push_back(std::move(document));
    }
    return out;
}

// A save benchmark's registration: once for each shape of DocumentsOfShape,
// one timed iteration each.
void BothShapes(benchmark::internal::Benchmark* b) {
    b->ArgName("shape")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

// The documents a save benchmark saves: shape 0 the small document of one
// paragraph, shape 1 the realistic documents of TAVRI_BENCH_MANIFEST (their
// images and attachments stored in kb). False without a manifest of enough
// documents.
bool DocumentsOfShape(KnowledgeBase& kb, int64_t shape, std::vector<KbdDocument>& out) {
    if (shape == 1) {
        out = RealisticDocuments(kb, kSaved);
        return out.size() >= static_cast<size_t>(kSaved);
    }
    Words words;
    for (int i = 0; i < kSaved; ++i) out.push_back(SmallDocument(words));
    return true;
}

// The least a save must write: the revision row and its log row, in one
// transaction, WAL, full sync, through prepared statements, into a file made
// as the store makes its own; saves of the given bodies, a range at a time.
// The pages a connection has written into the write-ahead log since it
// opened.
int PagesWritten(sqlite3* db) {
    int pages = 0, highest = 0;
    sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_WRITE, &pages, &highest, 0);
    return pages;
}

class HonestSaveFloor {
public:
    HonestSaveFloor(const std::string& path, const std::vector<std::string>& bodies) : bodies_(bodies) {
        Create(path).reset();
        sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(db_, "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db_,
                           "INSERT INTO revisions (revision_uuid, document_uuid, author, replica_uuid, created_at,"
                           " deleted, body, author_id, signature) VALUES (?1, ?2, 'Bench', 'r', ?3, 0, ?4, 'a', ?5)",
                           -1, &revision_, nullptr);
        sqlite3_prepare_v2(db_, "INSERT INTO log (kind, record_uuid) VALUES ('rev', ?1)", -1, &logRow_, nullptr);
    }
    ~HonestSaveFloor() {
        sqlite3_finalize(revision_);
        sqlite3_finalize(logRow_);
        sqlite3_close(db_);
    }
    HonestSaveFloor(const HonestSaveFloor&) = delete;
    HonestSaveFloor& operator=(const HonestSaveFloor&) = delete;

    // Saves of bodies from up to to; false at the first that fails (error()).
    bool run(int from, int to) {
        bool ok = revision_ && logRow_;
        for (int i = from; ok && i < to; ++i) {
            const std::string id = Uuid::generate().toString(), now = KbNow();
            ok = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
            sqlite3_bind_text(revision_, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(revision_, 2, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(revision_, 3, now.c_str(), -1, SQLITE_TRANSIENT);
            const std::string& body = bodies_[static_cast<size_t>(i)];
            sqlite3_bind_text(revision_, 4, body.data(), static_cast<int>(body.size()), SQLITE_STATIC);
            sqlite3_bind_blob(revision_, 5, signature_.data(), 64, SQLITE_STATIC);
            sqlite3_bind_text(logRow_, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            ok = ok && sqlite3_step(revision_) == SQLITE_DONE && sqlite3_step(logRow_) == SQLITE_DONE &&
                 sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
            sqlite3_reset(revision_);
            sqlite3_reset(logRow_);
        }
        return ok;
    }
    const char* error() const { return sqlite3_errmsg(db_); }
    // The pages the floor has written into its log.
    int pagesWritten() const { return PagesWritten(db_); }

private:
    const std::vector<std::string>& bodies_;
    const std::string signature_ = std::string(64, 's');
    sqlite3* db_ = nullptr;
    sqlite3_stmt* revision_ = nullptr;
    sqlite3_stmt* logRow_ = nullptr;
};

// Saving 10,000 documents one by one against the honest floor of that work:
// the very rows each save writes (its records, log entries, derived rows and
// full-text rows, in its transaction) replayed through plain SQLite, each
// statement prepared once (bench/bench_replay.h), with the connection
// settings of the store, into a knowledge base made the same way. The rows
// are taken from a first run of the same saves, untimed;
// the timed saves and the replay then take turns, 500 saves at a time, so
// that a change of the shared machine's load falls on both. Shape 0 is the
// small document of one paragraph, shape 1 the realistic document of
// TAVRI_BENCH_MANIFEST, whose images and attachments every file holds.
void BM_Save10kAgainstTheirRows(benchmark::State& state) {
    const bool realistic = state.range(0) == 1;
    for (auto _ : state) {
        std::vector<KbdDocument> documents;
        WrittenRows written;
        std::vector<size_t> ends;  // the statements of save i end at ends[i]
        {
            auto kb = Create(Dir().file("rows.kb"));
            if (!DocumentsOfShape(*kb, state.range(0), documents)) {
                state.SkipWithError("no manifest of 10,000 documents in TAVRI_BENCH_MANIFEST");
                return;
            }
            sqlite3_trace_v2(TestDb(*kb), SQLITE_TRACE_STMT, &TraceWritten, &written);
            std::string uuid, err;
            for (int i = 0; i < kSaved; ++i) {
                if (!kb->createDocument(documents[static_cast<size_t>(i)], uuid, err)) state.SkipWithError(err.c_str());
                ends.push_back(written.statements.size());
            }
            sqlite3_trace_v2(TestDb(*kb), 0, nullptr, nullptr);
        }
        if (!written.broken.empty()) {
            state.SkipWithError(("values not read: " + written.broken).c_str());
            return;
        }
        auto kb = Create(Dir().file("save.kb"));
        const std::string floorPath = Dir().file("rows-floor.kb");
        {
            auto floorKb = Create(floorPath);
            if (realistic) {
                RealisticDocuments(*kb, 0);
                RealisticDocuments(*floorKb, 0);
            }
        }
        sqlite3* floor = OpenReplayTarget(floorPath);
        // The honest floor takes its turns too, so that the writes can be
        // held against it in the same run.
        std::vector<std::string> bodies;
        for (const KbdDocument& document : documents) bodies.push_back(KbdWrite(document));
        HonestSaveFloor honest(Dir().file("rows-honest-floor.kb"), bodies);
        double saveMs = 0, floorMs = 0, honestMs = 0;
        constexpr int kTurn = 500;
        std::string uuid, err;
        bool replayed = true, floored = true;
        {
            RowsReplay replay(floor, written);
            for (int first = 0; replayed && floored && first < kSaved; first += kTurn) {
                auto start = Clock::now();
                for (int i = first; i < first + kTurn; ++i)
                    if (!kb->createDocument(documents[static_cast<size_t>(i)], uuid, err))
                        state.SkipWithError(err.c_str());
                saveMs += Ms(Clock::now() - start);
                start = Clock::now();
                replayed = replay.run(first == 0 ? 0 : ends[static_cast<size_t>(first - 1)],
                                      ends[static_cast<size_t>(first + kTurn - 1)], err);
                floorMs += Ms(Clock::now() - start);
                start = Clock::now();
                floored = honest.run(first, first + kTurn);
                honestMs += Ms(Clock::now() - start);
            }
        }
        const int replayPages = PagesWritten(floor);
        sqlite3_close(floor);
        if (!replayed || !floored) {
            state.SkipWithError(replayed ? honest.error() : err.c_str());
            return;
        }
        // The writes, without the transaction around each save.
        size_t statements = 0;
        for (const WrittenStatement& w : written.statements) {
            const char* text = written.texts[w.text].c_str();
            statements += !StartsWith(text, "BEGIN") && !StartsWith(text, "COMMIT");
        }
        state.SetIterationTime(saveMs / 1000);
        if (!realistic) {
            results["save_rows"] = saveMs;
            results["save_rows_floor"] = floorMs;
        }
        state.counters["save_ms"] = saveMs;
        state.counters["floor_ms"] = floorMs;
        state.counters["honest_floor_ms"] = honestMs;
        state.counters["statements_per_save"] = static_cast<double>(statements) / kSaved;
        // What a save's sync has to carry: a page for each index a save
        // changes, against the floor's few.
        state.counters["pages_per_save"] = static_cast<double>(replayPages) / kSaved;
        state.counters["honest_pages_per_save"] = static_cast<double>(honest.pagesWritten()) / kSaved;
    }
}
BENCHMARK(BM_Save10kAgainstTheirRows)->Apply(BothShapes);

// Saving 10,000 documents one by one (createDocument, one write transaction
// each, as the program saves) against the least a save must write: the
// revision row and its log row, in one transaction, WAL, full sync, through
// prepared statements, into a file made the same way. Shape 0 is the small
// document of one paragraph, shape 1 the realistic document of
// TAVRI_BENCH_MANIFEST. The saves and the floor take turns, 500 saves at a
// time, so that a change of the shared machine's load falls on both; the
// ratio of each turn gives the range.
void BM_Save10kAgainstFloor(benchmark::State& state) {
    constexpr int kTurn = 500;
    for (auto _ : state) {
        auto kb = Create(Dir().file("honest.kb"));
        std::vector<KbdDocument> documents;
        if (!DocumentsOfShape(*kb, state.range(0), documents)) {
            state.SkipWithError("no manifest of 10,000 documents in TAVRI_BENCH_MANIFEST");
            return;
        }
        std::vector<std::string> bodies;
        size_t bytes = 0;
        for (const KbdDocument& document : documents) {
            bodies.push_back(KbdWrite(document));
            bytes += bodies.back().size();
        }
        HonestSaveFloor floor(Dir().file("honest-floor.kb"), bodies);
        double saveMs = 0, floorMs = 0, lowest = 1e9, highest = 0;
        std::string uuid, err;
        bool ok = true;
        for (int first = 0; ok && first < kSaved; first += kTurn) {
            auto start = Clock::now();
            for (int i = first; i < first + kTurn; ++i)
                if (!kb->createDocument(documents[static_cast<size_t>(i)], uuid, err)) state.SkipWithError(err.c_str());
            const double saves = Ms(Clock::now() - start);
            start = Clock::now();
            ok = floor.run(first, first + kTurn);
            const double floors = Ms(Clock::now() - start);
            saveMs += saves;
            floorMs += floors;
            lowest = std::min(lowest, saves / floors);
            highest = std::max(highest, saves / floors);
        }
        if (!ok) state.SkipWithError(floor.error());
        state.SetIterationTime(saveMs / 1000);
        state.counters["save_ms"] = saveMs;
        state.counters["floor_ms"] = floorMs;
        state.counters["turn_ratio_min"] = lowest;
        state.counters["turn_ratio_max"] = highest;
        state.counters["body_bytes_mean"] = static_cast<double>(bytes) / kSaved;
    }
}
BENCHMARK(BM_Save10kAgainstFloor)->Apply(BothShapes);

constexpr int kLarge = 100000;

// 100,000 documents written through the revision writer in one transaction:
// a fast path for the setup that still gives a valid knowledge base.
const std::string& LargeKb() {
    static std::string path = [] {
        const char* kept = std::getenv("TAVRI_BENCH_LARGE_KB");
        const std::string file = kept && *kept ? std::string(kept) : Dir().file("large.kb");
        if (Utf8FileExists(file)) return file;
        Words words;
        auto kb = Create(file);
        const auto start = Clock::now();
        Transaction t(TestDb(*kb));
        for (int i = 0; i < kLarge; ++i) {
            KbdDocument document = SmallDocument(words);
            KnowledgeBaseTestAccess::insertRevision(*kb, Uuid::generate().toString(), {}, &document, std::string());
        }
        t.commit();
        results["setup"] = Ms(Clock::now() - start);
        return file;
    }();
    return path;
}

void BM_Search100k(benchmark::State& state) {
    std::string err;
    auto kb = KnowledgeBase::open(LargeKb(), Owner(), err);
    if (!kb) {
        state.SkipWithError(err.c_str());
        return;
    }
    // Queries as users type them: a word they look for, every third one cut
    // short to its first letters (at least four bytes), every fourth with a
    // second word.
    Words words;
    std::vector<std::string> queries;
    for (int i = 0; i < 400; ++i) {
        std::string q = words.any();
        if (i % 3 == 0) {
            // Whole letters only: a cut inside an umlaut is no text anyone types.
            size_t cut = std::max<size_t>(4, q.size() - 3);
            while (cut < q.size() && (static_cast<unsigned char>(q[cut]) & 0xC0) == 0x80) ++cut;
            q = q.substr(0, cut);
        }
        if (i % 4 == 0) q += " " + words.any();
        queries.push_back(q);
    }
    // The floor of a search: the FTS5 query the program makes of the text
    // (every word quoted, as a prefix), run directly for the matching
    // documents' ids.
    auto floorSearch = [&kb](const std::string& text) {
        std::string match, word;
        auto flush = [&] {
            if (word.empty()) return;
            match += (match.empty() ? "\"" : " \"") + word + "\"*";
            word.clear();
        };
        for (char c : text) {
            if (c == ' ')
                flush();
            else
                word += c;
        }
        flush();
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(TestDb(*kb), "SELECT document_uuid FROM search_index WHERE search_index MATCH ?", -1, &s,
                           nullptr);
        sqlite3_bind_text(s, 1, match.data(), static_cast<int>(match.size()), SQLITE_TRANSIENT);
        size_t found = 0;
        while (sqlite3_step(s) == SQLITE_ROW) found += sqlite3_column_bytes(s, 0) > 0;
        sqlite3_finalize(s);
        return found;
    };
    std::vector<double> latencies, floorLatencies;
    size_t rows = 0, largest = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < queries.size(); ++i) {
            const std::string& q = queries[i];
            // Which of the two goes first alternates, so neither always
            // finds the pages the other has just read.
            for (int turn = 0; turn < 2; ++turn) {
                const auto start = Clock::now();
                if ((turn == 0) == (i % 2 == 0)) {
                    auto found = kb->search(q);
                    latencies.push_back(Ms(Clock::now() - start));
                    rows += found.size();
                    largest = std::max(largest, found.size());
                } else {
                    benchmark::DoNotOptimize(floorSearch(q));
                    floorLatencies.push_back(Ms(Clock::now() - start));
                }
            }
        }
    }
    std::sort(latencies.begin(), latencies.end());
    std::sort(floorLatencies.begin(), floorLatencies.end());
    state.counters["floor_median_ms"] = floorLatencies[floorLatencies.size() / 2];
    state.counters["floor_p95_ms"] = floorLatencies[floorLatencies.size() * 95 / 100];
    // The worst case: the most frequent word, in nearly every document, and
    // the same query run directly.
    {
        auto start = Clock::now();
        const size_t found = kb->search(words.ranked(0)).size();
        results["search_common_ms"] = Ms(Clock::now() - start);
        results["search_common_rows"] = static_cast<double>(found);
        start = Clock::now();
        benchmark::DoNotOptimize(floorSearch(words.ranked(0)));
        results["search_common_floor_ms"] = Ms(Clock::now() - start);
        // The full-text index alone, without reading any match's stored row:
        // what a search by the list rows' rowids starts from.
        start = Clock::now();
        {
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(TestDb(*kb), "SELECT rowid FROM search_index WHERE search_index MATCH ?", -1, &s,
                               nullptr);
            const std::string match = "\"" + words.ranked(0) + "\"*";
            sqlite3_bind_text(s, 1, match.data(), static_cast<int>(match.size()), SQLITE_TRANSIENT);
            int64_t sum = 0;
            while (sqlite3_step(s) == SQLITE_ROW) sum += sqlite3_column_int64(s, 0);
            sqlite3_finalize(s);
            benchmark::DoNotOptimize(sum);
        }
        results["search_common_rowids_ms"] = Ms(Clock::now() - start);
        state.counters["common_rowids_ms"] = results["search_common_rowids_ms"];
        state.counters["common_ms"] = results["search_common_ms"];
        state.counters["floor_common_ms"] = results["search_common_floor_ms"];
        state.counters["common_rows"] = results["search_common_rows"];
    }
    results["search_median"] = latencies[latencies.size() / 2];
    results["search_p95"] = latencies[latencies.size() * 95 / 100];
    results["search_max"] = latencies.back();
    state.counters["median_ms"] = results["search_median"];
    state.counters["p95_ms"] = results["search_p95"];
    state.counters["rows_per_query"] = static_cast<double>(rows) / static_cast<double>(latencies.size());
    state.counters["largest_result"] = static_cast<double>(largest);
}
BENCHMARK(BM_Search100k)->Iterations(1)->Unit(benchmark::kMillisecond);

// Opening, then each step of an open timed on its own.
void BM_Open100k(benchmark::State& state) {
    const std::string& file = LargeKb();
    for (auto _ : state) {
        std::string err;
        const auto start = Clock::now();
        auto kb = KnowledgeBase::open(file, Owner(), err);
        results["open"] = Ms(Clock::now() - start);
        state.counters["open_ms"] = results["open"];
        if (!kb) {
            state.SkipWithError(err.c_str());
            return;
        }
        auto timed = [&](const char* name, auto step) {
            const auto t0 = Clock::now();
            step();
            results[name] = Ms(Clock::now() - t0);
        };
        timed("open_rebuildPersonal", [&] {
            Transaction t(TestDb(*kb));
            KnowledgeBaseTestAccess::rebuildPersonal(*kb);
            t.commit();
        });
        timed("open_repairLogOrder", [&] { KnowledgeBaseTestAccess::repairLogOrder(*kb); });
        timed("open_updateSearchIndex", [&] { kb->updateSearchIndex(); });
        timed("open_forgetLiftedBlocks", [&] { kb->forgetLiftedBlocks(); });
        timed("open_loadMetadata", [&] { KnowledgeBaseTestAccess::loadMetadata(*kb); });
        // The processor time too: on a busy machine the wall time of one
        // list shows mostly the waits for a core.
        timespec cpu0{}, cpu1{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
        timed("list_all", [&] { benchmark::DoNotOptimize(kb->documents(KnowledgeBase::View::All)); });
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
        results["list_all_cpu"] = (cpu1.tv_sec - cpu0.tv_sec) * 1e3 + (cpu1.tv_nsec - cpu0.tv_nsec) / 1e6;
        state.counters["list_all_ms"] = results["list_all"];
        state.counters["list_all_cpu_ms"] = results["list_all_cpu"];
        // What bounds the list: the columns it needs read by bare statements
        // from the same tables, without building a row.
        timed("list_reads", [&] {
            static const char* const reads[] = {
                "SELECT document_uuid, revision_uuid, title, author, changed_at, conflict, rowid FROM documents"
                " WHERE deleted = 0",
                "SELECT document_uuid, revision_uuid FROM read_marks",
                "SELECT revision_uuid, author_id, octet_length(body), encryption IS NOT NULL FROM revisions",
                "SELECT document_uuid, path FROM document_tags",
            };
            size_t bytes = 0;
            for (const char* sql : reads) {
                sqlite3_stmt* s = nullptr;
                sqlite3_prepare_v2(TestDb(*kb), sql, -1, &s, nullptr);
                while (sqlite3_step(s) == SQLITE_ROW) {
                    for (int column = 0; column < sqlite3_column_count(s); ++column) {
                        if (sqlite3_column_type(s, column) == SQLITE_INTEGER) {
                            bytes += static_cast<size_t>(sqlite3_column_int64(s, column));
                            continue;
                        }
                        benchmark::DoNotOptimize(sqlite3_column_text(s, column));
                        bytes += static_cast<size_t>(sqlite3_column_bytes(s, column));
                    }
                }
                sqlite3_finalize(s);
            }
            benchmark::DoNotOptimize(bytes);
        });
        state.counters["list_reads_ms"] = results["list_reads"];
    }
}
BENCHMARK(BM_Open100k)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto has = [](const char* key) { return results.count(key) != 0; };
    if (has("save") && has("floor"))
        std::printf("save 10k one by one: %.0f ms, sqlite3 shell floor %.0f ms, ratio %.2f\n", results["save"],
                    results["floor"], results["save"] / results["floor"]);
    if (has("save_rows") && has("save_rows_floor"))
        std::printf("save 10k one by one: %.0f ms, the same rows through plain SQLite %.0f ms, ratio %.2f\n",
                    results["save_rows"], results["save_rows_floor"],
                    results["save_rows"] / results["save_rows_floor"]);
    if (has("resave") && has("floor"))
        std::printf("re-save 10k (revision + purge each): %.0f ms, ratio to floor %.2f\n", results["resave"],
                    results["resave"] / results["floor"]);
    if (has("setup")) std::printf("setup of 100k documents in one transaction: %.0f ms\n", results["setup"]);
    if (has("search_p95"))
        std::printf(
            "search over 100k: median %.2f ms, p95 %.2f ms, max %.2f ms (target p95 < 50 ms); "
            "the most frequent word: %.0f rows in %.0f ms (directly %.0f ms, its rowids alone %.0f ms)\n",
            results["search_median"], results["search_p95"], results["search_max"], results["search_common_rows"],
            results["search_common_ms"], results["search_common_floor_ms"], results["search_common_rowids_ms"]);
    if (has("open")) {
        std::printf(
            "open 100k: %.0f ms; steps: rebuildPersonal %.0f ms, repairLogOrder %.0f ms, "
            "updateSearchIndex %.1f ms, forgetLiftedBlocks %.1f ms, loadMetadata %.1f ms; "
            "list of all 100k: %.0f ms (processor %.0f ms; bare reads of its columns %.0f ms)\n",
            results["open"], results["open_rebuildPersonal"], results["open_repairLogOrder"],
            results["open_updateSearchIndex"], results["open_forgetLiftedBlocks"], results["open_loadMetadata"],
            results["list_all"], results["list_all_cpu"], results["list_reads"]);
    }
    if (has("blob_store"))
        std::printf(
            "256 MiB blob: store %.0f ms, export %.0f ms, file copy floor %.0f ms, peak memory growth "
            "%.1f MiB\n",
            results["blob_store"], results["blob_export"], results["blob_copy_floor"], results["blob_rss_growth_mib"]);
    return 0;
}
