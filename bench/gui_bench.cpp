// Speed of the GUI toolkit core against the floor of the same work in the
// same run: the first frame of an empty window against bare SDL doing the
// same, an idle low-power pass against a bare SDL_PollEvent pass, a full
// redraw of a busy window against a bare clear and present, and routing of
// mouse events and commands four containers deep against virtual calls of
// that depth.
//
// Runs under SDL's dummy driver with the software renderer unless DISPLAY
// names an X server (run it under tools/xvfb-run.sh for the GL renderer).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>

#include "bench/bench_window.h"
#include "gui/engine.h"
#include "gui/layout.h"
#include "gui/menu.h"
#include "gui/tool_bar.h"
#include "gui/window.h"

namespace {
std::atomic<long> gAllocations{0};
}

// The counting operators are kept out of line: inlined, gcc sees memory from
// malloc reach operator delete, or from operator new reach free, and warns of
// a mismatch it cannot tell is none.
[[gnu::noinline]] void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// What the main window's onFrame and onEvent do for the toolkit, and no more.
class BenchApp : public GuiEngine {
public:
    long commands = 0;
    void onFrame(AppWindow* window) override {
        window->root->update(SDL_GetTicks());
        if (!frameNeeded()) return;
        SDL_SetRenderDrawColor(window->renderer, 212, 208, 200, 255);
        SDL_RenderClear(window->renderer);
        window->root->render(window->renderer);
        SDL_RenderPresent(window->renderer);
    }
    void onEvent(AppWindow* window, GuiEvent& event) override {
        if (event.kind == GuiEventKind::Command) {
            ++commands;
            return;
        }
        if (window && window->root) window->root->handleEvent(event);
    }
    AppWindow* mainWindow(int w, int h) {
        AppWindow* window = createAppWindow(this, "Messung", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                            SDL_WINDOW_SHOWN, SDL_Color{200, 200, 200, 255});
        MainAppWindow = window;
        return window;
    }
};

class Leaf : public GuiObject {
public:
    Leaf() : GuiObject(nullptr, 9, 0, 0, 40, 40, SDL_Color{1, 2, 3, 255}) {}
    long seen = 0;
    void handleEvent(GuiEvent&) override { ++seen; }
};

