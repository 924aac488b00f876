// KnowledgeBase: one open knowledge-base file with its identity and keys, and
// every operation of the store.
//
// Conventions of the whole class: public operations that can fail return bool
// (open and create an owning pointer) with a German reason in `err`; inside,
// failures throw std::runtime_error and are caught once per public operation,
// while the Transaction guard rolls back. Members documented "throws" run
// inside the caller's transaction and let failures through.
//
// Every operation that writes records follows one pattern inside one write
// transaction: requireWritable, ensureProfile, the record rows (each signed
// and logged by writeRecord), then the derived tables.
//
// A KnowledgeBase has no lock: it is used by one thread at a time. Several
// connections to one file work side by side through WAL and a busy time-out.
#pragma once

#include "core/identity.h"
#include "kbd/kbd.h"
#include "store/kb_types.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Only the store's own files see SQLite and the statement wrapper.
struct sqlite3;
class Stmt;
class Transaction;
class KbLogCopier;
struct KbFieldValueTable;

class KnowledgeBase {
public:
    // The built-in document lists; values as stored and passed.
    enum class View : int { All = 0, Trash = 1, Conflicts = 2, Favorites = 3, Unlinked = 4, Unfiled = 5, Designs = 6 };

    // What a copy made by copyAsNew gets.
    enum class Encryption : int { Keep = 0, Plain = 1, Encrypted = 2 };

    // What probe reads from a file without opening it for work.
    struct Probe {
        std::string path;
        std::string name;
        std::string databaseUuid;
        std::string replicaUuid;
        int schemaVersion = 0;  // raw user_version, 0 when unread
        bool netReplication = false;
        bool encrypted = false;
    };

    // How to read a plain blob of an encrypted document that is stored only sealed.
    struct SealedBlob {
        std::string sealedBlob;      // id of the stored sealed copy
        std::string contentKey;      // 32 bytes
        std::string associatedData;  // document uuid "|" plain blob id
    };

    // One planned re-seal of an encrypted document for a new identity.
    struct Reseal {
        std::string documentUuid;
        std::string revision;  // the head to build on
        bool deleted = false;  // that head is a tombstone
        KbdDocument document;  // opened, with the new recipient list
    };

    // The outcome of moving a knowledge base to another identity.
    struct SwitchReport {
        int resealed = 0;
        int unreadable = 0;
    };

    ~KnowledgeBase();
    KnowledgeBase(const KnowledgeBase&) = delete;
    KnowledgeBase& operator=(const KnowledgeBase&) = delete;

    // ---- Creating, probing, opening (kb_open.cpp) ----
    static std::unique_ptr<KnowledgeBase> open(const std::string& path, const Identity& identity, std::string& err);
    static std::unique_ptr<KnowledgeBase> create(const std::string& path, const std::string& name,
                                                 const Identity& identity, std::string& err,
                                                 const std::string& databaseUuid = std::string(), bool encrypt = false);
    static bool probe(const std::string& path, Probe& out, std::string& err);
    // Writes the file's write-ahead log back into it and empties the log
    // (TRUNCATE), so that the file alone holds every record: before it is
    // moved away from its side files.
    static bool checkpointFile(const std::string& path, std::string& err);
    // Writes what the write-ahead log holds back into the file through this
    // connection, waiting for nobody (PASSIVE): frames a reader still needs
    // stay in the log for a later call. `complete`: the file alone now holds
    // every committed change.
    bool checkpointLog(bool& complete, std::string& err);
    static bool isEncryptedFile(const std::string& path);
    static void rememberKey(const Identity& identity);
    static bool validName(const std::string& name, std::string& err);
    bool reload(std::string& err);
    bool setIdentity(const Identity& identity, std::string& err);
    std::string designSignature();
    // What changes whenever the file's content may have changed: a number
    // naming this connection for its life, the file's data version (changes
    // through other connections) and the count of rows this connection
    // changed. Equal marks mean unchanged content; kNoChangeMark when it
    // cannot be told.
    static constexpr std::array<int64_t, 3> kNoChangeMark{-1, -1, -1};
    std::array<int64_t, 3> changeMark();
    // No transaction open on this connection: what is read now cannot be
    // rolled back later.
    bool outsideTransaction() const;
    // The first failure since the file was opened that showed it damaged
    // (pages that do not read, no database, an I/O error), as a German text
    // with the file's name; empty while none was met. The queries that answer
    // a failure with an empty list leave it here, so that a caller can tell
    // an empty list from a damaged file.
    std::string damage() const;

