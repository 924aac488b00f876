// Statements, transactions, the SQLite error text and the connection-level helpers.
#include "store/kb_internal.h"
#include "store/knowledge_base.h"

#include "core/uuid.h"
#include "store/kb_file_watch.h"
#include "store/stmt.h"

#include <utility>

sqlite3* KbConnection(KnowledgeBase& kb) { return kb.db; }

SqliteConnection KbOpenSideReader(const std::string& path) {
    sqlite3* opened = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &opened, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    SqliteConnection connection(opened);
    if (rc != SQLITE_OK) return nullptr;
    sqlite3_exec(connection.get(), "PRAGMA cache_size = -256", nullptr, nullptr, nullptr);
    return connection;
}

void KbInternalSteps::logRecord(KnowledgeBase& kb, const char* kind, const std::string& recordUuid) {
    kb.logRecord(kind, recordUuid);
}

void KbInternalSteps::writeRecord(KnowledgeBase& kb, KbRecordData record) { kb.writeRecord(std::move(record)); }

bool KbInternalSteps::recordFields(KnowledgeBase& kb, const std::string& kind, const std::string& recordUuid,
                                   std::vector<std::string>& fields, std::string& authorId, std::string& signature) {
    return kb.recordFields(kind, recordUuid, fields, authorId, signature);
}

void KbInternalSteps::upgradeTables(KnowledgeBase& kb) { kb.upgradeTables(); }

void KbInternalSteps::setSchemaVersion(KnowledgeBase& kb) { kb.setSchemaVersion(); }

bool KbInternalSteps::applyRevisionPurges(KnowledgeBase& kb, const std::string& document) {
    return kb.applyRevisionPurges(document);
}

std::runtime_error KbSqliteError(sqlite3* db, const std::string& label) {
    // A refused commit or a damaged file is told as such, not as a statement.
    std::string text;
    if (KbFileFailureText(db, text)) return std::runtime_error(text);
    const char* message = db ? sqlite3_errmsg(db) : "out of memory";
    return std::runtime_error("SQLite (" + label + "): " + message);
}

namespace {

const char* const kCacheName = "tavri-stmt-cache";
// Enough for every statement text of the store; a text built from data
// (which the store never does) cannot make the cache grow without bound.
const size_t kCacheLimit = 256;  // texts, each with at most one idle statement

void DeleteCache(void* cache) { delete static_cast<StmtCache*>(cache); }

}  // namespace

StmtCache::~StmtCache() {
    for (auto& entry : slots_) sqlite3_finalize(entry.second.idle);
}

void StmtCache::attach(sqlite3* db) {
    StmtCache* cache = new StmtCache;
    if (sqlite3_set_clientdata(db, kCacheName, cache, DeleteCache) != SQLITE_OK)
        delete cache;  // without a cache every statement is prepared as it comes
}

void StmtCache::detach(sqlite3* db) {
    if (db) sqlite3_set_clientdata(db, kCacheName, nullptr, nullptr);
}

StmtCache* StmtCache::of(sqlite3* db) {
    return db ? static_cast<StmtCache*>(sqlite3_get_clientdata(db, kCacheName)) : nullptr;
}

StmtCache::Slot* StmtCache::slot(std::string_view sql) {
    auto found = slots_.find(sql);
    if (found != slots_.end()) return &found->second;
    if (slots_.size() >= kCacheLimit) return nullptr;
    return &slots_.emplace(std::string(sql), Slot()).first->second;
}

sqlite3_stmt* StmtCache::take(Slot& slot) { return std::exchange(slot.idle, nullptr); }

void StmtCache::give(Slot& slot, sqlite3_stmt* stmt) {
    if (slot.idle)
        sqlite3_finalize(stmt);  // a nested use's own
    else
        slot.idle = stmt;
}

Stmt::Stmt(sqlite3* connection, const char* sql) : db(connection), stmt(nullptr) {
    if (StmtCache* cache = StmtCache::of(db)) {
        slot_ = cache->slot(sql);
        if (slot_) {
            cache_ = cache;
            stmt = cache->take(*slot_);
            if (stmt) return;
        }
    }
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        stmt = nullptr;
        throw KbSqliteError(db, sql);
    }
}

Stmt::~Stmt() {
    if (!stmt || !cache_ || StmtCache::of(db) != cache_) {
        sqlite3_finalize(stmt);
        return;
    }
    // Reset, it holds no lock and no read transaction; unbound, it holds no
    // copy of a body or key.
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    cache_->give(*slot_, stmt);
}

namespace {

// A text of only blanks or comments prepares to no statement at all.
std::string SqlOf(sqlite3_stmt* stmt) {
    const char* sql = stmt ? sqlite3_sql(stmt) : nullptr;
    return sql ? sql : "";
}

}  // namespace

bool Stmt::step() {
    if (!stmt) return false;
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw KbSqliteError(db, SqlOf(stmt));
}

void Stmt::run() {
    if (!stmt) return;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) throw KbSqliteError(db, SqlOf(stmt));
}

void Stmt::reset() {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
}

std::string Stmt::text(int column) const {
    const unsigned char* p = sqlite3_column_text(stmt, column);
    if (!p) return std::string();
    return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
}

