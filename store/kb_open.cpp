// Creating, probing and opening knowledge-base files: the key attempts of an
// encrypted file, the version rules, the metadata, the name rule and the
// writable rule.
#include "store/kb_docs_internal.h"
#include "store/kb_internal.h"
#include "store/knowledge_base.h"

#include "core/catch_reason.h"
#include "core/crypto.h"
#include "core/crypto_secret.h"
#include "core/files.h"
#include "core/uuid.h"
#include "store/kb_file_watch.h"
#include "store/kb_log_copier.h"
#include "store/stmt.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Keys held by one open; wiped on every path out of it.
struct WipedKeys {
    std::vector<std::string> keys;
    WipedKeys() = default;
    WipedKeys(const WipedKeys&) = delete;
    WipedKeys& operator=(const WipedKeys&) = delete;
    ~WipedKeys() {
        for (std::string& k : keys) CryptoCleanse(k);
    }
};

// SQLite reports a file that is no database, or one opened with the wrong
// key, as "file is not a database"; the user hears that it is no knowledge base.
std::string ReasonOf(const std::string& text, const std::string& path) {
    if (text.find("not a database") != std::string::npos) return "keine Tavri-Knowledge-Base: " + path;
    return text;
}

}  // namespace

KnowledgeBase::KnowledgeBase(sqlite3* connection, const std::string& filePath, const Identity& id)
    : path(filePath), identity(id), db(connection) {
    StmtCache::attach(db);
    KbWatchFile(db);
}

KnowledgeBase::~KnowledgeBase() {
    // Its pass ends and its connection closes first: the last connection's
    // close copies back what is left and removes the log.
    logCopier_.reset();
    dropSigningKey();
    logStmt_.reset();
    StmtCache::detach(db);
    sqlite3_close_v2(db);
    CryptoCleanse(databaseKey);
    for (auto& entry : sealedBlobs) CryptoCleanse(entry.second.contentKey);
}

bool KnowledgeBase::isEncryptedFile(const std::string& filePath) {
    FILE* f = Utf8Fopen(filePath, "rb");
    if (!f) return false;
    unsigned char head[16];
    size_t n = fread(head, 1, sizeof head, f);
    fclose(f);
    if (n < sizeof head) return false;
    static const char kPlainHeader[16] = "SQLite format 3";  // 15 letters and the NUL byte
    return memcmp(head, kPlainHeader, sizeof head) != 0;
}

void KnowledgeBase::rememberKey(const Identity& id) {
    CryptoSecret key;
    if (id.databaseKey(key.bytes())) DbKeysAdd(key.bytes());
}

bool KnowledgeBase::validName(const std::string& text, std::string& err) {
    if (text.find_first_not_of(" \t") == std::string::npos) {
        err = "Name fehlt";
        return false;
    }
    if (text.find_first_of("\r\n") != std::string::npos) {
        err = "Name mit Zeilenumbruch";
        return false;
    }
    if (text.size() > 200) {
        err = "Name zu lang";
        return false;
    }
    return true;
}

void KnowledgeBase::requireWritable() {
    if (identity.identity.empty()) throw std::runtime_error("Nur lesbar: keine ID geladen");
    if (identity.private_key.empty()) throw std::runtime_error("Nur lesbar: die ID ist gesperrt");
}

