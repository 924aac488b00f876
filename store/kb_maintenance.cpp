// Maintenance: statistics, clean-up of blobs nothing references, compaction,
// the final purge of trashed documents and the purge of old revisions, each
// purge a signed record that every replica applies alike.
#include "store/kb_docs_internal.h"
#include "store/kb_internal.h"
#include "store/kb_log_copier.h"
#include "store/knowledge_base.h"

#include "core/catch_reason.h"
#include "core/files.h"
#include "core/kb_now.h"
#include "core/uuid.h"
#include "store/stmt.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

namespace {

int64_t SizeOrZero(const std::string& file) {
    const int64_t size = Utf8FileSize(file);
    return size < 0 ? 0 : size;
}

// The German kind of a blob, guessed from its first bytes.
std::string GuessType(const std::string& head) {
    auto starts = [&](const std::string& prefix, size_t at = 0) {
        return head.size() >= at + prefix.size() && head.compare(at, prefix.size(), prefix) == 0;
    };
    if (starts(std::string("\x89PNG\r\n\x1a\n", 8))) return "PNG-Bild";
    if (starts("\xFF\xD8\xFF")) return "JPEG-Bild";
    if (starts("GIF8")) return "GIF-Bild";
    if (starts("RIFF") && starts("WEBP", 8)) return "WebP-Bild";
    if (starts("BM")) return "BMP-Bild";
    if (starts("<svg") || starts("<?xml")) return "SVG/XML";
    if (starts("%PDF")) return "PDF";
    if (starts(std::string("PK\x03\x04", 4))) return "ZIP (auch Office)";
    return "Datei";
}

// The first bytes of a stored blob, read without loading the rest of it.
std::string BlobHead(sqlite3* db, int64_t rowid, int64_t size) {
    const int n = static_cast<int>(std::min<int64_t>(16, size));
    if (n <= 0) return std::string();
    sqlite3_blob* handle = nullptr;
    if (sqlite3_blob_open(db, "main", "blobs", "data", rowid, 0, &handle) != SQLITE_OK) {
        sqlite3_blob_close(handle);
        throw KbSqliteError(db, "blob_open");
    }
    std::string head(static_cast<size_t>(n), '\0');
    const int rc = sqlite3_blob_read(handle, head.data(), n, 0);
    sqlite3_blob_close(handle);
    if (rc != SQLITE_OK) throw KbSqliteError(db, "blob_read");
    return head;
}

std::string LocalSetting(sqlite3* db, const char* key) {
    Stmt s(db, "SELECT value FROM local_settings WHERE key = ?");
    s.bindText(1, key);
    return s.step() ? s.text(0) : std::string();
}

void OptimizeSearchIndex(KnowledgeBase& kb) {
    KbInternalSteps::exec(kb, "INSERT INTO search_index (search_index) VALUES ('optimize')");
}

}  // namespace

std::vector<std::string> KbSplitCommaList(const std::string& text) {
    std::vector<std::string> parts;
    if (text.empty()) return parts;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return parts;
        start = comma + 1;
    }
}

std::string KbCommaList(std::vector<std::string> list) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    std::string text;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i) text += ',';
        text += list[i];
    }
    return text;
}

