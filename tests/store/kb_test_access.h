// The one way tests and benchmarks reach inside a KnowledgeBase: the
// connection, to read rows the public operations do not show, plant damage or
// stage a file state by hand, the raw database key, and the internal writers. Production code never
// includes this header.
#pragma once

#include "store/knowledge_base.h"
#include "store/stmt.h"

#include <string>
#include <utility>
#include <vector>

class KnowledgeBaseTestAccess {
public:
    static sqlite3* db(KnowledgeBase& kb) { return kb.db; }
    static const std::string& databaseKey(const KnowledgeBase& kb) { return kb.databaseKey; }
    // Raw statements on the connection, for damage and states no operation makes. Throws.
    static void exec(KnowledgeBase& kb, const char* sql) { kb.exec(sql); }
    static bool validateRecord(KnowledgeBase& kb, const KbRecordData& record, std::string& reason) {
        return kb.validateRecord(record, reason);
    }
    static bool hasTable(KnowledgeBase& kb, const char* name) { return kb.hasTable(name); }
    static bool hasColumn(KnowledgeBase& kb, const char* table, const char* column) {
        return kb.hasColumn(table, column);
    }

    // Internal writers, for tests that stage rows no public operation
    // writes (a forged revision, a log entry without its record). Throw.
    static std::string insertRevision(KnowledgeBase& kb, const std::string& documentUuid,
                                      const std::vector<std::string>& parents, const KbdDocument* document,
                                      const std::string& createdAt) {
        return kb.insertRevision(documentUuid, parents, document, createdAt);
    }
    static void logRecord(KnowledgeBase& kb, const char* kind, const std::string& recordUuid) {
        kb.logRecord(kind, recordUuid);
    }
    // The record writer: a record signed by the open identity, with whatever
    // author, time or fields the test gives it; or stored with the
    // signature it carries (a forged one).
    static void writeRecord(KnowledgeBase& kb, KbRecordData record) { kb.writeRecord(std::move(record)); }
    static void storeRecord(KnowledgeBase& kb, const KbRecordData& record) { kb.storeRecord(record); }
    // A record in transit signed by the open identity, stored nowhere.
    static std::string signRecord(KnowledgeBase& kb, const KbRecordData& record) { return kb.signRecord(record); }
    static void signRecords(KnowledgeBase& kb, std::vector<KbRecordData>& records) { kb.signRecords(records); }
    static std::string signRecord(KnowledgeBase& kb, const char* kind, const std::string& recordUuid,
                                  const std::vector<std::string>& fields) {
        return kb.signRecord(kind, recordUuid, fields);
    }
    static bool recordFields(KnowledgeBase& kb, const std::string& kind, const std::string& recordUuid,
                             std::vector<std::string>& fields, std::string& authorId, std::string& signature) {
        return kb.recordFields(kind, recordUuid, fields, authorId, signature);
    }
    static void upgradeTables(KnowledgeBase& kb) { kb.upgradeTables(); }
    static std::vector<std::string> oldRevisionsOf(KnowledgeBase& kb, const std::string& document) {
        return kb.oldRevisionsOf(document);
    }
    static std::vector<std::pair<std::string, std::vector<std::string>>> oldRevisions(KnowledgeBase& kb) {
        return kb.oldRevisions();
    }
    static void writeRevisionPurge(KnowledgeBase& kb, const std::string& document,
                                   const std::vector<std::string>& revisions) {
        kb.writeRevisionPurge(document, revisions);
    }
    static void insertSuccession(KnowledgeBase& kb, const IdentitySuccession& s) { kb.insertSuccession(s); }
    static void insertSuccessions(KnowledgeBase& kb, const Identity& identity) { kb.insertSuccessions(identity); }
    static void relogRevisions(KnowledgeBase& kb, const std::vector<std::string>& revisionUuids) {
        kb.relogRevisions(revisionUuids);
    }
    static void repairLogOrder(KnowledgeBase& kb) { kb.repairLogOrder(); }
    static void writePartner(KnowledgeBase& kb, const KbPartner& partner) { kb.writePartner(partner); }
    static void writeName(KnowledgeBase& kb, const std::string& name) { kb.writeName(name); }
    static void storeName(KnowledgeBase& kb) { kb.storeName(); }

    // Internal queries and rebuilds, for tests that look at one step alone
    // or repair rows they damaged. Throw.
    static void loadMetadata(KnowledgeBase& kb) { kb.loadMetadata(); }
    static std::vector<std::string> headsOf(KnowledgeBase& kb, const std::string& documentUuid) {
        return kb.headsOf(documentUuid);
    }
    static std::string lastContentRevision(KnowledgeBase& kb, const std::string& revision) {
        return kb.lastContentRevision(revision);
    }
    static void rebuildFolders(KnowledgeBase& kb) { kb.rebuildFolders(); }
    static void updateIndexes(KnowledgeBase& kb, const std::string& documentUuid) { kb.updateIndexes(documentUuid); }
    static std::vector<KbDocumentInfo> queryDocuments(KnowledgeBase& kb, const std::string& condition,
                                                      const std::vector<std::string>& parameters) {
        return kb.queryDocuments(condition, parameters);
    }
    static void insertMark(KnowledgeBase& kb, const std::string& documentUuid, const char* kind,
                           const std::string& value) {
        kb.insertMark(documentUuid, kind, value);
    }
    static void rebuildPersonal(KnowledgeBase& kb) { kb.rebuildPersonal(); }
    static const std::vector<Identity>& predecessors(const KnowledgeBase& kb) { return kb.predecessors; }
};

// The connection of `kb`, short for the call sites that query it.
inline sqlite3* TestDb(KnowledgeBase& kb) { return KnowledgeBaseTestAccess::db(kb); }

// Every row of a query on `kb`'s connection, its columns joined by '|' after
// each, NULL as "<null>": for comparing whole tables of two files.
inline std::vector<std::string> TestRows(KnowledgeBase& kb, const std::string& sql) {
    Stmt s(TestDb(kb), sql);
    std::vector<std::string> out;
    while (s.step()) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(s.stmt); ++i)
            row += (s.isNull(i) ? std::string("<null>") : s.text(i)) + "|";
        out.push_back(row);
    }
    return out;
}
