// Writes that must never leave a half-made file: the bytes go to a sibling
// file, are synced to disk and renamed over the target, so a crash or power
// failure leaves either the old file or the new one.
#pragma once

#include <cstddef>
#include <string>

enum class DurableWriteResult {
    ok,
    siblingNotCreated,  // the sibling could not be opened; nothing was changed
    notWritten,         // writing, syncing or renaming failed; the sibling is removed, the target untouched
};

// The longest file name the file systems take, in bytes.
inline constexpr size_t kMostFileNameBytes = 255;

// Where a write that replaces path puts its bytes first: in the same folder,
// the file's name followed by tag. A name that the tag would carry past the
// name limit is shortened before the tag (at a character boundary), so a
// file with the longest legal name can still be replaced; the target's own
// name is never changed. A tag that makes the sibling unique (a random part)
// keeps it so when shortened.
std::string SiblingPath(const std::string& path, const std::string& tag);

// Writes bytes to SiblingPath(path, siblingSuffix) (created or truncated), fsyncs it,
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
