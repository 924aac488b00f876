// The background worker: starting a task on its thread, its progress, and
// joining it when it is done or stopped.
#include "mainwindow/background_worker.h"

#include "mainwindow/window_host.h"

BackgroundWorker::~BackgroundWorker() {
    if (!running()) return;
    cancel_ = true;
    if (task_->interrupt) task_->interrupt();
    thread_.join();
}

void BackgroundWorker::reportProgress(const std::string& text) {
    {
        CoreLock lock(mutex_);
        status_ = text;
    }
    host_.wake();
}

bool BackgroundWorker::start(Task task) {
    if (running()) return false;
    task_ = std::make_unique<Task>(std::move(task));
    cancel_ = false;
    done_ = false;
    status_.clear();
    statusShown_.clear();
    const bool started = thread_.start(
        [this] {
            task_->work(cancel_, [this](const std::string& progress) { reportProgress(progress); });
            done_.store(true);
            // The window may rest: the frame that finishes the task comes now.
            host_.wake();
        },
        task_->threadName);
    if (!started) task_.reset();
    return started;
}

void BackgroundWorker::join(bool stopped) {
    thread_.join();
    // The follow-up may start the next task.
    std::unique_ptr<Task> ended = std::move(task_);
    if (ended && ended->finish) ended->finish(stopped);
}

void BackgroundWorker::stop() {
    if (!running()) return;
    cancel_ = true;
    if (task_->interrupt) task_->interrupt();
    join(true);
}

bool BackgroundWorker::stopResumable() {
    if (!running() || !task_ || !task_->resumable) return false;
    stop();
    return true;
}

void BackgroundWorker::poll() {
    if (!running()) return;
    std::string status;
    {
        CoreLock lock(mutex_);
        status = status_;
    }
    if (status != statusShown_) {
        statusShown_ = status;
        if (task_->showProgress) task_->showProgress(status);
    }
    if (!done_.load()) return;
    if (task_->mayFinish && !task_->mayFinish()) return;
    join(false);
}
