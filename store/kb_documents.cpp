// Documents as graphs of immutable signed revisions: the one revision writer,
// creating, importing, saving, trashing, restoring and loading documents, the
// heads of a document and the walk back to its last content.
#include "store/kb_derived_batch.h"
#include "store/kb_docs_internal.h"
#include "store/kb_internal.h"
#include "store/knowledge_base.h"

#include "core/catch_reason.h"
#include "core/crypto.h"
#include "core/kb_now.h"
#include "core/uuid.h"
#include "store/stmt.h"

#include <algorithm>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

namespace {

const char* const kNewerVersion = "Dokument aus einer neueren Version kann nicht gespeichert werden";

void RefuseUnsaveable(const KbdDocument& document) {
    if (document.version > 1 || document.locked) throw std::runtime_error(kNewerVersion);
}

// Puts back the sealedBlobs entries of the given plain ids when the write
// fails: the sealed copies it stored leave with the rolled-back transaction,
// and entries naming them would lose track of the copies still stored.
class SealedBlobsGuard {
public:
    explicit SealedBlobsGuard(std::map<std::string, KnowledgeBase::SealedBlob>& map)
        : map_(map), exceptions_(std::uncaught_exceptions()) {}
    SealedBlobsGuard(const SealedBlobsGuard&) = delete;
    SealedBlobsGuard& operator=(const SealedBlobsGuard&) = delete;
    ~SealedBlobsGuard() {
        const bool failed = std::uncaught_exceptions() > exceptions_;
        for (auto& [id, entry] : saved_) {
            if (failed) {
                if (entry)
                    map_[id] = *entry;
                else
                    map_.erase(id);
            }
            if (entry) CryptoCleanse(entry->contentKey);
        }
    }
    void remember(const std::vector<std::string>& ids) {
        for (const std::string& id : ids) {
            auto it = map_.find(id);
            saved_.emplace(id, it == map_.end() ? std::nullopt : std::optional(it->second));
        }
    }

private:
    std::map<std::string, KnowledgeBase::SealedBlob>& map_;
    std::map<std::string, std::optional<KnowledgeBase::SealedBlob>> saved_;
    int exceptions_;
};

// True when the document has a revision other than `revision`: one stored
// without parents is then not the start of a new document.
bool HasOtherRevision(sqlite3* db, const std::string& documentUuid, const std::string& revision) {
    Stmt s(db, "SELECT 1 FROM revisions WHERE document_uuid = ? AND revision_uuid <> ? LIMIT 1");
    s.bindText(1, documentUuid);
    s.bindText(2, revision);
    return s.step();
}

}  // namespace

bool KbIdentityUnlocked(const Identity& identity) {
    return !identity.identity.empty() && !identity.private_key.empty();
}

void KbDeleteBlobIfUnused(KnowledgeBase& kb, const std::string& blobId) {
    if (kb.keepBlob && kb.keepBlob(blobId)) return;
    Stmt used(KbConnection(kb), "SELECT 1 FROM revision_resources WHERE blob_id = ? LIMIT 1");
    used.bindText(1, blobId);
    if (used.step()) return;
    Stmt del(KbConnection(kb), "DELETE FROM blobs WHERE blob_id = ?");
    del.bindText(1, blobId);
    del.run();
}

