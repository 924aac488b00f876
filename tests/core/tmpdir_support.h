// TMPDIR pointed at a folder of the test for the life of the object, then
// as it was (set or not), on every way out of the test.
#pragma once

#include <cstdlib>
#include <string>

class TempDirHere {
public:
    explicit TempDirHere(const std::string& path) {
        if (const char* old = std::getenv("TMPDIR")) old_ = old, had_ = true;
        setenv("TMPDIR", path.c_str(), 1);
    }
    ~TempDirHere() {
        if (had_)
            setenv("TMPDIR", old_.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    TempDirHere(const TempDirHere&) = delete;
    TempDirHere& operator=(const TempDirHere&) = delete;

private:
    std::string old_;
    bool had_ = false;
};
