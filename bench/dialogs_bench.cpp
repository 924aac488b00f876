// Speed of the application dialogs against the floor of the same work in the
// same run: refilling the replication log dialog with 2,000 lines (setEntries,
// then one drawn frame) against building the same 2,000 rows' strings and
// against a bare frame of the same window.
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

struct DialogsBench {
    DialogsBenchApp app;
    AppWindow* window = nullptr;
    ReplicationLogDialog* dialog = nullptr;
    DialogsBench() {
        window = GuiEngine::createAppWindow(&app, "Messung", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, LogWidth,
                                            LogHeight, SDL_WINDOW_SHOWN, SDL_Color{200, 200, 200, 255});
        MainAppWindow = window;
        dialog = new ReplicationLogDialog(window, -1, 0, 0, LogWidth, LogHeight, SDL_Color{200, 200, 200, 255},
                                          "Replikationen, Server, Freigaben und Partner (replikation.log):");
        window->root->addChild(dialog);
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

}  // namespace

BENCHMARK_MAIN();
