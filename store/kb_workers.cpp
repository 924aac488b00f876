// The kept threads of the imports' pools (see kb_workers.h).
#include "store/kb_workers.h"

#include "core/mutex.h"
#include "core/thread.h"

#include <pthread.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

struct Worker {
    std::function<void()>* job = nullptr;  // the job lent to, or none while idle
    size_t* running = nullptr;             // the lending run's count of threads still in the job
    CoreCondition wake;
    CoreThread thread;  // never joined: a worker lives to the end of the process
};

struct Keeper;
Keeper* current = nullptr;

// Never destroyed: an idle thread waits on it until the process ends.
struct Keeper {
    CoreMutex lock;
    CoreCondition done;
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
        for (;;) {
            std::function<void()>* job = nullptr;
            {
                CoreLock held(lock);
                while (self->job == nullptr) self->wake.wait(held);
                job = self->job;
            }
            (*job)();
            CoreLock held(lock);
            --*self->running;
            self->job = nullptr;
            self->running = nullptr;
            idle.push_back(self);
            done.notifyAll();
        }
    }
};

}  // namespace

KbWorkers::KbWorkers(size_t count, std::function<void()> job) : job_(std::move(job)) {
    Keeper& keeper = Keeper::get();
    CoreLock held(keeper.lock);
    for (; lent_ < count; ++lent_) {
        Worker* worker = nullptr;
        if (!keeper.idle.empty()) {
            worker = keeper.idle.back();
            keeper.idle.pop_back();
        } else {
            auto made = std::make_unique<Worker>();
            Worker* self = made.get();
            // The new thread waits for the keeper's lock, held here until
            // its job is set.
            if (!self->thread.start([&keeper, self] { keeper.loop(self); }, "tavri-kept")) break;
            worker = made.release();  // lives as long as its thread: to the end of the process
        }
        worker->job = &job_;
        worker->running = &running_;
        ++running_;
        worker->wake.notifyOne();
    }
}

KbWorkers::~KbWorkers() { wait(); }

void KbWorkers::wait() {
    Keeper& keeper = Keeper::get();
    CoreLock held(keeper.lock);
    while (running_ != 0) keeper.done.wait(held);
}

KbParts::KbParts(size_t count, size_t threads, std::function<void(size_t)> part)
    : count_(count), part_(std::move(part)), workers_(threads < count ? threads : count, [this] { take(); }) {}

void KbParts::take() {
    for (size_t part; (part = next_.fetch_add(1)) < count_;) {
        try {
            part_(part);
        } catch (...) {
            CoreLock held(lock_);
            if (!failed_) failed_ = std::current_exception();
        }
    }
}

void KbParts::finish() {
    take();
    workers_.wait();
    CoreLock held(lock_);
    if (failed_) std::rethrow_exception(std::exchange(failed_, nullptr));
}