std::string Stmt::blob(int column) const {
    const void* p = sqlite3_column_blob(stmt, column);
    if (!p) return std::string();
    return std::string(static_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
}

void Stmt::bindText(int index, const std::string& value) {
    if (sqlite3_bind_text64(stmt, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
        throw KbSqliteError(db, SqlOf(stmt));
}

void Stmt::bindBlob(int index, const std::string& value) {
    if (sqlite3_bind_blob64(stmt, index, value.data(), value.size(), SQLITE_TRANSIENT) != SQLITE_OK)
        throw KbSqliteError(db, SqlOf(stmt));
}

void Stmt::bindTextInPlace(int index, std::string_view value) {
    if (sqlite3_bind_text64(stmt, index, value.data(), value.size(), SQLITE_STATIC, SQLITE_UTF8) != SQLITE_OK)
        throw KbSqliteError(db, SqlOf(stmt));
}

void Stmt::bindBlobInPlace(int index, std::string_view value) {
    if (sqlite3_bind_blob64(stmt, index, value.data(), value.size(), SQLITE_STATIC) != SQLITE_OK)
        throw KbSqliteError(db, SqlOf(stmt));
}

void Stmt::bindInt(int index, int64_t value) {
    if (sqlite3_bind_int64(stmt, index, value) != SQLITE_OK) throw KbSqliteError(db, SqlOf(stmt));
}

void Stmt::bindNull(int index) {
    if (sqlite3_bind_null(stmt, index) != SQLITE_OK) throw KbSqliteError(db, SqlOf(stmt));
}

void Stmt::bindTextOrNull(int index, const std::string& value) {
    if (value.empty())
        bindNull(index);
    else
        bindText(index, value);
}

namespace {

// Marks a connection whose full-text index may hold totals from a rolled-back
// transaction (see ~Transaction); the mark stays until a reset succeeded.
const char* const kStaleIndexName = "tavri-stale-search-index";

// Makes the full-text index drop what it holds in memory: a write to it that
// is rolled back to a savepoint sends it its rollback, which forgets the
// cached totals. Runs inside a transaction; changes nothing in the file.
bool ResetSearchIndexState(sqlite3* db) {
    if (sqlite3_exec(db, "SAVEPOINT search_index_reset", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    const bool written =
        sqlite3_exec(db, "DELETE FROM search_index WHERE rowid = 0", nullptr, nullptr, nullptr) == SQLITE_OK;
    const bool undone = sqlite3_exec(db, "ROLLBACK TO search_index_reset; RELEASE search_index_reset", nullptr, nullptr,
                                     nullptr) == SQLITE_OK;
    return written && undone;
}

}  // namespace

Transaction::Transaction(sqlite3* connection) : db(connection), nested(!sqlite3_get_autocommit(connection)) {
    if (sqlite3_exec(db, nested ? "SAVEPOINT kb_change" : "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw KbSqliteError(db, "BEGIN");
    if (sqlite3_get_clientdata(db, kStaleIndexName) && ResetSearchIndexState(db))
        sqlite3_set_clientdata(db, kStaleIndexName, nullptr, nullptr);
}

Transaction::~Transaction() {
    if (committed) return;
    // On an I/O error or a full disk SQLite may roll the whole transaction
    // back by itself, in the middle of a statement. When that statement was
    // a write to the full-text index, the index can read its totals after
    // that rollback and keep them: the next transaction would then write an
    // index that integrity_check calls malformed. The connection is marked,
    // and the next transaction first makes the index forget.
    if (sqlite3_get_autocommit(db)) {
        static char mark;
        sqlite3_set_clientdata(db, kStaleIndexName, &mark, nullptr);
        return;
    }
    sqlite3_exec(db, nested ? "ROLLBACK TO kb_change; RELEASE kb_change" : "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
    if (sqlite3_exec(db, nested ? "RELEASE kb_change" : "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        throw KbSqliteError(db, "COMMIT");
    committed = true;
}

ReadTransaction::ReadTransaction(sqlite3* connection) : db_(connection) {
    // Without it every read works as before, each in its own transaction.
    began_ = sqlite3_get_autocommit(db_) && sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
}

ReadTransaction::ReadTransaction(KnowledgeBase& kb) : ReadTransaction(kb.db) {}

ReadTransaction::~ReadTransaction() {
    if (began_ && !sqlite3_get_autocommit(db_) && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void KnowledgeBase::exec(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        if (KbFileFailureText(db, text)) throw std::runtime_error(text);
        throw std::runtime_error("SQLite: " + text);
    }
}

void KbInternalSteps::exec(KnowledgeBase& kb, const char* sql) { kb.exec(sql); }

bool KbInternalSteps::revisionBody(KnowledgeBase& kb, const std::string& revision, std::string& body,
                                   std::string& documentUuid, bool& deleted) {
    return kb.revisionBody(revision, body, documentUuid, deleted);
}

bool KnowledgeBase::hasTable(const char* tableName) {
    Stmt s(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    s.bindText(1, tableName);
    return s.step();
}

bool KnowledgeBase::hasColumn(const char* table, const char* column) {
    Stmt s(db, std::string("PRAGMA table_info(") + table + ")");
    while (s.step()) {
        if (s.text(1) == column) return true;
    }
    return false;
}

std::string KbNewUuid() { return Uuid::generate().toString(); }

long long KbQueryInt(sqlite3* db, const char* sql, long long fallback) {
    Stmt s(db, sql);
    if (!s.step()) return fallback;
    return s.int64(0);
}

std::pair<int64_t, int64_t> KbFileState(sqlite3* db) {
    return {KbQueryInt(db, "PRAGMA data_version", -1), sqlite3_total_changes64(db)};
}
