// The library self-test run before any mode, and the versions line logged
// after it.
#pragma once

#include <string>

// Known-answer checks of SQLite with FTS5, the JSON library, SHA-256, the
// random source behind UUIDs, Ed25519 signing and the password protection of
// identities. Stops at the first failure: false with one German line naming
// the library and the check (error is replaced). Never throws and writes
// nothing to disk.
bool LibrarySelfTest(std::string& error);

// "SQLite <v> (<cipher extension v>), JSON <a.b.c>, <OpenSSL version text>",
// read from the libraries this process runs with where they tell it.
std::string LibraryVersions();
