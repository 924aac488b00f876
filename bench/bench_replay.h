// The writes of a job as its connection ran them, and their replay through
// plain SQLite: every statement that writes (with the transactions,
// savepoints and settings around it), taken from the connection's trace with
// the values it ran with, run again into another copy of the same start, each
// statement prepared once. The replay is what the stored rows cost SQLite
// alone; the rest of a job's time is its own (reading the source or the
// manifest, checks and signatures, reads, the work between statements). The
// replayed file dumps as the file the job made.
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// One value a statement ran with, read back from sqlite3_expanded_sql (a
// real comes with 15 digits: its last digits may differ in the replay, what
// it costs does not).
struct BoundValue {
    enum Type { Null, Integer, Real, Text, Blob, ZeroBlob } type = Null;
    int64_t integer = 0;
    double real = 0;
    std::string bytes;
};

struct WrittenStatement {
    size_t text = 0;                                 // into WrittenRows::texts
    std::vector<std::pair<int, BoundValue>> values;  // parameter number, value
    std::string blob;                                // a row of blobs: the bytes written into it after its insert
};

struct WrittenRows {
    std::vector<std::string> texts;
    std::unordered_map<std::string, size_t> textIndex;
    std::vector<WrittenStatement> statements;
    std::string broken;  // the first statement whose values could not be read
};

inline int HexDigit(char c) { return c >= 'a' ? c - 'a' + 10 : c >= 'A' ? c - 'A' + 10 : c - '0'; }

// One literal as sqlite3_expanded_sql writes a bound value, from e[j].
inline bool ReadLiteral(const std::string& e, size_t& j, BoundValue& v) {
    if (e.compare(j, 4, "NULL") == 0) {
        v.type = BoundValue::Null;
        j += 4;
        return true;
    }
    if (e[j] == '\'') {
        v.type = BoundValue::Text;
        for (++j; j < e.size(); ++j) {
            if (e[j] != '\'') {
                v.bytes += e[j];
            } else if (j + 1 < e.size() && e[j + 1] == '\'') {
                v.bytes += '\'';
                ++j;
            } else {
                ++j;
                return true;
            }
        }
        return false;
    }
    if ((e[j] == 'x' || e[j] == 'X') && j + 1 < e.size() && e[j + 1] == '\'') {
        v.type = BoundValue::Blob;
        for (j += 2; j + 1 < e.size() && e[j] != '\''; j += 2)
            v.bytes += static_cast<char>(HexDigit(e[j]) * 16 + HexDigit(e[j + 1]));
        if (j >= e.size() || e[j] != '\'') return false;
        ++j;
        return true;
    }
    if (e.compare(j, 9, "zeroblob(") == 0) {
        v.type = BoundValue::ZeroBlob;
        j += 9;
        const size_t close = e.find(')', j);
        if (close == std::string::npos) return false;
        v.integer = std::strtoll(e.c_str() + j, nullptr, 10);
        j = close + 1;
        return true;
    }
    size_t k = j;
    bool real = false;
    if (k < e.size() && (e[k] == '-' || e[k] == '+')) ++k;
    for (; k < e.size(); ++k) {
        const char c = e[k];
        if (c >= '0' && c <= '9') continue;
        if (c == '.' || c == 'e' || c == 'E' || ((c == '-' || c == '+') && (e[k - 1] == 'e' || e[k - 1] == 'E'))) {
            real = true;
            continue;
        }
        break;
    }
    if (k == j) return false;
    const std::string number = e.substr(j, k - j);
    j = k;
    if (real) {
        v.type = BoundValue::Real;
        v.real = std::strtod(number.c_str(), nullptr);
    } else {
        v.type = BoundValue::Integer;
        v.integer = std::strtoll(number.c_str(), nullptr, 10);
    }
    return true;
}

// The values of a statement: its text and its expanded text are the same
// but where the text has a parameter.
inline bool ReadValues(const std::string& t, const std::string& e, std::vector<std::pair<int, BoundValue>>& out) {
    size_t i = 0, j = 0;
    int largest = 0;
    while (i < t.size()) {
        const char c = t[i];
        if (c == '?') {
            int number = 0;
            bool digits = false;
            for (++i; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
                number = number * 10 + (t[i] - '0');
                digits = true;
            }
            if (!digits) number = largest + 1;
            largest = std::max(largest, number);
            BoundValue v;
            if (j >= e.size() || !ReadLiteral(e, j, v)) return false;
            out.emplace_back(number, std::move(v));
            continue;
        }
        if (c == '\'' || c == '"') {
            // A literal of the text itself comes over unchanged.
            size_t k = i + 1;
            while (k < t.size() && (t[k] != c || (k + 1 < t.size() && t[k + 1] == c))) k += t[k] == c ? 2 : 1;
            const size_t length = std::min(k + 1, t.size()) - i;
            if (e.compare(j, length, t, i, length) != 0) return false;
            i += length;
            j += length;
            continue;
        }
        if (j >= e.size() || e[j] != c) return false;
        ++i;
        ++j;
    }
    return j == e.size();
}

inline bool StartsWith(const char* text, const char* word) {
    return sqlite3_strnicmp(text, word, static_cast<int>(std::strlen(word))) == 0;
}

