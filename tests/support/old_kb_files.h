// Knowledge-base files as older versions of the program left them, built
// table by table: the tables each schema version added, and a few documents,
// folders, marks and signatures of that version. Tests of the upgrade and of
// replicating upgraded files share them.
#pragma once

#include "core/identity.h"
#include "core/sha256.h"
#include "core/signing_bytes.h"
#include "kbd/kbd.h"
#include "store/kb_internal.h"
#include "store/stmt.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// A document of one paragraph, as the old versions wrote them.
inline KbdDocument OldTextDocument(const std::string& title, const std::string& text) {
    // Unlike TextDocument, this adds the paragraph even for an empty text, so the body has exactly
    // one block with one run.
    KbdDocument document;
    document.title = title;
    KbdBlock paragraph;
    KbdRun run;
    run.text = text;
    paragraph.runs.push_back(run);
    document.body.push_back(paragraph);
    return document;
}

// The tables each version added, in the order the versions came.
inline const std::vector<std::pair<int, const char*>> kGenerations = {
    {1, R"(
CREATE TABLE metadata (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE revisions (revision_uuid TEXT PRIMARY KEY, document_uuid TEXT NOT NULL, author TEXT NOT NULL,
  replica_uuid TEXT NOT NULL, created_at TEXT NOT NULL, deleted INTEGER NOT NULL DEFAULT 0, body TEXT);
CREATE TABLE revision_parents (revision_uuid TEXT NOT NULL REFERENCES revisions(revision_uuid),
  parent_uuid TEXT NOT NULL REFERENCES revisions(revision_uuid), PRIMARY KEY (revision_uuid, parent_uuid));
CREATE TABLE blobs (blob_id TEXT PRIMARY KEY, size INTEGER NOT NULL, data BLOB NOT NULL);
CREATE TABLE revision_resources (revision_uuid TEXT NOT NULL REFERENCES revisions(revision_uuid),
  blob_id TEXT NOT NULL REFERENCES blobs(blob_id), PRIMARY KEY (revision_uuid, blob_id));
CREATE TABLE changes (seq INTEGER PRIMARY KEY AUTOINCREMENT,
  revision_uuid TEXT NOT NULL UNIQUE REFERENCES revisions(revision_uuid));
CREATE TABLE local_state (document_uuid TEXT PRIMARY KEY, favorite INTEGER NOT NULL DEFAULT 0);
CREATE TABLE heads (document_uuid TEXT NOT NULL, revision_uuid TEXT PRIMARY KEY NOT NULL
  REFERENCES revisions(revision_uuid));
CREATE TABLE documents (document_uuid TEXT PRIMARY KEY, revision_uuid TEXT NOT NULL REFERENCES revisions(revision_uuid),
  title TEXT NOT NULL, author TEXT NOT NULL, changed_at TEXT NOT NULL, deleted INTEGER NOT NULL,
  conflict INTEGER NOT NULL);
CREATE TABLE document_categories (document_uuid TEXT NOT NULL, category TEXT NOT NULL);
CREATE TABLE links (source_document TEXT NOT NULL, target_database TEXT NOT NULL, target_document TEXT NOT NULL);
CREATE VIRTUAL TABLE search_index USING fts5(document_uuid UNINDEXED, title, text);
CREATE INDEX revisions_document ON revisions(document_uuid);
CREATE INDEX revision_parents_parent ON revision_parents(parent_uuid);
CREATE INDEX heads_document ON heads(document_uuid);
CREATE INDEX links_source ON links(source_document);
CREATE INDEX links_target ON links(target_document);
)"},
    {2, R"(
DROP TABLE document_categories;
CREATE TABLE document_tags (document_uuid TEXT NOT NULL, path TEXT NOT NULL);
CREATE INDEX document_tags_document ON document_tags(document_uuid);
CREATE INDEX document_tags_path ON document_tags(path);
)"},
    {3, R"(
CREATE TABLE folder_revisions (revision_uuid TEXT PRIMARY KEY, folder_uuid TEXT NOT NULL, parent_folder TEXT,
  name TEXT NOT NULL, author TEXT NOT NULL, replica_uuid TEXT NOT NULL, created_at TEXT NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0);
CREATE TABLE folder_entries (entry_uuid TEXT PRIMARY KEY, folder_uuid TEXT NOT NULL, document_uuid TEXT NOT NULL,
  author TEXT NOT NULL, replica_uuid TEXT NOT NULL, created_at TEXT NOT NULL);
CREATE TABLE folder_entry_removals (entry_uuid TEXT PRIMARY KEY REFERENCES folder_entries(entry_uuid),
  author TEXT NOT NULL, replica_uuid TEXT NOT NULL, created_at TEXT NOT NULL);
CREATE TABLE folder_changes (seq INTEGER PRIMARY KEY AUTOINCREMENT, record_uuid TEXT NOT NULL UNIQUE);
CREATE TABLE folders (folder_uuid TEXT PRIMARY KEY, parent_folder TEXT, name TEXT NOT NULL);
CREATE TABLE folder_documents (folder_uuid TEXT NOT NULL, document_uuid TEXT NOT NULL,
  PRIMARY KEY (folder_uuid, document_uuid));
CREATE INDEX folder_revisions_folder ON folder_revisions(folder_uuid);
CREATE INDEX folder_entries_folder ON folder_entries(folder_uuid, document_uuid);
CREATE INDEX folder_documents_document ON folder_documents(document_uuid);
)"},
    {4, "CREATE TABLE read_marks (document_uuid TEXT PRIMARY KEY, revision_uuid TEXT NOT NULL);"},
    {5, R"(
ALTER TABLE revisions ADD COLUMN author_id TEXT;
ALTER TABLE revisions ADD COLUMN signature BLOB;
ALTER TABLE revisions ADD COLUMN encryption TEXT;
ALTER TABLE folder_revisions ADD COLUMN author_id TEXT;
ALTER TABLE folder_revisions ADD COLUMN signature BLOB;
ALTER TABLE folder_entries ADD COLUMN author_id TEXT;
ALTER TABLE folder_entries ADD COLUMN signature BLOB;
ALTER TABLE folder_entry_removals ADD COLUMN author_id TEXT;
ALTER TABLE folder_entry_removals ADD COLUMN signature BLOB;
DROP TABLE changes;
DROP TABLE folder_changes;
CREATE TABLE log (seq INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, record_uuid TEXT NOT NULL,
  UNIQUE (kind, record_uuid));
CREATE TABLE identity_profiles (record_uuid TEXT PRIMARY KEY, identity_uuid TEXT NOT NULL, public_key BLOB NOT NULL,
  name TEXT NOT NULL, has_password INTEGER NOT NULL, created_at TEXT NOT NULL, signature BLOB NOT NULL);
CREATE TABLE identity_successions (record_uuid TEXT PRIMARY KEY, old_identity TEXT NOT NULL,
  new_identity TEXT NOT NULL, created_at TEXT NOT NULL, signature_old BLOB NOT NULL, signature_new BLOB NOT NULL);
CREATE TABLE personal_marks (record_uuid TEXT PRIMARY KEY, identity_uuid TEXT NOT NULL, document_uuid TEXT NOT NULL,
  kind TEXT NOT NULL, value TEXT NOT NULL, created_at TEXT NOT NULL, replica_uuid TEXT NOT NULL,
  signature BLOB NOT NULL);
CREATE TABLE replication_partners (replica_uuid TEXT PRIMARY KEY, path TEXT NOT NULL, name TEXT NOT NULL DEFAULT '',
  cursor_seq INTEGER NOT NULL DEFAULT 0, cursor_record TEXT, last_run TEXT, last_result TEXT, last_error TEXT);
CREATE TABLE rejected_records (kind TEXT NOT NULL, record_uuid TEXT NOT NULL, reason TEXT NOT NULL,
  seen_at TEXT NOT NULL, PRIMARY KEY (kind, record_uuid));
CREATE INDEX identity_profiles_identity ON identity_profiles(identity_uuid);
CREATE INDEX personal_marks_document ON personal_marks(document_uuid, kind);
)"},
    {6, "CREATE TABLE local_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);"},
    {7, R"(CREATE TABLE kb_names (record_uuid TEXT PRIMARY KEY, name TEXT NOT NULL, identity_uuid TEXT NOT NULL,
  replica_uuid TEXT NOT NULL, created_at TEXT NOT NULL, signature BLOB NOT NULL);)"},
    {8, R"(
CREATE TABLE field_values (document_uuid TEXT NOT NULL, name TEXT NOT NULL, name_key TEXT NOT NULL,
  position INTEGER NOT NULL, type TEXT NOT NULL, text_value TEXT, number_value REAL);
CREATE INDEX field_values_name ON field_values(name_key, text_value, number_value);
CREATE INDEX field_values_document ON field_values(document_uuid);
)"},
    {9, R"(
CREATE TABLE purged_documents (record_uuid TEXT PRIMARY KEY, document_uuid TEXT NOT NULL,
  identity_uuid TEXT NOT NULL, replica_uuid TEXT NOT NULL, created_at TEXT NOT NULL, signature BLOB NOT NULL);
CREATE INDEX purged_documents_document ON purged_documents(document_uuid);
)"},
    {10, R"(
CREATE TABLE encryption_keys (record_uuid TEXT PRIMARY KEY, identity_uuid TEXT NOT NULL, public_key BLOB NOT NULL,
  created_at TEXT NOT NULL, signature BLOB NOT NULL);
CREATE TABLE purged_revisions (record_uuid TEXT PRIMARY KEY, document_uuid TEXT NOT NULL, revisions TEXT NOT NULL,
  identity_uuid TEXT NOT NULL, replica_uuid TEXT NOT NULL, created_at TEXT NOT NULL, signature BLOB NOT NULL);
CREATE INDEX encryption_keys_identity ON encryption_keys(identity_uuid);
CREATE INDEX purged_revisions_document ON purged_revisions(document_uuid);
)"},
};