    // ---- Whole-file encryption and copies (kb_encryption.cpp) ----
    bool setEncrypted(bool on, std::string& err);
    bool rekey(const Identity& identity, std::string& err);
    static bool copyFile(const std::string& source, const std::string& target, std::string& err);
    static bool copyAsNew(const std::string& source, const std::string& target, const std::string& name,
                          const Identity& identity, std::string& err, Encryption encryption = Encryption::Keep);

    // ---- Maintenance (kb_maintenance.cpp) ----
    bool stats(KbStats& out, std::string& err);
    bool cleanup(const std::set<std::string>& keep, KbCleanupResult& out, std::string& err);
    void compact();
    bool purgeDocuments(const std::vector<std::string>& documents, int& purged, std::string& err);
    bool purgeOldRevisions(int& documents, int& revisions, std::string& err);
    bool purgeOldOnce(int& documents, int& revisions, std::string& err);
    // Whether the one-time purge of old versions has run on this file.
    bool oldVersionsPurged();
    // What purgeOldOnce does, for a connection of its own on a thread of its
    // own: the documents in steps of a transaction each (about a second),
    // so that the writes of another connection wait for one step at most. `step` hears after each how many of the
    // documents with more than one version are done, and of them how many had old versions that went; `stop` is asked
    // between steps and inside the long statements of the end (the search index, the compaction): true ends the run
    // there, what was committed stays, and the next call goes on with the rest. With nothing to purge it writes nothing
    // (the file is not marked, and the next call looks again). The counts tell what was committed; false with the
    // reason ("abgebrochen" when stopped).
    struct PurgeSteps {
        std::function<bool()> stop;
        std::function<void(int done, int total, int purged)> step;
        // After each step: the records it logged, and whether one of them is
        // of a kind that changes what a list shows (the identity's profile,
        // written when the file had none); the purge records and the
        // revisions logged again change no row.
        std::function<void(int64_t logged, bool showsInLists)> logged;
    };
    bool purgeOldOnceInSteps(int& documents, int& revisions, std::string& err, const PurgeSteps& steps);
    // Deletes those of the blobs that no revision uses and keepBlob keeps not.
    bool deleteUnusedBlobs(const std::vector<std::string>& blobIds, std::string& err);

    // ---- Identities (kb_identities.cpp) ----
    bool announceIdentity(std::string& err);
    bool profileKey(const std::string& identityUuid, std::string& publicKey, KbSignatureInfo& info);
    std::string latestIdentity(const std::string& identityUuid);
    bool switchIdentity(const Identity& newIdentity, const IdentitySuccession& succession, SwitchReport& report,
                        std::string& err);
    bool adoptPredecessors(const Identity& identity, SwitchReport& report, std::string& err);
    void forgetLiftedBlocks();
    bool netReplication();
    bool setNetReplication(bool allowed, std::string& err);
    bool renewReplicaUuid(std::string& err);

    // ---- Records (kb_records.cpp) ----
    bool exportRecord(const std::string& kind, const std::string& recordUuid, KbRecordData& out, std::string& err);

