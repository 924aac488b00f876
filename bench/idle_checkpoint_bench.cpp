// What writing the log back into the file at the window's idle moments costs
// a burst of saves: the same bursts of saves on the same kind of knowledge
// base, once as before (the log written back only by the store's copier,
// on its own thread from 1,000 pages on) and once with the passive checkpoint the
// window runs once the file has been still, the two taking turns round by
// round. Reported per save with the checkpoints counted in, and the
// checkpoint alone (the window's pause at its idle moment).
//
// A burst is kBurst saves of new versions of documents of a knowledge base of
// kDocuments; "after every save" is the window's worst case (each save
// followed by a still moment), "after every burst" a user saving a few
// documents in a row.
//
// The files go to a private folder under the system's temporary folder
// (TMPDIR): it must be on a disk, as the syncs are what is measured.
#include "bench/bench_folder.h"
#include "core/files.h"
#include "core/identity.h"
#include "store/knowledge_base.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

constexpr int kDocuments = 1000;
constexpr int kBurst = 20;
constexpr int kBursts = 10;
constexpr int kRounds = 5;

const Identity& Owner() {
    static const Identity id = [] {
        Identity made;
        std::string err;
        Identity::create("Bench", made, err);
        return made;
    }();
    return id;
}

KbdDocument Note(int number, int version) {
    KbdDocument document;
    document.title = "Notiz " + std::to_string(number);
    KbdBlock paragraph;
    KbdRun run;
    run.text = "Fassung " + std::to_string(version) + ": " + std::string(600, static_cast<char>('a' + version % 26));
    paragraph.runs.push_back(run);
    document.body.push_back(paragraph);
    return document;
}

// When the passive checkpoint runs.
enum class Checkpoint { never, afterEverySave, afterEveryBurst };

struct Outcome {
    double saveMs = 0;  // saves and checkpoints together
    std::vector<double> checkpointMs;
    double checkpointTotalMs = 0;
};

// kBursts bursts of kBurst saves on a fresh knowledge base of kDocuments.
Outcome RunBursts(Checkpoint when, std::string& failure) {
    Outcome out;
    const std::string path = BenchDir() + "/burst.kb";
    for (const char* suffix : {"", "-wal", "-shm"}) Utf8Remove(path + suffix);
    std::string err;
    auto kb = KnowledgeBase::create(path, "Bench", Owner(), err);
    if (!kb) {
        failure = err;
        return out;
    }
    std::vector<std::string> uuids(kDocuments), heads(kDocuments);
    for (int i = 0; i < kDocuments; ++i) {
        if (!kb->createDocument(Note(i, 0), uuids[i], err)) failure = err;
        heads[i] = kb->heads(uuids[i]).front();
    }
    // Both start from a file that holds everything.
    bool complete = false;
    kb->checkpointLog(complete, err);
    auto checkpoint = [&] {
        const auto start = Clock::now();
        if (!kb->checkpointLog(complete, err)) failure = err;
        out.checkpointMs.push_back(Ms(Clock::now() - start));
        out.checkpointTotalMs += out.checkpointMs.back();
    };
    int next = 0;
    const auto start = Clock::now();
    for (int burst = 0; burst < kBursts; ++burst) {
        for (int i = 0; i < kBurst; ++i, ++next) {
            const int at = (next * 97) % kDocuments;  // spread over the file
            std::string revision;
            if (!kb->saveDocument(heads[at], Note(at, next + 1), revision, err)) failure = err;
            heads[at] = revision;
            if (when == Checkpoint::afterEverySave) checkpoint();
        }
        if (when == Checkpoint::afterEveryBurst) checkpoint();
    }
    out.saveMs = Ms(Clock::now() - start);
    return out;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::map<std::string, double> results;

void BM_SaveBurstsWithAndWithoutTheIdleCheckpoint(benchmark::State& state) {
    for (auto _ : state) {
        std::map<Checkpoint, std::vector<double>> perSave, savesAlone;
        std::map<Checkpoint, std::vector<double>> checkpoints;
        std::string failure;
        const auto start = Clock::now();
        for (int round = 0; round < kRounds; ++round) {
            for (Checkpoint when : {Checkpoint::never, Checkpoint::afterEverySave, Checkpoint::afterEveryBurst}) {
                Outcome outcome = RunBursts(when, failure);
                perSave[when].push_back(outcome.saveMs / (kBurst * kBursts));
                savesAlone[when].push_back((outcome.saveMs - outcome.checkpointTotalMs) / (kBurst * kBursts));
                checkpoints[when].insert(checkpoints[when].end(), outcome.checkpointMs.begin(),
                                         outcome.checkpointMs.end());
            }
        }
        if (!failure.empty()) state.SkipWithError(failure.c_str());
        state.SetIterationTime(Ms(Clock::now() - start) / 1000);
        auto range = [](const std::vector<double>& v) {
            return std::pair(*std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()));
        };
        const char* names[] = {"never", "every_save", "every_burst"};
        int n = 0;
        for (Checkpoint when : {Checkpoint::never, Checkpoint::afterEverySave, Checkpoint::afterEveryBurst}) {
            const std::string name = names[n++];
            const auto [low, high] = range(perSave[when]);
            results[name + "_ms_per_save"] = Median(perSave[when]);
            results[name + "_low"] = low;
            results[name + "_high"] = high;
            results[name + "_saves_alone"] = Median(savesAlone[when]);
            state.counters[name + "_ms_per_save"] = Median(perSave[when]);
            if (!checkpoints[when].empty()) {
                results[name + "_checkpoint_median"] = Median(checkpoints[when]);
                results[name + "_checkpoint_max"] = range(checkpoints[when]).second;
                state.counters[name + "_checkpoint_median_ms"] = Median(checkpoints[when]);
                state.counters[name + "_checkpoint_max_ms"] = range(checkpoints[when]).second;
            }
        }
    }
}
BENCHMARK(BM_SaveBurstsWithAndWithoutTheIdleCheckpoint)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (results.empty()) return 0;
    auto line = [](const char* label, const std::string& name) {
        std::printf("  %-30s %.3f ms (%.3f-%.3f)", label, results[name + "_ms_per_save"], results[name + "_low"],
                    results[name + "_high"]);
        if (results.count(name + "_checkpoint_median"))
            std::printf(", the saves alone %.3f ms, a checkpoint %.3f ms (at most %.3f ms)",
                        results[name + "_saves_alone"], results[name + "_checkpoint_median"],
                        results[name + "_checkpoint_max"]);
        std::printf("\n");
    };
    std::printf("save bursts (%d x %d saves on %d documents, %d rounds; per save, median and range):\n", kBursts,
                kBurst, kDocuments, kRounds);
    line("without the idle checkpoint:", "never");
    line("checkpoint after every save:", "every_save");
    line("checkpoint after every burst:", "every_burst");
    return 0;
}
