// Small helpers shared by the tests: a private temporary folder, whole-file
// reads and writes, and running the tavri program.
#pragma once

#include <string>
#include <vector>

// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

struct ProcessResult {
    int exitCode = -1;  // -1 when killed by a signal
    std::string out;
    std::string err;
};

// Runs the built tavri binary (TAVRI_BINARY in the environment, set by CTest for
// test folders declared NEEDS_PROGRAM) with args in folder cwd (empty: the current
// one), with extra environment entries "NAME=value". Waits for it.
ProcessResult RunTavri(const std::vector<std::string>& args, const std::string& cwd = "",
                       const std::vector<std::string>& env = {});