    // ---- Record log and partners (kb_log.cpp) ----
    std::vector<KbLogEntry> logEntries(int64_t since);  // empty also on failure
    // The same, telling a failure (false with the reason) from an empty tail.
    bool logEntries(int64_t since, std::vector<KbLogEntry>& out, std::string& err);
    // At most `limit` entries after `since` (a page of the same list), and
    // how many entries there are after `since`: a reader of a long log holds
    // one page at a time.
    bool logEntries(int64_t since, int64_t limit, std::vector<KbLogEntry>& out, std::string& err);
    bool logCount(int64_t since, int64_t& count, std::string& err);
    bool logEntryAt(int64_t seq, KbLogEntry& out);
    bool hasRecord(const std::string& kind, const std::string& recordUuid);   // throws
    bool isRejected(const std::string& kind, const std::string& recordUuid);  // throws
    // For each entry whether hasRecord or isRejected holds: many entries in
    // a statement or two. Throws.
    std::vector<bool> knownRecords(const std::vector<KbLogEntry>& entries);
    bool isPurged(const std::string& documentUuid);  // throws
    std::vector<KbPartner> partners();
    bool partner(const std::string& replicaUuid, KbPartner& out);
    bool savePartner(const KbPartner& partner, std::string& err);

    // ---- Validation and verification (kb_verify.cpp, kb_validate.cpp) ----
    KbSignatureInfo verifyRecord(const std::string& kind, const std::string& recordUuid);

    // ---- Record import (kb_import.cpp) ----
    // One batch in one transaction. Faulty records are rejected for good;
    // what may work on a later run (a blob not fetched or not stored, a
    // missing parent) fails the batch: nothing stored, cursor kept, stats
    // unchanged. fetchBlob gets an existing empty file (mode 0600, in a
    // private folder) to write the blob into, and may be empty. A batch
    // that is not `durable` need not reach the disk with its commit (a crash
    // may lose it, with the cursor it moved): a pull's passes before its
    // last, whose commit then syncs them all. With `unknown` the caller has
    // found none of the records stored or refused here, inside the write
    // transaction the batch goes into: they are not looked up again.
    bool importRecords(const KbPartner& partner, const std::vector<KbRecordData>& records, const KbLogEntry& last,
                       const std::function<bool(const std::string&, const std::string&, std::string&)>& fetchBlob,
                       KbImportStats& stats, std::string& err, bool durable = true, bool unknown = false);

    // ---- Blobs (kb_blobs.cpp) ----
    bool hasBlob(const std::string& blobId);      // throws
    int64_t blobSize(const std::string& blobId);  // throws; -1 when absent
    bool addBlob(const std::string& bytes, std::string& blobIdOut, std::string& err);
    bool addBlobFromFile(const std::string& path, std::string& blobIdOut, std::string& err);
    bool readBlob(const std::string& blobId, std::string& bytesOut, std::string& err);
    // Written through a sibling file made exclusively (mode 0600 with
    // ownerOnly) and renamed over `path` once complete.
    bool exportBlob(const std::string& blobId, const std::string& path, std::string& err, bool ownerOnly = false);

    // ---- Documents and revisions (kb_documents.cpp) ----
    bool createDocument(const KbdDocument& document, std::string& uuid, std::string& err);
    bool importDocument(const std::string& uuid, const KbdDocument& document, const std::string& createdAt,
                        std::string& err);
    bool saveDocument(const std::string& baseRevision, const KbdDocument& document, std::string& revision,
                      std::string& err);
    bool deleteDocument(const std::string& revision, std::string& err);
    bool restoreDocument(const std::string& documentUuid, std::string& err);
    bool loadDocument(const std::string& documentUuid, KbdDocument& document, KbDocumentInfo& info, std::string& err);
    bool loadRevision(const std::string& revision, KbdDocument& document, KbRevisionInfo& info, std::string& err);
    std::string documentCreatedAt(const std::string& documentUuid);
    std::vector<std::string> heads(const std::string& documentUuid);  // empty on error

