// Names of the knowledge base, personal marks (favourites, read state) with
// the local state derived from them, and the published encryption keys.
#include "store/kb_docs_internal.h"
#include "store/kb_internal.h"
#include "store/knowledge_base.h"

#include "core/blocked_identities.h"
#include "core/catch_reason.h"
#include "core/crypto.h"
#include "store/stmt.h"

#include <cstdio>
#include <ctime>
#include <set>

bool KnowledgeBase::setName(const std::string& newName, std::string& err) {
    const std::string oldName = name;
    try {
        requireWritable();
        if (!validName(newName, err)) return false;
        if (newName == name && !latestName().empty()) return true;
        Transaction t(db);
        writeName(newName);
        t.commit();
        return true;
    } catch (const std::exception& e) {
        name = oldName;
        err = e.what();
        return false;
    }
}

void KnowledgeBase::writeName(const std::string& newName) {
    ensureProfile();
    writeRecord(KbRecord("kbnm", KbNewUuid(),
                         {{"name", newName},
                          {"identity_uuid", identity.identity},
                          {"replica_uuid", replicaUuid},
                          {"created_at", KbNow()}}));
    storeName();
}

std::string KnowledgeBase::latestName() {
    if (!hasTable("kb_names")) return std::string();
    Stmt s(db, "SELECT name FROM kb_names ORDER BY created_at DESC, record_uuid DESC LIMIT 1");
    return s.step() ? s.text(0) : std::string();
}

void KnowledgeBase::storeName() {
    std::string latest = latestName();
    if (latest.empty()) return;
    // Probing reads the metadata, not the name records.
    Stmt s(
        db,
        "INSERT INTO metadata (key, value) VALUES ('name', ?) ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    s.bindText(1, latest);
    s.run();
    name = latest;
}

namespace {

// The user's identities: the open one and every identity it replaced.
std::set<std::string> OwnIdentities(sqlite3* db, const std::string& openIdentity);

// The newest own mark of a document counts on every replica, by time and
// then by record uuid. Two marks within one millisecond would leave the order
// to the random uuids, while this replica applies the later one at once: so
// a new mark is always later than every own mark of its pair, even when the
// clock stands still or goes back.
std::string NewMarkTime(sqlite3* db, const std::string& openIdentity, const std::string& documentUuid,
                        const char* kind) {
    std::string now = KbNow();
    const std::set<std::string> own = OwnIdentities(db, openIdentity);
    Stmt s(db,
           "SELECT identity_uuid, created_at FROM personal_marks WHERE document_uuid = ? AND kind = ? "
           "ORDER BY created_at DESC");
    s.bindText(1, documentUuid);
    s.bindText(2, kind);
    while (s.step()) {
        if (!own.count(s.text(0))) continue;
        const std::string newest = s.text(1);
        if (newest < now) break;
        const std::string after = KbMillisecondAfter(newest);
        if (after > newest) now = after;
        break;
    }
    return now;
}

}  // namespace

std::string KbMillisecondAfter(const std::string& text) {
    struct tm tm {};
    int millis = 0;
    if (!KbIsTimeText(text) || sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ", &tm.tm_year, &tm.tm_mon,
                                      &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &millis) != 7)
        return std::string();
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    // Whole seconds and milliseconds by hand: the clock's own type ends in
    // the year 2262, and a mark may carry any time of four digits.
    time_t seconds = timegm(&tm);
    if (++millis == 1000) {
        millis = 0;
        ++seconds;
    }
    struct tm next {};
    char date[40], after[48];
    if (!gmtime_r(&seconds, &next) || !strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &next)) return std::string();
    snprintf(after, sizeof after, "%s.%03dZ", date, millis);
    return after;
}

void KnowledgeBase::insertMark(const std::string& documentUuid, const char* kind, const std::string& value) {
    ensureProfile();
    KbRecordData record = ownMarkRecord(documentUuid, kind, value);
    record.fields["signature"] = signRecord(record);
    storeOwnMark(record);
}

KbRecordData KnowledgeBase::ownMarkRecord(const std::string& documentUuid, const char* kind, const std::string& value) {
    return KbRecord("mark", KbNewUuid(),
                    {{"identity_uuid", identity.identity},
                     {"document_uuid", documentUuid},
                     {"kind", kind},
                     {"value", value},
                     {"created_at", NewMarkTime(db, identity.identity, documentUuid, kind)},
                     {"replica_uuid", replicaUuid}});
}

