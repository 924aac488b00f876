// Speed of the controls against the floor of the same work in the same run:
// filling a tree list with 100k rows (unsorted and sorted) and sorting it
// against std::sort of the same strings; a frame while scrolling 100k rows of
// the tree list and of the list against a bare clear; a keystroke in a text
// control of 10k and 100k characters (edit, layout, redraw).
//
// Runs under SDL's dummy driver with the software renderer unless DISPLAY
// names an X server.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_window.h"
#include "controls/list_ctrl.h"
#include "controls/text_ctrl.h"
#include "controls/tree_list.h"
#include "gui/engine.h"
#include "gui/window.h"

namespace {

class BenchApp : public GuiEngine {
public:
    void onFrame(AppWindow*) override {}
    void onEvent(AppWindow*, GuiEvent&) override {}
};

struct Bench {
    BenchApp app;
    AppWindow* window = nullptr;
    Bench() {
        window = GuiEngine::createAppWindow(&app, "Messung", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 800, 600,
                                            SDL_WINDOW_SHOWN, SDL_Color{200, 200, 200, 255});
        MainAppWindow = window;
    }
};

Bench& TheBench() {
    BenchChooseVideoDriver();
    static Bench* bench = new Bench();  // lives until the process ends
    return *bench;
}

std::vector<std::string> RowTitles(size_t n) {
    std::mt19937 random(7);
    std::vector<std::string> titles;
    titles.reserve(n);
    for (size_t i = 0; i < n; ++i)
        titles.push_back("Dokument " + std::to_string(random() % 1000000) + " über Wissen " + std::to_string(i % 97));
    return titles;
}

constexpr int Rows = 100000;

void Draw(Bench& b, GuiObject* widget) {
    SDL_SetRenderDrawColor(b.window->renderer, 200, 200, 200, 255);
    SDL_RenderClear(b.window->renderer);
    widget->render(b.window->renderer);
    SDL_RenderPresent(b.window->renderer);
    AfterPresentDestroyOld(b.window->renderer);
}

void BM_TreeListFill(benchmark::State& state) {
    Bench& b = TheBench();
    const bool sorted = state.range(0) != 0;
    const std::vector<std::string> titles = RowTitles(Rows);
    for (auto _ : state) {
        GuiTreeListCtrl tree(nullptr, 1, 0, 0, 600, 500, SDL_Color{255, 255, 255, 255}, GuiDefaultFont);
        tree.addColumn("Titel", 300);
        tree.addColumn("Nummer", 100);
        if (sorted) tree.sortBy(0, true);
        for (int i = 0; i < Rows; ++i) tree.addItem(-1, i, {titles[i], std::to_string(i)});
        benchmark::DoNotOptimize(tree.rowOfItem(Rows - 1));  // the order is built for the first read
    }
    (void)b;
}
BENCHMARK(BM_TreeListFill)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TreeListSortBy(benchmark::State& state) {
    TheBench();
    const std::vector<std::string> titles = RowTitles(Rows);
    GuiTreeListCtrl tree(nullptr, 1, 0, 0, 600, 500, SDL_Color{255, 255, 255, 255}, GuiDefaultFont);
    tree.addColumn("Titel", 300);
    for (int i = 0; i < Rows; ++i) tree.addItem(-1, i, {titles[i]});
    bool ascending = true;
    for (auto _ : state) {
        tree.sortBy(0, ascending);
        ascending = !ascending;
    }
}
BENCHMARK(BM_TreeListSortBy)->Unit(benchmark::kMillisecond)->Iterations(4);

// Floor: a plain sort of the same strings in the same natural order.
void BM_SortFloor(benchmark::State& state) {
    const std::vector<std::string> titles = RowTitles(Rows);
    for (auto _ : state) {
        std::vector<std::string> copy = titles;
        std::sort(copy.begin(), copy.end(),
                  [](const std::string& a, const std::string& b) { return GuiTreeListCtrl::defaultCompare(a, b) < 0; });
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_SortFloor)->Unit(benchmark::kMillisecond)->Iterations(4);

SDL_Event Wheel(int dy) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = dy;
    return e;
}

void BM_TreeListScrollFrame(benchmark::State& state) {
    Bench& b = TheBench();
    const std::vector<std::string> titles = RowTitles(Rows);
    GuiTreeListCtrl tree(nullptr, 1, 0, 0, 780, 580, SDL_Color{255, 255, 255, 255}, GuiDefaultFont);
    tree.addColumn("Titel", 400);
    tree.addColumn("Nummer", 100);
    for (int i = 0; i < Rows; ++i) tree.addItem(-1, i, {titles[i], std::to_string(i)});
    tree.setSelectedIndex(40000, false);
    int direction = -1;
    for (auto _ : state) {
        SDL_Event e = Wheel(direction);
        GuiEvent event;
        event.sdl = &e;
        tree.handleEvent(event);
        Draw(b, &tree);
        if (tree.scrollY == 0 || tree.scrollY >= Rows * tree.rowHeight - 600) direction = -direction;
    }
}
BENCHMARK(BM_TreeListScrollFrame)->Unit(benchmark::kMillisecond);

void BM_ListWheelStep(benchmark::State& state) {
    Bench& b = TheBench();
    const std::vector<std::string> titles = RowTitles(Rows);
    GuiListCtrl list(nullptr, 1, 0, 0, 780, 580, SDL_Color{255, 255, 255, 255}, GuiDefaultFont);
    for (int i = 0; i < Rows; ++i) list.addItem(i, titles[i]);
    list.setSelectedIndex(30000);
    Draw(b, &list);
    for (auto _ : state) {
        SDL_Event e = Wheel(-1);
        GuiEvent event;
        event.sdl = &e;
        list.handleEvent(event);
        Draw(b, &list);
    }
}
BENCHMARK(BM_ListWheelStep)->Unit(benchmark::kMillisecond);

// Floor of a frame: a clear and present of the same window.
void BM_FrameFloor(benchmark::State& state) {
    Bench& b = TheBench();
    for (auto _ : state) {
        SDL_SetRenderDrawColor(b.window->renderer, 200, 200, 200, 255);
        SDL_RenderClear(b.window->renderer);
        SDL_RenderPresent(b.window->renderer);
    }
}
BENCHMARK(BM_FrameFloor)->Unit(benchmark::kMillisecond);

void BM_TextCtrlKeystroke(benchmark::State& state) {
    Bench& b = TheBench();
    const int length = static_cast<int>(state.range(0));
    std::string text;
    while (static_cast<int>(text.size()) < length)
        text += "Wissen über Köln, Zeile " + std::to_string(text.size()) + ".\n";
    text.resize(length);
    GuiTextCtrl ctrl(nullptr, 1, 0, 0, 780, 580, SDL_Color{255, 255, 255, 255}, GuiDefaultFace, GuiTextCtrl::MultiLine);
    ctrl.setText(text);
    ctrl.focused = true;
    ctrl.cursor = ctrl.charCount() / 2;
    ctrl.ensureCursorVisible();
    for (auto _ : state) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        SDL_strlcpy(e.text.text, "x", sizeof e.text.text);
        GuiEvent event;
        event.sdl = &e;
        ctrl.handleEvent(event);
        Draw(b, &ctrl);
    }
}
BENCHMARK(BM_TextCtrlKeystroke)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Floor of a keystroke's layout: FreeType looking up and kerning every
// character of the same text, with advances already known.
void BM_TextLayoutFloor(benchmark::State& state) {
    TheBench();
    const int length = static_cast<int>(state.range(0));
    std::string text;
    while (static_cast<int>(text.size()) < length)
        text += "Wissen über Köln, Zeile " + std::to_string(text.size()) + ".\n";
    text.resize(length);
    FT_Face face = GuiDefaultFace;
    for (auto _ : state) {
        long pen = 0;
        FT_UInt previous = 0;
        for (size_t i = 0; i < text.size();) {
            unsigned long cp = 0;
            i += std::max(1, read_utf8_char(text.data() + i, text.size() - i, &cp));
            const FT_UInt index = FT_Get_Char_Index(face, cp);
            FT_Vector delta{0, 0};
            if (previous) FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &delta);
            pen += delta.x + 8;
            previous = index;
        }
        benchmark::DoNotOptimize(pen);
    }
}
BENCHMARK(BM_TextLayoutFloor)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
