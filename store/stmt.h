// Small owners of the store's SQLite resources: one prepared statement, one
// write transaction, and the one builder of SQLite error texts. Every SQLite
// failure leaves through them as a std::runtime_error naming the statement.
#pragma once

#include "core/kb_now.h"

#include <sqlite3.h>

#include <cstdint>
#include <stdexcept>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

// "SQLite (" + label + "): " + the connection's message. The label is the SQL
// text of the failing statement, or a fixed word where there is none ("BEGIN",
// "COMMIT", "PRAGMA", "backup_init", "blob_open", ...).
std::runtime_error KbSqliteError(sqlite3* db, const std::string& label);

// Prepared statements kept for reuse on one connection, by SQL text. On a
// connection that carries a cache, a Stmt takes an idle statement instead of
// preparing one and hands it back reset and unbound instead of finalizing it:
// statements run once per record or document (import, derived rows) then
// cost a look-up instead of a parse. A statement in use is never handed out
// twice; a nested use of the same text prepares its own.
class StmtCache {
public:
    // The idle statement of one text, if any. A slot lives as long as its
    // cache, so a Stmt keeps its slot and hands its statement back without
    // looking the text up again.
    struct Slot {
        sqlite3_stmt* idle = nullptr;
    };

    StmtCache() = default;
    ~StmtCache();  // finalizes the idle statements
    StmtCache(const StmtCache&) = delete;
    StmtCache& operator=(const StmtCache&) = delete;

    // Gives the connection a cache; it goes with detach() or when the
    // connection closes.
    static void attach(sqlite3* db);
    // Finalizes the idle statements and removes the cache; before closing.
    static void detach(sqlite3* db);
    static StmtCache* of(sqlite3* db);

    // The slot of the text, made at its first use; null when the cache holds
    // as many texts as it may.
    Slot* slot(std::string_view sql);
    sqlite3_stmt* take(Slot& slot);  // null when none is idle
    void give(Slot& slot, sqlite3_stmt* stmt);

private:
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    std::unordered_map<std::string, Slot, TextHash, std::equal_to<>> slots_;
};

// One prepared statement, finalized by the destructor (or handed back to the
// connection's cache). Parameters may also be bound directly on `stmt` with
// the sqlite3_bind_* calls.
class Stmt {
public:
    Stmt(sqlite3* db, const char* sql);
    Stmt(sqlite3* db_, const std::string& sql) : Stmt(db_, sql.c_str()) {}
    ~Stmt();
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    // True on a row, false when done; anything else throws.
    bool step();
    // Steps until done: for statements that return no rows.
    void run();
    // Ready for the next element of a list: reset and unbind.
    void reset();

    // NULL columns read as the empty string; embedded NUL bytes are kept.
    std::string text(int column) const;
    std::string blob(int column) const;
    int64_t int64(int column) const { return sqlite3_column_int64(stmt, column); }
    bool isNull(int column) const { return sqlite3_column_type(stmt, column) == SQLITE_NULL; }

    // Parameters count from 1 as in SQLite. Texts and bytes are copied.
    void bindText(int index, const std::string& value);
    void bindBlob(int index, const std::string& value);
    void bindInt(int index, int64_t value);
    void bindNull(int index);
    // An empty value is bound as NULL (optional texts such as a top-level parent).
    void bindTextOrNull(int index, const std::string& value);
    // Bound without a copy, for the rows written in bulk (bodies, search
    // texts): the bytes must stay where they are, unchanged, until the
    // statement is reset or the parameter bound again.
    void bindTextInPlace(int index, std::string_view value);
    void bindBlobInPlace(int index, std::string_view value);

    sqlite3* db;         // not owned
    sqlite3_stmt* stmt;  // owned

private:
    // Where the statement goes back to, when the connection had a cache: it
    // goes there only while that cache is still the connection's.
    StmtCache* cache_ = nullptr;
    StmtCache::Slot* slot_ = nullptr;
};

// One write transaction. "BEGIN IMMEDIATE" takes the write lock at once, so
// two writers of one file are serialised at the start (waiting up to the busy
// time-out) instead of failing at their first write. Without commit() the
// destructor rolls back, so every early return and exception undoes the work.
// Inside a transaction the caller began on the connection (a batch of many
// changes, as an import makes), it is a savepoint of that transaction: undone
// alone, made durable with the batch.
class Transaction {
public:
    explicit Transaction(sqlite3* db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

    sqlite3* db;  // not owned
    bool committed = false;
    bool nested = false;
};

class KnowledgeBase;

// One read transaction over many reads, which would otherwise each take and
// drop the file's read lock; all of them see the same state of the file.
// Inside a transaction already open it does nothing. Ends with the object.
class ReadTransaction {
public:
    explicit ReadTransaction(sqlite3* db);
    explicit ReadTransaction(KnowledgeBase& kb);
    ~ReadTransaction();
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    sqlite3* db_;
    bool began_ = false;
};
