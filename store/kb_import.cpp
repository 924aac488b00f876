// The import of a batch of records from another replica: skip what is here or
// was refused, discard what belongs to a finally deleted document, validate,
// refuse what a blocked or unknown signer wrote, fetch the blobs a revision
// needs, store, verify, and bring the derived tables and the partner's cursor
// up to date; and the merge of heads with identical content.
//
// One batch is one transaction: either all of it is stored, with its
// rejections and the new cursor, or nothing is. Rejections are for faulty
// content only. What may succeed on a later run (a blob the source cannot
// deliver now, a full disk, a missing parent) fails the whole batch and keeps
// the cursor, so the next run asks again.
#include "store/kb_derived_batch.h"
#include "store/kb_docs_internal.h"
#include "store/kb_import_checks.h"
#include "store/kb_import_run.h"
#include "store/kb_internal.h"
#include "store/kb_log_copier.h"
#include "store/knowledge_base.h"

#include "core/blocked_identities.h"
#include "core/catch_reason.h"
#include "core/files.h"
#include "core/identity.h"
#include "core/private_temp.h"
#include "core/sha256.h"
#include "core/signing_bytes.h"
#include "store/stmt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <tuple>

namespace {

// Removes one fetched file on every path out of its scope.
struct ScratchFile {
    explicit ScratchFile(std::string p) : path(std::move(p)) {}
    ~ScratchFile() { Utf8Remove(path); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    std::string path;
};

const std::string& FieldOf(const KbRecordData& record, const char* column) {
    static const std::string empty;
    auto it = record.fields.find(column);
    return it == record.fields.end() ? empty : it->second;
}

// The last identity field naming an identity blocked here, or the empty text.
std::string BlockedIdentityOf(const KbRecordData& record) {
    std::string blocked;
    for (const char* column : {"identity_uuid", "author_id", "old_identity", "new_identity"}) {
        auto it = record.fields.find(column);
        if (it != record.fields.end() && KbIsBlockedIdentity(it->second)) blocked = it->second;
    }
    return blocked;
}

// Takes back everything of the record under way: its row, its parents, the
// blobs stored for it.
void UndoRecord(sqlite3* db) {
    Stmt(db, "ROLLBACK TO record").run();
    Stmt(db, "RELEASE record").run();
}

// For each signer of the batch, the key its records should verify with: the
// one its stored profile gives, else that of a well-formed profile in the
// batch. Only a guess for the checks made ahead of the writer: the writer
// still looks the key up when it comes to each record.
std::map<std::string, std::string> ExpectedKeys(KnowledgeBase& kb, const std::vector<KbRecordData>& records) {
    std::map<std::string, std::string> inBatch;
    for (const KbRecordData& record : records) {
        if (record.kind != "prof") continue;
        const std::string& identity = FieldOf(record, "identity_uuid");
        const std::string& key = FieldOf(record, "public_key");
        if (key.size() == 32 && Identity::uuidFromPublicKey(key) == identity) inBatch.emplace(identity, key);
    }
    std::map<std::string, std::string> keys;
    std::set<std::string> looked;
    for (const KbRecordData& record : records) {
        if (record.kind == "prof" || record.kind == "succ") continue;
        const std::string& signer =
            record.fields.count("author_id") ? FieldOf(record, "author_id") : FieldOf(record, "identity_uuid");
        if (signer.empty() || !looked.insert(signer).second) continue;
        std::string key;
        KbSignatureInfo ignored;
        if (kb.profileKey(signer, key, ignored)) {
            keys.emplace(signer, key);
        } else {
            auto found = inBatch.find(signer);
            if (found != inBatch.end()) keys.emplace(signer, found->second);
        }
    }
    return keys;
}

// A batch that need not reach the disk commits with synchronous NORMAL: in
// WAL mode the log is then synced only before a checkpoint copies it back,
// and the next commit with FULL syncs the log with every batch before it.
// Inside a transaction already open (a run's) the setting cannot change, and
// the transaction's owner has made it.
class BatchSync {
public:
    BatchSync(sqlite3* db, bool durable) : db_(db) {
        if (durable || !sqlite3_get_autocommit(db)) return;
        Stmt s(db, "PRAGMA synchronous");
        previous_ = s.step() ? static_cast<int>(s.int64(0)) : -1;
        if (previous_ > 1) sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    }
    ~BatchSync() {
        if (previous_ > 1)
            sqlite3_exec(db_, ("PRAGMA synchronous = " + std::to_string(previous_)).c_str(), nullptr, nullptr, nullptr);
    }
    BatchSync(const BatchSync&) = delete;
    BatchSync& operator=(const BatchSync&) = delete;

private:
    sqlite3* db_;
    int previous_ = -1;
};

// The public key of each signer's newest profile as stored, looked up once
// per signer and batch: only a profile stored meanwhile changes it.
class NewestKeys {
public:
    explicit NewestKeys(sqlite3* db)
        : query_(db,
                 "SELECT public_key FROM identity_profiles WHERE identity_uuid = ? "
                 "ORDER BY created_at DESC, record_uuid DESC LIMIT 1") {}
    // The empty text when the signer has no profile here.
    const std::string& of(const std::string& signer) {
        auto found = keys_.find(signer);
        if (found != keys_.end()) return found->second;
        query_.reset();
        query_.bindText(1, signer);
        std::string key = query_.step() ? query_.blob(0) : std::string();
        query_.reset();
        return keys_.emplace(signer, std::move(key)).first->second;
    }
    void forget() { keys_.clear(); }

private:
    Stmt query_;
    std::map<std::string, std::string> keys_;
};

// The state of a record's signature as the check ahead found it, when that
// check used the key the signer's newest profile here gives now (for a
// profile, its own key when that is the signer's), as verifyRecord would
// find; nothing otherwise, and verifyRecord must read the stored record.
std::optional<int> PrecheckedSignature(const KbRecordData& record, const KbRecordPrecheck* precheck,
                                       NewestKeys& newestKeys) {
    if (!precheck || !precheck->signatureChecked || !precheck->keyYieldsSigner) return std::nullopt;
    const int checked = precheck->signatureValid ? KbSignatureInfo::Valid : KbSignatureInfo::Invalid;
    if (record.kind == "prof") return checked;
    // A failed read fails the batch, as every failed statement does: SQLite
    // may have rolled the batch back with it, and the next statement would
    // then find the file working and write outside any transaction.
    if (newestKeys.of(precheck->signer) == precheck->key) return checked;
    return std::nullopt;
}

// For each record of a batch whether it was here or refused before the
// batch, where the batch cannot have changed that (see importRecords).
class KnownBefore {
public:
    // With `unknown`, the caller has found none of them here.
    KnownBefore(KnowledgeBase& kb, const std::vector<KbRecordData>& records, bool unknown) {
        if (unknown) {
            known_.assign(records.size(), false);
        } else {
            std::vector<KbLogEntry> entries;
            entries.reserve(records.size());
            for (const KbRecordData& record : records) entries.push_back(KbLogEntry{0, record.kind, record.uuid});
            known_ = kb.knownRecords(entries);
        }
        // The second and later of records that come more than once.
        std::vector<size_t> order(records.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&records](size_t a, size_t b) {
            return std::tie(records[a].kind, records[a].uuid, a) < std::tie(records[b].kind, records[b].uuid, b);
        });
        again_.assign(records.size(), false);
        for (size_t k = 1; k < order.size(); ++k) {
            const KbRecordData& a = records[order[k - 1]];
            const KbRecordData& b = records[order[k]];
            if (a.kind == b.kind && a.uuid == b.uuid) again_[order[k]] = true;
        }
    }
    // Nothing when record i must be looked up now.
    std::optional<bool> at(size_t i) const {
        if (forgotten_ || again_[i]) return std::nullopt;
        return known_[i];
    }
    void forget() { forgotten_ = true; }

private:
    std::vector<bool> known_, again_;
    bool forgotten_ = false;
};

// Whether one of the parents is a signed revision (a purge that emptied it
// keeps its signer).
bool HasSignedParent(sqlite3* db, const std::vector<std::string>& parents) {
    Stmt s(db, "SELECT 1 FROM revisions WHERE revision_uuid = ? AND (author_id IS NOT NULL OR signature IS NOT NULL)");
    for (const std::string& parent : parents) {
        s.reset();
        s.bindText(1, parent);
        if (s.step()) return true;
    }
    return false;
}

// Whether the blobs of a record were stored; when not, the reason that
// rejects the record (content no replica could ever store).
struct BlobOutcome {
    bool stored = true;
    std::string reason;
};

}  // namespace

