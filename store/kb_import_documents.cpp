// Importing many new documents at once: what importDocument and addToFolder
// write for each, with the signatures per document (its revision, the
// importer's read mark, one per folder it is filed in) made on all cores
// while the one writer stores in order.
#include "store/kb_derived_batch.h"
#include "store/kb_docs_internal.h"
#include "store/kb_import_checks.h"
#include "store/kb_internal.h"
#include "store/kb_signer_internal.h"
#include "store/kb_workers.h"
#include "store/knowledge_base.h"

#include "core/identity.h"
#include "core/kb_now.h"
#include "core/uuid.h"
#include "store/stmt.h"

#include <sqlite3.h>

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>

namespace {

// A document's records, built and signed ahead of the writer. `ready` is
// false where the writer must leave the document to importDocument: its
// refusals and the rarer forms (sealed, newer version) stay in one place.
struct PreparedDocument {
    bool ready = false;
    std::vector<std::string> resources;
    KbRecordData revision;
    // What the revision's body, read back as the derived rows read it, gives
    // them, so that the writer need neither read it again nor walk it;
    // `readBack` false leaves that to them.
    bool readBack = false;
    KbDerivedContent derived;
    KbRecordData mark;
    std::vector<KbRecordData> filings;  // one per folder of the document, in its order
};

bool ValidDocumentUuid(const std::string& text) {
    Uuid parsed;
    return Uuid::parse(text, parsed) && !parsed.isNil() && parsed.toString() == text;
}

// The slots the pool fills ahead of the writer, a bounded number of
// documents ahead, so that no more than that many bodies are held at once.
class ImportPool {
public:
    static constexpr size_t kAhead = 128;
    static constexpr size_t kWakeStep = 16;

    ImportPool(const KnowledgeBase& kb, const std::vector<KnowledgeBase::ImportedDocument>& documents, size_t threads,
               bool sign)
        : kb_(kb), documents_(documents), sign_(sign), slots_(std::make_unique<Slot[]>(documents.size())) {
        // Fewer threads only make the writer do more itself.
        threads = std::min(threads, documents.size() > 1 ? documents.size() - 1 : 0);
        if (threads > 0) workers_.emplace(threads, [this] { work(); });
    }
    ~ImportPool() {
        stop_.store(true);
        writer_.store(documents_.size() + kAhead);
        writer_.notify_all();
        workers_.reset();
    }
    ImportPool(const ImportPool&) = delete;
    ImportPool& operator=(const ImportPool&) = delete;

    // Document i, prepared by the pool or, when no thread has begun it, by
    // the writer itself. Once per document, in order.
    PreparedDocument take(size_t i) {
        writer_.store(i);
        // Waking is a system call: the threads that wait for the window to
        // move are woken every few documents, still far from running dry.
        if (i % kWakeStep == 0) writer_.notify_all();
        Slot& slot = slots_[i];
        int open = 0;
        if (!sign_) return PreparedDocument();
        if (slot.state.compare_exchange_strong(open, 1)) {
            if (!writerSigner_) writerSigner_ = std::make_unique<KbRecordSigner>(kb_.identity, kb_.databaseUuid);
            prepare(i, *writerSigner_, slot.prepared);
        } else {
            slot.state.wait(1);
        }
        return std::move(slot.prepared);
    }
    // Document i as the writer leaves it, once it is stored: freed on one of
    // the pool's threads. Their memory came from the threads' own heaps, and
    // a free into another thread's heap waits for its lock while that
    // thread builds the next documents: on a busy machine that cost the
    // writer a tenth of its time. Without threads it is freed here and now.
    // Once per document, in order, after take(i).
    void spend(size_t i, PreparedDocument&& used) {
        if (!workers_ || workers_->size() == 0) return;
        slots_[i].prepared = std::move(used);
        spent_.store(i + 1, std::memory_order_release);
    }

private:
    struct Slot {
        std::atomic<int> state{0};  // 0 open, 1 being prepared, 2 done
        PreparedDocument prepared;
    };

    void work() {
        KbRecordSigner signer(kb_.identity, kb_.databaseUuid);
        for (;;) {
            freeSpent();
            const size_t i = next_.fetch_add(1);
            if (i >= documents_.size()) break;
            for (size_t w = writer_.load(); i >= w + kAhead && !stop_.load(); w = writer_.load()) writer_.wait(w);
            if (stop_.load()) return;
            Slot& slot = slots_[i];
            int open = 0;
            if (!slot.state.compare_exchange_strong(open, 1)) continue;
            prepare(i, signer, slot.prepared);
            slot.state.store(2);
            slot.state.notify_all();
        }
        // Nothing left to prepare: one thread stays to free the last
        // documents as the writer comes to them, until it is done (each
        // thread that waits is one more to wake).
        if (tailFreer_.exchange(true)) return;
        for (;;) {
            const size_t w = writer_.load();
            freeSpent();
            if (stop_.load()) break;
            writer_.wait(w);
        }
        freeSpent();
    }