void KnowledgeBase::storeOwnMark(const KbRecordData& record) {
    storeRecord(record);
    const std::string& documentUuid = record.fields.at("document_uuid");
    const std::string& value = record.fields.at("value");

    // The newest own mark counts, and this one is the newest: apply it now
    // instead of rebuilding all marks. A row is changed in place rather than
    // replaced, which would also rewrite its key's index page: a save then
    // writes one page less.
    if (record.fields.at("kind") == "favorite") {
        Stmt s(db,
               "INSERT INTO local_state (document_uuid, favorite) VALUES (?, ?)"
               " ON CONFLICT (document_uuid) DO UPDATE SET favorite = excluded.favorite");
        s.bindText(1, documentUuid);
        s.bindInt(2, value == "1" ? 1 : 0);
        s.run();
    } else if (!value.empty()) {
        Stmt s(db,
               "INSERT INTO read_marks (document_uuid, revision_uuid) VALUES (?, ?)"
               " ON CONFLICT (document_uuid) DO UPDATE SET revision_uuid = excluded.revision_uuid");
        s.bindText(1, documentUuid);
        s.bindText(2, value);
        s.run();
    } else {
        Stmt s(db, "DELETE FROM read_marks WHERE document_uuid = ?");
        s.bindText(1, documentUuid);
        s.run();
    }
    // Only when the document's rows are what a full rebuild would make (a
    // mark of another replica with a later clock can outrank this one) does
    // the proof of current rows move on; otherwise the next open rebuilds.
    KbAdvancePersonalStamp(*this, {documentUuid}, true);
}

bool KnowledgeBase::setFavorite(const std::string& documentUuid, bool favorite, std::string& err) {
    return CatchReason(err, [&] {
        Transaction t(db);
        bool current = false;
        {
            Stmt s(db, "SELECT favorite FROM local_state WHERE document_uuid = ?");
            s.bindText(1, documentUuid);
            current = s.step() && s.int64(0) != 0;
        }
        if (current != favorite) insertMark(documentUuid, "favorite", favorite ? "1" : "0");
        t.commit();
        return true;
    });
}

bool KnowledgeBase::markRead(const std::vector<std::string>& documentUuids, bool read, std::string& err) {
    return CatchReason(err, [&] {
        Transaction t(db);
        Stmt headQuery(db, "SELECT revision_uuid FROM documents WHERE document_uuid = ?");
        Stmt markQuery(db, "SELECT revision_uuid FROM read_marks WHERE document_uuid = ?");
        for (const std::string& document : documentUuids) {
            headQuery.reset();
            headQuery.bindText(1, document);
            if (!headQuery.step()) continue;
            const std::string head = headQuery.text(0);
            markQuery.reset();
            markQuery.bindText(1, document);
            const std::string mark = markQuery.step() ? markQuery.text(0) : std::string();
            if (read && mark != head)
                insertMark(document, "read", head);
            else if (!read && !mark.empty())
                insertMark(document, "read", "");
        }
        t.commit();
        return true;
    });
}

namespace {

// The user's identities: the open one and, through the successions, every
// identity it replaced. Marks follow the user across identity changes.
std::set<std::string> OwnIdentities(sqlite3* db, const std::string& openIdentity) {
    std::set<std::string> own;
    if (openIdentity.empty()) return own;
    own.insert(openIdentity);
    std::vector<std::pair<std::string, std::string>> successions;
    {
        Stmt s(db, "SELECT old_identity, new_identity FROM identity_successions");
        while (s.step()) successions.emplace_back(s.text(0), s.text(1));
    }
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& s : successions) {
            if (own.count(s.second) && own.insert(s.first).second) grew = true;
        }
    }
    return own;
}

// Calls use(document, kind, value) for the newest own mark of each (document,
// kind) pair of marks (identity, document, kind, value) ordered by document,
// kind and newest first. Stops with false as soon as use gives false.
template <typename Use>
bool ForNewestOwnMarks(Stmt& marks, const std::set<std::string>& own, Use use) {
    std::string lastDocument, lastKind;
    bool any = false;
    while (marks.step()) {
        if (!own.count(marks.text(0))) continue;
        std::string document = marks.text(1);
        std::string kind = marks.text(2);
        if (any && document == lastDocument && kind == lastKind) continue;  // an older mark of the same pair
        any = true;
        lastDocument = std::move(document);
        lastKind = std::move(kind);
        if (!use(lastDocument, lastKind, marks.text(3))) return false;
    }
    return true;
}

