// The live documents of the open knowledge base as the window shows them:
// the list of all documents with the trash, the conflicts, the filings, the
// links and the responses read with it, kept across rebuilds and brought up
// to date by reading only the rows of the documents the record log names
// since the last read. The navigation's counts, the document list and the
// duplicate check all work from it instead of asking the store per item.
// No widgets: a knowledge base is all it needs. GUI thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "mainwindow/row_ids_internal.h"
#include "store/knowledge_base.h"

class LiveDocuments {
public:
    LiveDocuments();
    ~LiveDocuments();
    LiveDocuments(const LiveDocuments&) = delete;
    LiveDocuments& operator=(const LiveDocuments&) = delete;

    // What a live document is to the responses and the duplicate check.
    enum Role : unsigned char { kResponse = 1, kAnswered = 2, kDuplicate = 4 };

    // The documents whose rows were read again since a follower last took
    // its changes, or that everything was read anew.
    struct Changes {
        std::set<std::string> documents;
        bool everything = true;
    };

    // The store the next read asks; null for none (every list is empty).
    // The cache stays: reopening the same file finds out by its change mark.
    void setKnowledgeBase(KnowledgeBase* kb) { kb_ = kb; }

    // Reads the response map and, where the file changed, the documents
    // (one rebuild: the navigation and the list then share one read).
    void refresh();
    // The live documents in the lists' order, read when the cache is stale.
    const std::vector<KbDocumentInfo>& documents();
    // After another connection logged `logged` records that change no row
    // (a purge of old versions keeps every head and what it shows): when
    // they are all the log gained since the last read, what was read stays
    // and counts as read now (true); else nothing changes, and the next
    // read reads as after any change.
    bool passOver(int64_t logged);
    // The response map (response uuid → the uuid it answers) of the last refresh.
    const std::map<std::string, std::string>& responseParents() const { return parents_; }
    // The file's state when the documents were read (kNoChangeMark: not kept).
    const std::array<int64_t, 3>& mark() const { return mark_; }
    // Whether the last read took the changed rows only.
    bool lastReadIncremental() const { return incremental_; }
    // Whether all rows were read since the last call: such a read leaves
    // its working lists behind as free pages inside the heap.
    bool takeReadInFull() { return std::exchange(readInFull_, false); }

    // The documents of a view that is a part of the list of all documents
    // (all, favourites, unlinked, unfiled) as pointers into documents(),
    // valid until the next read; empty for every other view.
    std::vector<const KbDocumentInfo*> derivedView(KnowledgeBase::View view);
    std::vector<KbDocumentInfo> viewList(KnowledgeBase::View view);
    // The documents filed in the folder, and the responses below them; as
    // pointers into documents() as derivedView gives them, or copied.
    std::vector<const KbDocumentInfo*> folderView(const std::string& folderId);
    std::vector<KbDocumentInfo> folderDocuments(const std::string& folderId);
    // The live documents the duplicate check marked, in the lists' order.
    std::vector<const KbDocumentInfo*> duplicatesView();
    std::vector<KbDocumentInfo> documentsWithDuplicates();

    // Counts the reads that moved the entries of documents(). The entries a
    // read replaced stay where they were until releaseRetired, so that a
    // pointer kept from before never dangles: successorOf tells where its
    // entry went.
    uint64_t generation() const { return generation_; }
    // For an entry of documents() or of a list a read replaced since the
    // last releaseRetired: the entry of documents() that took its place,
    // or, when its document was read again or is no longer live, the old
    // entry itself, which still holds what it held (isEntry tells the two
    // apart). Null for any other pointer.
    const KbDocumentInfo* successorOf(const KbDocumentInfo* d) const;
    bool isEntry(const KbDocumentInfo* d) const { return inLive(d); }
    void releaseRetired() { retired_.clear(); }

    // Counts of every folder at once: a document counts in each folder it is
    // filed in directly, and a response also in each folder one of its live
    // ancestors is filed in directly. Indexed by folderIndex.
    struct Counts {
        size_t unread = 0;
        size_t total = 0;
    };
    std::vector<Counts> folderCounts();
    // A folder's index into folderCounts; -1 when no document is filed in it.
    int folderIndex(const std::string& folderUuid) const;
    // Whether the document answered by a response is live.
    bool liveParent(const std::string& uuid) const { return liveParents_.count(uuid) != 0; }

    // The smallest N from 1 on for which "Unbenannt N" is the title of no
    // live document and not in `taken`; the titles' numbers are kept with
    // every read, so no list is walked to find it.
    uint64_t nextUntitled(const std::set<uint64_t>& taken);
    // N of a title that is exactly "Unbenannt N"; false for any other.
    static bool untitledNumberOf(std::string_view title, uint64_t& number);

    // The documents the duplicate check marks; roles follow it.
    void setDuplicates(std::set<std::string> documents) { duplicates_ = std::move(documents); }
    // Finds the roles of the entries again where the response map or the
    // duplicates changed since; roleOf reads what it found.
    void updateRoles();
    // The roles of the document `d`: known without hashing when d is an
    // entry of documents().
    unsigned char roleOf(const KbDocumentInfo* d) const;

    // ---- row ids: the number that names a document's list row (and its
    // window) for the program's run, counting from 1 and never reused while
    // the ids are not forgotten for another knowledge base.
    // The row id of a document id (or temporary "neu:" id), made on first ask.
    int rowIdOf(std::string_view documentId);
    // The same for a document row; an entry of documents() keeps its id
    // across reads of changed rows without hashing its uuid again.
    int rowIdOf(const KbDocumentInfo& d);
    // The row id a document id has; 0 when it has none.
    int knownRowId(std::string_view documentId) const { return rowIdTable_.find(documentId); }
    // A new document's id takes the row id its window had under its
    // temporary id, so that the window and the row stay linked.
    void adoptRowId(std::string_view documentId, int rowId) { rowIdTable_.assign(documentId, rowId); }
    // Every id forgotten; the next ids are new ones.
    void forgetRowIds();
    // Every row id handed out so far is below this.
    int nextRowId() const { return nextRowId_; }

