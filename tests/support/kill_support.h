// Writers killed with SIGKILL: a child process (the tavri program, or work
// forked from the test itself) is started, killed after a chosen time and
// reaped. Header-only; POSIX.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// How many kill rounds a test runs: TAVRI_KILL_ROUNDS asks for more (or
// fewer) than the few that keep the test within seconds.
inline int KillRounds(int fallback) {
    const char* text = std::getenv("TAVRI_KILL_ROUNDS");
    const int asked = text ? std::atoi(text) : 0;
    return asked > 0 ? asked : fallback;
}

// Runs the built tavri program (TAVRI_BINARY) with args in folder cwd, its
// output thrown away; returns at once.
inline pid_t SpawnTavri(const std::vector<std::string>& args, const std::string& cwd) {
    pid_t pid = fork();
    if (pid == 0) {
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        if (chdir(cwd.c_str()) != 0) _exit(127);
        std::vector<char*> argv;
        std::string bin = getenv("TAVRI_BINARY");
        argv.push_back(bin.data());
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(bin.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

// Runs work in a forked child, which ends with work's result as exit code
// and never returns into the test. Fork before any thread is started.
inline pid_t ForkWork(const std::function<int()>& work) {
    pid_t pid = fork();
    if (pid == 0) {
        int code = 125;
        try {
            code = work();
        } catch (...) {
        }
        _exit(code);
    }
    return pid;
}

// The child's exit code, or -1 when a signal ended it.
inline int WaitFor(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Kills the child after `micros` microseconds (it may have ended by then)
// and reaps it.
inline void KillAfter(pid_t pid, int micros) {
    std::this_thread::sleep_for(std::chrono::microseconds(micros));
    kill(pid, SIGKILL);
    WaitFor(pid);
}

// Microseconds from starting a child to its end, and its exit code.
inline int TimedRun(const std::function<pid_t()>& start, int& exitCode) {
    const auto begin = std::chrono::steady_clock::now();
    exitCode = WaitFor(start());
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin).count());
}
