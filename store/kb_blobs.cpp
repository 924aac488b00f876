// Blobs: images and attachments stored once per content under their SHA-256
// id, streamed between files and the database in 1 MiB pieces so that no blob
// ever has to sit in memory as a whole on the file paths.
#include "store/kb_docs_internal.h"
#include "store/knowledge_base.h"

#include "core/catch_reason.h"
#include "core/crypto.h"
#include "core/durable_file.h"
#include "core/files.h"
#include "core/sha256.h"
#include "core/uuid.h"
#include "store/stmt.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

constexpr size_t kPieceBytes = 1048576;

// An open incremental blob handle; closed on every path out.
struct BlobHandle {
    sqlite3_blob* handle = nullptr;
    BlobHandle() = default;
    BlobHandle(const BlobHandle&) = delete;
    BlobHandle& operator=(const BlobHandle&) = delete;
    ~BlobHandle() { close(); }
    int close() {
        int rc = SQLITE_OK;
        if (handle) rc = sqlite3_blob_close(handle);
        handle = nullptr;
        return rc;
    }
};

struct FileHandle {
    FILE* file = nullptr;
    FileHandle() = default;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { close(); }
    // fclose flushes; its failure is a failed write.
    bool close() {
        bool ok = true;
        if (file) ok = fclose(file) == 0;
        file = nullptr;
        return ok;
    }
};

}  // namespace

bool KnowledgeBase::hasBlob(const std::string& blobId) {
    Stmt s(db, "SELECT 1 FROM blobs WHERE blob_id = ?");
    s.bindText(1, blobId);
    return s.step();
}

int64_t KnowledgeBase::blobSize(const std::string& blobId) {
    Stmt s(db, "SELECT size FROM blobs WHERE blob_id = ?");
    s.bindText(1, blobId);
    return s.step() ? s.int64(0) : -1;
}

bool KnowledgeBase::addBlob(const std::string& bytes, std::string& blobIdOut, std::string& err) {
    return CatchReason(err, [&] {
        if (static_cast<int64_t>(bytes.size()) > kKbMaxBlobBytes) throw std::runtime_error("größer als 512 MiB");
        const std::string id = "sha256:" + Sha256::hex(bytes);
        if (!hasBlob(id)) {
            Stmt insert(db, "INSERT INTO blobs (blob_id, size, data) VALUES (?, ?, ?)");
            insert.bindText(1, id);
            insert.bindInt(2, static_cast<int64_t>(bytes.size()));
            insert.bindBlob(3, bytes);
            insert.run();
        }
        blobIdOut = id;
    });
}

std::string KnowledgeBase::storeBlobFromFile(const std::string& filePath) {
    const int64_t size = Utf8FileSize(filePath);
    if (size < 0) throw std::runtime_error("Datei nicht gefunden: " + filePath);
    if (size > kKbMaxBlobBytes) throw std::runtime_error("Datei größer als 512 MiB: " + filePath);

    std::string hex, hashErr;
    if (!Sha256::hexOfFile(filePath, hex, hashErr)) throw std::runtime_error(hashErr);
    const std::string id = "sha256:" + hex;
    if (hasBlob(id)) return id;

    // The row is reserved at its full size and filled piece by piece; a file
    // that changes between the hashing pass and the copy is refused, and the
    // caller's transaction takes the half-filled row back.
    {
        Stmt insert(db, "INSERT INTO blobs (blob_id, size, data) VALUES (?, ?, zeroblob(?))");
        insert.bindText(1, id);
        insert.bindInt(2, size);
        insert.bindInt(3, size);
        insert.run();
    }
    const sqlite3_int64 rowid = sqlite3_last_insert_rowid(db);

    FileHandle in;
    in.file = Utf8Fopen(filePath, "rb");
    if (!in.file) throw std::runtime_error("nicht lesbar: " + filePath);

    BlobHandle blob;
    if (size > 0 && sqlite3_blob_open(db, "main", "blobs", "data", rowid, 1, &blob.handle) != SQLITE_OK)
        throw KbSqliteError(db, "blob_open");

    const std::string changed = "Datei hat sich beim Einlesen geändert: " + filePath;
    std::vector<char> buffer(kPieceBytes, 0);
    Sha256 hash;
    int64_t offset = 0;
    for (;;) {
        const size_t n = fread(buffer.data(), 1, buffer.size(), in.file);
        if (n == 0) {
            if (ferror(in.file)) throw std::runtime_error("nicht lesbar: " + filePath);
            if (offset != size || hash.finishHex() != hex) throw std::runtime_error(changed);
            break;
        }
        if (offset + static_cast<int64_t>(n) > size) throw std::runtime_error(changed);
        hash.update(buffer.data(), n);
        if (sqlite3_blob_write(blob.handle, buffer.data(), static_cast<int>(n), static_cast<int>(offset)) != SQLITE_OK)
            throw KbSqliteError(db, "blob_write");
        offset += static_cast<int64_t>(n);
    }
    if (blob.close() != SQLITE_OK) throw KbSqliteError(db, "blob_write");
    return id;
}

