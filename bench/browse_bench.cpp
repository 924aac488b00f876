// Browsing a knowledge base of 100,000 documents in 1,000 folders, with
// forms whose fields must be unique, against floors in the same run: the
// store's list of all documents and its full-text search alone, and the
// frame of an empty list. Measured: start to the first drawn list, the list
// of "Alle Dokumente" and of a folder, the rebuild after a save (with the
// store statements it runs), scrolling frames, and searches of one and two
// words.
//
// Runs under SDL's dummy driver with the software renderer unless DISPLAY
// names an X server (run it under tools/xvfb-run.sh for the GL renderer).
// TAVRI_BENCH_BROWSE_KB names a file that keeps the knowledge base between
// runs (built when missing).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "bench/bench_owner.h"
#include "bench/bench_report.h"
#include "bench/bench_window.h"
#include "controls/text_ctrl.h"
#include "controls/tree_list.h"
#include "core/files.h"
#include "core/identity.h"
#include "core/uuid.h"
#include "gui/window.h"
#include "mainwindow/main_window.h"
#include "store/knowledge_base.h"
#include "store/stmt.h"
#include "tests/store/kb_test_access.h"
#include "tests/mainwindow/main_window_test_access.h"

using A = MainWindowTestAccess;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

constexpr int kDocuments = 100000;
constexpr int kFolders = 1000;

const Identity& Owner() {
    static const Identity id = BenchOwner("TAVRI_BENCH_BROWSE_KB");
    return id;
}

// Syllables make words that the full-text index splits as a user's text.
std::string Word(std::mt19937& rng) {
    static const char* const syllables[] = {"an",  "ge",  "bot", "ma",   "ler", "dach", "fen", "ster", "kor",
                                            "rek", "tur", "pla", "nung", "bau", "stel", "le",  "rech", "aus"};
    std::uniform_int_distribution<int> pick(0, 17), count(2, 4);
    std::string word;
    for (int n = count(rng); n > 0; --n) word += syllables[pick(rng)];
    return word;
}

std::string Words(std::mt19937& rng, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? " " : "") + Word(rng);
    return out;
}

KbdField TextField(const std::string& name, const std::string& value) {
    KbdField field;
    field.name = name;
    field.type = "text";
    field.values = {value};
    return field;
}

// Every 20th document is a ticket of the form "Ticket" whose number must
// be unique (every 50th number is given twice); every 100th answers the
// document before it; every second is filed in one of the folders.
const std::string& BrowseKb() {
    static std::string path = [] {
        const char* kept = std::getenv("TAVRI_BENCH_BROWSE_KB");
        const std::string file = kept && *kept ? std::string(kept) : BenchDir() + "/browse.kb";
        if (Utf8FileExists(file)) return file;
        std::string err;
        auto kb = KnowledgeBase::create(file, "Messung", Owner(), err);
        if (!kb) std::abort();
        std::mt19937 rng(20261217);
        Transaction t(TestDb(*kb));
        KbdDocument form;
        form.title = "Ticket";
        form.fields = {TextField("$Definition", R"({"version":1,"name":"Ticket","fields":[)"
                                                R"({"name":"Nummer","type":"text","rules":[{"unique":{}}]}]})"),
                       TextField("$Design", "form")};
        KnowledgeBaseTestAccess::insertRevision(*kb, Uuid::generate().toString(), {}, &form, std::string());
        std::vector<std::string> folders;
        for (int i = 0; i < kFolders; ++i) {
            std::string uuid;
            std::string parent = i < 100 ? std::string() : folders[static_cast<size_t>(i % 100)];
            if (!kb->createFolder("Ordner " + std::to_string(i), parent, uuid, err)) std::abort();
            folders.push_back(uuid);
        }
        std::string previous;
        for (int i = 0; i < kDocuments; ++i) {
            KbdDocument document;
            document.title = Words(rng, 3);
            KbdBlock paragraph;
            KbdRun run;
            run.text = Words(rng, 60);
            paragraph.runs.push_back(run);
            document.body.push_back(paragraph);
            if (i % 4 == 0) document.tags = {{"Projekt", Word(rng)}};
            if (i % 20 == 0)
                document.fields = {TextField("$Form", "Ticket"),
                                   TextField("Nummer", "T-" + std::to_string(i % 1000 == 0 ? 0 : i))};
            if (i % 100 == 99) document.fields.push_back(TextField("$Ref", previous));
            std::sort(document.fields.begin(), document.fields.end(),
                      [](const KbdField& a, const KbdField& b) { return a.name < b.name; });
            const std::string uuid = Uuid::generate().toString();
            KnowledgeBaseTestAccess::insertRevision(*kb, uuid, {}, &document, std::string());
            if (i % 2 == 0 && !kb->addToFolder(folders[static_cast<size_t>(i % kFolders)], uuid, err)) std::abort();
            previous = uuid;
        }
        t.commit();
        return file;
    }();
    return path;
}