    // ---- Importing many documents (kb_import_documents.cpp) ----
    // What importDocument takes, for one document of a run.
    struct ImportedDocument {
        std::string uuid;
        KbdDocument document;
        std::string createdAt;
        // The folders to file it in once it is stored, in order, as
        // addToFolder files it.
        std::vector<std::string> folders = {};
    };
    // importDocument for each document in order, with the same records, rows
    // and reasons, then addToFolder for each of its folders; the revisions,
    // read marks and filings are built and signed on all cores ahead of the
    // one writer. `filing(i, k)`, when given, runs right before document i is
    // filed in its folder k (the caller may make that folder then; what it
    // throws passes through); a folder that is not live then refuses the
    // document with addToFolder's reason, the document itself stored.
    // Alone, each document is stored in a transaction of its own. Inside a
    // batch the caller began, the documents take no savepoint each: a refusal
    // still leaves nothing of the refused document, but after a failure of
    // the file itself (an SQLite error) the caller must roll its batch back. `stored(i)` runs on this thread right
    // after document i is stored, before the next one; what it throws passes
    // through. On a refusal: false, `failed` the index of the refused
    // document, err importDocument's reason for it; the documents before it
    // stay stored.
    bool importDocuments(const std::vector<ImportedDocument>& documents, const std::function<void(size_t)>& stored,
                         size_t& failed, std::string& err, const std::function<void(size_t, size_t)>& filing = {});

    // ---- Conflicts (kb_conflicts.cpp) ----
    bool conflictVersions(const std::string& documentUuid, std::vector<KbConflictVersion>& versions, std::string& err);
    bool resolveConflict(const std::string& documentUuid, const KbdDocument* content,
                         const std::vector<std::string>& seenHeads, std::string& err);
    int64_t conflictCount();

    // ---- Responses (kb_responses.cpp) ----
    std::map<std::string, std::string> responseParents();
    std::vector<std::string> responsesOf(const std::string& documentUuid);
    std::vector<std::string> trashedResponsesOf(const std::string& documentUuid, bool sameTimeOrLater);

    // ---- Per-document encryption (kb_sealing.cpp) ----
    bool openBody(const std::string& documentUuid, const std::string& body, KbdDocument& document, std::string& err);
    std::string contentKeyOf(const std::string& documentUuid, const nlohmann::json& encrypted);
    std::vector<Reseal> resealPlan(const std::set<std::string>& oldIdentities, const std::string& newIdentity,
                                   int& unreadable);

    // ---- Folders (kb_folders.cpp) ----
    bool createFolder(const std::string& name, const std::string& parent, std::string& uuid, std::string& err);
    bool renameFolder(const std::string& folder, const std::string& name, std::string& err);
    bool moveFolder(const std::string& folder, const std::string& newParent, std::string& err);
    bool deleteFolder(const std::string& folder, std::string& err);
    bool addToFolder(const std::string& folder, const std::string& document, std::string& err);
    bool removeFromFolder(const std::string& folder, const std::string& document, std::string& err);
    std::vector<KbFolder> folders();
    std::vector<std::string> foldersOf(const std::string& document);

    // ---- Field values for views (kb_view_values.cpp) ----
    // Every stored field value of every document, numbers and times as
    // texts, and "$created" (type "datetime") of every live document. On
    // false, what was read before the failure.
    bool allFieldValues(KbFieldValueTable& out);
    // The same by document uuid and field key, for callers that look at a few.
    bool allFieldValues(std::map<std::string, std::map<std::string, KbFieldTexts>>& out);
    // allFieldValues of these documents only (those of them that have values
    // or are live), to put in place of what an earlier read gave for them.
    bool fieldValuesOf(const std::set<std::string>& uuids, KbFieldValueTable& out);

