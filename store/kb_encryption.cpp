// Whole-file encryption: the remembered database keys, the cipher settings,
// switching the encryption of an open file, re-keying, and the two kinds of
// copies (a further replica, and a new independent knowledge base).
#include "store/kb_docs_internal.h"
#include "store/kb_internal.h"
#include "store/knowledge_base.h"

#include "core/catch_reason.h"
#include "core/crypto.h"
#include "core/crypto_secret.h"
#include "core/durable_file.h"
#include "core/files.h"
#include "core/mutex.h"
#include "core/sha256.h"
#include "store/kb_file_watch.h"
#include "store/kb_log_copier.h"
#include "store/stmt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

// Created on first use and kept until the process ends: opening may run on
// several threads (the GUI, the replication worker, the network server).
CoreMutex& KeysMutex() {
    static CoreMutex mutex;
    return mutex;
}

std::vector<std::string>& Keys() {
    static std::vector<std::string> keys;
    return keys;
}

const char* const kNeedsPassword = "Zum Verschlüsseln braucht die ID ein Passwort (Extras → ID ... → Passwort)";

}  // namespace

std::vector<std::string> DbKeysAll() {
    CoreLock lock(KeysMutex());
    return Keys();
}

void DbKeysClear() {
    CoreLock lock(KeysMutex());
    for (std::string& k : Keys()) CryptoCleanse(k);
    Keys().clear();
}

void DbKeysAdd(const std::string& key) {
    if (key.empty()) return;
    CoreLock lock(KeysMutex());
    std::vector<std::string>& keys = Keys();
    auto it = std::find(keys.begin(), keys.end(), key);
    if (it != keys.end()) {
        CryptoCleanse(*it);
        keys.erase(it);
    }
    keys.insert(keys.begin(), key);
}

bool configureCipher(sqlite3* db) {
    const int index = sqlite3mc_cipher_index("chacha20");
    if (index <= 0) return false;
    if (sqlite3mc_config(db, "cipher", index) != index) return false;
    if (sqlite3mc_config_cipher(db, "chacha20", "legacy", 0) != 0) return false;
    return sqlite3mc_config_cipher(db, "chacha20", "kdf_iter", 64007) == 64007;
}

namespace {

// The text of a failed call: SQLite's message, or the text of its result code
// where the call left no message behind.
std::string SqliteReason(sqlite3* c, int rc) {
    if (c && sqlite3_errcode(c) != SQLITE_OK) return sqlite3_errmsg(c);
    return sqlite3_errstr(rc == SQLITE_OK ? SQLITE_ERROR : rc);
}

// Creates the empty copy with the file's permission bits before SQLite
// writes a page into it: a file its owner keeps private must not turn
// readable by others, least of all as its decrypted copy.
bool CreateLike(const std::string& original, const std::string& copy) {
    struct stat st;
    if (::stat(original.c_str(), &st) != 0) return false;
    const int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
    if (fd < 0) return false;
    const bool ok = ::fchmod(fd, st.st_mode & 0777) == 0;
    return ::close(fd) == 0 && ok;
}

}  // namespace