// A connection of its own to the old file, as the old version had it.
struct RawDb {
    // sqlite3_open creates the file when it does not exist. A failure is recorded in the test but
    // does not stop it, so later calls report errors of their own.
    explicit RawDb(const std::string& path) {
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) ADD_FAILURE() << "open " << path;
    }
    // SQLite may hand out a handle even when opening failed, so it is closed in either case;
    // closing a null handle does nothing. sqlite3_close refuses while statements are open, which
    // is why insert keeps its Stmt local to the call.
    ~RawDb() { sqlite3_close(db); }
    // Runs several statements separated by semicolons and stops at the first that fails; those
    // before it keep their effect within the open transaction. The failure is recorded and the
    // caller goes on.
    void exec(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK)
            ADD_FAILURE() << (message ? message : "?") << " in " << sql;
        // The message is allocated by SQLite and must be released by it; after a success it is
        // null, which sqlite3_free accepts.
        sqlite3_free(message);
    }
    // One insert with bound texts; "<null>" binds NULL and a value prefixed
    // with "blob:" binds the rest as bytes.
    void insert(const std::string& sql, const std::vector<std::string>& values) {
        Stmt s(db, sql);
        // Numbers are passed as texts too: the INTEGER affinity of a column such as deleted turns
        // "0" into the integer 0. BLOB columns convert nothing, so keys and signatures need the
        // "blob:" prefix to be stored as bytes.
        for (size_t i = 0; i < values.size(); ++i) {
            // SQLite counts parameters from 1, so values[0] goes to the first question mark.
            const int index = static_cast<int>(i) + 1;
            // Both markers are tested before plain text, so a text that looks like one cannot be
            // stored literally. The rfind with position 0 matches at the start alone, and
            // substr(5) cuts off the five characters of "blob:".
            if (values[i] == "<null>")
                s.bindNull(index);
            else if (values[i].rfind("blob:", 0) == 0)
                s.bindBlob(index, values[i].substr(5));
            else
                s.bindText(index, values[i]);
        }
        s.run();
    }
    // Owned by this object and closed by its destructor, so a RawDb is passed by reference; a copy
    // would close the same handle a second time.
    sqlite3* db = nullptr;
};

