// The tavri program running in the background while a test talks to it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class TavriProcess {
public:
    // Starts TAVRI_BINARY with args in folder cwd; `prefix` goes in front of
    // the program (for example "ip netns exec NAME").
    TavriProcess(const std::vector<std::string>& args, const std::string& cwd,
                 const std::vector<std::string>& prefix = {});
    // Kills the program when it still runs.
    ~TavriProcess();
    TavriProcess(const TavriProcess&) = delete;
    TavriProcess& operator=(const TavriProcess&) = delete;

    // Waits until standard error holds the text; false after ms.
    bool waitForLog(const std::string& text, int ms = 10000) const;
    // Sends the signal and waits up to ms; the exit code, -1 when killed
    // by a signal, -2 when it did not end in time.
    int stop(int signal, int ms);
    std::string err() const;
    std::string out() const;

private:
    pid_t pid_ = -1;
    std::string dir_, outPath_, errPath_;
    bool ended_ = false;
};
