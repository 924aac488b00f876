// Loading a long screenplay against the floor of the same run: splitting the
// same text into its lines with std::getline, the lines kept in a vector as
// the steps are (target 3x). The bare reading of the lines with nothing kept
// is reported beside it.
#include "gui/demo_runner.h"

#include <benchmark/benchmark.h>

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

}  // namespace

BENCHMARK_MAIN();
