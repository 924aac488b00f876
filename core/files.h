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
bool Utf8FileExists(const std::string& path);  // anything at the path, links followed
bool Utf8EntryExists(const std::string& path); // any entry of that name, a dangling link too
bool Utf8IsRegularFile(const std::string& path);  // links followed
bool Utf8Remove(const std::string& path);      // true when nothing is there afterwards
int64_t Utf8FileSize(const std::string& path); // regular files only, else -1
bool Utf8CreateDirectories(const std::string& path);
bool Utf8Rename(const std::string& from, const std::string& to);
