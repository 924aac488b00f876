// Watches the steps by which files are replaced durably (write, sync, rename,
// folder sync) while it lives, and makes one kind of step fail on request.
// Header-only: for test binaries that link the core library.
#pragma once

#include "core/files.h"

#include <string>
#include <vector>

class FileSteps {
public:
    // failing: "write", "sync", "rename" or "folder sync"; empty breaks nothing.
    explicit FileSteps(std::string failing = "") : failing_(std::move(failing)) {
        current() = this;
        Utf8WatchFileSteps(&Watch);
    }
    ~FileSteps() {
        Utf8WatchFileSteps(nullptr);
        current() = nullptr;
    }
    FileSteps(const FileSteps&) = delete;
    FileSteps& operator=(const FileSteps&) = delete;

    std::vector<std::string> steps;  // "step path", in the order they came

private:
    static FileSteps*& current() {
        static FileSteps* watching = nullptr;
        return watching;
    }
    static bool Watch(const char* step, const std::string& path) {
        FileSteps* self = current();
        if (!self) return true;
        self->steps.push_back(std::string(step) + " " + path);
        return self->failing_ != step;
    }
    std::string failing_;
};
