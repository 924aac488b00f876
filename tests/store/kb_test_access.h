// The one way tests and benchmarks reach inside a KnowledgeBase: the
// connection, to read rows the public operations do not show, plant damage or
// stage a file state by hand, and the raw database key. Production code never
// includes this header.
#pragma once

#include "store/knowledge_base.h"
#include "store/stmt.h"

#include <string>

class KnowledgeBaseTestAccess {
public:
    static sqlite3* db(KnowledgeBase& kb) { return kb.db; }
    static const std::string& databaseKey(const KnowledgeBase& kb) { return kb.databaseKey; }
};

// The connection of `kb`, short for the call sites that query it.
inline sqlite3* TestDb(KnowledgeBase& kb) {
    return KnowledgeBaseTestAccess::db(kb);
}
