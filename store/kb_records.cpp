// Record kinds and signing: the registry of the eleven replicated kinds, the
// signing lists of each kind, and the export of a stored record for a partner.
#include "store/kb_internal.h"
#include "store/knowledge_base.h"

#include "core/catch_reason.h"
#include "core/sha256.h"
#include "core/signing_bytes.h"
#include "store/kb_import_checks.h"
#include "store/kb_workers.h"
#include "store/stmt.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <map>

// Turns records into signed database rows and back, driven by two static tables: the registry
// gives each kind its table, key column and typed columns, and the signing lists give the fields a
// signature covers. A new record goes through writeRecord, which signs it, inserts the row and
// then logs it; resignRecords reads stored rows and replaces their signatures. Signing input comes
// from a row (recordFields) or from a record in memory (KbSigningListOf), and both must give the
// same list for the same content. The key and a prepared signing context are cached in the
// KnowledgeBase and go together when the identity's key changes. Bulk signing spreads over
// threads, while database work stays on the calling thread.
const std::vector<KbRecordKindInfo>& kindRegistry() {
    static const std::vector<KbRecordKindInfo> registry = {
        {"prof",
         "identity_profiles",
         "record_uuid",
         {{"identity_uuid", 'T'},
          {"public_key", 'B'},
          {"name", 'T'},
          {"has_password", 'I'},
          {"created_at", 'T'},
          {"signature", 'B'}}},
        {"succ",
         "identity_successions",
         "record_uuid",
         {{"old_identity", 'T'},
          {"new_identity", 'T'},
          {"created_at", 'T'},
          {"signature_old", 'B'},
          {"signature_new", 'B'}}},
        {"rev",
         "revisions",
         "revision_uuid",
         {{"document_uuid", 'T'},
          {"author", 'T'},
          {"replica_uuid", 'T'},
          {"created_at", 'T'},
          {"deleted", 'I'},
          {"body", 'T'},
          {"author_id", 'T'},
          {"signature", 'B'},
          {"encryption", 'T'}}},
        {"frev",
         "folder_revisions",
         "revision_uuid",
         {{"folder_uuid", 'T'},
          {"parent_folder", 'T'},
          {"name", 'T'},
          {"author", 'T'},
          {"replica_uuid", 'T'},
          {"created_at", 'T'},
          {"deleted", 'I'},
          {"author_id", 'T'},
          {"signature", 'B'}}},
        {"fent",
         "folder_entries",
         "entry_uuid",
         {{"folder_uuid", 'T'},
          {"document_uuid", 'T'},
          {"author", 'T'},
          {"replica_uuid", 'T'},
          {"created_at", 'T'},
          {"author_id", 'T'},
          {"signature", 'B'}}},
        {"frem",
         "folder_entry_removals",
         "entry_uuid",
         {{"author", 'T'}, {"replica_uuid", 'T'}, {"created_at", 'T'}, {"author_id", 'T'}, {"signature", 'B'}}},
        {"kbnm",
         "kb_names",
         "record_uuid",
         {{"name", 'T'}, {"identity_uuid", 'T'}, {"replica_uuid", 'T'}, {"created_at", 'T'}, {"signature", 'B'}}},
        {"purg",
         "purged_documents",
         "record_uuid",
         {{"document_uuid", 'T'},
          {"identity_uuid", 'T'},
          {"replica_uuid", 'T'},
          {"created_at", 'T'},
          {"signature", 'B'}}},
        {"ekey",
         "encryption_keys",
         "record_uuid",
         {{"identity_uuid", 'T'}, {"public_key", 'B'}, {"created_at", 'T'}, {"signature", 'B'}}},
        {"prge",
         "purged_revisions",
         "record_uuid",
         {{"document_uuid", 'T'},
          {"revisions", 'T'},
          {"identity_uuid", 'T'},
          {"replica_uuid", 'T'},
          {"created_at", 'T'},
          {"signature", 'B'}}},
        {"mark",
         "personal_marks",
         "record_uuid",
         {{"identity_uuid", 'T'},
          {"document_uuid", 'T'},
          {"kind", 'T'},
          {"value", 'T'},
          {"created_at", 'T'},
          {"replica_uuid", 'T'},
          {"signature", 'B'}}},
    };
    return registry;
}

