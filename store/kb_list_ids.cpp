// Whole-table reads of filings and links: the window derives the counts of
// every folder and of the unfiled and unlinked lists from them and the list
// of all documents, instead of asking once per folder and view; and the
// design documents found through the field index.
#include "store/knowledge_base.h"
#include "store/stmt.h"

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

std::set<std::string> KnowledgeBase::linkedDocuments() {
    std::set<std::string> out;
    try {
        // The same two conditions as the list of unlinked documents.
        Stmt s(db,
               "SELECT source_document FROM links UNION SELECT target_document FROM links"
               " WHERE target_database = ?");
        s.bindText(1, databaseUuid);
        while (s.step()) out.insert(s.text(0));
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
