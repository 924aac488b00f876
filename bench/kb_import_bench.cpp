// Cost of importing records from another replica against its floor in the
// same run: 10k revisions imported in batches of 500 into a fresh replica
// (validation, signature check, insert, log, derived rows, cursor), against
// 10k bare Ed25519 verifications of the same signatures, which the import
// cannot do without. "x_floor" is the import's time over the floor's. Also
// the store's half of a manifest import, by the size of its signing pool.
#include "store/kb_import_checks.h"
#include "store/kb_internal.h"
#include "store/knowledge_base.h"

#include "core/sha256.h"
#include "core/signing_bytes.h"

#include "bench/bench_folder.h"
#include "store/stmt.h"
#include "tests/store/kb_test_access.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRevisions = 10000;
constexpr size_t kBatch = 500;

const Identity& Author() {
    static const Identity id = [] {
        Identity out;
        std::string err;
        if (!Identity::create("Anna", out, err)) abort();
        return out;
    }();
    return id;
}

const Identity& Reader() {
    static const Identity id = [] {
        Identity out;
        std::string err;
        if (!Identity::create("Bert", out, err)) abort();
        return out;
    }();
    return id;
}

// A source replica with kRevisions revisions, `perDocument` to a document
// (each on top of the one before), exported once as a pull would receive it.
struct Source {
    std::string databaseUuid;
    std::string replicaUuid;
    std::vector<KbLogEntry> entries;
    std::vector<KbRecordData> records;
    // What the floor verifies: the signing bytes and signature of each revision.
    std::vector<std::pair<std::string, std::string>> signedRevisions;
};

const Source& SourceWith(int perDocument) {
    static std::map<int, Source> sources;
    auto found = sources.find(perDocument);
    if (found != sources.end()) return found->second;

    const std::string path = BenchDir() + "/source-" + std::to_string(perDocument) + ".kb";
    std::string err;
    auto kb = KnowledgeBase::create(path, "Quelle", Author(), err);
    if (!kb) abort();
    kb->onlyCurrent = false;  // every revision stays, as on a replica that keeps history
    const std::string text =
        "Ein Absatz von gewöhnlicher Länge, wie er in Notizen und Berichten steht; er wird bei jeder "
        "Fassung ein wenig länger, damit sich die Fassungen unterscheiden. ";
    {
        Transaction t(TestDb(*kb));
        for (int d = 0; d < kRevisions / perDocument; ++d) {
            const std::string document = KbNewUuid();
            std::vector<std::string> parents;
            for (int v = 0; v < perDocument; ++v) {
                KbdDocument content;
                content.title = "Dokument " + std::to_string(d);
                content.tags = {{"Bench", std::to_string(d % 10)}};
                KbdBlock paragraph;
                KbdRun run;
                run.text = text + std::to_string(v);
                paragraph.runs.push_back(run);
                content.body.push_back(paragraph);
                parents = {KnowledgeBaseTestAccess::insertRevision(*kb, document, parents, &content, std::string())};
            }
        }
        t.commit();
    }

    Source& s = sources[perDocument];
    s.databaseUuid = kb->databaseUuid;
    s.replicaUuid = kb->replicaUuid;
    // The revisions and what they need (the author's profile); the read
    // marks the writer left are not part of the measure.
    for (const KbLogEntry& entry : kb->logEntries(0)) {
        if (entry.kind != "rev" && entry.kind != "prof") continue;
        s.entries.push_back(entry);
        KbRecordData record;
        if (!kb->exportRecord(entry.kind, entry.recordUuid, record, err)) abort();
        if (record.kind == "rev") {
            std::vector<std::string> fields;
            std::string authorId, signature;
            KnowledgeBaseTestAccess::recordFields(*kb, "rev", record.uuid, fields, authorId, signature);
            s.signedRevisions.emplace_back(KbSigningBytes("rev", kb->databaseUuid, record.uuid, fields), signature);
        }
        s.records.push_back(std::move(record));
    }
    if (s.signedRevisions.size() != static_cast<size_t>(kRevisions)) abort();
    return s;
}