bool KnowledgeBase::stats(KbStats& out, std::string& err) {
    return CatchReason(err, [&] {
        KbStats result;
        result.encrypted = encrypted;
        result.fileSize = SizeOrZero(path);
        result.walSize = SizeOrZero(path + "-wal");
        {
            const int64_t freePages = KbQueryInt(db, "PRAGMA freelist_count", 0);
            const int64_t pageSize = KbQueryInt(db, "PRAGMA page_size", 0);
            result.freeBytes = freePages * pageSize;
        }
        result.liveDocuments = KbQueryInt(db, "SELECT count(*) FROM documents WHERE deleted = 0", 0);
        result.trashedDocuments = KbQueryInt(db, "SELECT count(*) FROM documents WHERE deleted <> 0", 0);
        result.conflictDocuments =
            KbQueryInt(db, "SELECT count(*) FROM documents WHERE deleted = 0 AND conflict <> 0", 0);
        result.revisions = KbQueryInt(db, "SELECT count(*) FROM revisions WHERE body IS NOT NULL OR deleted <> 0", 0);

        // Which blobs the revisions use, gathered once: revision_resources has
        // no index by blob.
        std::set<std::string> current, used;
        {
            Stmt s(db,
                   "SELECT DISTINCT rr.blob_id FROM revision_resources rr"
                   " JOIN heads h ON h.revision_uuid = rr.revision_uuid"
                   " JOIN documents d ON d.document_uuid = h.document_uuid WHERE d.deleted = 0");
            while (s.step()) current.insert(s.text(0));
        }
        {
            Stmt s(db, "SELECT DISTINCT blob_id FROM revision_resources");
            while (s.step()) used.insert(s.text(0));
        }
        Stmt s(db, "SELECT rowid, blob_id, size FROM blobs ORDER BY size DESC, blob_id");
        while (s.step()) {
            const std::string id = s.text(1);
            const int64_t size = s.int64(2);
            ++result.blobCount;
            result.blobBytes += size;
            if (current.count(id)) {
                ++result.currentBlobCount;
                result.currentBlobBytes += size;
            } else if (used.count(id)) {
                ++result.oldBlobCount;
                result.oldBlobBytes += size;
            } else {
                result.unusedBlobs.push_back(KbUnusedBlob{id, size, GuessType(BlobHead(db, s.int64(0), size))});
            }
        }
        out = std::move(result);
        return true;
    });
}

bool KnowledgeBase::cleanup(const std::set<std::string>& keep, KbCleanupResult& out, std::string& err) {
    out = KbCleanupResult();
    out.sizeBefore = SizeOrZero(path) + SizeOrZero(path + "-wal");
    bool ok = true;
    try {
        {
            Transaction t(db);
            std::vector<std::pair<std::string, int64_t>> unused;
            {
                Stmt s(db,
                       "SELECT blob_id, size FROM blobs WHERE blob_id NOT IN"
                       " (SELECT blob_id FROM revision_resources)");
                while (s.step()) unused.push_back({s.text(0), s.int64(1)});
            }
            int64_t deletedBlobs = 0, deletedBytes = 0;
            Stmt del(db, "DELETE FROM blobs WHERE blob_id = ?");
            for (const auto& [id, size] : unused) {
                if (keep.count(id) || (keepBlob && keepBlob(id))) continue;
                del.bindText(1, id);
                del.run();
                del.reset();
                ++deletedBlobs;
                deletedBytes += size;
            }
            OptimizeSearchIndex(*this);
            t.commit();
            out.deletedBlobs = deletedBlobs;
            out.deletedBytes = deletedBytes;
        }
        exec("PRAGMA wal_checkpoint(TRUNCATE)");
        exec("VACUUM");
        exec("PRAGMA wal_checkpoint(TRUNCATE)");
        exec("PRAGMA optimize");
    } catch (const std::exception& e) {
        err = e.what();
        ok = false;
    }
    out.sizeAfter = SizeOrZero(path) + SizeOrZero(path + "-wal");
    return ok;
}