// Turns the newest own marks into local rows.
void ApplyNewestOwnMarks(sqlite3* db, Stmt& marks, const std::set<std::string>& own) {
    Stmt favorite(db, "INSERT OR REPLACE INTO local_state (document_uuid, favorite) VALUES (?, ?)");
    Stmt readMark(db, "INSERT OR REPLACE INTO read_marks (document_uuid, revision_uuid) VALUES (?, ?)");
    auto apply = [&](const std::string& document, const std::string& kind, const std::string& value) {
        if (kind == "favorite") {
            favorite.reset();
            favorite.bindText(1, document);
            favorite.bindInt(2, value == "1" ? 1 : 0);
            favorite.run();
        } else if (kind == "read" && !value.empty()) {
            readMark.reset();
            readMark.bindText(1, document);
            readMark.bindText(2, value);
            readMark.run();
        }
        return true;
    };
    ForNewestOwnMarks(marks, own, apply);
}

const char* const kMarksNewestFirst =
    "SELECT identity_uuid, document_uuid, kind, value FROM personal_marks "
    "ORDER BY document_uuid, kind, created_at DESC, record_uuid DESC";

// True when local_state and read_marks already hold exactly the rows the
// marks give. Every open rebuilds the rows; when they are current, as they
// nearly always are, the open then writes nothing instead of one row per
// document.
bool PersonalRowsCurrent(sqlite3* db, const std::set<std::string>& own) {
    Stmt marks(db, kMarksNewestFirst);
    // Both tables and the marks come in document order, so the rows the marks
    // give must meet the stored rows one by one.
    Stmt favorites(db, "SELECT document_uuid, favorite FROM local_state ORDER BY document_uuid");
    Stmt reads(db, "SELECT document_uuid, revision_uuid FROM read_marks ORDER BY document_uuid");
    bool favoriteLeft = favorites.step();
    bool readLeft = reads.step();
    auto matches = [&](const std::string& document, const std::string& kind, const std::string& value) {
        if (kind == "favorite") {
            if (!favoriteLeft || favorites.text(0) != document || favorites.int64(1) != (value == "1" ? 1 : 0))
                return false;
            favoriteLeft = favorites.step();
        } else if (kind == "read" && !value.empty()) {
            if (!readLeft || reads.text(0) != document || reads.text(1) != value) return false;
            readLeft = reads.step();
        }
        return true;
    };
    // Without an identity of the user no mark counts: the marks need no reading.
    const bool same = own.empty() || ForNewestOwnMarks(marks, own, matches);
    return same && !favoriteLeft && !readLeft;
}

const char* const kMarksOfDocumentNewestFirst =
    "SELECT identity_uuid, document_uuid, kind, value FROM personal_marks WHERE document_uuid = ? "
    "ORDER BY kind, created_at DESC, record_uuid DESC";

// The proof that local_state and read_marks are current, kept in
// local_settings: the form of the rows, the user's identities, the last mark
// (rowid and record uuid) and the number of marks they were built from. Marks
// are only ever added (by insertMark and the import, which move the proof on)
// or removed (by purges, which rebuild the rows); a removal that did not
// rebuild shows in the count, a re-used rowid in the record uuid. So an open
// whose marks still match the proof leaves the rows alone without reading
// them.
const char* const kPersonalStampKey = "personal_rows";
// Changes whenever the rows are derived from the marks in another way, so
// that rows of the old form are rebuilt once.
const char* const kPersonalRowsForm = "1";

struct PersonalStamp {
    std::string form;
    std::string identities;  // the user's identities, sorted, each followed by ","
    int64_t lastRowid = 0;
    std::string lastRecord;
    int64_t count = 0;

    std::string text() const {
        return form + "|" + identities + "|" + std::to_string(lastRowid) + "|" + lastRecord + "|" +
               std::to_string(count);
    }
    static bool parse(const std::string& text, PersonalStamp& out) {
        std::vector<std::string> parts;
        size_t start = 0;
        for (size_t bar; (bar = text.find('|', start)) != std::string::npos; start = bar + 1)
            parts.push_back(text.substr(start, bar - start));
        parts.push_back(text.substr(start));
        if (parts.size() != 5) return false;
        try {
            out.form = parts[0];
            out.identities = parts[1];
            out.lastRowid = std::stoll(parts[2]);
            out.lastRecord = parts[3];
            out.count = std::stoll(parts[4]);
        } catch (const std::exception&) {
            return false;
        }
        return true;
    }
};