void BM_FirstFrame(benchmark::State& state) {
    BenchChooseVideoDriver();
    double engineSeconds = 0, floorSeconds = 0;
    // From construction until the first frame is presented; tearing down is
    // not part of it and happens outside the timed spans.
    for (auto _ : state) {
        auto t0 = Clock::now();
        SDL_Init(SDL_INIT_VIDEO);
        SDL_Window* bare =
            SDL_CreateWindow("Messung", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1024, 768, SDL_WINDOW_SHOWN);
        SDL_Renderer* renderer = SDL_CreateRenderer(bare, -1, SDL_RENDERER_ACCELERATED);
        // The same pixels as the engine's frame: the clear, then the root's background.
        SDL_SetRenderDrawColor(renderer, 212, 208, 200, 255);
        SDL_RenderClear(renderer);
        SDL_SetRenderDrawColor(renderer, 200, 200, 200, 255);
        SDL_RenderFillRect(renderer, nullptr);
        SDL_RenderPresent(renderer);
        auto t1 = Clock::now();
        SDL_DestroyRenderer(renderer);
        SDL_DestroyWindow(bare);
        SDL_Quit();
        auto t2 = Clock::now();
        auto app = std::make_unique<BenchApp>();
        AppWindow* window = app->mainWindow(1024, 768);
        app->onFrame(window);
        auto t3 = Clock::now();
        app.reset();
        floorSeconds += Seconds(t0, t1);
        engineSeconds += Seconds(t2, t3);
        state.SetIterationTime(Seconds(t2, t3));
    }
    double n = double(state.iterations());
    state.counters["engine_ms"] = engineSeconds * 1000 / n;
    state.counters["floor_ms"] = floorSeconds * 1000 / n;
    state.counters["engine/floor"] = engineSeconds / floorSeconds;
}
BENCHMARK(BM_FirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_IdleLowPowerPass(benchmark::State& state) {
    BenchChooseVideoDriver();
    BenchApp app;
    AppWindow* window = app.mainWindow(1024, 768);
    window->root->addChild(new GuiPanel(nullptr, 1, 0, 0, 1024, 768, SDL_Color{220, 220, 220, 255}, "", nullptr));
    app.lowPower = true;
    for (int i = 0; i < 200; ++i) app.runPass();  // settle the start-up events and requests
    const int passes = 1000;
    double engineSeconds = 0, floorSeconds = 0;
    long allocations = 0, drawn = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (int i = 0; i < passes; ++i) {
            SDL_Event event;
            while (SDL_PollEvent(&event)) benchmark::DoNotOptimize(event);
            int w = 0, h = 0;
            SDL_GetWindowSize(window->window, &w, &h);
            benchmark::DoNotOptimize(w);
        }
        auto t1 = Clock::now();
        long before = gAllocations.load();
        for (int i = 0; i < passes; ++i) {
            app.runPass();
            drawn += app.frameNeeded();
        }
        allocations += gAllocations.load() - before;
        auto t2 = Clock::now();
        floorSeconds += Seconds(t0, t1);
        engineSeconds += Seconds(t1, t2);
        state.SetIterationTime(Seconds(t1, t2));
    }
    double n = double(state.iterations()) * passes;
    state.counters["pass_us"] = engineSeconds * 1e6 / n;
    state.counters["floor_us"] = floorSeconds * 1e6 / n;
    state.counters["pass/floor"] = engineSeconds / floorSeconds;
    state.counters["allocations"] = double(allocations);
    state.counters["frames_drawn"] = double(drawn);
}
BENCHMARK(BM_IdleLowPowerPass)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The look of the toolkit screenshot: menu bar with an open menu, tool bar,
// splitter with a titled panel.
void BuildBusyWindow(GuiWindow* root) {
    TTF_Font* font = GuiDefaultFont;
    SDL_Color light{245, 245, 245, 255};
    auto* bar = static_cast<GuiMenuBar*>(root->addChild(new GuiMenuBar(root, 1, light, "bar", font)));
    auto* file = new GuiMenu(nullptr, -1, 0, 0, 200, 0, light, "Datei", font);
    const char* labels[] = {"&Neu\tStrg+N", "Ö&ffnen ...\tStrg+O", "&Speichern\tStrg+S", "&Drucken\tStrg+P",
                            "&Beenden\tStrg+Q"};
    int next = 10;
    for (const char* label : labels) file->addItem(new GuiMenuItem(next++, label));
    bar->addTopMenu("&Datei", file);
    bar->addTopMenu("&Bearbeiten", new GuiMenu(nullptr, -1, 0, 0, 100, 0, light, "b", font));
    bar->addTopMenu("&Ansicht", new GuiMenu(nullptr, -1, 0, 0, 100, 0, light, "a", font));
    auto* tools = static_cast<GuiToolBar*>(root->addChild(new GuiToolBar(nullptr, 2, 0, 25, 1024, 32, light, font)));
    tools->setShowLabels(true);
    const char* toolLabels[] = {"Neu", "Öffnen", "Speichern", "Kopieren", "Einfügen", "Suchen", "Drucken"};
    for (int i = 0; i < 7; ++i) {
        tools->addTool(30 + i, toolLabels[i], "", "", "");
        if (i == 3) tools->addSeparator();
    }
    auto* splitter = static_cast<GuiSplitterWindow*>(
        root->addChild(new GuiSplitterWindow(nullptr, 3, 0, 57, 1024, 711, SDL_Color{225, 225, 225, 255}, 0)));
    splitter->second->addChild(
        new GuiPanel(nullptr, 4, 10, 10, 400, 300, SDL_Color{235, 235, 235, 255}, "Eigenschaften", font));
    bar->openTopMenuIndex(0);
    file->highlighted = 1;
}