int KnowledgeBase::rekeyConnection(const std::string& key, std::string& message) {
    // sqlite3_rekey rewrites the file in place and, when a write fails, rolls
    // it back through the new key: one I/O error leaves a file no key opens.
    // So the file is copied beside itself, the copy is re-keyed, and the copy
    // takes the file's place by a rename; a failure before the rename leaves
    // the file untouched, a crash leaves the old file or the new one.
    //
    // Leaving WAL needs the only connection to the file; when another one is
    // open the switch fails and so does the re-key, with SQLite's message.
    // The exclusive locking mode, set first, keeps the lock from then until
    // the connection on the replaced file closes: nobody can write what the
    // copy would miss. A connection that opens the old file meanwhile gets
    // SQLITE_READONLY_DBMOVED at its first write instead of writing into it.
    int rc = KbSetMode(db, "PRAGMA locking_mode = EXCLUSIVE", "exclusive");
    if (rc == SQLITE_OK) rc = KbSetMode(db, "PRAGMA journal_mode = DELETE", "delete");
    // Through a symbolic link the real file is replaced and the link kept:
    // renaming over the link would leave the old, perhaps clear, file behind.
    std::error_code linkError;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, linkError);
    const std::string file = linkError ? path : resolved.string();
    const std::string sibling = file + ".neu";
    SqliteConnection copy;
    if (rc == SQLITE_OK) {
        KbRemoveWithSideFiles(sibling);
        bool copyEncrypted = false;
        CryptoSecret used;
        std::string reason = "Kopie nicht angelegt: " + sibling;
        if (CreateLike(file, sibling))
            copy.reset(openWithKeys(sibling, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr, databaseKey,
                                    copyEncrypted, used.bytes(), reason));
        if (!copy) {
            rc = SQLITE_CANTOPEN;
            message = reason;
        }
    } else {
        message = SqliteReason(db, rc);
    }
    if (rc == SQLITE_OK) {
        sqlite3_backup* backup = sqlite3_backup_init(copy.get(), "main", db, "main");
        if (!backup) {
            rc = sqlite3_errcode(copy.get()) != SQLITE_OK ? sqlite3_errcode(copy.get()) : SQLITE_ERROR;
            message = SqliteReason(copy.get(), rc);
        } else {
            const int step = sqlite3_backup_step(backup, -1);
            rc = sqlite3_backup_finish(backup);
            if (step != SQLITE_DONE && step != SQLITE_OK) rc = step;
            if (rc != SQLITE_OK) message = SqliteReason(copy.get(), rc);
        }
    }
    if (rc == SQLITE_OK) {
        if (!key.empty() && !configureCipher(copy.get()))
            rc = SQLITE_ERROR;
        else
            rc = sqlite3_rekey(copy.get(), key.data(), static_cast<int>(key.size()));
        if (rc != SQLITE_OK) message = SqliteReason(copy.get(), rc);
    }
    if (copy) {
        const int closed = sqlite3_close_v2(copy.release());
        if (rc == SQLITE_OK && closed != SQLITE_OK) {
            rc = closed;
            message = sqlite3_errstr(closed);
        }
    }
    // A journal left beside the copy would belong to no file after the rename.
    if (rc == SQLITE_OK && Utf8FileExists(sibling + "-journal")) {
        rc = SQLITE_IOERR;
        message = "Journal der Kopie nicht abgeschlossen: " + sibling;
    }
    // Side files at the path can only be left over from a replaced file whose
    // connection failed (this connection holds the lock and no transaction):
    // beside the new file, SQLite would take them for its own.
    if (rc == SQLITE_OK) {
        for (const char* suffix : {"-journal", "-wal", "-shm"}) {
            if (!Utf8Remove(file + suffix)) {
                rc = SQLITE_IOERR;
                message = "Datei nicht entfernt: " + file + suffix;
            }
        }
    }
    if (rc == SQLITE_OK && !Utf8Rename(sibling, file)) {
        rc = SQLITE_IOERR;
        message = "Kopie nicht umbenannt: " + sibling;
    }
    if (rc != SQLITE_OK) {
        KbRemoveWithSideFiles(sibling);
        sqlite3_exec(db, "PRAGMA locking_mode = NORMAL", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
        return rc;
    }
    DurableSyncFolderOf(file);

    // The file is replaced; the connection to the old one goes. Should the
    // new file not open now, the old connection stays: it reads what was,
    // and SQLite refuses every write to a file that was moved.
    bool reopenedEncrypted = false;
    std::string reason;
    SqliteConnection fresh;
    {
        CryptoSecret used;
        fresh.reset(openWithKeys(path, SQLITE_OPEN_READWRITE, nullptr, key, reopenedEncrypted, used.bytes(), reason));
    }
    const bool usable = CatchReason(message, "neu verschlüsselte Datei nicht geöffnet: ", [&] {
        if (!fresh) throw std::runtime_error(reason);
        if (sqlite3_exec(fresh.get(), "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) != SQLITE_OK)
            throw KbSqliteError(fresh.get(), "PRAGMA");
        applyConnectionPragmas(fresh.get());
    });
    if (!usable) {
        fresh.reset();
        return SQLITE_CANTOPEN;
    }
    logStmt_.reset();
    StmtCache::detach(db);
    sqlite3_close_v2(db);
    db = fresh.release();
    dropProfileProof();
    StmtCache::attach(db);
    KbWatchFile(db);
    return SQLITE_OK;
}

bool KnowledgeBase::setEncrypted(bool on, std::string& err) {
    if (on == encrypted) return true;
    if (!KbIdentityUnlocked(identity)) {
        err = "Nur lesbar: dazu die ID entsperren";
        return false;
    }
    CryptoSecret key;
    if (on) {
        if (identity.protection == 0) {
            err = kNeedsPassword;
            return false;
        }
        if (!identity.databaseKey(key.bytes()) || !configureCipher(db)) {
            err = "Schlüssel der ID nicht verfügbar";
            return false;
        }
    }
    std::string message;
    // The copier's passes would keep the journal mode from changing, and
    // it opens the file anew with the key it has: it starts again, with the
    // file and key as they are, however this ends.
    logCopier_.reset();
    struct CopierAgain {
        KnowledgeBase& kb;
        ~CopierAgain() { kb.startLogCopier(); }
    } again{*this};
    if (rekeyConnection(key.bytes(), message) != SQLITE_OK) {
        err = (on ? "Nicht verschlüsselt: " : "Verschlüsselung nicht aufgehoben: ") + message;
        return false;
    }
    if (on) {
        sqlite3_exec(db, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr);
        encrypted = true;
        CryptoCleanse(databaseKey);
        databaseKey = key.bytes();
        DbKeysAdd(key.bytes());
    } else {
        encrypted = false;
        CryptoCleanse(databaseKey);
    }
    return true;
}

bool KnowledgeBase::rekey(const Identity& newIdentity, std::string& err) {
    if (!encrypted) return true;
    CryptoSecret key;
    if (!newIdentity.databaseKey(key.bytes())) {
        err = "Schlüssel der neuen ID nicht verfügbar";
        return false;
    }
    if (key.bytes() == databaseKey) return true;
    std::string message;
    logCopier_.reset();  // as in setEncrypted
    struct CopierAgain {
        KnowledgeBase& kb;
        ~CopierAgain() { kb.startLogCopier(); }
    } again{*this};
    if (rekeyConnection(key.bytes(), message) != SQLITE_OK) {
        err = "Nicht neu verschlüsselt: " + message;
        return false;
    }
    CryptoCleanse(databaseKey);
    databaseKey = key.bytes();
    DbKeysAdd(key.bytes());
    return true;
}

int KbSetMode(sqlite3* c, const char* sql, const char* wanted) {
    std::string mode;
    const int rc = sqlite3_exec(
        c, sql,
        [](void* out, int columns, char** values, char**) {
            if (columns > 0 && values[0]) *static_cast<std::string*>(out) = values[0];
            return 0;
        },
        &mode, nullptr);
    if (rc != SQLITE_OK) return rc;
    return mode == wanted ? SQLITE_OK : SQLITE_BUSY;
}

KbLargerCache::KbLargerCache(sqlite3* db, int64_t kib) : db_(db) {
    Stmt c(db, "PRAGMA cache_size");
    pages_ = c.step() ? c.int64(0) : 0;
    sqlite3_exec(db, ("PRAGMA cache_size = -" + std::to_string(kib)).c_str(), nullptr, nullptr, nullptr);
}

KbLargerCache::~KbLargerCache() {
    sqlite3_exec(db_, ("PRAGMA cache_size = " + std::to_string(pages_)).c_str(), nullptr, nullptr, nullptr);
}

void KbBackupInto(sqlite3* to, sqlite3* from) {
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup) throw KbSqliteError(to, "backup_init");
    const int rc = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) throw KbSqliteError(to, "backup_step");
}

