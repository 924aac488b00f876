// The desktop's opener as a child process: started without a shell (the
// address is one argument, never parsed), reaped by the frames, its exit
// status reported once.
#include "mainwindow/desktop_opening.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

extern char** environ;

namespace {

std::string EndedHow(const std::string& program, int status) {
    if (WIFEXITED(status)) return program + " endete mit Fehler " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return program + " wurde mit Signal " + std::to_string(WTERMSIG(status)) + " abgebrochen";
    return program + " endete unerwartet";
}

// The opener and what it starts inherit none of the program's files,
// sockets or its display connection, no blocked signals and no ignored
// SIGPIPE, and read nothing.
pid_t Spawn(const std::vector<std::string>& args, int& error) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigaddset(&signals, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    error = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

}  // namespace

void DesktopOpening::open(const std::string& url, Done done) {
    const std::string program = command.empty() ? std::string() : command.front();
    std::vector<std::string> args = command;
    args.push_back(url);
    int error = 0;
    const pid_t pid = program.empty() ? -1 : Spawn(args, error);
    if (pid < 0) {
        if (done)
            done(false, program.empty() || error == ENOENT ? "kein Programm zum Öffnen da: " + program + " fehlt"
                                                           : program + ": " + std::strerror(error));
        return;
    }
    children_.push_back({pid, program, SDL_GetTicks(), std::move(done)});
}

bool DesktopOpening::poll() {
    const Uint32 now = SDL_GetTicks();
    // Reported after the walk: an answer may open the next one.
    std::vector<std::pair<Done, std::string>> reports;  // reason empty: opened
    for (size_t i = 0; i < children_.size();) {
        Child& child = children_[i];
        int status = 0;
        const pid_t ended = waitpid(child.pid, &status, WNOHANG);
        if (ended == 0 || (ended < 0 && errno == EINTR)) {
            if (child.done && now - child.startTicks >= patienceMs) {
                reports.emplace_back(std::move(child.done), "");
                child.done = nullptr;
            }
            ++i;
            continue;
        }
        // A child reaped elsewhere (ECHILD) cannot tell: it counts as opened.
        const bool opened = ended < 0 || (WIFEXITED(status) && WEXITSTATUS(status) == 0);
        if (child.done) reports.emplace_back(std::move(child.done), opened ? "" : EndedHow(child.program, status));
        children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    for (auto& [done, reason] : reports) done(reason.empty(), reason);
    return reporting();
}

bool DesktopOpening::reporting() const {
    return std::any_of(children_.begin(), children_.end(), [](const Child& child) { return bool(child.done); });
}
