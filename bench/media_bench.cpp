// Images and attachments, against floors in the same run:
// - a 100 MB attachment inserted into a document window (stored as a blob)
//   and opened as a temporary copy, each against SHA-256 of the file plus a
//   plain copy of it (target: within 2x), with the peak resident memory
//   before and after (target: flat, not the file's size);
// - the window of a document with 50 images to its first frame (target
//   1 s), with the number of pictures decoded for it (one each).
//
// Runs under SDL's dummy driver with the software renderer unless DISPLAY
// names an X server.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <SDL_image.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "bench/bench_report.h"
#include "bench/bench_window.h"
#include "core/files.h"
#include "core/identity.h"
#include "core/sha256.h"
#include "kbd/media.h"
#include "mainwindow/main_window.h"
#include "richtext/kbd_conversion.h"
#include "store/knowledge_base.h"
#include "tests/mainwindow/main_window_test_access.h"

using A = MainWindowTestAccess;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

long PeakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

const Identity& Owner() {
    static Identity id = [] {
        Identity made;
        std::string err;
        Identity::create("Bench", made, err);
        return made;
    }();
    return id;
}

struct Window {
    std::unique_ptr<MainWindow> window;
    explicit Window(const std::string& name) {
        BenchChooseVideoDriver();
        const std::string path = BenchDir() + "/" + name + ".kb";
        std::string err;
        if (!KnowledgeBase::create(path, name, Owner(), err)) std::abort();
        window = std::make_unique<MainWindow>();
        window->useSettings(BenchDir() + "/tavri.ini");
        A::identity(*window) = Owner();
        A::openExternally(*window) = false;
        if (!A::files(*window).openKnowledgeBase(path)) std::abort();
    }
    void frame() {
        GuiEngine::requestFrame();
        window->runPass();
    }
};

// A file of `bytes` bytes that does not compress to nothing.
void WriteBigFile(const std::string& path, size_t bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    std::vector<unsigned char> piece(1 << 20);
    uint32_t x = 12345;
    for (size_t done = 0; done < bytes; done += piece.size()) {
        for (unsigned char& c : piece) c = static_cast<unsigned char>((x = x * 1103515245u + 12345u) >> 24);
        fwrite(piece.data(), 1, std::min(piece.size(), bytes - done), f);
    }
    fclose(f);
}

void BM_HundredMegabyteAttachment(benchmark::State& state) {
    const std::string big = BenchDir() + "/gross.bin";
    WriteBigFile(big, 100u << 20);
    Window w("Anhang");
    MainWindow& mw = *w.window;
    std::vector<double> insert, open, floor;
    const long peakBefore = PeakRssMb();
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            // The floor: the file hashed and copied as plainly as it goes.
            auto t0 = Clock::now();
            std::string hex, err;
            Sha256::hexOfFile(big, hex, err);
            const std::string plain = BenchDir() + "/kopie.bin";
            std::filesystem::copy_file(big, plain, std::filesystem::copy_options::overwrite_existing);
            floor.push_back(Ms(Clock::now() - t0));
            std::filesystem::remove(plain);

            mw.handleCommand(MainAppWindow, CmdNewDocument);
            DocumentWindows::OpenDocument* doc = A::documents(mw).windows().back().get();
            t0 = Clock::now();
            if (!A::media(mw).insertFile(*doc, big, MediaControl::InsertAs::Auto)) state.SkipWithError("not inserted");
            insert.push_back(Ms(Clock::now() - t0));

            // Every round opens a copy of its own: the old one is removed.
            const RtMedia media = doc->attachments.objects.at(0);
            std::string copyError;
            std::filesystem::remove_all(
                std::filesystem::path(A::media(mw).mediaCopy(media.block, copyError)).parent_path());
            t0 = Clock::now();
            A::media(mw).openObject(media.object);
            open.push_back(Ms(Clock::now() - t0));
            A::documents(mw).dropChanges();
            A::documents(mw).closeWindow(*doc, false);
            w.frame();
        }
    }
    ReportMs(state, "insert", insert);
    ReportMs(state, "open_copy", open);
    ReportMs(state, "floor_sha256_and_copy", floor);
    state.counters["insert_to_floor"] = insert[insert.size() / 2] / floor[floor.size() / 2];
    state.counters["open_to_floor"] = open[open.size() / 2] / floor[floor.size() / 2];
    state.counters["peak_rss_mb_before"] = static_cast<double>(peakBefore);
    state.counters["peak_rss_mb_after"] = static_cast<double>(PeakRssMb());
}
BENCHMARK(BM_HundredMegabyteAttachment)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FiftyImagesFirstFrame(benchmark::State& state) {
    Window w("Bilder");
    MainWindow& mw = *w.window;
    KnowledgeBase& kb = *A::kb(mw);
    // 50 different photographs' worth of PNGs, 640 x 480 each.
    KbdDocument document;
    document.title = "Fünfzig Bilder";
    for (int i = 0; i < 50; ++i) {
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 32, SDL_PIXELFORMAT_RGBA32);
        SDL_FillRect(surface, nullptr, SDL_MapRGBA(surface->format, static_cast<Uint8>(i * 5), 80, 160, 255));
        const std::string path = BenchDir() + "/bild" + std::to_string(i) + ".png";
        IMG_SavePNG(surface, path.c_str());
        SDL_FreeSurface(surface);
        std::string blob, err;
        kb.addBlobFromFile(path, blob, err);
        document.body.push_back(KbImageBlock(blob, "bild" + std::to_string(i) + ".png", "image/png"));
    }
    std::string id, err;
    if (!kb.createDocument(document, id, err)) state.SkipWithError(err.c_str());
    A::refreshList(mw);
    std::vector<double> firstFrame, decodeFloor;
    double decodes = 0;
    for (auto _ : state) {
        for (int round = 0; round < 3; ++round) {
            // The floor: reading and decoding the 50 pictures alone.
            auto t0 = Clock::now();
            for (const KbdBlock& block : document.body) {
                std::string bytes;
                kb.readBlob(block.blob, bytes, err);
                SDL_FreeSurface(IMG_Load_RW(SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size())), 1));
            }
            decodeFloor.push_back(Ms(Clock::now() - t0));

            const uint64_t before = A::picturesDecoded(mw);
            t0 = Clock::now();
            A::documents(mw).openWindow(id, nullptr);
            w.frame();
            firstFrame.push_back(Ms(Clock::now() - t0));
            decodes = static_cast<double>(A::picturesDecoded(mw) - before);
            A::documents(mw).closeWindow(*A::documents(mw).windows().back(), false);
            w.frame();
        }
    }
    ReportMs(state, "first_frame", firstFrame);
    ReportMs(state, "floor_read_and_decode", decodeFloor);
    state.counters["pictures_decoded"] = decodes;
}
BENCHMARK(BM_FiftyImagesFirstFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
