// The one seam through which the program touches files by UTF-8 path. None of
// these throws on a file-system failure; callers build their own German text.
// A path holding a zero byte names no file: it is not opened, found, made or
// renamed, and nothing is removed for it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Never blocks on a pipe or device: a mode that reads opens regular files
// and folders only (errno EINVAL otherwise), a mode that writes opens without waiting for
// a reader. Files it creates get 0666 less the umask, or 0600 with ownerOnly.
FILE* Utf8Fopen(const std::string& path, const char* mode, bool ownerOnly = false);
bool Utf8FileExists(const std::string& path);     // anything at the path, links followed
bool Utf8EntryExists(const std::string& path);    // any entry of that name, a dangling link too
bool Utf8IsRegularFile(const std::string& path);  // links followed
bool Utf8Remove(const std::string& path);         // true when nothing is there afterwards
int64_t Utf8FileSize(const std::string& path);    // regular files only, else -1
bool Utf8CreateDirectories(const std::string& path);
bool Utf8Rename(const std::string& from, const std::string& to);

// The steps of replacing a file durably: all bytes written to an open file,
// that file synced to disk, and (after the rename) its folder synced. path
// names the file the descriptor belongs to.
bool Utf8WriteAll(int fd, const std::string& bytes, const std::string& path);
bool Utf8SyncFile(int fd, const std::string& path);
// Makes a rename into the folder of path durable. Not every file system can
// sync a folder: false then, and the rename has taken effect all the same.
bool Utf8SyncFolderOf(const std::string& path);

// For tests: sees each write, sync, rename and folder sync of the helpers
// above before it runs ("write", "sync", "rename" (with the new name) or
// "folder sync", and the path), and makes it fail by answering false. Null
// (the default) watches nothing. Set it only while no other thread uses files.
using Utf8FileStepWatcher = bool (*)(const char* step, const std::string& path);
void Utf8WatchFileSteps(Utf8FileStepWatcher watcher);