bool KnowledgeBase::copyFile(const std::string& source, const std::string& target, std::string& err) {
    Probe probed;
    if (!probe(source, probed, err)) return false;
    // A dangling link counts: SQLite would create the copy where it points.
    if (Utf8EntryExists(target)) {
        err = "Datei gibt es schon: " + target;
        return false;
    }

    bool sourceEncrypted = false;
    CryptoSecret key;
    SqliteConnection from(
        openWithKeys(source, SQLITE_OPEN_READONLY, nullptr, std::string(), sourceEncrypted, key.bytes(), err));
    if (!from) return false;
    // The target gets the very key that opened the source, before any page is
    // written: an encrypted source gives an encrypted copy.
    bool targetEncrypted = false;
    CryptoSecret targetKey;
    SqliteConnection to(openWithKeys(target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr, key.bytes(),
                                     targetEncrypted, targetKey.bytes(), err));
    // Not needed past the open: wiped now rather than at the end.
    CryptoCleanse(key.bytes());
    CryptoCleanse(targetKey.bytes());
    if (!to) {
        from.reset();
        KbRemoveWithSideFiles(target);
        return false;
    }

    const bool copied = CatchReason(err, [&] {
        KbBackupInto(to.get(), from.get());
        from.reset();

        applyConnectionPragmas(to.get());
        Transaction t(to.get());
        {
            Stmt update(to.get(), "UPDATE metadata SET value = ? WHERE key = 'replica_uuid'");
            update.bindText(1, KbNewUuid());
            update.run();
            Stmt partners(to.get(), "DELETE FROM replication_partners");
            partners.run();
        }
        t.commit();
    });
    if (copied) return true;
    // Closed before the files go: SQLite still holds them open.
    from.reset();
    to.reset();
    KbRemoveWithSideFiles(target);
    return false;
}

