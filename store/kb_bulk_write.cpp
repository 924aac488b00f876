// The bulk-write run: synchronous off, batched commits, one durable finish.
#include "store/kb_bulk_write.h"

#include "store/kb_internal.h"
#include "store/knowledge_base.h"

#include "core/text.h"
#include "core/uuid.h"
#include "store/stmt.h"

#include <stdexcept>

namespace {

// SQLite's lower(): ASCII letters only.
std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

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

std::string KbBulkWrite::createFolder(const std::string& name, const std::string& parent, const std::string& uuid) {
    if (!foldersRead_) {
        for (const KbFolder& f : kb_->folders()) {
            folders_.insert(f.uuid);
            siblingNames_.emplace(f.parent, LowerAscii(f.name));
        }
        foldersRead_ = true;
    }
    const std::string trimmed = TrimSpace(name);
    if (!parent.empty() && !folders_.count(parent)) throw std::runtime_error("Übergeordneter Ordner fehlt");
    KnowledgeBase::checkFolderNameRules(trimmed);
    if (siblingNames_.count({parent, LowerAscii(trimmed)}))
        throw std::runtime_error("Einen Ordner \"" + trimmed + "\" gibt es hier schon");
    const std::string fresh = uuid.empty() ? Uuid::generate().toString() : uuid;
    kb_->insertFolderRevision(fresh, parent, trimmed, false);
    Stmt insert(KbConnection(*kb_), "INSERT INTO folders (folder_uuid, parent_folder, name) VALUES (?, ?, ?)");
    insert.bindText(1, fresh);
    insert.bindTextOrNull(2, parent);
    insert.bindText(3, trimmed);
    insert.run();
    folders_.insert(fresh);
    siblingNames_.emplace(parent, LowerAscii(trimmed));
    return fresh;
}

void KbBulkWrite::finish() {
    if (foldersRead_) kb_->rebuildFolders();
    kb_->exec("COMMIT");
    inBatch_ = false;
    kb_->exec("PRAGMA synchronous = FULL");
    kb_->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    finished_ = true;
}
