// The thread holder: start, name and join one POSIX thread.
#include "core/thread.h"

#include <utility>

// body_ and name_ are set before pthread_create because Run may read them at once on the new
// thread.
bool CoreThread::start(std::function<void()> body, const char* name) {
    join();
    body_ = std::move(body);
    name_ = name;
    started_ = pthread_create(&handle_, nullptr, &CoreThread::Run, this) == 0;
    if (!started_) body_ = nullptr;
    return started_;
}

void CoreThread::join() {
    if (!started_) return;
    pthread_join(handle_, nullptr);
    started_ = false;
    // Cleared only after the join, since the thread calls body_ inside this object.
    body_ = nullptr;
}

void* CoreThread::Run(void* self) {
    auto* thread = static_cast<CoreThread*>(self);
    if (thread->name_) pthread_setname_np(pthread_self(), thread->name_);
    thread->body_();
    return nullptr;
}
