// A long run of writes into a knowledge base that counts only once it is
// finished, as a file an import builds under a name of its own.
#pragma once

#include "store/kb_types.h"

#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class KnowledgeBase;

// A folder a run is about to make: its uuid, its parent's (empty at the top)
// and its name.
struct KbNewFolder {
    std::string uuid, parent, name;
};

// Single commits need not reach the disk while the run lasts: the connection
// writes with synchronous off, a larger page cache and a rollback journal
// instead of the write-ahead log (WAL again at finish), and the writes go in
// one transaction (a write's own transaction becomes a savepoint of it),
// counted in batches; the indexes it may defer are made once at the end.
// finish makes the whole file durable at once. A run that ends without
// finish rolls everything back and restores synchronous; the caller throws
// the file away. The knowledge base must outlive the object until finish.
class KbBulkWrite {
public:
    // Turns synchronous off. Throws.
    explicit KbBulkWrite(KnowledgeBase& kb);
    ~KbBulkWrite();
    KbBulkWrite(const KbBulkWrite&) = delete;
    KbBulkWrite& operator=(const KbBulkWrite&) = delete;

    // Opens the run's transaction; a batch ends after every `perBatch` calls
    // of written. Throws.
    void beginBatches(int perBatch);
    // Inside the open transaction: drops the secondary indexes that enforce
    // nothing and through which the writes of new documents and folders
    // (importDocuments, importDocument, createFolder) never look a row up,
    // where their tables are still empty; finish makes them again, the same
    // statements in the same places of the schema. Keyed by random uuids,
    // they cost the run inserts at random places for every document, where
    // making them at the end sorts each once. A run that writes anything
    // else must not call it. Throws.
    void deferIndexes();
    // One unit of work is in the open batch. Throws.
    void written();
    // A folder as KnowledgeBase::createFolder makes it (the same checks,
    // messages and record) and its row, inside the open batch, with the
    // names of its siblings held here instead of looked up: thousands of
    // folders cost each the same. The run must be the only writer of
    // folders; the rows it writes are then those the whole derivation gives.
    // The folder gets `uuid`, one no record names yet, or a new one when
    // empty. The new folder's uuid; throws with the store's reason.
    std::string createFolder(const std::string& name, const std::string& parent, const std::string& uuid = {});
    // The records createFolder makes for these folders (each with a uuid no
    // record names yet), signed on all cores. Reads nothing of the file and
    // nothing of the run: any thread may make them while the run writes.
    // A record whose signature failed is left unsigned. Throws only when
    // memory runs out.
    static std::vector<KbRecordData> folderRecords(const KnowledgeBase& kb, const std::vector<KbNewFolder>& folders);
    // Records from folderRecords for the folders createFolder is about to be
    // asked for: it then stores the one made for its uuid, parent and name
    // instead of making one. Those of an earlier call not asked for go.
    void prepareFolders(std::vector<KbRecordData> records);
    // Commits the run, turns synchronous back on and moves everything from
    // the write-ahead log into the file itself. Throws.
    void finish();

private:
    void restoreCache();
    void restoreSchemaOrder();

    KnowledgeBase* kb_;
    int cachePages_ = 0;         // the connection's own, restored at the end
    int autocheckpoint_ = 0;     // the same
    bool journalAside_ = false;  // WAL again at the end
    int perBatch_ = 0;
    long long count_ = 0;
    bool inBatch_ = false;
    bool finished_ = false;
    // The live folders (read when the first folder is made) and the names
    // under each parent, lower-cased as SQLite's lower does.
    bool foldersRead_ = false;
    bool profileEnsured_ = false;  // the identity's profile is in the file: once per run
    struct PairHash {
        size_t operator()(const std::pair<std::string, std::string>& p) const {
            return std::hash<std::string>()(p.first) * 31 + std::hash<std::string>()(p.second);
        }
    };
    std::unordered_set<std::string> folders_;
    std::unordered_set<std::pair<std::string, std::string>, PairHash> siblingNames_;
    std::unordered_map<std::string, KbRecordData> prepared_;  // by folder uuid
    // An index dropped by deferIndexes: its statement as the schema holds
    // it, and its row there (the schema lists its objects by row).
    struct DeferredIndex {
        std::string name, sql;
        int64_t schemaRow = 0;
    };
    std::vector<DeferredIndex> deferred_;
};
