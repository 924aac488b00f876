// What a knowledge base's connection keeps knowing about its file: that the
// file at its path is still the one it writes, checked before every commit,
// and the first failure that showed the file damaged. Both reach the user as
// German texts in place of SQLite's, through KbSqliteError.
#pragma once

#include <sqlite3.h>

#include <string>

// From now on every commit on the connection (a Transaction, a statement
// outside one, a batch) is refused, and rolled back, while no file or another
// file (another device or inode) stands at the path the connection opened:
// removed, moved away, or replaced by a file put in its place. A connection
// without a file (in memory) is not watched.
void KbWatchFile(sqlite3* db);

// The German text for the connection's last failure when it is one of the
// watch's: a commit it refused, or the file found damaged (SQLite's corrupt,
// not-a-database and I/O errors), which is noted as the connection's first
// damage. False for every other failure.
bool KbFileFailureText(sqlite3* db, std::string& text);

// The first damage noted on the connection; empty when none was met.
std::string KbFileDamage(sqlite3* db);
