// The temporary copies of blobs that the desktop opens and drag targets
// receive. The folder lies in the shared temporary folder, where anyone may
// have made a name first: it is trusted only when it is this user's own
// folder (not a link) that nobody else may enter or write, and every file is
// written under a name nobody could have prepared before being renamed into
// place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/durable_file.h"
#include "core/files.h"
#include "core/sha256.h"
#include "kbd/media.h"
#include "mainwindow/media.h"
#include "store/knowledge_base.h"

namespace {

std::string TemporaryBase() {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (!ec) return base.string();
    const char* home = std::getenv("HOME");
    return home && *home ? home : ".";
}

// Makes the folder (mode 0700) or finds it; true when it is a folder of this
// user and no link. A `closed` one must not be writable by others (anyone
// could have placed names in it); one they may only read (made so by an
// older version) is closed to them first.
bool OwnFolder(const std::string& path, bool closed, std::string& error) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "Ordner nicht angelegt: " + path + " (" + std::strerror(errno) + ")";
        return false;
    }
    // Looked at through a descriptor: what is checked is what is changed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        error = errno == ELOOP || errno == ENOTDIR
                    ? "Ordner für Kopien ist kein Ordner, sondern ein Verweis oder eine Datei: " + path
                    : "Ordner nicht lesbar: " + path + " (" + std::strerror(errno) + ")";
        return false;
    }
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok) {
        error = "Ordner nicht lesbar: " + path + " (" + std::strerror(errno) + ")";
    } else if (st.st_uid != ::getuid()) {
        error = "Ordner für Kopien gehört einem anderen Benutzer: " + path;
        ok = false;
    } else if (closed && (st.st_mode & 022) != 0) {
        error = "Ordner für Kopien ist für andere offen: " + path;
        ok = false;
    } else if (closed && (st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
        error = "Ordner für Kopien nicht zu schließen: " + path + " (" + std::strerror(errno) + ")";
        ok = false;
    }
    ::close(fd);
    return ok;
}

// "name (2).pdf" for the n-th name of a copy. Where the number (or a name
// from elsewhere) would pass the name limit, the copy's stem is shortened at
// a character boundary; the extension stays, so the desktop still knows
// what opens it.
std::string NumberedName(const std::string& name, int n) {
    const std::string number = n == 1 ? "" : " (" + std::to_string(n) + ")";
    const size_t dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > 0 && name.size() - dot + number.size() < 64;
    std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : "";
    const size_t room = kMostFileNameBytes - number.size() - extension.size();
    if (stem.size() > room) {
        size_t keep = room;
        while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
        stem.resize(keep);
    }
    return stem + number + extension;
}

}  // namespace

std::string MediaCopy(KnowledgeBase& kb, const std::string& blobId, const std::string& fileName, std::string& error) {
    // Only an id of the store names a copy that can be checked against it.
    if (!Sha256::isBlobId(blobId)) {
        error = "Keine gültige BLOB-Kennung: " + blobId;
        return "";
    }
    const std::string digest = blobId.substr(7);
    const std::string top = TemporaryBase() + "/tavri-open-" + std::to_string(::getuid());
    if (!OwnFolder(top, true, error)) return "";
    // Inside a closed folder of our own nobody else can have made a name.
    const std::string folder = top + "/" + digest.substr(0, 16);
    if (!OwnFolder(folder, false, error)) return "";

    const std::string name = KbSafeFileName(fileName);
    for (int n = 1; n <= 99; ++n) {
        const std::string path = folder + "/" + NumberedName(name, n);
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0) {
            // A copy the user changed, or one a crash left short, is theirs:
            // it is neither shown as the document's nor overwritten.
            std::string hex, ignored;
            if (S_ISREG(st.st_mode) && Sha256::hexOfFile(path, hex, ignored) && hex == digest) return path;
            continue;
        }
        if (!kb.exportBlob(blobId, path, error, true)) return "";
        return path;
    }
    error = "Zu viele geänderte Kopien in " + folder;
    return "";
}
