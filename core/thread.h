// CoreThread: the one thread holder of the program. The network server's
// threads, its handshakes and the window's background worker are each one of
// these; a thread is joined explicitly (or by the destructor), never detached.
#pragma once

#include <pthread.h>

#include <functional>

class CoreThread {
public:
    CoreThread() = default;
    ~CoreThread() { join(); }
    CoreThread(const CoreThread&) = delete;
    CoreThread& operator=(const CoreThread&) = delete;

    // Joins a thread still started, then runs body on a new one. `name` (at
    // most 15 bytes, a literal) is what debuggers and top show. False when
    // no thread could be made; body then never runs.
    bool start(std::function<void()> body, const char* name = nullptr);
    // Waits for the thread to end; nothing when none was started.
    void join();
    bool started() const { return started_; }

private:
    static void* Run(void* self);
    pthread_t handle_{};
    std::function<void()> body_;
    const char* name_ = nullptr;
    bool started_ = false;
};
