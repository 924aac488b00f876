// Clipboard images and file drag-out under an X server (run it through
// tools/xvfb-run.sh): getImage of a 3840 x 2160 screenshot PNG from a test
// owner, in one property and in INCR chunks of 256 KiB, against the floor of
// IMG_Load_RW of the same bytes from memory in the same iteration; and the
// time from the button release to Dropped against a target that answers at
// once.
#include "gui/clipboard.h"
#include "gui/clipboard_internal.h"
#include "gui/drag_source.h"
#include "tests/gui/x11_support.h"

#include <SDL.h>
#include <SDL_image.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Something like a desktop: a photograph-like wallpaper (a gradient with
// grain, which PNG compresses poorly), windows with title bars, and rows of
// short dark runs standing in for text.
const std::vector<unsigned char>& ScreenshotPng() {
    static const std::vector<unsigned char> png = [] {
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 3840, 2160, 24, SDL_PIXELFORMAT_RGB24);
        std::mt19937 rng(7);
        for (int y = 0; y < s->h; ++y) {
            Uint8* row = static_cast<Uint8*>(s->pixels) + y * s->pitch;
            for (int x = 0; x < s->w; ++x) {
                unsigned grain = rng();
                row[3 * x] = Uint8(40 + y / 27 + (grain & 7));
                row[3 * x + 1] = Uint8(60 + x / 40 + (grain >> 3 & 7));
                row[3 * x + 2] = Uint8(120 + (grain >> 6 & 7));
            }
        }
        for (int w = 0; w < 12; ++w) {
            SDL_Rect frame{int(rng() % 3000), int(rng() % 1600), 400 + int(rng() % 900), 300 + int(rng() % 500)};
            SDL_FillRect(s, &frame, SDL_MapRGB(s->format, 246, 245, 244));
            SDL_Rect title{frame.x, frame.y, frame.w, 32};
            SDL_FillRect(s, &title, SDL_MapRGB(s->format, 53, 132, 228));
            for (int line = frame.y + 48; line + 14 < frame.y + frame.h; line += 22) {
                for (int x = frame.x + 12; x + 40 < frame.x + frame.w;) {
                    int word = 8 + int(rng() % 60);
                    for (int dy = 0; dy < 12; dy += 1 + int(rng() % 3)) {
                        SDL_Rect stroke{x, line + dy, word, 1};
                        SDL_FillRect(s, &stroke, SDL_MapRGB(s->format, Uint8(rng() % 60), 30, 30));
                    }
                    x += word + 9;
                }
            }
        }
        std::vector<unsigned char> bytes = X11TestPng(s);
        SDL_FreeSurface(s);
        return bytes;
    }();
    return png;
}

// getImage from a test owner (range 0: the INCR chunk size, 0 for one
// property) and IMG_Load_RW of the same bytes, timed apart in each iteration.
void BM_ClipboardGetImage(benchmark::State& state) {
    const std::vector<unsigned char>& png = ScreenshotPng();
    X11TestClipboardOwner::Options options;
    options.data = png;
    options.chunk = std::size_t(state.range(0));
    options.mode = options.chunk ? X11TestClipboardOwner::Mode::Incr : X11TestClipboardOwner::Mode::Png;
    X11TestClipboardOwner owner(options);
    double getSeconds = 0, floorSeconds = 0;
    std::uint64_t waits = 0, waitedMicros = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        SDL_Surface* floor = IMG_Load_RW(SDL_RWFromConstMem(png.data(), int(png.size())), 1);
        auto t1 = Clock::now();
        GuiClipboardWaits before = GuiClipboardWaitTotals();
        SDL_Surface* image = GuiClipboard::getImage();
        auto t2 = Clock::now();
        GuiClipboardWaits after = GuiClipboardWaitTotals();
        waits += after.count - before.count;
        waitedMicros += after.micros - before.micros;
        if (!floor || !image || image->w != 3840 || image->h != 2160) {
            state.SkipWithError("no image");
        }
        SDL_FreeSurface(floor);
        SDL_FreeSurface(image);
        floorSeconds += Seconds(t0, t1);
        getSeconds += Seconds(t1, t2);
        state.SetIterationTime(Seconds(t1, t2));
    }
    double n = double(state.iterations());
    state.counters["png_MB"] = double(png.size()) / 1e6;
    state.counters["getImage_ms"] = getSeconds / n * 1e3;
    state.counters["floor_ms"] = floorSeconds / n * 1e3;
    state.counters["getImage/floor"] = getSeconds / floorSeconds;
    state.counters["waits"] = double(waits) / n;
    state.counters["wait_share"] = double(waitedMicros) / 1e6 / getSeconds;
}
BENCHMARK(BM_ClipboardGetImage)->Arg(0)->Arg(256 * 1024)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The drag presses and releases through XTest directly (timed to the
// release request), so no process start lies inside the measurement.
using FakeButton = int (*)(Display*, unsigned int, Bool, unsigned long);

void BM_DragReleaseToDropped(benchmark::State& state) {
    void* xtest = dlopen("libXtst.so.6", RTLD_NOW);
    auto fakeButton = xtest ? reinterpret_cast<FakeButton>(dlsym(xtest, "XTestFakeButtonEvent")) : nullptr;
    Display* pointer = XOpenDisplay(nullptr);
    if (!fakeButton || !pointer) {
        state.SkipWithError("no XTest or no display");
        return;
    }
    X11TestXdndTarget::Options options;
    options.x = 500;
    options.y = 100;
    X11TestXdndTarget target(options);
    Xdo("mousemove 600 200");
    const std::vector<std::string> paths = {"/tmp/a b.png", "/tmp/c.txt"};
    double total = 0;
    for (auto _ : state) {
        int positions = target.count("XdndPosition");
        fakeButton(pointer, 1, True, 0);
        XSync(pointer, False);
        Clock::time_point released;
        std::thread releaser([&] {
            target.waitFor("XdndPosition", positions + 1, 5000);
            released = Clock::now();
            fakeButton(pointer, 1, False, 0);
            XSync(pointer, False);
        });
        GuiDragSource::Result result = GuiDragSource::dragFiles(nullptr, paths);
        auto done = Clock::now();
        releaser.join();
        if (result != GuiDragSource::Result::Dropped) state.SkipWithError("not dropped");
        total += Seconds(released, done);
        state.SetIterationTime(Seconds(released, done));
    }
    state.counters["release_to_dropped_ms"] = total / double(state.iterations()) * 1e3;
    XCloseDisplay(pointer);
}
BENCHMARK(BM_DragReleaseToDropped)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "x11_bench needs an X server: run it through tools/xvfb-run.sh\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
