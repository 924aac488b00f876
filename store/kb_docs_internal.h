// Helpers shared by the document side of the store (revisions, sealing,
// derived rows, purges): constants of the revision format and the few steps
// several of those files take in exactly the same way.
#pragma once

#include "store/knowledge_base.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

// The one encryption scheme of sealed bodies.
inline constexpr const char* kKbSealScheme = "x25519-aes256gcm-v1";
// Largest body a revision may store, and largest blob.
inline constexpr size_t kKbMaxBodyBytes = 16777216;
inline constexpr int64_t kKbMaxBlobBytes = int64_t(1) << 29;
// The form of the search index, kept in local_settings under
// 'search_index': in this form each search row carries the rowid of its
// document's list row, which search relies on. A new form needs a new value,
// so that older indexes are rebuilt and searched through their document column.
inline constexpr const char* kKbSearchIndexVersion = "2";

// SQLite's NOCASE order of two texts (<0, 0, >0), the order of every
// document list's titles (kb_lists.cpp).
int KbCompareNocase(std::string_view a, std::string_view b);

// True when the identity can sign: it has a UUID and its private key.
bool KbIdentityUnlocked(const Identity& identity);

// True for a time in the records' form "dddd-dd-ddTdd:dd:dd.dddZ"; only the
// shape counts (month 13 passes), the same for saved and imported records.
bool KbIsTimeText(const std::string& text);

// Deletes a blob that no revision references any more. The owner's keepBlob
// test is asked first: a blob an open window still shows (an image pasted
// into an unsaved document) must survive even though no revision names it.
// Throws on SQLite failures.
void KbDeleteBlobIfUnused(KnowledgeBase& kb, const std::string& blobId);

// Removes every derived row of one document (list row, heads, tags, links,
// field values, search text). Throws on SQLite failures.
void KbDropDerivedRows(KnowledgeBase& kb, const std::string& documentUuid);

// Every derived row of every document, the folders and the personal marks
// computed anew, inside the caller's transaction. Throws.
void KbRebuildAllIndexes(KnowledgeBase& kb);

// Records that the search index is in its current form, inside the caller's
// transaction. Throws.
void KbMarkSearchIndexCurrent(KnowledgeBase& kb);

// The display text of a stored number, as views and form rules show it.
std::string KbNumberText(double value);

// The recipients of a sealed body ("identity" of each entry), in order.
std::vector<std::string> KbSealedRecipients(const nlohmann::json& encrypted);

// Writes, logs and applies one revision purge record, without refreshing the
// document's derived rows (writeRevisionPurge does that too). Throws.
void KbWriteRevisionPurgeRecord(KnowledgeBase& kb, const std::string& documentUuid,
                                const std::vector<std::string>& revisions);

// After the local rows of these documents were brought up to date with their
// marks: when the rows of every other document were current before (the
// kept proof still holds for all marks but those of these documents), the
// proof moves on to the marks now stored. `verify` first compares the
// documents' rows with what their marks give. Throws on SQLite failures.
void KbAdvancePersonalStamp(KnowledgeBase& kb, const std::set<std::string>& documents, bool verify);