// The floor: one Ed25519 verification per revision.
double VerifyAll(const Source& source) {
    const auto start = std::chrono::steady_clock::now();
    for (const auto& [bytes, signature] : source.signedRevisions) {
        if (!Identity::verify(Author().public_key, bytes, signature)) abort();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Import10kRevisions(benchmark::State& state) {
    const Source& source = SourceWith(static_cast<int>(state.range(0)));
    const std::string path = BenchDir() + "/target.kb";
    double importSeconds = 0;
    int64_t received = 0;
    for (auto _ : state) {
        state.PauseTiming();
        KbRemoveWithSideFiles(path);
        std::string err;
        auto kb = KnowledgeBase::create(path, "Ziel", Reader(), err, source.databaseUuid);
        if (!kb) {
            state.SkipWithError(err.c_str());
            return;
        }
        KbPartner partner;
        partner.replicaUuid = source.replicaUuid;
        partner.path = "quelle.kb";
        KbImportStats stats;
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        for (size_t from = 0; from < source.records.size(); from += kBatch) {
            const size_t to = std::min(source.records.size(), from + kBatch);
            const std::vector<KbRecordData> batch(source.records.begin() + static_cast<std::ptrdiff_t>(from),
                                                  source.records.begin() + static_cast<std::ptrdiff_t>(to));
            if (!kb->importRecords(partner, batch, source.entries[to - 1], nullptr, stats, err)) {
                state.SkipWithError(err.c_str());
                return;
            }
        }
        importSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        received = stats.received;

        state.PauseTiming();
        kb.reset();
        state.ResumeTiming();
    }
    if (received != static_cast<int64_t>(source.records.size())) state.SkipWithError("not every record was imported");
    const double floorSeconds = VerifyAll(source);
    state.SetItemsProcessed(int64_t(state.iterations()) * kRevisions);
    state.counters["x_floor"] = importSeconds / state.iterations() / floorSeconds;
}
BENCHMARK(BM_Import10kRevisions)->Arg(1)->Arg(10)->ArgName("per_document")->Unit(benchmark::kMillisecond);

void BM_Verify10kFloor(benchmark::State& state) {
    const Source& source = SourceWith(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(VerifyAll(source));
    state.SetItemsProcessed(int64_t(state.iterations()) * kRevisions);
}
BENCHMARK(BM_Verify10kFloor)->Arg(1)->Arg(10)->ArgName("per_document")->Unit(benchmark::kMillisecond);

// The store's half of a manifest import: 10k new documents through
// importDocuments in batches (synchronous off, as the import writes them),
// with the signing pool at 0, 1 and 2 threads and at the machine's size
// (-1). "one_by_one" is the time of the same documents through
// importDocument, the way the import went before, over this figure.
std::vector<KnowledgeBase::ImportedDocument> ManifestDocuments() {
    std::vector<KnowledgeBase::ImportedDocument> out;
    std::string text;
    for (int i = 0; i < 20; ++i) text += "Absatz mit etwas Text, wie er in Notizen steht. ";
    for (int i = 0; i < kRevisions; ++i) {
        KnowledgeBase::ImportedDocument d;
        d.uuid = KbNewUuid();
        d.createdAt = "2024-01-01T00:00:00.000Z";
        d.document.title = "Dokument " + std::to_string(i);
        KbdBlock paragraph;
        KbdRun run;
        run.text = text;
        paragraph.runs.push_back(run);
        d.document.body.push_back(paragraph);
        out.push_back(std::move(d));
    }
    return out;
}

double ImportManifestDocuments(const std::vector<KnowledgeBase::ImportedDocument>& documents, bool oneByOne) {
    const std::string path = BenchDir() + "/manifest.kb";
    KbRemoveWithSideFiles(path);
    std::string err;
    auto kb = KnowledgeBase::create(path, "Import", Author(), err);
    if (!kb) abort();
    KnowledgeBaseTestAccess::exec(*kb, "PRAGMA synchronous = OFF; BEGIN IMMEDIATE");
    // A commit every 1000 documents, as the import makes them.
    auto stored = [&kb](size_t i) {
        if ((i + 1) % 1000 == 0) KnowledgeBaseTestAccess::exec(*kb, "COMMIT; BEGIN IMMEDIATE");
    };
    const auto start = std::chrono::steady_clock::now();
    size_t failed = 0;
    if (oneByOne) {
        for (size_t i = 0; i < documents.size(); ++i) {
            if (!kb->importDocument(documents[i].uuid, documents[i].document, documents[i].createdAt, err)) abort();
            stored(i);
        }
    } else if (!kb->importDocuments(documents, stored, failed, err)) {
        abort();
    }
    KnowledgeBaseTestAccess::exec(*kb, "COMMIT");
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ImportManifestDocuments(benchmark::State& state) {
    static const std::vector<KnowledgeBase::ImportedDocument> documents = ManifestDocuments();
    KbImportChecks::setThreads(static_cast<int>(state.range(0)));
    double seconds = 0;
    for (auto _ : state) {
        const double took = ImportManifestDocuments(documents, false);
        state.SetIterationTime(took);
        seconds += took;
    }
    KbImportChecks::setThreads(-1);
    state.SetItemsProcessed(int64_t(state.iterations()) * kRevisions);
    state.counters["one_by_one"] = ImportManifestDocuments(documents, true) / (seconds / state.iterations());
}
BENCHMARK(BM_ImportManifestDocuments)
    ->Arg(-1)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->ArgName("threads")
    ->UseManualTime()
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
