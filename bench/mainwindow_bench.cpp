// Speed of the main window against the floor of the same work in the same
// run: start to the first presented frame against a bare SDL window with its
// renderer and present; an idle pass (nothing drawn) against a pass of an
// engine whose onFrame is empty, with the CPU share of a paced idle second;
// and a burst of 100 key events, one per pass, against the same burst into
// an engine that only clears and presents each frame.
//
// Runs under SDL's dummy driver with the software renderer unless DISPLAY
// names an X server (run it under tools/xvfb-run.sh for the GL renderer).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "bench/bench_window.h"
#include "gui/window.h"
#include "mainwindow/main_window.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The engine with nothing to do: the floor of a pass; with `present` it
// clears and presents whenever a frame is due, as any frame costs at least.
class EmptyApp : public GuiEngine {
public:
    bool present = false;
    void onFrame(AppWindow* window) override {
        if (!present || !frameNeeded()) return;
        SDL_SetRenderDrawColor(window->renderer, 212, 208, 200, 255);
        SDL_RenderClear(window->renderer);
        SDL_RenderPresent(window->renderer);
    }
    void onEvent(AppWindow*, GuiEvent&) override {}
    AppWindow* open() {
        MainAppWindow = createAppWindow(this, "Messung", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1024, 768,
                                        SDL_WINDOW_SHOWN, SDL_Color{200, 200, 200, 255});
        lowPower = true;
        return MainAppWindow;
    }
};

SDL_Event Key(unsigned int windowId) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = windowId;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = SDLK_F5;  // no shortcut: the key travels to the focused navigation tree
    e.key.keysym.scancode = SDL_SCANCODE_F5;
    return e;
}

void Settle(GuiEngine& engine) {
    for (int i = 0; i < 200; ++i) engine.runPass();
}

void BM_MainWindowFirstFrame(benchmark::State& state) {
    BenchChooseVideoDriver();
    double windowSeconds = 0, floorSeconds = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        SDL_Init(SDL_INIT_VIDEO);
        SDL_Window* bare =
            SDL_CreateWindow("Messung", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1024, 768, SDL_WINDOW_SHOWN);
        SDL_Renderer* renderer = SDL_CreateRenderer(bare, -1, SDL_RENDERER_ACCELERATED);
        SDL_SetRenderDrawColor(renderer, 212, 208, 200, 255);
        SDL_RenderClear(renderer);
        SDL_RenderPresent(renderer);
        auto t1 = Clock::now();
        SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(bare);
        SDL_Quit();
        auto t2 = Clock::now();
        auto window = std::make_unique<MainWindow>();
        window->runPass();
        auto t3 = Clock::now();
        window.reset();
        floorSeconds += Seconds(t0, t1);
        windowSeconds += Seconds(t2, t3);
        state.SetIterationTime(Seconds(t2, t3));
    }
    double n = double(state.iterations());
    state.counters["window_ms"] = windowSeconds * 1000 / n;
    state.counters["floor_ms"] = floorSeconds * 1000 / n;
    state.counters["window/floor"] = windowSeconds / floorSeconds;
}
BENCHMARK(BM_MainWindowFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_MainWindowIdlePass(benchmark::State& state) {
    BenchChooseVideoDriver();
    const int passes = 1000;
    const int floorRounds = 5;
    double windowSeconds = 0, floorSeconds = 0;
    long drawn = 0;
    {
        EmptyApp floor;
        floor.open();
        Settle(floor);
        auto t0 = Clock::now();
        for (int i = 0; i < floorRounds * passes; ++i) floor.runPass();
        floorSeconds = Seconds(t0, Clock::now()) / floorRounds;
    }
    MainWindow window;
    Settle(window);
    for (int i = 0; i < 10 * passes && window.frameNeeded(); ++i) window.runPass();
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int i = 0; i < passes; ++i) {
            window.runPass();
            drawn += window.frameNeeded();
        }
        double spent = Seconds(t0, Clock::now());
        windowSeconds += spent;
        state.SetIterationTime(spent);
    }
    // One idle second paced as the frame loop paces it.
    std::clock_t cpu0 = std::clock();
    auto wall0 = Clock::now();
    while (Seconds(wall0, Clock::now()) < 1.0) {
        Uint32 start = SDL_GetTicks();
        window.runPass();
        Uint32 spent = SDL_GetTicks() - start;
        if (spent < 16) SDL_Delay(16 - spent);
    }
    double cpu = double(std::clock() - cpu0) / CLOCKS_PER_SEC;
    double n = double(state.iterations()) * passes;
    state.counters["pass_us"] = windowSeconds * 1e6 / n;
    state.counters["floor_us"] = floorSeconds * 1e6 / passes;
    state.counters["pass/floor"] = (windowSeconds / n) / (floorSeconds / passes);
    state.counters["frames_drawn"] = double(drawn);
    state.counters["idle_cpu_%"] = cpu / Seconds(wall0, Clock::now()) * 100;
}
BENCHMARK(BM_MainWindowIdlePass)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5);

void BM_MainWindowKeyBurst(benchmark::State& state) {
    BenchChooseVideoDriver();
    const int keys = 100;
    const int floorRounds = 20;
    double windowSeconds = 0, floorSeconds = 0;
    {
        EmptyApp floor;
        AppWindow* w = floor.open();
        floor.present = true;
        Settle(floor);
        auto t0 = Clock::now();
        for (int round = 0; round < floorRounds; ++round)
            for (int i = 0; i < keys; ++i) {
                floor.syntheticEvents.push_back(Key(w->windowId));
                floor.runPass();
            }
        floorSeconds = Seconds(t0, Clock::now()) / floorRounds;
    }
    MainWindow window;
    Settle(window);
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int i = 0; i < keys; ++i) {
            window.syntheticEvents.push_back(Key(MainAppWindow->windowId));
            window.runPass();
        }
        double spent = Seconds(t0, Clock::now());
        windowSeconds += spent;
        state.SetIterationTime(spent);
    }
    double n = double(state.iterations());
    state.counters["burst_ms"] = windowSeconds * 1000 / n;
    state.counters["floor_ms"] = floorSeconds * 1000;
    state.counters["burst/floor"] = (windowSeconds / n) / floorSeconds;
}
BENCHMARK(BM_MainWindowKeyBurst)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
