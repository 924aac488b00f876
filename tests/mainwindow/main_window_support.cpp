// Files and folders for the main-window tests.
#include "tests/mainwindow/main_window_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/mainwindow/main_window_test_access.h"

// Gives the main-window tests a window that stops its background work first, whole-file reads and
// writes, and a capture of the log. The capture replaces SDL's process-wide output function and
// puts the previous one back at its end, so nested captures must end in reverse order. Lines
// arrive on whichever thread logs, hence the mutex shared by the callback and the queries.
RecordingMainWindow::~RecordingMainWindow() {
    MainWindowTestAccess::replication(*this).stopReplication();
    MainWindowTestAccess::network(*this).stopNet();
}

// Deletes what an earlier run left under this name, so tests running side by side need different
// names. The name must not be empty: the path would be the temporary folder itself.
std::string FreshFolder(const std::string& name) {
    const char* tmp = std::getenv("TMPDIR");
    std::filesystem::path folder = std::filesystem::path(tmp ? tmp : "/tmp") / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder.string();
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

void LogLines::collect(void* data, int, SDL_LogPriority, const char* message) {
    auto* self = static_cast<LogLines*>(data);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->lines.emplace_back(message);
}

LogLines::LogLines() {
    // The previous function must be fetched before the new one is set, or the destructor would
    // restore this capture's own.
    SDL_LogGetOutputFunction(&previous_, &previousData_);
    SDL_LogSetOutputFunction(collect, this);
}

LogLines::~LogLines() { SDL_LogSetOutputFunction(previous_, previousData_); }

bool LogLines::has(const std::string& text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& line : lines)
        if (line == text) return true;
    return false;
}

bool LogLines::contains(const std::string& text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

// rfind from position 0 can match at the start alone; an empty prefix returns each line.
std::vector<std::string> LogLines::starting(const std::string& prefix) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    for (const std::string& line : lines)
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

bool RecordingMainWindow::runUntilTheWorkerIsDone() {
    // With 2 ms of delay per pass the guard lasts at least 120 seconds.
    for (int pass = 0; pass < 60000 && MainWindowTestAccess::replication(*this).running(); ++pass) {
        runPass();
        SDL_Delay(2);
    }
    return !MainWindowTestAccess::replication(*this).running();
}
