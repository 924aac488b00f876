// Opening in the window against the floor of the same work in the same run:
// the first writable open of 10k and 100k documents with three versions each
// (the one-time purge of old versions on the worker, the window drawing on)
// against how long the window froze when the purge ran on its thread; the
// unlock of a protected identity through the password question against the
// bare Argon2id derivation; and the Open dialog over a folder of 50
// knowledge bases against probing the 50 files.
//
// Runs under SDL's dummy driver with the software renderer unless DISPLAY
// names an X server.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "bench/bench_folder.h"
#include "bench/bench_window.h"
#include "controls/text_ctrl.h"
#include "core/identity_internal.h"
#include "core/uuid.h"
#include "dialogs/password_dialog.h"
#include "dialogs/kb_list_dialog.h"
#include "mainwindow/main_window.h"
#include "replication/kb_directory.h"
#include "store/stmt.h"
#include "tests/store/kb_test_access.h"
#include "tests/mainwindow/main_window_test_access.h"

using A = MainWindowTestAccess;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// A folder of its own, removed at the end.
struct BenchFolder {
    std::string path;
    BenchFolder() {
        path = (std::filesystem::temp_directory_path() / ("tavri-open-bench-" + std::to_string(::getpid()))).string();
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path + "/kbs");
    }
    ~BenchFolder() { std::filesystem::remove_all(path); }
};

// The window over the folder's "kbs" with an unlocked identity.
std::unique_ptr<MainWindow> WindowFor(const BenchFolder& folder, const Identity& identity) {
    std::string ini = folder.path + "/tavri.ini";
    std::string text = "[KnowledgeBase]\nFolder=kbs\n";
    FILE* f = std::fopen(ini.c_str(), "w");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    auto window = std::make_unique<MainWindow>();
    window->useSettings(ini);
    A::identity(*window) = identity;
    KnowledgeBase::rememberKey(identity);
    return window;
}

void Settle(MainWindow& window) {
    for (int i = 0; i < 20; ++i) window.runPass();
}

Identity BenchIdentity() {
    Identity identity;
    std::string reason;
    Identity::create("Messung", identity, reason);
    return identity;
}

// A file of `documents` documents with three versions each, as an older
// program left it: built once (kept under TAVRI_BENCH_PURGE_KB when that is
// set, which saves minutes at 100k), copied for every open.
std::string PurgeMaster(int documents, const Identity& identity) {
    const char* kept = std::getenv("TAVRI_BENCH_PURGE_KB");
    const std::string path = kept && *kept ? std::string(kept) + "-" + std::to_string(documents)
                                           : BenchDir() + "/purge-" + std::to_string(documents) + ".kb";
    if (std::filesystem::exists(path)) return path;
    std::string reason;
    auto kb = KnowledgeBase::create(path, "Gross", identity, reason);
    if (!kb) return std::string();
    kb->onlyCurrent = false;
    Transaction t(TestDb(*kb));
    for (int i = 0; i < documents; ++i) {
        KbdDocument document;
        document.title = "Dokument " + std::to_string(i);
        KbdBlock paragraph;
        KbdRun run;
        run.text = "Erste Fassung eines kurzen Textes für die Messung, Nummer " + std::to_string(i);
        paragraph.runs.push_back(run);
        document.body.push_back(paragraph);
        const std::string uuid = Uuid::generate().toString();
        std::string head = KnowledgeBaseTestAccess::insertRevision(*kb, uuid, {}, &document, std::string());
        for (int v = 1; v < 3; ++v) {
            document.body[0].runs[0].text += " und weiter";
            head = KnowledgeBaseTestAccess::insertRevision(*kb, uuid, {head}, &document, std::string());
        }
    }
    t.commit();
    return path;
}

std::string FreshCopy(const std::string& master, const std::string& folder, const std::string& name) {
    const std::string copy = folder + "/" + name;
    std::filesystem::remove(copy);
    std::filesystem::copy_file(master, copy);
    return copy;
}