// Gives a pointer into the static registry, valid until the program ends and the same for each
// call with one kind. The statement maps below use that address as their key, so a copy of an
// entry would not be found there. An unknown kind gives null.
const KbRecordKindInfo* KbFindKind(const std::string& kind) {
    for (const KbRecordKindInfo& info : kindRegistry()) {
        if (kind == info.kind) return &info;
    }
    return nullptr;
}

namespace {

// The signing list of a kind, in the order the signatures stored in every
// replica depend on. Pseudo-columns: "parents" (the revision's parents as one
// encoded list) and "body" (the hash of the stored body). "deleted" and
// "has_password" enter as "1" or "0", "public_key" as raw bytes, NULL texts
// as the empty text.
struct SigningList {
    const char* kind;
    // Column that names who signed. It is read in addition to the items, even where it is itself
    // one of them, because callers get it back separately.
    const char* signer;
    // Covers only what is signed: "signature" is never an item, since a signature cannot cover
    // itself.
    std::vector<const char*> items;
};

// Holds no list for "succ", whose registry entry has two signature columns instead of one. For
// that kind recordFields and KbSigningListOf return false, so signRecord and signRecords throw and
// resignRecords passes over it.
const std::vector<SigningList>& SigningLists() {
    static const std::vector<SigningList> lists = {
        {"rev",
         "author_id",
         {"document_uuid", "parents", "author_id", "author", "replica_uuid", "created_at", "deleted", "encryption",
          "body"}},
        {"frev",
         "author_id",
         {"folder_uuid", "parent_folder", "name", "deleted", "author_id", "author", "replica_uuid", "created_at"}},
        {"fent", "author_id", {"folder_uuid", "document_uuid", "author_id", "author", "replica_uuid", "created_at"}},
        {"frem", "author_id", {"author_id", "author", "replica_uuid", "created_at"}},
        {"prof", "identity_uuid", {"identity_uuid", "public_key", "name", "has_password", "created_at"}},
        {"kbnm", "identity_uuid", {"name", "identity_uuid", "replica_uuid", "created_at"}},
        {"purg", "identity_uuid", {"document_uuid", "identity_uuid", "replica_uuid", "created_at"}},
        {"ekey", "identity_uuid", {"identity_uuid", "public_key", "created_at"}},
        {"prge", "identity_uuid", {"document_uuid", "revisions", "identity_uuid", "replica_uuid", "created_at"}},
        {"mark", "identity_uuid", {"identity_uuid", "document_uuid", "kind", "value", "created_at", "replica_uuid"}},
    };
    return lists;
}

// Picks the items that are signed as "1" or "0" whatever integer is stored, by column name alone
// and so for every kind. A new flag column has to be added here, or its raw text is signed.
bool IsFlag(const char* column) { return strcmp(column, "deleted") == 0 || strcmp(column, "has_password") == 0; }

}  // namespace

// The returned key belongs to this object and must not be freed by the caller; it lasts until the
// next dropSigningKey. When the identity yields no key the cache stays null, and the next call
// tries again.
EVP_PKEY* KnowledgeBase::signingKey() {
    if (signingKey_) {
        // Kept only for the very private key the identity holds now.
        unsigned char held[32];
        size_t length = sizeof held;
        // The order of the tests matters: the length is compared first, so CRYPTO_memcmp reads no
        // further than either buffer holds. An identity whose key was replaced or emptied fails
        // here and loses the cached key.
        const bool same = EVP_PKEY_get_raw_private_key(signingKey_, held, &length) == 1 &&
                          length == identity.private_key.size() &&
                          CRYPTO_memcmp(held, identity.private_key.data(), length) == 0;
        // The private key bytes on the stack are wiped before either way out of this block, as a
        // plain memset could be optimised away.
        OPENSSL_cleanse(held, sizeof held);
        if (same) return signingKey_;
        dropSigningKey();
    }
    signingKey_ = identity.createPrivateKey().release();
    return signingKey_;
}

