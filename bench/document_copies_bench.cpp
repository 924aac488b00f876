// Copying 1,000 documents with a 100 KB image each in the document list and
// pasting them as new documents (target: within 2x of the floor, and one
// list rebuild for the paste), against the floor of the same run: 1,000
// KnowledgeBase::createDocument calls of the same documents.
//
// Runs under SDL's dummy driver with the software renderer unless DISPLAY
// names an X server.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "bench/bench_report.h"
#include "bench/bench_window.h"
#include "controls/status_bar.h"
#include "controls/tree_list.h"
#include "core/identity.h"
#include "kbd/media.h"
#include "mainwindow/main_window.h"
#include "store/knowledge_base.h"
#include "tests/mainwindow/main_window_test_access.h"

using A = MainWindowTestAccess;

namespace {

using Clock = std::chrono::steady_clock;

// Keeps fractions of a millisecond: 1,500 microseconds come out as 1.5.
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

constexpr int kDocuments = 1000;
constexpr size_t kImageBytes = 100 * 1024;

// Made on the first call and then kept, so the knowledge base is created and later opened by the
// window under one and the same identity.
const Identity& Owner() {
    static Identity id = [] {
        Identity made;
        std::string err;
        Identity::create("Bench", made, err);
        return made;
    }();
    return id;
}

// The window with its list rebuilds counted.
class CountingWindow : public MainWindow {
public:
    // Set to zero just before a paste and read right after it; rebuilds at other times are counted
    // too but never reported.
    int rebuilds = 0;

private:
    // Counts the call, then passes it on to refreshListOnly, so the measured paste still includes
    // the cost of the rebuild.
    void refreshList() override {
        ++rebuilds;
        A::refreshListOnly(*this);
    }
};

// A knowledge base of kDocuments documents that each show the same image.
std::string MakeKnowledgeBase(const std::string& name, std::vector<KbdDocument>& documents) {
    std::string path = BenchDir() + "/" + name + ".kb", err;
    auto kb = KnowledgeBase::create(path, name, Owner(), err);
    if (!kb) std::abort();
    // The fixed seed gives the same image bytes in every run, which keeps runs comparable.
    std::mt19937 rng(7);
    std::string image(kImageBytes, '\0');
    for (char& c : image) c = static_cast<char>(rng());
    std::string blob;
    // The image is stored once, before the loop; each document's image block refers to it through
    // blob.
    if (!kb->addBlob(image, blob, err)) std::abort();
    for (int i = 0; i < kDocuments; ++i) {
        KbdDocument document;
        document.title = "Dokument " + std::to_string(i);
        KbdBlock paragraph;
        KbdRun run;
        run.text = "Text von Dokument " + std::to_string(i);
        paragraph.runs.push_back(run);
        document.body = {paragraph, KbImageBlock(blob, "bild.png", "image/png")};
        std::string id;
        if (!kb->createDocument(document, id, err)) std::abort();
        // Kept for the caller, whose floor creates these same documents again.
        documents.push_back(document);
    }
    return path;
}

void BM_CopyAndPasteDocuments(benchmark::State& state) {
    BenchChooseVideoDriver();
    std::vector<KbdDocument> documents;
    const std::string path = MakeKnowledgeBase("kopien", documents);
    CountingWindow window;
    window.useSettings(BenchDir() + "/tavri.ini");
    A::identity(window) = Owner();
    if (!A::files(window).openKnowledgeBase(path)) std::abort();
    KnowledgeBase& kb = *A::kb(window);
    std::vector<double> copy, paste, floor;
    int pasteRebuilds = 0;
    for (auto _ : state) {
        // Every round leaves 2,000 more documents behind, 1,000 pasted and 1,000 from the floor,
        // so the rounds start with 1,000, 3,000 and 5,000.
        for (int round = 0; round < 3; ++round) {
            // The floor of the round before wrote straight to the knowledge base, so the list is
            // brought up to date here, outside the timed parts.
            A::refreshList(window);
            GuiTreeListCtrl* list = A::documentList(window);
            std::vector<int> rows;
            // Stops at kDocuments rows, because from the second round on the knowledge base holds
            // more than that.
            for (int i = 0; i < list->itemCount() && static_cast<int>(rows.size()) < kDocuments; ++i) rows.push_back(i);
            list->setSelection(rows, false);

            auto t0 = Clock::now();
            A::copies(window).copyDocuments();
            copy.push_back(Ms(Clock::now() - t0));

            window.rebuilds = 0;
            t0 = Clock::now();
            A::copies(window).pasteDocuments();
            paste.push_back(Ms(Clock::now() - t0));
            pasteRebuilds = window.rebuilds;
            // The text must name exactly 1,000 copies; otherwise the run ends before any time is
            // reported.
            if (A::statusBar(window)->getText(0) != std::to_string(kDocuments) + " Kopien angelegt") {
                state.SkipWithError("nothing pasted (no clipboard without an X server)");
                return;
            }

            t0 = Clock::now();
            for (const KbdDocument& document : documents) {
                std::string id, err;
                if (!kb.createDocument(document, id, err)) std::abort();
            }
            floor.push_back(Ms(Clock::now() - t0));
        }
    }
    ReportMs(state, "copy", copy);
    ReportMs(state, "paste", paste);
    ReportMs(state, "floor_create_documents", floor);
    // The count of the last round only, since each round overwrites it.
    state.counters["list_rebuilds_in_paste"] = pasteRebuilds;
}
// One iteration is enough, as the loop body repeats its work three times and takes its own times.
BENCHMARK(BM_CopyAndPasteDocuments)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
