// The background worker's inputs: what the GUI thread hands a task stays as
// it was while the task runs; a write meanwhile breaks an invariant, one
// after the task is joined (its finish, readying the next task) does not.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "mainwindow/background_worker.h"
#include "tests/mainwindow/main_window_support.h"
#include "tests/mainwindow/main_window_test_access.h"

using A = MainWindowTestAccess;

namespace {

TEST(BackgroundWorkerTest, AWriteOfATasksInputsWhileItRunsBreaksAnInvariant) {
    // The child of the death test starts afresh, without the worker's thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GuiTestEnvironment();
    for (bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "angehalten" : "zu Ende gelaufen");
        RecordingMainWindow window;
        BackgroundWorker& worker = A::worker(window);
        BackgroundInputs<std::string> inputs(worker);
        inputs.edit() = "erste Fassung";
        std::atomic<bool> release{false};
        std::string seen;
        bool finished = false;
        BackgroundWorker::Task task;
        task.work = [&](const std::atomic<bool>& cancel, const BackgroundWorker::Report&) {
            seen = inputs.get();
            while (!release && !cancel) SDL_Delay(1);
        };
        task.finish = [&](bool wasStopped) {
            EXPECT_EQ(wasStopped, stopped);
            inputs.edit() = "zweite Fassung";
            finished = true;
        };
        ASSERT_TRUE(worker.start(std::move(task)));
        if (stopped) {
            worker.stop();
        } else {
            EXPECT_DEATH(inputs.edit() = "dazwischen", "invariant broken: !worker_.running\\(\\)");
            release = true;
            while (worker.running()) {
                worker.poll();
                SDL_Delay(1);
            }
        }
        EXPECT_TRUE(finished);
        EXPECT_EQ(seen, "erste Fassung");
        EXPECT_EQ(inputs.get(), "zweite Fassung");
    }
}

}  // namespace