// The SQLITE_TRACE_STMT callback that collects the writes into the
// WrittenRows given as its context.
inline int TraceWritten(unsigned, void* context, void* statement, void* x) {
    auto* rows = static_cast<WrittenRows*>(context);
    auto* stmt = static_cast<sqlite3_stmt*>(statement);
    const char* traced = static_cast<const char*>(x);
    const char* sql = sqlite3_sql(stmt);
    // A trigger's statements, and those the full-text index runs on its own
    // tables, run again in the replay.
    if (!traced || !sql || std::strncmp(traced, "--", 2) == 0 || std::strstr(sql, "'main'.'search_index_")) return 0;
    bool control = false;
    for (const char* word : {"BEGIN", "COMMIT", "END", "ROLLBACK", "SAVEPOINT", "RELEASE"})
        control |= StartsWith(sql, word);
    if (StartsWith(sql, "PRAGMA")) {
        if (!std::strchr(sql, '=')) return 0;  // a reading
        control = true;
    }
    if (!control && sqlite3_stmt_readonly(stmt)) return 0;
    char* expanded = sqlite3_expanded_sql(stmt);
    if (!expanded) {
        if (rows->broken.empty()) rows->broken = sql;
        return 0;
    }
    WrittenStatement written;
    const std::string text = sql;
    auto [it, added] = rows->textIndex.try_emplace(text, rows->texts.size());
    if (added) rows->texts.push_back(text);
    written.text = it->second;
    if (!ReadValues(text, expanded, written.values) && rows->broken.empty()) rows->broken = text;
    sqlite3_free(expanded);
    rows->statements.push_back(std::move(written));
    return 0;
}

// A blob's bytes go in by incremental writes, which no statement shows:
// read from the file the job made.
inline void ReadBlobs(sqlite3* db, WrittenRows& written) {
    sqlite3_stmt* data = nullptr;
    sqlite3_prepare_v2(db, "SELECT data FROM blobs WHERE blob_id = ?", -1, &data, nullptr);
    for (WrittenStatement& w : written.statements) {
        if (!StartsWith(written.texts[w.text].c_str(), "INSERT INTO blobs") || w.values.empty()) continue;
        const BoundValue& id = w.values.front().second;
        sqlite3_bind_text(data, 1, id.bytes.data(), static_cast<int>(id.bytes.size()), SQLITE_STATIC);
        if (sqlite3_step(data) == SQLITE_ROW)
            w.blob.assign(static_cast<const char*>(sqlite3_column_blob(data, 0)),
                          static_cast<size_t>(sqlite3_column_bytes(data, 0)));
        sqlite3_reset(data);
    }
    sqlite3_finalize(data);
}

// A connection to the file a replay writes into (made when missing), set as
// the store sets its own; null when it cannot be opened.
inline sqlite3* OpenReplayTarget(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 5000);
    sqlite3_exec(db,
                 "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL;"
                 " PRAGMA secure_delete = ON;",
                 nullptr, nullptr, nullptr);
    return db;
}

// Runs a range of the written statements on a connection of the caller's,
// each text prepared the first time it comes.
class RowsReplay {
public:
    RowsReplay(sqlite3* db, const WrittenRows& written)
        : db_(db), written_(written), prepared_(written.texts.size(), nullptr) {}
    ~RowsReplay() {
        for (sqlite3_stmt* s : prepared_) sqlite3_finalize(s);
    }
    RowsReplay(const RowsReplay&) = delete;
    RowsReplay& operator=(const RowsReplay&) = delete;

    // Statements from up to to; false with SQLite's reason at the first that fails.
    bool run(size_t from, size_t to, std::string& err) {
        for (size_t k = from; k < to; ++k) {
            const WrittenStatement& w = written_.statements[k];
            sqlite3_stmt*& s = prepared_[w.text];
            if (!s && sqlite3_prepare_v3(db_, written_.texts[w.text].c_str(), -1, SQLITE_PREPARE_PERSISTENT, &s,
                                         nullptr) != SQLITE_OK)
                return fail(w, err);
            for (const auto& [number, v] : w.values) bind(s, number, v);
            int rc;
            while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            }
            if (rc == SQLITE_DONE && !w.blob.empty()) {
                sqlite3_blob* blob = nullptr;
                rc = sqlite3_blob_open(db_, "main", "blobs", "data", sqlite3_last_insert_rowid(db_), 1, &blob);
                if (rc == SQLITE_OK) rc = sqlite3_blob_write(blob, w.blob.data(), static_cast<int>(w.blob.size()), 0);
                sqlite3_blob_close(blob);
                if (rc == SQLITE_OK) rc = SQLITE_DONE;
            }
            if (rc != SQLITE_DONE) return fail(w, err);
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
        }
        return true;
    }

private:
    static void bind(sqlite3_stmt* s, int number, const BoundValue& v) {
        switch (v.type) {
        case BoundValue::Null:
            sqlite3_bind_null(s, number);
            break;
        case BoundValue::Integer:
            sqlite3_bind_int64(s, number, v.integer);
            break;
        case BoundValue::Real:
            sqlite3_bind_double(s, number, v.real);
            break;
        case BoundValue::Text:
            sqlite3_bind_text(s, number, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_STATIC);
            break;
        case BoundValue::Blob:
            sqlite3_bind_blob(s, number, v.bytes.data(), static_cast<int>(v.bytes.size()), SQLITE_STATIC);
            break;
        case BoundValue::ZeroBlob:
            sqlite3_bind_zeroblob(s, number, static_cast<int>(v.integer));
            break;
        }
    }
    bool fail(const WrittenStatement& w, std::string& err) {
        err = std::string(sqlite3_errmsg(db_)) + ": " + written_.texts[w.text];
        return false;
    }

    sqlite3* db_;
    const WrittenRows& written_;
    std::vector<sqlite3_stmt*> prepared_;
};
