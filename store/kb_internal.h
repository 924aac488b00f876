// Helpers shared by the store's own files: the file marks, the cipher
// configuration, random UUIDs and the removal of a half-made file.
#pragma once

#include "store/kb_types.h"

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class KnowledgeBase;
struct KbRecordPrecheck;
struct KbSignatureInfo;
struct KbdDocument;

// PRAGMA application_id of every knowledge base: "TAVR" read big-endian.
constexpr int kKbApplicationId = 1413568082;
// PRAGMA user_version of the current schema: major * 10000 + minor.
constexpr int kKbSchemaVersion = 10000;

// Selects chacha20 with "legacy" 0 and "kdf_iter" 64007 for the connection.
// Each sqlite3_key and sqlite3_rekey consumes these settings, so they are
// applied again before every key call. True only when every step took.
bool configureCipher(sqlite3* db);

// Closes a connection on every path out of its scope; where the result of
// the close matters, the caller releases it and closes it itself.
struct SqliteClose {
    void operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }
};
using SqliteConnection = std::unique_ptr<sqlite3, SqliteClose>;

// A read-only connection of its own to the plain file at `path`, for a
// thread that reads beside the window's connection; null when it cannot be
// opened. It reads each page once, so its cache is small: the thread's
// allocator then keeps little after the read.
SqliteConnection KbOpenSideReader(const std::string& path);

// The connection of `kb`, for the store's helpers outside the class.
sqlite3* KbConnection(KnowledgeBase& kb);

// The rowids of the search rows that `text` matches, ascending, found in
// parts on several read-only connections at once (kb_search_parts.cpp):
// only for one word of ASCII letters and digits that begins very many words
// of the index, outside a transaction, in a file that needs no key. False
// when the word is not searched so (the caller runs its one query), also
// when the file changed meanwhile.
bool KbSearchWordInParts(sqlite3* db, const std::string& text, std::vector<int64_t>& rowids);

// Runs a pragma that sets a mode; SQLITE_OK only when the mode it reports
// back is the one asked for (some refusals come as the old mode, no error).
int KbSetMode(sqlite3* c, const char* sql, const char* wanted);

// A larger page cache for one long run that touches leaves all over the
// indexes of random ids (the default 2 MiB would read them from the file
// again and again); the connection's own size comes back with the scope.
class KbLargerCache {
public:
    KbLargerCache(sqlite3* db, int64_t kib);
    ~KbLargerCache();
    KbLargerCache(const KbLargerCache&) = delete;
    KbLargerCache& operator=(const KbLargerCache&) = delete;

private:
    sqlite3* db_;
    int64_t pages_ = 0;
};

// Copies every page of `from` into `to` (a key set on `to` encrypts them as
// they are written). Throws.
void KbBackupInto(sqlite3* to, sqlite3* from);

// The internal steps that the store's helpers outside the class run inside
// a caller's transaction. Throw.
struct KbInternalSteps {
    static void exec(KnowledgeBase& kb, const char* sql);
    static bool revisionBody(KnowledgeBase& kb, const std::string& revision, std::string& body,
                             std::string& documentUuid, bool& deleted);
    static void logRecord(KnowledgeBase& kb, const char* kind, const std::string& recordUuid);
    static void writeRecord(KnowledgeBase& kb, KbRecordData record);
    static bool recordFields(KnowledgeBase& kb, const std::string& kind, const std::string& recordUuid,
                             std::vector<std::string>& fields, std::string& authorId, std::string& signature);
    static void upgradeTables(KnowledgeBase& kb);
    static void setSchemaVersion(KnowledgeBase& kb);
    static bool applyRevisionPurges(KnowledgeBase& kb, const std::string& document);
    // The steps of the schema upgrade (kb_upgrade.cpp).
    static void loadMetadata(KnowledgeBase& kb);
    static void insertMark(KnowledgeBase& kb, const std::string& documentUuid, const char* kind,
                           const std::string& value);
    static void rebuildPersonal(KnowledgeBase& kb);
    // The derived rows of an import batch (kb_derived_batch.cpp).
    static std::vector<std::string> headsOf(KnowledgeBase& kb, const std::string& documentUuid);
    static std::string lastContentRevision(KnowledgeBase& kb, const std::string& revision);
};

// A record to write: its kind, uuid, columns by name (a column left out is
// NULL) and, for a revision, its parents.
inline KbRecordData KbRecord(const char* kind, std::string uuid, std::map<std::string, std::string> fields,
                             std::vector<std::string> parents = {}) {
    KbRecordData record;
    record.kind = kind;
    record.uuid = std::move(uuid);
    record.fields = std::move(fields);
    record.parents = std::move(parents);
    return record;
}

// The record of a folder revision by the open identity on this replica,
// dated `created`; reads nothing of the file, so any thread may build it
// (kb_folders.cpp).
KbRecordData KbFolderRevisionRecord(const KnowledgeBase& kb, const std::string& folder, const std::string& parent,
                                    const std::string& name, bool deleted, const std::string& created);

// A new random version-4 UUID as text.
std::string KbNewUuid();

// The time text one millisecond after a time text; empty when the text is
// not one.
std::string KbMillisecondAfter(const std::string& text);

// Removes the file and its SQLite side files, in this order: the path,
// "-wal", "-shm", "-journal". A missing file is no error.
void KbRemoveWithSideFiles(const std::string& path);

// The first row's first column of a query as an integer, or `fallback` when
// the query gives no row. Throws on failure.
long long KbQueryInt(sqlite3* db, const char* sql, long long fallback);
// The state of the file as this connection sees it: the same before and
// after a read means no connection changed the file in between.
std::pair<int64_t, int64_t> KbFileState(sqlite3* db);

// validateRecord that also hands out the document a revision's body was read
// into (left alone for other records and tombstones), so that the import
// reads each body once. `body` may be null. A precheck that read the body
// already gives its outcome instead of reading it again; it may be null.
// SQLite failures throw.
bool KbValidateRecord(KnowledgeBase& kb, const KbRecordData& record, std::string& reason, KbdDocument* body,
                      KbRecordPrecheck* precheck = nullptr);
// The rules of KbValidateRecord that look at the record alone and come
// before the rules of its kind (which may look at the file): a known kind,
// its columns only, well-formed ids and times, sane lengths. Never throws.
bool KbValidateRecordAlone(const KbRecordData& record, std::string& reason);

// verifyRecord that takes the outcome of a signature check made beforehand
// (on another thread) when that check had the very key, bytes and signature
// this check needs; otherwise it checks itself. `precheck` may be null.
KbSignatureInfo KbVerifyRecord(KnowledgeBase& kb, const std::string& kind, const std::string& recordUuid,
                               const KbRecordPrecheck* precheck);

// The signing list, signer and signature a record will have once stored,
// computed from the record in transit as recordFields computes them from the
// stored row. False for kinds without a signing list and for records whose
// flags are no numbers (those cannot be stored).
bool KbSigningListOf(const KbRecordData& record, std::vector<std::string>& fields, std::string& signer,
                     std::string& signature);
