// The derived rows of documents: the list row, heads, tags, links, field
// values and search row each document's revisions give. One writer for a
// single document (updateIndexes) and for the documents an import touched,
// brought up to date at the end of its batch with the statements prepared
// once and the content of a head that arrived in the batch taken from the
// reading the import's validation made of its body.
//
// Each document's search row carries the rowid of its list row, so replacing
// one document's text is a lookup by rowid instead of a scan of the whole
// full-text table (which cannot index its document column).
#include "store/kb_derived_batch.h"

#include "store/kb_internal.h"
#include "store/knowledge_base.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace {

// The stored search rows do not follow the list rows (an index built
// elsewhere): search keeps working through the document column, and the next
// open rebuilds the index in the usual form.
void AskForSearchRebuild(sqlite3* db) { Stmt(db, "DELETE FROM local_settings WHERE key = 'search_index'").run(); }

}  // namespace

std::vector<std::string> KbInternalSteps::headsOf(KnowledgeBase& kb, const std::string& documentUuid) {
    return kb.headsOf(documentUuid);
}

std::string KbInternalSteps::lastContentRevision(KnowledgeBase& kb, const std::string& revision) {
    return kb.lastContentRevision(revision);
}

KbDerivedBatch::KbDerivedBatch(KnowledgeBase& kb)
    : kb_(kb),
      db_(KbConnection(kb)),
      listRow_(db_, "SELECT rowid, deleted FROM documents WHERE document_uuid = ?"),
      dropSearchRow_(db_, "DELETE FROM search_index WHERE rowid = ? AND document_uuid = ?"),
      dropSearchRows_(db_, "DELETE FROM search_index WHERE document_uuid = ?"),
      dropDocument_(db_, "DELETE FROM documents WHERE document_uuid = ?"),
      dropHeads_(db_, "DELETE FROM heads WHERE document_uuid = ?"),
      dropLinks_(db_, "DELETE FROM links WHERE source_document = ?"),
      dropTags_(db_, "DELETE FROM document_tags WHERE document_uuid = ?"),
      dropFields_(db_, "DELETE FROM field_values WHERE document_uuid = ?"),
      insertHead_(db_, "INSERT INTO heads (document_uuid, revision_uuid) VALUES (?, ?)"),
      headRow_(db_, "SELECT author, created_at, deleted FROM revisions WHERE revision_uuid = ?"),
      hasBody_(db_, "SELECT body IS NOT NULL FROM revisions WHERE revision_uuid = ?"),
      body_(db_, "SELECT body FROM revisions WHERE revision_uuid = ?"),
      topListRowid_(db_, "SELECT max(rowid) FROM documents"),
      topSearchRowid_(db_, "SELECT rowid FROM search_index ORDER BY rowid DESC LIMIT 1"),
      insertDocument_(db_,
                      "INSERT INTO documents (rowid, document_uuid, revision_uuid, title, author, changed_at, deleted,"
                      " conflict) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
      searchRowTaken_(db_, "SELECT 1 FROM search_index WHERE rowid = ?"),
      insertSearchRow_(db_, "INSERT INTO search_index (rowid, document_uuid, title, text) VALUES (?1, ?2, ?3, ?4)"),
      insertSearchRowAnywhere_(db_, "INSERT INTO search_index (document_uuid, title, text) VALUES (?2, ?3, ?4)"),
      contentRows_(db_) {}

void KbDerivedBatch::keep(const std::string& documentUuid, const std::string& revisionUuid, KbdDocument&& content,
                          size_t bodyBytes) {
    // A body too large to keep is not drawn out either.
    keep(documentUuid, revisionUuid, bodyBytes > kMaxKeptBody ? KbDerivedContent() : KbDeriveContent(content),
         bodyBytes);
}

void KbDerivedBatch::keep(const std::string& documentUuid, const std::string& revisionUuid, KbDerivedContent&& content,
                          size_t bodyBytes) {
    auto found = kept_.find(documentUuid);
    if (found != kept_.end()) {
        keptBytes_ -= found->second.bytes;
        kept_.erase(found);
    }
    if (bodyBytes > kMaxKeptBody || keptBytes_ + bodyBytes > kMaxKeptBytes) return;
    kept_.emplace(documentUuid, Kept{revisionUuid, std::move(content), bodyBytes});
    keptBytes_ += bodyBytes;
}

bool KbDerivedBatch::step(Stmt& s) {
    s.reset();
    return s.step();
}

KbDerivedContent KbDerivedBatch::shownContent(const std::string& documentUuid, const std::string& head,
                                              bool tombstone) {
    auto found = kept_.find(documentUuid);
    if (found != kept_.end()) {
        Kept kept = std::move(found->second);
        keptBytes_ -= kept.bytes;
        kept_.erase(found);
        // Records never change once stored, but a purge may have emptied
        // the body since: then the content is that of an ancestor.
        if (kept.revision == head) {
            hasBody_.reset();
            hasBody_.bindText(1, head);
            const bool hasBody = hasBody_.step() && hasBody_.int64(0) != 0;
            // A statement left on its row keeps the connection reading: its
            // commit could then not copy the write-ahead log back.
            hasBody_.reset();
            if (hasBody) return std::move(kept.content);
        }
    }
    std::string body;
    const std::string withBody = KbInternalSteps::lastContentRevision(kb_, head);
    if (!withBody.empty()) {
        body_.reset();
        body_.bindText(1, withBody);
        if (body_.step()) body = body_.text(0);
        body_.reset();
    }
    // An unreadable or missing body shows as an empty document.
    KbdDocument content;
    std::string err;
    if (!body.empty() && !KbdRead(body, content, err)) content = KbdDocument();
    if (!tombstone) return KbDeriveContent(content);
    KbDerivedContent title;
    title.title = std::move(content.title);
    return title;
}

void KbDerivedBatch::drop(const std::string& documentUuid) { dropRows(documentUuid); }

int64_t KbDerivedBatch::dropRows(const std::string& documentUuid) {
    int64_t rowid = 0;
    bool live = false;
    listRow_.reset();
    listRow_.bindText(1, documentUuid);
    if (listRow_.step()) {
        rowid = listRow_.int64(0);
        live = listRow_.int64(1) == 0;
    }
    listRow_.reset();
    // A document's derived rows are written and dropped together with its
    // list row, in one transaction: a document without one, as each a first
    // replication brings, has nothing to drop.
    if (rowid == 0) return 0;
    dropSearchRow_.reset();
    dropSearchRow_.bindInt(1, rowid);
    dropSearchRow_.bindText(2, documentUuid);
    dropSearchRow_.run();
    if (sqlite3_changes(db_) == 0 && live) {
        dropSearchRows_.reset();
        dropSearchRows_.bindText(1, documentUuid);
        dropSearchRows_.run();
        if (sqlite3_changes(db_) > 0) AskForSearchRebuild(db_);
    }
    for (Stmt* drop : {&dropDocument_, &dropHeads_, &dropLinks_, &dropTags_, &dropFields_}) {
        drop->reset();
        drop->bindText(1, documentUuid);
        drop->run();
    }
    return rowid;
}

void KbDerivedBatch::update(const std::string& documentUuid) {
    update(documentUuid, KbInternalSteps::headsOf(kb_, documentUuid));
}

void KbDerivedBatch::update(const std::string& documentUuid, const std::vector<std::string>& current) {
    // The old rows go; the list row's rowid stays with the document.
    int64_t rowid = dropRows(documentUuid);

    if (current.empty()) {
        kept_.erase(documentUuid);
        return;
    }
    for (const std::string& head : current) {
        insertHead_.reset();
        insertHead_.bindText(1, documentUuid);
        insertHead_.bindText(2, head);
        insertHead_.run();
    }
    const std::string& head = current.front();
    headRow_.reset();
    headRow_.bindText(1, head);
    if (!headRow_.step()) throw std::runtime_error("Revision fehlt: " + head);
    const std::string author = headRow_.text(0);
    const std::string changed = headRow_.text(1);
    const bool tombstone = headRow_.int64(2) != 0;
    headRow_.reset();
    writeRows(documentUuid, rowid, head, current.size() > 1, author, changed, tombstone,
              shownContent(documentUuid, head, tombstone));
}

void KbDerivedBatch::insertFirst(const std::string& documentUuid, const std::string& head, const std::string& author,
                                 const std::string& changed, KbdDocument&& content, const std::string& searchText) {
    insertFirst(documentUuid, head, author, changed, KbDeriveContent(content, searchText));
}

void KbDerivedBatch::insertFirst(const std::string& documentUuid, const std::string& head, const std::string& author,
                                 const std::string& changed, KbDerivedContent&& content) {
    listRow_.reset();
    listRow_.bindText(1, documentUuid);
    const bool listed = listRow_.step();
    listRow_.reset();
    if (listed) {
        keep(documentUuid, head, std::move(content), 0);
        update(documentUuid, {head});
        return;
    }
    insertHead_.reset();
    insertHead_.bindText(1, documentUuid);
    insertHead_.bindText(2, head);
    insertHead_.run();
    writeRows(documentUuid, 0, head, false, author, changed, false, content);
}

void KbDerivedBatch::writeRows(const std::string& documentUuid, int64_t rowid, const std::string& head, bool conflict,
                               const std::string& author, const std::string& changed, bool tombstone,
                               const KbDerivedContent& content) {
    const bool above = rowid == 0;
    if (above) {
        // Above every list row and every search row, so a new document's
        // search row never meets a row left behind.
        int64_t top = step(topListRowid_) ? topListRowid_.int64(0) : 0;
        if (step(topSearchRowid_)) top = std::max(top, topSearchRowid_.int64(0));
        topListRowid_.reset();
        topSearchRowid_.reset();
        rowid = top + 1;
    }
    // The texts are bound as they lie and let go right after their row.
    insertDocument_.reset();
    insertDocument_.bindInt(1, rowid);
    insertDocument_.bindTextInPlace(2, documentUuid);
    insertDocument_.bindTextInPlace(3, head);
    insertDocument_.bindTextInPlace(4, content.title);
    insertDocument_.bindTextInPlace(5, author);
    insertDocument_.bindTextInPlace(6, changed);
    insertDocument_.bindInt(7, tombstone ? 1 : 0);
    insertDocument_.bindInt(8, conflict ? 1 : 0);
    insertDocument_.run();
    insertDocument_.reset();
    if (tombstone) return;

    // A rowid above every search row was taken by none.
    bool taken = false;
    if (!above) {
        searchRowTaken_.reset();
        searchRowTaken_.bindInt(1, rowid);
        taken = searchRowTaken_.step();
        searchRowTaken_.reset();
    }
    if (taken) AskForSearchRebuild(db_);
    Stmt& search = taken ? insertSearchRowAnywhere_ : insertSearchRow_;
    search.reset();
    if (!taken) search.bindInt(1, rowid);
    search.bindTextInPlace(2, documentUuid);
    search.bindTextInPlace(3, content.title);
    search.bindTextInPlace(4, content.searchText);
    search.run();
    search.reset();

    contentRows_.write(documentUuid, content);
}
