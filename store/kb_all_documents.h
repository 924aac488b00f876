// The list of all documents of one connection, assembled from one read of
// each table it needs and kept while the file is unchanged: the window's
// start reads it, and large search results are its rows.
#pragma once

#include "store/kb_types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sqlite3;
class Stmt;
namespace kb_rows {
class RowIndex;
}

// What a read of the list of all documents also reads for the window, in
// the same state of the file: the filings and links, their documents named
// by their rows (KnowledgeBase::DocumentList); `database` the uuid that a
// link to this knowledge base names.
struct KbListFilingsAndLinks {
    std::string database;
    std::vector<std::string>& folders;
    std::vector<std::pair<uint32_t, uint32_t>>& filings;
    std::vector<char>& linked;
};

// The list of all documents of one connection, kept while neither this
// connection (its count of changed rows) nor another one (the file's data
// version) has changed the file. Never kept while this connection has a
// write transaction open, which may still roll back what the list was built
// from.
class KbAllDocuments {
public:
    // What a read of the list of all documents sees besides its rows, in the
    // same pass over the documents: whether any document is in the trash, and
    // whether any is in conflict (designs and trashed documents among them).
    struct OtherRows {
        bool trash = false;
        bool conflicts = false;
        // Whether some revision is not the head of a listed document: an older
        // version among them, or the head of one in the trash, of a design or
        // of a conflict.
        bool otherRevisions = false;
    };

    // The connection's list, made empty on first use and freed with the
    // connection.
    static KbAllDocuments& of(sqlite3* db);
    ~KbAllDocuments();
    KbAllDocuments(const KbAllDocuments&) = delete;
    KbAllDocuments& operator=(const KbAllDocuments&) = delete;

    // The rows when they are still those of the file, else null.
    const std::vector<KbDocumentInfo>* current(sqlite3* db);
    // Builds the rows; they are kept unless this connection has a write
    // transaction open, which may still roll back what they were built from.
    const std::vector<KbDocumentInfo>& fill(sqlite3* db);
    // The rows built without keeping them, for a caller that keeps its own;
    // with `extras` also their filings and links.
    std::vector<KbDocumentInfo> build(sqlite3* db, KbListFilingsAndLinks* extras = nullptr);
    // Whether the trash, or the list of conflicts, is known to be empty: the
    // last read of all documents found none, and the file has not changed
    // since. Every open reads those two lists right after that one.
    bool noTrash(sqlite3* db) { return othersKnown(db) && !others_.trash; }
    bool noConflicts(sqlite3* db) { return othersKnown(db) && !others_.conflicts; }
    bool onlyHeads(sqlite3* db) { return othersKnown(db) && !others_.otherRevisions; }

    // Position of a document in the current rows; npos when not listed.
    size_t position(std::string_view uuid);
    // Position of the document whose list row has this rowid; npos when not
    // listed.
    size_t positionOfRowid(int64_t rowid) const;

private:
    KbAllDocuments();
    // Whether what was read from `before` on holds: the file did not change
    // meanwhile, and no write transaction of this connection may still roll
    // back what it was read from.
    static bool readLasts(sqlite3* db, std::pair<int64_t, int64_t> before);
    void noteOthers(bool lasting, std::pair<int64_t, int64_t> before, OtherRows others);
    bool othersKnown(sqlite3* db) const;
    void clear();

    bool filled_ = false;
    std::pair<int64_t, int64_t> state_{-1, -1};
    std::vector<KbDocumentInfo> rows_;
    std::vector<std::pair<int64_t, uint32_t>> byRowid_;  // (rowid, position), by rowid
    std::unique_ptr<kb_rows::RowIndex> index_;           // of rows_, built when first asked
    // What the last read of all documents saw besides its rows, and for
    // which state of the file; {-1, -1}: nothing known.
    OtherRows others_;
    std::pair<int64_t, int64_t> othersState_{-1, -1};
};

// Runs work(from, to) over consecutive parts of [0, count), a long range in
// several threads: building rows is mostly allocating and first touching
// their texts, which threads do side by side.
void KbInParts(size_t count, const std::function<void(size_t, size_t)>& work);

// A text column without a copy; valid until the statement steps again. NULL
// gives a view without data.
std::string_view KbColumnView(const Stmt& s, int column);
