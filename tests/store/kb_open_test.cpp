// Creating, probing and opening knowledge bases: the file marks and schema of
// a new file, its first signed records, the version rules, the writable rule,
// failed creation leaving nothing behind, and two connections side by side.
#include "tests/store/kb_fixture.h"

#include "core/files.h"
#include "core/signing_bytes.h"
#include "store/stmt.h"
#include "tests/store/kb_test_access.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// "name:TYPE" with "*" for a primary-key column and "!" for NOT NULL.
std::string ColumnsOf(sqlite3* db, const std::string& table) {
    Stmt s(db, "PRAGMA table_info(" + table + ")");
    std::string out;
    while (s.step()) {
        if (!out.empty()) out += ",";
        out += s.text(1) + ":" + s.text(2) + (s.int64(5) ? "*" : "") + (s.int64(3) ? "!" : "");
    }
    return out;
}

// Writes the version through a plain SQLite connection, past all rules of the store, so that a
// test can give a file numbers the store would refuse. Without SQLITE_OPEN_CREATE a mistyped path
// fails here instead of making a new file. An ASSERT leaves only this helper, and the calling test
// runs on.
void SetUserVersion(const std::string& path, int version) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    std::string sql = "PRAGMA user_version = " + std::to_string(version);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close_v2(db);
}

// Stands in for a connection's busy handler with its patience (the busy
// time-out the store gave it) and tells the test when a writer has found
// the write lock taken, instead of the test guessing how long that takes.
class BusyWatch {
public:
    // The time-out is read in the initialiser list, before the handler goes in, because a
    // connection has one busy handler at a time and installing ours removes the time-out the store
    // had set. SQLite keeps the raw pointer to this object from here on.
    explicit BusyWatch(sqlite3* db) : db_(db), patience_(QueryInt(db, "PRAGMA busy_timeout")) {
        sqlite3_busy_handler(db, &BusyWatch::busy, this);
    }
    // The connection may outlive the watch, so the built-in time-out is put back; otherwise SQLite
    // would call busy() with a dangling pointer at the next lock it met.
    ~BusyWatch() { sqlite3_busy_timeout(db_, static_cast<int>(patience_.count())); }
    // A copy would not be the object SQLite calls, yet its destructor would still take the handler
    // off the connection.
    BusyWatch(const BusyWatch&) = delete;
    BusyWatch& operator=(const BusyWatch&) = delete;

    std::chrono::milliseconds patience() const { return patience_; }
    // True once a writer waits for the lock (false only if none comes in a minute).
    bool waitForAWaitingWriter() {
        // The predicate is tested before the first sleep as well, so a writer that met the lock
        // before this call is not missed. waits_ is never set back: once true, the answer stays
        // true for the life of the watch.
        std::unique_lock<std::mutex> lock(mutex_);
        return met_.wait_for(lock, std::chrono::minutes(1), [this] { return waits_ > 0; });
    }

private:
    // SQLite calls this on the thread whose statement is blocked, with count as the number of
    // earlier calls for the same lock. Returning 0 gives up and the statement fails with
    // SQLITE_BUSY; any other value makes SQLite try the lock again.
    static int busy(void* self, int count) {
        auto* watch = static_cast<BusyWatch*>(self);
        const auto now = std::chrono::steady_clock::now();
        {
            std::lock_guard<std::mutex> lock(watch->mutex_);
            // Count 0 marks a new wait, so the patience is measured afresh for each lock met and
            // not from the first one the connection ever saw.
            if (count == 0) watch->since_ = now;
            ++watch->waits_;
        }
        // Notified after the inner block has released the mutex, so the woken test thread can take
        // it at once.
        watch->met_.notify_all();
        // With a patience of 5000 ms the handler keeps asking for retries until 5000 ms have
        // passed since the call with count 0, then lets the statement fail as the store's own
        // time-out would.
        if (now - watch->since_ >= watch->patience_) return 0;
        // A short pause between tries keeps the waiting thread from spinning and still picks up a
        // released lock soon after the commit.
        sqlite3_sleep(1);
        return 1;
    }

    sqlite3* db_;
    const std::chrono::milliseconds patience_;
    std::mutex mutex_;
    std::condition_variable met_;
    // Counts calls of the handler, not writers: a single blocked writer raises it with each retry.
    // Written and read under mutex_, since the two sides run on different threads.
    int waits_ = 0;
    std::chrono::steady_clock::time_point since_;
};

