// User views over a knowledge base of 100,000 documents in 1,000 folders,
// with 20 views that select, categorise and sort, against the floor of the
// same run: one read of every field value (KnowledgeBase::allFieldValues)
// alone. Measured: the rebuild with a user view shown after a save (the
// counts of all 20 views and the fill of the shown one, 100,000 rows under
// their categories), and how often it read field values (those of every
// document, or those of the changed ones only).
//
// Runs under SDL's dummy driver with the software renderer unless DISPLAY
// names an X server. TAVRI_BENCH_VIEWS_KB names a file that keeps the
// knowledge base between runs (built when missing).
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "bench/bench_owner.h"
#include "bench/bench_report.h"
#include "bench/bench_window.h"
#include "controls/tree_list.h"
#include "core/files.h"
#include "core/identity.h"
#include "core/uuid.h"
#include "kbd/view_values.h"
#include "mainwindow/main_window.h"
#include "store/knowledge_base.h"
#include "store/stmt.h"
#include "tests/mainwindow/main_window_test_access.h"
#include "tests/store/kb_test_access.h"

using A = MainWindowTestAccess;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The CPU time of this thread: on a shared machine the wall clock also
// counts the other programs' turns.
double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

constexpr int kDocuments = 100000;
constexpr int kFolders = 1000;
constexpr int kViews = 20;

const Identity& Owner() {
    static const Identity id = BenchOwner("TAVRI_BENCH_VIEWS_KB");
    return id;
}

KbdField TextField(const std::string& name, const std::vector<nlohmann::json>& values) {
    KbdField field;
    field.name = name;
    field.type = "text";
    field.values = values;
    return field;
}

// View i: every fourth selects all documents, the others those not done;
// half are categorised by status, half by customer and status; each sorts
// by the number, every third one descending.
std::string ViewDefinition(int i) {
    std::string select = i % 4 == 0 ? "" : R"("select":{"field":"Status","ne":"erledigt"},)";
    std::string categorize = i % 2 == 0 ? R"(["Status"])" : R"(["Kunde","Status"])";
    std::string sort = i % 3 == 0 ? "descending" : "ascending";
    return R"({"version":1,"name":"Ansicht )" + std::to_string(i) + R"(",)" + select + R"("categorize":)" + categorize +
           R"(,"columns":[{"field":"$Title","title":"Titel"},{"field":"Nummer","sort":")" + sort +
           R"("},{"field":"Kunde"},{"field":"$Size","title":"Größe"},{"field":"$Changed","title":"Geändert"}]})";
}

const std::string& ViewsKb() {
    static std::string path = [] {
        const char* kept = std::getenv("TAVRI_BENCH_VIEWS_KB");
        const std::string file = kept && *kept ? std::string(kept) : BenchDir() + "/user_views.kb";
        if (Utf8FileExists(file)) return file;
        std::string err;
        auto kb = KnowledgeBase::create(file, "Ansichten", Owner(), err);
        if (!kb) std::abort();
        std::mt19937 rng(20261218);
        Transaction t(TestDb(*kb));
        for (int i = 0; i < kViews; ++i) {
            KbdDocument view;
            view.title = "Ansicht " + std::to_string(i);
            view.fields = {TextField("$Definition", {ViewDefinition(i)}), TextField("$Design", {"view"})};
            KnowledgeBaseTestAccess::insertRevision(*kb, Uuid::generate().toString(), {}, &view, std::string());
        }
        std::vector<std::string> folders;
        for (int i = 0; i < kFolders; ++i) {
            std::string uuid;
            std::string parent = i < 100 ? std::string() : folders[static_cast<size_t>(i % 100)];
            if (!kb->createFolder("Ordner " + std::to_string(i), parent, uuid, err)) std::abort();
            folders.push_back(uuid);
        }
        static const char* const states[] = {"offen", "in Arbeit", "warten", "erledigt"};
        std::uniform_int_distribution<int> number(1, 99999), customer(0, 49), state(0, 3);
        for (int i = 0; i < kDocuments; ++i) {
            KbdDocument document;
            document.title = "Dokument " + std::to_string(number(rng));
            KbdBlock paragraph;
            KbdRun run;
            run.text = std::string(static_cast<size_t>(20 + i % 200), 'x');
            paragraph.runs.push_back(run);
            document.body.push_back(paragraph);
            std::vector<nlohmann::json> status{states[state(rng)]};
            if (i % 10 == 0) status.push_back(states[state(rng)]);
            document.fields = {TextField("Kunde", {"Kunde " + std::to_string(customer(rng))}),
                               TextField("Nummer", {i % 7 == 0 ? "X" : std::to_string(number(rng))})};
            if (i % 25 != 0) document.fields.push_back(TextField("Status", status));
            const std::string uuid = Uuid::generate().toString();
            KnowledgeBaseTestAccess::insertRevision(*kb, uuid, {}, &document, std::string());
            if (i % 2 == 0 && !kb->addToFolder(folders[static_cast<size_t>(i % kFolders)], uuid, err)) std::abort();
        }
        t.commit();
        return file;
    }();
    return path;
}

