// Speed of the window's design catalogue over 200 form designs: the first
// build of its three caches (every design loaded and parsed) against the
// floor of loading and parsing the same designs straight from the store, and
// the cached calls (what every list and navigation rebuild pays) against the
// floor of the three signature queries they cannot avoid.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "bench/bench_window.h"
#include "kbd/fields.h"
#include "mainwindow/main_window.h"
#include "tests/store/kb_test_access.h"
#include "tests/mainwindow/main_window_test_access.h"

using A = MainWindowTestAccess;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// One window over a knowledge base of 200 form designs, 50 of them with a
// unique field, and 1,000 plain documents; made once for all benchmarks.
MainWindow& CatalogueWindow() {
    // The first call builds everything and later calls return the same window. Its caches carry
    // over from one benchmark to the next, so each benchmark drops or fills them itself before it
    // measures.
    static std::unique_ptr<MainWindow> window;
    if (window) return *window;
    BenchChooseVideoDriver();
    std::filesystem::path folder = std::filesystem::temp_directory_path() / "tavri-bench-designs";
    // The folder name is fixed, so whatever an earlier run left there is removed before the
    // knowledge base is created.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    Identity identity;
    std::string err;
    if (!Identity::create("Messung", identity, err)) std::abort();
    std::unique_ptr<KnowledgeBase> kb =
        KnowledgeBase::create((folder / "designs.tavri").string(), "Designs", identity, err);
    if (!kb) std::abort();
    // BEGIN and the COMMIT below put all 1,200 createDocument calls into one transaction, which
    // spares the setup a commit per document.
    KnowledgeBaseTestAccess::exec(*kb, "BEGIN");
    for (int i = 0; i < 200; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Maske %03d", i);
        KbdDocument design;
        design.title = name;
        // Every fourth design gets the rule: i = 0, 4, ... 196, which makes 50. The text starts
        // with a comma because it is spliced in behind the type member, inside the object of the
        // field Nummer.
        std::string rule = i % 4 == 0 ? R"(,"rules":[{"unique":{}}])" : "";
        std::string definition = std::string(R"({"version":1,"name":")") + name +
                                 R"(","fields":[{"name":"Nummer","type":"text")" + rule +
                                 R"(},{"name":"Status","type":"text","choices":{"values":["offen","erledigt"]}},)"
                                 R"({"name":"Fällig","type":"date"}],"window_title":"{$Title}"})";
        KbdSetField(design, "$Design", "text", {"form"});
        KbdSetField(design, "$Definition", "text", {definition});
        std::string uuid;
        if (!kb->createDocument(design, uuid, err)) std::abort();
    }
    for (int i = 0; i < 1000; ++i) {
        KbdDocument document;
        document.title = "Dokument " + std::to_string(i);
        // The names run from Maske 100 to Maske 109, so ten designs are in use; 100, 104 and 108
        // of them carry the unique rule.
        KbdSetField(document, "$Form", "text", {"Maske " + std::to_string(100 + i % 10)});
        // Documents 900 to 999 repeat the numbers 0 to 99. As 900 is a multiple of 10, a repeat
        // also has the same form: documents 4 and 904 are both Maske 104 with number 4. That makes
        // 30 repeated pairs under a unique rule.
        KbdSetField(document, "Nummer", "text", {std::to_string(i % 900)});
        std::string uuid;
        if (!kb->createDocument(document, uuid, err)) std::abort();
    }
    KnowledgeBaseTestAccess::exec(*kb, "COMMIT");
    SDL_LogSetAllPriority(SDL_LOG_PRIORITY_WARN);  // the catalogue logs what it skips and finds
    window = std::make_unique<MainWindow>();
    A::useKnowledgeBase(*window, std::move(kb));
    return *window;
}

// Shared by the first two benchmarks as the measured work: it builds after forgetDesignCaches and
// otherwise reads what is cached.
void BuildCatalogue(MainWindow& window) {
    benchmark::DoNotOptimize(A::designs(window).designInfos().size());
    benchmark::DoNotOptimize(A::designs(window).loadForms().size());
    benchmark::DoNotOptimize(A::designs(window).loadViews().size());
}

void BM_DesignCatalogueFirstBuild(benchmark::State& state) {
    MainWindow& window = CatalogueWindow();
    KnowledgeBase& kb = *A::kb(window);
    double windowSeconds = 0, floorSeconds = 0;
    int n = 0;
    for (auto _ : state) {
        // Dropped before t0, so the clearing is not measured. Without it only the first of the ten
        // iterations would build anything.
        A::forgetDesignCaches(window);
        auto t0 = Clock::now();
        BuildCatalogue(window);
        auto t1 = Clock::now();
        // The floor: the designs listed, loaded and parsed once each.
        size_t parsed = 0;
        for (const KbDocumentInfo& row : kb.documents(KnowledgeBase::View::Designs)) {
            KbdDocument document;
            KbDocumentInfo info;
            std::string err;
            KbForm form;
            // Parsing runs only if the load succeeded. The definition is read without a check
            // because CatalogueWindow gives every design one.
            if (kb.loadDocument(row.uuid, document, info, err) &&
                KbFormParse(KbdFindField(document, "$Definition")->values[0].get<std::string>(), form, err))
                ++parsed;
        }
        benchmark::DoNotOptimize(parsed);
        auto t2 = Clock::now();
        // Only the catalogue's share becomes the iteration's time; the floor runs in the same
        // iteration and would otherwise be counted too. This needs UseManualTime at the
        // registration.
        state.SetIterationTime(Seconds(t0, t1));
        windowSeconds += Seconds(t0, t1);
        floorSeconds += Seconds(t1, t2);
        ++n;
    }
    state.counters["floor_ms"] = floorSeconds * 1000 / n;
    state.counters["catalogue/floor"] = windowSeconds / floorSeconds;
}
BENCHMARK(BM_DesignCatalogueFirstBuild)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_DesignCatalogueCached(benchmark::State& state) {
    MainWindow& window = CatalogueWindow();
    KnowledgeBase& kb = *A::kb(window);
    // Fills the caches before the loop, so that even the first measured pass finds them ready.
    BuildCatalogue(window);
    double windowSeconds = 0, floorSeconds = 0;
    int n = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        BuildCatalogue(window);
        auto t1 = Clock::now();
        // Three queries, one for each of the three calls in BuildCatalogue.
        for (int i = 0; i < 3; ++i) benchmark::DoNotOptimize(kb.designSignature().size());
        auto t2 = Clock::now();
        state.SetIterationTime(Seconds(t0, t1));
        windowSeconds += Seconds(t0, t1);
        floorSeconds += Seconds(t1, t2);
        ++n;
    }
    state.counters["floor_us"] = floorSeconds * 1e6 / n;
    state.counters["cached/floor"] = windowSeconds / floorSeconds;
}
BENCHMARK(BM_DesignCatalogueCached)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

void BM_DuplicateCheck(benchmark::State& state) {
    MainWindow& window = CatalogueWindow();
    // Built beforehand, so the first iteration does not also pay for loading and parsing the
    // designs.
    BuildCatalogue(window);
    for (auto _ : state) {
        // Each pass starts without earlier findings. The clearing falls inside the measured time,
        // as this benchmark sets no manual time.
        A::duplicates(window).clear();
        A::designs(window).checkDuplicates();
        benchmark::DoNotOptimize(A::duplicates(window).size());
    }
}
BENCHMARK(BM_DuplicateCheck)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