using KbBlobFetcher = std::function<bool(const std::string&, const std::string&, std::string&)>;

bool KnowledgeBase::importRecords(const KbPartner& from, const std::vector<KbRecordData>& records,
                                  const KbLogEntry& last, const KbBlobFetcher& fetchBlob, KbImportStats& stats,
                                  std::string& err, bool durable, bool unknown) {
    return CatchReason(err, [&] {
        KbImportStats batch;
        // The fetched bytes of a document are in the clear, even for an
        // encrypted knowledge base: they wait in a private folder.
        PrivateTempFolder scratch("tavri-import");
        KbWiderCheckpoints checkpoints(db, kImportCheckpointPages);
        BatchSync sync(db, durable);
        Transaction t(db);
        if (records.empty() && from.replicaUuid.empty()) {
            t.commit();
            return true;
        }

        std::set<std::string> touched;
        bool nameChanged = false, foldersChanged = false, ownIdentitiesChanged = false, optimise = false;
        std::set<std::string> markedDocuments;
        // Filings and their removals change only the rows of the pairs they
        // name; a folder's revision or a purge may change any.
        std::set<std::string> filings;

        // Stores the blobs the document needs and does not have yet. Content
        // that can never be stored gives a reason; a fetch or store that may
        // work later throws and fails the batch.
        auto storeBlobs = [&](const std::vector<std::string>& blobIds) {
            BlobOutcome outcome;
            for (const std::string& blobId : blobIds) {
                if (hasBlob(blobId)) continue;
                std::string scratchPath, scratchError;
                if (!scratch.newFile("tavri-blob", scratchPath, scratchError)) throw std::runtime_error(scratchError);
                ScratchFile file(scratchPath);
                std::string fetchErr;
                if (!fetchBlob || !fetchBlob(blobId, file.path, fetchErr))
                    throw std::runtime_error("BLOB nicht geholt: " + blobId +
                                             (fetchErr.empty() ? std::string() : " (" + fetchErr + ")"));
                // No replica can have stored a blob above the limit.
                if (Utf8FileSize(file.path) > kKbMaxBlobBytes) {
                    outcome.stored = false;
                    outcome.reason = "BLOB: Datei größer als 512 MiB: " + file.path;
                    return outcome;
                }
                std::string storedId;
                try {
                    storedId = storeBlobFromFile(file.path);
                } catch (const std::exception& e) {
                    throw std::runtime_error(std::string("BLOB: ") + e.what());
                }
                if (storedId != blobId) {
                    outcome.stored = false;
                    outcome.reason = "BLOB passt nicht zu seiner Kennung: " + blobId;
                    return outcome;
                }
            }
            return outcome;
        };

        // Bodies are read and signatures checked on every core ahead of the
        // writer; the writer below still decides record by record in order.
        // On a single core the writer does that work itself as it goes, from
        // the records as they came rather than from their stored rows.
        NewestKeys newestKeys(db);
        KbDerivedBatch derived(*this);
        // Lives to the end of the batch: its threads, done once the writer
        // has passed every record, end while the writer derives the rows and
        // commits, instead of the writer waiting for each of them to be
        // given a core again to end.
        std::unique_ptr<KbImportChecks> checks;
        if (!records.empty())
            checks = std::make_unique<KbImportChecks>(records, databaseUuid, ExpectedKeys(*this, records),
                                                      KbImportChecks::poolThreads());
        // Whether each record is here or was refused, looked up for the whole
        // batch at once. Only the batch itself changes that meanwhile: a
        // record that comes twice is looked up again, and so is every record
        // after a purge (which removes records, or leaves empty rows of
        // revisions still to come).
        KnownBefore knownBefore(*this, records, unknown);
        for (size_t index = 0; index < records.size(); ++index) {
            const KbRecordData& record = records[index];
            if (checks) checks->reached(index);
            if (knownBefore.at(index) ? *knownBefore.at(index)
                                      : hasRecord(record.kind, record.uuid) || isRejected(record.kind, record.uuid))
                continue;
            if (belongsToPurged(record)) {
                discardRecord(record, batch);
                continue;
            }
            std::string reason;
            KbdDocument document;
            KbRecordPrecheck* precheck = checks ? &checks->at(index) : nullptr;
            if (!KbValidateRecord(*this, record, reason, &document, precheck)) {
                rejectRecord(record, reason, batch);
                continue;
            }
            const std::string blocked = BlockedIdentityOf(record);
            if (!blocked.empty()) {
                rejectRecord(record, "ID auf diesem Rechner gesperrt: " + blocked, batch);
                continue;
            }
            if (record.kind == "rev") {
                bool parentRefused = false;
                for (const std::string& parent : record.parents) {
                    if (isRejected("rev", parent))
                        parentRefused = true;
                    else if (!hasRecord("rev", parent))
                        throw std::runtime_error("Vorgänger fehlt: " + parent);
                }
                if (parentRefused) {
                    rejectRecord(record, "Vorgänger abgelehnt", batch);
                    continue;
                }
            }

            // The signature is checked before any blob is fetched: a forged
            // record costs no transfer. Where the check ahead settled it, a
            // forged record is refused before anything of it is stored.
            if (record.kind == "prof") newestKeys.forget();
            const std::optional<int> settled = PrecheckedSignature(record, precheck, newestKeys);
            if (settled && *settled != KbSignatureInfo::Valid) {
                rejectRecord(record, "Signatur ungültig", batch);
                continue;
            }
            // Otherwise a savepoint spans the row, its check and its blobs: a
            // record refused then leaves nothing but its rejection. A record
            // that can no longer be refused goes in without one: a savepoint
            // costs two statements, and inside a longer transaction its
            // release walks the sub-journal of all that was written since.
            // A body the pool read came with its blobs and derived rows.
            const bool readAhead = precheck && precheck->bodyRead;
            const std::vector<std::string> blobIds = readAhead ? std::move(precheck->blobIds) : KbdBlobIds(document);
            const bool undoable = !settled || !blobIds.empty();
            if (undoable) Stmt(db, "SAVEPOINT record").run();
            insertRecordRow(record);
            if (!settled) {
                // Unsigned records are the content of files made before
                // records were signed and pass; but none may continue signed
                // history, or anybody could overwrite a signed document.
                const int signature = KbVerifyRecord(*this, record.kind, record.uuid, precheck).state;
                const bool isUnsigned = signature == KbSignatureInfo::Unsigned;
                if (isUnsigned ? record.kind == "rev" && HasSignedParent(db, record.parents)
                               : signature != KbSignatureInfo::Valid) {
                    UndoRecord(db);
                    rejectRecord(record, isUnsigned ? "unsigniert" : "Signatur ungültig", batch);
                    continue;
                }
            }
            const BlobOutcome blobs = storeBlobs(blobIds);
            if (!blobs.stored) {
                UndoRecord(db);
                rejectRecord(record, blobs.reason, batch);
                continue;
            }
            if (!blobIds.empty()) {
                Stmt resource(db, "INSERT OR IGNORE INTO revision_resources (revision_uuid, blob_id) VALUES (?, ?)");
                for (const std::string& blobId : blobIds) {
                    resource.bindText(1, record.uuid);
                    resource.bindText(2, blobId);
                    resource.run();
                    resource.reset();
                }
            }
            if (undoable) Stmt(db, "RELEASE record").run();
            logRecord(record.kind.c_str(), record.uuid);
            batch.received += 1;

            const std::string& kind = record.kind;
            if (kind == "purg" || kind == "prge") knownBefore.forget();
            if (kind == "purg") {
                const std::string& documentUuid = FieldOf(record, "document_uuid");
                removeDocumentRecords(documentUuid);
                touched.erase(documentUuid);
                foldersChanged = true;
                markedDocuments.insert(documentUuid);
            } else if (kind == "prge") {
                const std::string& documentUuid = FieldOf(record, "document_uuid");
                if (!isPurged(documentUuid)) {
                    applyRevisionPurges(documentUuid);
                    touched.insert(documentUuid);
                    optimise = true;
                }
            } else if (kind == "rev") {
                const std::string& documentUuid = FieldOf(record, "document_uuid");
                touched.insert(documentUuid);
                // Its body was read for validation: the derived rows below
                // need not read it again.
                if (FieldOf(record, "deleted") == "0") {
                    const size_t bodyBytes = FieldOf(record, "body").size();
                    if (readAhead)
                        derived.keep(documentUuid, record.uuid, std::move(precheck->derived), bodyBytes);
                    else
                        derived.keep(documentUuid, record.uuid, std::move(document), bodyBytes);
                }
            } else if (kind == "mark") {
                markedDocuments.insert(FieldOf(record, "document_uuid"));
            } else if (kind == "succ") {
                ownIdentitiesChanged = true;
            } else if (kind == "kbnm") {
                nameChanged = true;
            } else if (kind == "frev") {
                foldersChanged = true;
            } else if (kind == "fent" || kind == "frem") {
                filings.insert(record.uuid);
            }
        }

        // Derived tables once per batch, not per record.
        if (nameChanged) storeName();
        for (const std::string& documentUuid : touched) {
            if (applyRevisionPurges(documentUuid)) optimise = true;
            // A document of one head, as nearly every one a pull brings, has
            // nothing to merge: its heads are read once for both steps.
            std::vector<std::string> heads = headsOf(documentUuid);
            if (heads.size() > 1 && mergeIdentical(documentUuid)) heads = headsOf(documentUuid);
            derived.update(documentUuid, heads);
        }
        if (foldersChanged)
            rebuildFolders();
        else if (!filings.empty())
            refreshFilings(filings);
        // A succession can make older marks the user's own: only then must
        // every document's personal rows be computed again.
        if (ownIdentitiesChanged)
            rebuildPersonal();
        else if (!markedDocuments.empty())
            rebuildPersonal(markedDocuments);

        if (!from.replicaUuid.empty()) {
            // The caller's partner, but the last run as stored: that belongs
            // to the engine's own bookkeeping, not to this batch.
            KbPartner row = from;
            KbPartner stored;
            if (partner(from.replicaUuid, stored)) {
                row.lastRun = stored.lastRun;
                row.lastResult = stored.lastResult;
                row.lastError = stored.lastError;
            }
            writePartner(row);
            Stmt cursor(db, "UPDATE replication_partners SET cursor_seq = ?, cursor_record = ? WHERE replica_uuid = ?");
            cursor.bindInt(1, last.seq);
            cursor.bindText(2, last.kind + ":" + last.recordUuid);
            cursor.bindText(3, from.replicaUuid);
            cursor.run();
        }

        if (optimise) {
            exec("INSERT INTO search_index (search_index) VALUES ('optimize')");
            t.commit();
            // The batch is committed: a checkpoint that cannot run now runs
            // later. The copier's pass would make it give up at once.
            if (KbLogCopier* copier = KbLogCopier::of(db)) copier->waitIdle();
            sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
        } else {
            t.commit();
        }

        stats.received += batch.received;
        stats.rejected += batch.rejected;
        stats.discarded += batch.discarded;
        stats.rejections.insert(stats.rejections.end(), batch.rejections.begin(), batch.rejections.end());
        return true;
    });
}