    // ---- Derived indexes (kb_derived.cpp) ----
    bool rebuildIndexes(std::string& err);
    void updateSearchIndex();
    bool formFieldValues(const std::vector<std::string>& forms,
                         std::map<std::string, std::map<std::string, std::string>>& values,
                         std::map<std::string, std::string>& created);
    // formFieldValues for only these documents: those of them that are of
    // the forms now, with the same texts and creation keys.
    bool formFieldValuesOf(const std::vector<std::string>& forms, const std::set<std::string>& uuids,
                           std::map<std::string, std::map<std::string, std::string>>& values,
                           std::map<std::string, std::string>& created);
    std::vector<std::string> fieldValueTexts(const std::string& name);
    // What the rules of one field must see of the documents of the forms,
    // as formFieldValues gives them, without reading every one of them (a
    // save of a form with many documents): the documents other than `own`
    // whose first values of the per fields (keys) read as the texts of
    // `per` and, with `holding`, whose field reads exactly so; without
    // `holding`, those that decide the field's next sequence number (every
    // value stored as text, and the largest number). Empty on failure.
    bool formGroupValues(const std::vector<std::string>& forms, const std::string& field,
                         const std::map<std::string, std::string>& per, const std::string* holding,
                         const std::string& own, std::map<std::string, std::map<std::string, std::string>>& values);

    // ---- Document lists and search (kb_lists.cpp) ----
    std::vector<KbDocumentInfo> documents(View view);
    std::vector<KbDocumentInfo> search(const std::string& text);
    // The uuids of the documents search(text) lists, each once, in no order,
    // without their rows and packed in one text: for a caller that holds the
    // rows already. Never builds the kept list of all documents, which a
    // broad search would otherwise pay for in time and memory.
    KbIdList searchIdList(const std::string& text);
    // The rowids (KbDocumentInfo::rowid) of the documents search(text)
    // lists, ascending: for a caller that holds their rows as read from the
    // file in its present state (a rowid may name another document after
    // the file changed). Asks the full-text index for rowids alone, for a
    // broad word in parts on several connections at once.
    std::vector<int64_t> searchRowids(const std::string& text);
    std::vector<KbDocumentInfo> documentsInFolder(const std::string& folder);
    std::vector<KbDocumentInfo> documentsWithTag(const std::vector<std::string>& path);
    std::vector<KbDocumentInfo> backlinks(const std::string& documentUuid);
    std::vector<std::vector<std::string>> tags();
    // Whole-table reads for lists that are derived from the list of all
    // documents (kb_list_ids.cpp): every filing as (folder, document), and
    // the documents a link of this knowledge base leaves from or points to,
    // sorted and each once. Empty on failure, like the lists above.
    std::vector<std::pair<std::string, std::string>> folderFilings();
    std::vector<std::string> linkedDocuments();
    // The list of all documents as documents(View::All) gives it with, read
    // in the same state of the file, what the window counts from it: the
    // filings as folderFilings gives them, of the listed documents only, as
    // (row, place in `folders`), where `folders` holds every folder a
    // document is filed in, in the order first filed; and per row whether
    // linkedDocuments names its document. No uuid of a filing or a link is
    // copied. Empty on failure.
    struct DocumentList {
        std::vector<KbDocumentInfo> rows;
        std::vector<std::string> folders;
        std::vector<std::pair<uint32_t, uint32_t>> filings;
        std::vector<char> linked;
    };
    DocumentList documentList();
    // True when the last read of all documents found every revision the
    // head of a listed document and the file has not changed since: no
    // document has an older version to purge. False when not known, and
    // while a purge stopped half-way has its end still to do.
    bool knownWithoutOldVersions();
    // documents(View::Designs), found through the index of field values
    // instead of a look at every document.
    std::vector<KbDocumentInfo> designDocuments();
    // Keeping the list of all documents up to date (kb_list_changes.cpp):
    // the newest position of the record log (-1 on failure); the documents
    // whose rows or filings may have changed through the records logged
    // after `since`, with `upTo` the newest position read, false when the
    // log cannot tell (a kind that changes many rows or filings, a record
    // that names no document any more) and everything must be read; for
    // some documents their rows of documents(View::All) in list order, their
    // rows of documents(View::Trash) or (View::Conflicts) in list order
    // (other views: false) and their filings as folderFilings gives them
    // (each false on failure); and the lists' order.
    int64_t logPosition();
    bool listChanges(int64_t since, int64_t& upTo, std::set<std::string>& documents);
    bool documentRows(const std::set<std::string>& uuids, std::vector<KbDocumentInfo>& out);
    bool viewRows(View view, const std::set<std::string>& uuids, std::vector<KbDocumentInfo>& out);
    bool filingsOf(const std::set<std::string>& uuids, std::vector<std::pair<std::string, std::string>>& out);
    static bool listsBefore(const KbDocumentInfo& a, const KbDocumentInfo& b);

