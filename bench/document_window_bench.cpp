// Document windows in a knowledge base of 100,000 documents, 50,000 of them
// of the form "Auftrag" (a number in sequence per year, a customer that
// must be unique), against floors in the same run:
// - opening the window of a document with a 1 MB body to its first frame
//   (target 150 ms), against loading it and converting its body alone;
// - the first keystroke, which rebuilds the list once for the row's " *"
//   (target: the browsing rebuild, 200 ms), against that rebuild alone;
//   the later keystrokes, which rebuild nothing, at the 95th percentile
//   (target 16 ms), against the same keystrokes in the editor alone;
// - saving an order: the form's rules (target 20 ms), the refresh and the
//   rest (the store and the window), against KnowledgeBase::saveDocument
//   alone; and the rules and the next "Unbenannt N" against reading every
//   document as before.
//
// Runs under SDL's dummy driver with the software renderer unless DISPLAY
// names an X server (run it under tools/xvfb-run.sh for the GL renderer).
// TAVRI_BENCH_DOCUMENT_KB names a file that keeps the knowledge base between
// runs (built when missing).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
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
#include "editor/rich_text_editor.h"
#include "gui/retire.h"
#include "gui/window.h"
#include "kbd/fields.h"
#include "kbd/form_rules.h"
#include "mainwindow/main_window.h"
#include "richtext/kbd_conversion.h"
#include "store/knowledge_base.h"
#include "store/stmt.h"
#include "tests/mainwindow/main_window_test_access.h"
#include "tests/store/kb_test_access.h"

using A = MainWindowTestAccess;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

constexpr int kDocuments = 100000;
constexpr int kOrders = 50000;
const char* const kBigId = "b1000000-0000-4000-8000-000000000001";

const Identity& Owner() {
    static const Identity id = BenchOwner("TAVRI_BENCH_DOCUMENT_KB");
    return id;
}

std::string Words(std::mt19937& rng, int n) {
    static const char* const words[] = {"Knoten", "Replik", "Dokument", "Ansicht",  "Maske",    "über",      "Änderung",
                                        "und",    "der",    "Tabelle",  "Konflikt", "Signatur", "Schlüssel", "Feld"};
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? " " : "") + std::string(words[rng() % 14]);
    return out;
}

KbdField Field(const std::string& name, const std::string& type, const nlohmann::json& value) {
    KbdField field;
    field.name = name;
    field.type = type;
    field.values = {value};
    return field;
}

// About 1 MB of KBD text: paragraphs of mixed styles, headings between.
KbdDocument BigDocument() {
    std::mt19937 rng(19);
    KbdDocument document;
    document.title = "Großes Dokument";
    while (KbdWrite(document).size() < (1u << 20)) {
        for (int i = 0; i < 500; ++i) {
            KbdBlock block;
            if (i % 25 == 0) {
                block.kind = KbdBlock::Heading;
                block.level = 2;
            }
            for (int r = 0; r < 3; ++r) {
                KbdRun run;
                run.text = Words(rng, 6) + " ";
                run.bold = rng() % 4 == 0;
                run.italic = rng() % 6 == 0;
                block.runs.push_back(run);
            }
            document.body.push_back(std::move(block));
        }
    }
    return document;
}

const std::string& DocumentKb() {
    static std::string path = [] {
        const char* kept = std::getenv("TAVRI_BENCH_DOCUMENT_KB");
        const std::string file = kept && *kept ? std::string(kept) : BenchDir() + "/documents.kb";
        if (Utf8FileExists(file)) return file;
        std::string err;
        auto kb = KnowledgeBase::create(file, "Messung", Owner(), err);
        if (!kb) std::abort();
        std::mt19937 rng(20261218);
        Transaction t(TestDb(*kb));
        KbdDocument form;
        form.title = "Auftrag";
        form.fields = {
            Field("$Definition", "text",
                  R"({"version":1,"name":"Auftrag","window_title":"Auftrag {Nr}","fields":[)"
                  R"({"name":"Jahr","type":"number","show":"edit"},)"
                  R"({"name":"Kunde","type":"text","show":"edit","rules":[{"unique":{}}]},)"
                  R"({"name":"Nr","type":"number","show":"edit","rules":[{"sequence":{"per":["Jahr"]}}]}]})"),
            Field("$Design", "text", "form")};
        KnowledgeBaseTestAccess::insertRevision(*kb, Uuid::generate().toString(), {}, &form, std::string());
        KbdDocument big = BigDocument();
        KnowledgeBaseTestAccess::insertRevision(*kb, kBigId, {}, &big, std::string());
        for (int i = 0; i < kDocuments; ++i) {
            KbdDocument document;
            document.title = Words(rng, 3);
            KbdBlock paragraph;
            KbdRun run;
            run.text = Words(rng, 40);
            paragraph.runs.push_back(run);
            document.body.push_back(paragraph);
            if (i % 2 == 0) {
                const int order = i / 2;
                document.fields = {Field("$Form", "text", "Auftrag"), Field("Jahr", "number", 2000 + order % 25),
                                   Field("Kunde", "text", "Kunde " + std::to_string(order)),
                                   Field("Nr", "number", order / 25 + 1)};
            }
            KnowledgeBaseTestAccess::insertRevision(*kb, Uuid::generate().toString(), {}, &document, std::string());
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
        if (!A::files(*window).openKnowledgeBase(DocumentKb())) std::abort();
    }
    void frame() {
        GuiEngine::requestFrame();
        window->runPass();
    }
    void keystroke(AppWindow* into, const char* text) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = into->windowId;
        std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
        window->syntheticEvents.push_back(e);
        window->runPass();
    }
};