void BM_FullRedraw(benchmark::State& state) {
    BenchChooseVideoDriver();
    BenchApp app;
    AppWindow* window = app.mainWindow(1024, 768);
    BuildBusyWindow(window->root);
    app.onFrame(window);
    double engineSeconds = 0, floorSeconds = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        SDL_SetRenderDrawColor(window->renderer, 212, 208, 200, 255);
        SDL_RenderClear(window->renderer);
        SDL_RenderPresent(window->renderer);
        auto t1 = Clock::now();
        // Everything dirty, as after a change that touches every widget.
        for (GuiObject* child : window->root->children) child->dirty = true;
        GuiEngine::requestFrame();
        app.onFrame(window);
        AfterPresentDestroyOld(window->renderer);
        auto t2 = Clock::now();
        floorSeconds += Seconds(t0, t1);
        engineSeconds += Seconds(t1, t2);
        state.SetIterationTime(Seconds(t1, t2));
    }
    double n = double(state.iterations());
    state.counters["redraw_ms"] = engineSeconds * 1000 / n;
    state.counters["floor_ms"] = floorSeconds * 1000 / n;
    state.counters["redraw/floor"] = engineSeconds / floorSeconds;
}
BENCHMARK(BM_FullRedraw)->UseManualTime()->Unit(benchmark::kMillisecond);

// The floor of routing: the same depth of virtual calls down to a counter.
struct Level {
    virtual ~Level() = default;
    virtual void handle(long& counter) = 0;
};
struct Inner : Level {
    Level* next = nullptr;
    void handle(long& counter) override { next->handle(counter); }
};
struct Bottom : Level {
    void handle(long& counter) override { ++counter; }
};

void BM_RouteMouseFourDeep(benchmark::State& state) {
    BenchChooseVideoDriver();
    BenchApp app;
    AppWindow* window = app.mainWindow(1024, 768);
    GuiObject* container = window->root;
    GuiPanel* panels[4];
    for (int depth = 0; depth < 4; ++depth) {
        auto* panel = new GuiPanel(nullptr, 100 + depth, 10, 10, 900 - depth * 40, 700 - depth * 40,
                                   SDL_Color{200, 200, 200, 255}, "", nullptr);
        if (depth == 0)
            static_cast<GuiWindow*>(container)->addChild(panel);
        else
            static_cast<GuiPanel*>(container)->addChild(panel);
        panels[depth] = panel;
        container = panel;
    }
    auto* leaf = static_cast<Leaf*>(panels[3]->addChild(new Leaf));
    int px = leaf->x + 5, py = leaf->y + 5;

    Inner inner[4];
    Bottom bottom;
    for (int i = 0; i < 3; ++i) inner[i].next = &inner[i + 1];
    inner[3].next = &bottom;
    Level* top = &inner[0];

    const int events = 100000;
    double routeSeconds = 0, commandSeconds = 0, floorSeconds = 0;
    for (auto _ : state) {
        SDL_Event motion{};
        motion.type = SDL_MOUSEMOTION;
        motion.motion.windowID = window->windowId;
        motion.motion.x = px;
        motion.motion.y = py;
        auto t0 = Clock::now();
        long counter = 0;
        for (int i = 0; i < events; ++i) top->handle(counter);
        benchmark::DoNotOptimize(counter);
        auto t1 = Clock::now();
        for (int i = 0; i < events; ++i) {
            GuiEvent record;
            record.windowId = static_cast<int>(window->windowId);
            record.sdl = &motion;
            window->root->handleEvent(record);
        }
        auto t2 = Clock::now();
        for (int i = 0; i < events; ++i) window->root->dispatchCommand(MenuCommand, 42, 0, leaf);
        auto t3 = Clock::now();
        floorSeconds += Seconds(t0, t1);
        routeSeconds += Seconds(t1, t2);
        commandSeconds += Seconds(t2, t3);
        state.SetIterationTime(Seconds(t1, t3));
    }
    if (leaf->seen != long(events) * long(state.iterations())) state.SkipWithError("events were lost");
    double n = double(state.iterations()) * events;
    state.counters["mouse_ns"] = routeSeconds * 1e9 / n;
    state.counters["command_ns"] = commandSeconds * 1e9 / n;
    state.counters["virtual_ns"] = floorSeconds * 1e9 / n;
    state.counters["mouse/virtual"] = routeSeconds / floorSeconds;
    state.counters["command/virtual"] = commandSeconds / floorSeconds;
}
BENCHMARK(BM_RouteMouseFourDeep)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