    // ---- Names, personal marks, encryption keys (kb_names.cpp) ----
    bool setName(const std::string& name, std::string& err);
    std::string latestName();
    bool setFavorite(const std::string& documentUuid, bool favorite, std::string& err);
    bool markRead(const std::vector<std::string>& documentUuids, bool read, std::string& err);
    std::vector<KbEncryptionKey> encryptionKeys();

    // ---- State ----
    bool encrypted = false;                            // encrypted as a whole
    bool onlyCurrent = true;                           // store only current revisions (purge old ones)
    std::function<bool(const std::string&)> keepBlob;  // asked before an unreferenced blob goes
    std::string path;
    std::string databaseUuid;
    std::string replicaUuid;
    std::string name;
    Identity identity;

private:
    // The inside: the store's own files reach the connection through
    // KbConnection and the internal steps through KbInternalSteps
    // (kb_internal.h), a reader takes a snapshot through ReadTransaction, and
    // tests use KnowledgeBaseTestAccess (tests/store/kb_test_access.h).
    friend sqlite3* KbConnection(KnowledgeBase& kb);
    friend struct KbInternalSteps;
    friend class ReadTransaction;
    friend class KnowledgeBaseTestAccess;

    // formFieldValues and formFieldValuesOf: every document of the forms,
    // or only those of `uuids` when it is given.
    bool readFormFieldValues(const std::vector<std::string>& forms, const std::set<std::string>* uuids,
                             std::map<std::string, std::map<std::string, std::string>>& values,
                             std::map<std::string, std::string>& created);
    // allFieldValues and fieldValuesOf: `only` is a JSON list of uuids, or
    // null for every document.
    bool readFieldValues(const std::string* only, KbFieldValueTable& out);

    sqlite3* db = nullptr;                          // owned; closed by the destructor
    std::string databaseKey;                        // the raw key of an encrypted file; wiped by the destructor
    std::map<std::string, SealedBlob> sealedBlobs;  // by plain blob id

    KnowledgeBase(sqlite3* db, const std::string& path, const Identity& identity);

    // ---- Internal queries and rebuilds: they run inside the caller's
    // transaction and throw. The store's helpers reach them through
    // KbInternalSteps (the rebuild of every derived row and the bulk-write
    // run directly), tests through KnowledgeBaseTestAccess. ----
    friend void KbRebuildAllIndexes(KnowledgeBase& kb);
    friend class KbBulkWrite;
    void loadMetadata();
    std::vector<std::string> headsOf(const std::string& documentUuid);  // newest first
    std::string lastContentRevision(const std::string& revision);
    void rebuildFolders();
    // The filings rows of the (folder, document) pairs these filings and
    // removals name, as rebuildFolders would give them; right when the
    // folder tree itself did not change. Entries not stored are passed over.
    void refreshFilings(const std::set<std::string>& entryUuids);
    void updateIndexes(const std::string& documentUuid);
    std::vector<KbDocumentInfo> queryDocuments(const std::string& condition,
                                               const std::vector<std::string>& parameters);
    void insertMark(const std::string& documentUuid, const char* kind, const std::string& value);
    // insertMark in two steps, for a mark signed elsewhere: the record,
    // unsigned; and the signed record stored and applied.
    KbRecordData ownMarkRecord(const std::string& documentUuid, const char* kind, const std::string& value);
    void storeOwnMark(const KbRecordData& record);
    void rebuildPersonal();
    // The same for these documents only; right when their marks changed and
    // the user's identities did not.
    void rebuildPersonal(const std::set<std::string>& documentUuids);
    std::vector<Identity> predecessors;  // only during adoptPredecessors

