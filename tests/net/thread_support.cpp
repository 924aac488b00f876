// A thread's current system call, read from /proc.
#include "tests/net/thread_support.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

namespace {

// Finds out through /proc whether a thread of this process is waiting on descriptors. A thread is
// identified by its own id or looked up by name, then its current system call is polled and
// compared with this set. Calls that some architectures lack are included conditionally.
const std::set<long>& BlockingCalls() {
    static const std::set<long> calls = {
#ifdef SYS_poll
        SYS_poll,
#endif
#ifdef SYS_select
        SYS_select,
#endif
#ifdef SYS_epoll_wait
        SYS_epoll_wait,
#endif
        SYS_ppoll,      SYS_pselect6, SYS_epoll_pwait,
    };
    return calls;
}

// The number of the system call the thread is blocked in; -1 when it runs
// or cannot be read.
long SystemCallOf(pid_t thread) {
    const std::string path = "/proc/self/task/" + std::to_string(thread) + "/syscall";
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return -1;
    long number = -1;
    // For a running thread the file holds the word \"running\" instead of a number, so the scan
    // fails.
    if (std::fscanf(f, "%ld", &number) != 1) number = -1;
    std::fclose(f);
    return number;
}

}  // namespace

pid_t CurrentThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

pid_t ThreadNamed(const std::string& name) {
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        FILE* f = std::fopen((task.path() / "comm").c_str(), "r");
        if (!f) continue;
        char comm[64] = {0};
        const bool read = std::fgets(comm, sizeof comm, f) != nullptr;
        std::fclose(f);
        std::string text = read ? comm : "";
        if (!text.empty() && text.back() == '\n') text.pop_back();
        // The match is exact, and the kernel keeps just 15 characters of a name, so a longer one
        // is never found.
        if (text == name) return static_cast<pid_t>(std::stol(task.path().filename().string()));
    }
    return 0;
}

bool WaitUntilBlocked(pid_t thread, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    int seen = 0;
    while (std::chrono::steady_clock::now() < until) {
        // Any other state resets the count: blocked, running, blocked, blocked counts 1, 0, 1, 2.
        seen = BlockingCalls().count(SystemCallOf(thread)) ? seen + 1 : 0;
        if (seen == 2) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}
