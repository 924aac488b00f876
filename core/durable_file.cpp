// Sibling file, sync, rename: the one way the core replaces a file that must
// never be left half-written.
#include "core/durable_file.h"

#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void DurableSyncFolderOf(const std::string& path) { (void)Utf8SyncFolderOf(path); }

std::string SiblingPath(const std::string& path, const std::string& tag) {
    const size_t slash = path.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t nameBytes = path.size() - nameStart;
    if (nameBytes + tag.size() <= kMostFileNameBytes || tag.size() >= kMostFileNameBytes) return path + tag;
    size_t keep = kMostFileNameBytes - tag.size();
    auto shortened = [&] {
        // Never inside a UTF-8 sequence: back to the first byte of its character.
        while (keep > 0 && (static_cast<unsigned char>(path[nameStart + keep]) & 0xC0) == 0x80) --keep;
        return path.substr(0, nameStart + keep) + tag;
    };
    std::string sibling = shortened();
    // A target that ends in the tag itself would be its own sibling.
    if (sibling == path && keep > 0) {
        --keep;
        sibling = shortened();
    }
    return sibling;
}

DurableWriteResult DurableWriteFile(const std::string& path, const std::string& siblingSuffix, const std::string& bytes,
                                    bool ownerOnly) {
    const std::string sibling = SiblingPath(path, siblingSuffix);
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