// An old knowledge base: its tables, marks and a few documents.
class OldFile {
public:
    // Expects a version from 1 to 10. With 0 no table is created and the inserts fail; 11 would
    // label the tables of version 10 with a number that has no generation here.
    OldFile(const std::string& path, int version, const Identity& owner) : path_(path), owner_(owner) {
        // Local to the constructor, so the connection is closed when it returns and the code under
        // test can open the file by itself.
        RawDb raw(path);
        // One transaction spans tables and rows, which saves a disk sync per statement; closing
        // the connection before COMMIT would roll everything back.
        raw.exec("BEGIN");
        // The generations build on one another and must run in ascending order. Version 3 runs 1,
        // 2 and 3, so document_categories is created by 1 and dropped by 2; generation 5 alters
        // tables that came with 1 and 3.
        for (const auto& [since, sql] : kGenerations) {
            if (since <= version) raw.exec(sql);
        }
        raw.exec("PRAGMA application_id = 1413568082; PRAGMA user_version = " + std::to_string(version) + ";");
        // Both ids must be set before the rows are written: the rows carry replicaUuid, and Sign
        // puts databaseUuid into the signed bytes.
        databaseUuid = KbNewUuid();
        replicaUuid = KbNewUuid();
        for (const auto& [key, value] :
             std::vector<std::pair<std::string, std::string>>{{"database_uuid", databaseUuid},
                                                              {"replica_uuid", replicaUuid},
                                                              {"name", "Altes Wissen"},
                                                              {"schema_version", std::to_string(version)},
                                                              {"created_at", "2019-01-01T09:00:00.000Z"}})
            raw.insert("INSERT INTO metadata (key, value) VALUES (?, ?)", {key, value});
        // The split follows the tables: changes and folder_changes exist up to version 4, log and
        // the signature columns from 5 on. Files of versions 6 to 10 get the same rows as version
        // 5, and the tables added after 5 stay empty.
        if (version <= 4)
            Unsigned(raw, version);
        else
            Signed(raw);
        raw.exec("COMMIT");
    }

