// Knowledge bases shaped by outside data against a plain one of the same
// count, side by side in one run: each made by the manifest import and then
// opened in the window. Many folders (10,000 documents in 2,500 folders), a
// deep chain of folders (30,000 documents and a chain of 30,000 folders, the
// deepest holding one of them) and a long chain of responses (5,000
// documents, each answering the one before), each against the same
// documents without folders or responses, each import three times in turn.
// "import_x" is the shaped import's median time over the plain one's;
// "open_extra_ms" what opening the shaped one costs more.
//
// Runs under SDL's dummy driver with the software renderer unless DISPLAY
// names an X server.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <time.h>
#include <vector>

#include "bench/bench_window.h"
#include "mainwindow/main_window.h"
#include "replication/import_manifest.h"
#include "tests/mainwindow/main_window_test_access.h"

using A = MainWindowTestAccess;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

enum Shape { ManyFolders = 0, DeepFolders = 1, ResponseChain = 2 };

struct ShapeSize {
    const char* name;
    int documents;
};
constexpr ShapeSize kShapes[] = {{"many_folders", 10000}, {"deep_folders", 30000}, {"response_chain", 5000}};

std::string DocumentUuid(int i) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", i);
    return text;
}

// The manifest of `documents` documents, shaped or plain.
std::string Manifest(Shape shape, int documents, bool shaped) {
    std::string out = R"({"format": "Tavri-Import", "version": 1, "folders": [)";
    if (shaped && shape == DeepFolders) {
        out += "[";
        for (int level = 0; level < documents; ++level) out += level ? ",\"o\"" : "\"o\"";
        out += "]";
    }
    out += "], \"documents\": [";
    for (int i = 0; i < documents; ++i) {
        if (i) out += ",";
        out += R"({"uuid": ")" + DocumentUuid(i) + R"(", "created_at": "2024-03-04T08:15:00.000Z", )";
        if (shaped && shape == ManyFolders) {
            const int folder = i % (documents / 4);
            out += R"("folders": [["Bereich )" + std::to_string(folder % 50) + R"(", "Ordner )" +
                   std::to_string(folder) + "\"]], ";
        } else if (shaped && shape == DeepFolders && i == documents - 1) {
            out += R"("folders": [[)";
            for (int level = 0; level < documents; ++level) out += level ? ",\"o\"" : "\"o\"";
            out += "]], ";
        }
        out += R"("kbd": {"format": "KBD", "version": 1, "title": "Dokument )" + std::to_string(i) +
               R"(", "body": [{"type": "paragraph", "runs": [{"type": "text", "text": "Ein kurzer Absatz."}]}])";
        if (shaped && shape == ResponseChain && i > 0)
            out += R"(, "fields": {"$Ref": {"type": "text", "values": [")" + DocumentUuid(i - 1) + "\"]}}";
        out += "}}";
    }
    out += "]}";
    return out;
}

struct BenchFolder {
    std::string path;
    BenchFolder() {
        path = (std::filesystem::temp_directory_path() / ("tavri-shapes-bench-" + std::to_string(::getpid()))).string();
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path + "/kbs");
    }
    ~BenchFolder() { std::filesystem::remove_all(path); }
};

Identity BenchIdentity() {
    Identity identity;
    std::string reason;
    Identity::create("Messung", identity, reason);
    return identity;
}

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Imports the manifest into kbs/<name>.kb; the seconds it took, and in
// `writerCpu` the processor seconds of the one writer (this thread): on a
// busy machine the figure that shows what the import costs.
double Import(const BenchFolder& folder, const std::string& name, const std::string& manifest, const Identity& identity,
              benchmark::State& state, double& writerCpu) {
    const std::string manifestPath = folder.path + "/" + name + ".json";
    FILE* f = std::fopen(manifestPath.c_str(), "w");
    std::fwrite(manifest.data(), 1, manifest.size(), f);
    std::fclose(f);
    const std::string target = folder.path + "/kbs/" + name + ".kb";
    std::filesystem::remove(target);
    KbImportResult result;
    std::string err;
    const double cpu0 = ThreadCpuSeconds();
    const auto t0 = Clock::now();
    const bool ok = KbImportManifest(manifestPath, target, identity, result, err, nullptr);
    const auto t1 = Clock::now();
    writerCpu = ThreadCpuSeconds() - cpu0;
    if (!ok) state.SkipWithError(err.c_str());
    return Seconds(t0, t1);
}