struct Window {
    std::unique_ptr<MainWindow> window;
    Window() {
        BenchChooseVideoDriver();
        window = std::make_unique<MainWindow>();
        window->useSettings(BenchDir() + "/tavri.ini");
        A::identity(*window) = Owner();
        A::markReadDelay(*window) = 0;
    }
    void frame() {
        GuiEngine::requestFrame();
        window->runPass();
    }
};

void BM_BrowseStartToFirstList(benchmark::State& state) {
    const std::string& path = BrowseKb();
    for (auto _ : state) {
        auto start = Clock::now();
        Window w;
        if (!A::files(*w.window).openKnowledgeBase(path)) state.SkipWithError("not opened");
        w.frame();
        double ms = Ms(Clock::now() - start);
        state.SetIterationTime(ms / 1000);
        state.counters["rows"] = A::documentList(*w.window)->itemCount();
        state.counters["first_list_ms"] = ms;
    }
}
BENCHMARK(BM_BrowseStartToFirstList)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BrowseRebuilds(benchmark::State& state) {
    Window w;
    MainWindow& mw = *w.window;
    if (!A::files(mw).openKnowledgeBase(BrowseKb())) {
        state.SkipWithError("not opened");
        return;
    }
    KnowledgeBase& kb = *A::kb(mw);
    std::vector<double> all, allFloor, folder, afterSave, afterSaveDrawn, saveFloor, emptyFrame, scroll;
    int statements = 0;
    for (auto _ : state) {
        for (int i = 0; i < 5; ++i) {
            auto t0 = Clock::now();
            benchmark::DoNotOptimize(kb.documents(KnowledgeBase::View::All));
            allFloor.push_back(Ms(Clock::now() - t0));
            t0 = Clock::now();
            A::navigationItem(mw) = 1;
            A::refreshList(mw);
            all.push_back(Ms(Clock::now() - t0));
        }
        const std::string folderId = A::navigation(mw).folders()[static_cast<size_t>(kFolders / 2)].uuid;
        for (int i = 0; i < 5; ++i) {
            auto t0 = Clock::now();
            A::navigation(mw).selectFolder(folderId);
            folder.push_back(Ms(Clock::now() - t0));
        }
        A::navigation(mw).showAllView();
        // A save changes the file: the store's list of all documents is
        // read anew, both by the floor and by the rebuild.
        for (int i = 0; i < 5; ++i) {
            const std::string id = A::rows(mw)[static_cast<size_t>(1000 + i)].info.uuid;
            for (int turn = 0; turn < 2; ++turn) {
                KbdDocument document;
                KbDocumentInfo info;
                std::string err, revision;
                kb.loadDocument(id, document, info, err);
                document.title += "!";
                kb.saveDocument(info.revision, document, revision, err);
                auto t0 = Clock::now();
                if (turn == 0) {
                    benchmark::DoNotOptimize(kb.documents(KnowledgeBase::View::All));
                    saveFloor.push_back(Ms(Clock::now() - t0));
                } else {
                    statements = 0;
                    sqlite3_trace_v2(TestDb(kb), SQLITE_TRACE_STMT, CountStatement, &statements);
                    A::refreshList(mw);
                    afterSave.push_back(Ms(Clock::now() - t0));
                    sqlite3_trace_v2(TestDb(kb), 0, nullptr, nullptr);
                    // What the user waits for: the rebuild and its first frame.
                    w.frame();
                    afterSaveDrawn.push_back(Ms(Clock::now() - t0));
                }
            }
        }
        // Scrolling: a wheel step down per frame over the list of all rows.
        GuiTreeListCtrl* list = A::documentList(mw);
        w.frame();
        for (int i = 0; i < 60; ++i) {
            SDL_Event wheel{};
            wheel.type = SDL_MOUSEWHEEL;
            wheel.wheel.windowID = MainAppWindow->windowId;
            wheel.wheel.y = -3;
            wheel.wheel.mouseX = list->x + list->w / 2;
            wheel.wheel.mouseY = list->y + list->h / 2;
            auto t0 = Clock::now();
            mw.syntheticEvents.push_back(wheel);
            mw.runPass();
            scroll.push_back(Ms(Clock::now() - t0));
        }
        state.counters["scrolled_px"] = list->scrollY;
    }
    {
        // The floor of a frame: the same window without a knowledge base.
        Window empty;
        empty.frame();
        for (int i = 0; i < 60; ++i) {
            auto t0 = Clock::now();
            empty.frame();
            emptyFrame.push_back(Ms(Clock::now() - t0));
        }
    }
    ReportMs(state, "all_documents_list", all);
    ReportMs(state, "floor_documents_all", allFloor);
    ReportMs(state, "folder_list", folder);
    ReportMs(state, "rebuild_after_save", afterSave);
    ReportMs(state, "rebuild_after_save_drawn", afterSaveDrawn);
    ReportMs(state, "floor_documents_all_after_save", saveFloor);
    ReportMs(state, "scroll_frame", scroll);
    ReportMs(state, "floor_empty_list_frame", emptyFrame);
    state.counters["statements_per_rebuild"] = statements;
    state.counters["folders"] = static_cast<double>(A::navigation(mw).folders().size());
}
BENCHMARK(BM_BrowseRebuilds)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_BrowseSearch(benchmark::State& state) {
    Window w;
    MainWindow& mw = *w.window;
    if (!A::files(mw).openKnowledgeBase(BrowseKb())) {
        state.SkipWithError("not opened");
        return;
    }
    std::mt19937 rng(7);
    std::vector<double> one, two, oneFloor, twoFloor;
    A::search(mw).showSearch(true);
    for (auto _ : state) {
        for (int i = 0; i < 20; ++i) {
            for (int words = 1; words <= 2; ++words) {
                std::string query = Word(rng);
                if (words == 2) query += " " + Word(rng);
                auto t0 = Clock::now();
                benchmark::DoNotOptimize(A::kb(mw)->search(query));
                (words == 1 ? oneFloor : twoFloor).push_back(Ms(Clock::now() - t0));
                A::search(mw).field()->setValueText(query);
                t0 = Clock::now();
                A::search(mw).runSearch();
                (words == 1 ? one : two).push_back(Ms(Clock::now() - t0));
            }
        }
    }
    ReportMs(state, "search_one_word", one);
    ReportMs(state, "floor_store_search_one_word", oneFloor);
    ReportMs(state, "search_two_words", two);
    ReportMs(state, "floor_store_search_two_words", twoFloor);
}
BENCHMARK(BM_BrowseSearch)->Iterations(1)->Unit(benchmark::kMillisecond);