namespace {

// Copies the bytes of a file into a new one with the same permission bits,
// through the kernel where it can. False with the reason; a half-made copy
// is removed again.
//
// The copy is synced before it gets its name, and that sync of a gigabyte
// used to start only once every byte was copied: copying, then writing, one
// after the other. Each part's writeback is started as soon as it is copied
// and the part before is waited for, so the disk writes while the next part
// is copied, the sync finds little left, and at most two parts are dirty at
// a time. A failed writeback fails the copy: its error would otherwise be
// the waiting's, not the sync's.
bool CopyFileBytes(const std::string& from, const std::string& to, std::string& reason) {
    constexpr size_t kPart = size_t{32} << 20;
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (in < 0 || ::fstat(in, &st) != 0) {
        reason = "nicht lesbar: " + from + ": " + std::strerror(errno);
        if (in >= 0) ::close(in);
        return false;
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
        reason = "Kopie nicht angelegt: " + to + ": " + std::strerror(errno);
        ::close(in);
        return false;
    }
    bool ok = ::fchmod(out, st.st_mode & 0777) == 0;
    bool kernel = true;
    std::vector<char> buffer;
    off_t written = 0, waitFrom = 0;
    while (ok) {
        ssize_t n = -1;
        if (kernel) {
            n = ::copy_file_range(in, nullptr, out, nullptr, kPart, 0);
            // Not across these file systems: the bytes go through here.
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
                kernel = false;
                buffer.resize(size_t{1} << 20);
                continue;
            }
        } else {
            n = ::read(in, buffer.data(), buffer.size());
            if (n > 0 && !Utf8WriteAll(out, std::string(buffer.data(), static_cast<size_t>(n)), to)) n = -1;
        }
        if (n == 0) break;
        if (n < 0) {
            ok = false;
            break;
        }
        written += n;
        if (written - waitFrom < static_cast<off_t>(kPart) * 2) continue;
        // The part before the newest is on disk; the newest is under way.
        const off_t newest = written - static_cast<off_t>(kPart);
        ok = ::sync_file_range(out, waitFrom, newest - waitFrom,
                               SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER) == 0 &&
             ::sync_file_range(out, newest, written - newest, SYNC_FILE_RANGE_WRITE) == 0;
        waitFrom = newest;
    }
    if (!ok) reason = "nicht kopiert: " + to + ": " + std::strerror(errno);
    ::close(in);
    if (::close(out) != 0 && ok) {
        ok = false;
        reason = "nicht kopiert: " + to + ": " + std::strerror(errno);
    }
    if (!ok) Utf8Remove(to);
    return ok;
}

// A file name as an SQLite URI with the query: every byte but the plainest
// escaped, so no name can add a parameter.
std::string FileUri(const std::string& path, const std::string& query) {
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return query.empty() ? uri : uri + "?" + query;
}

}  // namespace