// Sets up a context for the key once, so that single signatures need only copy it. It is returned
// as const because signing in it directly would use it up; Ed25519SignFrom works on a copy. Null
// means there is no key or OpenSSL refused it.
const EVP_MD_CTX* KnowledgeBase::signingContext() {
    EVP_PKEY* key = signingKey();  // a context of another key went with that key
    if (key && !signingContext_) {
        signingContext_ = EVP_MD_CTX_new();
        if (signingContext_ &&
            EVP_DigestSignInit_ex(signingContext_, nullptr, nullptr, nullptr, nullptr, key, nullptr) != 1) {
            // A context that failed to initialise must not stay cached, or the next call would
            // take it for a prepared one.
            EVP_MD_CTX_free(signingContext_);
            signingContext_ = nullptr;
        }
    }
    return signingContext_;
}

// May be called with nothing cached, since both OpenSSL free functions accept null. Clearing the
// pointers prevents a second free and makes signingKey and signingContext build anew.
void KnowledgeBase::dropSigningKey() {
    EVP_MD_CTX_free(signingContext_);
    signingContext_ = nullptr;
    EVP_PKEY_free(signingKey_);
    signingKey_ = nullptr;
}

namespace {

// Pure Ed25519: no digest, the whole message in one call, with a context
// set up for the key.
bool SignWith(EVP_MD_CTX* ctx, const std::string& bytes, std::string& signature) {
    // An Ed25519 signature is 64 bytes long. EVP_DigestSign reads length as the room available and
    // writes back the size used, which is why it is checked again afterwards.
    signature.assign(64, '\0');
    size_t length = signature.size();
    return EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(signature.data()), &length,
                          reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) == 1 &&
           length == 64;
}

// The key object is only read, so several threads may sign with it at once.
bool Ed25519Sign(EVP_PKEY* key, const std::string& bytes, std::string& signature) {
    // Each call has its own context, because a context is changed by signing and cannot be shared
    // between threads.
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const bool signedOk = key && ctx &&
                          EVP_DigestSignInit_ex(ctx, nullptr, nullptr, nullptr, nullptr, key, nullptr) == 1 &&
                          SignWith(ctx, bytes, signature);
    EVP_MD_CTX_free(ctx);
    return signedOk;
}

// From a context already set up for the key: the copy leaves the set-up one
// untouched for the next signature.
bool Ed25519SignFrom(const EVP_MD_CTX* prepared, const std::string& bytes, std::string& signature) {
    // The fresh context is freed on success and failure alike, and a failed allocation simply
    // gives false.
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const bool signedOk = ctx && EVP_MD_CTX_copy_ex(ctx, prepared) == 1 && SignWith(ctx, bytes, signature);
    EVP_MD_CTX_free(ctx);
    return signedOk;
}

// Below this many records per thread a thread costs more than it signs.
constexpr size_t kSignaturesPerThread = 64;

}  // namespace

// Signs one list of fields that is already in signing order. The kind, the database and the record
// uuid go into the signed bytes too, so equal fields in another record give other bytes to sign.
std::string KnowledgeBase::signRecord(const char* kind, const std::string& recordUuid,
                                      const std::vector<std::string>& fields) {
    // An identity without a private key must not leave the old one in memory. This comes before
    // requireWritable so that it happens even if that call throws.
    if (identity.private_key.empty()) dropSigningKey();
    requireWritable();
    const EVP_MD_CTX* prepared = signingContext();
    std::string signature;
    if (!prepared || !Ed25519SignFrom(prepared, KbSigningBytes(kind, databaseUuid, recordUuid, fields), signature))
        throw std::runtime_error("Signatur fehlgeschlagen (OpenSSL)");
    return signature;
}

