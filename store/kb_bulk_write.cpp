// The bulk-write run: synchronous off, batched commits, deferred indexes,
// one durable finish.
#include "store/kb_bulk_write.h"

#include "store/kb_import_checks.h"
#include "store/kb_internal.h"
#include "store/kb_log_copier.h"
#include "store/kb_signer_internal.h"
#include "store/kb_workers.h"
#include "store/knowledge_base.h"

#include "core/kb_now.h"
#include "core/text.h"
#include "core/uuid.h"
#include "store/stmt.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace {

// The page cache of the run. The records' and derived rows' indexes are
// keyed by random uuids, so every document changes pages all over them, and
// a page pushed out while the run lasts is written to the file and read back
// the next time a document lands on it. With 16 MiB an import of 100k
// documents wrote 2.5 million pages for a file of 340 thousand and read 2.2
// million back; with 64 MiB it writes 1.1 million and reads 0.75 million,
// and its writer needs an eighth less time (128 MiB saved little more). The
// memory is the run's alone: the connection's own cache comes back at the
// end.
constexpr int kBulkCachePages = -64 * 1024;  // KiB

// The page cache while the deferred indexes are made. Each sort holds as
// much in memory as the cache may, beside the cache itself: at 100k
// documents the run's peak went from 156 to 237 MiB with the run's cache
// and to 187 MiB with this one, in the same time (the pages it no longer
// holds are written to the file, as the commit would write them). Sorting
// on SQLite's worker threads as well (PRAGMA threads) was no faster at 100k.
constexpr int kSortCachePages = -16 * 1024;  // KiB

// Below this many records per thread a thread costs more than it signs.
constexpr size_t kFoldersPerSigner = 64;

// The indexes a run may leave until its end, with their tables: none is
// unique or the target of an OR IGNORE, and no statement of a new
// document's or a folder's writes looks a row up through one (revisions by
// document and the marks by document stay: every new document is looked up
// there first). Each costs a document several inserts at random places.
const char* const kDeferrable[][2] = {
    {"heads_document", "heads"},
    {"document_tags_document", "document_tags"},
    {"document_tags_path", "document_tags"},
    {"links_source", "links"},
    {"links_target", "links"},
    {"field_values_name", "field_values"},
    {"field_values_document", "field_values"},
    {"folder_entries_folder", "folder_entries"},
    {"folder_documents_document", "folder_documents"},
};

}  // namespace

KbBulkWrite::KbBulkWrite(KnowledgeBase& kb) : kb_(&kb) {
    kb.exec("PRAGMA synchronous = OFF");
    sqlite3* db = KbConnection(kb);
    {
        Stmt s(db, "PRAGMA cache_size");
        cachePages_ = s.step() ? static_cast<int>(s.int64(0)) : 0;
    }
    kb.exec(("PRAGMA cache_size = " + std::to_string(kBulkCachePages)).c_str());
    // Nothing of the log is copied back until finish: pages that every
    // batch changes again (the search index, the tables' upper levels) are
    // copied once instead of once per batch.
    autocheckpoint_ = KbCheckpointBound(db);
    KbSetCheckpointBound(db, 0);
    // Nobody reads the file while the run lasts and a run that fails throws
    // it away: the pages go straight into the file, without the write-ahead
    // log and the copy back from it, and finish makes it a WAL file again.
    // The journal of a batch holds the old content of every page it changed,
    // and the keys of records are random: a batch changes pages all over
    // the indexes, the more the larger the file. In a file of its own (not
    // synced, as nothing is) it costs the run no memory, which then stays
    // the same however large the file grows. Where the mode cannot change the
    // run keeps the log.
    Stmt journal(db, "PRAGMA journal_mode = TRUNCATE");
    journalAside_ = journal.step() && journal.text(0) == "truncate";
}

KbBulkWrite::~KbBulkWrite() {
    if (finished_) return;
    // No throw from here: the run is being abandoned, and the file with it.
    // The rollback brings the dropped indexes back.
    sqlite3* db = KbConnection(*kb_);
    if (inBatch_) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
    if (journalAside_) sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    restoreCache();
}

void KbBulkWrite::restoreCache() {
    sqlite3* db = KbConnection(*kb_);
    KbSetCheckpointBound(db, autocheckpoint_);
    if (cachePages_ != 0)
        sqlite3_exec(db, ("PRAGMA cache_size = " + std::to_string(cachePages_)).c_str(), nullptr, nullptr, nullptr);
    cachePages_ = 0;
}

void KbBulkWrite::beginBatches(int perBatch) {
    perBatch_ = perBatch;
    kb_->exec("BEGIN IMMEDIATE");
    inBatch_ = true;
}

void KbBulkWrite::deferIndexes() {
    if (!inBatch_) throw std::runtime_error("Indizes zurückstellen: kein Lauf offen");
    sqlite3* db = KbConnection(*kb_);
    for (const auto& [index, table] : kDeferrable) {
        {
            Stmt rows(db, (std::string("SELECT 1 FROM ") + table + " LIMIT 1").c_str());
            if (rows.step()) continue;
        }
        Stmt schema(db, "SELECT rowid, sql FROM sqlite_schema WHERE type = 'index' AND name = ?");
        schema.bindText(1, index);
        if (!schema.step()) continue;
        deferred_.push_back({index, schema.text(1), schema.int64(0)});
        schema.reset();
        kb_->exec((std::string("DROP INDEX ") + index).c_str());
    }
}