std::string IdentitiesText(const std::set<std::string>& own) {
    std::string text;
    for (const std::string& id : own) text += id + ",";
    return text;
}

// The stamp the marks give now.
PersonalStamp CurrentStamp(sqlite3* db, const std::set<std::string>& own) {
    PersonalStamp stamp;
    stamp.form = kPersonalRowsForm;
    stamp.identities = IdentitiesText(own);
    {
        Stmt s(db, "SELECT rowid, record_uuid FROM personal_marks ORDER BY rowid DESC LIMIT 1");
        if (s.step()) {
            stamp.lastRowid = s.int64(0);
            stamp.lastRecord = s.text(1);
        }
    }
    Stmt s(db, "SELECT count(*) FROM personal_marks");
    if (s.step()) stamp.count = s.int64(0);
    return stamp;
}

bool StoredStamp(sqlite3* db, std::string& text) {
    Stmt s(db, "SELECT value FROM local_settings WHERE key = 'personal_rows'");
    if (!s.step()) return false;
    text = s.text(0);
    return true;
}

void StoreStamp(sqlite3* db, const PersonalStamp& stamp) {
    // In place: every save moves the stamp on, and a replaced row would also
    // rewrite the key's index page.
    Stmt s(db,
           "INSERT INTO local_settings (key, value) VALUES ('personal_rows', ?)"
           " ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    s.bindText(1, stamp.text());
    s.run();
}

// True when the document's local rows are those its newest own marks give.
bool DocumentRowsCurrent(sqlite3* db, const std::string& document, const std::set<std::string>& own) {
    bool favoriteWanted = false, readWanted = false;
    int64_t favorite = 0;
    std::string read;
    if (!own.empty()) {
        Stmt marks(db, kMarksOfDocumentNewestFirst);
        marks.bindText(1, document);
        ForNewestOwnMarks(marks, own, [&](const std::string&, const std::string& kind, const std::string& value) {
            if (kind == "favorite") {
                favoriteWanted = true;
                favorite = value == "1" ? 1 : 0;
            } else if (kind == "read" && !value.empty()) {
                readWanted = true;
                read = value;
            }
            return true;
        });
    }
    // Both columns are NOT NULL: NULL is a missing row.
    Stmt s(db,
           "SELECT (SELECT favorite FROM local_state WHERE document_uuid = ?1),"
           " (SELECT revision_uuid FROM read_marks WHERE document_uuid = ?1)");
    s.bindText(1, document);
    if (!s.step()) return false;
    const bool hasFavorite = !s.isNull(0), hasRead = !s.isNull(1);
    if (hasFavorite != favoriteWanted || (hasFavorite && s.int64(0) != favorite)) return false;
    return hasRead == readWanted && (!hasRead || s.text(1) == read);
}

}  // namespace

void KbAdvancePersonalStamp(KnowledgeBase& kb, const std::set<std::string>& documents, bool verify) {
    std::string text;
    PersonalStamp stamp;
    if (!StoredStamp(KbConnection(kb), text) || !PersonalStamp::parse(text, stamp) || stamp.form != kPersonalRowsForm)
        return;
    const std::set<std::string> own = OwnIdentities(KbConnection(kb), kb.identity.identity);
    if (stamp.identities != IdentitiesText(own)) return;
    // The last mark of the proof must still be there, the first row read;
    // every mark added since must belong to the documents whose rows were
    // just brought up to date.
    int64_t added = 0;
    {
        const bool last = stamp.lastRowid > 0;
        Stmt s(KbConnection(kb),
               "SELECT rowid, record_uuid, document_uuid FROM personal_marks WHERE rowid >= ? ORDER BY rowid");
        s.bindInt(1, last ? stamp.lastRowid : stamp.lastRowid + 1);
        if (last && (!s.step() || s.int64(0) != stamp.lastRowid || s.text(1) != stamp.lastRecord)) return;
        while (s.step()) {
            if (!documents.count(s.text(2))) return;
            ++added;
            stamp.lastRowid = s.int64(0);
            stamp.lastRecord = s.text(1);
        }
    }
    if (added == 0) return;
    if (verify) {
        for (const std::string& document : documents) {
            if (!DocumentRowsCurrent(KbConnection(kb), document, own)) return;
        }
    }
    stamp.count += added;
    StoreStamp(KbConnection(kb), stamp);
}

