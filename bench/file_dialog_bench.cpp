// Speed of the file dialog on a folder of 50,000 entries against the floor
// of the same work in the same run: opening it (listing, status of what the
// directory reading leaves open, sorting, filling both lists, first frame)
// against a bare directory_iterator walk and byte sort of the same names,
// and one wheel step in that listing (event plus redrawn frame).
//
// Runs under SDL's dummy driver with the software renderer unless DISPLAY
// names an X server (run it under tools/xvfb-run.sh for the GL renderer).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_window.h"
#include "controls/file_dialog.h"
#include "controls/list_ctrl.h"
#include "gui/engine.h"
#include "gui/translation.h"
#include "gui/window.h"

namespace fs = std::filesystem;

namespace {

constexpr int Entries = 50000;

void ChooseDriver() {
    BenchChooseVideoDriver();
    GuiSetLanguage("de");
}

// A folder of 50k entries: one folder in fifty, files with mixed case and
// extensions, made once per process and removed at its end.
const std::string& BigFolder() {
    static std::string folder;
    if (!folder.empty()) return folder;
    std::string templ = (fs::temp_directory_path() / "tavri-filedlg-XXXXXX").string();
    if (!mkdtemp(templ.data())) std::abort();
    folder = templ;
    const char* exts[] = {".txt", ".PNG", ".kbd", ".jpg", ""};
    char name[64];
    for (int i = 0; i < Entries; ++i) {
        if (i % 50 == 0) {
            std::snprintf(name, sizeof name, "/Ordner %05d", (i * 7919) % Entries);
            fs::create_directory(folder + name);
        } else {
            std::snprintf(name, sizeof name, "/%s%05d%s", i % 3 ? "datei" : "Bild", (i * 7919) % Entries, exts[i % 5]);
            std::ofstream(folder + name);
        }
    }
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(folder, ec);
    });
    return folder;
}

class BenchApp : public GuiEngine {
public:
    void onFrame(AppWindow*) override {}
    void onEvent(AppWindow* window, GuiEvent& event) override {
        if (event.kind == GuiEventKind::Command) {
            if (event.command == DialogClosedCommand) destroyRequests.push_back(static_cast<unsigned>(event.windowId));
            return;
        }
        if (routeWhileModal(window, event)) return;
        if (window && window->root && event.sdl) window->root->handleEvent(event);
    }
};

BenchApp& App() {
    static BenchApp* app = [] {
        ChooseDriver();
        auto* a = new BenchApp;
        MainAppWindow = GuiEngine::createAppWindow(a, "Messung", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 800,
                                                   600, SDL_WINDOW_SHOWN, SDL_Color{200, 200, 200, 255});
        return a;
    }();
    return *app;
}

GuiFileDialog* Open(const std::string& dir) {
    return static_cast<GuiFileDialog*>(App().openDialogWindow("Öffnen", 640, 460, [&](AppWindow* window) {
        return new GuiOpenFileDialog(window, -1, 0, 0, 640, 460, SDL_Color{200, 200, 200, 255}, dir, {});
    }));
}

void Frame(GuiFileDialog* dialog) {
    SDL_Renderer* r = dialog->owner->renderer;
    dialog->render(r);
    SDL_RenderPresent(r);
}

void Close(GuiFileDialog* dialog) {
    dialog->onCancel();
    App().processDestroyRequests();
}

void BM_FileDialogOpen(benchmark::State& state) {
    const std::string& dir = BigFolder();
    App();
    size_t rows = 0;
    for (auto _ : state) {
        GuiFileDialog* dialog = Open(dir);
        Frame(dialog);
        rows = dialog->fileList->items.size();
        state.PauseTiming();
        Close(dialog);
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_FileDialogOpen)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_FileDialogOpenFloor(benchmark::State& state) {
    const std::string& dir = BigFolder();
    size_t names = 0;
    for (auto _ : state) {
        std::vector<std::string> all;
        for (const fs::directory_entry& e : fs::directory_iterator(dir)) all.push_back(e.path().filename().string());
        std::sort(all.begin(), all.end());
        names = all.size();
        benchmark::DoNotOptimize(all.data());
    }
    state.counters["rows"] = static_cast<double>(names);
}
BENCHMARK(BM_FileDialogOpenFloor)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// One wheel notch over the listing, then the frame that shows it; the floor
// is the frame alone with nothing changed.
void WheelOrFrame(benchmark::State& state, bool wheel) {
    const std::string& dir = BigFolder();
    GuiFileDialog* dialog = Open(dir);
    Frame(dialog);
    GuiListCtrl* list = dialog->fileList;
    const int px = list->x + 40, py = list->y + 40;
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = dialog->owner->windowId;
    motion.motion.x = px;
    motion.motion.y = py;
    GuiEvent move;
    move.windowId = static_cast<int>(dialog->owner->windowId);
    move.sdl = &motion;
    dialog->handleEvent(move);
    int direction = -1, steps = 0;
    for (auto _ : state) {
        if (wheel) {
            // Down through the listing and back, so every step moves it.
            if (++steps % 2000 == 0) direction = -direction;
            SDL_Event e{};
            e.type = SDL_MOUSEWHEEL;
            e.wheel.windowID = dialog->owner->windowId;
            e.wheel.y = direction;
            e.wheel.mouseX = px;
            e.wheel.mouseY = py;
            GuiEvent event;
            event.windowId = static_cast<int>(dialog->owner->windowId);
            event.sdl = &e;
            dialog->handleEvent(event);
        } else {
            list->invalidate();
        }
        Frame(dialog);
    }
    state.counters["scrollY"] = list->scrollY;
    Close(dialog);
}

void BM_FileDialogWheelStep(benchmark::State& state) { WheelOrFrame(state, true); }
BENCHMARK(BM_FileDialogWheelStep)->Unit(benchmark::kMillisecond);

void BM_FileDialogRedrawFloor(benchmark::State& state) { WheelOrFrame(state, false); }
BENCHMARK(BM_FileDialogRedrawFloor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