// The first writable open of a file with two old versions per document. The
// floor is how long the window froze before: the open and the purge in one
// transaction on its own thread (the store's purgeOldOnce, run here on a
// copy). Now the purge runs on the worker while the frame loop goes on at
// its pace: measured are the time to the first drawn frame, the longest
// gap between two passes of the loop from then until the purge is finished
// (its list refresh included), and the time from the open to that end.
void BM_FirstWritableOpenPurge(benchmark::State& state) {
    BenchChooseVideoDriver();
    const int documents = static_cast<int>(state.range(0));
    BenchFolder folder;
    Identity identity = BenchIdentity();
    const char* kept = std::getenv("TAVRI_BENCH_PURGE_KB");
    if (kept && *kept) {
        std::string reason;
        bool created = false;
        Identity::loadOrCreate(std::string(kept) + ".id", "Messung", identity, created, reason);
    }
    const std::string master = PurgeMaster(documents, identity);
    if (master.empty()) {
        state.SkipWithError("kein Bestand");
        return;
    }
    auto window = WindowFor(folder, identity);
    Settle(*window);
    double today = 0, firstFrame = 0, gap = 0, total = 0;
    int purged = 0;
    for (auto _ : state) {
        {
            const std::string copy = FreshCopy(master, folder.path, "heute.kb");
            std::string reason;
            int done = 0, versions = 0;
            auto t0 = Clock::now();
            auto kb = KnowledgeBase::open(copy, identity, reason);
            if (!kb || !kb->purgeOldOnce(done, versions, reason)) state.SkipWithError(reason.c_str());
            today = Ms(t0, Clock::now());
        }
        const std::string copy = FreshCopy(master, folder.path + "/kbs", "gross.kb");
        auto t0 = Clock::now();
        A::files(*window).openKnowledgeBase(copy);
        window->runPass();
        auto last = Clock::now();
        firstFrame = Ms(t0, last);
        gap = 0;
        // Paced as run() paces the loop; a gap is the time between the ends
        // of two passes, that is between two frames the window could draw.
        while (A::replication(*window).running()) {
            auto begun = Clock::now();
            window->runPass();
            auto now = Clock::now();
            gap = std::max(gap, Ms(last, now));
            last = now;
            if (now - begun < std::chrono::milliseconds(16))
                std::this_thread::sleep_for(std::chrono::milliseconds(16) - (now - begun));
        }
        total = Ms(t0, Clock::now());
        purged = A::kb(*window)->oldVersionsPurged() ? 1 : 0;
        A::closeKnowledgeBase(*window);
        state.SetIterationTime(total / 1000);
    }
    if (!purged) state.SkipWithError("nicht bereinigt");
    state.counters["documents"] = documents;
    state.counters["today_ms"] = today;
    state.counters["first_frame_ms"] = firstFrame;
    state.counters["longest_gap_ms"] = gap;
    state.counters["total_ms"] = total;
    state.counters["total/today"] = total / today;
}
BENCHMARK(BM_FirstWritableOpenPurge)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_UnlockThroughTheQuestion(benchmark::State& state) {
    BenchChooseVideoDriver();
    BenchFolder folder;
    Identity identity = BenchIdentity();
    std::string reason;
    identity.setPassword("Messung", reason, IdentityKdf{65536, 3, 4});
    Identity locked = identity;
    locked.wipe();
    auto window = WindowFor(folder, locked);
    Settle(*window);
    double unlock = 0, bare = 0;
    for (auto _ : state) {
        A::identity(*window) = locked;
        auto t0 = Clock::now();
        A::identityFlows(*window).askUnlock("Passwort der Messung:", MainWindow::StartUp);
        auto* dialog = static_cast<PasswordDialog*>(A::pendingDialog(*window));
        dialog->passwordCtrl->setText("Messung");
        dialog->onAccept();
        window->runPass();
        auto t1 = Clock::now();
        std::string key;
        Argon2idDeriveKey("Messung", identity.salt, identity.kdf, key);
        auto t2 = Clock::now();
        if (A::identity(*window).private_key.empty()) state.SkipWithError("nicht entsperrt");
        unlock = Ms(t0, t1);
        bare = Ms(t1, t2);
        state.SetIterationTime(unlock / 1000);
    }
    state.counters["unlock_ms"] = unlock;
    state.counters["argon2id_ms"] = bare;
    state.counters["unlock/argon2id"] = unlock / bare;
}
BENCHMARK(BM_UnlockThroughTheQuestion)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OpenDialog50(benchmark::State& state) {
    BenchChooseVideoDriver();
    BenchFolder folder;
    Identity identity = BenchIdentity();
    std::string reason;
    for (int i = 0; i < 50; ++i) {
        std::string name = "Datenbank " + std::to_string(i);
        KnowledgeBase::create(folder.path + "/kbs/" + name + ".kb", name, identity, reason);
    }
    auto window = WindowFor(folder, identity);
    Settle(*window);
    double dialog = 0, probes = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        A::files(*window).askOpenKnowledgeBase();
        window->runPass();
        auto t1 = Clock::now();
        int probed = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path + "/kbs")) {
            if (entry.path().extension() != ".kb") continue;  // not the side files
            KnowledgeBase::Probe probe;
            probed += KnowledgeBase::probe(entry.path().string(), probe, reason);
        }
        auto t2 = Clock::now();
        auto* open = dynamic_cast<KbListDialog*>(A::pendingDialog(*window));
        if (!open || open->rows.size() != 50 || probed != 50) state.SkipWithError("nicht 50 Datenbanken");
        if (open) open->close(ModalResult::Cancel);
        Settle(*window);
        dialog = Ms(t0, t1);
        probes = Ms(t1, t2);
        state.SetIterationTime(dialog / 1000);
    }
    state.counters["dialog_ms"] = dialog;
    state.counters["probe50_ms"] = probes;
    state.counters["dialog/probe50"] = dialog / probes;
}
BENCHMARK(BM_OpenDialog50)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