void BM_DocumentWindowOpenAndType(benchmark::State& state) {
    Window w;
    MainWindow& mw = *w.window;
    KnowledgeBase& kb = *A::kb(mw);
    DocumentWindows& documents = A::documents(mw);
    std::vector<double> open, openFloor, windowFloor, first, rebuild, later, laterFloor, frameFloor;
    int laterStatements = 0;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            auto t0 = Clock::now();
            KbdDocument document;
            KbDocumentInfo info;
            std::string err;
            kb.loadDocument(kBigId, document, info, err);
            benchmark::DoNotOptimize(RtFromKbd(document.body));
            openFloor.push_back(Ms(Clock::now() - t0));

            // A bare window of the same size to its first present.
            t0 = Clock::now();
            AppWindow* bare =
                GuiEngine::createAppWindow(&mw, "Messung", 80, 60, 900, 700, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE,
                                           SDL_Color{200, 200, 200, 255});
            SDL_RenderClear(bare->renderer);
            SDL_RenderPresent(bare->renderer);
            windowFloor.push_back(Ms(Clock::now() - t0));
            mw.destroyWindow(bare->windowId);

            t0 = Clock::now();
            documents.openWindow(kBigId, nullptr);
            w.frame();
            open.push_back(Ms(Clock::now() - t0));
            DocumentWindows::OpenDocument* doc = documents.openOf(A::list(mw).idOf(kBigId));
            if (!doc) {
                state.SkipWithError("not opened");
                return;
            }
            RichTextEditor* editor = doc->editor;
            editor->moveTo(RtPos{editor->doc.blocks.size() / 2, 3}, false);
            w.frame();

            t0 = Clock::now();
            A::refreshList(mw);
            rebuild.push_back(Ms(Clock::now() - t0));
            // A keystroke is one pass: the event and the frame it asked for.
            t0 = Clock::now();
            w.keystroke(doc->window, "x");
            first.push_back(Ms(Clock::now() - t0));

            int statements = 0;
            sqlite3_trace_v2(TestDb(kb), SQLITE_TRACE_STMT, CountStatement, &statements);
            for (int i = 0; i < 100; ++i) {
                t0 = Clock::now();
                w.keystroke(doc->window, i % 8 == 7 ? " " : "x");
                later.push_back(Ms(Clock::now() - t0));
            }
            sqlite3_trace_v2(TestDb(kb), 0, nullptr, nullptr);
            laterStatements += statements;
            // What any frame of the two windows costs.
            for (int i = 0; i < 30; ++i) {
                t0 = Clock::now();
                w.frame();
                frameFloor.push_back(Ms(Clock::now() - t0));
            }
            documents.dropChanges();
            documents.closeWindow(*doc, false);
            w.frame();
        }
        // The floor of a keystroke: the same document in the editor alone.
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 900, 700, 32, SDL_PIXELFORMAT_ARGB8888);
        SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
        {
            KbdDocument document;
            KbDocumentInfo info;
            std::string err;
            kb.loadDocument(kBigId, document, info, err);
            RichTextEditor editor(nullptr, 1, 0, 0, 900, 560);
            editor.setDocument(RtFromKbd(document.body));
            editor.moveTo(RtPos{editor.doc.blocks.size() / 2, 3}, false);
            for (int i = 0; i < 300; ++i) {
                auto t0 = Clock::now();
                editor.insertTyped(i % 8 == 7 ? " " : "x");
                SDL_RenderClear(renderer);
                editor.render(renderer);
                SDL_RenderPresent(renderer);
                AfterPresentDestroyOld(renderer);
                laterFloor.push_back(Ms(Clock::now() - t0));
            }
        }
        SDL_DestroyRenderer(renderer);
        SDL_FreeSurface(surface);
    }
    ReportMs(state, "open_first_frame", open);
    ReportMs(state, "floor_load_and_convert", openFloor);
    ReportMs(state, "floor_bare_window", windowFloor);
    ReportMs(state, "floor_frame_of_both_windows", frameFloor);
    ReportMs(state, "first_keystroke", first);
    ReportMs(state, "floor_list_rebuild", rebuild);
    ReportMs(state, "later_keystroke", later);
    ReportMs(state, "floor_editor_keystroke", laterFloor);
    state.counters["statements_in_later_keystrokes"] = laterStatements;
}
BENCHMARK(BM_DocumentWindowOpenAndType)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DocumentWindowSaveOrder(benchmark::State& state) {
    Window w;
    MainWindow& mw = *w.window;
    KnowledgeBase& kb = *A::kb(mw);
    DocumentWindows& documents = A::documents(mw);
    std::vector<KbForm> forms = A::designs(mw).loadForms();
    if (forms.empty()) {
        state.SkipWithError("no form");
        return;
    }
    const KbForm form = forms.front();
    // Some order in the middle of the list.
    std::string orderId;
    for (const DocumentListPane::Document& row : A::rows(mw))
        if (row.info.title.size() > 3 && orderId.empty()) {
            KbdDocument document;
            KbDocumentInfo info;
            std::string err;
            kb.loadDocument(row.info.uuid, document, info, err);
            if (KbdFindField(document, "Nr")) orderId = row.info.uuid;
        }
    std::vector<double> save, rules, rulesFullRead, rest, storeFloor, refreshAfterOrder, untitled, untitledFullRead;
    // The kept knowledge base holds the customers of earlier runs: a name
    // of this run's own, or every save after the first run is refused.
    const std::string customer = "Neu " + Uuid::generate().toString().substr(0, 8) + " ";
    for (auto _ : state) {
        for (int round = 0; round < 10; ++round) {
            documents.openWindow(orderId, nullptr);
            DocumentWindows::OpenDocument* doc = documents.openOf(A::list(mw).idOf(orderId));
            if (!doc) {
                state.SkipWithError("not opened");
                return;
            }
            // A new customer and year: the unique check and a new number.
            KbdDocument content = doc->document;
            KbdSetField(content, "Kunde", "text", {customer + std::to_string(round)});
            KbdSetField(content, "Jahr", "number", {3000 + round});
            std::string error;
            auto t0 = Clock::now();
            documents.applyRules(form, doc->documentId, doc->document, content, error);
            rules.push_back(Ms(Clock::now() - t0));
            // As before: every document of the form read for each save.
            t0 = Clock::now();
            KbDocumentValues values;
            KbOrderKeys created;
            kb.formFieldValues(KbFormNames(form), values, created);
            KbdDocument again = content;
            for (const KbFormField& field : form.fields)
                if (field.sequence)
                    benchmark::DoNotOptimize(
                        KbNextSequence(field, values, KbPerValues(again, field.sequence_per), doc->documentId));
                else if (field.unique)
                    benchmark::DoNotOptimize(KbValueTakenBy(field, values, "Neu", {}, doc->documentId));
            rulesFullRead.push_back(Ms(Clock::now() - t0));

            // The whole save from the window, then its parts.
            for (const DocumentWindows::OpenDocument::FormControl& control : doc->formControls)
                if (control.field.name == "Kunde") control.text->setText(customer + std::to_string(round));
            documents.markModified(*doc);
            t0 = Clock::now();
            documents.saveDocument(*doc);
            save.push_back(Ms(Clock::now() - t0));
            if (doc->modified) {
                state.SkipWithError("the save was refused");
                return;
            }

            KbdDocument stored;
            KbDocumentInfo info;
            std::string err, revision;
            kb.loadDocument(orderId, stored, info, err);
            stored.title += "!";
            t0 = Clock::now();
            kb.saveDocument(info.revision, stored, revision, err);
            storeFloor.push_back(Ms(Clock::now() - t0));
            // The list rebuilt after an order changed: it checks the form's
            // unique values again.
            t0 = Clock::now();
            A::refreshList(mw);
            refreshAfterOrder.push_back(Ms(Clock::now() - t0));
            documents.closeWindow(*doc, false);
            w.frame();

            t0 = Clock::now();
            benchmark::DoNotOptimize(documents.untitledTitle());
            untitled.push_back(Ms(Clock::now() - t0));
            t0 = Clock::now();
            uint64_t n = 0;
            std::set<uint64_t> taken;
            for (const KbDocumentInfo& d : kb.documents(KnowledgeBase::View::All))
                if (LiveDocuments::untitledNumberOf(d.title, n)) taken.insert(n);
            untitledFullRead.push_back(Ms(Clock::now() - t0));
        }
    }
    // The save's parts: its rules, the list rebuilt after an order changed
    // (measured alone after the store's save), and the rest (the store's
    // save and the window).
    for (size_t i = 0; i < save.size(); ++i) rest.push_back(save[i] - rules[i] - refreshAfterOrder[i]);
    ReportMs(state, "save_document", save);
    ReportMs(state, "save_rules", rules);
    ReportMs(state, "save_refresh", refreshAfterOrder);
    ReportMs(state, "save_store_and_window", rest);
    ReportMs(state, "floor_store_save", storeFloor);
    ReportMs(state, "rules_reading_every_order", rulesFullRead);
    ReportMs(state, "untitled_number", untitled);
    ReportMs(state, "untitled_reading_every_title", untitledFullRead);
}
BENCHMARK(BM_DocumentWindowSaveOrder)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