bool KnowledgeBase::copyAsNew(const std::string& source, const std::string& target, const std::string& newName,
                              const Identity& id, std::string& err, Encryption encryption) {
    if (!validName(newName, err)) return false;
    if (!KbIdentityUnlocked(id)) {
        err = "Nur lesbar: zum Kopieren die ID entsperren";
        return false;
    }
    if (encryption == Encryption::Encrypted && id.protection == 0) {
        err = kNeedsPassword;
        return false;
    }
    rememberKey(id);
    Probe probed;
    if (!probe(source, probed, err)) return false;
    // A dangling link counts: the rename would replace it.
    if (Utf8EntryExists(target)) {
        err = "Datei gibt es schon: " + target;
        return false;
    }
    const bool wanted = encryption == Encryption::Keep ? probed.encrypted : encryption == Encryption::Encrypted;
    CryptoSecret key;
    if (wanted && !id.databaseKey(key.bytes())) {
        err = "Schlüssel der ID nicht verfügbar";
        return false;
    }

    // The copy is made beside the target under another name and renamed
    // into place only once it is a knowledge base of its own: a crash or a
    // failure never leaves a half-made copy that the folder would list.
    const std::string sibling = target + ".neu";
    KbRemoveWithSideFiles(sibling);
    bool sourceEncrypted = false;
    CryptoSecret sourceKey;
    // URIs only for the VACUUM INTO below; the source's own name is no URI.
    SqliteConnection from(openWithKeys(source, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, &id, std::string(),
                                       sourceEncrypted, sourceKey.bytes(), err));
    if (!from) return false;
    sqlite3_busy_timeout(from.get(), 5000);
    const bool made = CatchReason(err, [&] {
        const bool sameBytes = wanted == sourceEncrypted && (!wanted || key.bytes() == sourceKey.bytes());
        // The write lock below needs a writable source; one that is not is
        // copied page by page.
        if (sameBytes && sqlite3_db_readonly(from.get(), "main") == 0) {
            // The same bytes: copied as a file, with the write-ahead log, while
            // this connection holds the write lock so that no commit changes
            // either meanwhile. A checkpoint of another connection may still
            // write log pages into the file, but their content is the log's,
            // which the copy's log brings back anyway.
            sqlite3_exec(from.get(), "PRAGMA wal_checkpoint(PASSIVE)", nullptr, nullptr, nullptr);
            Transaction lock(from.get());
            std::string reason;
            if (!CopyFileBytes(source, sibling, reason)) throw std::runtime_error(reason);
            if (Utf8FileSize(source + "-wal") > 0 && !CopyFileBytes(source + "-wal", sibling + "-wal", reason))
                throw std::runtime_error(reason);
        } else if (wanted == sourceEncrypted) {
            // Pages of one layout: the backup copies them, re-encrypted under
            // another key as it writes them.
            bool targetEncrypted = false;
            CryptoSecret used;
            SqliteConnection to(openWithKeys(sibling, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr,
                                             wanted ? key.bytes() : std::string(), targetEncrypted, used.bytes(), err));
            if (!to) throw std::runtime_error(err);
            KbBackupInto(to.get(), from.get());
        } else {
            // Into or out of the cipher the page layout changes (the cipher
            // keeps bytes of each page): the copy is written anew, encrypted
            // as it is written, straight into the file. No temporary copy
            // holds the clear text, neither on disk nor in memory.
            if (!CreateLike(source, sibling)) throw std::runtime_error("Kopie nicht angelegt: " + sibling);
            // An empty key: without one the attached file would take the source's.
            std::string query = "key=&reserve=0";
            if (wanted) {
                std::string hexKey = HexOf(key.bytes());
                query = "cipher=chacha20&legacy=0&kdf_iter=64007&hexkey=" + hexKey;
                CryptoCleanse(hexKey);
            }
            // The URI holds no quote: everything but letters, digits and "/-_." is escaped.
            std::string sql = "VACUUM INTO '" + FileUri(sibling, query) + "'";
            CryptoCleanse(query);
            const int rc = sqlite3_exec(from.get(), sql.c_str(), nullptr, nullptr, nullptr);
            CryptoCleanse(sql);
            if (rc != SQLITE_OK) throw KbSqliteError(from.get(), "VACUUM INTO");
        }
        from.reset();

        std::string reason;
        std::unique_ptr<KnowledgeBase> copy = open(sibling, id, reason);
        if (!copy) throw std::runtime_error(reason);
        copy->makeIndependent(newName);
        if (copy->encrypted != wanted) throw std::runtime_error("Kopie falsch verschlüsselt: " + sibling);
        copy.reset();
        // Closed, the copy has its log written back: a side file left now
        // would belong to no file after the rename.
        for (const char* suffix : {"-journal", "-wal"})
            if (Utf8EntryExists(sibling + suffix))
                throw std::runtime_error("Kopie nicht abgeschlossen: " + sibling + suffix);
        // On disk before it has the name: the bytes copied as a file reach it
        // only through this sync when the copy's own writes did not need one.
        const int fd = ::open(sibling.c_str(), O_RDONLY | O_CLOEXEC);
        const bool synced = fd >= 0 && Utf8SyncFile(fd, sibling);
        if (fd >= 0) ::close(fd);
        if (!synced) throw std::runtime_error("Kopie nicht gesichert: " + sibling + ": " + std::strerror(errno));
        if (Utf8EntryExists(target)) throw std::runtime_error("Datei gibt es schon: " + target);
        if (!Utf8Rename(sibling, target)) throw std::runtime_error("Kopie nicht umbenannt: " + sibling);
        DurableSyncFolderOf(target);
    });
    from.reset();
    if (!made) KbRemoveWithSideFiles(sibling);
    return made;
}

