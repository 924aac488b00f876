// The field values of every document for views, read flat: the stored values
// in the order they were written (a document's values are written together,
// so no sort is needed unless an older file mixed them), then the live
// documents and the creation times of their revisions, each in one pass
// without a lookup per document; or the same for a few documents through
// the indexes, to put in place of their old values.
#include "core/json.h"
#include "kbd/view_values.h"
#include "store/kb_docs_internal.h"
#include "store/kb_internal.h"
#include "store/knowledge_base.h"
#include "store/stmt.h"

#include <algorithm>
#include <exception>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Id = KbTextPool::Id;

std::string_view TextOf(sqlite3_stmt* s, int column) {
    const unsigned char* text = sqlite3_column_text(s, column);
    if (!text) return {};
    return {reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(s, column))};
}

// One stored value, in the order read.
struct ValueRow {
    uint32_t document;
    Id key;
    Id type;
    Id value;
    int64_t position;
};

// Of the documents named in the JSON list bound as the last parameter.
const char* const kOnly = " document_uuid IN (SELECT value FROM json_each(?))";

class FlatRead {
public:
    // `only`: a JSON list of the documents to read; null for all.
    FlatRead(KbFieldValueTable& out, const std::string* only) : out_(out), texts_(out.texts), only_(only) {}

    void readValues(sqlite3* db) {
        Stmt s(db, std::string("SELECT document_uuid, name_key, position, type, text_value, number_value FROM"
                               " field_values") +
                       (only_ ? std::string(" WHERE") + kOnly : "") + " ORDER BY rowid");
        if (only_) s.bindText(1, *only_);
        while (s.step()) {
            ValueRow row;
            row.document = documentOf(TextOf(s.stmt, 0));
            row.key = texts_.intern(TextOf(s.stmt, 1));
            row.position = sqlite3_column_int64(s.stmt, 2);
            row.type = texts_.intern(TextOf(s.stmt, 3));
            row.value = sqlite3_column_type(s.stmt, 4) != SQLITE_NULL
                            ? texts_.intern(TextOf(s.stmt, 4))
                            : texts_.intern(KbNumberText(sqlite3_column_double(s.stmt, 5)));
            rows_.push_back(row);
        }
    }

    // The earliest non-empty creation time of each live document's
    // revisions, compared bytewise as SQLite's min does.
    void readCreated(sqlite3* db) {
        {
            Stmt live(db, std::string("SELECT document_uuid FROM documents WHERE deleted = 0") +
                              (only_ ? std::string(" AND") + kOnly : ""));
            if (only_) live.bindText(1, *only_);
            while (live.step()) live_[documentOf(TextOf(live.stmt, 0))] = 1;
        }
        created_.assign(uuids_.size(), kNone);
        Stmt revisions(db, std::string("SELECT document_uuid, created_at FROM revisions WHERE created_at <> ''") +
                               (only_ ? std::string(" AND") + kOnly : ""));
        if (only_) revisions.bindText(1, *only_);
        while (revisions.step()) {
            Id uuid = 0;
            if (!texts_.find(TextOf(revisions.stmt, 0), uuid) || uuid >= documentOfText_.size()) continue;
            const uint32_t document = documentOfText_[uuid];
            if (document == 0 || !live_[document - 1]) continue;
            Id& earliest = created_[document - 1];
            const std::string_view at = TextOf(revisions.stmt, 1);
            if (earliest == kNone || at < texts_.text(earliest)) earliest = texts_.intern(at);
        }
        createdRead_ = true;
    }