    // Whether a received record may be stored (kb_validate.cpp), and a
    // revision's stored body; both let SQLite failures through.
    bool validateRecord(const KbRecordData& record, std::string& reason);
    bool revisionBody(const std::string& revision, std::string& body, std::string& documentUuid, bool& deleted);

    // ---- Statements (kb_statement.cpp) ----
    // Runs one or more statements; throws "SQLite: " + message.
    void exec(const char* sql);
    bool hasTable(const char* name);
    // Exact, case-sensitive column name. Only the store's own table names are passed.
    bool hasColumn(const char* table, const char* column);

    // ---- Internal steps: the connection set-up, and the record and row
    // writers that run inside the caller's transaction ----
    // Busy time-out and the pragmas of every connection. Throws "PRAGMA" errors.
    static void applyConnectionPragmas(sqlite3* db);
    // The tables, indexes and marks of a new file (inside create's transaction). Throws.
    void createSchema();
    // The column upgrade and the conversion of the old logs. Throws.
    void upgradeTables();
    // user_version and metadata schema_version to the current version. Throws.
    void setSchemaVersion();
    // Brings a file of schema 1 to 9 to the current schema (open only). Throws.
    void upgradeCascade(int version);
    // Throws "Nur lesbar: …" unless the identity is unlocked.
    void requireWritable();
    // The connection with the key attempts; null with the reason in err.
    // `identity` may be null; `givenKey` non-empty skips the attempts.
    static sqlite3* openWithKeys(const std::string& path, int flags, const Identity* identity,
                                 const std::string& givenKey, bool& encrypted, std::string& keyUsed, std::string& err);
    void makeIndependent(const std::string& name);                                                   // throws
    void removeDocumentRecords(const std::string& document);                                         // throws
    void logRecord(const char* kind, const std::string& recordUuid);                                 // throws
    void rejectRecord(const KbRecordData& record, const std::string& reason, KbImportStats& stats);  // throws
    void discardRecord(const KbRecordData& record, KbImportStats& stats);                            // throws
    bool belongsToPurged(const KbRecordData& record);                                                // throws
    void insertRecordRow(const KbRecordData& record);                                                // throws
    bool mergeIdentical(const std::string& documentUuid);                                            // throws
    std::string storeBlobFromFile(const std::string& path);                                          // throws
    std::string lastContent(const std::string& revision);                                            // throws
    // The single revision writer; a null document writes a tombstone, an empty
    // time means now. Throws.
    std::string insertRevision(const std::string& documentUuid, const std::vector<std::string>& parents,
                               const KbdDocument* document, const std::string& createdAt);
    std::string sealDocument(const std::string& documentUuid, const std::vector<std::string>& parents,
                             const KbdDocument& document, std::vector<std::string>& resources);  // throws
    int applyReseal(const std::vector<Reseal>& plan);                                            // throws

    bool folderExists(const std::string& folder);                                                       // throws
    void checkFolderName(const std::string& name, const std::string& parent, const std::string& self);  // throws
    // The rules of checkFolderName that need no other folder. Throws.
    static void checkFolderNameRules(const std::string& name);
    // The new revision's uuid.
    std::string insertFolderRevision(const std::string& folder, const std::string& parent, const std::string& name,
                                     bool deleted);  // throws
    // The record insertFolderRevision signs and stores. Throws.
    KbRecordData folderRevisionRecord(const std::string& folder, const std::string& parent, const std::string& name,
                                      bool deleted);
    void ensureEncryptionKey();                                                                       // throws
    void ensureProfile();                                                                             // throws
    bool applyRevisionPurges(const std::string& document);                                            // throws
    std::vector<std::string> oldRevisionsOf(const std::string& document);                             // throws
    std::vector<std::pair<std::string, std::vector<std::string>>> oldRevisions();                     // throws
    void writeRevisionPurge(const std::string& document, const std::vector<std::string>& revisions);  // throws
    void insertSuccession(const IdentitySuccession& s);                                               // throws
    void insertSuccessions(const Identity& identity);                                                 // throws
    void relogRevisions(const std::vector<std::string>& revisionUuids);                               // throws
    void repairLogOrder();                                                                            // throws
    void writePartner(const KbPartner& partner);                                                      // throws
    void writeName(const std::string& name);                                                          // throws
    void storeName();                                                                                 // throws

