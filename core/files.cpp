// UTF-8 file helpers over std::filesystem's error-code overloads.
#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The system takes a path up to its first zero byte: "a.txt\0.exe" would
// act on "a.txt". Such a path names no file at all.
bool Nameable(const std::string& path) { return path.find('\0') == std::string::npos; }

// Atomic, so that setting and reading the pointer is itself free of a data race; null means every
// step is allowed.
std::atomic<Utf8FileStepWatcher> gWatcher{nullptr};

// False when a test's watcher lets the step fail.
bool StepAllowed(const char* step, const std::string& path) {
    // Loaded once, so the null test and the call use the same pointer. A refused step sets EIO and
    // so looks like a real input/output error to the caller.
    Utf8FileStepWatcher watcher = gWatcher.load();
    if (watcher && !watcher(step, path)) {
        errno = EIO;
        return false;
    }
    return true;
}

}  // namespace

FILE* Utf8Fopen(const std::string& path, const char* mode, bool ownerOnly) {
    if (!Nameable(path) || !mode) {
        errno = EINVAL;
        return nullptr;
    }
    // Translates the fopen mode into open flags, because fopen itself offers no way to pass
    // O_NONBLOCK or the permissions. "w+" becomes O_RDWR | O_CREAT | O_TRUNC, and an 'x' adds
    // O_EXCL, so an existing file makes the open fail.
    const bool update = std::strchr(mode, '+') != nullptr;
    int flags;
    switch (mode[0]) {
    case 'r':
        flags = update ? O_RDWR : O_RDONLY;
        break;
    case 'w':
        flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
        break;
    case 'a':
        flags = (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
        break;
    default:
        errno = EINVAL;
        return nullptr;
    }
    if (std::strchr(mode, 'x')) flags |= O_EXCL;
    // Without O_NONBLOCK opening a pipe waits for its other end for ever;
    // a pipe with nobody reading it fails at once instead (ENXIO).
    int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, ownerOnly ? 0600 : 0666);
    if (fd < 0) return nullptr;
    struct stat st;
    // A folder fails at its first read as before; a pipe or device would block.
    if (::fstat(fd, &st) != 0 || (mode[0] == 'r' && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode))) {
        ::close(fd);
        // Set after close, which may itself change errno.
        errno = EINVAL;
        return nullptr;
    }
    // O_NONBLOCK was needed for the open alone; it is cleared so that later reads and writes
    // through the stream behave as usual.
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    // On success the stream owns the descriptor and fclose closes it; on failure it is still ours
    // to close.
    FILE* f = ::fdopen(fd, mode);
    if (!f) ::close(fd);
    return f;
}

bool Utf8EntryExists(const std::string& path) {
    if (path.empty() || !Nameable(path)) return false;
    struct stat st;
    // lstat looks at the entry itself, so a link counts even when its target is missing.
    return ::lstat(path.c_str(), &st) == 0;
}

bool Utf8IsRegularFile(const std::string& path) {
    if (path.empty() || !Nameable(path)) return false;
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool Utf8FileExists(const std::string& path) {
    if (path.empty() || !Nameable(path)) return false;
    std::error_code ec;
    fs::file_status st = fs::status(fs::path(path), ec);
    if (ec) return false;
    return st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

bool Utf8Remove(const std::string& path) {
    if (!Nameable(path)) return true;
    std::error_code ec;
    fs::remove(fs::path(path), ec);
    // Success is judged by what is at the path afterwards, not by the error code: a file that was
    // already gone counts as removed, a folder that still has entries does not.
    return !Utf8FileExists(path);
}

int64_t Utf8FileSize(const std::string& path) {
    if (!Nameable(path)) return -1;
    std::error_code ec;
    fs::path p(path);
    fs::file_status st = fs::status(p, ec);
    // Folders, pipes and devices have no size to report here, so they give -1 like a missing file.
    if (ec || st.type() != fs::file_type::regular) return -1;
    uintmax_t size = fs::file_size(p, ec);
    if (ec) return -1;
    return static_cast<int64_t>(size);
}

bool Utf8CreateDirectories(const std::string& path) {
    if (!Nameable(path)) return false;
    std::error_code ec;
    fs::path p(path);
    fs::create_directories(p, ec);
    // The outcome is read from the path itself: a folder that already existed is a success, a
    // regular file in its place is not.
    fs::file_status st = fs::status(p, ec);
    return !ec && st.type() == fs::file_type::directory;
}

bool Utf8Rename(const std::string& from, const std::string& to) {
    if (!Nameable(from) || !Nameable(to)) return false;
    // The watcher is shown the new name, and a refusal leaves both names as they were.
    if (!StepAllowed("rename", to)) return false;
    std::error_code ec;
    fs::rename(fs::path(from), fs::path(to), ec);
    return !ec;
}

bool Utf8WriteAll(int fd, const std::string& bytes, const std::string& path) {
    if (!StepAllowed("write", path)) return false;
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        // write may take fewer bytes than it was given, so the loop goes on behind them: if 4096
        // of 10000 are taken, 5904 remain. An interrupted call is simply repeated.
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

bool Utf8SyncFile(int fd, const std::string& path) {
    if (!StepAllowed("sync", path)) return false;
    return ::fsync(fd) == 0;
}

bool Utf8SyncFolderOf(const std::string& path) {
    fs::path folder = fs::path(path).parent_path();
    // A bare file name such as "a.txt" has no parent part, and its folder is then the current one.
    if (folder.empty()) folder = fs::path(".");
    if (!Nameable(folder.string()) || !StepAllowed("folder sync", folder.string())) return false;
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // Kept in a variable because the descriptor must be closed whether or not the sync succeeded.
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

void Utf8WatchFileSteps(Utf8FileStepWatcher watcher) { gWatcher.store(watcher); }
