// Dragging 1,000 list rows onto a folder of a knowledge base of 100,000
// documents in 1,000 folders, against its floor in the same run: the 1,000
// addToFolder calls alone (for a move, with a removeFromFolder each). The
// drop files each row and rebuilds the list once; measured with Ctrl held
// (the rows are added, as the floor adds them) and without (moved: also
// taken out of the folder shown), each from the drop to the rebuilt list.
//
// Runs under SDL's dummy driver with the software renderer unless DISPLAY
// names an X server.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "bench/bench_report.h"
#include "bench/bench_window.h"
#include "controls/status_bar.h"
#include "controls/tree_list.h"
#include "core/identity.h"
#include "core/uuid.h"
#include "gui/window.h"
#include "mainwindow/main_window.h"
#include "store/knowledge_base.h"
#include "store/stmt.h"
#include "tests/mainwindow/main_window_test_access.h"
#include "tests/store/kb_test_access.h"

using A = MainWindowTestAccess;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

constexpr int kDocuments = 100000;
constexpr int kFolders = 1000;
constexpr int kDragged = 1000;

const Identity& Owner() {
    static const Identity id = [] {
        Identity made;
        std::string err;
        if (!Identity::create("Bench", made, err)) std::abort();
        return made;
    }();
    return id;
}

// The folder "Ablage Quelle" holds the first kDragged documents; "Ablage Ziel" is empty;
// every second other document is filed in one of the other folders.
const std::string& DropKb() {
    static std::string path = [] {
        const std::string file = BenchDir() + "/drop.kb";
        std::string err, source, target;
        auto kb = KnowledgeBase::create(file, "Messung", Owner(), err);
        if (!kb) std::abort();
        Transaction t(TestDb(*kb));
        if (!kb->createFolder("Ablage Quelle", "", source, err) || !kb->createFolder("Ablage Ziel", "", target, err))
            std::abort();
        std::vector<std::string> folders;
        for (int i = 0; i < kFolders - 2; ++i) {
            std::string uuid;
            std::string parent = i < 100 ? std::string() : folders[static_cast<size_t>(i % 100)];
            if (!kb->createFolder("Ordner " + std::to_string(i), parent, uuid, err)) std::abort();
            folders.push_back(uuid);
        }
        for (int i = 0; i < kDocuments; ++i) {
            KbdDocument document;
            document.title = "Dokument " + std::to_string(i);
            KbdBlock paragraph;
            KbdRun run;
            run.text = "Text des Dokuments " + std::to_string(i);
            paragraph.runs.push_back(run);
            document.body.push_back(paragraph);
            const std::string uuid = Uuid::generate().toString();
            KnowledgeBaseTestAccess::insertRevision(*kb, uuid, {}, &document, std::string());
            const std::string& folder =
                i < kDragged ? source : folders[static_cast<size_t>(i % static_cast<int>(folders.size()))];
            if ((i < kDragged || i % 2 == 0) && !kb->addToFolder(folder, uuid, err)) std::abort();
        }
        t.commit();
        return file;
    }();
    return path;
}

std::string FolderNamed(MainWindow& w, const std::string& name) {
    for (const KbFolder& f : A::navigation(w).folders())
        if (f.name == name && f.parent.empty()) return f.uuid;
    return "";
}

void BM_DropRowsOnAFolder(benchmark::State& state) {
    BenchChooseVideoDriver();
    auto window = std::make_unique<MainWindow>();
    MainWindow& w = *window;
    w.useSettings(BenchDir() + "/tavri.ini");
    A::identity(w) = Owner();
    if (!A::files(w).openKnowledgeBase(DropKb())) {
        state.SkipWithError("not opened");
        return;
    }
    KnowledgeBase& kb = *A::kb(w);
    const std::string source = FolderNamed(w, "Ablage Quelle"), target = FolderNamed(w, "Ablage Ziel");
    GuiTreeListCtrl* tree = A::navigationTree(w);
    GuiTreeListCtrl* list = A::documentList(w);
    std::vector<double> added, moved, floor, moveFloor, rebuild;
    std::vector<std::string> ids;
    std::string status;
    auto showSource = [&] {
        A::navigation(w).selectFolder(source);
        list->selectAll(false);
    };
    // The drop as the toolkit delivers it: on the row of "Ablage Ziel".
    auto drop = [&](bool ctrl) {
        int row = -1;
        for (int i = 0; i < tree->itemCount(); ++i)
            if (A::navigation(w).folderOfNavigationItem(i) == target) row = i;
        MainAppWindow->root->dropX = tree->x + 20;
        MainAppWindow->root->dropY = tree->y + tree->headerHeight() + tree->rowOfItem(row) * tree->rowHeight + 2;
        SDL_SetModState(ctrl ? KMOD_LCTRL : KMOD_NONE);
        auto t0 = Clock::now();
        A::organiser(w).dropDragged(tree, list, list->getItem(0)->id);
        const double ms = Ms(Clock::now() - t0);
        SDL_SetModState(KMOD_NONE);
        status = A::statusBar(w)->getText(0);
        return ms;
    };
    // Back as it was, untimed: every dragged row in "Ablage Quelle" alone.
    auto reset = [&] {
        std::string err;
        for (const std::string& id : ids) {
            kb.removeFromFolder(target, id, err);
            kb.addToFolder(source, id, err);
        }
        A::refreshList(w);
    };
    for (auto _ : state) {
        for (int turn = 0; turn < 3; ++turn) {
            showSource();
            ids.clear();
            for (DocumentListPane::Document* row : A::list(w).selectedDocuments()) ids.push_back(row->info.uuid);
            std::string err;
            auto t0 = Clock::now();
            for (const std::string& id : ids) kb.addToFolder(target, id, err);
            floor.push_back(Ms(Clock::now() - t0));
            t0 = Clock::now();
            A::refreshList(w);
            rebuild.push_back(Ms(Clock::now() - t0));
            reset();
            // What a move writes: into the target, out of the folder shown.
            t0 = Clock::now();
            for (const std::string& id : ids) {
                kb.addToFolder(target, id, err);
                kb.removeFromFolder(source, id, err);
            }
            moveFloor.push_back(Ms(Clock::now() - t0));
            reset();

            showSource();
            added.push_back(drop(true));
            if (status != std::to_string(kDragged) + " Dokumente abgelegt in \"Ablage Ziel\"")
                state.SkipWithError("add");
            reset();

            showSource();
            moved.push_back(drop(false));
            if (status != std::to_string(kDragged) + " Dokumente verschoben nach \"Ablage Ziel\"")
                state.SkipWithError("move");
            if (kb.documentsInFolder(target).size() != static_cast<size_t>(kDragged) ||
                !kb.documentsInFolder(source).empty())
                state.SkipWithError("filings");
            reset();
        }
    }
    state.counters["rows"] = static_cast<double>(ids.size());
    ReportMs(state, "drop_added", added);
    ReportMs(state, "drop_moved", moved);
    ReportMs(state, "floor_add_to_folder_calls", floor);
    ReportMs(state, "floor_add_and_remove_calls", moveFloor);
    ReportMs(state, "one_list_rebuild", rebuild);
}
BENCHMARK(BM_DropRowsOnAFolder)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
