// Test helpers: temporary folders, file bytes, child processes.
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

// Gives tests scratch folders, whole-file reads and writes, and a way to run a child program and
// collect its results. The runner sends the child's stdout and stderr to files in its own TempDir,
// waits for it to end, then reads both back, so large output cannot stall the child as a full pipe
// would.
TempDir::TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "tavri-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so templ holds the real folder name only after this
    // call.
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir() {
    // With an error code, remove_all reports filesystem errors there instead of throwing out of
    // the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

// A file that cannot be opened gives an empty string, not an exception.
std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

namespace {

std::string Slurp(int fd) {
    std::string s;
    char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
}

}  // namespace

ProcessResult RunTavri(const std::vector<std::string>& args, const std::string& cwd,
                       const std::vector<std::string>& env) {
    TempDir capture;
    std::string outPath = capture.file("out"), errPath = capture.file("err");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        int o = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int e = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(o, 1);
        dup2(e, 2);
        // _exit skips destructors, so the child does not delete the capture folder the parent
        // still needs.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        // putenv keeps the pointer, so env must stay alive until execv. Running before getenv lets
        // an entry override TAVRI_BINARY.
        for (const auto& kv : env) putenv(const_cast<char*>(kv.c_str()));
        std::vector<char*> argv;
        const char* fromEnv = getenv("TAVRI_BINARY");
        std::string bin = fromEnv ? fromEnv : "tavri";
        argv.push_back(bin.data());
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // execv does not search PATH; a relative bin is resolved after the chdir above.
        execv(bin.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ProcessResult r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    int fo = open(outPath.c_str(), O_RDONLY), fe = open(errPath.c_str(), O_RDONLY);
    r.out = Slurp(fo);
    r.err = Slurp(fe);
    close(fo);
    close(fe);
    return r;
}
