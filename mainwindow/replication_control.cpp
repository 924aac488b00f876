// The background worker: starting, polling and stopping it.
#include "mainwindow/replication_control.h"

#include "gui/window.h"

ReplicationControl::ReplicationControl() : workerMutex_(SDL_CreateMutex()) {}

ReplicationControl::~ReplicationControl() {
    stopReplication();
    if (workerMutex_) SDL_DestroyMutex(workerMutex_);
}

bool ReplicationControl::startWorker(Job job) {
    if (workerThread_) return false;
    job_ = std::make_unique<Job>(std::move(job));
    workerCancel_ = false;
    workerDone_ = false;
    workerStatus_.clear();
    workerStatusShown_.clear();
    workerThread_ = SDL_CreateThread(&ReplicationControl::WorkerThread, job_->threadName, this);
    if (!workerThread_) job_.reset();
    return workerThread_ != nullptr;
}

int ReplicationControl::WorkerThread(void* data) {
    auto* self = static_cast<ReplicationControl*>(data);
    self->job_->work(self->workerCancel_, [self](const std::string& progress) {
        SDL_LockMutex(self->workerMutex_);
        self->workerStatus_ = progress;
        SDL_UnlockMutex(self->workerMutex_);
    });
    self->workerDone_ = true;
    return 0;
}

void ReplicationControl::pollReplication(const std::function<void(const std::string&)>& show) {
    if (!workerThread_) return;
    SDL_LockMutex(workerMutex_);
    std::string progress = workerStatus_;
    SDL_UnlockMutex(workerMutex_);
    if (progress != workerStatusShown_) {
        workerStatusShown_ = progress;
        if (show) show(progress);
    }
    if (workerDone_) joinWorker(false);
}

void ReplicationControl::stopReplication() {
    if (!workerThread_) return;
    workerCancel_ = true;
    joinWorker(true);
}

void ReplicationControl::joinWorker(bool stopped) {
    SDL_WaitThread(workerThread_, nullptr);
    workerThread_ = nullptr;
    // The follow-up may start the next job.
    std::unique_ptr<Job> done = std::move(job_);
    if (done && done->finish) done->finish(stopped);
}

void ReplicationControl::dialogClosed(const GuiWindow* dialog) {
    if (dialog && dialog == logDialog_) logDialog_ = nullptr;
}