// Opens the knowledge base in the window until the first pass is done; the
// seconds it took.
double Open(MainWindow& window, const std::string& path) {
    const auto t0 = Clock::now();
    A::files(window).openKnowledgeBase(path);
    window.runPass();
    const auto t1 = Clock::now();
    A::closeKnowledgeBase(window);
    return Seconds(t0, t1);
}

void BM_ShapedAgainstPlain(benchmark::State& state) {
    BenchChooseVideoDriver();
    const Shape shape = static_cast<Shape>(state.range(0));
    const ShapeSize& size = kShapes[shape];
    BenchFolder folder;
    Identity identity = BenchIdentity();
    KnowledgeBase::rememberKey(identity);
    const std::string plainManifest = Manifest(shape, size.documents, false);
    const std::string shapedManifest = Manifest(shape, size.documents, true);

    const std::string ini = folder.path + "/tavri.ini";
    FILE* f = std::fopen(ini.c_str(), "w");
    std::fputs("[KnowledgeBase]\nFolder=kbs\n", f);
    std::fclose(f);
    auto window = std::make_unique<MainWindow>();
    window->useSettings(ini);
    A::identity(*window) = identity;
    for (int i = 0; i < 20; ++i) window->runPass();

    double importPlain = 0, importShaped = 0, openPlain = 0, openShaped = 0, writerPlain = 0, writerShaped = 0;
    double ratioLow = 0, ratioHigh = 0;
    for (auto _ : state) {
        // Three imports of each in turn, the median of each: a change of the
        // shared machine's load falls on both.
        std::vector<double> plain, shaped, plainCpu(3), shapedCpu(3);
        for (int round = 0; round < 3; ++round) {
            plain.push_back(Import(folder, "plain", plainManifest, identity, state, plainCpu[round]));
            shaped.push_back(Import(folder, "shaped", shapedManifest, identity, state, shapedCpu[round]));
            // The ratio of each round: how far the shape's cost swings.
            const double ratio = shaped.back() / plain.back();
            ratioLow = round == 0 ? ratio : std::min(ratioLow, ratio);
            ratioHigh = round == 0 ? ratio : std::max(ratioHigh, ratio);
        }
        for (std::vector<double>* v : {&plain, &shaped, &plainCpu, &shapedCpu}) std::sort(v->begin(), v->end());
        importPlain = plain[1];
        importShaped = shaped[1];
        writerPlain = plainCpu[1];
        writerShaped = shapedCpu[1];
        // Each opened twice in turn: the second figures, with the file in the cache.
        for (int round = 0; round < 2; ++round) {
            openPlain = Open(*window, folder.path + "/kbs/plain.kb");
            openShaped = Open(*window, folder.path + "/kbs/shaped.kb");
        }
        state.SetIterationTime(importShaped);
    }
    state.SetLabel(size.name);
    state.counters["documents"] = size.documents;
    state.counters["import_plain_s"] = importPlain;
    state.counters["import_shaped_s"] = importShaped;
    state.counters["import_x"] = importShaped / importPlain;
    state.counters["import_x_min"] = ratioLow;
    state.counters["import_x_max"] = ratioHigh;
    state.counters["writer_cpu_plain_s"] = writerPlain;
    state.counters["writer_cpu_shaped_s"] = writerShaped;
    state.counters["writer_cpu_x"] = writerShaped / writerPlain;
    state.counters["open_plain_ms"] = openPlain * 1000;
    state.counters["open_shaped_ms"] = openShaped * 1000;
    state.counters["open_extra_ms"] = (openShaped - openPlain) * 1000;
}
BENCHMARK(BM_ShapedAgainstPlain)
    ->Arg(ManyFolders)
    ->Arg(DeepFolders)
    ->Arg(ResponseChain)
    ->ArgName("shape")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