// Reads the number on a read-only connection of its own, so looking at the file cannot set off an
// upgrade or renumbering by the store.
int UserVersionOf(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    int v = static_cast<int>(QueryInt(db, "PRAGMA user_version"));
    sqlite3_close_v2(db);
    return v;
}

// The empty suffix stands for the file itself, the others for the side files SQLite puts next to
// it. A failed creation has to clear those too, or they would lie beside a later file of the same
// name.
bool AnyFileAt(const std::string& path) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        if (Utf8FileExists(path + suffix)) return true;
    }
    return false;
}

TEST(KbCreateTest, NewFileHasTheMarksTablesAndIndexes) {
    TempDir dir;
    Identity anna = TestIdentity("Anna");
    auto kb = CreateKb(dir.file("neu.kb"), anna, "Projekte");
    ASSERT_TRUE(kb);
    sqlite3* db = TestDb(*kb);
    EXPECT_EQ(QueryInt(db, "PRAGMA application_id"), 1413568082);
    EXPECT_EQ(QueryInt(db, "PRAGMA user_version"), 10000);
    // The schema version is kept twice, in the file header and as text in metadata; both have to
    // agree in a new file.
    EXPECT_EQ(QueryText(db, "SELECT value FROM metadata WHERE key = 'schema_version'"), "10000");

    const std::vector<std::pair<std::string, std::string>> tables = {
        {"blobs", "blob_id:TEXT*,size:INTEGER!,data:BLOB!"},
        {"document_tags", "document_uuid:TEXT!,path:TEXT!"},
        {"documents",
         "document_uuid:TEXT*,revision_uuid:TEXT!,title:TEXT!,author:TEXT!,changed_at:TEXT!,"
         "deleted:INTEGER!,conflict:INTEGER!"},
        {"encryption_keys", "record_uuid:TEXT*,identity_uuid:TEXT!,public_key:BLOB!,created_at:TEXT!,signature:BLOB!"},
        {"field_values",
         "document_uuid:TEXT!,name:TEXT!,name_key:TEXT!,position:INTEGER!,type:TEXT!,"
         "text_value:TEXT,number_value:REAL"},
        {"folder_documents", "folder_uuid:TEXT*!,document_uuid:TEXT*!"},
        {"folder_entries",
         "entry_uuid:TEXT*,folder_uuid:TEXT!,document_uuid:TEXT!,author:TEXT!,replica_uuid:TEXT!,"
         "created_at:TEXT!,author_id:TEXT,signature:BLOB"},
        {"folder_entry_removals",
         "entry_uuid:TEXT*,author:TEXT!,replica_uuid:TEXT!,created_at:TEXT!,author_id:TEXT,signature:BLOB"},
        {"folder_revisions",
         "revision_uuid:TEXT*,folder_uuid:TEXT!,parent_folder:TEXT,name:TEXT!,author:TEXT!,"
         "replica_uuid:TEXT!,created_at:TEXT!,deleted:INTEGER!,author_id:TEXT,signature:BLOB"},
        {"folders", "folder_uuid:TEXT*,parent_folder:TEXT,name:TEXT!"},
        {"heads", "document_uuid:TEXT!,revision_uuid:TEXT*!"},
        {"identity_profiles",
         "record_uuid:TEXT*,identity_uuid:TEXT!,public_key:BLOB!,name:TEXT!,"
         "has_password:INTEGER!,created_at:TEXT!,signature:BLOB!"},
        {"identity_successions",
         "record_uuid:TEXT*,old_identity:TEXT!,new_identity:TEXT!,created_at:TEXT!,"
         "signature_old:BLOB!,signature_new:BLOB!"},
        {"kb_names",
         "record_uuid:TEXT*,name:TEXT!,identity_uuid:TEXT!,replica_uuid:TEXT!,created_at:TEXT!,"
         "signature:BLOB!"},
        {"links", "source_document:TEXT!,target_database:TEXT!,target_document:TEXT!"},
        {"local_settings", "key:TEXT*,value:TEXT!"},
        {"local_state", "document_uuid:TEXT*,favorite:INTEGER!"},
        {"log", "seq:INTEGER*,kind:TEXT!,record_uuid:TEXT!"},
        {"metadata", "key:TEXT*,value:TEXT!"},
        {"personal_marks",
         "record_uuid:TEXT*,identity_uuid:TEXT!,document_uuid:TEXT!,kind:TEXT!,value:TEXT!,"
         "created_at:TEXT!,replica_uuid:TEXT!,signature:BLOB!"},
        {"purged_documents",
         "record_uuid:TEXT*,document_uuid:TEXT!,identity_uuid:TEXT!,replica_uuid:TEXT!,"
         "created_at:TEXT!,signature:BLOB!"},
        {"purged_revisions",
         "record_uuid:TEXT*,document_uuid:TEXT!,revisions:TEXT!,identity_uuid:TEXT!,"
         "replica_uuid:TEXT!,created_at:TEXT!,signature:BLOB!"},
        {"read_marks", "document_uuid:TEXT*,revision_uuid:TEXT!"},
        {"rejected_records", "kind:TEXT*!,record_uuid:TEXT*!,reason:TEXT!,seen_at:TEXT!"},
        {"replication_partners",
         "replica_uuid:TEXT*,path:TEXT!,name:TEXT!,cursor_seq:INTEGER!,cursor_record:TEXT,"
         "last_run:TEXT,last_result:TEXT,last_error:TEXT"},
        {"revision_parents", "revision_uuid:TEXT*!,parent_uuid:TEXT*!"},
        {"revision_resources", "revision_uuid:TEXT*!,blob_id:TEXT*!"},
        {"revisions",
         "revision_uuid:TEXT*,document_uuid:TEXT!,author:TEXT!,replica_uuid:TEXT!,created_at:TEXT!,"
         "deleted:INTEGER!,body:TEXT,author_id:TEXT,signature:BLOB,encryption:TEXT"},
        {"search_index", "document_uuid:,title:,text:"},
    };
    // The one table list serves two checks: the columns of each table here, and below the complete
    // set of tables. It must therefore stay sorted by name, as the query returns them, and a new
    // table belongs in its alphabetical place.
    std::vector<std::string> expectedTables;
    for (const auto& t : tables) {
        expectedTables.push_back(t.first);
        EXPECT_EQ(ColumnsOf(db, t.first), t.second) << t.first;
    }
    // SQLite's own tables and the helper tables of the full-text index are left out. In LIKE the
    // last "_" stands for one character, so search_index itself is too short for the pattern and
    // stays in the result.
    EXPECT_EQ(QueryColumn(db,
                          "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%' "
                          "AND name NOT LIKE 'search_index_%' ORDER BY name"),
              expectedTables);
    // The columns of a virtual table show no types, so the check above cannot tell what kind of
    // table this is; its CREATE statement can.
    EXPECT_EQ(
        QueryText(db, "SELECT sql FROM sqlite_master WHERE name = 'search_index'").find("fts5(") != std::string::npos,
        true);

    // Each entry reads "index|table|columns", sorted by index name. The columns stand in index
    // order, which decides what lookups the index can serve.
    const std::vector<std::string> indexes = {
        "document_tags_document|document_tags|document_uuid",
        "document_tags_path|document_tags|path",
        "encryption_keys_identity|encryption_keys|identity_uuid",
        "field_values_document|field_values|document_uuid",
        "field_values_name|field_values|name_key,text_value,number_value",
        "folder_documents_document|folder_documents|document_uuid",
        "folder_entries_folder|folder_entries|folder_uuid,document_uuid",
        "folder_revisions_folder|folder_revisions|folder_uuid",
        "heads_document|heads|document_uuid",
        "identity_profiles_identity|identity_profiles|identity_uuid",
        "links_source|links|source_document",
        "links_target|links|target_document",
        "personal_marks_document|personal_marks|document_uuid,kind",
        "purged_documents_document|purged_documents|document_uuid",
        "purged_revisions_document|purged_revisions|document_uuid",
        "revision_parents_parent|revision_parents|parent_uuid",
        "revisions_document|revisions|document_uuid",
    };
    std::vector<std::string> found;
    // Indexes that SQLite makes by itself for primary keys and UNIQUE have no SQL text, so the
    // condition keeps only those the schema creates by name.
    for (const std::string& index :
         QueryColumn(db,
                     "SELECT name || '|' || tbl_name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
                     "ORDER BY name")) {
        std::string columns;
        // The part before the first "|" is the index name. "heads_document|heads" asks for the
        // columns of heads_document and ends as "heads_document|heads|document_uuid".
        for (const std::string& c : QueryColumn(
                 db, "SELECT name FROM pragma_index_info('" + index.substr(0, index.find('|')) + "') ORDER BY seqno"))
            columns += (columns.empty() ? "" : ",") + c;
        found.push_back(index + "|" + columns);
    }
    EXPECT_EQ(found, indexes);

    // Except for the journal mode, which stays in the file, these settings belong to a connection.
    // They must be asked on the store's own connection; a fresh one would show SQLite's defaults.
    EXPECT_EQ(QueryInt(db, "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(QueryText(db, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(QueryInt(db, "PRAGMA synchronous"), 2);  // FULL
    EXPECT_EQ(QueryInt(db, "PRAGMA secure_delete"), 1);
    EXPECT_EQ(QueryInt(db, "PRAGMA busy_timeout"), 5000);
}

TEST(KbCreateTest, FirstRecordsAreProfileKeyAndNameSignedOverTheCanonicalBytes) {
    TempDir dir;
    Identity anna = TestIdentity("Anna");
    auto kb = CreateKb(dir.file("neu.kb"), anna, "Projekte");
    ASSERT_TRUE(kb);
    sqlite3* db = TestDb(*kb);
    // The log gives the order in which the records were written, and that order is part of what is
    // fixed here.
    EXPECT_EQ(QueryColumn(db, "SELECT kind FROM log ORDER BY seq"), (std::vector<std::string>{"prof", "ekey", "kbnm"}));
    EXPECT_EQ(kb->name, "Projekte");

    // Each record checked by hand against the identity's key, so that the
    // order of the signed fields is fixed independently of the store's own
    // verification.
    const std::string& pk = anna.public_key;
    // The kind, the database uuid and the record uuid go in beside the fields, and the fields must
    // be listed in signing order. Swapping two of them, or leaving one out, gives other bytes and
    // the check fails.
    auto verifies = [&](const char* kind, const std::string& uuid, const std::vector<std::string>& fields,
                        const std::string& signature) {
        return Identity::verify(pk, KbSigningBytes(kind, kb->databaseUuid, uuid, fields), signature);
    };
    {
        Stmt s(db,
               "SELECT record_uuid, identity_uuid, public_key, name, has_password, created_at, signature "
               "FROM identity_profiles");
        ASSERT_TRUE(s.step());
        EXPECT_EQ(s.text(1), anna.identity);
        EXPECT_EQ(s.blob(2), pk);
        EXPECT_EQ(s.text(3), "Anna");
        EXPECT_EQ(s.int64(4), 0);
        // The password flag is signed as text, so the integer 0 checked above goes in as "0".
        // Public key and signature are read as blobs because they are raw bytes, not text.
        EXPECT_TRUE(verifies("prof", s.text(0), {s.text(1), s.blob(2), s.text(3), "0", s.text(5)}, s.blob(6)));
        // Stepping to the end also shows that creation wrote exactly one profile.
        EXPECT_FALSE(s.step());
    }
    {
        Stmt s(db, "SELECT record_uuid, identity_uuid, public_key, created_at, signature FROM encryption_keys");
        ASSERT_TRUE(s.step());
        std::string priv, pub;
        // The expected public half comes from the identity itself, so the record is compared with
        // a source outside the file. The private half is only fetched because the call returns
        // both.
        ASSERT_TRUE(anna.encryptionKeys(priv, pub));
        EXPECT_EQ(s.blob(2), pub);
        EXPECT_TRUE(verifies("ekey", s.text(0), {s.text(1), s.blob(2), s.text(3)}, s.blob(4)));
    }
    {
        Stmt s(db, "SELECT record_uuid, name, identity_uuid, replica_uuid, created_at, signature FROM kb_names");
        ASSERT_TRUE(s.step());
        EXPECT_EQ(s.text(1), "Projekte");
        EXPECT_EQ(s.text(3), kb->replicaUuid);
        EXPECT_TRUE(verifies("kbnm", s.text(0), {s.text(1), s.text(2), s.text(3), s.text(4)}, s.blob(5)));
    }
    // The counterpart of the checks by hand: the store's own verification has to accept the same
    // records, found here through the log from its start.
    for (const KbLogEntry& e : kb->logEntries(0))
        EXPECT_EQ(kb->verifyRecord(e.kind, e.recordUuid).state, KbSignatureInfo::Valid) << e.kind;

    // Sorting by rowid gives the rows in the order they were inserted, so the expected list must
    // not be sorted by key.
    EXPECT_EQ(QueryColumn(db, "SELECT key FROM metadata ORDER BY rowid"),
              (std::vector<std::string>{"database_uuid", "replica_uuid", "name", "schema_version", "created_at"}));
    EXPECT_NE(kb->databaseUuid, kb->replicaUuid);
}

TEST(KbCreateTest, RefusalsAndFailuresLeaveNoFileBehind) {
    TempDir dir;
    Identity anna = TestIdentity("Anna");
    struct Case {
        std::string name;
        Identity identity;
        bool encrypt;
        std::string reason;
    };
    // The length case uses 201 bytes, one above the limit. A locked identity and an empty one give
    // the same message, and the last case fails because Anna has no password while encryption is
    // asked for.
    const std::vector<Case> cases = {
        {"", anna, false, "Name fehlt"},
        {" \t", anna, false, "Name fehlt"},
        {"a\nb", anna, false, "Name mit Zeilenumbruch"},
        {std::string(201, 'x'), anna, false, "Name zu lang"},
        {"Gut", Locked(anna), false, "Ohne entsperrte ID kann keine Datenbank angelegt werden"},
        {"Gut", Identity(), false, "Ohne entsperrte ID kann keine Datenbank angelegt werden"},
        {"Gut", anna, true, "Zum Verschlüsseln braucht die ID ein Passwort (Extras → ID ... → Passwort)"},
    };
    // All cases share one path. A file left behind by one would also spoil the next, which would
    // then fail because the file exists instead of for its own reason.
    for (const Case& c : cases) {
        const std::string path = dir.file("x.kb");
        std::string err;
        auto kb = KnowledgeBase::create(path, c.name, c.identity, err, std::string(), c.encrypt);
        EXPECT_FALSE(kb) << c.reason;
        EXPECT_EQ(err, c.reason);
        EXPECT_FALSE(AnyFileAt(path)) << c.reason;
    }

    auto kb = CreateKb(dir.file("da.kb"), anna);
    std::string err;
    // Creation never takes over an existing file, not even one made by the same identity.
    EXPECT_FALSE(KnowledgeBase::create(dir.file("da.kb"), "Zwei", anna, err));
    EXPECT_EQ(err, "Datei gibt es schon: " + dir.file("da.kb"));
    EXPECT_FALSE(KnowledgeBase::open(dir.file("fehlt.kb"), anna, err));
    EXPECT_EQ(err, "Datei nicht gefunden: " + dir.file("fehlt.kb"));
    EXPECT_FALSE(KnowledgeBase::create(dir.file("kein/ordner.kb"), "X", anna, err));
    // Searching backwards from position 0 can only match at the very start, so this tests the
    // beginning of the message and leaves the rest open. The folder "kein" does not exist.
    EXPECT_EQ(err.rfind("Datei nicht angelegt: ", 0), 0u) << err;
}

TEST(KbCreateTest, NameRule) {
    // The second string is the expected message, and an empty one means the name is accepted.
    // White space alone counts as no name, but spaces around other text are allowed; a line break
    // is refused even at the end.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "Name fehlt"},
        {" ", "Name fehlt"},
        {"\t\t ", "Name fehlt"},
        {"a\rb", "Name mit Zeilenumbruch"},
        {"ab\n", "Name mit Zeilenumbruch"},
        {std::string(200, 'n'), ""},
        {std::string(201, 'n'), "Name zu lang"},
        // Bytes are counted, not characters.
        {[] {
             // "ä" takes two bytes in UTF-8, so 100 of them make 200 bytes and just fit, while the
             // 101 below make 202 and do not.
             std::string s;
             for (int i = 0; i < 100; ++i) s += "ä";
             return s;
         }(),
         ""},
        {[] {
             std::string s;
             for (int i = 0; i < 101; ++i) s += "ä";
             return s;
         }(),
         "Name zu lang"},
        {" Leerzeichen außen ", ""},
    };
    for (const auto& c : cases) {
        std::string err;
        // The return value and the message are checked together: an accepted name must leave err
        // empty.
        EXPECT_EQ(KnowledgeBase::validName(c.first, err), c.second.empty()) << c.first;
        EXPECT_EQ(err, c.second);
    }
}

TEST(KbCreateTest, ReplicaOfAnExistingKnowledgeBaseGetsNoNameRecord) {
    TempDir dir;
    Identity anna = TestIdentity("Anna");
    auto original = CreateKb(dir.file("a.kb"), anna, "Original");
    std::string err;
    // Passing a database uuid makes the new file a further replica of that base: it shares the
    // database uuid and gets a replica uuid of its own.
    auto replica = KnowledgeBase::create(dir.file("b.kb"), "Vorläufig", anna, err, original->databaseUuid);
    ASSERT_TRUE(replica) << err;
    EXPECT_EQ(replica->databaseUuid, original->databaseUuid);
    EXPECT_NE(replica->replicaUuid, original->replicaUuid);
    // The name given here is provisional. It is kept in the file, as the probe below shows, but is
    // not signed as a record like the name of a newly founded base.
    EXPECT_EQ(QueryInt(TestDb(*replica), "SELECT count(*) FROM kb_names"), 0);
    EXPECT_EQ(replica->name, "Vorläufig");
    KnowledgeBase::Probe p;
    ASSERT_TRUE(KnowledgeBase::probe(dir.file("b.kb"), p, err)) << err;
    EXPECT_EQ(p.name, "Vorläufig");

    // A malformed uuid is refused with the message that open gives for damaged metadata, and the
    // half-made file must be gone afterwards.
    EXPECT_FALSE(KnowledgeBase::create(dir.file("c.kb"), "X", anna, err, "keine-uuid"));
    EXPECT_EQ(err, "Metadaten der Datenbank unvollständig");
    EXPECT_FALSE(AnyFileAt(dir.file("c.kb")));
}

TEST(KbProbeTest, ReadsMarksWithoutOpeningForWork) {
    TempDir dir;
    Identity anna = TestIdentity("Anna");
    auto kb = CreateKb(dir.file("p.kb"), anna, "Notizen");
    std::string err;
    ASSERT_TRUE(kb->setNetReplication(true, err)) << err;

    // Probed while the file is open elsewhere.
    KnowledgeBase::Probe p;
    ASSERT_TRUE(KnowledgeBase::probe(dir.file("p.kb"), p, err)) << err;
    EXPECT_EQ(p.path, dir.file("p.kb"));
    EXPECT_EQ(p.name, "Notizen");
    EXPECT_EQ(p.databaseUuid, kb->databaseUuid);
    EXPECT_EQ(p.replicaUuid, kb->replicaUuid);
    EXPECT_EQ(p.schemaVersion, 10000);
    EXPECT_TRUE(p.netReplication);
    EXPECT_FALSE(p.encrypted);

    // Newer files probe alike: the version is reported, not judged.
    kb.reset();
    // open refuses this version, as VersionRules shows for 20000 and above; probe still has to
    // read the file, so that its name and version can be shown.
    SetUserVersion(dir.file("p.kb"), 20001);
    ASSERT_TRUE(KnowledgeBase::probe(dir.file("p.kb"), p, err)) << err;
    EXPECT_EQ(p.schemaVersion, 20001);

    // p still holds the values of the last success. Checking path and name afterwards shows that a
    // failed probe overwrites them instead of leaving the data of another file.
    EXPECT_FALSE(KnowledgeBase::probe(dir.file("fehlt.kb"), p, err));
    EXPECT_EQ(err, "Datei nicht gefunden: " + dir.file("fehlt.kb"));
    EXPECT_EQ(p.path, dir.file("fehlt.kb"));
    EXPECT_EQ(p.name, "");

    // SQLite accepts a file of zero bytes as an empty database, so it is the missing marks that
    // have to turn it away, not an error on opening.
    WriteFileBytes(dir.file("leer.kb"), "");
    EXPECT_FALSE(KnowledgeBase::probe(dir.file("leer.kb"), p, err));
    EXPECT_EQ(err, "keine Tavri-Knowledge-Base: " + dir.file("leer.kb"));
}

TEST(KbOpenTest, VersionRules) {
    TempDir dir;
    Identity anna = TestIdentity("Anna");
    struct Case {
        int version;
        std::string reason;  // empty: opens
        int versionAfter;
    };
    const std::string upgradeNeedsKey =
        "Die Datenbank muss auf Schema 10000 umgestellt werden; dazu die ID entsperren: ";
    // The number is major times 10000 plus minor: 20000 reads as v2.0 and 29999 as v2.9999. Any
    // minor of major 1 opens and keeps its number, 10 is renumbered to 10000, a higher major is
    // refused as newer, and 0, negative numbers and 11 to 9999 are unknown.
    const std::vector<Case> cases = {
        {10000, "", 10000},
        {10001, "", 10001},
        {19999, "", 19999},
        {10, "", 10000},
        {20000, "Datenbank aus einer neueren Tavri-Version (KB v2.0): ", 20000},
        {29999, "Datenbank aus einer neueren Tavri-Version (KB v2.9999): ", 29999},
        {0, "unbekanntes Schema 0", 0},
        {11, "unbekanntes Schema 11", 11},
        {9999, "unbekanntes Schema 9999", 9999},
        {-3, "unbekanntes Schema -3", -3},
    };
    const std::string path = dir.file("v.kb");
    // One file serves all cases. Its tables are those of the current schema throughout and only
    // the number changes, so each result depends on the version rule alone.
    CreateKb(path, anna).reset();
    for (const Case& c : cases) {
        SetUserVersion(path, c.version);
        std::string err;
        // The locked identity shows that neither opening nor the renumbering from 10 needs a key,
        // unlike the upgrades at the end of this test.
        auto kb = KnowledgeBase::open(path, Locked(anna), err);
        if (c.reason.empty()) {
            EXPECT_TRUE(kb) << c.version << ": " << err;
        } else {
            EXPECT_FALSE(kb) << c.version;
            // A reason ending in a space is a message that goes on with the path, such as "... (KB
            // v2.0): " and then the file; the others are complete as they stand.
            const std::string expected = c.reason.back() == ' ' ? c.reason + path : c.reason;
            EXPECT_EQ(err, expected);
        }
        // The store's connection is closed before the number is read from outside. For a refused
        // file the pointer is already empty and this does nothing.
        kb.reset();
        EXPECT_EQ(UserVersionOf(path), c.versionAfter) << c.version;
    }
    // Renumbered files say so in their metadata too.
    SetUserVersion(path, 10);
    auto kb = OpenKb(path, anna);
    EXPECT_EQ(QueryText(TestDb(*kb), "SELECT value FROM metadata WHERE key = 'schema_version'"), "10000");
    kb.reset();

    // An old schema is left untouched while the identity cannot sign the upgrade.
    for (int version : {1, 3, 9}) {
        // Unlike 10, these versions need an upgrade that writes signed records. The refusal must
        // come before any change, so the number has to be the same afterwards.
        SetUserVersion(path, version);
        std::string err;
        EXPECT_FALSE(KnowledgeBase::open(path, Locked(anna), err));
        EXPECT_EQ(err, upgradeNeedsKey + path);
        EXPECT_EQ(UserVersionOf(path), version);
    }
}

TEST(KbOpenTest, ForeignFilesAreNoKnowledgeBase) {
    TempDir dir;
    Identity anna = TestIdentity("Anna");
    const std::string empty = dir.file("leer.kb");
    WriteFileBytes(empty, "");
    std::string err;
    EXPECT_FALSE(KnowledgeBase::open(empty, anna, err));
    EXPECT_EQ(err, "keine Tavri-Knowledge-Base: " + empty);
    // SQLite would fill an empty file with a database at the first write, so the bytes are
    // compared to show that the refused open wrote nothing.
    EXPECT_EQ(ReadFileBytes(empty), "");

    const std::string other = dir.file("TestDb(fremd)");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
    // The version is one that open accepts, so it alone must not let the file pass: the
    // application id is a different one.
    sqlite3_exec(db, "CREATE TABLE x (a); PRAGMA application_id = 7; PRAGMA user_version = 10000;", nullptr, nullptr,
                 nullptr);
    sqlite3_close(db);
    EXPECT_FALSE(KnowledgeBase::open(other, anna, err));
    EXPECT_EQ(err, "keine Tavri-Knowledge-Base: " + other);

    // A knowledge base whose uuids were damaged.
    auto kb = CreateKb(dir.file("kaputt.kb"), anna);
    // The file marks and the version remain intact, so the file gets past those checks and fails
    // only when its metadata are read.
    KnowledgeBaseTestAccess::exec(*kb, "UPDATE metadata SET value = 'x' WHERE key = 'replica_uuid'");
    kb.reset();
    EXPECT_FALSE(KnowledgeBase::open(dir.file("kaputt.kb"), anna, err));
    EXPECT_EQ(err, "Metadaten der Datenbank unvollständig");
}

TEST(KbOpenTest, WithoutUsableIdentityEveryWriteIsRefused) {
    TempDir dir;
    Identity anna = TestIdentity("Anna");
    const std::string path = dir.file("r.kb");
    CreateKb(path, anna).reset();
    const std::vector<std::pair<Identity, std::string>> cases = {
        {Locked(anna), "Nur lesbar: die ID ist gesperrt"},
        {Identity(), "Nur lesbar: keine ID geladen"},
    };
    for (const auto& c : cases) {
        auto kb = OpenKb(path, c.first);
        ASSERT_TRUE(kb);
        // Counted before the refused calls and again after them, so a call that reports failure
        // but has already logged a record is caught as well.
        const long long logBefore = QueryInt(TestDb(*kb), "SELECT count(*) FROM log");
        std::string err;
        EXPECT_FALSE(kb->setName("Neu", err));
        EXPECT_EQ(err, c.second);
        EXPECT_FALSE(kb->setFavorite("c5a2b1f0-0000-4000-8000-000000000001", true, err));
        EXPECT_EQ(err, c.second);
        EXPECT_FALSE(kb->announceIdentity(err));
        EXPECT_EQ(err, c.second);
        EXPECT_FALSE(kb->renewReplicaUuid(err));
        EXPECT_EQ(err, c.second);
        EXPECT_EQ(QueryInt(TestDb(*kb), "SELECT count(*) FROM log"), logBefore);
        // Reading works.
        EXPECT_EQ(kb->name, "Test");
        // The three entries are those creation wrote: profile, encryption key and name.
        EXPECT_EQ(kb->logEntries(0).size(), 3u);
        // Settings that are no record need no identity.
        EXPECT_TRUE(kb->setNetReplication(true, err)) << err;
    }

    // Unlocking while open makes the file writable and publishes the profile.
    Identity renamed = anna;
    // Only the name differs from the stored profile. That difference is why setIdentity adds a
    // second profile row below, with the first one kept.
    renamed.name = "Anna B.";
    auto kb = OpenKb(path, Locked(anna));
    std::string err;
    ASSERT_TRUE(kb->setIdentity(renamed, err)) << err;
    EXPECT_EQ(QueryInt(TestDb(*kb), "SELECT count(*) FROM identity_profiles"), 2);
    EXPECT_TRUE(kb->setName("Neu", err)) << err;
}

TEST(KbOpenTest, DesignSignatureOfAFileWithoutDesignsIsItsPath) {
    TempDir dir;
    auto kb = CreateKb(dir.file("d.kb"), TestIdentity("Anna"));
    // Compared with the very string handed to create, so the signature must keep that spelling and
    // add nothing to it.
    EXPECT_EQ(kb->designSignature(), dir.file("d.kb"));
}

TEST(KbOpenTest, TwoConnectionsWorkSideBySideAndASecondWriterWaits) {
    TempDir dir;
    Identity anna = TestIdentity("Anna");
    const std::string path = dir.file("zwei.kb");
    auto first = CreateKb(path, anna);
    auto second = OpenKb(path, anna);
    ASSERT_TRUE(first && second);

    std::string err;
    ASSERT_TRUE(second->setName("Von der zweiten", err)) << err;
    // The name is held in the open object, so the first connection shows the other one's change
    // only after a reload.
    ASSERT_TRUE(first->reload(err)) << err;
    EXPECT_EQ(first->name, "Von der zweiten");

    // The first connection holds the write lock; the second one's write
    // transaction waits for it instead of failing.
    auto lock = std::make_unique<Transaction>(TestDb(*first));
    // This runs on the connection that holds the transaction and so becomes part of it. The other
    // connection can see the row only after the commit, which the last line of the test relies on.
    KnowledgeBaseTestAccess::exec(*first, "INSERT INTO local_settings (key, value) VALUES ('probe', '1')");
    // Reading is not blocked by the writer.
    EXPECT_EQ(second->logEntries(0).size(), 4u);

    // Set up before the thread starts, so the first meeting with the lock is counted, and declared
    // before it, so the handler's target is still there while the writer runs.
    BusyWatch busy(TestDb(*second));
    EXPECT_GE(busy.patience(), std::chrono::seconds(1)) << "a second writer would give up at once";
    // A plain bool is enough here because it is read only after the join; done is atomic because
    // the test looks at it while the writer may still be running.
    bool ok = false;
    std::atomic<bool> done{false};
    std::string threadErr;
    std::thread writer([&] {
        // No document with this uuid exists in the file; a favourite mark is stored all the same.
        ok = second->setFavorite("c5a2b1f0-0000-4000-8000-000000000001", true, threadErr);
        done = true;
    });
    // From here to the join only EXPECT is used. An ASSERT would return from the test with the
    // thread still joinable, and the destructor of std::thread would then end the whole program.
    EXPECT_TRUE(busy.waitForAWaitingWriter()) << "the second writer never met the lock";
    // The lock is still held at this point, so a writer that is done can only have given up.
    EXPECT_FALSE(done) << "the second writer did not wait: " << threadErr;
    // The commit must come before the join. The other way round, the test would wait for a writer
    // that is itself waiting for this lock, until its patience ran out and the write failed.
    lock->commit();
    lock.reset();
    writer.join();
    EXPECT_TRUE(ok) << threadErr;
    // Each connection is asked for what the other one wrote, so both commits are shown to have
    // reached the shared file.
    EXPECT_EQ(QueryInt(TestDb(*first), "SELECT count(*) FROM personal_marks"), 1);
    EXPECT_EQ(QueryText(TestDb(*second), "SELECT value FROM local_settings WHERE key = 'probe'"), "1");
}

}  // namespace
