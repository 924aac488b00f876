// The derived rows of one document or of the documents one import batch
// touched (see kb_derived_batch.cpp).
#pragma once

#include "kbd/kbd.h"
#include "store/stmt.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class KnowledgeBase;

// What a document's shown content gives its derived rows, drawn out of the
// content before they are written: on an import's threads, so that the one
// writer neither walks the content nor frees it. Tags hold each path once.
struct KbDerivedContent {
    struct Field {
        std::string name, key, type;  // key: KbdFieldKey of the name
    };
    struct FieldValue {
        size_t field = 0;  // in `fields`
        int64_t position = 0;
        bool isNumber = false;
        double number = 0;
        std::string text;  // KbdFieldValueText of a value that is no number
    };
    std::string title;
    std::string searchText;
    std::vector<std::string> tags;
    std::vector<std::pair<std::string, std::string>> links;  // (database, document)
    std::vector<Field> fields;
    std::vector<FieldValue> values;
};

// `searchText` is the content's KbSearchText, made by the caller.
KbDerivedContent KbDeriveContent(const KbdDocument& content, std::string searchText);
KbDerivedContent KbDeriveContent(const KbdDocument& content);

// Writes the tags, links and field values of one document (kb_derived.cpp).
class KbContentRows {
public:
    explicit KbContentRows(sqlite3* db);
    void write(const std::string& documentUuid, const KbDerivedContent& content);  // throws

private:
    sqlite3* db_;
    Stmt insertTag_, insertLink_, insertField_;
};

// Lives inside a write transaction, for one document (updateIndexes) or an
// import's batch; keep() hands it the content a revision of the batch was
// read into, used when that revision is still the document's head with its
// body at update time.
class KbDerivedBatch {
public:
    explicit KbDerivedBatch(KnowledgeBase& kb);  // throws
    KbDerivedBatch(const KbDerivedBatch&) = delete;
    KbDerivedBatch& operator=(const KbDerivedBatch&) = delete;

    // The content `revisionUuid`'s body of `bodyBytes` bytes reads as, or
    // what it gives the derived rows; it replaces what was kept for the
    // document. Large bodies are not kept, nor any beyond a bound for the
    // whole batch: they are read again.
    void keep(const std::string& documentUuid, const std::string& revisionUuid, KbdDocument&& content,
              size_t bodyBytes);
    void keep(const std::string& documentUuid, const std::string& revisionUuid, KbDerivedContent&& content,
              size_t bodyBytes);
    // The document's heads, list row, tags, links, search row and field
    // values from its revisions as stored. Throws.
    void update(const std::string& documentUuid);
    // The same with the document's heads as headsOf gives them now.
    void update(const std::string& documentUuid, const std::vector<std::string>& heads);
    // The rows of a document that has no list row yet and whose one head,
    // just stored with a body by `author` at `changed` and no parents, reads
    // as `content` with KbSearchText `searchText` (both made ahead, off the
    // writer): neither old rows are dropped nor the head read back. A
    // document without a list row has no derived rows (they are written and
    // dropped together); one that has a list row is updated as usual. Throws.
    void insertFirst(const std::string& documentUuid, const std::string& head, const std::string& author,
                     const std::string& changed, KbdDocument&& content, const std::string& searchText);
    // The same with what the content gives, drawn out ahead.
    void insertFirst(const std::string& documentUuid, const std::string& head, const std::string& author,
                     const std::string& changed, KbDerivedContent&& content);
    // Removes the document's derived rows (a search row that cannot be
    // found by its list row asks for the index to be rebuilt). Throws.
    void drop(const std::string& documentUuid);

    // A read document takes a few times the bytes of its text: these keep
    // what a batch holds beside its records small (a pass may carry 64 MiB).
    static constexpr size_t kMaxKeptBody = 64 * 1024;
    static constexpr size_t kMaxKeptBytes = 4 * 1024 * 1024;

private:
    struct Kept {
        std::string revision;
        KbDerivedContent content;
        size_t bytes = 0;
    };
    // What the document shows gives: its head's last content read as KBD,
    // an unreadable or missing body an empty document. Of a tombstone only
    // the title counts.
    KbDerivedContent shownContent(const std::string& documentUuid, const std::string& head, bool tombstone);
    int64_t dropRows(const std::string& documentUuid);  // the list row's rowid, 0 for none
    // The list row (at `rowid`, or above every row for 0), search row and
    // content rows of a document whose heads are in place.
    void writeRows(const std::string& documentUuid, int64_t rowid, const std::string& head, bool conflict,
                   const std::string& author, const std::string& changed, bool tombstone,
                   const KbDerivedContent& content);
    static bool step(Stmt& s);

    KnowledgeBase& kb_;
    sqlite3* db_;
    std::map<std::string, Kept> kept_;  // by document
    size_t keptBytes_ = 0;
    Stmt listRow_, dropSearchRow_, dropSearchRows_, dropDocument_, dropHeads_, dropLinks_, dropTags_, dropFields_;
    Stmt insertHead_, headRow_, hasBody_, body_, topListRowid_, topSearchRowid_, insertDocument_, searchRowTaken_,
        insertSearchRow_, insertSearchRowAnywhere_;
    KbContentRows contentRows_;
};
