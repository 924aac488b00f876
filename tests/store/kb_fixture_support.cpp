// Shared fixtures of the store tests.
#include "core/kb_now.h"
#include "store/stmt.h"
#include "tests/store/kb_fixture.h"

#include <gtest/gtest.h>

#include <thread>

// Builds the identities and knowledge bases the store tests run on and reads single values or
// columns back over raw SQL. A step that fails is recorded with ADD_FAILURE, which does not stop
// the test: the identity helpers still return what they have, while CreateKb and OpenKb return
// null, so a caller that goes on must check the pointer first.
Identity TestIdentity(const std::string& name) {
    Identity id;
    std::string err;
    if (!Identity::create(name, id, err)) ADD_FAILURE() << "identity: " << err;
    return id;
}

Identity ProtectedIdentity(const std::string& name) {
    Identity id = TestIdentity(name);
    IdentityKdf cheap;
    cheap.memcost = 8;
    cheap.iterations = 1;
    cheap.lanes = 1;
    std::string err;
    if (!id.setPassword("geheim", err, cheap)) ADD_FAILURE() << "password: " << err;
    return id;
}

Identity Locked(const Identity& identity) {
    Identity locked = identity;
    locked.wipe();
    return locked;
}

std::unique_ptr<KnowledgeBase> CreateKb(const std::string& path, const Identity& identity, const std::string& name,
                                        bool encrypt) {
    std::string err;
    auto kb = KnowledgeBase::create(path, name, identity, err, std::string(), encrypt);
    if (!kb) ADD_FAILURE() << "create " << path << ": " << err;
    return kb;
}

std::unique_ptr<KnowledgeBase> OpenKb(const std::string& path, const Identity& identity) {
    std::string err;
    auto kb = KnowledgeBase::open(path, identity, err);
    if (!kb) ADD_FAILURE() << "open " << path << ": " << err;
    return kb;
}

long long QueryInt(sqlite3* db, const std::string& sql) {
    Stmt s(db, sql);
    // An empty result reads as 0, so a stored 0 and a query that matches nothing look alike.
    return s.step() ? s.int64(0) : 0;
}

std::string QueryText(sqlite3* db, const std::string& sql) {
    Stmt s(db, sql);
    return s.step() ? s.text(0) : std::string();
}

std::vector<std::string> QueryColumn(sqlite3* db, const std::string& sql) {
    Stmt s(db, sql);
    std::vector<std::string> out;
    while (s.step()) out.push_back(s.text(0));
    return out;
}

void WaitForTheNextMillisecond() {
    // Loops until KbNow() compares greater than this value, so a clock that stands still keeps it
    // spinning.
    const std::string before = KbNow();
    while (KbNow() <= before) std::this_thread::yield();
}