namespace {

// Signs each input with the key; the signatures are independent of each
// other, so many go to all cores. Throws when OpenSSL fails one.
std::vector<std::string> SignAll(EVP_PKEY* key, const std::vector<std::string>& bytes) {
    // Sized in full before any thread starts: each thread writes into its own slots and the vector
    // never reallocates, so no lock is needed.
    std::vector<std::string> signatures(bytes.size());
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        // fetch_add hands out each index exactly once, and a thread ends when it draws one past
        // the end. A failed signature only sets the flag; the other inputs are still worked
        // through.
        for (size_t i; (i = next.fetch_add(1)) < bytes.size();) {
            if (!Ed25519Sign(key, bytes[i], signatures[i])) failed.store(true);
        }
    };
    // Integer division decides how many helpers to ask for: 63 inputs give 0 and this thread signs
    // alone, 200 inputs give 3, and poolThreads caps larger numbers.
    const size_t wanted = std::min(KbImportChecks::poolThreads(), bytes.size() / kSignaturesPerThread);
    // Fewer threads only leave more to this one.
    KbWorkers pool(wanted, work);
    // This thread takes its share as well, so the work gets done even with no helper running.
    work();
    // The workers use the local variables by reference, so they must have finished before the flag
    // is read and the signatures are returned.
    pool.wait();
    if (failed.load()) throw std::runtime_error("Signatur fehlgeschlagen (OpenSSL)");
    return signatures;
}

}  // namespace

// Signs records in memory without storing them. The signing inputs of all records are built first,
// so one record without a usable list throws before any record has been changed.
void KnowledgeBase::signRecords(std::vector<KbRecordData>& records) {
    if (identity.private_key.empty()) dropSigningKey();
    requireWritable();
    std::vector<std::string> bytes(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        std::vector<std::string> fields;
        std::string signer, given;
        if (!KbSigningListOf(records[i], fields, signer, given))
            throw std::runtime_error("keine Signaturliste für " + records[i].kind + " " + records[i].uuid);
        bytes[i] = KbSigningBytes(records[i].kind, databaseUuid, records[i].uuid, fields);
    }
    // A null key is not tested here: Ed25519Sign refuses it and SignAll then throws, while an
    // empty list of records needs no key and passes.
    std::vector<std::string> signatures = SignAll(signingKey(), bytes);
    // The signatures come back in the order of the inputs, so index i belongs to record i; a
    // signature already present is replaced.
    for (size_t i = 0; i < records.size(); ++i) records[i].fields["signature"] = std::move(signatures[i]);
}

// Takes the fields from the record in memory. A signature it already carries is read into "given"
// and ignored.
std::string KnowledgeBase::signRecord(const KbRecordData& record) {
    std::vector<std::string> fields;
    std::string signer, given;
    if (!KbSigningListOf(record, fields, signer, given))
        throw std::runtime_error("keine Signaturliste für " + record.kind + " " + record.uuid);
    return signRecord(record.kind.c_str(), record.uuid, fields);
}

namespace {

// The insert of each kind's row, all its columns by name: built once, and
// prepared once per connection through the connection's statement cache.
const std::string& RowInsert(const KbRecordKindInfo& info) {
    // Built on first use, which C++ makes safe between threads, and then only read. For "ekey" the
    // text is INSERT INTO encryption_keys (record_uuid, identity_uuid, public_key, created_at,
    // signature) VALUES (?, ?, ?, ?, ?).
    static const std::map<const KbRecordKindInfo*, std::string> inserts = [] {
        std::map<const KbRecordKindInfo*, std::string> out;
        for (const KbRecordKindInfo& kind : kindRegistry()) {
            std::string sql = std::string("INSERT INTO ") + kind.table + " (" + kind.keyColumn;
            for (const auto& column : kind.columns) sql += std::string(", ") + column.first;
            // The first placeholder is the key column, the loop adds one for each registry column.
            // insertRecordRow relies on this order when it binds by position.
            sql += ") VALUES (?";
            for (size_t i = 0; i < kind.columns.size(); ++i) sql += ", ?";
            sql += ")";
            out.emplace(&kind, std::move(sql));
        }
        return out;
    }();
    return inserts.at(&info);
}

const std::string& SignatureUpdate(const KbRecordKindInfo& info) {
    // Keyed by registry address like the inserts; the signature is parameter 1 and the record uuid
    // parameter 2.
    static const std::map<const KbRecordKindInfo*, std::string> updates = [] {
        std::map<const KbRecordKindInfo*, std::string> out;
        for (const KbRecordKindInfo& kind : kindRegistry())
            out.emplace(&kind,
                        std::string("UPDATE ") + kind.table + " SET signature = ? WHERE " + kind.keyColumn + " = ?");
        return out;
    }();
    return updates.at(&info);
}

// Accepts only a text that is a decimal integer from end to end: "1" gives 1, while an empty text,
// "1x", "+1" or a number beyond 64 bits throws. The value is not reduced to 0 or 1, so "2" is
// returned as 2 although it is signed as "1".
int64_t FlagOf(const std::string& text, const char* column) {
    int64_t value = 0;
    const char* end = text.data() + text.size();
    auto parsed = std::from_chars(text.data(), end, value);
    if (text.empty() || parsed.ec != std::errc() || parsed.ptr != end)
        throw std::runtime_error(std::string("keine Zahl in ") + column + ": " + text);
    return value;
}

}  // namespace