std::string KnowledgeBase::insertRevision(const std::string& documentUuid, const std::vector<std::string>& parents,
                                          const KbdDocument* document, const std::string& createdAt) {
    ensureProfile();
    if (document && document->locked) throw std::runtime_error("verschlüsselt: nur ein Empfänger kann es speichern");

    SealedBlobsGuard sealedGuard(sealedBlobs);
    std::string body, encryption;
    std::vector<std::string> resources;
    std::vector<std::string> plainIds;
    const bool sealed = document && !document->recipients.empty();
    if (document) {
        plainIds = KbdBlobIds(*document);
        std::vector<std::string> onlySealed;
        for (const std::string& id : plainIds) {
            if (hasBlob(id)) continue;
            if (!sealedBlobs.count(id)) throw std::runtime_error("Bild oder Anhang fehlt in der Datenbank: " + id);
            onlySealed.push_back(id);
        }
        if (!sealed) {
            body = KbdWrite(*document);
            resources = plainIds;
            // A document that leaves its encryption needs its images in the
            // clear again before a plain revision may name them.
            for (const std::string& id : onlySealed) {
                std::string bytes, stored, blobErr;
                bool ok = readBlob(id, bytes, blobErr) && addBlob(bytes, stored, blobErr);
                CryptoCleanse(bytes);
                if (!ok || stored != id)
                    throw std::runtime_error("Bild oder Anhang nicht entschlüsselt: " + (ok ? std::string() : blobErr));
            }
        } else {
            sealedGuard.remember(plainIds);
            body = sealDocument(documentUuid, parents, *document, resources);
            encryption = kKbSealScheme;
        }
        if (body.size() > kKbMaxBodyBytes) throw std::runtime_error("Dokument größer als 16 MiB");
    }

    // Never dated before a parent, whatever the clocks of other replicas said.
    std::string created = createdAt.empty() ? KbNow() : createdAt;
    {
        Stmt parentTime(db, "SELECT created_at FROM revisions WHERE revision_uuid = ?");
        for (const std::string& parent : parents) {
            parentTime.bindText(1, parent);
            if (parentTime.step()) {
                std::string t = parentTime.text(0);
                if (t > created) created = t;
            }
            parentTime.reset();
        }
    }

    const std::string uuid = Uuid::generate().toString();
    // A plain body is read back into the content its derived rows show (the
    // text the row will hold gives the same content as reading the row),
    // and the writer's read mark of the new revision is made in the moment
    // of the revision; both are taken below only where they still hold.
    std::optional<KbdDocument> content;
    std::optional<KbRecordData> mark;
    const size_t bodyBytes = body.size();
    if (document && !sealed && bodyBytes <= KbDerivedBatch::kMaxKeptBody) {
        std::string readErr;
        if (KbdRead(body, content.emplace(), readErr))
            mark = ownMarkRecord(documentUuid, "read", uuid);
        else
            content.reset();
    }
    KbRecordData record = KbRecord("rev", uuid,
                                   {{"document_uuid", documentUuid},
                                    {"author", identity.name},
                                    {"replica_uuid", replicaUuid},
                                    {"created_at", created},
                                    {"deleted", document ? "0" : "1"},
                                    {"author_id", identity.identity}},
                                   parents);
    // A tombstone has no body, a plain document no encryption: NULL, signed
    // as the empty text.
    if (document) record.fields.emplace("body", std::move(body));
    if (!encryption.empty()) record.fields.emplace("encryption", encryption);
    writeRecord(std::move(record));
    {
        Stmt resource(db, "INSERT OR IGNORE INTO revision_resources (revision_uuid, blob_id) VALUES (?, ?)");
        for (const std::string& id : resources) {
            resource.bindText(1, uuid);
            resource.bindText(2, id);
            resource.run();
            resource.reset();
        }
    }

    // The clear copies of a sealed document's images go once no revision
    // needs them; this object can still read them through sealedBlobs.
    if (sealed) {
        for (const std::string& id : plainIds) KbDeleteBlobIfUnused(*this, id);
    }

    // The first revision of a document: its one head, no rows to drop and
    // nothing old to purge.
    const bool first = parents.empty() && !HasOtherRevision(db, documentUuid, uuid);
    {
        KbDerivedBatch derived(*this);
        if (content && first) {
            const std::string searchText = KbSearchText(*content);
            derived.insertFirst(documentUuid, uuid, identity.name, created, std::move(*content), searchText);
        } else {
            if (content) derived.keep(documentUuid, uuid, std::move(*content), bodyBytes);
            derived.update(documentUuid);
        }
    }

    // The writer has read what they just wrote.
    {
        Stmt state(db,
                   "SELECT d.revision_uuid, m.revision_uuid FROM documents d"
                   " LEFT JOIN read_marks m ON m.document_uuid = d.document_uuid WHERE d.document_uuid = ?");
        state.bindText(1, documentUuid);
        if (state.step()) {
            const std::string head = state.text(0);
            const bool marked = !state.isNull(1) && state.text(1) == head;
            if (!head.empty() && !marked && mark && head == uuid) {
                mark->fields["signature"] = signRecord(*mark);
                storeOwnMark(*mark);
            } else if (!head.empty() && !marked) {
                insertMark(documentUuid, "read", head);
            }
        }
    }

    // The derived rows computed above stay right after this purge: it keeps
    // every head and the content each head shows.
    if (onlyCurrent && !first) {
        std::vector<std::string> old = oldRevisionsOf(documentUuid);
        if (!old.empty()) KbWriteRevisionPurgeRecord(*this, documentUuid, old);
    }
    return uuid;
}