void KnowledgeBase::compact() {
    try {
        exec("PRAGMA wal_checkpoint(TRUNCATE)");
        exec("VACUUM");
        exec("PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (const std::exception&) {
    }
}

bool KnowledgeBase::purgeDocuments(const std::vector<std::string>& documentUuids, int& purged, std::string& err) {
    purged = 0;
    return CatchReason(err, [&] {
        requireWritable();
        Transaction t(db);
        ensureProfile();
        {
            Stmt s(db, "SELECT deleted FROM documents WHERE document_uuid = ?");
            for (const std::string& document : documentUuids) {
                s.bindText(1, document);
                if (!s.step()) throw std::runtime_error("Dokument nicht gefunden: " + document);
                if (s.int64(0) == 0)
                    throw std::runtime_error("Nur Dokumente im Papierkorb lassen sich endgültig löschen");
                s.reset();
            }
        }
        int count = 0;
        for (const std::string& document : documentUuids) {
            if (isPurged(document)) continue;
            writeRecord(KbRecord("purg", Uuid::generate().toString(),
                                 {{"document_uuid", document},
                                  {"identity_uuid", identity.identity},
                                  {"replica_uuid", replicaUuid},
                                  {"created_at", KbNow()}}));
            removeDocumentRecords(document);
            ++count;
        }
        rebuildFolders();
        rebuildPersonal();
        t.commit();
        purged = count;
        return true;
    });
}

void KnowledgeBase::removeDocumentRecords(const std::string& document) {
    std::vector<std::pair<const char*, std::string>> records;
    std::vector<std::string> revisionUuids;
    {
        Stmt s(db, "SELECT revision_uuid FROM revisions WHERE document_uuid = ?");
        s.bindText(1, document);
        while (s.step()) {
            revisionUuids.push_back(s.text(0));
            records.push_back({"rev", revisionUuids.back()});
        }
    }
    {
        Stmt s(db, "SELECT entry_uuid FROM folder_entries WHERE document_uuid = ?");
        s.bindText(1, document);
        while (s.step()) records.push_back({"fent", s.text(0)});
    }
    {
        Stmt s(db,
               "SELECT r.entry_uuid FROM folder_entry_removals r JOIN folder_entries e ON e.entry_uuid = r.entry_uuid"
               " WHERE e.document_uuid = ?");
        s.bindText(1, document);
        while (s.step()) records.push_back({"frem", s.text(0)});
    }
    {
        Stmt s(db, "SELECT record_uuid FROM personal_marks WHERE document_uuid = ?");
        s.bindText(1, document);
        while (s.step()) records.push_back({"mark", s.text(0)});
    }
    {
        // A replica that gets the document purge first discards the
        // document's revision purges; one that had them must drop them too,
        // or the two logs never agree.
        Stmt s(db, "SELECT record_uuid FROM purged_revisions WHERE document_uuid = ?");
        s.bindText(1, document);
        while (s.step()) records.push_back({"prge", s.text(0)});
    }
    std::vector<std::string> blobIds;
    {
        Stmt s(db,
               "SELECT DISTINCT rr.blob_id FROM revision_resources rr"
               " JOIN revisions r ON r.revision_uuid = rr.revision_uuid WHERE r.document_uuid = ?");
        s.bindText(1, document);
        while (s.step()) blobIds.push_back(s.text(0));
    }

    // The rejections make replication skip these records when a partner
    // offers them again.
    {
        const std::string now = KbNow();
        Stmt reject(db,
                    "INSERT OR REPLACE INTO rejected_records (kind, record_uuid, reason, seen_at)"
                    " VALUES (?, ?, 'endgültig gelöscht', ?)");
        Stmt unlog(db, "DELETE FROM log WHERE kind = ? AND record_uuid = ?");
        for (const auto& [kind, uuid] : records) {
            reject.bindText(1, kind);
            reject.bindText(2, uuid);
            reject.bindText(3, now);
            reject.run();
            reject.reset();
            unlog.bindText(1, kind);
            unlog.bindText(2, uuid);
            unlog.run();
            unlog.reset();
        }
    }
    if (hasTable("changes")) {
        Stmt s(db,
               "DELETE FROM changes WHERE revision_uuid IN (SELECT revision_uuid FROM revisions"
               " WHERE document_uuid = ?)");
        s.bindText(1, document);
        s.run();
    }

    KbDropDerivedRows(*this, document);
    static const char* const deletes[] = {
        "DELETE FROM heads WHERE document_uuid = ?1",
        "DELETE FROM documents WHERE document_uuid = ?1",
        "DELETE FROM revision_resources WHERE revision_uuid IN"
        " (SELECT revision_uuid FROM revisions WHERE document_uuid = ?1)",
        "DELETE FROM revision_parents WHERE revision_uuid IN"
        " (SELECT revision_uuid FROM revisions WHERE document_uuid = ?1)",
        "DELETE FROM folder_entry_removals WHERE entry_uuid IN"
        " (SELECT entry_uuid FROM folder_entries WHERE document_uuid = ?1)",
        "DELETE FROM folder_entries WHERE document_uuid = ?1",
        "DELETE FROM personal_marks WHERE document_uuid = ?1",
        "DELETE FROM purged_revisions WHERE document_uuid = ?1",
        // A revision that a revision of another document names as parent
        // keeps an empty row, so that document's graph and signatures stay
        // whole; everything else of this document goes.
        "UPDATE revisions SET body = NULL, encryption = NULL, signature = NULL, deleted = 0"
        " WHERE document_uuid = ?1"
        " AND EXISTS (SELECT 1 FROM revision_parents p WHERE p.parent_uuid = revisions.revision_uuid)",
        "DELETE FROM revisions WHERE document_uuid = ?1"
        " AND NOT EXISTS (SELECT 1 FROM revision_parents p WHERE p.parent_uuid = revisions.revision_uuid)",
    };
    for (const char* sql : deletes) {
        Stmt s(db, sql);
        s.bindText(1, document);
        s.run();
    }
    for (const std::string& id : blobIds) KbDeleteBlobIfUnused(*this, id);
    updateIndexes(document);
}

std::vector<std::string> KnowledgeBase::oldRevisionsOf(const std::string& document) {
    // Kept: every head and the content each head shows (for a head in the
    // trash, what a restore brings back).
    std::set<std::string> keep;
    for (const std::string& head : headsOf(document)) {
        keep.insert(head);
        const std::string content = lastContentRevision(head);
        if (!content.empty()) keep.insert(content);
    }
    // A replica that gets a purged revision only as the empty row of the
    // purge never learns that revision's parents. So a revision goes only
    // together with all its parents (or when they are empty already): a
    // lost parent link then points at an empty revision, never at a kept
    // one that would stay a head there for good. For the same reason
    // deletions that are no longer heads go as well: they have no body, but
    // as parents they would hold back everything above them.
    std::map<std::string, std::vector<std::string>> parentsOf;
    std::set<std::string> empty;
    {
        Stmt s(db,
               "SELECT r.revision_uuid, r.body IS NOT NULL OR r.deleted <> 0, p.parent_uuid FROM revisions r"
               " LEFT JOIN revision_parents p ON p.revision_uuid = r.revision_uuid WHERE r.document_uuid = ?");
        s.bindText(1, document);
        while (s.step()) {
            std::string uuid = s.text(0);
            if (s.int64(1) == 0) {
                empty.insert(std::move(uuid));
                continue;
            }
            auto& parents = parentsOf[uuid];
            if (!s.isNull(2)) parents.push_back(s.text(2));
        }
    }
    std::set<std::string> candidates;
    for (const auto& entry : parentsOf)
        if (!keep.count(entry.first)) candidates.insert(entry.first);
    std::map<std::string, std::vector<std::string>> childrenOf;
    std::vector<std::string> held;
    for (const std::string& uuid : candidates)
        for (const std::string& parent : parentsOf[uuid]) {
            childrenOf[parent].push_back(uuid);
            if (!candidates.count(parent) && !empty.count(parent)) held.push_back(uuid);
        }
    while (!held.empty()) {
        const std::string uuid = held.back();
        held.pop_back();
        if (!candidates.erase(uuid)) continue;
        for (const std::string& child : childrenOf[uuid]) held.push_back(child);
    }
    return std::vector<std::string>(candidates.begin(), candidates.end());
}

std::vector<std::pair<std::string, std::vector<std::string>>> KnowledgeBase::oldRevisions() {
    // One snapshot for the whole scan, not a lock per statement; and a
    // document with a single revision has nothing old (that revision is its
    // head), which at the first open of a large file is nearly every one.
    ReadTransaction snapshot(*this);
    std::vector<std::string> documentUuids;
    {
        Stmt s(db,
               "SELECT document_uuid FROM revisions GROUP BY document_uuid HAVING count(*) > 1"
               " ORDER BY document_uuid");
        while (s.step()) documentUuids.push_back(s.text(0));
    }
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    for (const std::string& document : documentUuids) {
        std::vector<std::string> old = oldRevisionsOf(document);
        if (!old.empty()) out.push_back({document, std::move(old)});
    }
    return out;
}

namespace {

KbRecordData RevisionPurgeRecord(KnowledgeBase& kb, const std::string& document,
                                 const std::vector<std::string>& revisions) {
    return KbRecord("prge", Uuid::generate().toString(),
                    {{"document_uuid", document},
                     {"revisions", KbCommaList(revisions)},
                     {"identity_uuid", kb.identity.identity},
                     {"replica_uuid", kb.replicaUuid},
                     {"created_at", KbNow()}});
}

}  // namespace

void KbWriteRevisionPurgeRecord(KnowledgeBase& kb, const std::string& document,
                                const std::vector<std::string>& revisions) {
    KbInternalSteps::writeRecord(kb, RevisionPurgeRecord(kb, document, revisions));
    KbInternalSteps::applyRevisionPurges(kb, document);
}

void KnowledgeBase::writeRevisionPurge(const std::string& document, const std::vector<std::string>& revisions) {
    KbWriteRevisionPurgeRecord(*this, document, revisions);
    updateIndexes(document);
}

bool KnowledgeBase::applyRevisionPurges(const std::string& document) {
    std::set<std::string> named;
    {
        Stmt s(db, "SELECT revisions FROM purged_revisions WHERE document_uuid = ?");
        s.bindText(1, document);
        while (s.step()) {
            for (std::string& uuid : KbSplitCommaList(s.text(0))) named.insert(std::move(uuid));
        }
    }
    if (named.empty()) return false;

    // One read of the document's revisions instead of one per named revision:
    // a document saved often has been named by many purges.
    std::map<std::string, bool> ownHasContent;
    {
        Stmt s(db, "SELECT revision_uuid, body IS NOT NULL OR deleted <> 0 FROM revisions WHERE document_uuid = ?");
        s.bindText(1, document);
        while (s.step()) ownHasContent[s.text(0)] = s.int64(1) != 0;
    }
    // A purge names only revisions that had a child where it was written, so
    // a named head here is a head only until that child arrives, or for
    // good when the child came as an empty row of another purge (such a row
    // knows no parents). Keeping such a head would leave a ghost version that
    // no other replica has; emptying it is safe while a head that no purge
    // names remains. When every head is named, all stay: a document never
    // loses its last head before the revisions that replace it are here.
    const std::vector<std::string> currentHeads = headsOf(document);
    std::set<std::string> protectedHeads;
    for (const std::string& head : currentHeads)
        if (!named.count(head)) protectedHeads.insert(head);
    if (protectedHeads.empty()) protectedHeads.insert(currentHeads.begin(), currentHeads.end());

    bool changed = false;
    std::vector<std::string> newlyPurged;
    std::vector<std::string> blobIds;
    Stmt resources(db, "SELECT blob_id FROM revision_resources WHERE revision_uuid = ?");
    Stmt dropResources(db, "DELETE FROM revision_resources WHERE revision_uuid = ?");
    Stmt empty(db,
               "UPDATE revisions SET body = NULL, encryption = NULL, signature = NULL, deleted = 0"
               " WHERE revision_uuid = ?");
    Stmt unlog(db, "DELETE FROM log WHERE kind = 'rev' AND record_uuid = ?");
    Stmt exists(db, "SELECT 1 FROM revisions WHERE revision_uuid = ?");
    Stmt placeholder(db,
                     "INSERT INTO revisions (revision_uuid, document_uuid, author, replica_uuid, created_at, deleted,"
                     " body) VALUES (?, ?, '', '', '', 0, NULL)");
    for (const std::string& uuid : named) {
        auto own = ownHasContent.find(uuid);
        if (own != ownHasContent.end()) {
            if (!own->second || protectedHeads.count(uuid)) continue;
            resources.bindText(1, uuid);
            while (resources.step()) blobIds.push_back(resources.text(0));
            resources.reset();
            for (Stmt* s : {&dropResources, &empty, &unlog}) {
                s->bindText(1, uuid);
                s->run();
                s->reset();
            }
            newlyPurged.push_back(uuid);
            changed = true;
            continue;
        }
        exists.bindText(1, uuid);
        const bool stored = exists.step();
        exists.reset();
        if (stored) continue;  // a revision of another document
        // Not received yet: an empty row, so the record is found as present
        // and never stored with its content when it arrives.
        placeholder.bindText(1, uuid);
        placeholder.bindText(2, document);
        placeholder.run();
        placeholder.reset();
        changed = true;
    }
    if (!newlyPurged.empty()) relogRevisions(newlyPurged);
    std::set<std::string> done;
    for (const std::string& id : blobIds) {
        if (done.insert(id).second) KbDeleteBlobIfUnused(*this, id);
    }
    return changed;
}

bool KnowledgeBase::purgeOldRevisions(int& documentCount, int& revisionCount, std::string& err) {
    documentCount = 0;
    revisionCount = 0;
    try {
        requireWritable();
        const auto list = oldRevisions();
        if (list.empty()) return true;
        int documentsDone = 0, revisionsDone = 0;
        {
            Transaction t(db);
            ensureProfile();
            // One signed record per document: signed all at once, on every
            // core, then written in order.
            std::vector<KbRecordData> records;
            records.reserve(list.size());
            for (const auto& [document, revisions] : list)
                records.push_back(RevisionPurgeRecord(*this, document, revisions));
            signRecords(records);
            // What goes here keeps every head and the content each head
            // shows, so the derived rows stay as they are: no reindexing of
            // every document (the full-text rows above all).
            for (size_t i = 0; i < list.size(); ++i) {
                storeRecord(records[i]);
                applyRevisionPurges(list[i].first);
                ++documentsDone;
                revisionsDone += static_cast<int>(list[i].second.size());
            }
            OptimizeSearchIndex(*this);
            t.commit();
        }
        compact();
        documentCount = documentsDone;
        revisionCount = revisionsDone;
        return true;
    } catch (const std::exception& e) {
        documentCount = 0;
        revisionCount = 0;
        err = e.what();
        return false;
    }
}

bool KnowledgeBase::oldVersionsPurged() {
    try {
        return LocalSetting(db, "only_current") == "1";
    } catch (const std::exception&) {
        return false;
    }
}

namespace {

// Lets a stop request end a long statement: SQLite asks the handler every
// thousand steps of its virtual machine and interrupts the statement (which
// then fails) when the answer is true.
class StopHandler {
public:
    StopHandler(sqlite3* db, const std::function<bool()>& stop) : db_(db), stop_(stop) {
        if (stop_) sqlite3_progress_handler(db_, 1000, &StopHandler::ask, this);
    }
    ~StopHandler() {
        if (stop_) sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    }
    StopHandler(const StopHandler&) = delete;
    StopHandler& operator=(const StopHandler&) = delete;

private:
    static int ask(void* self) { return static_cast<StopHandler*>(self)->stop_() ? 1 : 0; }
    sqlite3* db_;
    const std::function<bool()>& stop_;
};

// How long a step of the purge should take: what a write of another
// connection (a save in the window) may have to wait. Every commit writes
// again the leaves of the random-id indexes it touched; steps of a fifth of
// a second made the purge of 100k documents a quarter slower than one
// transaction, steps of a second cost nothing against it.
constexpr size_t kPurgeStepMs = 1000;

// Pages the write-ahead log may grow to between the steps of the purge
// before a commit copies it back into the file, as for an import of records.
constexpr int kPurgeCheckpointPages = 10000;
// The purge's steps each touch leaves all over the indexes of random ids; a
// cache that holds most of them spares reading them from the file again in
// every step (with the default 2 MiB, reading pages was a third of the run).
constexpr int64_t kPurgeCacheKib = 262144;

// The steps of the purge written as one long run: a step need not reach the
// disk (synchronous NORMAL), and the write-ahead log is copied back into the
// file only every few thousand pages. A step lost to a crash is purged again
// by the next run; the last commit, with FULL again, syncs the log and with
// it every step.
class PurgeRun {
public:
    explicit PurgeRun(sqlite3* db) : db_(db), cache_(db, kPurgeCacheKib) {
        checkpoints_.emplace(db, kPurgeCheckpointPages);
        sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    }
    ~PurgeRun() { end(); }
    PurgeRun(const PurgeRun&) = delete;
    PurgeRun& operator=(const PurgeRun&) = delete;
    void end() {
        if (ended_) return;
        ended_ = true;
        sqlite3_exec(db_, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr);
        checkpoints_.reset();
    }

private:
    sqlite3* db_;
    KbLargerCache cache_;
    std::optional<KbWiderCheckpoints> checkpoints_;
    bool ended_ = false;
};

}  // namespace

bool KnowledgeBase::purgeOldOnceInSteps(int& documentCount, int& revisionCount, std::string& err,
                                        const PurgeSteps& steps) {
    documentCount = 0;
    revisionCount = 0;
    const auto stopped = [&] { return steps.stop && steps.stop(); };
    try {
        const std::string state = LocalSetting(db, "only_current");
        if (state == "1") return true;
        if (!onlyCurrent || !KbIdentityUnlocked(identity)) return true;  // tried again at the next call
        requireWritable();
        // "steps": an earlier run was stopped after purging some documents,
        // before the search index and the file were compacted.
        bool purgedSome = state == "steps";
        StopHandler handler(db, steps.stop);
        PurgeRun run(db);
        // In the order the documents were stored: a step then touches pages
        // near each other, and writes few of them again in a later step.
        std::vector<std::string> candidates;
        {
            Stmt s(db,
                   "SELECT document_uuid FROM revisions GROUP BY document_uuid HAVING count(*) > 1"
                   " ORDER BY min(rowid)");
            while (s.step()) candidates.push_back(s.text(0));
        }
        const int total = static_cast<int>(candidates.size());
        size_t next = 0, batch = 64;
        while (next < candidates.size()) {
            if (stopped()) throw std::runtime_error("abgebrochen");
            const auto begun = std::chrono::steady_clock::now();
            const size_t end = std::min(candidates.size(), next + batch);
            Transaction t(db);
            // The step holds the write lock: what the log gains until its
            // commit is its own.
            const int64_t logBefore = KbQueryInt(db, "SELECT COALESCE(max(seq), 0) FROM log", 0);
            // The old versions are read in the step itself: a save through
            // another connection may have purged some meanwhile.
            std::vector<std::pair<std::string, std::vector<std::string>>> list;
            for (size_t i = next; i < end; ++i) {
                std::vector<std::string> old = oldRevisionsOf(candidates[i]);
                if (!old.empty()) list.push_back({candidates[i], std::move(old)});
            }
            if (!list.empty()) ensureProfile();
            std::vector<KbRecordData> records;
            records.reserve(list.size());
            for (const auto& [document, revisions] : list)
                records.push_back(RevisionPurgeRecord(*this, document, revisions));
            signRecords(records);
            int revisionsDone = 0;
            for (size_t i = 0; i < list.size(); ++i) {
                storeRecord(records[i]);
                applyRevisionPurges(list[i].first);
                revisionsDone += static_cast<int>(list[i].second.size());
            }
            if (!list.empty() && !purgedSome) {
                Stmt s(db, "INSERT OR REPLACE INTO local_settings (key, value) VALUES ('only_current', 'steps')");
                s.run();
            }
            int64_t logged = 0;
            bool showsInLists = false;
            if (!list.empty()) {
                Stmt s(db,
                       "SELECT count(*), count(*) FILTER (WHERE kind NOT IN ('prge', 'rev')) FROM log WHERE seq > ?");
                s.bindInt(1, logBefore);
                if (s.step()) {
                    logged = s.int64(0);
                    showsInLists = s.int64(1) > 0;
                }
            }
            t.commit();
            if (steps.logged && logged > 0) steps.logged(logged, showsInLists);
            purgedSome = purgedSome || !list.empty();
            documentCount += static_cast<int>(list.size());
            revisionCount += revisionsDone;
            next = end;
            if (steps.step) steps.step(static_cast<int>(next), total, documentCount);
            // The next step sized for kPurgeStepMs, growing at most twice as
            // large: a step over documents purged already is quick and tells
            // little about the next.
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun).count();
            const size_t fits =
                ms > 0 ? static_cast<size_t>(batch * kPurgeStepMs / static_cast<size_t>(ms)) : batch * 2;
            batch = std::clamp<size_t>(std::min(fits, batch * 2), 16, 4096);
        }
        // With nothing to purge nothing is written: the lists another
        // connection read stay valid, and the next call looks again.
        if (!purgedSome) return true;
        if (stopped()) throw std::runtime_error("abgebrochen");
        run.end();
        {
            Transaction t(db);
            OptimizeSearchIndex(*this);
            Stmt s(db, "INSERT OR REPLACE INTO local_settings (key, value) VALUES ('only_current', '1')");
            s.run();
            t.commit();
        }
        compact();
        return true;
    } catch (const std::exception& e) {
        err = stopped() ? "abgebrochen" : e.what();
        return false;
    }
}

bool KnowledgeBase::deleteUnusedBlobs(const std::vector<std::string>& blobIds, std::string& err) {
    return CatchReason(err, [&] {
        if (blobIds.empty()) return;
        Transaction t(db);
        std::set<std::string> done;
        for (const std::string& id : blobIds)
            if (done.insert(id).second) KbDeleteBlobIfUnused(*this, id);
        t.commit();
    });
}

bool KnowledgeBase::purgeOldOnce(int& documentCount, int& revisionCount, std::string& err) {
    documentCount = 0;
    revisionCount = 0;
    return CatchReason(err, [&] {
        if (LocalSetting(db, "only_current") == "1") return true;
        if (!onlyCurrent || !KbIdentityUnlocked(identity)) return true;  // tried again at the next call
        if (!purgeOldRevisions(documentCount, revisionCount, err)) return false;
        Stmt s(db, "INSERT OR REPLACE INTO local_settings (key, value) VALUES ('only_current', '1')");
        s.run();
        return true;
    });
}