    void build() {
        group();
        const Id createdKey = texts_.intern("$created");
        const Id datetime = texts_.intern("datetime");
        const Id none = texts_.intern("");
        out_.documents.resize(uuids_.size());
        size_t at = 0;
        for (uint32_t d = 0; d < uuids_.size(); ++d) {
            KbFieldValueTable::Document& document = out_.documents[d];
            document.uuid = uuids_[d];
            document.first = static_cast<uint32_t>(out_.fields.size());
            const bool created = createdRead_ && live_[d];
            while (at < rows_.size() && rows_[at].document == d) {
                size_t end = at;
                while (end < rows_.size() && rows_[end].document == d && rows_[end].key == rows_[at].key) ++end;
                if (!(created && rows_[at].key == createdKey)) {
                    out_.fields.push_back({rows_[at].key, rows_[end - 1].type,
                                           static_cast<uint32_t>(out_.values.size()), static_cast<uint32_t>(end - at)});
                    for (size_t r = at; r < end; ++r) out_.values.push_back(rows_[r].value);
                }
                at = end;
            }
            if (created) {
                out_.fields.push_back({createdKey, datetime, static_cast<uint32_t>(out_.values.size()), 1});
                out_.values.push_back(created_[d] == kNone ? none : created_[d]);
            }
            document.count = static_cast<uint32_t>(out_.fields.size() - document.first);
        }
        out_.index();
    }

private:
    static constexpr Id kNone = static_cast<Id>(-1);

    uint32_t documentOf(std::string_view uuid) {
        const Id id = texts_.intern(uuid);
        if (id >= documentOfText_.size()) documentOfText_.resize(std::max<size_t>(id + 1, documentOfText_.size() * 2));
        uint32_t& document = documentOfText_[id];
        if (document == 0) {
            uuids_.push_back(id);
            live_.push_back(0);
            document = static_cast<uint32_t>(uuids_.size());
        }
        return document - 1;
    }

    // Each document's values together, each field's together in the order
    // of their positions. Documents are numbered as first met, so values
    // written together already are in order.
    void group() {
        auto byDocument = [](const ValueRow& a, const ValueRow& b) { return a.document < b.document; };
        if (!std::is_sorted(rows_.begin(), rows_.end(), byDocument))
            std::stable_sort(rows_.begin(), rows_.end(), byDocument);
        std::vector<Id> keys;
        for (size_t at = 0; at < rows_.size();) {
            size_t end = at;
            while (end < rows_.size() && rows_[end].document == rows_[at].document) ++end;
            keys.clear();
            bool inOrder = true;
            for (size_t r = at; r < end && inOrder; ++r) {
                if (r == at || rows_[r].key != rows_[r - 1].key) {
                    inOrder = std::find(keys.begin(), keys.end(), rows_[r].key) == keys.end();
                    keys.push_back(rows_[r].key);
                } else {
                    inOrder = rows_[r].position >= rows_[r - 1].position;
                }
            }
            if (!inOrder)
                std::stable_sort(rows_.begin() + static_cast<long>(at), rows_.begin() + static_cast<long>(end),
                                 [](const ValueRow& a, const ValueRow& b) {
                                     return a.key != b.key ? a.key < b.key : a.position < b.position;
                                 });
            at = end;
        }
    }

    KbFieldValueTable& out_;
    KbTextPool& texts_;
    const std::string* only_;
    std::vector<ValueRow> rows_;
    std::vector<Id> uuids_;                 // per document
    std::vector<char> live_;                // per document
    std::vector<Id> created_;               // per document: its earliest creation time, kNone for none
    std::vector<uint32_t> documentOfText_;  // per text: its document + 1, 0 for none
    bool createdRead_ = false;
};

}  // namespace

bool KnowledgeBase::allFieldValues(KbFieldValueTable& out) { return readFieldValues(nullptr, out); }

bool KnowledgeBase::fieldValuesOf(const std::set<std::string>& uuids, KbFieldValueTable& out) {
    if (uuids.empty()) {
        out.clear();
        return true;
    }
    const std::string list = JsonDump(nlohmann::json(uuids));
    return readFieldValues(&list, out);
}

bool KnowledgeBase::readFieldValues(const std::string* only, KbFieldValueTable& out) {
    out.clear();
    FlatRead read(out, only);
    bool ok = true;
    try {
        ReadTransaction one(db);  // the values and the times of one state of the file
        read.readValues(db);
        read.readCreated(db);
    } catch (const std::exception&) {
        ok = false;
    }
    read.build();
    return ok;
}

bool KnowledgeBase::allFieldValues(std::map<std::string, std::map<std::string, KbFieldTexts>>& out) {
    KbFieldValueTable table;
    const bool ok = allFieldValues(table);
    out.clear();
    for (size_t d = 0; d < table.documents.size(); ++d)
        if (table.documents[d].count) out.emplace(table.texts.text(table.documents[d].uuid), table.textMap(d));
    return ok;
}
