// The tavri program running in the background while a test talks to it.
#include "tests/net/process_support.h"

#include "tests/support/test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

// Runs the program as a child process whose standard output and error go to two files in a fresh
// temporary folder. Tests poll those files through waitForLog, out and err, so no pipe has to be
// drained while the program runs. stop and the destructor share ended_, which records that the
// child was already reaped.
TavriProcess::TavriProcess(const std::vector<std::string>& args, const std::string& cwd,
                           const std::vector<std::string>& prefix) {
    char templ[] = "/tmp/tavri-proc-XXXXXX";
    if (!mkdtemp(templ)) throw std::runtime_error("mkdtemp failed");
    dir_ = templ;
    outPath_ = dir_ + "/out";
    errPath_ = dir_ + "/err";
    const char* bin = getenv("TAVRI_BINARY");
    std::vector<std::string> argv = prefix;
    argv.push_back(bin ? bin : "tavri");
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        int o = open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(o, 1);
        dup2(e, 2);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        std::vector<char*> raw;
        // The pointers refer into argv, which must stay unchanged until execvp.
        for (auto& a : argv) raw.push_back(a.data());
        raw.push_back(nullptr);
        execvp(raw[0], raw.data());
        // Reached only when execvp fails; _exit ends the child without running the test binary's
        // exit handlers.
        _exit(127);
    }
}

TavriProcess::~TavriProcess() {
    if (!ended_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    // rmdir removes only an empty folder, so both files go first.
    unlink(outPath_.c_str());
    unlink(errPath_.c_str());
    rmdir(dir_.c_str());
}

bool TavriProcess::waitForLog(const std::string& text, int ms) const {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        // Rereads the whole file each time, so text written before the call counts too.
        if (err().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

int TavriProcess::stop(int signal, int ms) {
    // After the child is reaped its pid may belong to another process, so no signal is sent.
    if (ended_) return -2;
    kill(pid_, signal);
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            ended_ = true;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    } while (std::chrono::steady_clock::now() < until);
    // ended_ stays false here, so a later stop or the destructor can still end the child.
    return -2;
}

std::string TavriProcess::err() const { return ReadFileBytes(errPath_); }
std::string TavriProcess::out() const { return ReadFileBytes(outPath_); }
