// Speed of the rich-text editor widget on the rich-text benchmarks' body
// (about 10k blocks, 1 MB of text), drawn by SDL's software renderer into a
// 900 x 700 surface:
// - opening: RtFromKbd, the first layout and the first frame (target < 1 s);
// - a keystroke in the middle of the document: insertTyped (edit, snapshot,
//   layout) and drawing the visible band, at the 95th percentile (target
//   < 16 ms), against the floor of the same keystroke in a document of one
//   paragraph; plus the heap the undo history holds after the keystrokes;
// - the preview switching between two such documents: setDocument, layout
//   and the first frame (target < 1 s).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include <SDL.h>
#include <SDL_ttf.h>

#include "bench/rich_text_body.h"
#include "editor/rich_text_editor.h"
#include "gui/engine.h"
#include "gui/retire.h"
#include "richtext/kbd_conversion.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// SDL with the dummy driver, the fonts, and a software renderer over a surface.
struct Canvas {
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    Canvas() {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (access("data/fonts/Vera.ttf", R_OK) != 0 && chdir(TAVRI_SOURCE_DIR) != 0) std::abort();
        SDL_Init(SDL_INIT_VIDEO);
        TTF_Init();
        if (GuiDefaultFont == nullptr) GuiDefaultFont = TTF_OpenFont("data/fonts/Vera.ttf", 14);
        surface = SDL_CreateRGBSurfaceWithFormat(0, 900, 700, 32, SDL_PIXELFORMAT_ARGB8888);
        renderer = SDL_CreateSoftwareRenderer(surface);
    }
    void frame(RichTextEditor& editor) {
        SDL_SetRenderDrawColor(renderer, 212, 208, 200, 255);
        SDL_RenderClear(renderer);
        editor.render(renderer);
        SDL_RenderPresent(renderer);
        AfterPresentDestroyOld(renderer);
    }
};

Canvas& TheCanvas() {
    static Canvas canvas;
    return canvas;
}

const std::vector<KbdBlock>& Body() {
    static std::vector<KbdBlock> body;
    if (body.empty()) {
        KbdDocument parsed;
        std::string err;
        if (!KbdRead(bench_body::BodyText(), parsed, err)) std::abort();
        body = std::move(parsed.body);
    }
    return body;
}

size_t TextBytes(const RtDocument& d) {
    size_t n = 0;
    for (const RtBlock& b : d.blocks) n += b.length();
    return n;
}

void BM_OpenDocument(benchmark::State& state) {
    Canvas& canvas = TheCanvas();
    const std::vector<KbdBlock>& body = Body();
    size_t bytes = 0, blocks = 0;
    for (auto _ : state) {
        auto editor = std::make_unique<RichTextEditor>(nullptr, 1, 0, 0, 900, 700);
        auto t0 = Clock::now();
        RtDocument doc = RtFromKbd(body);
        editor->setDocument(doc);
        canvas.frame(*editor);
        auto t1 = Clock::now();
        state.SetIterationTime(Seconds(t0, t1));
        bytes = TextBytes(editor->doc);
        blocks = editor->doc.blocks.size();
    }
    state.counters["text_bytes"] = double(bytes);
    state.counters["blocks"] = double(blocks);
}
BENCHMARK(BM_OpenDocument)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// p95 of keystrokes (typing, layout, one frame) at the caret in the middle.
double KeystrokeP95(RichTextEditor& editor, Canvas& canvas, int count, double& maxSeconds) {
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        auto t0 = Clock::now();
        editor.insertTyped(i % 8 == 7 ? " " : "x");
        canvas.frame(editor);
        times.push_back(Seconds(t0, Clock::now()));
    }
    std::sort(times.begin(), times.end());
    maxSeconds = times.back();
    return times[times.size() * 95 / 100];
}

size_t HeapInUse() {
    struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void BM_Keystroke(benchmark::State& state) {
    Canvas& canvas = TheCanvas();
    RtDocument big = RtFromKbd(Body());
    for (auto _ : state) {
        RichTextEditor editor(nullptr, 1, 0, 0, 900, 700);
        editor.setDocument(big);
        canvas.frame(editor);
        size_t middle = editor.doc.blocks.size() / 2;
        while (!editor.doc.block(middle).hasRuns()) ++middle;
        editor.moveTo(RtPos{middle, editor.doc.block(middle).length() / 2}, false);
        canvas.frame(editor);
        size_t heapBefore = HeapInUse();
        double maxSeconds = 0;
        // Each keystroke a step of its own, so the history fills as it would
        // over a long session of edits in different places.
        double p95 = KeystrokeP95(editor, canvas, 300, maxSeconds);
        for (int i = 0; i < 600; ++i) {
            editor.history.lastKind = RtHistory::Other;
            editor.insertTyped("y");
        }
        size_t heapAfter = HeapInUse();

        RichTextEditor small(nullptr, 2, 0, 0, 900, 700);
        RtDocument one;
        one.insertText(RtPos{0, 0}, "Ein Absatz mit etwas Text darin.", RtStyle{});
        small.setDocument(one);
        small.moveTo(RtPos{0, 10}, false);
        canvas.frame(small);
        double floorMax = 0;
        double floor = KeystrokeP95(small, canvas, 300, floorMax);

        state.SetIterationTime(p95);
        state.counters["p95_ms"] = p95 * 1e3;
        state.counters["max_ms"] = maxSeconds * 1e3;
        state.counters["floor_p95_ms"] = floor * 1e3;
        state.counters["ratio"] = floor > 0 ? p95 / floor : 0;
        state.counters["undo_steps"] = double(editor.history.undoStack.size());
        state.counters["undo_heap_mb"] = (double(heapAfter) - double(heapBefore)) / (1 << 20);
    }
}
BENCHMARK(BM_Keystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_PreviewSwitch(benchmark::State& state) {
    Canvas& canvas = TheCanvas();
    RtDocument first = RtFromKbd(Body());
    // A second document of the same size that shares no block with the first.
    RtDocument second = first;
    for (size_t i = 0; i < second.blocks.size(); ++i)
        if (second.block(i).hasRuns()) second.insertText(RtPos{i, 0}, "B", RtStyle{});
    RichTextEditor preview(nullptr, 1, 0, 0, 900, 700);
    preview.setReadOnly(true);
    preview.setDocument(first);
    canvas.frame(preview);
    bool toSecond = true;
    for (auto _ : state) {
        auto t0 = Clock::now();
        preview.setDocument(toSecond ? second : first);
        canvas.frame(preview);
        state.SetIterationTime(Seconds(t0, Clock::now()));
        toSecond = !toSecond;
    }
}
BENCHMARK(BM_PreviewSwitch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace

BENCHMARK_MAIN();
