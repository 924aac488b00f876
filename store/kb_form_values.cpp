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

// A field's text as formFieldValues reads it: the text, or the number's text.
std::string RowText(const Stmt& s, int textColumn) {
    return s.isNull(textColumn) ? KbNumberText(sqlite3_column_double(s.stmt, textColumn + 1)) : s.text(textColumn);
}

// The condition that a field of the row's document reads as one text, with
// its parameters; `column` is the alias of the row tested.
struct TextTest {
    std::string sql;
    std::vector<std::string> texts;
    std::vector<double> numbers;
};

void AddTextTest(TextTest& test, const char* column, const std::string& text) {
    double lo = 0, hi = 0;
    test.sql += std::string("(") + column + ".text_value = ?";
    test.texts.push_back(text);
    if (NumberWindowOf(text, lo, hi)) {
        test.sql += std::string(" OR (") + column + ".text_value IS NULL AND COALESCE(" + column +
                    ".number_value, 0) BETWEEN ? AND ?)";
        test.numbers.push_back(lo);
        test.numbers.push_back(hi);
    }
    test.sql += ")";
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
        // The loose part of the test runs in SQL (numbers by a window around
        // the text), the exact one on the few rows found.
        std::string where = "f.name_key = ? AND f.position = 0 AND f.document_uuid <> ?";
        where +=
            " AND EXISTS (SELECT 1 FROM field_values g WHERE g.document_uuid = f.document_uuid"
            " AND g.name_key = '$form' AND g.position = 0 AND lower(g.text_value) IN (";
        for (size_t i = 0; i < forms.size(); ++i) where += i ? ", lower(?)" : "lower(?)";
        where += "))";
        std::vector<std::pair<std::string, TextTest>> perTests;
        for (const auto& [key, text] : per) {
            if (text.empty()) {
                where +=
                    " AND NOT EXISTS (SELECT 1 FROM field_values p WHERE p.document_uuid = f.document_uuid"
                    " AND p.name_key = ? AND p.position = 0 AND (p.text_value IS NULL OR p.text_value <> ''))";
                perTests.push_back({key, TextTest{}});
                continue;
            }
            TextTest test;
            AddTextTest(test, "p", text);
            where +=
                " AND EXISTS (SELECT 1 FROM field_values p WHERE p.document_uuid = f.document_uuid"
                " AND p.name_key = ? AND p.position = 0 AND " +
                test.sql + ")";
            perTests.push_back({key, std::move(test)});
        }
        const std::string fieldKey = KbdFieldKey(field);
        auto bindTest = [](Stmt& s, int next, const TextTest& test) {
            for (const std::string& text : test.texts) s.bindText(next++, text);
            for (double number : test.numbers) sqlite3_bind_double(s.stmt, next++, number);
            return next;
        };
        auto bindAll = [&](Stmt& s, int next) {
            for (const auto& [key, test] : perTests) {
                s.bindText(next++, key);
                next = bindTest(s, next, test);
            }
            return next;
        };
        auto bindHead = [&](Stmt& s) {
            s.bindText(1, fieldKey);
            s.bindText(2, own);
            int next = 3;
            for (const std::string& form : forms) s.bindText(next++, form);
            return next;
        };

        Stmt read(
            db, "SELECT name_key, text_value, number_value FROM field_values WHERE document_uuid = ? AND position = 0");
        // Whether a found document passes the exact test; its values are kept.
        auto take = [&](const std::string& uuid) {
            std::map<std::string, std::string> texts;
            read.bindText(1, uuid);
            while (read.step()) texts[read.text(0)] = RowText(read, 1);
            read.reset();
            for (const auto& [key, text] : per) {
                auto found = texts.find(key);
                if (found != texts.end() ? found->second != text : !text.empty()) return false;
            }
            auto value = texts.find(fieldKey);
            if (holding && (value == texts.end() || value->second != *holding)) return false;
            values[uuid] = std::move(texts);
            return true;
        };

        if (holding) {
            TextTest test;
            AddTextTest(test, "f", *holding);
            Stmt s(db, "SELECT f.document_uuid FROM field_values f WHERE " + where + " AND " + test.sql);
            bindTest(s, bindAll(s, bindHead(s)), test);
            while (s.step()) take(s.text(0));
            return true;
        }
        // A value stored as text may read as any number: every one counts.
        {
            Stmt s(db, "SELECT f.document_uuid FROM field_values f WHERE " + where + " AND f.text_value IS NOT NULL");
            bindAll(s, bindHead(s));
            while (s.step()) take(s.text(0));
        }
        // Of the numbers only the largest one of the group: the index gives
        // them in order, the first that passes ends the walk.
        Stmt s(db, "SELECT f.document_uuid FROM field_values f WHERE " + where +
                       " AND f.text_value IS NULL ORDER BY f.number_value DESC");
        bindAll(s, bindHead(s));
        while (s.step())
            if (take(s.text(0))) break;
        return true;
    } catch (const std::exception&) {
        values.clear();
        return false;
    }
}
