// Speed of the application dialogs against the floor of the same work in the
// same run: refilling the replication log dialog with 2,000 lines (setEntries,
// then one drawn frame) against building the same 2,000 rows' strings and
// against a bare frame of the same window; refilling the knowledge-base
// chooser with 2,000 files against building their rows' strings.
//
// Runs under SDL's dummy driver with the software renderer unless DISPLAY
// names an X server.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_window.h"
#include "controls/tree_list.h"
#include "dialogs/kb_list_dialog.h"
#include "dialogs/replication_log_dialog.h"
#include "gui/engine.h"
#include "gui/retire.h"

namespace {

class DialogsBenchApp : public GuiEngine {
public:
    void onFrame(AppWindow*) override {}
    void onEvent(AppWindow*, GuiEvent&) override {}
};

constexpr int LogWidth = 1100, LogHeight = 520;
constexpr size_t LogLines = 2000;
constexpr int KbListWidth = 720, KbListHeight = 420;
constexpr size_t KbFiles = 2000;

struct DialogsBench {
    DialogsBenchApp app;
    AppWindow* window = nullptr;
    ReplicationLogDialog* dialog = nullptr;
    KbListDialog* kbList = nullptr;
    DialogsBench() {
        window = GuiEngine::createAppWindow(&app, "Messung", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, LogWidth,
                                            LogHeight, SDL_WINDOW_SHOWN, SDL_Color{200, 200, 200, 255});
        MainAppWindow = window;
        dialog = new ReplicationLogDialog(window, -1, 0, 0, LogWidth, LogHeight, SDL_Color{200, 200, 200, 255},
                                          "Replikationen, Server, Freigaben und Partner (replikation.log):");
        window->root->addChild(dialog);
        kbList = new KbListDialog(window, -1, 0, 0, KbListWidth, KbListHeight, SDL_Color{200, 200, 200, 255},
                                  "Datenbanken im Verzeichnis „Wissen“:", "Öffnen");
        window->root->addChild(kbList);
    }
};

DialogsBench& TheDialogsBench() {
    BenchChooseVideoDriver();
    static DialogsBench* bench = new DialogsBench();  // lives until the process ends
    return *bench;
}

// The last 2,000 lines of a busy log, as ReplicationLog::read gives them.
const std::vector<ReplicationLogEntry>& LogEntries() {
    static const std::vector<ReplicationLogEntry> entries = [] {
        const char* kinds[] = {"von Hand", "automatisch", "Partner", "Server", "Freigabe"};
        std::vector<ReplicationLogEntry> out;
        for (size_t i = 0; i < LogLines; ++i) {
            const std::string n = std::to_string(i);
            out.push_back({"17.12.2026 " + std::to_string(10 + i / 3600 % 10) + ":" + std::to_string(10 + i / 60 % 50) +
                               ":" + std::to_string(10 + i % 50) + "." + std::to_string(100 + i % 900),
                           kinds[i % 5],
                           "Replikation mit /home/anna/Wissen/notizen-" + n + ".kb: " + n +
                               " empfangen, 3 gesendet, 0 abgewiesen, 1 Konflikt (Änderungen übernommen)"});
        }
        return out;
    }();
    return entries;
}

void BM_ReplicationLogRefill(benchmark::State& state) {
    DialogsBench& b = TheDialogsBench();
    const auto& entries = LogEntries();
    SDL_Renderer* renderer = b.window->renderer;
    for (auto _ : state) {
        b.dialog->setEntries(entries);
        SDL_SetRenderDrawColor(renderer, 200, 200, 200, 255);
        SDL_RenderClear(renderer);
        b.dialog->render(renderer);
        SDL_RenderPresent(renderer);
        AfterPresentDestroyOld(renderer);
    }
}
BENCHMARK(BM_ReplicationLogRefill)->Unit(benchmark::kMillisecond);

// The refill alone, without drawing: clearing and adding the 2,000 items.
void BM_ReplicationLogSetEntries(benchmark::State& state) {
    DialogsBench& b = TheDialogsBench();
    const auto& entries = LogEntries();
    for (auto _ : state) {
        b.dialog->setEntries(entries);
        benchmark::DoNotOptimize(b.dialog->list->visibleOrder().data());
    }
}
BENCHMARK(BM_ReplicationLogSetEntries)->Unit(benchmark::kMillisecond);

// The floor: the same 2,000 rows' cells built as strings, newest first.
void BM_ReplicationLogRowsFloor(benchmark::State& state) {
    const auto& entries = LogEntries();
    for (auto _ : state) {
        std::vector<std::vector<std::string>> rows;
        rows.reserve(entries.size());
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) rows.push_back({it->time, it->kind, it->text});
        benchmark::DoNotOptimize(rows.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ReplicationLogRowsFloor)->Unit(benchmark::kMillisecond);

// A second floor: one bare frame of the same window (clear and present), what
// the renderer costs before anything is drawn.
void BM_DialogBareFrameFloor(benchmark::State& state) {
    DialogsBench& b = TheDialogsBench();
    SDL_Renderer* renderer = b.window->renderer;
    for (auto _ : state) {
        SDL_SetRenderDrawColor(renderer, 200, 200, 200, 255);
        SDL_RenderClear(renderer);
        SDL_RenderPresent(renderer);
        AfterPresentDestroyOld(renderer);
    }
}
BENCHMARK(BM_DialogBareFrameFloor)->Unit(benchmark::kMillisecond);

// A folder of 2,000 knowledge bases, every tenth encrypted and every
// seventh replicated over the network; the last one is open, so the chooser
// starts on the first row.
const std::vector<KbListDialog::Row>& KbRows() {
    static const std::vector<KbListDialog::Row> rows = [] {
        std::vector<KbListDialog::Row> out;
        for (size_t i = 0; i < KbFiles; ++i) {
            const std::string n = std::to_string(i);
            out.push_back({"Notizen " + n, i % 7 == 0, "notizen-" + n + (i % 10 == 0 ? ".kb (verschlüsselt)" : ".kb"),
                           i + 1 == KbFiles});
        }
        return out;
    }();
    return rows;
}

// Refilling the knowledge-base chooser: clearing, adding the 2,000 items and
// choosing the row it starts on.
void BM_KbListSetRows(benchmark::State& state) {
    DialogsBench& b = TheDialogsBench();
    const auto& rows = KbRows();
    for (auto _ : state) {
        b.kbList->setRows(rows);
        benchmark::DoNotOptimize(b.kbList->list->visibleOrder().data());
    }
}
BENCHMARK(BM_KbListSetRows)->Unit(benchmark::kMillisecond);

// Its floor: the same 2,000 rows' cells built as strings.
void BM_KbListRowsFloor(benchmark::State& state) {
    const auto& rows = KbRows();
    for (auto _ : state) {
        std::vector<std::vector<std::string>> cells;
        cells.reserve(rows.size());
        for (const KbListDialog::Row& row : rows) cells.push_back({row.name, row.netReplication ? "ja" : "", row.file});
        benchmark::DoNotOptimize(cells.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_KbListRowsFloor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