bool KnowledgeBase::mergeIdentical(const std::string& documentUuid) {
    if (!KbIdentityUnlocked(identity)) return false;
    std::vector<std::string> current = headsOf(documentUuid);
    if (current.size() < 2) return false;
    std::sort(current.begin(), current.end());

    std::string firstKey, firstBody, firstAuthor, firstReplica, firstEncryption, newest;
    {
        Stmt s(db,
               "SELECT body, body IS NULL, author, author_id, replica_uuid, created_at, deleted, encryption"
               " FROM revisions WHERE revision_uuid = ?");
        for (size_t i = 0; i < current.size(); ++i) {
            s.reset();
            s.bindText(1, current[i]);
            if (!s.step() || s.int64(1) != 0 || s.int64(6) != 0 || s.text(3) != identity.identity) return false;
            const std::string body = s.text(0);
            KbdDocument opened;
            std::string openErr;
            if (!openBody(documentUuid, body, opened, openErr) || opened.version > 1 || opened.locked) return false;
            // Same text and same recipients: the same content, whoever saved it where.
            const std::string key = KbdWrite(opened) + "\n" + KbEncodeList(opened.recipients);
            if (i == 0) {
                firstKey = key;
                firstBody = body;
                firstAuthor = s.text(2);
                firstReplica = s.text(4);
                firstEncryption = s.text(7);
            } else if (key != firstKey) {
                return false;
            }
            const std::string createdAt = s.text(5);
            if (createdAt > newest) newest = createdAt;
        }
    }

    // The UUID, every value and the (deterministic) Ed25519 signature depend
    // only on the heads and the identity: every replica of the user that
    // merges the same heads writes the very same record.
    std::string h = Sha256::hex("tavri-merge-identical|" + documentUuid + "|" + KbEncodeList(current));
    static const char kVariant[] = "89ab";
    const char digit = h[16];
    const int value = digit >= 'a' ? digit - 'a' + 10 : digit - '0';
    h[12] = '4';
    h[16] = kVariant[value & 3];
    const std::string uuid =
        h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20, 12);
    if (hasRecord("rev", uuid)) return false;

    KbRecordData record = KbRecord("rev", uuid,
                                   {{"document_uuid", documentUuid},
                                    {"author", firstAuthor},
                                    {"replica_uuid", firstReplica},
                                    {"created_at", newest},
                                    {"deleted", "0"},
                                    {"body", firstBody},
                                    {"author_id", identity.identity}},
                                   current);
    if (!firstEncryption.empty()) record.fields.emplace("encryption", firstEncryption);
    writeRecord(std::move(record));
    {
        Stmt resources(db,
                       "INSERT OR IGNORE INTO revision_resources (revision_uuid, blob_id)"
                       " SELECT ?, blob_id FROM revision_resources WHERE revision_uuid = ?");
        resources.bindText(1, uuid);
        resources.bindText(2, current.front());
        resources.run();
    }
    return true;
}
