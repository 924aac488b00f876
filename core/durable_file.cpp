// Sibling file, sync, rename: the one way the core replaces a file that must
// never be left half-written.
#include "core/durable_file.h"

#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void DurableSyncFolderOf(const std::string& path) { (void)Utf8SyncFolderOf(path); }

DurableWriteResult DurableWriteFile(const std::string& path, const std::string& siblingSuffix, const std::string& bytes,
                                    bool ownerOnly) {
    const std::string sibling = path + siblingSuffix;
    // O_NONBLOCK: a pipe in the sibling's place must not make the save wait.
    int fd = ::open(sibling.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, ownerOnly ? 0600 : 0666);
    if (fd < 0) return DurableWriteResult::siblingNotCreated;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return DurableWriteResult::siblingNotCreated;
    }
    // open's mode applies only to a new file; a sibling left over from an
    // earlier crash may carry a looser one.
    bool ok = !ownerOnly || ::fchmod(fd, 0600) == 0;
    ok = ok && Utf8WriteAll(fd, bytes, sibling);
    // The data must be on disk before the rename makes it the file: a rename
    // that reaches the disk first would leave an empty file after a crash.
    ok = ok && Utf8SyncFile(fd, sibling);
    ok = (::close(fd) == 0) && ok;
    ok = ok && Utf8Rename(sibling, path);
    if (!ok) {
        Utf8Remove(sibling);
        return DurableWriteResult::notWritten;
    }
    DurableSyncFolderOf(path);
    return DurableWriteResult::ok;
}