// Takes the record by value because it adds the signature to its own copy. Signing comes first, so
// a failure there throws before any row is written.
void KnowledgeBase::writeRecord(KbRecordData record) {
    record.fields["signature"] = signRecord(record);
    storeRecord(record);
}

// Expects a record that already carries its signature, for instance from signRecords. The row is
// inserted before it is logged, so a failed insert leaves no log entry for it.
void KnowledgeBase::storeRecord(const KbRecordData& record) {
    insertRecordRow(record);
    logRecord(record.kind.c_str(), record.uuid);
}

// The row of a record as it is given (made here or received), a revision's
// also its parents; not logged.
void KnowledgeBase::insertRecordRow(const KbRecordData& record) {
    const KbRecordKindInfo* info = KbFindKind(record.kind);
    // An unknown kind has no table to write to, so it is refused before any statement is prepared.
    if (!info) throw std::runtime_error("unbekannte Art " + record.kind);
    {
        // The record outlives the statement's use: its bytes are bound as
        // they lie, a body is not copied once more.
        Stmt insert(db, RowInsert(*info));
        insert.bindTextInPlace(1, record.uuid);
        for (size_t i = 0; i < info->columns.size(); ++i) {
            // Parameters count from 1 and the first is the record uuid, so registry column 0 goes
            // to parameter 2.
            const int index = static_cast<int>(i) + 2;
            const auto& [column, type] = info->columns[i];
            // A field missing from the record is stored as NULL, which is the counterpart of
            // exportRecord leaving NULL columns out. A field present but empty is bound as a value
            // instead.
            auto it = record.fields.find(column);
            if (it == record.fields.end())
                insert.bindNull(index);
            else if (type == 'B')
                insert.bindBlobInPlace(index, it->second);
            else if (type == 'I')
                insert.bindInt(index, FlagOf(it->second, column));
            else
                insert.bindTextInPlace(index, it->second);
        }
        insert.run();
    }
    // Only revisions have parents. Their edges live in a table of their own and are written after
    // the revision's row.
    if (record.kind == "rev") {
        Stmt edge(db, "INSERT INTO revision_parents (revision_uuid, parent_uuid) VALUES (?, ?)");
        for (const std::string& parent : record.parents) {
            edge.bindText(1, record.uuid);
            edge.bindText(2, parent);
            edge.run();
            // Makes the one prepared statement ready to be bound and run for the next parent.
            edge.reset();
        }
    }
}

// Replaces the signatures of stored records, named by kind and uuid, with ones made by the present
// identity, and logs each record again. Fields other than the signature stay as stored, including
// the one that names the signer.
void KnowledgeBase::resignRecords(const std::vector<std::pair<std::string, std::string>>& records) {
    if (identity.private_key.empty()) dropSigningKey();
    requireWritable();
    // Read and written in order on this connection, signed on all cores in
    // between; in parts, so that a copy of many records holds the signing
    // inputs of one part at a time.
    constexpr size_t kPart = 4096;
    for (size_t from = 0; from < records.size(); from += kPart) {
        // With 10000 records the parts are 0 to 4096, 4096 to 8192 and 8192 to 10000, the upper
        // end excluded.
        const size_t to = std::min(records.size(), from + kPart);
        std::vector<size_t> stored;
        std::vector<std::string> bytes;
        for (size_t i = from; i < to; ++i) {
            std::vector<std::string> fields;
            std::string authorId, signature;
            const auto& [kind, uuid] = records[i];
            // A record whose row is gone or whose kind has no signing list is passed over without
            // an error. The list "stored" keeps the link: if the second of four is skipped it
            // holds 0, 2, 3, and signature 1 belongs to record 2.
            if (!recordFields(kind, uuid, fields, authorId, signature)) continue;
            bytes.push_back(KbSigningBytes(kind, databaseUuid, uuid, fields));
            stored.push_back(i);
        }
        // The whole part is signed before its first update, so a signing failure throws with no
        // row of this part changed.
        const std::vector<std::string> signatures = SignAll(signingKey(), bytes);
        for (size_t k = 0; k < stored.size(); ++k) {
            const auto& [kind, uuid] = records[stored[k]];
            // The kind is certain to be in the registry here, because recordFields found a list
            // for it and every kind with a list is registered.
            Stmt s(db, SignatureUpdate(*KbFindKind(kind)));
            s.bindBlob(1, signatures[k]);
            s.bindText(2, uuid);
            s.run();
            logRecord(kind.c_str(), uuid);
        }
    }
}