bool KnowledgeBase::createDocument(const KbdDocument& document, std::string& uuid, std::string& err) {
    return CatchReason(err, [&] {
        RefuseUnsaveable(document);
        const std::string fresh = Uuid::generate().toString();
        Transaction t(db);
        insertRevision(fresh, {}, &document, std::string());
        t.commit();
        keepProfileProof(t);
        uuid = fresh;
        return true;
    });
}

bool KnowledgeBase::importDocument(const std::string& uuid, const KbdDocument& document, const std::string& createdAt,
                                   std::string& err) {
    return CatchReason(err, [&] {
        RefuseUnsaveable(document);
        Uuid parsed;
        if (!Uuid::parse(uuid, parsed) || parsed.isNil() || parsed.toString() != uuid)
            throw std::runtime_error("Ungültige Dokument-UUID (klein geschrieben, mit Bindestrichen): " + uuid);
        if (!KbIsTimeText(createdAt))
            throw std::runtime_error("Zeitpunkt nicht im Format JJJJ-MM-TTThh:mm:ss.mmmZ: " + createdAt);
        Transaction t(db);
        {
            Stmt exists(db, "SELECT 1 FROM revisions WHERE document_uuid = ? LIMIT 1");
            exists.bindText(1, uuid);
            if (exists.step()) throw std::runtime_error("Dokument gibt es schon: " + uuid);
        }
        insertRevision(uuid, {}, &document, createdAt);
        t.commit();
        keepProfileProof(t);
        return true;
    });
}

bool KnowledgeBase::saveDocument(const std::string& baseRevision, const KbdDocument& document, std::string& revision,
                                 std::string& err) {
    return CatchReason(err, [&] {
        RefuseUnsaveable(document);
        std::string body, documentUuid;
        bool deleted = false;
        if (!revisionBody(baseRevision, body, documentUuid, deleted))
            throw std::runtime_error("Revision nicht gefunden: " + baseRevision);

        // An unchanged document writes nothing. A sealed base is compared in
        // its opened form, so encryption does not defeat the comparison.
        if (!deleted && !body.empty()) {
            const std::vector<std::string> current = headsOf(documentUuid);
            if (std::find(current.begin(), current.end(), baseRevision) != current.end()) {
                KbdDocument opened;
                std::string openErr;
                if (openBody(documentUuid, body, opened, openErr) && !opened.locked &&
                    KbdWrite(document) == KbdWrite(opened) &&
                    std::set<std::string>(document.recipients.begin(), document.recipients.end()) ==
                        std::set<std::string>(opened.recipients.begin(), opened.recipients.end())) {
                    revision = baseRevision;
                    return true;
                }
            }
        }

        Transaction t(db);
        const std::string fresh = insertRevision(documentUuid, {baseRevision}, &document, std::string());
        t.commit();
        keepProfileProof(t);
        revision = fresh;
        return true;
    });
}

