// The schema of a knowledge-base file: the table scripts, the connection
// settings, the column upgrade with the conversion of the old logs, and the
// version mark.
#include "store/kb_internal.h"
#include "store/kb_schema_internal.h"
#include "store/knowledge_base.h"
#include "store/stmt.h"

#include <string>

// Each script is run with KnowledgeBase::exec. The older scripts use plain
// CREATE: they run only on files that cannot have those tables yet. Scripts
// added later use IF NOT EXISTS, because the upgrade runs them on files of
// every older version.

const char* const kKbBaseScript = R"(
CREATE TABLE metadata (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE revisions (
  revision_uuid TEXT PRIMARY KEY,
  document_uuid TEXT NOT NULL,
  author TEXT NOT NULL,
  replica_uuid TEXT NOT NULL,
  created_at TEXT NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0,
  body TEXT
);
CREATE TABLE revision_parents (
  revision_uuid TEXT NOT NULL REFERENCES revisions(revision_uuid),
  parent_uuid TEXT NOT NULL REFERENCES revisions(revision_uuid),
  PRIMARY KEY (revision_uuid, parent_uuid)
);
CREATE TABLE blobs (
  blob_id TEXT PRIMARY KEY,
  size INTEGER NOT NULL,
  data BLOB NOT NULL
);
CREATE TABLE revision_resources (
  revision_uuid TEXT NOT NULL REFERENCES revisions(revision_uuid),
  blob_id TEXT NOT NULL REFERENCES blobs(blob_id),
  PRIMARY KEY (revision_uuid, blob_id)
);
CREATE TABLE changes (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  revision_uuid TEXT NOT NULL UNIQUE REFERENCES revisions(revision_uuid)
);
CREATE TABLE local_state (
  document_uuid TEXT PRIMARY KEY,
  favorite INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE heads (
  document_uuid TEXT NOT NULL,
  revision_uuid TEXT PRIMARY KEY NOT NULL REFERENCES revisions(revision_uuid)
);
CREATE TABLE documents (
  document_uuid TEXT PRIMARY KEY,
  revision_uuid TEXT NOT NULL REFERENCES revisions(revision_uuid),
  title TEXT NOT NULL,
  author TEXT NOT NULL,
  changed_at TEXT NOT NULL,
  deleted INTEGER NOT NULL,
  conflict INTEGER NOT NULL
);
CREATE TABLE document_tags (
  document_uuid TEXT NOT NULL,
  path TEXT NOT NULL
);
CREATE TABLE links (
  source_document TEXT NOT NULL,
  target_database TEXT NOT NULL,
  target_document TEXT NOT NULL
);
CREATE VIRTUAL TABLE search_index USING fts5(document_uuid UNINDEXED, title, text);
CREATE INDEX revisions_document ON revisions(document_uuid);
CREATE INDEX revision_parents_parent ON revision_parents(parent_uuid);
CREATE INDEX heads_document ON heads(document_uuid);
CREATE INDEX document_tags_document ON document_tags(document_uuid);
CREATE INDEX document_tags_path ON document_tags(path);
CREATE INDEX links_source ON links(source_document);
CREATE INDEX links_target ON links(target_document);
)";

// Plain CREATE, so a second run on the same file fails. The author_id and signature columns are
// left out here because upgradeTables appends them, and folder_changes stands only until
// upgradeTables has moved its rows to the log. A removal is keyed by the entry it removes, so an
// entry has at most one, and with foreign keys on the entry has to be stored first.
const char* const kKbFolderScript = R"(
CREATE TABLE folder_revisions (
  revision_uuid TEXT PRIMARY KEY,
  folder_uuid TEXT NOT NULL,
  parent_folder TEXT,
  name TEXT NOT NULL,
  author TEXT NOT NULL,
  replica_uuid TEXT NOT NULL,
  created_at TEXT NOT NULL,
  deleted INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE folder_entries (
  entry_uuid TEXT PRIMARY KEY,
  folder_uuid TEXT NOT NULL,
  document_uuid TEXT NOT NULL,
  author TEXT NOT NULL,
  replica_uuid TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE TABLE folder_entry_removals (
  entry_uuid TEXT PRIMARY KEY REFERENCES folder_entries(entry_uuid),
  author TEXT NOT NULL,
  replica_uuid TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE TABLE folder_changes (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  record_uuid TEXT NOT NULL UNIQUE
);
CREATE TABLE folders (
  folder_uuid TEXT PRIMARY KEY,
  parent_folder TEXT,
  name TEXT NOT NULL
);
CREATE TABLE folder_documents (
  folder_uuid TEXT NOT NULL,
  document_uuid TEXT NOT NULL,
  PRIMARY KEY (folder_uuid, document_uuid)
);
CREATE INDEX folder_revisions_folder ON folder_revisions(folder_uuid);
CREATE INDEX folder_entries_folder ON folder_entries(folder_uuid, document_uuid);
CREATE INDEX folder_documents_document ON folder_documents(document_uuid);
)";

// The UNIQUE pair in log is what lets upgradeTables use INSERT OR IGNORE. The kind belongs to it
// because an entry and its removal share one entry_uuid and are told apart by 'fent' and 'frem'.
// IF NOT EXISTS leaves an existing table as it is, so a column added to a table here reaches older
// files only through kAddedColumns.
const char* const kKbRecordScript = R"(
CREATE TABLE IF NOT EXISTS log (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  kind TEXT NOT NULL,
  record_uuid TEXT NOT NULL,
  UNIQUE (kind, record_uuid)
);
CREATE TABLE IF NOT EXISTS identity_profiles (
  record_uuid TEXT PRIMARY KEY,
  identity_uuid TEXT NOT NULL,
  public_key BLOB NOT NULL,
  name TEXT NOT NULL,
  has_password INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  signature BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS identity_successions (
  record_uuid TEXT PRIMARY KEY,
  old_identity TEXT NOT NULL,
  new_identity TEXT NOT NULL,
  created_at TEXT NOT NULL,
  signature_old BLOB NOT NULL,
  signature_new BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS personal_marks (
  record_uuid TEXT PRIMARY KEY,
  identity_uuid TEXT NOT NULL,
  document_uuid TEXT NOT NULL,
  kind TEXT NOT NULL,
  value TEXT NOT NULL,
  created_at TEXT NOT NULL,
  replica_uuid TEXT NOT NULL,
  signature BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS replication_partners (
  replica_uuid TEXT PRIMARY KEY,
  path TEXT NOT NULL,
  name TEXT NOT NULL DEFAULT '',
  cursor_seq INTEGER NOT NULL DEFAULT 0,
  cursor_record TEXT,
  last_run TEXT,
  last_result TEXT,
  last_error TEXT
);
CREATE TABLE IF NOT EXISTS rejected_records (
  kind TEXT NOT NULL,
  record_uuid TEXT NOT NULL,
  reason TEXT NOT NULL,
  seen_at TEXT NOT NULL,
  PRIMARY KEY (kind, record_uuid)
);
CREATE INDEX IF NOT EXISTS identity_profiles_identity ON identity_profiles(identity_uuid);
CREATE INDEX IF NOT EXISTS personal_marks_document ON personal_marks(document_uuid, kind);
)";

// One row per document, so a newer mark has to replace the old one. There is no foreign key, so a
// mark may name a revision that is not stored.
const char* const kKbReadMarksScript = R"(
CREATE TABLE IF NOT EXISTS read_marks (
  document_uuid TEXT PRIMARY KEY,
  revision_uuid TEXT NOT NULL
);
)";

const char* const kKbLocalSettingsScript = R"(
CREATE TABLE IF NOT EXISTS local_settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
)";

// Keyed by the record and not by the name or its author, so a later name is added as another row
// and does not overwrite the earlier one.
const char* const kKbNamesScript = R"(
CREATE TABLE IF NOT EXISTS kb_names (
  record_uuid TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  identity_uuid TEXT NOT NULL,
  replica_uuid TEXT NOT NULL,
  created_at TEXT NOT NULL,
  signature BLOB NOT NULL
);
)";

// Without a primary key, a document can hold several rows for one name, told apart by position.
// Numbers have a REAL column of their own so that 9 sorts before 10, which text would not do. The
// index leads with name_key, so it serves only queries that fix the name.
const char* const kKbFieldValuesScript = R"(
CREATE TABLE IF NOT EXISTS field_values (
  document_uuid TEXT NOT NULL,
  name TEXT NOT NULL,
  name_key TEXT NOT NULL,
  position INTEGER NOT NULL,
  type TEXT NOT NULL,
  text_value TEXT,
  number_value REAL
);
CREATE INDEX IF NOT EXISTS field_values_name ON field_values(name_key, text_value, number_value);
CREATE INDEX IF NOT EXISTS field_values_document ON field_values(document_uuid);
)";

// There is no foreign key to revisions, so a row here can outlast all revisions of its document.
// The index on document_uuid is not unique: several records may name the same document.
const char* const kKbPurgedDocumentsScript = R"(
CREATE TABLE IF NOT EXISTS purged_documents (
  record_uuid TEXT PRIMARY KEY,
  document_uuid TEXT NOT NULL,
  identity_uuid TEXT NOT NULL,
  replica_uuid TEXT NOT NULL,
  created_at TEXT NOT NULL,
  signature BLOB NOT NULL
);
CREATE INDEX IF NOT EXISTS purged_documents_document ON purged_documents(document_uuid);
)";