bool KnowledgeBase::addBlobFromFile(const std::string& filePath, std::string& blobIdOut, std::string& err) {
    return CatchReason(err, [&] {
        Transaction t(db);
        const std::string id = storeBlobFromFile(filePath);
        t.commit();
        blobIdOut = id;
    });
}

bool KnowledgeBase::readBlob(const std::string& blobId, std::string& bytesOut, std::string& err) {
    return CatchReason(err, [&] {
        {
            Stmt s(db, "SELECT data FROM blobs WHERE blob_id = ?");
            s.bindText(1, blobId);
            if (s.step()) {
                bytesOut = s.blob(0);
                return;
            }
        }
        auto it = sealedBlobs.find(blobId);
        if (it == sealedBlobs.end()) throw std::runtime_error("BLOB nicht gefunden: " + blobId);
        Stmt s(db, "SELECT data FROM blobs WHERE blob_id = ?");
        s.bindText(1, it->second.sealedBlob);
        std::string plain;
        if (!s.step() || !CryptoOpenData(it->second.contentKey, it->second.associatedData, s.blob(0), plain))
            throw std::runtime_error("BLOB nicht entschlüsselt: " + blobId);
        bytesOut = std::move(plain);
    });
}

bool KnowledgeBase::exportBlob(const std::string& blobId, const std::string& target, std::string& err, bool ownerOnly) {
    // The bytes go to a sibling file that replaces the target only once it is
    // complete and on disk: a failed export leaves an existing file as it was.
    // An owner-only export is a temporary copy for the desktop, checked
    // against its blob id before it is used again: it is not synced.
    const bool durable = !ownerOnly;
    std::string sibling;
    const bool exported = CatchReason(err, [&] {
        int64_t rowid = 0, size = 0;
        {
            Stmt s(db, "SELECT rowid, size FROM blobs WHERE blob_id = ?");
            s.bindText(1, blobId);
            if (!s.step()) throw std::runtime_error("BLOB nicht gefunden: " + blobId);
            rowid = s.int64(0);
            size = s.int64(1);
        }
        const std::string id = Uuid::generate().toString();
        sibling = SiblingPath(target, ".tavri-" + id.substr(0, 8) + ".tmp");
        FileHandle out;
        out.file = Utf8Fopen(sibling, "wbx", ownerOnly);
        if (!out.file) {
            sibling.clear();
            throw std::runtime_error("nicht schreibbar: " + target);
        }
        const std::string writeError = "Schreibfehler: " + target;
        {
            BlobHandle blob;
            if (size > 0 && sqlite3_blob_open(db, "main", "blobs", "data", rowid, 0, &blob.handle) != SQLITE_OK)
                throw KbSqliteError(db, "blob_open");
            std::vector<char> buffer(kPieceBytes, 0);
            for (int64_t offset = 0; offset < size;) {
                const int n = static_cast<int>(std::min<int64_t>(kPieceBytes, size - offset));
                if (sqlite3_blob_read(blob.handle, buffer.data(), n, static_cast<int>(offset)) != SQLITE_OK)
                    throw KbSqliteError(db, "blob_read");
                if (fwrite(buffer.data(), 1, static_cast<size_t>(n), out.file) != static_cast<size_t>(n))
                    throw std::runtime_error(writeError);
                // The disk starts on each piece while the next one is read,
                // so the sync below waits for little more than the last.
                if (durable) {
                    if (fflush(out.file) != 0) throw std::runtime_error(writeError);
                    sync_file_range(fileno(out.file), offset, n, SYNC_FILE_RANGE_WRITE);
                }
                offset += n;
            }
        }
        if (fflush(out.file) != 0 || (durable && fsync(fileno(out.file)) != 0)) throw std::runtime_error(writeError);
        if (!out.close()) throw std::runtime_error(writeError);
        if (!Utf8Rename(sibling, target)) throw std::runtime_error(writeError);
    });
    if (!exported && !sibling.empty()) Utf8Remove(sibling);
    return exported;
}
