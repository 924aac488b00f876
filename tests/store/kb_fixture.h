// Shared fixtures of the store tests: identities that need no Argon2 run,
// knowledge bases in a private folder, and small SQL helpers.
#pragma once

#include "store/knowledge_base.h"
#include "store/stmt.h"
#include "tests/support/test_support.h"

#include <memory>
#include <string>

// A new unprotected, unlocked identity.
Identity TestIdentity(const std::string& name);
// A new identity protected by a password with the cheapest Argon2 settings,
// left unlocked. For the tests that need protection (whole-file encryption).
Identity ProtectedIdentity(const std::string& name);
// The same identity without its private key, as a protected file loads.
Identity Locked(const Identity& identity);

// A new knowledge base at dir/file; fails the test when it cannot be made.
std::unique_ptr<KnowledgeBase> CreateKb(const std::string& path, const Identity& identity,
                                        const std::string& name = "Test", bool encrypt = false);
std::unique_ptr<KnowledgeBase> OpenKb(const std::string& path, const Identity& identity);

// The first column of the first row as integer or text; throws on SQL errors.
long long QueryInt(sqlite3* db, const std::string& sql);
std::string QueryText(sqlite3* db, const std::string& sql);
// Every row's first column as text.
std::vector<std::string> QueryColumn(sqlite3* db, const std::string& sql);

// Returns once the store's clock (KbNow) shows a later millisecond than when
// it was called: what is stamped afterwards sorts after what came before.
void WaitForTheNextMillisecond();