    // Documents of the versions before signing: a report in two revisions,
    // a note, and a document in the trash; filed in a folder from version 3
    // on, with a favourite and a read mark in version 4.
    void Unsigned(RawDb& raw, int version) {
        // This method writes the revisions and what belongs to them but leaves heads, documents
        // and search_index empty, so a reader has to derive those from the revision graph. The
        // newer report revision differs from the first in its text and in having a tag.
        KbdDocument second = OldTextDocument("Bericht", "Zweite Fassung");
        second.tags = {{"Jahr", "2019"}};
        // The columns are revision, document, creation time, deleted flag and body. The tombstone
        // has the flag set and a NULL body, which the schema permits.
        const std::vector<std::vector<std::string>> rows = {
            {first, report, "2019-01-01T10:00:00.000Z", "0", KbdWrite(OldTextDocument("Bericht", "Erste Fassung"))},
            {latest, report, "2019-01-02T10:00:00.000Z", "0", KbdWrite(second)},
            {noteRevision, note, "2019-01-03T10:00:00.000Z", "0", KbdWrite(OldTextDocument("Notiz", "kurz"))},
            {oldRevision, trashed, "2019-01-04T10:00:00.000Z", "0", KbdWrite(OldTextDocument("Alt", "weg"))},
            {tombstone, trashed, "2019-01-05T10:00:00.000Z", "1", "<null>"},
        };
        // Parents stand before their children, because changes numbers the rows in insertion
        // order: first gets 1, latest 2, noteRevision 3, oldRevision 4 and tombstone 5.
        for (const auto& row : rows) {
            // Author is a literal and the replica id is inserted between document and time, so
            // row[2] lands in created_at, row[3] in deleted and row[4] in body.
            raw.insert(
                "INSERT INTO revisions (revision_uuid, document_uuid, author, replica_uuid, created_at,"
                " deleted, body) VALUES (?, ?, 'Anna', ?, ?, ?, ?)",
                {row[0], row[1], replicaUuid, row[2], row[3], row[4]});
            raw.insert("INSERT INTO changes (revision_uuid) VALUES (?)", {row[0]});
        }
        // Written after the loop, when both ends of the edge exist. With these two edges the
        // revisions without a child are latest, noteRevision and tombstone, one for each document.
        raw.insert("INSERT INTO revision_parents VALUES (?, ?)", {latest, first});
        raw.insert("INSERT INTO revision_parents VALUES (?, ?)", {tombstone, oldRevision});
        // Exactly version 1, since generation 2 drops this table.
        if (version == 1) raw.insert("INSERT INTO document_categories VALUES (?, 'Berichte')", {report});
        if (version >= 3) {
            // The columns are named so that parent_folder stays NULL and deleted takes its default
            // 0, giving a folder without a parent.
            raw.insert(
                "INSERT INTO folder_revisions (revision_uuid, folder_uuid, name, author, replica_uuid,"
                " created_at) VALUES (?, ?, 'Ablage', 'Anna', ?, '2019-01-01T11:00:00.000Z')",
                {folderRevision, folder, replicaUuid});
            // Filled by position, which fits the six columns of versions 3 and 4; generation 5
            // adds two more, but this method does not run for those files.
            raw.insert("INSERT INTO folder_entries VALUES (?, ?, ?, 'Anna', ?, '2019-01-01T12:00:00.000Z')",
                       {entry, folder, report, replicaUuid});
            // Folder records have a sequence apart from that of the revisions: the folder gets 1
            // and its entry 2.
            raw.insert("INSERT INTO folder_changes (record_uuid) VALUES (?)", {folderRevision});
            raw.insert("INSERT INTO folder_changes (record_uuid) VALUES (?)", {entry});
        }
        // The favourite would fit the tables of earlier versions as well, but read_marks exists
        // from version 4 on, and both marks are written together.
        if (version == 4) {
            raw.insert("INSERT INTO local_state VALUES (?, 1)", {note});
            // The mark names the first revision although latest follows it, so the report was read
            // before its last change.
            raw.insert("INSERT INTO read_marks VALUES (?, ?)", {report, first});
        }
    }

