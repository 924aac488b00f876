// Document lists: one query over the derived tables that fills every list row
// inside SQLite, the built-in views, full-text search, folders, tags and
// backlinks, and the list of all tags.
#include "store/kb_all_documents.h"
#include "store/kb_docs_internal.h"
#include "store/kb_internal.h"
#include "store/kb_workers.h"
#include "store/knowledge_base.h"

#include "core/json.h"
#include "store/stmt.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <memory>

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
    "          (SELECT p.name FROM identity_profiles p WHERE p.identity_uuid = hr.author_id"
    "           AND EXISTS (SELECT 1 FROM identity_profiles q WHERE q.identity_uuid = hr.author_id"
    "                       AND q.name = d.author)"
    "           ORDER BY p.created_at DESC, p.record_uuid DESC LIMIT 1),"
    "          d.author, ''),"
    " COALESCE((SELECT fc.text_value FROM field_values fc WHERE fc.document_uuid = d.document_uuid"
    "           AND fc.name_key = '$archivedchanged' AND fc.position = 0), d.changed_at),"
    " d.deleted <> 0, d.conflict <> 0, COALESCE(s.favorite, 0) <> 0,"
    " m.revision_uuid IS NULL OR m.revision_uuid <> d.revision_uuid,"
    // octet_length reads the stored length without loading the body
    " COALESCE(octet_length(hr.body), 0)"
    "  + COALESCE((SELECT sum(b.size) FROM revision_resources rr JOIN blobs b ON b.blob_id = rr.blob_id"
    "              WHERE rr.revision_uuid = d.revision_uuid), 0),"
    " COALESCE(hr.encryption IS NOT NULL, 0),"
    " (SELECT json_group_array(CASE WHEN json_valid(t.path) THEN json(t.path) END ORDER BY t.rowid)"
    "  FROM document_tags t WHERE t.document_uuid = d.document_uuid),"
    " d.rowid"
    " FROM documents d"
    " LEFT JOIN revisions hr ON hr.revision_uuid = d.revision_uuid"
    " LEFT JOIN local_state s ON s.document_uuid = d.document_uuid"
    " LEFT JOIN read_marks m ON m.document_uuid = d.document_uuid ";

const char* const kOrder = " ORDER BY d.title COLLATE NOCASE, d.document_uuid";

// A design is a document whose field "$Design" has a value.
#define KB_DESIGN                                                                    \
    "EXISTS (SELECT 1 FROM field_values dz WHERE dz.document_uuid = d.document_uuid" \
    " AND dz.name_key = '$design')"

std::vector<std::vector<std::string>> TagsOf(const std::string& text) {
    std::vector<std::vector<std::string>> out;
    nlohmann::json value;
    std::string err;
    if (!JsonParse(text, value, err) || !value.is_array()) return out;
    for (const nlohmann::json& path : value) {
        if (!path.is_array()) continue;
        std::vector<std::string> names;
        for (const nlohmann::json& name : path) {
            if (name.is_string()) names.push_back(name.get<std::string>());
        }
        out.push_back(std::move(names));
    }
    return out;
}