// An identity may have several rows in encryption_keys, since only record_uuid is unique; code
// that needs one key per identity must choose among them.
const char* const kKbKeysScript = R"(
CREATE TABLE IF NOT EXISTS encryption_keys (
  record_uuid TEXT PRIMARY KEY,
  identity_uuid TEXT NOT NULL,
  public_key BLOB NOT NULL,
  created_at TEXT NOT NULL,
  signature BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS purged_revisions (
  record_uuid TEXT PRIMARY KEY,
  document_uuid TEXT NOT NULL,
  revisions TEXT NOT NULL,
  identity_uuid TEXT NOT NULL,
  replica_uuid TEXT NOT NULL,
  created_at TEXT NOT NULL,
  signature BLOB NOT NULL
);
CREATE INDEX IF NOT EXISTS encryption_keys_identity ON encryption_keys(identity_uuid);
CREATE INDEX IF NOT EXISTS purged_revisions_document ON purged_revisions(document_uuid);
)";

// The definitions of document_tags and its indexes repeat those of the base script and have to
// stay equal to them, or upgraded files would differ from new ones. The rows of
// document_categories are dropped, not copied.
const char* const kKbSchema1Script = R"(
DROP TABLE IF EXISTS document_categories;
CREATE TABLE IF NOT EXISTS document_tags (
  document_uuid TEXT NOT NULL,
  path TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS document_tags_document ON document_tags(document_uuid);
CREATE INDEX IF NOT EXISTS document_tags_path ON document_tags(path);
)";