void KbBulkWrite::restoreSchemaOrder() {
    if (deferred_.empty()) return;
    // Made again, each index is the schema's last row: it goes back to its
    // own, so that the file lists its objects as one that never dropped
    // them. One made again may hold the row another gave up, so all move
    // past the last row first. Only the rows' numbers change.
    sqlite3* db = KbConnection(*kb_);
    int64_t last = 0;
    {
        Stmt top(db, "SELECT max(rowid) FROM sqlite_schema");
        if (top.step()) last = top.int64(0);
    }
    kb_->exec("PRAGMA writable_schema = ON");
    try {
        Stmt move(db, "UPDATE sqlite_schema SET rowid = ? WHERE type = 'index' AND name = ?");
        auto place = [&](const DeferredIndex& index, int64_t row) {
            move.bindInt(1, row);
            move.bindText(2, index.name);
            move.run();
            move.reset();
            if (sqlite3_changes(db) != 1) throw std::runtime_error("Index fehlt: " + index.name);
        };
        for (size_t i = 0; i < deferred_.size(); ++i) place(deferred_[i], last + 1 + static_cast<int64_t>(i));
        for (const DeferredIndex& index : deferred_) place(index, index.schemaRow);
    } catch (...) {
        sqlite3_exec(db, "PRAGMA writable_schema = OFF", nullptr, nullptr, nullptr);
        throw;
    }
    kb_->exec("PRAGMA writable_schema = OFF");
}

void KbBulkWrite::written() {
    ++count_;
    // The run stays one transaction: a commit writes out every page the
    // batch changed, and the next batch's changes to pages that are then in
    // the file go to the journal first (at 100k documents in batches of 10k,
    // a million pages written more). A batch still ends with what the search
    // index holds written out, as a commit writes it (a savepoint does the
    // same), so that the index's segments are those of batches committed one
    // by one.
    if (perBatch_ > 0 && count_ % perBatch_ == 0) kb_->exec("SAVEPOINT kb_batch; RELEASE kb_batch");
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
    auto made = prepared_.find(fresh);
    auto parentOf = [](const KbRecordData& record) {
        auto found = record.fields.find("parent_folder");
        return found == record.fields.end() ? std::string() : found->second;
    };
    if (made != prepared_.end() && made->second.fields.count("signature") && made->second.fields["name"] == trimmed &&
        parentOf(made->second) == parent) {
        // The profile cannot change while the run lasts: written, if at
        // all, with the first folder.
        if (!profileEnsured_) kb_->ensureProfile();
        kb_->storeRecord(made->second);
    } else {
        kb_->insertFolderRevision(fresh, parent, trimmed, false);
    }
    profileEnsured_ = true;
    if (made != prepared_.end()) prepared_.erase(made);
    Stmt insert(KbConnection(*kb_), "INSERT INTO folders (folder_uuid, parent_folder, name) VALUES (?, ?, ?)");
    insert.bindText(1, fresh);
    insert.bindTextOrNull(2, parent);
    insert.bindText(3, trimmed);
    insert.run();
    folders_.insert(fresh);
    siblingNames_.emplace(parent, LowerAscii(trimmed));
    return fresh;
}

std::vector<KbRecordData> KbBulkWrite::folderRecords(const KnowledgeBase& kb, const std::vector<KbNewFolder>& folders) {
    std::vector<KbRecordData> records;
    records.reserve(folders.size());
    // A folder no record names yet has no revision to sort after: its first
    // is dated now (what folderRevisionRecord asks the file for).
    for (const KbNewFolder& folder : folders)
        records.push_back(
            KbFolderRevisionRecord(kb, folder.uuid, folder.parent, TrimSpace(folder.name), false, KbNow()));
    std::atomic<size_t> next{0};
    auto work = [&] {
        KbRecordSigner signer(kb.identity, kb.databaseUuid);
        for (size_t i = next.fetch_add(1); i < records.size(); i = next.fetch_add(1)) signer.sign(records[i]);
    };
    // Fewer threads only leave more to this one.
    KbWorkers workers(std::min(KbImportChecks::poolThreads(), records.size() / kFoldersPerSigner), work);
    work();
    workers.wait();
    return records;
}

void KbBulkWrite::prepareFolders(std::vector<KbRecordData> records) {
    prepared_.clear();
    for (KbRecordData& record : records) {
        std::string folder = record.fields["folder_uuid"];
        prepared_[std::move(folder)] = std::move(record);
    }
}

void KbBulkWrite::finish() {
    if (!deferred_.empty()) kb_->exec(("PRAGMA cache_size = " + std::to_string(kSortCachePages)).c_str());
    for (const DeferredIndex& index : deferred_) kb_->exec(index.sql.c_str());
    restoreSchemaOrder();
    deferred_.clear();
    kb_->exec("COMMIT");
    inBatch_ = false;
    kb_->exec("PRAGMA synchronous = FULL");
    if (journalAside_) {
        Stmt journal(KbConnection(*kb_), "PRAGMA journal_mode = WAL");
        if (!journal.step() || journal.text(0) != "wal") throw std::runtime_error("Journal nicht wieder WAL");
        journalAside_ = false;
    }
    kb_->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    restoreCache();
    finished_ = true;
}