// Each term becomes one phrase whose last token matches as a prefix; all
// phrases must match. Quotes inside a term are doubled, so none ends its
// phrase early.
std::string FullTextQuery(const std::string& text) {
    std::string query, term;
    auto flush = [&] {
        if (term.empty()) return;
        if (!query.empty()) query += ' ';
        query += '"';
        for (char c : term) {
            query += c;
            if (c == '"') query += '"';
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

// Whether each search row carries the rowid of its document's list row: the
// derived rows write them so and mark the index with this form's version in
// local_settings; an index in another form (built elsewhere, or awaiting its
// rebuild) is matched through its document column.
bool SearchRowsFollowListRows(sqlite3* db) {
    Stmt s(db, "SELECT value FROM local_settings WHERE key = 'search_index'");
    return s.step() && s.text(0) == kKbSearchIndexVersion;
}

// Above this many matches a search takes its rows from the list of all
// documents, building it when needed; below, the common query costs less.
constexpr size_t kSearchFromAllRows = 2000;

}  // namespace

// SQLite's NOCASE: ASCII letters folded, other bytes compared as they are,
// over the shorter length; a NUL byte of the left text ends the comparison
// there. Texts equal so far order by length.
int KbCompareNocase(std::string_view a, std::string_view b) {
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; };
    const size_t n = std::min(a.size(), b.size());
    size_t i = 0;
    while (i < n && a[i] != '\0' && fold(a[i]) == fold(b[i])) ++i;
    if (i < n) {
        // Both texts may hold a NUL byte at i: then they are equal so far.
        const int byByte = static_cast<int>(fold(a[i])) - static_cast<int>(fold(b[i]));
        if (byByte != 0) return byByte;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

std::vector<KbDocumentInfo> KnowledgeBase::queryDocuments(const std::string& condition,
                                                          const std::vector<std::string>& parameters) {
    Stmt s(db, std::string(kCommonQuery) + condition + kOrder);
    for (size_t i = 0; i < parameters.size(); ++i) s.bindText(static_cast<int>(i) + 1, parameters[i]);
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
        if (!s.isNull(11)) row.tags = TagsOf(s.text(11));
        row.rowid = s.int64(12);
        out.push_back(std::move(row));
    }
    return out;
}

std::vector<KbDocumentInfo> KnowledgeBase::documents(View view) {
    try {
        switch (view) {
        case View::All: {
            // The kept list when there is one; a new list is not kept (a copy
            // for the caller would cost a good part of building it): large
            // search results keep theirs.
            KbAllDocuments& cache = KbAllDocuments::of(db);
            if (const std::vector<KbDocumentInfo>* rows = cache.current(db)) return *rows;
            return cache.build(db);
        }
        case View::Trash:
            if (KbAllDocuments::of(db).noTrash(db)) return {};
            return queryDocuments("WHERE d.deleted <> 0", {});
        case View::Conflicts:
            if (KbAllDocuments::of(db).noConflicts(db)) return {};
            return queryDocuments("WHERE d.conflict <> 0", {});
        case View::Favorites:
            return queryDocuments("WHERE d.deleted = 0 AND s.favorite = 1 AND NOT " KB_DESIGN, {});
        case View::Unlinked:
            return queryDocuments("WHERE d.deleted = 0 AND NOT " KB_DESIGN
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

KnowledgeBase::DocumentList KnowledgeBase::documentList() {
    DocumentList out;
    try {
        // Read anew even when a list is kept: the filings and links must be
        // of the same state of the file as the rows, and a caller that asks
        // for all of them keeps what it gets.
        KbListFilingsAndLinks extras{databaseUuid, out.folders, out.filings, out.linked};
        out.rows = KbAllDocuments::of(db).build(db, &extras);
        if (out.linked.size() != out.rows.size()) out = DocumentList{};
    } catch (const std::exception&) {
        out = DocumentList{};
    }
    return out;
}

bool KnowledgeBase::knownWithoutOldVersions() {
    try {
        // A purge stopped half-way has purged what it found but not yet
        // compacted the search index and the file: its next run does that.
        Stmt stopped(db, "SELECT 1 FROM local_settings WHERE key = 'only_current' AND value = 'steps'");
        if (stopped.step()) return false;
        return KbAllDocuments::of(db).onlyHeads(db);
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<KbDocumentInfo> KnowledgeBase::search(const std::string& text) {
    try {
        const std::string query = FullTextQuery(text);
        if (query.empty()) return {};
        // The matches and the rows they pick come from one state of the file.
        ReadTransaction snapshot(db);
        // The matching documents first: by the rowid of their list row where
        // the search rows carry it, which spares reading every match's row of
        // the full-text table, else by their uuid. With a kept list of all
        // documents (exactly the live documents that are no designs, in list
        // order) the rows come from it, and so they do for many matches, for
        // which that list is built.
        const bool byRowid = SearchRowsFollowListRows(db);
        KbAllDocuments& cache = KbAllDocuments::of(db);
        const std::vector<KbDocumentInfo>* all = cache.current(db);
        std::vector<size_t> positions;
        std::vector<int64_t> rowids;
        std::vector<std::string> uuids;
        {
            Stmt s(db, byRowid ? "SELECT rowid FROM search_index WHERE search_index MATCH ?"
                               : "SELECT document_uuid FROM search_index WHERE search_index MATCH ?");
            s.bindText(1, query);
            while (s.step()) {
                if (byRowid)
                    rowids.push_back(s.int64(0));
                else if (all)
                    positions.push_back(cache.position(KbColumnView(s, 0)));
                else
                    uuids.push_back(s.text(0));
            }
        }
        if (!all && rowids.size() + uuids.size() > kSearchFromAllRows &&
            sqlite3_txn_state(db, nullptr) != SQLITE_TXN_WRITE) {
            cache.fill(db);
            all = cache.current(db);
            if (all) {
                for (const std::string& uuid : uuids) positions.push_back(cache.position(uuid));
            }
        }
        if (all) {
            for (int64_t rowid : rowids) positions.push_back(cache.positionOfRowid(rowid));
            if (positions.size() > all->size() / 16) {
                // Many matches: mark them and walk the list once.
                std::vector<char> matched(all->size(), 0);
                for (size_t at : positions) {
                    if (at != std::string::npos) matched[at] = 1;
                }
                positions.clear();
                for (size_t at = 0; at < all->size(); ++at) {
                    if (matched[at]) positions.push_back(at);
                }
            } else {
                positions.erase(std::remove(positions.begin(), positions.end(), std::string::npos), positions.end());
                std::sort(positions.begin(), positions.end());
                positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
            }
            std::vector<KbDocumentInfo> out(positions.size());
            KbInParts(positions.size(), [&](size_t from, size_t to) {
                for (size_t at = from; at < to; ++at) out[at] = (*all)[positions[at]];
            });
            return out;
        }
        // The matches as one bound list, so the query does not search again.
        if (byRowid)
            return queryDocuments("WHERE d.deleted = 0 AND NOT " KB_DESIGN
                                  " AND d.rowid IN (SELECT value FROM json_each(?))",
                                  {JsonDump(nlohmann::json(rowids))});
        return queryDocuments("WHERE d.deleted = 0 AND NOT " KB_DESIGN
                              " AND d.document_uuid IN (SELECT value FROM json_each(?))",
                              {JsonDump(nlohmann::json(uuids))});
    } catch (const std::exception&) {
        return {};
    }
}

KbIdList KnowledgeBase::searchIdList(const std::string& text) {
    KbIdList out;
    try {
        const std::string query = FullTextQuery(text);
        if (query.empty()) return {};
        ReadTransaction snapshot(db);
        if (!SearchRowsFollowListRows(db)) {
            // Matched through the document column: designs are few, one read
            // of them costs less than a lookup per match.
            std::unordered_set<std::string> designs;
            {
                Stmt s(db, "SELECT document_uuid FROM field_values WHERE name_key = '$design'");
                while (s.step()) designs.insert(s.text(0));
            }
            Stmt s(db,
                   "SELECT DISTINCT d.document_uuid FROM search_index"
                   " JOIN documents d ON d.document_uuid = search_index.document_uuid"
                   " WHERE search_index MATCH ? AND d.deleted = 0");
            s.bindText(1, query);
            while (s.step()) {
                const std::string_view uuid = KbColumnView(s, 0);
                if (designs.empty() || !designs.count(std::string(uuid))) out.add(uuid);
            }
            return out;
        }
        // Each match carries the rowid of its document's list row: the index
        // is asked for rowids alone, and the uuids are read with the rows.
        std::vector<int64_t> rowids;
        {
            Stmt s(db, "SELECT rowid FROM search_index WHERE search_index MATCH ?");
            s.bindText(1, query);
            while (s.step()) rowids.push_back(s.int64(0));
        }
        if (rowids.empty()) return out;
        std::sort(rowids.begin(), rowids.end());
        std::vector<int64_t> designs;
        {
            Stmt s(db,
                   "SELECT d.rowid FROM field_values f JOIN documents d ON d.document_uuid = f.document_uuid"
                   " WHERE f.name_key = '$design'");
            while (s.step()) designs.push_back(s.int64(0));
        }
        std::sort(designs.begin(), designs.end());
        auto isDesign = [&](int64_t rowid) { return std::binary_search(designs.begin(), designs.end(), rowid); };
        out.text.reserve(rowids.size() * 36);  // a uuid's 36 characters each
        out.ends.reserve(rowids.size());
        // Where the matches are a good part of the list, one walk over its
        // rows in rowid order costs less than a lookup per match.
        const int64_t lastRow = KbQueryInt(db, "SELECT max(rowid) FROM documents", 0);
        if (static_cast<int64_t>(rowids.size()) * 8 > lastRow) {
            Stmt s(db, "SELECT rowid, document_uuid FROM documents WHERE deleted = 0 ORDER BY rowid");
            auto next = rowids.begin();
            while (next != rowids.end() && s.step()) {
                const int64_t rowid = s.int64(0);
                while (next != rowids.end() && *next < rowid) ++next;
                if (next == rowids.end() || *next != rowid) continue;
                if (!isDesign(rowid)) out.add(KbColumnView(s, 1));
            }
            return out;
        }
        Stmt s(db,
               "SELECT rowid, document_uuid FROM documents"
               " WHERE deleted = 0 AND rowid IN (SELECT value FROM json_each(?))");
        s.bindText(1, JsonDump(nlohmann::json(rowids)));
        while (s.step())
            if (!isDesign(s.int64(0))) out.add(KbColumnView(s, 1));
        return out;
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<int64_t> KnowledgeBase::searchRowids(const std::string& text) {
    std::vector<int64_t> out;
    try {
        const std::string query = FullTextQuery(text);
        if (query.empty()) return out;
        // In the usual form each search row has the rowid of its document's
        // list row, and a document in the trash has none; else the matches
        // are found through the document column. A broad word is searched
        // in parts beside one another (kb_search_parts.cpp), but not in an
        // encrypted file, for which each further connection would first
        // derive the key.
        const bool following = SearchRowsFollowListRows(db);
        if (!(following && !encrypted && KbSearchWordInParts(db, text, out))) {
            ReadTransaction snapshot(db);
            Stmt s(db, following ? "SELECT rowid FROM search_index WHERE search_index MATCH ?"
                                 : "SELECT DISTINCT d.rowid FROM search_index"
                                   " JOIN documents d ON d.document_uuid = search_index.document_uuid"
                                   " WHERE search_index MATCH ? AND d.deleted = 0");
            s.bindText(1, query);
            while (s.step()) out.push_back(s.int64(0));
        }
        if (out.empty()) return out;
        if (!std::is_sorted(out.begin(), out.end())) std::sort(out.begin(), out.end());
        std::vector<int64_t> designs;
        {
            Stmt d(db,
                   "SELECT d.rowid FROM field_values f JOIN documents d ON d.document_uuid = f.document_uuid"
                   " WHERE f.name_key = '$design'");
            while (d.step()) designs.push_back(d.int64(0));
        }
        if (designs.empty()) return out;
        std::sort(designs.begin(), designs.end());
        out.erase(
            std::remove_if(out.begin(), out.end(),
                           [&](int64_t rowid) { return std::binary_search(designs.begin(), designs.end(), rowid); }),
            out.end());
        return out;
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<KbDocumentInfo> KnowledgeBase::documentsInFolder(const std::string& folder) {
    try {
        return queryDocuments(
            "WHERE d.deleted = 0 AND d.document_uuid IN"
            " (SELECT document_uuid FROM folder_documents WHERE folder_uuid = ?)",
            {folder});
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<KbDocumentInfo> KnowledgeBase::documentsWithTag(const std::vector<std::string>& path_) {
    try {
        return queryDocuments("WHERE d.deleted = 0 AND NOT " KB_DESIGN
                              " AND d.document_uuid IN (SELECT document_uuid FROM document_tags WHERE path = ?)",
                              {KbTagPathText(path_)});
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<KbDocumentInfo> KnowledgeBase::backlinks(const std::string& documentUuid) {
    try {
        return queryDocuments(
            "WHERE d.deleted = 0 AND d.document_uuid IN (SELECT source_document FROM links"
            " WHERE target_document = ? AND target_database = ?)",
            {documentUuid, databaseUuid});
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<std::vector<std::string>> KnowledgeBase::tags() {
    std::vector<std::vector<std::string>> out;
    try {
        Stmt s(db, "SELECT DISTINCT path FROM document_tags ORDER BY path");
        while (s.step()) {
            nlohmann::json value;
            std::string err;
            if (!JsonParse(s.text(0), value, err) || !value.is_array()) break;
            std::vector<std::string> names;
            for (const nlohmann::json& name_ : value) {
                if (!name_.is_string()) return out;
                names.push_back(name_.get<std::string>());
            }
            out.push_back(std::move(names));
        }
    } catch (const std::exception&) {
    }
    return out;
}

std::array<int64_t, 3> KnowledgeBase::changeMark() {
    static const char* const kName = "tavri-change-mark";
    static std::atomic<int64_t> lastSerial{0};
    auto* serial = static_cast<int64_t*>(sqlite3_get_clientdata(db, kName));
    if (!serial) {
        serial = new int64_t(++lastSerial);
        if (sqlite3_set_clientdata(db, kName, serial, [](void* p) { delete static_cast<int64_t*>(p); }) != SQLITE_OK)
            return kNoChangeMark;
    }
    int64_t version = KbQueryInt(db, "PRAGMA data_version", -1);
    if (version < 0) return kNoChangeMark;
    return {*serial, version, sqlite3_total_changes64(db)};
}

bool KnowledgeBase::outsideTransaction() const { return sqlite3_get_autocommit(db) != 0; }