bool KnowledgeBase::deleteDocument(const std::string& revision, std::string& err) {
    return CatchReason(err, [&] {
        Transaction t(db);
        std::string body, documentUuid;
        bool deleted = false;
        if (!revisionBody(revision, body, documentUuid, deleted))
            throw std::runtime_error("Revision nicht gefunden: " + revision);
        if (deleted) throw std::runtime_error("Dokument ist schon im Papierkorb");
        insertRevision(documentUuid, {revision}, nullptr, std::string());
        t.commit();
        keepProfileProof(t);
        return true;
    });
}

bool KnowledgeBase::restoreDocument(const std::string& documentUuid, std::string& err) {
    return CatchReason(err, [&] {
        Transaction t(db);
        const std::vector<std::string> current = headsOf(documentUuid);
        if (current.empty()) throw std::runtime_error("Dokument nicht gefunden: " + documentUuid);
        std::string body, owner;
        bool deleted = false;
        revisionBody(current.front(), body, owner, deleted);
        if (!deleted) throw std::runtime_error("Dokument ist nicht im Papierkorb");
        const std::string content = lastContent(current.front());
        KbdDocument opened;
        std::string openErr;
        if (content.empty() || !openBody(documentUuid, content, opened, openErr))
            throw std::runtime_error("kein Inhalt zum Wiederherstellen");
        if (opened.locked) throw std::runtime_error("verschlüsselt: nur ein Empfänger kann es wiederherstellen");
        insertRevision(documentUuid, {current.front()}, &opened, std::string());
        t.commit();
        keepProfileProof(t);
        return true;
    });
}

bool KnowledgeBase::loadDocument(const std::string& documentUuid, KbdDocument& document, KbDocumentInfo& info,
                                 std::string& err) {
    return CatchReason(err, [&] {
        std::vector<KbDocumentInfo> rows = queryDocuments("WHERE d.document_uuid = ?", {documentUuid});
        if (rows.empty()) throw std::runtime_error("Dokument nicht gefunden: " + documentUuid);
        const std::string content = lastContent(rows.front().revision);
        KbdDocument opened;
        if (!content.empty()) {
            std::string openErr;
            if (!openBody(documentUuid, content, opened, openErr)) throw std::runtime_error(openErr);
        }
        document = std::move(opened);
        info = rows.front();
        return true;
    });
}

bool KnowledgeBase::loadRevision(const std::string& revision, KbdDocument& document, KbRevisionInfo& info,
                                 std::string& err) {
    return CatchReason(err, [&] {
        KbRevisionInfo details;
        std::string body;
        bool hasBody = false;
        {
            // The author's current profile name, provided one of that
            // identity's profiles once carried the stored name.
            Stmt s(db,
                   "SELECT r.document_uuid, r.author, r.replica_uuid, r.created_at, r.deleted, r.body,"
                   " r.body IS NOT NULL, r.author_id,"
                   " CASE WHEN EXISTS (SELECT 1 FROM identity_profiles q"
                   "                   WHERE q.identity_uuid = r.author_id AND q.name = r.author)"
                   " THEN (SELECT p.name FROM identity_profiles p WHERE p.identity_uuid = r.author_id"
                   "       ORDER BY p.created_at DESC, p.record_uuid DESC LIMIT 1) END"
                   " FROM revisions r WHERE r.revision_uuid = ?");
            s.bindText(1, revision);
            if (!s.step()) throw std::runtime_error("Revision nicht gefunden: " + revision);
            details.revision = revision;
            details.document = s.text(0);
            details.author = s.isNull(8) ? s.text(1) : s.text(8);
            details.replica = s.text(2);
            details.createdAt = s.text(3);
            details.deleted = s.int64(4) != 0;
            body = s.text(5);
            hasBody = s.int64(6) != 0;
            details.authorId = s.text(7);
        }
        details.signature = verifyRecord("rev", revision);
        KbdDocument opened;
        if (hasBody) {
            std::string openErr;
            if (!openBody(details.document, body, opened, openErr)) throw std::runtime_error(openErr);
        }
        {
            Stmt p(db, "SELECT parent_uuid FROM revision_parents WHERE revision_uuid = ? ORDER BY parent_uuid");
            p.bindText(1, revision);
            while (p.step()) details.parents.push_back(p.text(0));
        }
        document = std::move(opened);
        info = std::move(details);
        return true;
    });
}

