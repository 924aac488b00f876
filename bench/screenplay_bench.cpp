// Loading a long screenplay against the floor of the same run: splitting the
// same text into its lines with std::getline, the lines kept in a vector as
// the steps are (target 3x). The bare reading of the lines with nothing kept
// is reported beside it.
//
// Playing: the player's work in one running frame with its overlay (cursor,
// ring and a scene title drawn) against an idle pass of the frame loop
// (target under 1 ms), and the wall time of 100 "key" steps through the real
// frame loop at 60 frames per second (two passes per key: about 3.3 s).
// These run under SDL's dummy driver with the software renderer unless
// DISPLAY names an X server.
#include "bench/bench_window.h"
#include "gui/demo_runner.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>

#include "gui/engine.h"
#include "gui/layout.h"
#include "gui/window.h"

#include <chrono>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A screenplay of `lines` lines with the mix of a recorded test run: windows,
// movements to named widgets, clicks, keys, typed text, values set and
// expected, waits for commands and windows, scenes, comments and blank lines.
const std::string& ScreenplayText(int lines) {
    static std::string text;
    if (!text.empty()) return text;
    const char* pattern[] = {
        "# Szene: Dokument anlegen und speichern",
        "scene \"Ein neues Dokument\"",
        "window Tavri",
        "move_to toolbar.new_document",
        "click",
        "wait_window \"Neues Dokument\" 5",
        "window \"Neues Dokument\"",
        "move_to title 0.4",
        "click",
        "type \"Besprechung vom Montag\"",
        "key ctrl+a",
        "key Return",
        "set tags \"Projekt/Tavri\"",
        "expect title \"Besprechung vom Montag\"",
        "wait 0.5",
        "move 120 -40",
        "mouse_down left",
        "move 300 200 0.25",
        "mouse_up",
        "wheel -3",
        "key ctrl+s",
        "wait_command menu save 2",
        "wait_value status \"Gespeichert\" 3",
        "",
        "wait_window_closed \"Neues Dokument\" 2",
    };
    const int count = static_cast<int>(sizeof pattern / sizeof pattern[0]);
    for (int i = 0; i < lines; ++i) {
        text += pattern[i % count];
        text += '\n';
    }
    return text;
}

void BM_ScreenplayLoad(benchmark::State& state) {
    const std::string& text = ScreenplayText(static_cast<int>(state.range(0)));
    double loadSeconds = 0, splitSeconds = 0, readSeconds = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        {
            std::istringstream in(text);
            std::string line;
            size_t bytes = 0;
            while (std::getline(in, line)) bytes += line.size();
            benchmark::DoNotOptimize(bytes);
        }
        auto t1 = Clock::now();
        std::vector<std::string> lines;
        {
            std::istringstream in(text);
            std::string line;
            while (std::getline(in, line)) lines.push_back(line);
            benchmark::DoNotOptimize(lines.data());
        }
        auto t2 = Clock::now();
        GuiDemoRunner runner;
        if (!runner.loadFromString(text)) state.SkipWithError(runner.errorText.c_str());
        benchmark::DoNotOptimize(runner.steps.data());
        auto t3 = Clock::now();
        readSeconds += std::chrono::duration<double>(t1 - t0).count();
        splitSeconds += std::chrono::duration<double>(t2 - t1).count();
        loadSeconds += std::chrono::duration<double>(t3 - t2).count();
        state.SetIterationTime(std::chrono::duration<double>(t3 - t2).count());
    }
    const double n = double(state.iterations());
    state.counters["load_ms"] = loadSeconds / n * 1e3;
    state.counters["split_ms"] = splitSeconds / n * 1e3;
    state.counters["read_ms"] = readSeconds / n * 1e3;
    state.counters["load/floor"] = loadSeconds / splitSeconds;
    state.counters["load/read"] = loadSeconds / readSeconds;
}
BENCHMARK(BM_ScreenplayLoad)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

