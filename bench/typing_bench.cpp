// Typing as a user feels it, under an X server (run it through
// tools/xvfb-run.sh): xdotool types bursts of 20 characters at 100 a second
// into the main window's search field while the frame loop runs at its pace,
// and each burst's last key (the moment xdotool has sent it and ends) is
// timed to the end of the first pass that shows the whole burst. The floor
// is the same loop taking one event a pass, as it did before (a budget of 0).
#include <benchmark/benchmark.h>

#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_window.h"
#include "controls/text_ctrl.h"
#include "mainwindow/main_window.h"
#include "tests/mainwindow/main_window_test_access.h"
#include "tests/mainwindow/x_command_support.h"

// Last: the X11 headers it pulls in define macros (None, Status) that the
// project's headers use as names.
#include <SDL_syswm.h>

using A = MainWindowTestAccess;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One pass of the loop with run()'s pacing.
void PacedPass(MainWindow& window) {
    auto begun = Clock::now();
    window.runPass();
    auto spent = Clock::now() - begun;
    if (spent < std::chrono::milliseconds(16)) std::this_thread::sleep_for(std::chrono::milliseconds(16) - spent);
}

void BM_TypingLastKeyToFrame(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs an X server (tools/xvfb-run.sh)");
        return;
    }
    BenchChooseVideoDriver();
    MainWindow window;
    window.inputBudgetMs = static_cast<Uint32>(state.range(0));
    window.handleCommand(MainAppWindow, CmdSearch);
    auto* field = static_cast<GuiTextCtrl*>(MainAppWindow->root->findByName("search"));
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!field || !SDL_GetWindowWMInfo(MainAppWindow->window, &info)) {
        state.SkipWithError("no search field");
        return;
    }
    for (int i = 0; i < 10; ++i) PacedPass(window);
    pid_t focus = StartXCommand({"xdotool", "windowfocus", "--sync", std::to_string(info.info.x11.window)});
    waitpid(focus, nullptr, 0);
    for (int i = 0; i < 100 && SDL_GetKeyboardFocus() != MainAppWindow->window; ++i) PacedPass(window);

    const std::string burst = "schnelltippenmitzwan";  // 20 characters
    std::vector<double> latency;
    for (auto _ : state) {
        for (int round = 0; round < 20; ++round) {
            field->setText("");
            for (int i = 0; i < 3; ++i) PacedPass(window);
            std::atomic<bool> ended{false};
            Clock::time_point sent;
            pid_t pid = StartXCommand({"xdotool", "type", "--delay", "10", burst});
            std::thread waiter([&] {
                waitpid(pid, nullptr, 0);
                sent = Clock::now();
                ended = true;
            });
            std::string shown;
            Clock::time_point drawn;
            for (int guard = 0; guard < 2000; ++guard) {
                auto begun = Clock::now();
                window.runPass();  // its frame is presented at its end
                drawn = Clock::now();
                field->getValueText(shown);
                if (ended && shown == burst) break;
                if (drawn - begun < std::chrono::milliseconds(16))
                    std::this_thread::sleep_for(std::chrono::milliseconds(16) - (drawn - begun));
            }
            waiter.join();
            if (shown != burst) {
                state.SkipWithError("burst not shown");
                return;
            }
            latency.push_back(Ms(drawn - sent));
        }
    }
    std::sort(latency.begin(), latency.end());
    state.counters["budget_ms"] = static_cast<double>(state.range(0));
    state.counters["last_key_to_frame_median_ms"] = latency[latency.size() / 2];
    state.counters["last_key_to_frame_p95_ms"] = latency[std::min(latency.size() - 1, latency.size() * 95 / 100)];
}
BENCHMARK(BM_TypingLastKeyToFrame)->Arg(0)->Arg(8)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
