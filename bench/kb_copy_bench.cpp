// Copying a large knowledge base as a new one (the window's "Kopieren"),
// plain and into an encrypted copy, against a plain file copy of the same
// file in the same run, and the same file copy synced. The window copies on its own thread, so a copy's
// time is the window's stall; the peak memory a copy adds is reported
// beside it. TAVRI_BENCH_COPY_MB sets the size (default 1024).
#include "store/knowledge_base.h"

#include "core/files.h"

#include "bench/bench_folder.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

const Identity& BenchIdentity() {
    static const Identity id = [] {
        Identity made;
        std::string err;
        Identity::create("Bench", made, err);
        made.setPassword("bench", err, IdentityKdf{8, 1, 1});
        return made;
    }();
    return id;
}

int64_t SizeMb() {
    const char* text = std::getenv("TAVRI_BENCH_COPY_MB");
    int64_t mb = text ? std::atoll(text) : 0;
    return mb > 0 ? mb : 1024;
}

// The source: blobs of 1 MB each (distinct bytes) up to the size, made once.
const std::string& Source() {
    static const std::string path = [] {
        std::string file = BenchDir() + "/quelle.kb";
        std::string err;
        auto kb = KnowledgeBase::create(file, "Quelle", BenchIdentity(), err);
        if (!kb) std::abort();
        std::string block(1 << 20, '\0');
        for (int64_t i = 0; i < SizeMb(); ++i) {
            for (size_t at = 0; at < block.size(); at += 8) {
                uint64_t value = (static_cast<uint64_t>(i) << 32) ^ (at * 0x9e3779b97f4a7c15ull);
                block.replace(at, 8, reinterpret_cast<const char*>(&value), 8);
            }
            std::string id;
            if (!kb->addBlob(block, id, err)) std::abort();
        }
        kb.reset();
        // On disk before anything is timed: otherwise the first benchmark's
        // sync waits behind the writeback of the source's gigabyte.
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0) std::abort();
        ::close(fd);
        return file;
    }();
    return path;
}

int64_t PeakRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void Report(benchmark::State& state, int64_t peakBefore) {
    state.SetBytesProcessed(int64_t(state.iterations()) * Utf8FileSize(Source()));
    state.counters["peak_rss_added_mb"] = static_cast<double>(PeakRssKb() - peakBefore) / 1024.0;
}

void BM_CopyAsNew(benchmark::State& state) {
    const auto encryption =
        state.range(0) != 0 ? KnowledgeBase::Encryption::Encrypted : KnowledgeBase::Encryption::Plain;
    const std::string& source = Source();
    const std::string target = BenchDir() + "/kopie.kb";
    const int64_t peakBefore = PeakRssKb();
    for (auto _ : state) {
        std::string err;
        if (!KnowledgeBase::copyAsNew(source, target, "Kopie", BenchIdentity(), err, encryption))
            state.SkipWithError(err.c_str());
        state.PauseTiming();
        std::filesystem::remove(target);
        state.ResumeTiming();
    }
    Report(state, peakBefore);
}
BENCHMARK(BM_CopyAsNew)->Arg(0)->Arg(1)->ArgName("encrypted")->Unit(benchmark::kSecond)->Iterations(2);

// The floor: the same bytes copied as a file. A copy that gets its name
// only once it is on disk pays for the sync as well: the synced file copy
// shows that share of a copy's time.
void BM_CopyFileFloor(benchmark::State& state) {
    const bool synced = state.range(0) != 0;
    const std::string& source = Source();
    const std::string target = BenchDir() + "/datei.kb";
    const int64_t peakBefore = PeakRssKb();
    for (auto _ : state) {
        std::error_code ec;
        std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) state.SkipWithError(ec.message().c_str());
        if (synced) {
            const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || ::fsync(fd) != 0) state.SkipWithError("fsync");
            if (fd >= 0) ::close(fd);
        }
        state.PauseTiming();
        std::filesystem::remove(target);
        state.ResumeTiming();
    }
    Report(state, peakBefore);
}
BENCHMARK(BM_CopyFileFloor)->Arg(0)->Arg(1)->ArgName("synced")->Unit(benchmark::kSecond)->Iterations(2);

// A knowledge base of many records (TAVRI_BENCH_COPY_RECORDS_KB names an
// existing plain one, e.g. the document window benchmark's 100k documents;
// skipped without it): the copy signs every record anew for its own
// database. The synced file copy of the same file is its floor.
void BM_CopyAsNewOfManyRecords(benchmark::State& state) {
    const char* source = std::getenv("TAVRI_BENCH_COPY_RECORDS_KB");
    if (!source || !*source) {
        state.SkipWithError("TAVRI_BENCH_COPY_RECORDS_KB names no knowledge base");
        return;
    }
    const std::string target = BenchDir() + "/kopie-vieler.kb";
    const int64_t peakBefore = PeakRssKb();
    double floorSeconds = 0;
    for (auto _ : state) {
        std::string err;
        if (!KnowledgeBase::copyAsNew(source, target, "Kopie", BenchIdentity(), err, KnowledgeBase::Encryption::Plain))
            state.SkipWithError(err.c_str());
        state.PauseTiming();
        std::filesystem::remove(target);
        const auto start = std::chrono::steady_clock::now();
        std::error_code ec;
        std::filesystem::copy_file(source, target, ec);
        const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
        if (ec || fd < 0 || ::fsync(fd) != 0) state.SkipWithError("file copy");
        if (fd >= 0) ::close(fd);
        floorSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::filesystem::remove(target);
        state.ResumeTiming();
    }
    state.counters["synced_file_copy_s"] = floorSeconds / static_cast<double>(state.iterations());
    state.counters["peak_rss_added_mb"] = static_cast<double>(PeakRssKb() - peakBefore) / 1024.0;
}
BENCHMARK(BM_CopyAsNewOfManyRecords)->Unit(benchmark::kSecond)->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