    // A follower (the list's refill, the duplicate check) takes the changes
    // read since it last took them.
    size_t follow();
    Changes takeChanges(size_t follower);
    // Marks everything changed for one follower (its own state went).
    void changeAll(size_t follower) { followers_[follower].everything = true; }
    // Whether the follower saw everything since its last take, so that its
    // changed documents are all it missed.
    bool followsCompletely(size_t follower) const { return !followers_[follower].everything; }
    const std::set<std::string>& changedFor(size_t follower) const { return followers_[follower].documents; }

private:
    friend class MainWindowTestAccess;

    // The response map as a forest: every question about a document's
    // ancestors is answered by its place in it (live_documents.cpp).
    struct ResponseForest;
    const ResponseForest& forest();

    bool update(const std::array<int64_t, 3>& now);
    void keepPlaceIfUnchanged(const std::array<int64_t, 3>& now, int64_t upTo);
    // cache_ takes the new entries; the old ones stay until releaseRetired.
    // movedTo: per old entry its index among the new ones, or -1 where it
    // was left as it was.
    void replaceEntries(std::vector<KbDocumentInfo> entries, std::vector<int> movedTo);
    // After a full read: the row ids, filings and links of the new entries.
    void index(const KnowledgeBase::DocumentList& list);
    // The entries' index is made anew at the first lookup after a read:
    // an open without responses and changes needs none.
    void indexEntries();
    size_t entryOf(std::string_view uuid) const;  // SIZE_MAX for none
    // The folders entry i is filed in, as folder indices.
    std::pair<const int*, const int*> filedIn(size_t i) const;
    // Appends a run of these folders; where it starts.
    uint32_t addRun(const std::vector<int>& folders);
    // liveLinked_ from linked_.
    void markLinks();
    void compactRuns();
    unsigned char roleOf(const std::string& uuid) const;
    int filedFolderOf(const std::string& folderUuid);
    void noteChanged(const std::set<std::string>& documents);
    void noteEverything();
    bool inLive(const KbDocumentInfo* d) const {
        return !cache_.empty() && d >= cache_.data() && d < cache_.data() + cache_.size();
    }

    KnowledgeBase* kb_ = nullptr;
    std::map<std::string, std::string> parents_;
    std::vector<KbDocumentInfo> cache_;
    bool valid_ = false;
    uint64_t generation_ = 0;
    // The lists reads replaced, oldest first; each entry's index in the
    // list after it (the next retired one, else cache_), or -1.
    struct Retired {
        std::vector<KbDocumentInfo> entries;
        std::vector<int> movedTo;
    };
    std::vector<Retired> retired_;
    // The file's state when cache_, the filings and linked_ were read (-1s: not
    // kept): a read reads them anew only when it changed.
    std::array<int64_t, 3> mark_{-1, -1, -1};
    // The record log's position taken before they were read, and the
    // identity they were read for: after a change, the rows of the documents
    // whose records were logged since are read again instead of all rows.
    int64_t seq_ = -1;
    std::string readFor_;
    bool incremental_ = false;
    bool readInFull_ = false;
    // The trash and the conflicts, read and kept up to date with cache_.
    std::vector<KbDocumentInfo> trash_;
    std::vector<KbDocumentInfo> conflicts_;
    // Per entry of cache_: its roles, and the response map and duplicates
    // they were found for. Kept across reads (the merge carries them) while
    // those stay.
    std::vector<unsigned char> roles_;
    std::map<std::string, std::string> rolesParents_;
    std::set<std::string> rolesAnswered_;
    std::set<std::string> rolesDuplicates_;
    std::set<std::string> duplicates_;
    // The folders each live document is filed in, and the documents that
    // take part in a link. A folder is named by its index in filedFolders_:
    // counting 100k rows then touches no folder uuid.
    std::vector<std::string> filedFolders_;
    std::unordered_map<std::string, int> filedFolderIndex_;
    // The documents a link names, sorted, once a change has read them
    // (linkedKnown_); a full read marks the entries without them.
    std::vector<std::string> linked_;
    bool linkedKnown_ = false;
    // The entries' folders, one run per filed entry: its count, then its
    // folders. An entry's run stays put while the entry is kept; a full
    // read, or a read after which most runs are of entries gone, makes them
    // anew.
    std::vector<int> filedRuns_;
    static constexpr uint32_t kNotFiled = UINT32_MAX;
    // The entries of cache_ found by uuid: open addressing, each slot an
    // entry's index + 1 (0: free). Made anew after every read, so that the
    // filings, the links and the roles find their entries by looking up
    // their own few uuids instead of every entry's; empty until then.
    mutable std::vector<uint32_t> entrySlots_;
    // The documents answered by a response that are live: every walk up a
    // response chain asks only about these.
    std::unordered_set<std::string> liveParents_;
    // Per entry of cache_: where its run of folders starts in filedRuns_
    // (kNotFiled for none) and whether a link names it.
    std::vector<uint32_t> liveFiled_;
    std::vector<char> liveLinked_;
    // Per entry of cache_: its row id once asked for, 0 before.
    std::vector<int> rowIds_;
    RowIdTable rowIdTable_;
    int nextRowId_ = 1;
    std::vector<Changes> followers_;
    // How many live documents are titled "Unbenannt N", by N.
    std::map<uint64_t, size_t> untitled_;
    // Made from parents_ when first asked for after a refresh.
    std::unique_ptr<ResponseForest> forest_;
};
