// What hands files and addresses to the desktop: its opener (xdg-open) run
// as a child process with the address as its last argument, and how each
// opening ended, learnt without waiting for it: a frame that finds the
// child ended reaps it and reports its exit status. GUI thread only.
#pragma once

#include <SDL.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

class DesktopOpening {
public:
    // How an opening ended: opened, or not with the reason (German).
    using Done = std::function<void(bool opened, const std::string& reason)>;

    DesktopOpening() = default;
    DesktopOpening(const DesktopOpening&) = delete;
    DesktopOpening& operator=(const DesktopOpening&) = delete;

    // The opener and its leading arguments; tests put their own in.
    std::vector<std::string> command{"xdg-open"};
    // An opener still running after this long has started a program: the
    // generic xdg-open runs the application itself and ends only with it.
    Uint32 patienceMs = 3000;

    // Starts the opener for `url`. `done` runs at once when it cannot
    // start, else from the poll that finds it ended or out of patience.
    void open(const std::string& url, Done done);
    // Reaps the openers that ended and reports each once; true while one is
    // still to be reported (the caller then asks for another pass).
    bool poll();
    bool reporting() const;
    // Whether an opener has not been reaped yet, reported or not.
    bool running() const { return !children_.empty(); }

private:
    struct Child {
        pid_t pid = -1;
        std::string program;
        Uint32 startTicks = 0;
        Done done;  // empty once reported; the child is reaped all the same
    };
    std::vector<Child> children_;
};