namespace {

// The columns that later versions appended to the record tables. The order is
// the order they were added in, so the columns stand in the same order in
// every file whatever version it started from.
struct AddedColumn {
    const char* table;
    const char* column;
    // No NOT NULL here: SQLite adds such a column only with a non-null default, while these leave
    // NULL in the rows that already exist.
    const char* type;
};

// New files take these columns from this list as well, since the base and folder scripts do not
// name them. Append at the end only; an entry put in between would give upgraded files another
// column order than new ones.
const AddedColumn kAddedColumns[] = {
    {"revisions", "author_id", "TEXT"},
    {"revisions", "signature", "BLOB"},
    {"revisions", "encryption", "TEXT"},
    {"folder_revisions", "author_id", "TEXT"},
    {"folder_revisions", "signature", "BLOB"},
    {"folder_entries", "author_id", "TEXT"},
    {"folder_entries", "signature", "BLOB"},
    {"folder_entry_removals", "author_id", "TEXT"},
    {"folder_entry_removals", "signature", "BLOB"},
};

}  // namespace

// Foreign keys, the sync level and secure delete hold for one connection and not for the file, so
// a connection that skips this call runs without them. Only the WAL mode is remembered by the
// file. SQLite ignores the foreign_keys setting inside a transaction, so this has to run before
// one begins.
void KnowledgeBase::applyConnectionPragmas(sqlite3* connection) {
    // Set first, because the switch to WAL may itself meet a lock; from here on a busy file is
    // waited for up to 5 seconds before the call fails.
    sqlite3_busy_timeout(connection, 5000);
    if (sqlite3_exec(connection,
                     "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; "
                     "PRAGMA synchronous = FULL; PRAGMA secure_delete = ON;",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
        throw KbSqliteError(connection, "PRAGMA");
}

// Can be run again on a file it has already converted: columns are added only where missing, the
// old logs are read only while they exist, and logged records are ignored. The order matters:
// columns, then the log table, then the old logs with their known order, and last the records
// those logs did not hold.
void KnowledgeBase::upgradeTables() {
    for (const AddedColumn& c : kAddedColumns) {
        // SQLite has no IF NOT EXISTS for ADD COLUMN and reports an error for a column that is
        // there already.
        if (!hasColumn(c.table, c.column)) {
            // Table and column names cannot be bound as parameters, so they are joined into the
            // text; all come from the constant table above. The first entry gives ALTER TABLE
            // revisions ADD COLUMN author_id TEXT.
            std::string sql = std::string("ALTER TABLE ") + c.table + " ADD COLUMN " + c.column + " " + c.type;
            exec(sql.c_str());
        }
    }
    exec(kKbRecordScript);

    // The first position a record got in the log is kept: every insert below
    // ignores records that are logged already.
    if (hasTable("changes")) {
        // Rows are read in the old order but numbered anew: old positions 3 and 7 become 1 and 2
        // in an unused log. The drop follows the copy and makes hasTable skip this block next
        // time.
        exec(
            "INSERT OR IGNORE INTO log (kind, record_uuid) "
            "SELECT 'rev', revision_uuid FROM changes ORDER BY seq; "
            "DROP TABLE changes;");
    }
    // Catches revisions that the old log lacked. They go behind those copied above, by creation
    // time, with the uuid deciding between equal times so that the order does not depend on the
    // storage.
    exec(
        "INSERT OR IGNORE INTO log (kind, record_uuid) "
        "SELECT 'rev', revision_uuid FROM revisions ORDER BY created_at, revision_uuid;");
    if (hasTable("folder_changes")) {
        // The old folder log kept three kinds of record in one column. A removal carried the 8
        // characters 'removed:' before its entry, so 'removed:ab12' becomes kind 'frem' with
        // record 'ab12' (substr counts from 1, so the rest starts at 9). Without the prefix, a
        // uuid found in folder_revisions is 'frev' and what is left is 'fent'.
        exec(
            "INSERT OR IGNORE INTO log (kind, record_uuid) "
            "SELECT CASE WHEN substr(record_uuid, 1, 8) = 'removed:' THEN 'frem' "
            "            WHEN record_uuid IN (SELECT revision_uuid FROM folder_revisions) THEN 'frev' "
            "            ELSE 'fent' END, "
            "       CASE WHEN substr(record_uuid, 1, 8) = 'removed:' THEN substr(record_uuid, 9) "
            "            ELSE record_uuid END "
            "FROM folder_changes ORDER BY seq; "
            "DROP TABLE folder_changes;");
    }
    // Entries are added before removals, so among the records added here an entry stands ahead of
    // its own removal. The kinds and uuids must be written just as in the conversion above, or the
    // same record would be logged twice.
    exec(
        "INSERT OR IGNORE INTO log (kind, record_uuid) "
        "SELECT 'frev', revision_uuid FROM folder_revisions ORDER BY created_at, revision_uuid; "
        "INSERT OR IGNORE INTO log (kind, record_uuid) "
        "SELECT 'fent', entry_uuid FROM folder_entries ORDER BY created_at, entry_uuid; "
        "INSERT OR IGNORE INTO log (kind, record_uuid) "
        "SELECT 'frem', entry_uuid FROM folder_entry_removals ORDER BY created_at, entry_uuid;");
}

// For a file without tables: the base script fails on its first CREATE otherwise. It inserts no
// rows into metadata, so the schema_version row that setSchemaVersion updates has to be written
// elsewhere.
void KnowledgeBase::createSchema() {
    exec(kKbBaseScript);
    exec(kKbFolderScript);
    exec(kKbReadMarksScript);
    // Has to follow the base and folder scripts, whose tables it alters and reads. On a new file
    // it adds the nine columns, creates the log and drops the still empty changes and
    // folder_changes.
    upgradeTables();
    exec(kKbLocalSettingsScript);
    exec(kKbNamesScript);
    exec(kKbFieldValuesScript);
    exec(kKbPurgedDocumentsScript);
    exec(kKbKeysScript);
    std::string marks = "PRAGMA application_id = " + std::to_string(kKbApplicationId) +
                        "; PRAGMA user_version = " + std::to_string(kKbSchemaVersion) + ";";
    exec(marks.c_str());
}

// The version is kept twice, in the file header and in metadata, and both are written here so that
// they agree. Without a schema_version row the UPDATE changes nothing and reports no error.
void KnowledgeBase::setSchemaVersion() {
    const std::string v = std::to_string(kKbSchemaVersion);
    std::string sql =
        "PRAGMA user_version = " + v + "; UPDATE metadata SET value = '" + v + "' WHERE key = 'schema_version';";
    exec(sql.c_str());
}