    // Versions 5 to 10: a profile, a signed revision and a signed favourite,
    // derived rows as those versions kept them, rejections and a partner.
    void Signed(RawDb& raw) {
        // Shared by the rows and the signatures. A signature covers the text of the time, so the
        // stored value must match it character for character.
        const std::string created = "2020-05-01T10:00:00.000Z";
        // Written once and kept, because the signature covers the SHA-256 of the body; the hash
        // must be taken from the very bytes that are stored.
        const std::string body = KbdWrite(OldTextDocument("Signiert", "mit Unterschrift"));
        // The signed fields repeat the row: the 0 for has_password in the SQL is the "0" in the
        // list. The public key is signed as plain bytes, while the "blob:" prefix is a marker for
        // insert and must stay out of the signature.
        raw.insert("INSERT INTO identity_profiles VALUES (?, ?, ?, ?, 0, ?, ?)",
                   {profile, owner_.identity, "blob:" + owner_.public_key, owner_.name, created,
                    "blob:" + Sign("prof", profile, {owner_.identity, owner_.public_key, owner_.name, "0", created})});
        // The empty list stands for the parents and matches the absence of a revision_parents row,
        // and "0" matches the deleted flag in the SQL. The encryption column is not named and
        // stays NULL. Changing a value here means changing it in the signed list too.
        raw.insert(
            "INSERT INTO revisions (revision_uuid, document_uuid, author, replica_uuid, created_at, deleted,"
            " body, author_id, signature) VALUES (?, ?, ?, ?, ?, 0, ?, ?, ?)",
            {latest, report, owner_.name, replicaUuid, created, body, owner_.identity,
             "blob:" + Sign("rev", latest,
                            {report, KbEncodeList({}), owner_.identity, owner_.name, replicaUuid, created, "0", "",
                             Sha256::hex(body)})});
        // The kind 'favorite' and the value '1' appear in both the SQL and the signed fields, and
        // the two must be changed together.
        raw.insert("INSERT INTO personal_marks VALUES (?, ?, ?, 'favorite', '1', ?, ?, ?)",
                   {mark, owner_.identity, report, created, replicaUuid,
                    "blob:" + Sign("mark", mark, {owner_.identity, report, "favorite", "1", created, replicaUuid})});
        // In the new log the sequence numbers are 1 for the profile, 2 for the revision and 3 for
        // the mark, so the identity comes before the records it signed. The kinds are the same
        // words that were passed to Sign.
        raw.insert("INSERT INTO log (kind, record_uuid) VALUES ('prof', ?), ('rev', ?), ('mark', ?)",
                   {profile, latest, mark});
        // The report has a single revision, so that one is its head, and the list row below
        // carries 0 for both deleted and conflict.
        raw.insert("INSERT INTO heads VALUES (?, ?)", {report, latest});
        raw.insert("INSERT INTO documents VALUES (?, ?, 'Signiert', ?, ?, 0, 0)",
                   {report, latest, owner_.name, created});
        // Title and text are repeated by hand from the document built above; if they drift apart,
        // the index no longer matches the revision.
        raw.insert("INSERT INTO search_index (document_uuid, title, text) VALUES (?, 'Signiert', 'mit Unterschrift')",
                   {report});
        // The first two reasons describe something the old version could not handle, an unknown
        // kind and encrypted documents, while the third is an invalid signature. The partner's
        // cursor_record names that third record, with kind and id joined by a colon.
        raw.exec(
            "INSERT INTO rejected_records VALUES ('xyz', 'a', 'unbekannte Art', '2020-01-01T00:00:00.000Z'),"
            " ('rev', 'b', 'verschlüsselte Dokumente kann diese Version nicht lesen', '2020-01-01T00:00:00.000Z'),"
            " ('rev', 'c', 'Signatur ungültig', '2020-01-01T00:00:00.000Z');"
            "INSERT INTO replication_partners (replica_uuid, path, cursor_seq, cursor_record)"
            " VALUES ('partner', 'p.kb', 12, 'rev:c');");
    }

