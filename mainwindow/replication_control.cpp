// Replication in the background: starting and stopping the worker.
#include "mainwindow/replication_control.h"

#include "gui/window.h"

ReplicationControl::ReplicationControl() : workerMutex_(SDL_CreateMutex()) {}

ReplicationControl::~ReplicationControl() {
    stopReplication();
    if (workerMutex_) SDL_DestroyMutex(workerMutex_);
}

void ReplicationControl::stopReplication() {
    if (!workerThread_) return;
    workerCancel_ = true;
    SDL_WaitThread(workerThread_, nullptr);
    workerThread_ = nullptr;
    SDL_Log("Replikation abgebrochen");
}

void ReplicationControl::dialogClosed(const GuiWindow* dialog) {
    if (dialog && dialog == logDialog_) logDialog_ = nullptr;
}
