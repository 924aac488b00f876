// The upgrade of files written by older versions (schema 1 to 9) to the
// current schema, run by open with an unlocked identity.
//
// Each step runs in one transaction together with the version it reaches
// (SQLite's schema changes are transactional), so an upgrade that is cut off
// leaves the file at the last version it completed, and the next open goes on
// from there. Only versions 1 and 2 take steps of their own: from version 3
// on, what the upgrade does depends on the version the file started from (a
// file of version 3 counts all its documents as read, one of version 4 keeps
// its read marks), so the rest is a single step to the current version.
#include "store/kb_docs_internal.h"
#include "store/kb_internal.h"
#include "store/kb_schema_internal.h"
#include "store/knowledge_base.h"
#include "store/stmt.h"

#include <string>
#include <utility>
#include <vector>

void KbInternalSteps::loadMetadata(KnowledgeBase& kb) { kb.loadMetadata(); }

void KbInternalSteps::insertMark(KnowledgeBase& kb, const std::string& documentUuid, const char* kind,
                                 const std::string& value) {
    kb.insertMark(documentUuid, kind, value);
}

void KbInternalSteps::rebuildPersonal(KnowledgeBase& kb) { kb.rebuildPersonal(); }

namespace {

// user_version and the metadata's copy of it.
void SetVersion(KnowledgeBase& kb, int version) {
    const std::string v = std::to_string(version);
    const std::string sql =
        "PRAGMA user_version = " + v + "; UPDATE metadata SET value = '" + v + "' WHERE key = 'schema_version';";
    KbInternalSteps::exec(kb, sql.c_str());
}

// Files before version 5 kept favourites and read marks locally; they become
// signed personal marks of the open identity, so that they follow the user
// to every replica.
void MigratePersonalMarks(KnowledgeBase& kb, int version) {
    std::vector<std::string> favorites;
    {
        Stmt s(KbConnection(kb), "SELECT document_uuid FROM local_state WHERE favorite = 1 ORDER BY document_uuid");
        while (s.step()) favorites.push_back(s.text(0));
    }
    std::vector<std::pair<std::string, std::string>> readPairs;
    {
        Stmt s(KbConnection(kb), "SELECT document_uuid, revision_uuid FROM read_marks ORDER BY document_uuid");
        while (s.step()) readPairs.emplace_back(s.text(0), s.text(1));
    }
    KbInternalSteps::upgradeTables(kb);
    KbInternalSteps::loadMetadata(kb);
    KbRebuildAllIndexes(kb);
    // Before version 4 there were no read marks: everything there counts as read.
    if (version <= 3) {
        readPairs.clear();
        Stmt s(KbConnection(kb), "SELECT document_uuid, revision_uuid FROM documents ORDER BY document_uuid");
        while (s.step()) readPairs.emplace_back(s.text(0), s.text(1));
    }
    for (const std::string& document : favorites) KbInternalSteps::insertMark(kb, document, "favorite", "1");
    for (const auto& [document, revision] : readPairs) KbInternalSteps::insertMark(kb, document, "read", revision);
    KbInternalSteps::rebuildPersonal(kb);
    KbInternalSteps::setSchemaVersion(kb);
}

// Versions 5 to 9: forget the rejections that only this version's lack of a
// kind or of encryption caused, and read every partner from the start again,
// so the records refused then arrive now.
void Tail(KnowledgeBase& kb, int version) {
    KbInternalSteps::exec(kb, kKbKeysScript);
    KbInternalSteps::exec(kb,
                          "DELETE FROM rejected_records WHERE reason IN ('unbekannte Art',"
                          " 'verschlüsselte Dokumente kann diese Version nicht lesen');"
                          "UPDATE replication_partners SET cursor_seq = 0, cursor_record = NULL;");
    KbInternalSteps::loadMetadata(kb);
    if (version <= 7) KbRebuildAllIndexes(kb);
    KbInternalSteps::setSchemaVersion(kb);
    KbInternalSteps::rebuildPersonal(kb);
}

}  // namespace

void KnowledgeBase::upgradeCascade(int version) {
    int v = version;
    if (v == 1) {
        Transaction t(db);
        exec(kKbSchema1Script);
        SetVersion(*this, 2);
        t.commit();
        v = 2;
    }
    if (v == 2) {
        Transaction t(db);
        exec(kKbFolderScript);
        SetVersion(*this, 3);
        t.commit();
        v = 3;
    }

    Transaction t(db);
    if (v == 3) exec(kKbReadMarksScript);
    if (v <= 5) exec(kKbLocalSettingsScript);
    if (v <= 6) exec(kKbNamesScript);
    if (v <= 7) exec(kKbFieldValuesScript);
    if (v <= 8) exec(kKbPurgedDocumentsScript);
    if (v <= 4) {
        exec(kKbKeysScript);
        MigratePersonalMarks(*this, v);
    } else {
        Tail(*this, v);
    }
    t.commit();
}
