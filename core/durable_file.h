// Writes that must never leave a half-made file: the bytes go to a sibling
// file, are synced to disk and renamed over the target, so a crash or power
// failure leaves either the old file or the new one.
#pragma once

#include <string>

enum class DurableWriteResult {
    ok,
    siblingNotCreated,  // the sibling could not be opened; nothing was changed
    notWritten,         // writing, syncing or renaming failed; the sibling is removed, the target untouched
};

// Writes bytes to path + siblingSuffix (created or truncated), fsyncs it,
// renames it over path and then fsyncs the folder (a failure of that last
// sync is not reported: the rename has already taken effect). ownerOnly
// gives the sibling mode 0600, set again with fchmod so that a leftover
// sibling keeps no looser mode; otherwise the usual 0666 less the umask.
DurableWriteResult DurableWriteFile(const std::string& path, const std::string& siblingSuffix, const std::string& bytes,
                                    bool ownerOnly);

// Makes a rename into the folder of path durable. Not every file system can
// sync a folder, and a rename has taken effect before, so a failure is not
// reported.
void DurableSyncFolderOf(const std::string& path);