// Reads a stored row and returns its signing list, the signer and the stored signature. It returns
// false with all three outputs empty when the kind has no list or the row does not exist.
bool KnowledgeBase::recordFields(const std::string& kind, const std::string& recordUuid,
                                 std::vector<std::string>& fields, std::string& authorId, std::string& signature) {
    fields.clear();
    authorId.clear();
    signature.clear();
    const SigningList* list = nullptr;
    for (const SigningList& l : SigningLists()) {
        if (kind == l.kind) list = &l;
    }
    if (!list) return false;
    const KbRecordKindInfo* info = KbFindKind(kind);

    // One select of the stored columns the list needs; the pseudo-columns are
    // computed from "body" and from revision_parents.
    std::string sql = "SELECT ";
    std::vector<const char*> columns;
    for (const char* item : list->items) {
        // "parents" is no column of the table; it is filled in from revision_parents below. "body"
        // stays in the select, since its text is needed for the hash.
        if (strcmp(item, "parents") == 0) continue;
        columns.push_back(item);
    }
    for (const char* column : columns) sql += std::string(column) + ", ";
    // Signer and signature follow the items. For "kbnm" this selects name, identity_uuid,
    // replica_uuid, created_at, identity_uuid, signature: the signer appears twice because the
    // results are read by position.
    sql += std::string(list->signer) + ", signature FROM " + info->table + " WHERE " + info->keyColumn + " = ?";
    Stmt s(db, sql);
    s.bindText(1, recordUuid);
    if (!s.step()) return false;

    std::vector<std::string> result;
    // Counts selected columns, not items, and so does not advance at "parents". For "rev"
    // document_uuid is column 0, author_id is 1 and body is 7, which leaves 8 for the signer and 9
    // for the signature.
    int index = 0;
    for (const char* item : list->items) {
        if (strcmp(item, "parents") == 0) {
            std::vector<std::string> parents;
            Stmt p(db, "SELECT parent_uuid FROM revision_parents WHERE revision_uuid = ?");
            p.bindText(1, recordUuid);
            while (p.step()) parents.push_back(p.text(0));
            result.push_back(KbEncodeList(std::move(parents)));
            continue;
        }
        const int column = index++;
        // A NULL body is signed as the empty text, but an empty body as the hash of no bytes, so
        // the two give different signatures.
        if (strcmp(item, "body") == 0)
            result.push_back(s.isNull(column) ? std::string() : Sha256::hex(s.text(column)));
        else if (IsFlag(item))
            result.push_back(s.int64(column) != 0 ? "1" : "0");
        else if (strcmp(item, "public_key") == 0)
            result.push_back(s.blob(column));
        else
            result.push_back(s.text(column));
    }
    authorId = s.text(index);
    signature = s.blob(index + 1);
    fields = std::move(result);
    return true;
}

