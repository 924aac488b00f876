// Knowledge-base files made aside: the hidden build folder, its leftovers,
// the exclusive rename into place, and a new knowledge base made that way.
#include "replication/kb_build_aside.h"

#include "core/catch_reason.h"
#include "core/durable_file.h"
#include "core/files.h"
#include "store/knowledge_base.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace {

// Build folders of runs that were killed: no process holds their lock.
void RemoveLeftovers(const std::string& targetFolder, const std::string& prefix) {
    DIR* dir = opendir(targetFolder.empty() ? "." : targetFolder.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(dir))
        if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) names.push_back(e->d_name);
    closedir(dir);
    for (const std::string& name : names) {
        const std::string path = (std::filesystem::path(targetFolder) / name).string();
        int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        // Removed while locked, so no run can take it up meanwhile.
        if (fstat(fd, &st) == 0 && st.st_uid == geteuid() && flock(fd, LOCK_EX | LOCK_NB) == 0) {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
        ::close(fd);
    }
}

// Puts the finished file under the target's name, never over an entry that
// appeared there meanwhile.
void RenameIntoPlace(const std::string& from, const std::string& to, const std::string& existsReason) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return;
    int e = errno;
    if (e == EINVAL || e == ENOSYS) {
        // A file system without the exclusive rename: a hard link is exclusive too.
        if (::link(from.c_str(), to.c_str()) == 0) return;
        e = errno;
    }
    if (e == EEXIST) throw std::runtime_error(existsReason + to);
    throw std::runtime_error("Datei nicht angelegt: " + to + " (" + std::strerror(e) + ")");
}

}  // namespace

KbBuildAside::KbBuildAside(const std::string& target, const std::string& prefix) : target_(target) {
    const std::string targetFolder = std::filesystem::path(target).parent_path().string();
    RemoveLeftovers(targetFolder, prefix);
    // Another run into the same folder may take a folder for a leftover in
    // the moment between making and locking it; then again.
    for (int attempt = 0;; ++attempt) {
        std::string pattern = (std::filesystem::path(targetFolder) / (prefix + "XXXXXX")).string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("Datei nicht angelegt: " + pattern + " (" + std::strerror(errno) + ")");
        folder_ = pattern;
        lock_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (lock_ >= 0 && flock(lock_, LOCK_EX | LOCK_NB) == 0) break;
        const std::string reason = std::strerror(errno);
        remove();
        if (attempt == 4) throw std::runtime_error("Datei nicht angelegt: " + pattern + " (" + reason + ")");
    }
    buildPath_ = (std::filesystem::path(folder_) / std::filesystem::path(target).filename()).string();
}

KbBuildAside::~KbBuildAside() { remove(); }

void KbBuildAside::remove() {
    if (!folder_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
        folder_.clear();
    }
    if (lock_ >= 0) ::close(lock_);
    lock_ = -1;
}

void KbBuildAside::place(const std::string& existsReason) {
    // Everything in the file itself, synced, before it gets its name.
    int fd = ::open(buildPath_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("Datei nicht abgeschlossen: " + buildPath_);
    }
    ::close(fd);
    if (Utf8FileSize(buildPath_ + "-wal") > 0) throw std::runtime_error("Datei nicht abgeschlossen: " + buildPath_);
    RenameIntoPlace(buildPath_, target_, existsReason);
    DurableSyncFolderOf(target_);
}

std::unique_ptr<KnowledgeBase> KbCreateAside(const std::string& path, const std::string& name, const Identity& identity,
                                             bool encrypt, std::string& err) {
    const std::string exists = "Datei gibt es schon: ";
    // A dangling link counts, as for create.
    if (Utf8EntryExists(path)) {
        err = exists + path;
        return nullptr;
    }
    std::unique_ptr<KnowledgeBase> kb;
    const bool made = CatchReason(err, [&] {
        KbBuildAside build(path, ".tavri-create-");
        std::string reason;
        kb = KnowledgeBase::create(build.buildPath(), name, identity, reason, std::string(), encrypt);
        if (!kb) throw std::runtime_error(reason);
        kb.reset();  // closed: the file is complete only then
        build.place(exists);
        kb = KnowledgeBase::open(path, identity, reason);
        if (!kb) throw std::runtime_error(reason);
    });
    if (!made) kb.reset();
    return kb;
}