sqlite3* KnowledgeBase::openWithKeys(const std::string& filePath, int flags, const Identity* id,
                                     const std::string& givenKey, bool& isEncrypted, std::string& keyUsed,
                                     std::string& err) {
    CryptoCleanse(keyUsed);
    // SQLite would open a pipe and wait on its first read for ever.
    if (Utf8EntryExists(filePath) && !Utf8IsRegularFile(filePath)) {
        err = "Keine Datei (Ordner, Gerät oder Pipe): " + filePath;
        return nullptr;
    }
    if ((flags & SQLITE_OPEN_CREATE) && !Utf8EntryExists(filePath)) {
        // Made here, only for its owner, before SQLite sees the name: SQLite
        // would use 0644, and its side files take the mode of the file.
        const int fd = ::open(filePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
    }
    WipedKeys tried;
    std::vector<std::string>& candidates = tried.keys;
    if (!givenKey.empty()) {
        isEncrypted = true;
        candidates.push_back(givenKey);
    } else if (isEncryptedFile(filePath)) {
        isEncrypted = true;
        if (id) {
            CryptoSecret own;
            if (id->databaseKey(own.bytes())) candidates.push_back(own.bytes());
        }
        WipedKeys remembered;
        remembered.keys = DbKeysAll();
        for (const std::string& k : remembered.keys) {
            if (std::find(candidates.begin(), candidates.end(), k) == candidates.end()) candidates.push_back(k);
        }
        if (candidates.empty()) {
            err = "Verschlüsselte Datenbank: zum Öffnen die ID entsperren: " + filePath;
            return nullptr;
        }
    } else {
        isEncrypted = false;
        candidates.push_back(std::string());
    }

    for (const std::string& candidate : candidates) {
        sqlite3* opened = nullptr;
        const int rc = sqlite3_open_v2(filePath.c_str(), &opened, flags, nullptr);
        SqliteConnection c(opened);  // SQLite hands out a handle even when the open fails
        if (rc != SQLITE_OK) {
            err = (flags & SQLITE_OPEN_CREATE) ? "Datei nicht angelegt: " : "Datei nicht geöffnet: ";
            err += c ? sqlite3_errmsg(c.get()) : filePath;
            return nullptr;
        }
        if (candidate.empty()) return c.release();
        sqlite3_busy_timeout(c.get(), 5000);
        // The cipher settings are consumed by the key call, so they go first.
        bool accepted = configureCipher(c.get()) &&
                        sqlite3_key(c.get(), candidate.data(), static_cast<int>(candidate.size())) == SQLITE_OK;
        // A wrong key shows only at the first statement. A busy answer means
        // the key read the header and another connection holds a lock.
        if (accepted && givenKey.empty()) {
            int checked = sqlite3_exec(c.get(), "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
            accepted = checked == SQLITE_OK || checked == SQLITE_BUSY;
        }
        if (!accepted) continue;
        // Temporary tables must not reach the disk in the clear.
        sqlite3_exec(c.get(), "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr);
        keyUsed = candidate;
        return c.release();
    }
    err =
        "Verschlüsselte Datenbank, mit dieser ID nicht zu öffnen (mit einer anderen ID verschlüsselt oder keine "
        "Knowledge Base): " +
        filePath;
    return nullptr;
}

void KnowledgeBase::startLogCopier() {
    logCopier_.reset();
    const char* file = sqlite3_db_filename(db, "main");
    if (!file || !*file) return;
    logCopier_ = std::make_unique<KbLogCopier>(
        db, file, databaseKey, [](const std::string& at, const std::string& key, std::string& err) {
            bool isEncrypted = false;
            CryptoSecret used;
            return openWithKeys(at, SQLITE_OPEN_READWRITE, nullptr, key, isEncrypted, used.bytes(), err);
        });
}

void KnowledgeBase::loadMetadata() {
    Stmt s(db, "SELECT key, value FROM metadata");
    while (s.step()) {
        std::string key = s.text(0);
        if (key == "database_uuid")
            databaseUuid = s.text(1);
        else if (key == "replica_uuid")
            replicaUuid = s.text(1);
        else if (key == "name")
            name = s.text(1);
    }
    std::string latest = latestName();
    if (!latest.empty()) name = latest;
    Uuid u;
    if (!Uuid::parse(databaseUuid, u) || !Uuid::parse(replicaUuid, u))
        throw std::runtime_error("Metadaten der Datenbank unvollständig");
}

std::unique_ptr<KnowledgeBase> KnowledgeBase::open(const std::string& filePath, const Identity& id, std::string& err) {
    if (!Utf8FileExists(filePath)) {
        err = "Datei nicht gefunden: " + filePath;
        return nullptr;
    }
    bool isEncrypted = false;
    CryptoSecret key;
    sqlite3* c = openWithKeys(filePath, SQLITE_OPEN_READWRITE, &id, std::string(), isEncrypted, key.bytes(), err);
    if (!c) return nullptr;
    rememberKey(id);
    sqlite3_busy_timeout(c, 5000);
    std::unique_ptr<KnowledgeBase> kb(new KnowledgeBase(c, filePath, id));
    kb->encrypted = isEncrypted;
    kb->databaseKey = key.bytes();
    CryptoCleanse(key.bytes());

    const bool opened = CatchReason(err, [&] {
        const long long applicationId = KbQueryInt(c, "PRAGMA application_id", -1);
        long long version = 0;
        {
            // Finished before anything else runs: a statement still stepping
            // holds a read transaction, and a file in the rollback journal of
            // older versions cannot switch to WAL inside one.
            Stmt versionQuery(c, "PRAGMA user_version");
            if (!versionQuery.step()) {
                if (applicationId == kKbApplicationId) throw std::runtime_error("unbekanntes Schema -1");
                throw std::runtime_error("keine Tavri-Knowledge-Base: " + filePath);
            }
            version = versionQuery.int64(0);
        }
        if (applicationId != kKbApplicationId) throw std::runtime_error("keine Tavri-Knowledge-Base: " + filePath);

        if (version >= 20000) {
            throw std::runtime_error("Datenbank aus einer neueren Tavri-Version (KB v" +
                                     std::to_string(version / 10000) + "." + std::to_string(version % 10000) +
                                     "): " + filePath);
        } else if (version >= 10000 || version == 10) {
            applyConnectionPragmas(c);
            kb->loadMetadata();
            Transaction t(c);
            if (version < 10000) kb->setSchemaVersion();
            kb->rebuildPersonal();
            t.commit();
        } else if (version >= 1 && version <= 9) {
            // Nothing may change before the identity can sign the marks the
            // upgrade writes.
            if (!KbIdentityUnlocked(id))
                throw std::runtime_error("Die Datenbank muss auf Schema " + std::to_string(kKbSchemaVersion) +
                                         " umgestellt werden; dazu die ID entsperren: " + filePath);
            applyConnectionPragmas(c);
            kb->upgradeCascade(static_cast<int>(version));
        } else {
            throw std::runtime_error("unbekanntes Schema " + std::to_string(version));
        }

        kb->updateSearchIndex();
        kb->forgetLiftedBlocks();
        try {
            kb->repairLogOrder();
        } catch (const std::exception&) {
            // A log out of order only slows replication down; it never keeps a file closed.
        }
    });
    if (!opened) {
        err = ReasonOf(err, filePath);
        return nullptr;
    }
    kb->startLogCopier();
    return kb;
}

std::unique_ptr<KnowledgeBase> KnowledgeBase::create(const std::string& filePath, const std::string& displayName,
                                                     const Identity& id, std::string& err,
                                                     const std::string& givenDatabaseUuid, bool encrypt) {
    // A dangling link counts: SQLite would create the file where it points.
    if (Utf8EntryExists(filePath)) {
        err = "Datei gibt es schon: " + filePath;
        return nullptr;
    }
    if (!KbIdentityUnlocked(id)) {
        err = "Ohne entsperrte ID kann keine Datenbank angelegt werden";
        return nullptr;
    }
    CryptoSecret key;
    if (encrypt) {
        if (id.protection == 0) {
            err = "Zum Verschlüsseln braucht die ID ein Passwort (Extras → ID ... → Passwort)";
            return nullptr;
        }
        if (!id.databaseKey(key.bytes())) {
            err = "Schlüssel der ID nicht verfügbar";
            return nullptr;
        }
    }
    bool isEncrypted = false;
    CryptoSecret used;
    sqlite3* c = openWithKeys(filePath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &id, key.bytes(), isEncrypted,
                              used.bytes(), err);
    CryptoCleanse(key.bytes());  // not needed past the open
    if (!c) {
        KbRemoveWithSideFiles(filePath);
        return nullptr;
    }
    rememberKey(id);
    std::unique_ptr<KnowledgeBase> kb(new KnowledgeBase(c, filePath, id));
    kb->encrypted = isEncrypted;
    kb->databaseKey = used.bytes();
    CryptoCleanse(used.bytes());

    const bool made = CatchReason(err, [&] {
        applyConnectionPragmas(c);
        Transaction t(c);
        kb->createSchema();
        // The empty index of a new file is complete; without the mark its
        // first open would rebuild it for every document added meanwhile.
        KbMarkSearchIndexCurrent(*kb);
        {
            Stmt insert(c, "INSERT INTO metadata (key, value) VALUES (?, ?)");
            const std::pair<const char*, std::string> rows[] = {
                {"database_uuid", givenDatabaseUuid.empty() ? KbNewUuid() : givenDatabaseUuid},
                {"replica_uuid", KbNewUuid()},
                {"name", displayName},
                {"schema_version", std::to_string(kKbSchemaVersion)},
                {"created_at", KbNow()},
            };
            for (const auto& row : rows) {
                insert.bindText(1, row.first);
                insert.bindText(2, row.second);
                insert.run();
                insert.reset();
            }
        }
        kb->loadMetadata();
        kb->ensureProfile();
        // A new replica of an existing knowledge base gets its name by
        // replication; only a new knowledge base records one.
        if (givenDatabaseUuid.empty()) {
            std::string reason;
            if (!validName(displayName, reason)) throw std::runtime_error(reason);
            kb->writeName(displayName);
        }
        // Records that the empty personal rows are current, so that the
        // first open does not read every mark written meanwhile.
        kb->rebuildPersonal();
        t.commit();
    });
    if (made) {
        kb->startLogCopier();
        return kb;
    }
    kb.reset();
    KbRemoveWithSideFiles(filePath);
    return nullptr;
}

bool KnowledgeBase::checkpointFile(const std::string& filePath, std::string& err) {
    bool isEncrypted = false;
    CryptoSecret keyUsed;  // wiped when the checkpoint is done
    SqliteConnection connection(
        openWithKeys(filePath, SQLITE_OPEN_READWRITE, nullptr, std::string(), isEncrypted, keyUsed.bytes(), err));
    sqlite3* c = connection.get();
    if (!c) return false;
    sqlite3_busy_timeout(c, 5000);
    std::string failure;
    const bool done = CatchReason(failure, [&] {
        Stmt s(c, "PRAGMA wal_checkpoint(TRUNCATE)");
        // The first column is 1 when a reader or writer kept the log from
        // being written back in full.
        if (s.step() && s.int64(0) != 0) throw std::runtime_error("Datenbank ist in Gebrauch: " + filePath);
    });
    if (!done) err = ReasonOf(failure, filePath);
    return done;
}

bool KnowledgeBase::checkpointLog(bool& complete, std::string& err) {
    complete = false;
    // A pass of the copier under way would make this one give up at once.
    if (logCopier_) logCopier_->waitIdle();
    int logged = 0, written = 0;
    const int rc = sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, &logged, &written);
    // Busy: another connection is writing the log back right now.
    if (rc == SQLITE_BUSY) return true;
    if (rc != SQLITE_OK) {
        err = KbSqliteError(db, "wal_checkpoint").what();
        return false;
    }
    complete = written >= logged;  // both -1 without a log
    return true;
}

bool KnowledgeBase::probe(const std::string& filePath, Probe& out, std::string& err) {
    out = Probe();
    out.path = filePath;
    if (!Utf8FileExists(filePath)) {
        err = "Datei nicht gefunden: " + filePath;
        return false;
    }
    bool isEncrypted = false;
    SqliteConnection connection;
    {
        CryptoSecret used;
        connection.reset(
            openWithKeys(filePath, SQLITE_OPEN_READONLY, nullptr, std::string(), isEncrypted, used.bytes(), err));
    }
    out.encrypted = isEncrypted;
    if (!connection) return false;
    sqlite3* c = connection.get();

    std::string failure;
    const bool read = CatchReason(failure, [&] {
        sqlite3_busy_timeout(c, 2000);
        const long long applicationId = KbQueryInt(c, "PRAGMA application_id", -1);
        out.schemaVersion = static_cast<int>(KbQueryInt(c, "PRAGMA user_version", 0));
        if (applicationId != kKbApplicationId) throw std::runtime_error("keine Tavri-Knowledge-Base: " + filePath);
        {
            Stmt s(c, "SELECT key, value FROM metadata");
            while (s.step()) {
                std::string key = s.text(0);
                if (key == "database_uuid")
                    out.databaseUuid = s.text(1);
                else if (key == "replica_uuid")
                    out.replicaUuid = s.text(1);
                else if (key == "name")
                    out.name = s.text(1);
            }
        }
        // The local settings exist from schema 6 on.
        if (out.schemaVersion > 5) {
            Stmt s(c, "SELECT value FROM local_settings WHERE key = 'net_replication'");
            out.netReplication = s.step() && s.text(0) == "1";
        }
        if (out.databaseUuid.empty()) {
            err = "ohne Datenbank-Id: " + filePath;
            return false;
        }
        return true;
    });
    if (!read && !failure.empty()) err = ReasonOf(failure, filePath);
    return read;
}

bool KnowledgeBase::reload(std::string& err) {
    return CatchReason(err, [&] {
        loadMetadata();
        Transaction t(db);
        rebuildPersonal();
        t.commit();
    });
}

bool KnowledgeBase::setIdentity(const Identity& id, std::string& err) {
    return CatchReason(err, [&] {
        dropSigningKey();
        identity = id;
        Transaction t(db);
        if (KbIdentityUnlocked(identity)) ensureProfile();
        rebuildPersonal();
        t.commit();
    });
}

std::string KnowledgeBase::damage() const { return KbFileDamage(db); }

std::string KnowledgeBase::designSignature() {
    try {
        std::string out = path;
        Stmt s(db,
               // Found through the index of field names: a probe per document
               // costs a quarter second at 100,000 documents, at every rebuild.
               "SELECT d.document_uuid, d.revision_uuid FROM documents d WHERE d.deleted = 0 AND d.document_uuid IN "
               "(SELECT document_uuid FROM field_values WHERE name_key = '$design') "
               "ORDER BY d.document_uuid");
        while (s.step()) out += "|" + s.text(0) + ":" + s.text(1);
        return out;
    } catch (const std::exception&) {
        return std::string();
    }
}

void KbRemoveWithSideFiles(const std::string& filePath) {
    Utf8Remove(filePath);
    Utf8Remove(filePath + "-wal");
    Utf8Remove(filePath + "-shm");
    Utf8Remove(filePath + "-journal");
}
