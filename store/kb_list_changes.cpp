// What changed the list of all documents since a position of the record log:
// a reader that keeps the list re-reads only the rows of the documents whose
// records arrived since, and the whole list when the log cannot tell.
#include "store/kb_internal.h"
#include "store/kb_docs_internal.h"
#include "store/knowledge_base.h"

#include "core/json.h"
#include "store/stmt.h"

#include <algorithm>
#include <exception>

int64_t KnowledgeBase::logPosition() {
    try {
        return KbQueryInt(db, "SELECT COALESCE(max(seq), 0) FROM log", 0);
    } catch (const std::exception&) {
        return -1;
    }
}

bool KnowledgeBase::listChanges(int64_t since, int64_t& upTo, std::set<std::string>& documents) {
    upTo = since;
    documents.clear();
    if (since < 0) return false;
    try {
        // Each kind that can change a row names its document through its
        // record; the rest make the caller read everything: profiles and
        // successions change the author names and read marks of many
        // documents, a folder revision (a folder deleted) the filings of the
        // documents inside, and keys and unknown kinds cannot be placed.
        Stmt s(db,
               "SELECT l.seq, l.kind, CASE l.kind"
               " WHEN 'rev' THEN (SELECT document_uuid FROM revisions WHERE revision_uuid = l.record_uuid)"
               " WHEN 'mark' THEN (SELECT document_uuid FROM personal_marks WHERE record_uuid = l.record_uuid)"
               " WHEN 'fent' THEN (SELECT document_uuid FROM folder_entries WHERE entry_uuid = l.record_uuid)"
               " WHEN 'frem' THEN (SELECT document_uuid FROM folder_entries WHERE entry_uuid = l.record_uuid)"
               " WHEN 'purg' THEN (SELECT document_uuid FROM purged_documents WHERE record_uuid = l.record_uuid)"
               " WHEN 'prge' THEN (SELECT document_uuid FROM purged_revisions WHERE record_uuid = l.record_uuid)"
               " END FROM log l WHERE l.seq > ? ORDER BY l.seq");
        s.bindInt(1, since);
        while (s.step()) {
            upTo = s.int64(0);
            const std::string kind = s.text(1);
            if (kind == "kbnm") continue;  // the name is no part of a row
            if (kind != "rev" && kind != "mark" && kind != "fent" && kind != "frem" && kind != "purg" && kind != "prge")
                return false;
            // A record whose row is gone (purged meanwhile) names no document.
            if (s.isNull(2)) return false;
            documents.insert(s.text(2));
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool KnowledgeBase::documentRows(const std::set<std::string>& uuids, std::vector<KbDocumentInfo>& out) {
    out.clear();
    if (uuids.empty()) return true;
    try {
        out = queryDocuments(
            "WHERE d.deleted = 0 AND NOT EXISTS (SELECT 1 FROM field_values dz"
            " WHERE dz.document_uuid = d.document_uuid AND dz.name_key = '$design')"
            " AND d.document_uuid IN (SELECT value FROM json_each(?))",
            {JsonDump(nlohmann::json(uuids))});
        return true;
    } catch (const std::exception&) {
        out.clear();
        return false;
    }
}

bool KnowledgeBase::viewRows(View view, const std::set<std::string>& uuids, std::vector<KbDocumentInfo>& out) {
    out.clear();
    if (uuids.empty()) return true;
    // The conditions of documents(view) for these two lists.
    const char* condition = view == View::Trash       ? "WHERE d.deleted <> 0"
                            : view == View::Conflicts ? "WHERE d.conflict <> 0"
                                                      : nullptr;
    if (!condition) return false;
    try {
        out = queryDocuments(std::string(condition) + " AND d.document_uuid IN (SELECT value FROM json_each(?))",
                             {JsonDump(nlohmann::json(uuids))});
        return true;
    } catch (const std::exception&) {
        out.clear();
        return false;
    }
}

bool KnowledgeBase::filingsOf(const std::set<std::string>& uuids,
                              std::vector<std::pair<std::string, std::string>>& out) {
    out.clear();
    if (uuids.empty()) return true;
    try {
        Stmt s(db,
               "SELECT folder_uuid, document_uuid FROM folder_documents"
               " WHERE document_uuid IN (SELECT value FROM json_each(?))");
        s.bindText(1, JsonDump(nlohmann::json(uuids)));
        while (s.step()) out.emplace_back(s.text(0), s.text(1));
        return true;
    } catch (const std::exception&) {
        out.clear();
        return false;
    }
}

bool KnowledgeBase::listsBefore(const KbDocumentInfo& a, const KbDocumentInfo& b) {
    // The lists' order: the title as SQLite's NOCASE compares, then the uuid.
    const int byTitle = KbCompareNocase(a.title, b.title);
    if (byTitle != 0) return byTitle < 0;
    return a.uuid < b.uuid;
}
