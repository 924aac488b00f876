// Derived rows: what a document's content gives (tags, links, field values,
// search text), the rebuild of every document's rows (the writer itself is in
// kb_derived_batch.cpp), the search index's own rebuild, and the reads over
// field values that form rules use (views read theirs in kb_view_values.cpp).
#include "store/kb_derived_batch.h"
#include "store/kb_docs_internal.h"
#include "store/kb_internal.h"
#include "store/knowledge_base.h"

#include "core/catch_reason.h"
#include "core/json.h"
#include "store/stmt.h"

#include <algorithm>
#include <set>
#include <stdexcept>

// Turns a document's content into plain values and writes them as rows that other queries can look
// up. KbDeriveContent draws the values out without touching the database, and KbContentRows::write
// inserts them. KbDerivedBatch drives both and also handles the list, head and search rows,
// dropping a document's old rows before new ones are written. The full rebuild empties the tables
// and passes each document through one batch, while updateSearchIndex refills only the search
// table from the list rows. The form readers at the end only query what was stored.
void KbDropDerivedRows(KnowledgeBase& kb, const std::string& documentUuid) { KbDerivedBatch(kb).drop(documentUuid); }

// Borrows the display format of a "number" field, whatever type the field itself declares;
// readFormFieldValues needs it for rows that hold no text.
std::string KbNumberText(double value) { return KbdFieldValueText("number", nlohmann::json(value)); }

// The JSON array keeps the levels apart: the path a, b and the single level "a b" give different
// texts. KbDeriveContent also uses this text to spot duplicates.
std::string KbTagPathText(const std::vector<std::string>& path) { return JsonDump(nlohmann::json(path)); }

// Adds one line per tag and per field after the plain text. A tag work, plan and a field Color
// with the values red and blue append "work plan" and "Color red blue". A repeated tag is repeated
// here, though it gets only one tag row.
std::string KbSearchText(const KbdDocument& document) {
    std::string text = KbdPlainText(document);
    for (const std::vector<std::string>& path : document.tags) {
        text += '\n';
        for (size_t i = 0; i < path.size(); ++i) {
            if (i) text += ' ';
            text += path[i];
        }
    }
    for (const KbdField& field : document.fields) {
        text += '\n';
        text += field.name;
        for (const nlohmann::json& value : field.values) {
            text += ' ';
            text += KbdFieldValueText(field.type, value);
        }
    }
    return text;
}

// Opens no transaction, so the caller must hold one around the drop and the inserts. Each call
// prepares the batch's statements anew; for many documents share one KbDerivedBatch, as
// KbRebuildAllIndexes does.
void KnowledgeBase::updateIndexes(const std::string& documentUuid) { KbDerivedBatch(*this).update(documentUuid); }

KbContentRows::KbContentRows(sqlite3* db)
    : db_(db),
      insertTag_(db, "INSERT INTO document_tags (document_uuid, path) VALUES (?, ?)"),
      insertLink_(db, "INSERT INTO links (source_document, target_database, target_document) VALUES (?, ?, ?)"),
      insertField_(db,
                   "INSERT INTO field_values (document_uuid, name, name_key, position, type, text_value,"
                   " number_value) VALUES (?, ?, ?, ?, ?, ?, ?)") {}

// Fields and values are two flat lists joined by index. Fields A with two values, B with none and
// C with one give values pointing to fields 0, 0 and 2; B thus gets no row, because write() walks
// the values.
KbDerivedContent KbDeriveContent(const KbdDocument& content, std::string searchText) {
    KbDerivedContent out;
    out.title = content.title;
    out.searchText = std::move(searchText);
    std::set<std::string> tagsDone;
    for (const std::vector<std::string>& path : content.tags) {
        std::string key = KbTagPathText(path);
        // Only the first occurrence of a path passes, so tags keep the document's order, not that
        // of the set.
        if (tagsDone.insert(key).second) out.tags.push_back(std::move(key));
    }
    out.links = KbdDocumentLinks(content);
    for (const KbdField& field : content.fields) {
        const size_t index = out.fields.size();
        out.fields.push_back(KbDerivedContent::Field{field.name, KbdFieldKey(field.name), field.type});
        for (size_t i = 0; i < field.values.size(); ++i) {
            const nlohmann::json& value = field.values[i];
            KbDerivedContent::FieldValue row;
            row.field = index;
            row.position = static_cast<int64_t>(i);
            // The JSON value decides, not the field's declared type: a string in a number field is
            // stored as text.
            row.isNumber = value.is_number();
            if (row.isNumber)
                row.number = value.get<double>();
            else
                row.text = KbdFieldValueText(field.type, value);
            out.values.push_back(std::move(row));
        }
    }
    return out;
}

KbDerivedContent KbDeriveContent(const KbdDocument& content) { return KbDeriveContent(content, KbSearchText(content)); }

