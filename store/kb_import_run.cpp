// Import batches that follow each other in fewer write transactions; a new
// replica taken for the run through a rollback journal.
#include "store/kb_import_run.h"

#include "store/kb_internal.h"
#include "store/stmt.h"

#include <sqlite3.h>

#include <string>

namespace {

int PragmaValue(sqlite3* db, const char* name) {
    Stmt s(db, std::string("PRAGMA ") + name);
    const int value = s.step() ? static_cast<int>(s.int64(0)) : 0;
    s.reset();
    return value;
}

void SetPragma(sqlite3* db, const char* name, int value) {
    sqlite3_exec(db, ("PRAGMA " + std::string(name) + " = " + std::to_string(value)).c_str(), nullptr, nullptr,
                 nullptr);
}

bool HoldsNoDocument(sqlite3* db) {
    Stmt s(db, "SELECT 1 FROM revisions LIMIT 1");
    return !s.step();
}

// The exclusive locking mode keeps the lock from the first access on, so
// that no connection comes in while the file is not a WAL file. Leaving WAL
// needs the only connection to the file: with another one open the switch
// fails, and the run shares the file.
bool TakeAlone(sqlite3* db) {
    if (KbSetMode(db, "PRAGMA locking_mode = EXCLUSIVE", "exclusive") != SQLITE_OK) return false;
    if (KbSetMode(db, "PRAGMA journal_mode = DELETE", "delete") == SQLITE_OK) return true;
    KbSetMode(db, "PRAGMA locking_mode = NORMAL", "normal");
    return false;
}

// A failure leaves the file in the rollback journal for this connection, as
// sound a file; the next open makes it a WAL file again.
void GiveBack(sqlite3* db) {
    KbSetMode(db, "PRAGMA locking_mode = NORMAL", "normal");
    KbSetMode(db, "PRAGMA journal_mode = WAL", "wal");
}

}  // namespace

KbImportRun::KbImportRun(KnowledgeBase& kb) : db_(KbConnection(kb)) {}

KbImportRun::~KbImportRun() {
    try {
        end();
    } catch (const std::exception&) {
        // end() has rolled back what it could not commit and given the
        // settings back.
    }
}

void KbImportRun::beforeBatch() {
    if (open_ && !sqlite3_get_autocommit(db_)) return;
    // SQLite may have rolled the transaction back by itself (a full disk):
    // the next batch begins a new one.
    open_ = false;
    // A transaction of the caller's is not the run's to commit.
    if (!sqlite3_get_autocommit(db_)) return;
    // The settings can change only outside a transaction; they stay for the
    // whole run.
    if (!adjusted_) {
        adjusted_ = true;
        alone_ = HoldsNoDocument(db_) && TakeAlone(db_);
        synchronous_ = PragmaValue(db_, "synchronous");
        // Through a rollback journal only a full sync keeps a crash from
        // leaving a damaged file.
        if (synchronous_ > 1 && !alone_) SetPragma(db_, "synchronous", 1);  // NORMAL
        // A size below zero is in KiB, above in pages; a larger cache stays.
        cacheSize_ = PragmaValue(db_, "cache_size");
        const int64_t cacheKib =
            cacheSize_ < 0 ? -int64_t(cacheSize_) : int64_t(cacheSize_) * PragmaValue(db_, "page_size") / 1024;
        if (cacheKib < kCacheKib) SetPragma(db_, "cache_size", static_cast<int>(-kCacheKib));
        checkpoints_.emplace(db_, kImportCheckpointPages);
    }
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) throw KbSqliteError(db_, "BEGIN");
    open_ = true;
    ++transactions_;
    openedAt_ = std::chrono::steady_clock::now();
}

uint64_t KbImportRun::transaction() const { return open_ && !sqlite3_get_autocommit(db_) ? transactions_ : 0; }

void KbImportRun::afterBatch() {
    if (open_ && std::chrono::steady_clock::now() - openedAt_ >= kMaxOpen) letOthersIn();
}

void KbImportRun::letOthersIn() {
    if (!alone_) commit();
}

void KbImportRun::commit() {
    if (!open_) return;
    open_ = false;
    if (sqlite3_get_autocommit(db_)) return;  // rolled back by SQLite itself
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::runtime_error failure = KbSqliteError(db_, "COMMIT");
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw failure;
    }
}

void KbImportRun::end() {
    // The settings come back however the commit ends.
    struct Restore {
        KbImportRun& run;
        ~Restore() {
            if (!run.adjusted_) return;
            run.adjusted_ = false;
            if (run.synchronous_ > 1) SetPragma(run.db_, "synchronous", run.synchronous_);
            SetPragma(run.db_, "cache_size", run.cacheSize_);
            run.checkpoints_.reset();
            if (run.alone_) GiveBack(run.db_);
            run.alone_ = false;
        }
    } restore{*this};
    commit();
}
