// Document lists: one query over the derived tables that fills every list row
// inside SQLite, the built-in views, full-text search, folders, tags and
// backlinks, and the list of all tags.
#include "store/kb_docs_internal.h"
#include "store/knowledge_base.h"

#include "core/json.h"

#include <stdexcept>

namespace {

// Every member of a list row comes from correlated subqueries, so a list of
// any length is one statement and never reads a document body.
const char* const kCommonQuery =
    "SELECT d.document_uuid, d.revision_uuid, d.title,"
    // author: the archived author, else the head author's newest profile name
    // when one of that identity's profiles carried the stored name, else the
    // stored name
    " COALESCE((SELECT fa.text_value FROM field_values fa WHERE fa.document_uuid = d.document_uuid"
    "           AND fa.name_key = '$archivedauthor' AND fa.position = 0),"
    "          (SELECT p.name FROM revisions hr JOIN identity_profiles p ON p.identity_uuid = hr.author_id"
    "           WHERE hr.revision_uuid = d.revision_uuid AND EXISTS (SELECT 1 FROM identity_profiles q"
    "             WHERE q.identity_uuid = hr.author_id AND q.name = d.author)"
    "           ORDER BY p.created_at DESC, p.record_uuid DESC LIMIT 1),"
    "          d.author, ''),"
    " COALESCE((SELECT fc.text_value FROM field_values fc WHERE fc.document_uuid = d.document_uuid"
    "           AND fc.name_key = '$archivedchanged' AND fc.position = 0), d.changed_at),"
    " d.deleted <> 0, d.conflict <> 0, COALESCE(s.favorite, 0) <> 0,"
    " m.revision_uuid IS NULL OR m.revision_uuid <> d.revision_uuid,"
    " COALESCE((SELECT octet_length(hb.body) FROM revisions hb WHERE hb.revision_uuid = d.revision_uuid), 0)"
    "  + COALESCE((SELECT sum(b.size) FROM revision_resources rr JOIN blobs b ON b.blob_id = rr.blob_id"
    "              WHERE rr.revision_uuid = d.revision_uuid), 0),"
    " COALESCE((SELECT he.encryption IS NOT NULL FROM revisions he WHERE he.revision_uuid = d.revision_uuid), 0),"
    " (SELECT json_group_array(CASE WHEN json_valid(t.path) THEN json(t.path) END ORDER BY t.rowid)"
    "  FROM document_tags t WHERE t.document_uuid = d.document_uuid)"
    " FROM documents d"
    " LEFT JOIN local_state s ON s.document_uuid = d.document_uuid"
    " LEFT JOIN read_marks m ON m.document_uuid = d.document_uuid ";

const char* const kOrder = " ORDER BY d.title COLLATE NOCASE, d.document_uuid";

// A design is a document whose field "$Design" has a value.
#define KB_DESIGN "EXISTS (SELECT 1 FROM field_values dz WHERE dz.document_uuid = d.document_uuid" \
                  " AND dz.name_key = '$design')"

std::vector<std::vector<std::string>> TagsOf(const std::string& text)
{
    std::vector<std::vector<std::string>> out;
    nlohmann::json value;
    std::string err;
    if (!JsonParse(text, value, err) || !value.is_array())
        return out;
    for (const nlohmann::json& path : value) {
        if (!path.is_array())
            continue;
        std::vector<std::string> names;
        for (const nlohmann::json& name : path) {
            if (name.is_string())
                names.push_back(name.get<std::string>());
        }
        out.push_back(std::move(names));
    }
    return out;
}

// Each term becomes one phrase whose last token matches as a prefix; all
// phrases must match. Quotes inside a term are doubled, so none ends its
// phrase early.
std::string FullTextQuery(const std::string& text)
{
    std::string query, term;
    auto flush = [&] {
        if (term.empty())
            return;
        if (!query.empty())
            query += ' ';
        query += '"';
        for (char c : term) {
            query += c;
            if (c == '"')
                query += '"';
        }
        query += "\"*";
        term.clear();
    };
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r')
            flush();
        else
            term += c;
    }
    flush();
    return query;
}

}  // namespace