// Only inserts, so the document's earlier content rows must already be gone or they would be
// doubled.
void KbContentRows::write(const std::string& documentUuid, const KbDerivedContent& content) {
    // Every text is bound as it lies and let go right after its row.
    for (const std::string& tag : content.tags) {
        // SQLite refuses to bind on a statement that is still running, so a run that threw halfway
        // is cleared first.
        insertTag_.reset();
        insertTag_.bindTextInPlace(1, documentUuid);
        insertTag_.bindTextInPlace(2, tag);
        insertTag_.run();
        insertTag_.reset();
    }
    for (const auto& [database, target] : content.links) {
        insertLink_.reset();
        insertLink_.bindTextInPlace(1, documentUuid);
        insertLink_.bindTextInPlace(2, database);
        insertLink_.bindTextInPlace(3, target);
        insertLink_.run();
        insertLink_.reset();
    }
    for (const KbDerivedContent::FieldValue& value : content.values) {
        const KbDerivedContent::Field& field = content.fields[value.field];
        insertField_.reset();
        insertField_.bindTextInPlace(1, documentUuid);
        insertField_.bindTextInPlace(2, field.name);
        insertField_.bindTextInPlace(3, field.key);
        insertField_.bindInt(4, value.position);
        insertField_.bindTextInPlace(5, field.type);
        // Both columns are bound every time because a reset keeps old bindings: without the null,
        // a text row after a number row would carry that number too.
        if (value.isNumber) {
            insertField_.bindNull(6);
            if (sqlite3_bind_double(insertField_.stmt, 7, value.number) != SQLITE_OK)
                throw KbSqliteError(db_, sqlite3_sql(insertField_.stmt));
        } else {
            insertField_.bindTextInPlace(6, value.text);
            insertField_.bindNull(7);
        }
        insertField_.run();
        insertField_.reset();
    }
}

void KbRebuildAllIndexes(KnowledgeBase& kb) {
    kb.exec(
        "DELETE FROM heads; DELETE FROM documents; DELETE FROM document_tags; DELETE FROM links;"
        " DELETE FROM search_index; DELETE FROM field_values;");
    // The list is complete and its statement closed before update() starts writing on the same
    // connection.
    std::vector<std::string> documentUuids;
    {
        Stmt s(KbConnection(kb), "SELECT DISTINCT document_uuid FROM revisions");
        while (s.step()) documentUuids.push_back(s.text(0));
    }
    // With the tables emptied, each document finds no list row to drop and gets the next free
    // rowid: 1, 2, 3 and so on.
    KbDerivedBatch derived(kb);
    for (const std::string& documentUuid : documentUuids) derived.update(documentUuid);
    kb.rebuildFolders();
    kb.rebuildPersonal();
}

bool KnowledgeBase::rebuildIndexes(std::string& err) {
    return CatchReason(err, [&] {
        // Emptying and refilling share one transaction, so other connections do not see the tables
        // half filled.
        Transaction t(db);
        KbRebuildAllIndexes(*this);
        t.commit();
        return true;
    });
}

void KbMarkSearchIndexCurrent(KnowledgeBase& kb) {
    Stmt version(KbConnection(kb), "INSERT OR REPLACE INTO local_settings (key, value) VALUES ('search_index', ?)");
    version.bindText(1, kKbSearchIndexVersion);
    version.run();
}

// Does nothing while the stored form matches. A missing entry, as a batch leaves when search rows
// do not follow the list rows, or another value leads to a rebuild. A failure is swallowed before
// the commit, so the index is not marked current.
void KnowledgeBase::updateSearchIndex() {
    try {
        {
            Stmt s(db, "SELECT value FROM local_settings WHERE key = 'search_index'");
            if (s.step() && s.text(0) == kKbSearchIndexVersion) return;
        }
        Transaction t(db);
        exec("DELETE FROM search_index");
        std::vector<std::pair<int64_t, std::pair<std::string, std::string>>> live;
        {
            // Documents in the trash get no search row, just as in KbDerivedBatch::writeRows.
            Stmt s(db, "SELECT rowid, document_uuid, revision_uuid FROM documents WHERE deleted = 0");
            while (s.step()) live.push_back({s.int64(0), {s.text(1), s.text(2)}});
        }
        Stmt insert(db, "INSERT INTO search_index (rowid, document_uuid, title, text) VALUES (?, ?, ?, ?)");
        for (const auto& [rowid, ids] : live) {
            const std::string body = lastContent(ids.second);
            KbdDocument content;
            std::string readErr;
            // A document without any body still gets a row, made from an empty KbdDocument.
            if (!body.empty() && !KbdRead(body, content, readErr)) continue;  // unreadable: no searchable text
            // Reusing the list row's rowid is what lets KbDerivedBatch later delete this row by
            // rowid.
            insert.bindInt(1, rowid);
            insert.bindText(2, ids.first);
            insert.bindText(3, content.title);
            insert.bindText(4, KbSearchText(content));
            insert.run();
            insert.reset();
        }
        // Marked in the same transaction, so the marker cannot claim a form the rows do not have.
        KbMarkSearchIndexCurrent(*this);
        t.commit();
    } catch (const std::exception&) {
    }
}

