// The plain records the knowledge-base store hands out and takes in: list
// rows, revision details, signature checks, log entries, records in transit,
// partners, statistics, folders and recipient keys.
#pragma once

#include "core/text.h"
#include "kbd/fields.h"
#include "kbd/kbd.h"
#include "store/kb_tag_paths.h"
#include "store/kb_text.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One entry of the record log. `seq` is the replication cursor.
struct KbLogEntry {
    int64_t seq = 0;
    std::string kind;  // record kind code ("rev", "prof", ...)
    std::string recordUuid;
};

// One row of replication_partners. Only the record import writes the cursor.
struct KbPartner {
    std::string replicaUuid;
    std::string path;  // file path or network address
    std::string name;
    int64_t cursorSeq = 0;     // 0: read the partner's log from its start
    std::string cursorRecord;  // kind ":" uuid of the partner's entry at cursorSeq
    std::string lastRun;       // KbNow text
    std::string lastResult;
    std::string lastError;
};

// One entry of the record-kind registry. The key column is not among the
// columns; its value is the record UUID.
struct KbRecordKindInfo {
    const char* kind;
    const char* table;
    const char* keyColumn;
    std::vector<std::pair<const char*, char>> columns;  // name, 'T' text / 'B' bytes / 'I' integer
};

// One replicated record in transit. A column that is NULL in the stored row
// is absent from `fields`, never present and empty.
struct KbRecordData {
    std::string kind;
    std::string uuid;
    std::map<std::string, std::string> fields;  // column name -> text, decimal or raw bytes
    std::vector<std::string> parents;           // "rev" only, ascending
};

// The result of checking a stored record's signature.
struct KbSignatureInfo {
    enum State { Valid = 0, Unsigned = 1, Invalid = 2, NotFound = 3 };
    int state = NotFound;
    std::string identity;  // the signer; empty when no profile was found
    std::string name;      // of the signer's newest profile
    std::string fingerprint;
    bool hasPassword = false;
    bool blocked = false;  // blocked on this computer

    // One line of German for the user.
    std::string text() const;
};

// The counters of one import or pull.
struct KbImportStats {
    int64_t received = 0;
    int64_t rejected = 0;
    int64_t discarded = 0;
    std::vector<std::string> rejections;  // "kind uuid: reason"
};

// One row of a document list. Its texts are KbTexts: a list of 100k rows
// holds them without an allocation each.
struct KbDocumentInfo {
    KbText uuid;
    KbText revision;  // current head
    KbText title;
    KbText author;
    KbText changed;
    bool deleted = false;
    bool conflict = false;
    bool favorite = false;
    bool unread = false;
    bool encrypted = false;
    int64_t size = 0;
    // The rowid of the document's list row in the file it was read from,
    // which a search's hits name (KnowledgeBase::searchRowids); 0 when it was
    // not read from a file.
    int64_t rowid = 0;
    KbTagPaths tags;
};

// Document uuids packed in one text: a broad search names 100k documents
// without a string each.
struct KbIdList {
    std::string text;
    std::vector<uint32_t> ends;  // where each uuid ends in text

    size_t size() const { return ends.size(); }
    std::string_view operator[](size_t i) const {
        const size_t from = i == 0 ? 0 : ends[i - 1];
        return std::string_view(text).substr(from, ends[i] - from);
    }
    void add(std::string_view id) {
        text.append(id);
        ends.push_back(static_cast<uint32_t>(text.size()));
    }
};

// The details of one revision.
struct KbRevisionInfo {
    std::string revision;
    std::string document;
    std::string author;
    std::string authorId;
    KbSignatureInfo signature;
    std::string replica;
    std::string createdAt;
    bool deleted = false;
    std::vector<std::string> parents;  // ascending
};

// One head of a document in conflict.
struct KbConflictVersion {
    KbRevisionInfo info;
    KbdDocument document;
};

// A recipient key for document encryption.
struct KbEncryptionKey {
    std::string identity;
    std::string name;       // the identity's newest profile name
    std::string record;     // uuid of its "ekey" record
    std::string publicKey;  // 32 raw X25519 bytes
};

// A blob that no revision uses.
struct KbUnusedBlob {
    std::string blobId;
    int64_t size = 0;
    std::string type;  // German kind guessed from the first bytes
};

// The statistics of a knowledge base.
struct KbStats {
    bool encrypted = false;
    int64_t fileSize = 0;
    int64_t walSize = 0;
    int64_t freeBytes = 0;
    int64_t liveDocuments = 0;
    int64_t trashedDocuments = 0;
    int64_t conflictDocuments = 0;
    int64_t revisions = 0;
    int64_t blobCount = 0;
    int64_t blobBytes = 0;
    int64_t currentBlobCount = 0;
    int64_t currentBlobBytes = 0;
    int64_t oldBlobCount = 0;
    int64_t oldBlobBytes = 0;
    std::vector<KbUnusedBlob> unusedBlobs;  // largest first
};

// What a clean-up removed; sizes are file plus "-wal" file.
struct KbCleanupResult {
    int64_t deletedBlobs = 0;
    int64_t deletedBytes = 0;
    int64_t sizeBefore = 0;
    int64_t sizeAfter = 0;
};

// One live folder.
struct KbFolder {
    std::string uuid;
    std::string parent;  // empty at the top level
    std::string name;
};

// The record-kind registry: the eleven kinds in their fixed order. Built once,
// never changed, safe to read from any thread.
const std::vector<KbRecordKindInfo>& kindRegistry();
// The registry entry of a kind code (exact, case-sensitive), or null.
const KbRecordKindInfo* KbFindKind(const std::string& kind);

// Splits at every comma; an empty text gives no parts, empty parts remain.
std::vector<std::string> KbSplitCommaList(const std::string& text);
// Sorted bytewise, duplicates removed, joined by ",": the canonical revision list.
std::string KbCommaList(std::vector<std::string> list);

// The tag-path key of document_tags: the names as a compact JSON array,
// non-ASCII characters as UTF-8.
std::string KbTagPathText(const std::vector<std::string>& path);
// The text column of the search index for a document's content.
std::string KbSearchText(const KbdDocument& document);

// The process-wide remembered database keys, most recently remembered first.
std::vector<std::string> DbKeysAll();
void DbKeysClear();
void DbKeysAdd(const std::string& key);