    // Gives the file the key (empty: no encryption) through a re-keyed copy
    // that replaces it; the connection then works on the new file. On failure
    // the file is as it was. Needs the only connection to the file.
    int rekeyConnection(const std::string& key, std::string& message);

    // ---- The record writer (kb_records.cpp). Every record made here is
    // written by writeRecord: signed over its kind's signing list as the open
    // identity, its row (a revision's also its parents) inserted and logged.
    // storeRecord does the same with the signatures the record carries (a
    // succession, signed by its two identities). resignRecords signs stored
    // records anew and logs them again, skipping any without a signing list
    // or row.
    void writeRecord(KbRecordData record);         // throws
    void storeRecord(const KbRecordData& record);  // throws
    // In the order given, signed on all cores. Throws.
    void resignRecords(const std::vector<std::pair<std::string, std::string>>& records);
    std::string signRecord(const KbRecordData& record);  // throws
    // Signs many records at once, on several cores; sets each "signature". Throws.
    void signRecords(std::vector<KbRecordData>& records);
    std::string signRecord(const char* kind, const std::string& recordUuid,
                           const std::vector<std::string>& fields);  // throws
    bool recordFields(const std::string& kind, const std::string& recordUuid, std::vector<std::string>& fields,
                      std::string& authorId, std::string& signature);  // SQLite failures throw

    // The OpenSSL key object of the identity's private key, made at the first
    // signature and kept while that identity stays unlocked; freed (and its
    // key bytes wiped by OpenSSL) when the identity is set anew or found
    // locked, and by the destructor.
    EVP_PKEY* signingKey();
    void dropSigningKey();
    EVP_PKEY* signingKey_ = nullptr;
    // The signing set up once for that key and dropped with it (OpenSSL's
    // look-up of the algorithm costs a good part of a signature); each
    // signature copies it. nullptr when the key cannot sign.
    const EVP_MD_CTX* signingContext();
    EVP_MD_CTX* signingContext_ = nullptr;

    std::unique_ptr<Stmt> logStmt_;  // logRecord runs once per record: prepared once
    std::string ekeyIdentity_;       // the identity whose X25519 public key is held below
    std::string ekeyPublic_;

    // What proves, without asking the tables, that the open identity's
    // newest profile and key in the file are still its own: the identity as
    // it was checked, the file's data version seen inside that write
    // transaction (it moves with every commit of any other connection, of
    // this process too) and this connection's count of changed rows after
    // the commit (it moves with every row this connection writes or rolls
    // back, whatever writes it). ensureProfile keeps the pending part;
    // keepProfileProof makes it the proof once the transaction is committed.
    struct ProfileProof {
        std::string identity, name, publicKey;
        bool protection = false, unlocked = false;
        int64_t dataVersion = 0;
        int64_t changes = 0;
        bool matches(const Identity& id) const;
    };
    std::optional<ProfileProof> profilePending_;
    std::optional<ProfileProof> profileProof_;
    // After the commit of a write transaction of its own (not one nested in
    // another, which may still roll back) that ran ensureProfile.
    void keepProfileProof(const Transaction& committed);
    // When the connection is replaced.
    void dropProfileProof() { profileProof_.reset(); }
    // Copies the log back off the writer's path; stopped before the
    // connection closes or changes its file (kb_open.cpp).
    std::unique_ptr<KbLogCopier> logCopier_;
    void startLogCopier();
};