bool KnowledgeBase::revisionBody(const std::string& revision, std::string& body, std::string& documentUuid,
                                 bool& deleted) {
    Stmt s(db, "SELECT body, document_uuid, deleted FROM revisions WHERE revision_uuid = ?");
    s.bindText(1, revision);
    if (!s.step()) return false;
    body = s.text(0);
    documentUuid = s.text(1);
    deleted = s.int64(2) != 0;
    return true;
}

std::string KnowledgeBase::documentCreatedAt(const std::string& documentUuid) {
    try {
        Stmt s(db, "SELECT min(created_at) FROM revisions WHERE document_uuid = ? AND created_at <> ''");
        s.bindText(1, documentUuid);
        return s.step() ? s.text(0) : std::string();
    } catch (const std::exception&) {
        return std::string();
    }
}

std::vector<std::string> KnowledgeBase::headsOf(const std::string& documentUuid) {
    // A head is a revision with content (or a tombstone) that no later
    // revision of the same document names as parent. Only the document's own
    // revisions count: a revision of another document that names one of ours
    // as parent must not take its place as head.
    Stmt s(db,
           "SELECT r.revision_uuid FROM revisions r"
           " WHERE r.document_uuid = ?1 AND (r.body IS NOT NULL OR r.deleted <> 0)"
           " AND NOT EXISTS (SELECT 1 FROM revision_parents p JOIN revisions c ON c.revision_uuid = p.revision_uuid"
           "                 WHERE p.parent_uuid = r.revision_uuid AND c.document_uuid = ?1)"
           " ORDER BY r.created_at DESC, r.revision_uuid DESC");
    s.bindText(1, documentUuid);
    std::vector<std::string> out;
    while (s.step()) out.push_back(s.text(0));
    return out;
}

std::vector<std::string> KnowledgeBase::heads(const std::string& documentUuid) {
    try {
        return headsOf(documentUuid);
    } catch (const std::exception&) {
        return {};
    }
}

std::string KnowledgeBase::lastContentRevision(const std::string& revision) {
    // Best first by time: the latest ancestor that still has a body. Equal
    // times are both walked (ordered by UUID), so no line is skipped.
    std::set<std::pair<std::string, std::string>> queue;
    std::set<std::string> visited{revision};
    queue.insert({std::string(), revision});
    Stmt content(db, "SELECT body IS NOT NULL FROM revisions WHERE revision_uuid = ?");
    Stmt parents(db,
                 "SELECT p.parent_uuid, r.created_at FROM revision_parents p"
                 " JOIN revisions r ON r.revision_uuid = p.parent_uuid WHERE p.revision_uuid = ?");
    for (int steps = 0; steps < 10000 && !queue.empty(); ++steps) {
        auto latest = std::prev(queue.end());
        const std::string current = latest->second;
        queue.erase(latest);
        content.bindText(1, current);
        const bool hasBody = content.step() && content.int64(0) != 0;
        content.reset();
        if (hasBody) return current;
        parents.bindText(1, current);
        while (parents.step()) {
            std::string parent = parents.text(0);
            if (visited.insert(parent).second) queue.insert({parents.text(1), parent});
        }
        parents.reset();
    }
    return std::string();
}

std::string KnowledgeBase::lastContent(const std::string& revision) {
    const std::string found = lastContentRevision(revision);
    if (found.empty()) return std::string();
    Stmt s(db, "SELECT body FROM revisions WHERE revision_uuid = ?");
    s.bindText(1, found);
    return s.step() ? s.text(0) : std::string();
}
