// Speed of the rich-text conversion and the memory of its undo history, over a
// body of about 10k paragraphs (1.5 MB of KBD text) with mixed styles, links,
// nested lists, images, attachments and tables:
// - RtFromKbd + RtToKbd against the floor of KbdRead + KbdWrite of the same
//   body's text, in the same iteration (target: ratio at most 1);
// - heap in use after 500 recorded formatting edits (bold over one paragraph
//   each) against the document alone (target: under 150 MB in all);
// - the model's share of a keystroke (snapshot, insert, compare, record) at
//   the 95th percentile, against the floor of copying the typed-in block
//   (target: far inside a 16 ms frame).
#include "kbd/kbd.h"
#include "richtext/history.h"
#include "richtext/kbd_conversion.h"
#include "bench/rich_text_body.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;

using bench_body::BodyText;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

void BM_RichTextConversion(benchmark::State& state) {
    const std::string& text = BodyText();
    KbdDocument parsed;
    std::string err;
    if (!KbdRead(text, parsed, err)) state.SkipWithError(err.c_str());
    double convertSeconds = 0, floorSeconds = 0;
    size_t blocks = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        KbdDocument doc;
        KbdRead(text, doc, err);
        std::string written = KbdWrite(doc);
        benchmark::DoNotOptimize(written);
        auto t1 = Clock::now();
        RtDocument rich = RtFromKbd(parsed.body);
        std::vector<KbdBlock> back = RtToKbd(rich);
        benchmark::DoNotOptimize(back.data());
        auto t2 = Clock::now();
        blocks = rich.blocks.size();
        floorSeconds += Seconds(t0, t1);
        convertSeconds += Seconds(t1, t2);
        state.SetIterationTime(Seconds(t1, t2));
    }
    state.counters["text_MB"] = double(text.size()) / 1e6;
    state.counters["rt_blocks"] = double(blocks);
    state.counters["convert_ms"] = convertSeconds * 1e3 / double(state.iterations());
    state.counters["floor_ms"] = floorSeconds * 1e3 / double(state.iterations());
    state.counters["convert/floor"] = convertSeconds / floorSeconds;
}
BENCHMARK(BM_RichTextConversion)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

double HeapMB() { return double(mallinfo2().uordblks) / 1048576.0; }

// The editor's edit step: snapshot, apply, record when the document changed.
void BM_UndoMemory(benchmark::State& state) {
    KbdDocument parsed;
    std::string err;
    KbdRead(BodyText(), parsed, err);
    for (auto _ : state) {
        malloc_trim(0);
        const double base = HeapMB();
        RtDocument doc = RtFromKbd(parsed.body);
        const double withDocument = HeapMB();
        RtHistory history;
        RtPos caret;
        auto t0 = Clock::now();
        size_t block = 0;
        for (size_t i = 0; i < 500; ++i) {
            // The next paragraph or heading with text, spread over the document.
            do block = (block + 17) % doc.blocks.size();
            while (!doc.block(block).hasRuns() || doc.block(block).runs.empty());
            const RtHistory::State before{doc.blocks, caret, caret};
            doc.toggleFlag({block, 0}, {block, doc.block(block).length()}, RtDocument::Bold);
            if (!(doc.blocks == before.blocks)) history.record(before, RtHistory::Other);
        }
        auto t1 = Clock::now();
        const double withHistory = HeapMB();
        state.SetIterationTime(Seconds(t0, t1));
        state.counters["document_MB"] = withDocument - base;
        state.counters["history_MB"] = withHistory - withDocument;
        state.counters["total_MB"] = withHistory - base;
        state.counters["steps"] = double(history.undoStack.size());
        state.counters["ms_per_edit"] = Seconds(t0, t1) * 1e3 / 500;
        // What 500 full copies of the document would have taken.
        state.counters["full_copies_MB"] = (withDocument - base) * 500;
    }
}
BENCHMARK(BM_UndoMemory)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// Typing into paragraphs all over the document through the editor's edit step.
void BM_Keystroke(benchmark::State& state) {
    KbdDocument parsed;
    std::string err;
    KbdRead(BodyText(), parsed, err);
    for (auto _ : state) {
        RtDocument doc = RtFromKbd(parsed.body);
        RtHistory history;
        std::vector<double> edits, floors;
        std::mt19937 rng(5);
        for (int i = 0; i < 1000; ++i) {
            size_t block = rng() % doc.blocks.size();
            while (!doc.block(block).hasRuns()) block = (block + 1) % doc.blocks.size();
            const RtPos at{block, doc.block(block).length() / 2};
            auto t0 = Clock::now();
            RtBlock copy = doc.block(block);
            benchmark::DoNotOptimize(copy);
            auto t1 = Clock::now();
            const RtHistory::State before{doc.blocks, at, at};
            const RtPos caret = doc.insertText(at, "x", doc.styleAt(at));
            if (!(doc.blocks == before.blocks)) history.record(before, RtHistory::Typing);
            history.lastKind = RtHistory::Other;  // each keystroke elsewhere: a step of its own
            benchmark::DoNotOptimize(caret);
            auto t2 = Clock::now();
            floors.push_back(Seconds(t0, t1));
            edits.push_back(Seconds(t1, t2));
        }
        std::sort(edits.begin(), edits.end());
        std::sort(floors.begin(), floors.end());
        const double p95 = edits[edits.size() * 95 / 100];
        state.SetIterationTime(p95);
        state.counters["p95_ms"] = p95 * 1e3;
        state.counters["floor_p95_ms"] = floors[floors.size() * 95 / 100] * 1e3;
        state.counters["max_ms"] = edits.back() * 1e3;
    }
}
BENCHMARK(BM_Keystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