void BM_UserViewRebuild(benchmark::State& state) {
    BenchChooseVideoDriver();
    auto window = std::make_unique<MainWindow>();
    MainWindow& mw = *window;
    mw.useSettings(BenchDir() + "/tavri.ini");
    A::identity(mw) = Owner();
    A::markReadDelay(mw) = 0;
    if (!A::files(mw).openKnowledgeBase(ViewsKb())) {
        state.SkipWithError("not opened");
        return;
    }
    KnowledgeBase& kb = *A::kb(mw);
    // The view of every document, by status, is shown: chosen in the
    // navigation as a click does, or the next rebuild shows all documents.
    GuiTreeListCtrl* tree = A::navigationTree(mw);
    for (int i = 0; i < tree->itemCount(); ++i)
        if (tree->getItem(i)->id == NavItem::FirstUserView) tree->setSelectedIndex(i, false);
    A::syncView(mw);
    if (A::navigationItem(mw) != NavItem::FirstUserView) {
        state.SkipWithError("the view is not shown");
        return;
    }
    std::vector<double> rebuild, floor, rebuildCpu, floorCpu;
    size_t reads = 0, changedReads = 0;
    const std::string id = kb.documents(KnowledgeBase::View::All)[500].uuid;
    for (auto _ : state) {
        for (int i = 0; i < 5; ++i) {
            // A save changes the file: both read every field value anew.
            KbdDocument document;
            KbDocumentInfo info;
            std::string err, revision;
            kb.loadDocument(id, document, info, err);
            document.title += "!";
            kb.saveDocument(info.revision, document, revision, err);
            auto t0 = Clock::now();
            double c0 = CpuMs();
            KbFieldValueTable values;
            benchmark::DoNotOptimize(kb.allFieldValues(values));
            floorCpu.push_back(CpuMs() - c0);
            floor.push_back(Ms(Clock::now() - t0));
            const size_t before = A::userViews(mw).valueReads();
            const size_t changedBefore = A::userViews(mw).changedValueReads();
            t0 = Clock::now();
            c0 = CpuMs();
            A::refreshList(mw);
            rebuildCpu.push_back(CpuMs() - c0);
            rebuild.push_back(Ms(Clock::now() - t0));
            reads = A::userViews(mw).valueReads() - before;
            changedReads = A::userViews(mw).changedValueReads() - changedBefore;
            if (A::navigationItem(mw) != NavItem::FirstUserView) {
                state.SkipWithError("the view is no longer shown");
                return;
            }
        }
    }
    ReportMs(state, "user_view_rebuild_after_save", rebuild);
    ReportMs(state, "floor_all_field_values", floor);
    ReportMs(state, "user_view_rebuild_cpu", rebuildCpu);
    ReportMs(state, "floor_all_field_values_cpu", floorCpu);
    state.counters["ratio"] = rebuild[rebuild.size() / 2] / floor[floor.size() / 2];
    state.counters["ratio_cpu"] = rebuildCpu[rebuildCpu.size() / 2] / floorCpu[floorCpu.size() / 2];
    state.counters["field_value_reads_per_rebuild"] = static_cast<double>(reads);
    // Of them, reads of the changed documents' values only.
    state.counters["changed_value_reads_per_rebuild"] = static_cast<double>(changedReads);
    state.counters["rows"] = A::documentList(mw)->itemCount();
    state.counters["views"] = static_cast<double>(A::designs(mw).loadViews().size());
}
BENCHMARK(BM_UserViewRebuild)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
