// The single checks of the library self-test. Each takes the known answer it
// compares against, so a test can hand in a wrong one and see the failure
// line the program would show.
#pragma once

#include <string>

// Opens a database in memory, runs setupSql in one call and expects querySql
// to yield one row whose first column is 1.
bool SelfTestSqlite(const char* setupSql, const char* querySql, std::string& error);
// Serialises and parses back an object with a non-ASCII string.
bool SelfTestJson(std::string& error);
bool SelfTestSha256(const std::string& input, const std::string& expectedHex, std::string& error);
// Two fresh UUIDs differ and the first is version 4. May throw when there is
// no randomness.
bool SelfTestUuids(std::string& error);

// The fixed texts the program checks with.
extern const char* const kSelfTestSqliteSetup;
extern const char* const kSelfTestSqliteQuery;