// The counterpart of recordFields for a record in memory, which need not be stored yet. It returns
// false when the kind has no list or a flag is not an integer; fields is then empty, while signer
// and signature keep what they held before.
bool KbSigningListOf(const KbRecordData& record, std::vector<std::string>& fields, std::string& signer,
                     std::string& signature) {
    fields.clear();
    const SigningList* list = nullptr;
    for (const SigningList& l : SigningLists()) {
        if (record.kind == l.kind) list = &l;
    }
    if (!list) return false;
    auto value = [&record](const char* column) -> const std::string& {
        // Static so that a reference to it outlives the lambda call; a missing field reads as the
        // empty text, as NULL texts do in the signing list.
        static const std::string empty;
        auto it = record.fields.find(column);
        return it == record.fields.end() ? empty : it->second;
    };
    std::vector<std::string> result;
    for (const char* item : list->items) {
        if (strcmp(item, "parents") == 0) {
            result.push_back(KbEncodeList(record.parents));
        } else if (strcmp(item, "body") == 0) {
            auto it = record.fields.find("body");
            // A missing body matches the NULL that insertRecordRow would store for it and must
            // therefore not be hashed.
            result.push_back(it == record.fields.end() ? std::string() : Sha256::hex(it->second));
        } else if (IsFlag(item)) {
            // Stored as the integer the text names: any other text cannot be stored at all.
            const std::string& text = value(item);
            int64_t number = 0;
            auto parsed = std::from_chars(text.data(), text.data() + text.size(), number);
            // The same test as in FlagOf: "0" is signed as "0" and "2" as "1", while "yes", an
            // empty text or a missing flag makes the record unsignable.
            if (text.empty() || parsed.ec != std::errc() || parsed.ptr != text.data() + text.size()) return false;
            result.push_back(number != 0 ? "1" : "0");
        } else {
            result.push_back(value(item));
        }
    }
    signer = value(list->signer);
    signature = value("signature");
    // Handed over only once the list is complete, so a flag refused midway leaves no partial list
    // behind.
    fields = std::move(result);
    return true;
}

// Reads a stored row into a record that insertRecordRow can write elsewhere. The stored signature
// is passed on as it is, neither checked nor renewed.
bool KnowledgeBase::exportRecord(const std::string& kind, const std::string& recordUuid, KbRecordData& out,
                                 std::string& err) {
    return CatchReason(err, [&] {
        const KbRecordKindInfo* info = KbFindKind(kind);
        if (!info) throw std::runtime_error("unbekannte Art " + kind);
        // The statement of each kind, made once: a pull asks once per record.
        static const std::map<const KbRecordKindInfo*, std::string> selects = [] {
            std::map<const KbRecordKindInfo*, std::string> statements;
            for (const KbRecordKindInfo& k : kindRegistry()) {
                std::string sql = "SELECT ";
                // The columns are selected in registry order, so the index in the registry is also
                // the result column. The key column is left out because the caller supplied its
                // value.
                for (size_t i = 0; i < k.columns.size(); ++i) sql += (i ? ", " : "") + std::string(k.columns[i].first);
                sql += std::string(" FROM ") + k.table + " WHERE " + k.keyColumn + " = ?";
                statements.emplace(&k, std::move(sql));
            }
            return statements;
        }();
        Stmt s(db, selects.at(info));
        s.bindText(1, recordUuid);
        if (!s.step()) throw std::runtime_error("Eintrag fehlt: " + kind + " " + recordUuid);

        KbRecordData record;
        record.kind = kind;
        record.uuid = recordUuid;
        for (size_t i = 0; i < info->columns.size(); ++i) {
            const int column = static_cast<int>(i);
            // A NULL column is left out of the fields rather than exported as an empty text, so
            // that it becomes NULL again when the record is inserted.
            if (s.isNull(column)) continue;
            const char type = info->columns[i].second;
            // Integers travel as decimal text, the form FlagOf and KbSigningListOf parse.
            std::string value = type == 'B'   ? s.blob(column)
                                : type == 'I' ? std::to_string(s.int64(column))
                                              : s.text(column);
            record.fields.emplace(info->columns[i].first, std::move(value));
        }
        if (kind == "rev") {
            // Sorted, so that the exported list does not depend on the order in which the edges
            // were inserted.
            Stmt p(db, "SELECT parent_uuid FROM revision_parents WHERE revision_uuid = ? ORDER BY parent_uuid");
            p.bindText(1, recordUuid);
            while (p.step()) record.parents.push_back(p.text(0));
        }
        // The caller's record is assigned only when everything has been read, so an error before
        // this leaves it untouched.
        out = std::move(record);
        return true;
    });
}