    // The signed bytes include the kind, the database id and the record id, so a signature does
    // not carry over to another file or record. The order of the fields counts as well. If signing
    // fails, the test is marked as failed and the row still gets whatever signature was left.
    std::string Sign(const std::string& kind, const std::string& uuid, const std::vector<std::string>& fields) {
        std::string signature, err;
        EXPECT_TRUE(owner_.sign(KbSigningBytes(kind, databaseUuid, uuid, fields), signature, err)) << err;
        return signature;
    }

    // Assigned in the constructor body, unlike the ids below, which are drawn by their
    // initialisers before it runs.
    std::string databaseUuid, replicaUuid;
    // Drawn anew for every OldFile, so two files do not share records. Tests can look up rows by
    // these ids, but an id has rows just where its version writes them: a signed file uses report,
    // latest, profile and mark, and the folder ids appear in versions 3 and 4.
    const std::string report = KbNewUuid(), note = KbNewUuid(), trashed = KbNewUuid();
    const std::string first = KbNewUuid(), latest = KbNewUuid(), noteRevision = KbNewUuid();
    const std::string oldRevision = KbNewUuid(), tombstone = KbNewUuid();
    const std::string folder = KbNewUuid(), folderRevision = KbNewUuid(), entry = KbNewUuid();
    const std::string profile = KbNewUuid(), mark = KbNewUuid();

private:
    std::string path_;
    // A copy, so the caller's identity need not outlive this object. It is initialised before the
    // constructor body, where Signed already needs it to sign.
    Identity owner_;
};
