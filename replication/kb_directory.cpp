// The knowledge-base folder and fresh file names in it.
#include "replication/kb_directory.h"

#include "core/files.h"
#include "core/ini_file.h"
#include "core/text.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Absolute, lexically normal and without a trailing separator, so that
// "/srv/kb/" and "/srv/kb/../kb" compare equal to "/srv/kb".
fs::path NormalFolder(const fs::path& p) {
    // The error-code overload never throws for a path that cannot be made absolute; the path is
    // then compared as it was given.
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    if (ec) a = p;
    a = a.lexically_normal();
    // "/srv/kb/" has an empty last part, so its parent "/srv/kb" is taken; the root "/" has no
    // relative part and stays as it is.
    if (!a.has_filename() && a.has_relative_path()) a = a.parent_path();
    return a;
}

// A knowledge base's name as a file name: the attachments' rule, and
// without blanks in front.
std::string SafeFileName(const std::string& name) {
    std::string safe = FileNameSafe(name);
    // For a name that is empty or all blanks the search gives npos; cut to the size, it erases
    // everything and "Datenbank" steps in.
    safe.erase(0, std::min(safe.find_first_not_of(' '), safe.size()));
    return safe.empty() ? "Datenbank" : safe;
}

}  // namespace

std::string KbDirectoryFor(const std::string& settingsPath, const std::string& folderSetting) {
    return IniFile::resolvePath(settingsPath, folderSetting.empty() ? "." : folderSetting);
}

bool KbInDirectory(const std::string& folder, const std::string& filePath) {
    if (folder.empty() || filePath.empty()) return false;
    std::error_code ec;
    fs::path parent = fs::path(filePath).parent_path();
    // A bare "a.kb" has no parent part and lies in the current directory.
    if (parent.empty()) parent = ".";
    // Compares the folders on disk, so one reached through a symbolic link counts as the same.
    // When either cannot be examined, the spelling of the two paths decides below.
    if (fs::equivalent(folder, parent, ec) && !ec) return true;
    return NormalFolder(folder) == NormalFolder(fs::absolute(filePath, ec).lexically_normal().parent_path());
}

KbDirectoryList KbListDirectory(const std::string& folder) {
    KbDirectoryList list;
    if (folder.empty()) return list;
    std::vector<fs::path> files;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return list;
    // An error while walking ends the walk and keeps what was found so far.
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::path& p = it->path();
        // The comparison is exact: "A.KB" is left out.
        if (p.extension() != ".kb") continue;
        std::error_code typeError;
        if (!fs::is_regular_file(p, typeError)) continue;  // follows symbolic links
        files.push_back(p);
    }
    // The iterator gives no fixed order; sorting settles which of two files with the same database
    // uuid is offered.
    std::sort(files.begin(), files.end());
    std::vector<std::string> offeredDatabases;
    for (const fs::path& p : files) {
        KnowledgeBase::Probe probe;
        std::string err;
        if (!KnowledgeBase::probe(p.string(), probe, err)) {
            list.messages.push_back(err);
            continue;
        }
        if (probe.netReplication) {
            if (std::find(offeredDatabases.begin(), offeredDatabases.end(), probe.databaseUuid) ==
                offeredDatabases.end()) {
                offeredDatabases.push_back(probe.databaseUuid);
                list.offered.push_back(probe);
            } else {
                // The duplicate is missing from `offered` only; it still goes into `all` below.
                list.messages.push_back("Datenbank doppelt im Verzeichnis, nur die erste wird angeboten: " +
                                        p.filename().string());
            }
        }
        list.all.push_back(std::move(probe));
    }
    return list;
}

std::string NetReplicaPath(const std::string& folder, const std::string& name) {
    std::string safe = SafeFileName(name);
    // With "Notes.kb" and "Notes 2.kb" present the result is "Notes 3.kb". Nothing is created
    // here, so a second call before the file is made gives the same path.
    for (long n = 1;; ++n) {
        std::string file = n == 1 ? safe + ".kb" : safe + " " + std::to_string(n) + ".kb";
        std::string candidate = folder.empty() ? file : (fs::path(folder) / file).string();
        if (!Utf8FileExists(candidate)) return candidate;
    }
}
