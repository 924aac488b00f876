// Opening in the window against the floor of the same work in the same run:
// the first writable open of 10k documents with three versions each (the
// one-time purge of old versions runs on the GUI thread) against a second
// open of the same file; the unlock of a protected identity through the
// password question against the bare Argon2id derivation; and the Open
// dialog over a folder of 50 knowledge bases against probing the 50 files.
//
// Runs under SDL's dummy driver with the software renderer unless DISPLAY
// names an X server.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_window.h"
#include "controls/text_ctrl.h"
#include "core/identity_internal.h"
#include "dialogs/password_dialog.h"
#include "dialogs/kb_list_dialog.h"
#include "mainwindow/main_window.h"
#include "replication/kb_directory.h"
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

void BM_FirstWritableOpen10k(benchmark::State& state) {
    BenchChooseVideoDriver();
    const int documents = 10000, versions = 3;
    BenchFolder folder;
    Identity identity = BenchIdentity();
    std::string path = folder.path + "/kbs/gross.kb", reason;
    {
        auto kb = KnowledgeBase::create(path, "Gross", identity, reason);
        if (!kb) {
            state.SkipWithError(reason.c_str());
            return;
        }
        kb->onlyCurrent = false;  // keep every version, as an older program did
        KnowledgeBaseTestAccess::exec(*kb, "PRAGMA synchronous = OFF");
        for (int i = 0; i < documents; ++i) {
            KbdDocument document;
            document.title = "Dokument " + std::to_string(i);
            KbdBlock paragraph;
            KbdRun run;
            run.text = "Erste Fassung eines kurzen Textes für die Messung, Nummer " + std::to_string(i);
            paragraph.runs.push_back(run);
            document.body.push_back(paragraph);
            std::string uuid, revision;
            kb->createDocument(document, uuid, reason);
            std::string head = kb->heads(uuid).front();
            for (int v = 1; v < versions; ++v) {
                document.body[0].runs[0].text += " und weiter";
                kb->saveDocument(head, document, revision, reason);
                head = revision;
            }
        }
    }
    auto window = WindowFor(folder, identity);
    Settle(*window);
    double first = 0, second = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        A::files(*window).openKnowledgeBase(path);
        window->runPass();
        auto t1 = Clock::now();
        A::closeKnowledgeBase(*window);
        auto t2 = Clock::now();
        A::files(*window).openKnowledgeBase(path);
        window->runPass();
        auto t3 = Clock::now();
        first = Ms(t0, t1);
        second = Ms(t2, t3);
        state.SetIterationTime(first / 1000);
    }
    state.counters["first_ms"] = first;
    state.counters["second_ms"] = second;
    state.counters["first/second"] = first / second;
}
BENCHMARK(BM_FirstWritableOpen10k)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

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
