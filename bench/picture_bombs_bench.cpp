// Peak memory while pictures come into a document window: every picture of
// the tests' table (a small sound one of each drawn format, and hostile ones
// of every format SDL_image reads, a few bytes claiming up to 16 GiB) taken
// in the four ways a user brings one in:
// - insert_mb: Einfügen → Bild (the dialog's path), then a frame;
// - paste_files_mb: its file pasted into the editor as a file list, then a frame;
// - paste_list_mb: its file pasted into the main list, which makes a document of it;
// - paste_image_mb: its bytes offered on the X11 clipboard as image/png and
//   pasted into the editor (only with an X server: run it through
//   tools/xvfb-run.sh).
// Each figure is the peak resident memory (VmHWM, reset before each step)
// above what the window held just before it; the window's own resident
// memory is window_mb. Target: every figure under 100 MB.
// BM_HeaderAtTheBound shows, for comparison, what the pixel bound itself
// admits: a picture within it costs up to its decoded size (160 MB at four
// bytes a pixel), whatever the file's own size.
//
// SDL's allocations are watched on the side: a request above 1 GiB is
// refused and named in the row's error, so that a decoder that would take
// gigabytes shows here instead of taking the machine.
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "bench/bench_window.h"
#include "core/identity.h"
#include "editor/rich_text_editor.h"
#include "mainwindow/main_window.h"
#include "store/knowledge_base.h"
#include "tests/gui/picture_samples_support.h"
#include "tests/mainwindow/main_window_test_access.h"
// Xlib's macros (None, Bool, ...) last: the window's headers use those names.
#include "gui/x11_library.h"
#include "tests/gui/x11_support.h"

using A = MainWindowTestAccess;

namespace {

// A line of /proc/self/status in KiB ("VmRSS:", "VmHWM:").
long StatusKb(const char* key) {
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, std::strlen(key)) == 0) kb = std::strtol(line + std::strlen(key), nullptr, 10);
    std::fclose(f);
    return kb;
}

// The peak resident memory of `step` above what was resident before it.
double PeakAboveMb(const std::function<void()>& step) {
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {  // VmHWM = VmRSS from here
        std::fputs("5", f);
        std::fclose(f);
    }
    const long before = StatusKb("VmRSS:");
    step();
    return static_cast<double>(StatusKb("VmHWM:") - before) / 1024.0;
}

struct Window {
    std::unique_ptr<MainWindow> window;
    DocumentWindows::OpenDocument* doc = nullptr;
    double ownMb = 0;

    Window() {
        BenchChooseVideoDriver();
        const std::string path = BenchDir() + "/Bilder.kb";
        static Identity owner = [] {
            Identity made;
            std::string err;
            Identity::create("Bench", made, err);
            return made;
        }();
        std::string err;
        if (!KnowledgeBase::create(path, "Bilder", owner, err)) std::abort();
        window = std::make_unique<MainWindow>();
        window->useSettings(BenchDir() + "/tavri.ini");
        A::identity(*window) = owner;
        A::openExternally(*window) = false;
        if (!A::files(*window).openKnowledgeBase(path)) std::abort();
        window->handleCommand(MainAppWindow, CmdNewDocument);
        doc = A::documents(*window).windows().back().get();
        frame();
        ownMb = static_cast<double>(StatusKb("VmRSS:")) / 1024.0;
    }
    void frame() {
        GuiEngine::requestFrame();
        window->runPass();
        window->runPass();
    }
    // A refusal's box is closed as the user closes it.
    void dismiss() {
        if (auto* box = dynamic_cast<GuiDialog*>(window->modal)) box->close(ModalResult::OK);
        frame();
    }
};

Window& TheWindow() {
    static Window w;
    return w;
}

void BM_PictureComingIn(benchmark::State& state, const PictureSample& sample) {
    Window& w = TheWindow();
    const std::string path = BenchDir() + "/" + sample.fileName;
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(sample.bytes.data(), 1, sample.bytes.size(), f);
        std::fclose(f);
    }
    MediaControl& media = A::media(*w.window);
    RichTextEditor* editor = w.doc->editor;
    SdlAllocationWatch watch(std::size_t{1} << 30);
    for (auto _ : state) {
        state.counters["insert_mb"] = PeakAboveMb([&] {
            media.insertFile(*w.doc, path, MediaControl::InsertAs::Image);
            w.frame();
        });
        w.dismiss();
        state.counters["paste_files_mb"] = PeakAboveMb([&] {
            SDL_SetClipboardText(("file://" + path + "\r\n").c_str());
            editor->paste(false);
            w.frame();
        });
        state.counters["paste_list_mb"] = PeakAboveMb([&] {
            A::copies(*w.window).pasteDocuments();
            w.frame();
        });
        if (X11ClipboardFunctions().available && std::getenv("DISPLAY")) {
            X11TestClipboardOwner::Options offer;
            offer.data.assign(sample.bytes.begin(), sample.bytes.end());
            X11TestClipboardOwner owner(offer);
            state.counters["paste_image_mb"] = PeakAboveMb([&] {
                editor->paste(false);
                w.frame();
            });
        }
    }
    state.counters["window_mb"] = w.ownMb;
    if (watch.largestRefused() > 0) {
        const std::string error =
            "a decoder asked SDL for " + std::to_string(watch.largestRefused() >> 20) + " MiB (refused)";
        state.SkipWithError(error.c_str());
    }
}

// For comparison, what the bound itself lets through: the first 1 KB of a
// PNG of 8000 x 5000 RGBA pixels, exactly the 40 million allowed. Its decoder
// allocates (and clears) the whole picture before it finds the data cut off.
void BM_HeaderAtTheBound(benchmark::State& state) {
    Window& w = TheWindow();
    const std::string path = BenchDir() + "/an-der-grenze.png";
    SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormat(0, 8000, 5000, 32, SDL_PIXELFORMAT_RGBA32);
    IMG_SavePNG(picture, path.c_str());
    SDL_FreeSurface(picture);
    std::filesystem::resize_file(path, 1024);
    for (auto _ : state) {
        state.counters["insert_mb"] = PeakAboveMb([&] {
            A::media(*w.window).insertFile(*w.doc, path, MediaControl::InsertAs::Image);
            w.frame();
        });
        w.dismiss();
    }
    state.counters["window_mb"] = w.ownMb;
}
BENCHMARK(BM_HeaderAtTheBound)->Iterations(1);

const bool kRegistered = [] {
    static const std::vector<PictureSample> samples = PictureSamples();
    for (const PictureSample& sample : samples)
        benchmark::RegisterBenchmark(("BM_PictureComingIn/" + sample.fileName).c_str(), BM_PictureComingIn, sample)
            ->Iterations(1);
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