void KnowledgeBase::makeIndependent(const std::string& newName) {
    requireWritable();
    const std::string own = identity.identity;

    // Profiles, successions, names and keys are not carried over: the copy
    // gets its own, written below.
    std::vector<std::pair<std::string, std::string>> records;
    {
        Stmt s(db,
               "SELECT kind, record_uuid FROM log WHERE kind IN ('rev', 'frev', 'fent', 'frem', 'mark', 'purg', "
               "'prge') ORDER BY seq");
        while (s.step()) records.emplace_back(s.text(0), s.text(1));
    }

    // Marks written under earlier identities of this user stay the user's.
    std::set<std::string> earlier;
    {
        Stmt s(db, "SELECT DISTINCT identity_uuid FROM personal_marks");
        while (s.step()) {
            std::string id = s.text(0);
            if (id != own && latestIdentity(id) == own) earlier.insert(id);
        }
    }

    // Every record is read, signed anew and logged again: with the default
    // cache, reading pages again was most of a copy's time.
    const KbLargerCache cache(db, 65536);

    Transaction t(db);
    for (const std::string& id : earlier) {
        Stmt s(db, "UPDATE personal_marks SET identity_uuid = ? WHERE identity_uuid = ?");
        s.bindText(1, own);
        s.bindText(2, id);
        s.run();
    }
    const std::string newDatabaseUuid = KbNewUuid();
    const std::string newReplicaUuid = KbNewUuid();
    {
        Stmt s(db, "UPDATE metadata SET value = ? WHERE key = 'database_uuid'");
        s.bindText(1, newDatabaseUuid);
        s.run();
        Stmt r(db, "UPDATE metadata SET value = ? WHERE key = 'replica_uuid'");
        r.bindText(1, newReplicaUuid);
        r.run();
    }
    // The signing input names the database, so every record below is signed
    // anew for the new uuid.
    const std::string oldDatabaseUuid = databaseUuid;
    const std::string oldReplicaUuid = replicaUuid;
    const std::string oldName = name;
    databaseUuid = newDatabaseUuid;
    replicaUuid = newReplicaUuid;
    try {
        exec(
            "DELETE FROM replication_partners;"
            "DELETE FROM rejected_records;"
            "DELETE FROM local_settings WHERE key = 'net_replication';"
            "DELETE FROM identity_profiles;"
            "DELETE FROM identity_successions;"
            "DELETE FROM kb_names;");
        {
            Stmt s(db, "DELETE FROM personal_marks WHERE identity_uuid <> ?");
            s.bindText(1, own);
            s.run();
        }
        const char* const ownUpdates[] = {
            "UPDATE purged_documents SET identity_uuid = ?",
            "UPDATE purged_revisions SET identity_uuid = ?",
        };
        for (const char* sql : ownUpdates) {
            Stmt s(db, sql);
            s.bindText(1, own);
            s.run();
        }
        exec("DELETE FROM encryption_keys;");
        const char* const authorUpdates[] = {
            "UPDATE revisions SET author_id = ?",
            "UPDATE folder_revisions SET author_id = ?",
            "UPDATE folder_entries SET author_id = ?",
            "UPDATE folder_entry_removals SET author_id = ?",
        };
        for (const char* sql : authorUpdates) {
            Stmt s(db, sql);
            s.bindText(1, own);
            s.run();
        }
        exec("DELETE FROM log;");
        ensureProfile();

        resignRecords(records);
        writeName(newName);
        t.commit();
    } catch (...) {
        databaseUuid = oldDatabaseUuid;
        replicaUuid = oldReplicaUuid;
        name = oldName;
        throw;
    }
}
