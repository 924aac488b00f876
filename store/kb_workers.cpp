// The kept threads of the imports' pools (see kb_workers.h).
#include "store/kb_workers.h"

#include <pthread.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

struct Worker {
    std::function<void()>* job = nullptr;  // the job lent to, or none while idle
    size_t* running = nullptr;             // the lending run's count of threads still in the job
    std::condition_variable wake;
};

struct Keeper;
Keeper* current = nullptr;

// Never destroyed: an idle thread waits on it until the process ends.
struct Keeper {
    std::mutex lock;
    std::condition_variable done;
    std::vector<Worker*> idle;

    static Keeper& get() {
        static const bool made = [] {
            current = new Keeper;
            // A child of fork has none of the threads, and the lock may have
            // been held by one of them: it starts a keeper of its own.
            pthread_atfork(nullptr, nullptr, [] { current = new Keeper; });
            return true;
        }();
        (void)made;
        return *current;
    }

    void loop(Worker* self) {
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            self->wake.wait(held, [self] { return self->job != nullptr; });
            std::function<void()>* job = self->job;
            held.unlock();
            (*job)();
            held.lock();
            --*self->running;
            self->job = nullptr;
            self->running = nullptr;
            idle.push_back(self);
            done.notify_all();
        }
    }
};

}  // namespace

KbWorkers::KbWorkers(size_t count, std::function<void()> job) : job_(std::move(job)) {
    Keeper& keeper = Keeper::get();
    std::unique_lock<std::mutex> held(keeper.lock);
    for (; lent_ < count; ++lent_) {
        Worker* worker = nullptr;
        if (!keeper.idle.empty()) {
            worker = keeper.idle.back();
            keeper.idle.pop_back();
        } else {
            auto made = std::make_unique<Worker>();
            try {
                std::thread(&Keeper::loop, &keeper, made.get()).detach();
            } catch (const std::system_error&) {
                break;
            }
            worker = made.release();  // lives as long as its thread: to the end of the process
        }
        worker->job = &job_;
        worker->running = &running_;
        ++running_;
        worker->wake.notify_one();
    }
}

KbWorkers::~KbWorkers() { wait(); }

void KbWorkers::wait() {
    Keeper& keeper = Keeper::get();
    std::unique_lock<std::mutex> held(keeper.lock);
    keeper.done.wait(held, [this] { return running_ == 0; });
}