void ChooseDriver() {
    BenchChooseVideoDriver();
    for (const char* v : {"GUI_DEMO_TRACE", "GUI_DEMO_SCENES", "GUI_DEMO_START_GATE", "GUI_DEMO_WINDOW_ID_FILE"})
        unsetenv(v);
}

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

class PlayApp : public GuiEngine {
public:
    long keys = 0;
    void onFrame(AppWindow* window) override {
        if (!frameNeeded()) return;
        SDL_SetRenderDrawColor(window->renderer, 212, 208, 200, 255);
        SDL_RenderClear(window->renderer);
        window->root->render(window->renderer);
        SDL_RenderPresent(window->renderer);
    }
    void onEvent(AppWindow* window, GuiEvent& event) override {
        if (event.sdl && event.sdl->type == SDL_KEYDOWN) ++keys;
        if (window && window->root && event.kind == GuiEventKind::Sdl) window->root->handleEvent(event);
    }
    AppWindow* mainWindow(int w, int h) {
        AppWindow* window = createAppWindow(this, "Messung", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                            SDL_WINDOW_SHOWN, SDL_Color{200, 200, 200, 255});
        window->root->addChild(new GuiPanel(nullptr, 1, 0, 0, w, h, SDL_Color{220, 220, 220, 255}, "", nullptr));
        MainAppWindow = window;
        return window;
    }
};

void BM_PlayerFrame(benchmark::State& state) {
    ChooseDriver();
    PlayApp app;
    AppWindow* window = app.mainWindow(1024, 768);
    app.lowPower = true;
    for (int i = 0; i < 200; ++i) app.runPass();
    GuiDemoRunner player(&app);
    gGuiPlayerHooks.update = nullptr;  // the benchmark drives the frames
    if (!player.loadFromString("mouse_down\nscene \"Ein Titel über dem Fenster\"\nwait 1e9\n")) std::abort();
    Uint32 ticks = 1000;
    for (int i = 0; i < 3; ++i) {
        player.update(ticks += 16);
        app.syntheticEvents.clear();
    }
    const int frames = 200;
    double playerSeconds = 0, idleSeconds = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int i = 0; i < frames; ++i) app.runPass();  // no player installed: an idle pass
        auto t1 = Clock::now();
        for (int i = 0; i < frames; ++i) {
            player.sceneStart = ticks - 1000;  // the title stays up
            player.clickRing = 0.2;
            player.update(ticks += 16);
            player.drawOverlay(window, window->renderer);
            AfterPresentDestroyOld(window->renderer);
        }
        auto t2 = Clock::now();
        idleSeconds += Seconds(t0, t1);
        playerSeconds += Seconds(t1, t2);
        state.SetIterationTime(Seconds(t1, t2));
    }
    const double n = double(state.iterations()) * frames;
    state.counters["frame_ms"] = playerSeconds * 1e3 / n;
    state.counters["idle_pass_ms"] = idleSeconds * 1e3 / n;
    state.counters["frame/idle"] = playerSeconds / idleSeconds;
    player.releaseFonts();
    gGuiPlayerHooks = GuiPlayerHooks{};
}
BENCHMARK(BM_PlayerFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_HundredKeySteps(benchmark::State& state) {
    ChooseDriver();
    std::string script;
    for (int i = 0; i < 100; ++i) script += "key a\n";
    script += "finish\n";
    for (auto _ : state) {
        PlayApp app;
        app.mainWindow(640, 480);
        GuiDemoRunner player(&app);
        if (!player.loadFromString(script)) std::abort();
        app.player = &player;
        auto t0 = Clock::now();
        app.run();
        auto t1 = Clock::now();
        state.SetIterationTime(Seconds(t0, t1));
        state.counters["run_s"] = Seconds(t0, t1);
        state.counters["keys"] = double(app.keys);
        state.counters["frames"] = double(player.frameCount);
        if (player.state != GuiDemoRunner::State::Finished) state.SkipWithError("the run did not finish");
        app.player = nullptr;
        player.releaseFonts();
        gGuiPlayerHooks = GuiPlayerHooks{};
    }
}
BENCHMARK(BM_HundredKeySteps)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