bool KnowledgeBase::formFieldValues(const std::vector<std::string>& forms,
                                    std::map<std::string, std::map<std::string, std::string>>& values,
                                    std::map<std::string, std::string>& created) {
    return readFormFieldValues(forms, nullptr, values, created);
}

bool KnowledgeBase::formFieldValuesOf(const std::vector<std::string>& forms, const std::set<std::string>& uuids,
                                      std::map<std::string, std::map<std::string, std::string>>& values,
                                      std::map<std::string, std::string>& created) {
    // An empty set selects no document, whereas the null pointer passed by formFieldValues means
    // no restriction.
    if (uuids.empty()) {
        values.clear();
        created.clear();
        return true;
    }
    return readFormFieldValues(forms, &uuids, values, created);
}

// Fills values by document and field key with each field's first value only, and created with the
// document's earliest revision time. Both maps are empty after a failure, so no partial result
// gets out.
bool KnowledgeBase::readFormFieldValues(const std::vector<std::string>& forms, const std::set<std::string>* uuids,
                                        std::map<std::string, std::map<std::string, std::string>>& values,
                                        std::map<std::string, std::string>& created) {
    values.clear();
    created.clear();
    if (forms.empty()) return true;
    try {
        std::string list;
        // Two forms give "lower(?), lower(?)". SQLite's built-in lower() folds ASCII letters only,
        // so names differing in the case of an umlaut do not match.
        for (size_t i = 0; i < forms.size(); ++i) list += i ? ", lower(?)" : "lower(?)";
        // The uuids come as one JSON parameter after the form names.
        const std::string chosen =
            "SELECT g.document_uuid FROM field_values g WHERE g.name_key = '$form' AND g.position = 0"
            " AND lower(g.text_value) IN (" +
            list + ")" + (uuids ? " AND g.document_uuid IN (SELECT value FROM json_each(?))" : "");
        const std::string uuidList = uuids ? JsonDump(nlohmann::json(*uuids)) : std::string();
        // Works for both queries because their only parameters lie in the shared subquery. With
        // two forms, the uuid list is parameter 3.
        auto bind = [&](Stmt& s) {
            for (size_t i = 0; i < forms.size(); ++i) s.bindText(static_cast<int>(i) + 1, forms[i]);
            if (uuids) s.bindText(static_cast<int>(forms.size()) + 1, uuidList);
        };
        {
            // The fifth column asks for NULL itself, so an empty text stays a text and is not read
            // as a number.
            Stmt s(db,
                   "SELECT f.document_uuid, f.name_key, f.text_value, f.number_value, f.text_value IS NULL"
                   " FROM field_values f WHERE f.position = 0 AND f.document_uuid IN (" +
                       chosen + ")");
            bind(s);
            while (s.step())
                values[s.text(0)][s.text(1)] = s.int64(4) ? KbNumberText(sqlite3_column_double(s.stmt, 3)) : s.text(2);
        }
        // min() on text finds the earliest time because the records' time form sorts
        // chronologically; empty times are left out, as they would sort first.
        Stmt s(db,
               "SELECT c.document_uuid, (SELECT min(r.created_at) FROM revisions r"
               " WHERE r.document_uuid = c.document_uuid AND r.created_at <> '')"
               " FROM (" +
                   chosen + ") c");
        bind(s);
        while (s.step()) created[s.text(0)] = s.text(1);
        return true;
    } catch (const std::exception&) {
        values.clear();
        created.clear();
        return false;
    }
}

// Covers every position of a field, not just the first. DISTINCT respects case, so Red and red
// both appear, side by side through the NOCASE order. A failure midway returns what was read so
// far.
std::vector<std::string> KnowledgeBase::fieldValueTexts(const std::string& fieldName) {
    std::vector<std::string> out;
    try {
        // Numbers come as SQLite's own text of the stored real (3 as 3.0).
        Stmt s(db,
               "SELECT DISTINCT v FROM (SELECT COALESCE(text_value, CAST(number_value AS TEXT)) AS v"
               " FROM field_values WHERE name_key = ?) WHERE v IS NOT NULL ORDER BY v COLLATE NOCASE");
        s.bindText(1, KbdFieldKey(fieldName));
        while (s.step()) out.push_back(s.text(0));
    } catch (const std::exception&) {
    }
    return out;
}
