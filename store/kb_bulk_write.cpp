// The bulk-write run: synchronous off, batched commits, one durable finish.
#include "store/kb_bulk_write.h"

#include "store/kb_internal.h"
#include "store/knowledge_base.h"

KbBulkWrite::KbBulkWrite(KnowledgeBase& kb) : kb_(&kb) { kb.exec("PRAGMA synchronous = OFF"); }

KbBulkWrite::~KbBulkWrite() {
    if (finished_) return;
    // No throw from here: the run is being abandoned, and the file with it.
    sqlite3* db = KbConnection(*kb_);
    if (inBatch_) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
}

void KbBulkWrite::beginBatches(int perBatch) {
    perBatch_ = perBatch;
    kb_->exec("BEGIN IMMEDIATE");
    inBatch_ = true;
}

void KbBulkWrite::written() {
    ++count_;
    if (perBatch_ > 0 && count_ % perBatch_ == 0) kb_->exec("COMMIT; BEGIN IMMEDIATE");
}

void KbBulkWrite::finish() {
    kb_->exec("COMMIT");
    inBatch_ = false;
    kb_->exec("PRAGMA synchronous = FULL");
    kb_->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    finished_ = true;
}