// What bench/outside.py times from outside, in the process: the first
// search of a fresh window, a word nearly every document holds, to its
// frame, then nine more; CPU time of the whole process (the store reads in
// several threads), which the machine's load leaves alone.
void BM_BrowseFirstSearch(benchmark::State& state) {
    auto cpuMs = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    };
    const char* const words[] = {"dach", "anbot", "ma", "fenster", "bau", "kor", "lerle", "an", "stel", "rech"};
    std::vector<double> first, firstCpu, later, laterCpu;
    for (auto _ : state) {
        Window w;
        MainWindow& mw = *w.window;
        if (!A::files(mw).openKnowledgeBase(BrowseKb())) {
            state.SkipWithError("not opened");
            return;
        }
        w.frame();
        A::search(mw).showSearch(true);
        w.frame();
        for (const char* word : words) {
            A::search(mw).field()->setValueText(word);
            const auto t0 = Clock::now();
            const double c0 = cpuMs();
            A::search(mw).runSearch();
            w.frame();
            const bool isFirst = word == words[0];
            (isFirst ? first : later).push_back(Ms(Clock::now() - t0));
            (isFirst ? firstCpu : laterCpu).push_back(cpuMs() - c0);
            if (isFirst) state.counters["first_search_rows"] = A::documentList(mw)->itemCount();
        }
    }
    ReportMs(state, "first_search", first);
    ReportMs(state, "first_search_cpu", firstCpu);
    ReportMs(state, "later_search", later);
    ReportMs(state, "later_search_cpu", laterCpu);
}
BENCHMARK(BM_BrowseFirstSearch)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
