// The values the rules of one form field are checked against, found through
// the index of field values: a save looks at the few documents that can
// decide its sequence number or hold its unique value, not at every
// document of the form.
#include "store/kb_docs_internal.h"
#include "store/knowledge_base.h"

#include "kbd/fields.h"
#include "store/stmt.h"

#include <charconv>
#include <cmath>
#include <set>

namespace {

// Every stored number whose text (KbNumberText: 15 significant digits) reads
// as `text` lies in [lo, hi]; false when no number reads so.
bool NumberWindowOf(const std::string& text, double& lo, double& hi) {
    double value = 0;
    const char* end = text.data() + text.size();
    auto [at, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || at != end || std::isnan(value)) return false;
    // Fifteen digits round by at most half a unit of the fifteenth: well
    // inside a relative 1e-13.
    const double slack = std::isinf(value) ? 0.0 : std::fabs(value) * 1e-13;
    lo = value - slack;
    hi = value + slack;
    return true;
}

// A field's text as formFieldValues reads it: the text, or the number's text
// (a number SQLite could not keep reads as 0).
std::string RowText(const Stmt& s, int textColumn) {
    return s.isNull(textColumn) ? KbNumberText(sqlite3_column_double(s.stmt, textColumn + 1)) : s.text(textColumn);
}

// SQL with its parameters, bound in order.
struct Query {
    std::string sql;
    std::vector<std::string> texts;  // bound where `kinds` says 't'
    std::vector<double> numbers;     // where it says 'n'
    std::string kinds;

    void text(const std::string& value) {
        texts.push_back(value);
        kinds += 't';
    }
    void number(double value) {
        numbers.push_back(value);
        kinds += 'n';
    }
    void append(const Query& other) {
        sql += other.sql;
        texts.insert(texts.end(), other.texts.begin(), other.texts.end());
        numbers.insert(numbers.end(), other.numbers.begin(), other.numbers.end());
        kinds += other.kinds;
    }
    void bind(Stmt& s) const {
        size_t t = 0, n = 0;
        for (size_t i = 0; i < kinds.size(); ++i) {
            const int index = static_cast<int>(i) + 1;
            if (kinds[i] == 't')
                s.bindText(index, texts[t++]);
            else
                sqlite3_bind_double(s.stmt, index, numbers[n++]);
        }
    }
};

// The documents whose first value of the field (key) may read as `text`: a
// union of lookups the index answers one by one (the text, a window of
// numbers, and a number SQLite could not keep when the text is 0).
Query MayReadAs(const std::string& key, const std::string& text) {
    Query q;
    q.sql = "SELECT document_uuid FROM field_values WHERE name_key = ? AND text_value = ? AND position = 0";
    q.text(key);
    q.text(text);
    double lo = 0, hi = 0;
    if (NumberWindowOf(text, lo, hi)) {
        q.sql +=
            " UNION SELECT document_uuid FROM field_values WHERE name_key = ? AND text_value IS NULL"
            " AND number_value BETWEEN ? AND ? AND position = 0";
        q.text(key);
        q.number(lo);
        q.number(hi);
        if (lo <= 0 && hi >= 0) {
            q.sql +=
                " UNION SELECT document_uuid FROM field_values WHERE name_key = ? AND text_value IS NULL"
                " AND number_value IS NULL AND position = 0";
            q.text(key);
        }
    }
    return q;
}

}  // namespace

bool KnowledgeBase::formGroupValues(const std::vector<std::string>& forms, const std::string& field,
                                    const std::map<std::string, std::string>& per, const std::string* holding,
                                    const std::string& own,
                                    std::map<std::string, std::map<std::string, std::string>>& values) {
    values.clear();
    if (forms.empty()) return true;
    try {
        ReadTransaction snapshot(db);
        const std::string fieldKey = KbdFieldKey(field);
        // SQLite narrows loosely (numbers by a window around the text, the
        // group only by the per fields that hold a text); each document
        // found is then tested exactly on its values: its form, the
        // per texts, and the field.
        Query group;
        for (const auto& [key, text] : per) {
            if (text.empty()) continue;
            group.sql += group.sql.empty() ? "SELECT document_uuid FROM (" : " INTERSECT SELECT document_uuid FROM (";
            group.append(MayReadAs(key, text));
            group.sql += ")";
        }
        std::set<std::string> formKeys;
        for (const std::string& form : forms) formKeys.insert(KbdFieldKey(form));

        Stmt read(
            db, "SELECT name_key, text_value, number_value FROM field_values WHERE document_uuid = ? AND position = 0");
        auto take = [&](const std::string& uuid) {
            if (uuid == own || values.count(uuid)) return false;
            std::map<std::string, std::string> texts;
            read.bindText(1, uuid);
            while (read.step()) texts[read.text(0)] = RowText(read, 1);
            read.reset();
            auto form = texts.find("$form");
            if (form == texts.end() || !formKeys.count(KbdFieldKey(form->second))) return false;
            for (const auto& [key, text] : per) {
                auto found = texts.find(key);
                if (found != texts.end() ? found->second != text : !text.empty()) return false;
            }
            auto value = texts.find(fieldKey);
            if (value == texts.end() || (holding && value->second != *holding)) return false;
            values[uuid] = std::move(texts);
            return true;
        };
        // Runs the rows (document_uuid first) and takes each document found;
        // `first`: only until one passes.
        auto run = [&](const Query& rows, bool first) {
            Stmt s(db, rows.sql);
            rows.bind(s);
            while (s.step())
                if (take(s.text(0)) && first) return true;
            return false;
        };
        // The rows within the group when it is named.
        auto inGroup = [&](Query rows) {
            if (group.sql.empty()) return rows;
            rows.sql = "SELECT document_uuid, number_value FROM (" + rows.sql + ") WHERE document_uuid IN (";
            rows.append(group);
            rows.sql += ")";
            return rows;
        };
        if (holding) {
            Query rows;
            rows.sql = "SELECT document_uuid, NULL AS number_value FROM (";
            rows.append(MayReadAs(fieldKey, *holding));
            rows.sql += ")";
            run(inGroup(rows), false);
            return true;
        }
        // A value stored as text may read as any number: every one counts.
        Query texts;
        texts.sql =
            "SELECT document_uuid, number_value FROM field_values"
            " WHERE name_key = ? AND text_value IS NOT NULL AND position = 0";
        texts.text(fieldKey);
        run(inGroup(texts), false);
        // Of the numbers only the largest of the group counts. The index
        // gives them largest first: a group that holds a good part of the
        // documents has one near the top. A small (or empty) group is read
        // through its own documents instead, which are few.
        Query numbers;
        numbers.sql =
            "SELECT document_uuid, number_value FROM field_values"
            " WHERE name_key = ? AND text_value IS NULL AND position = 0 ORDER BY number_value DESC";
        numbers.text(fieldKey);
        if (group.sql.empty()) {
            run(numbers, true);
            return true;
        }
        numbers.sql += " LIMIT 200";
        Query top = inGroup(numbers);
        top.sql += " ORDER BY number_value DESC";
        if (run(top, true)) return true;
        Query members;
        members.sql = "SELECT f.document_uuid, f.number_value FROM (";
        members.append(group);
        members.sql +=
            ") AS g CROSS JOIN field_values f INDEXED BY field_values_document ON f.document_uuid = g.document_uuid"
            " WHERE f.name_key = ? AND f.text_value IS NULL AND f.position = 0 ORDER BY f.number_value DESC";
        members.text(fieldKey);
        run(members, true);
        return true;
    } catch (const std::exception&) {
        values.clear();
        return false;
    }
}