std::vector<KbDocumentInfo> KnowledgeBase::queryDocuments(const std::string& condition,
                                                          const std::vector<std::string>& parameters)
{
    Stmt s(db, std::string(kCommonQuery) + condition + kOrder);
    for (size_t i = 0; i < parameters.size(); ++i)
        s.bindText(static_cast<int>(i) + 1, parameters[i]);
    std::vector<KbDocumentInfo> out;
    while (s.step()) {
        KbDocumentInfo row;
        row.uuid = s.text(0);
        row.revision = s.text(1);
        row.title = s.text(2);
        row.author = s.text(3);
        row.changed = s.text(4);
        row.deleted = s.int64(5) != 0;
        row.conflict = s.int64(6) != 0;
        row.favorite = s.int64(7) != 0;
        row.unread = s.int64(8) != 0;
        row.size = s.int64(9);
        row.encrypted = s.int64(10) != 0;
        if (!s.isNull(11))
            row.tags = TagsOf(s.text(11));
        out.push_back(std::move(row));
    }
    return out;
}

std::vector<KbDocumentInfo> KnowledgeBase::documents(View view)
{
    try {
        switch (view) {
        case View::All:
            return queryDocuments("WHERE d.deleted = 0 AND NOT " KB_DESIGN, {});
        case View::Trash:
            return queryDocuments("WHERE d.deleted <> 0", {});
        case View::Conflicts:
            return queryDocuments("WHERE d.conflict <> 0", {});
        case View::Favorites:
            return queryDocuments("WHERE d.deleted = 0 AND s.favorite = 1 AND NOT " KB_DESIGN, {});
        case View::Unlinked:
            return queryDocuments(
                "WHERE d.deleted = 0 AND NOT " KB_DESIGN
                " AND NOT EXISTS (SELECT 1 FROM links l WHERE l.source_document = d.document_uuid)"
                " AND NOT EXISTS (SELECT 1 FROM links l WHERE l.target_document = d.document_uuid"
                "                 AND l.target_database = ?)",
                {databaseUuid});
        case View::Unfiled:
            return queryDocuments(
                "WHERE d.deleted = 0 AND NOT " KB_DESIGN
                " AND NOT EXISTS (SELECT 1 FROM folder_documents fd WHERE fd.document_uuid = d.document_uuid)",
                {});
        case View::Designs:
            return queryDocuments("WHERE d.deleted = 0 AND " KB_DESIGN, {});
        }
    } catch (const std::exception&) {
    }
    return {};
}

std::vector<KbDocumentInfo> KnowledgeBase::search(const std::string& text)
{
    try {
        const std::string query = FullTextQuery(text);
        if (query.empty())
            return {};
        return queryDocuments("WHERE d.deleted = 0 AND NOT " KB_DESIGN
                              " AND d.document_uuid IN (SELECT document_uuid FROM search_index"
                              "                         WHERE search_index MATCH ?)",
                              {query});
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<KbDocumentInfo> KnowledgeBase::documentsInFolder(const std::string& folder)
{
    try {
        return queryDocuments("WHERE d.deleted = 0 AND d.document_uuid IN"
                              " (SELECT document_uuid FROM folder_documents WHERE folder_uuid = ?)",
                              {folder});
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<KbDocumentInfo> KnowledgeBase::documentsWithTag(const std::vector<std::string>& path)
{
    try {
        return queryDocuments("WHERE d.deleted = 0 AND NOT " KB_DESIGN
                              " AND d.document_uuid IN (SELECT document_uuid FROM document_tags WHERE path = ?)",
                              {KbTagPathText(path)});
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<KbDocumentInfo> KnowledgeBase::backlinks(const std::string& documentUuid)
{
    try {
        return queryDocuments("WHERE d.deleted = 0 AND d.document_uuid IN (SELECT source_document FROM links"
                              " WHERE target_document = ? AND target_database = ?)",
                              {documentUuid, databaseUuid});
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<std::vector<std::string>> KnowledgeBase::tags()
{
    std::vector<std::vector<std::string>> out;
    try {
        Stmt s(db, "SELECT DISTINCT path FROM document_tags ORDER BY path");
        while (s.step()) {
            nlohmann::json value;
            std::string err;
            if (!JsonParse(s.text(0), value, err) || !value.is_array())
                break;
            std::vector<std::string> names;
            for (const nlohmann::json& name : value) {
                if (!name.is_string())
                    return out;
                names.push_back(name.get<std::string>());
            }
            out.push_back(std::move(names));
        }
    } catch (const std::exception&) {
    }
    return out;
}