void KnowledgeBase::rebuildPersonal() {
    const std::set<std::string> own = OwnIdentities(db, identity.identity);
    const PersonalStamp now = CurrentStamp(db, own);
    std::string stored;
    if (StoredStamp(db, stored) && stored == now.text()) return;
    if (!PersonalRowsCurrent(db, own)) {
        exec("DELETE FROM local_state; DELETE FROM read_marks;");
        if (!own.empty()) {
            Stmt marks(db, kMarksNewestFirst);
            ApplyNewestOwnMarks(db, marks, own);
        }
    }
    StoreStamp(db, now);
}

void KnowledgeBase::rebuildPersonal(const std::set<std::string>& documentUuids) {
    // Replication brings marks in passes of a few hundred records: rebuilding
    // every document's rows each time would grow with the whole file.
    const std::set<std::string> own = OwnIdentities(db, identity.identity);
    Stmt dropState(db, "DELETE FROM local_state WHERE document_uuid = ?");
    Stmt dropRead(db, "DELETE FROM read_marks WHERE document_uuid = ?");
    Stmt marks(db, kMarksOfDocumentNewestFirst);
    for (const std::string& document : documentUuids) {
        for (Stmt* drop : {&dropState, &dropRead}) {
            drop->reset();
            drop->bindText(1, document);
            drop->run();
        }
        if (own.empty()) continue;
        marks.reset();
        marks.bindText(1, document);
        ApplyNewestOwnMarks(db, marks, own);
    }
    KbAdvancePersonalStamp(*this, documentUuids, false);
}

void KnowledgeBase::ensureEncryptionKey() {
    if (identity.private_key.empty()) return;
    // Every signed write comes through here: derive the key pair once per identity.
    if (ekeyIdentity_ != identity.identity || ekeyPublic_.empty()) {
        std::string privateKey, publicKey;
        const bool derived = identity.encryptionKeys(privateKey, publicKey);
        CryptoCleanse(privateKey);
        if (!derived) return;
        ekeyIdentity_ = identity.identity;
        ekeyPublic_ = publicKey;
    }
    const std::string publicKey = ekeyPublic_;
    {
        Stmt s(db,
               "SELECT public_key FROM encryption_keys WHERE identity_uuid = ? "
               "ORDER BY created_at DESC, record_uuid DESC LIMIT 1");
        s.bindText(1, identity.identity);
        if (s.step() && s.blob(0) == publicKey) return;
    }
    writeRecord(KbRecord("ekey", KbNewUuid(),
                         {{"identity_uuid", identity.identity}, {"public_key", publicKey}, {"created_at", KbNow()}}));
}

std::vector<KbEncryptionKey> KnowledgeBase::encryptionKeys() {
    std::vector<KbEncryptionKey> kept;
    try {
        // The newest key of every identity with the name of its newest profile.
        Stmt s(db,
               "SELECT k.identity_uuid, "
               "  COALESCE((SELECT p.name FROM identity_profiles p WHERE p.identity_uuid = k.identity_uuid "
               "            ORDER BY p.created_at DESC, p.record_uuid DESC LIMIT 1), '') AS profile_name, "
               "  k.record_uuid, k.public_key "
               "FROM encryption_keys k "
               "WHERE k.record_uuid = (SELECT k2.record_uuid FROM encryption_keys k2 "
               "  WHERE k2.identity_uuid = k.identity_uuid ORDER BY k2.created_at DESC, k2.record_uuid DESC LIMIT 1) "
               "ORDER BY k.identity_uuid = ? DESC, profile_name COLLATE NOCASE, k.identity_uuid");
        s.bindText(1, identity.identity);
        while (s.step()) {
            KbEncryptionKey key{s.text(0), s.text(1), s.text(2), s.blob(3)};
            if (KbIsBlockedIdentity(key.identity)) continue;
            if (verifyRecord("ekey", key.record).state != KbSignatureInfo::Valid) continue;
            kept.push_back(std::move(key));
        }
    } catch (const std::exception&) {
    }
    // An identity replaced by a successor with a usable key is no longer a
    // recipient: documents go to the successor.
    std::set<std::string> keptIdentities;
    for (const KbEncryptionKey& key : kept) keptIdentities.insert(key.identity);
    std::vector<KbEncryptionKey> out;
    for (KbEncryptionKey& key : kept) {
        const std::string latest = latestIdentity(key.identity);
        if (latest != key.identity && keptIdentities.count(latest)) continue;
        out.push_back(std::move(key));
    }
    return out;
}