    // Frees every document the writer has spent that no thread has freed.
    void freeSpent() {
        for (size_t f = freed_.load(); f < spent_.load(std::memory_order_acquire);) {
            if (freed_.compare_exchange_weak(f, f + 1)) {
                PreparedDocument gone = std::move(slots_[f].prepared);
                f = freed_.load();
            }
        }
    }

    // What insertRevision and insertMark write for a new plain document:
    // the revision has no parents, so its time is the one given; the read
    // mark is the first for the document, so it is dated now.
    void prepare(size_t i, KbRecordSigner& signer, PreparedDocument& out) const {
        try {
            build(documents_[i], signer, out);
        } catch (const std::exception&) {
            // The writer meets the same failure in importDocument and reports it.
            out = PreparedDocument();
        }
    }
    void build(const KnowledgeBase::ImportedDocument& in, KbRecordSigner& signer, PreparedDocument& out) const {
        const KbdDocument& document = in.document;
        if (document.version > 1 || document.locked || !document.recipients.empty() || !ValidDocumentUuid(in.uuid) ||
            !KbIsTimeText(in.createdAt))
            return;
        std::string body = KbdWrite(document);
        if (body.size() > kKbMaxBodyBytes) return;
        std::string readError;
        KbdDocument readBack;
        out.readBack = body.size() <= KbDerivedBatch::kMaxKeptBody && KbdRead(body, readBack, readError);
        if (out.readBack) out.derived = KbDeriveContent(readBack);
        const Identity& identity = kb_.identity;
        out.resources = KbdBlobIds(document);
        const std::string revision = Uuid::generate().toString();
        out.revision = KbRecord("rev", revision,
                                {{"document_uuid", in.uuid},
                                 {"author", identity.name},
                                 {"replica_uuid", kb_.replicaUuid},
                                 {"created_at", in.createdAt},
                                 {"deleted", "0"},
                                 {"author_id", identity.identity},
                                 {"body", std::move(body)}});
        out.mark = KbRecord("mark", KbNewUuid(),
                            {{"identity_uuid", identity.identity},
                             {"document_uuid", in.uuid},
                             {"kind", "read"},
                             {"value", revision},
                             {"created_at", KbNow()},
                             {"replica_uuid", kb_.replicaUuid}});
        out.ready = signer.sign(out.revision) && signer.sign(out.mark);
        for (const std::string& folder : in.folders) {
            out.filings.push_back(KbRecord("fent", Uuid::generate().toString(),
                                           {{"folder_uuid", folder},
                                            {"document_uuid", in.uuid},
                                            {"author", identity.name},
                                            {"replica_uuid", kb_.replicaUuid},
                                            {"created_at", KbNow()},
                                            {"author_id", identity.identity}}));
            out.ready = out.ready && signer.sign(out.filings.back());
        }
    }

    const KnowledgeBase& kb_;
    const std::vector<KnowledgeBase::ImportedDocument>& documents_;
    const bool sign_;
    std::unique_ptr<Slot[]> slots_;
    std::atomic<size_t> next_{0};
    std::atomic<size_t> writer_{0};
    std::atomic<size_t> spent_{0};  // documents the writer is done with
    std::atomic<size_t> freed_{0};  // of those, the ones a thread has taken to free
    std::atomic<bool> tailFreer_{false};
    std::atomic<bool> stop_{false};
    std::optional<KbWorkers> workers_;
    std::unique_ptr<KbRecordSigner> writerSigner_;
};

}  // namespace

