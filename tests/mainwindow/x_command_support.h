// Commands run against the test's X server (xdotool typing, focusing), for
// the tests and benchmarks that drive the window as a user does. Header-only;
// POSIX.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <vector>

extern char** environ;

// Starts the command (found on PATH) in the background with this process's
// environment, DISPLAY included; -1 when it could not be started.
inline pid_t StartXCommand(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}
