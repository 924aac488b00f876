// Sibling file, sync, rename: the one way the core replaces a file that must
// never be left half-written.
#include "core/durable_file.h"

#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace {

bool WriteAll(int fd, const std::string& bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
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

}  // namespace

void DurableSyncFolderOf(const std::string& path) {
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) folder = std::filesystem::path(".");
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

DurableWriteResult DurableWriteFile(const std::string& path, const std::string& siblingSuffix,
                                    const std::string& bytes, bool ownerOnly) {
    const std::string sibling = path + siblingSuffix;
    // O_NONBLOCK: a pipe in the sibling's place must not make the save wait.
    int fd = ::open(sibling.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC,
                    ownerOnly ? 0600 : 0666);
    if (fd < 0) return DurableWriteResult::siblingNotCreated;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return DurableWriteResult::siblingNotCreated;
    }
    // open's mode applies only to a new file; a sibling left over from an
    // earlier crash may carry a looser one.
    bool ok = !ownerOnly || ::fchmod(fd, 0600) == 0;
    ok = ok && WriteAll(fd, bytes);
    // The data must be on disk before the rename makes it the file: a rename
    // that reaches the disk first would leave an empty file after a crash.
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && Utf8Rename(sibling, path);
    if (!ok) {
        Utf8Remove(sibling);
        return DurableWriteResult::notWritten;
    }
    DurableSyncFolderOf(path);
    return DurableWriteResult::ok;
}