bool KnowledgeBase::importDocuments(const std::vector<ImportedDocument>& documents,
                                    const std::function<void(size_t)>& stored, size_t& failed, std::string& err,
                                    const std::function<void(size_t, size_t)>& filing) {
    // A locked identity signs nothing: each document then gets
    // importDocument's own refusal.
    bool writable = true;
    try {
        requireWritable();
    } catch (const std::exception&) {
        writable = false;
    }
    ImportPool pool(*this, documents, writable ? KbImportChecks::poolThreads() : 0, writable);
    // Inside a batch the caller began, the documents written here take no
    // savepoint each: a savepoint makes the full-text index write out what
    // it holds, one small segment per document. A failure of the file itself
    // then leaves the batch to the caller to roll back, as it must anyway.
    const bool inBatch = !sqlite3_get_autocommit(db);
    // The read marks written in the batch move the proof of current personal
    // rows on together, once, instead of one by one; before any other writer
    // comes to the marks. A document written here had no marks and no rows
    // of marks (see `known`) and gets one read mark of the open identity
    // with its row: its rows are what its marks give, nothing to read back.
    std::set<std::string> marked;
    auto advanceStamp = [&] {
        if (!marked.empty()) KbAdvancePersonalStamp(*this, marked, identity.identity.empty());
        marked.clear();
    };
    bool profileChecked = false;
    // Inside the caller's batch one set of derived-row statements serves
    // every document (they are many, and each costs a look-up to take).
    std::optional<KbDerivedBatch> batchDerived;
    std::exception_ptr callerFailure;
    // The statements each document runs, prepared once for the whole list:
    // taking one from the connection's cache hashes its text every time.
    // Each is reset at once after its use, so that none keeps the
    // connection reading past its step.
    Stmt known(db,
               "SELECT EXISTS (SELECT 1 FROM revisions WHERE document_uuid = ?1)"
               " OR EXISTS (SELECT 1 FROM personal_marks WHERE document_uuid = ?1)"
               " OR EXISTS (SELECT 1 FROM read_marks WHERE document_uuid = ?1)"
               " OR EXISTS (SELECT 1 FROM local_state WHERE document_uuid = ?1)");
    Stmt resource(db, "INSERT OR IGNORE INTO revision_resources (revision_uuid, blob_id) VALUES (?, ?)");
    Stmt readMark(db, "INSERT OR REPLACE INTO read_marks (document_uuid, revision_uuid) VALUES (?, ?)");
    Stmt fileRow(db,
                 "INSERT OR IGNORE INTO folder_documents (folder_uuid, document_uuid) SELECT ?1, ?2"
                 " WHERE EXISTS (SELECT 1 FROM folders WHERE folder_uuid = ?1)");
    for (size_t i = 0; i < documents.size(); ++i) {
        const ImportedDocument& in = documents[i];
        PreparedDocument prepared = pool.take(i);
        bool done = false;
        try {
            if (prepared.ready) {
                std::optional<Transaction> t;
                if (!inBatch) t.emplace(db);
                // Only a document new in every respect is written here: one
                // that exists, that has marks or rows of marks already, or
                // that names an image not stored in the clear is
                // importDocument's.
                known.bindText(1, in.uuid);
                bool fresh = known.step() && known.int64(0) == 0;
                known.reset();
                for (size_t r = 0; fresh && r < prepared.resources.size(); ++r) fresh = hasBlob(prepared.resources[r]);
                if (fresh) {
                    // The profile is the same for the whole run: written, if
                    // at all, with the first document.
                    if (!profileChecked) ensureProfile();
                    profileChecked = true;
                    storeRecord(prepared.revision);
                    for (const std::string& id : prepared.resources) {
                        resource.bindText(1, prepared.revision.uuid);
                        resource.bindText(2, id);
                        resource.run();
                        resource.reset();
                    }
                    {
                        std::optional<KbDerivedBatch> ownDerived;
                        KbDerivedBatch& derived = !inBatch       ? ownDerived.emplace(*this)
                                                  : batchDerived ? *batchDerived
                                                                 : batchDerived.emplace(*this);
                        // The document had no revision before: its one head
                        // is the one just stored, which has a body and no
                        // parents (what headsOf would find).
                        if (prepared.readBack)
                            derived.insertFirst(in.uuid, prepared.revision.uuid, prepared.revision.fields["author"],
                                                prepared.revision.fields["created_at"], std::move(prepared.derived));
                        else
                            derived.update(in.uuid, {prepared.revision.uuid});
                    }
                    // The writer has read what they just wrote.
                    storeRecord(prepared.mark);
                    readMark.bindText(1, in.uuid);
                    readMark.bindText(2, prepared.revision.uuid);
                    readMark.run();
                    readMark.reset();
                    marked.insert(in.uuid);
                    // As addToFolder files it: nothing where the pair is
                    // filed already (a folder named twice, or a filing that
                    // came before its document).
                    for (size_t k = 0; k < prepared.filings.size(); ++k) {
                        if (filing) {
                            try {
                                filing(i, k);
                            } catch (...) {
                                callerFailure = std::current_exception();
                                throw;
                            }
                        }
                        // Filed where the folder is live; only when nothing
                        // was filed is it asked which of the two it was.
                        const std::string& folder = in.folders[k];
                        fileRow.bindText(1, folder);
                        fileRow.bindText(2, in.uuid);
                        fileRow.run();
                        const bool filed = sqlite3_changes(db) > 0;
                        fileRow.reset();
                        if (filed)
                            storeRecord(prepared.filings[k]);
                        else if (!folderExists(folder))
                            throw std::runtime_error("Ordner nicht gefunden");
                    }
                    // A document of one revision has no old revisions to purge.
                    if (t) {
                        advanceStamp();
                        t->commit();
                    }
                    done = true;
                } else {
                    advanceStamp();
                }
            } else {
                advanceStamp();
            }
        } catch (const std::exception& e) {
            // What the caller's step threw is the caller's, not a refusal.
            if (callerFailure) std::rethrow_exception(callerFailure);
            failed = i;
            err = e.what();
            return false;
        }
        if (!done && !importDocument(in.uuid, in.document, in.createdAt, err)) {
            failed = i;
            return false;
        }
        for (size_t k = 0; !done && k < in.folders.size(); ++k) {
            if (filing) filing(i, k);
            if (!addToFolder(in.folders[k], in.uuid, err)) {
                failed = i;
                return false;
            }
        }
        if (stored) stored(i);
        pool.spend(i, std::move(prepared));
    }
    try {
        advanceStamp();
    } catch (const std::exception& e) {
        failed = documents.size() - 1;
        err = e.what();
        return false;
    }
    return true;
}
