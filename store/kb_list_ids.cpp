// Whole-table reads of filings and links: the window derives the counts of
// every folder and of the unfiled and unlinked lists from them and the list
// of all documents, instead of asking once per folder and view; and the
// design documents found through the field index.
#include "store/knowledge_base.h"
#include "store/stmt.h"

#include <algorithm>
#include <exception>

std::vector<std::pair<std::string, std::string>> KnowledgeBase::folderFilings() {
    std::vector<std::pair<std::string, std::string>> out;
    try {
        Stmt s(db, "SELECT folder_uuid, document_uuid FROM folder_documents");
        while (s.step()) out.emplace_back(s.text(0), s.text(1));
    } catch (const std::exception&) {
        out.clear();
    }
    return out;
}

std::vector<std::string> KnowledgeBase::linkedDocuments() {
    std::vector<std::string> out;
    try {
        // The same two conditions as the list of unlinked documents, in one
        // pass over the table: a UNION in SQL sorted the uuids through a
        // temporary tree at three times the cost of sorting them here.
        Stmt s(db, "SELECT source_document, target_database = ?, target_document FROM links");
        s.bindText(1, databaseUuid);
        while (s.step()) {
            out.push_back(s.text(0));
            if (s.int64(1) != 0) out.push_back(s.text(2));
        }
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
    } catch (const std::exception&) {
        out.clear();
    }
    return out;
}

std::vector<KbDocumentInfo> KnowledgeBase::designDocuments() {
    try {
        return queryDocuments(
            "WHERE d.deleted = 0 AND d.document_uuid IN"
            " (SELECT document_uuid FROM field_values WHERE name_key = '$design')",
            {});
    } catch (const std::exception&) {
        return {};
    }
}
