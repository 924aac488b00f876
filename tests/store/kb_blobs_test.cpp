// Blobs: content-addressed storage from memory and from files in 1 MiB
// pieces, the size limit, files that change while they are read, and exports
// that never leave a half-written or destroyed target behind.
#include "tests/store/store_docs_support.h"

#include "core/files.h"
#include "core/sha256.h"
#include "store/stmt.h"
#include "tests/store/kb_test_access.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

// The tests put bytes into a fresh knowledge base, from memory or from a file, then compare id,
// size and content with what readBlob and exportBlob give back. A blob's id is derived from its
// bytes alone, so the tests compute the expected id themselves. The refusal tests go on to check
// what is left afterwards: no row in blobs, no new directory, no changed target. Pattern supplies
// content of a chosen length, and FilesIn takes the directory listings that are compared before
// and after a failed export.
std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    // The product alone would repeat every 256 bytes. The second term shifts each 4096-byte block
    // by one against the block before, so byte 0 is 0 and byte 4096 is 1.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 4096) & 0xFF);
    return bytes;
}

std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // directory_iterator promises no order, and two listings are compared as vectors.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(KbBlobsTest, EqualBytesAreStoredOnce) {
    DocsKb f;
    const std::string first = f.blob("gleicher Inhalt");
    EXPECT_EQ(f.blob("gleicher Inhalt"), first);
    EXPECT_EQ(first, "sha256:" + Sha256::hex("gleicher Inhalt"));
    EXPECT_EQ(QueryInt(TestDb(*f.kb), "SELECT count(*) FROM blobs"), 1);
    EXPECT_TRUE(f.kb->hasBlob(first));
    EXPECT_EQ(f.kb->blobSize(first), 15);
    // An unknown id gives -1 because 0 is a valid size, that of an empty blob.
    EXPECT_EQ(f.kb->blobSize("sha256:" + std::string(64, '0')), -1);
}

TEST(KbBlobsTest, FilesGoInAndOutInPiecesUnchanged) {
    DocsKb f;
    const size_t MiB = 1048576;
    // The sizes lie around the piece boundary: nothing, a single byte, one byte short of a piece,
    // exactly one, one piece plus a single byte, and an exact multiple.
    for (size_t size : {size_t(0), size_t(1), MiB - 1, MiB, MiB + 1, 3 * MiB}) {
        SCOPED_TRACE(size);
        const std::string bytes = Pattern(size);
        const std::string source = f.dir.file("ein-" + std::to_string(size));
        WriteFileBytes(source, bytes);
        std::string id, err;
        ASSERT_TRUE(f.kb->addBlobFromFile(source, id, err)) << err;
        EXPECT_EQ(id, "sha256:" + Sha256::hex(bytes));
        EXPECT_EQ(f.kb->blobSize(id), static_cast<int64_t>(size));

        const std::string target = f.dir.file("aus-" + std::to_string(size));
        ASSERT_TRUE(f.kb->exportBlob(id, target, err)) << err;
        EXPECT_EQ(ReadFileBytes(target), bytes);
        std::string read;
        ASSERT_TRUE(f.kb->readBlob(id, read, err)) << err;
        EXPECT_EQ(read, bytes);
    }
}

TEST(KbBlobsTest, StoringAFileIsRefusedWithItsReason) {
    DocsKb f;
    const std::string missing = f.dir.file("fehlt.bin");
    const std::string folder = f.dir.path();
    const std::string huge = f.dir.file("riesig.bin");
    {
        // Sparse: the size test comes before anything is read.
        WriteFileBytes(huge, "");
        std::filesystem::resize_file(huge, (uintmax_t(1) << 29) + 1);
    }
    // A file whose content does not match its size, like one that grows
    // between the hashing pass and the copy.
    const std::string changing = "/proc/self/status";
    // Files under /proc report size 0 although reading them yields text, so the last case needs no
    // second writer to race with. It ties the test to Linux.
    struct Case {
        std::string path, message;
    } cases[] = {
        {missing, "Datei nicht gefunden: " + missing},
        {folder, "Datei nicht gefunden: " + folder},
        {huge, "Datei größer als 512 MiB: " + huge},
        {changing, "Datei hat sich beim Einlesen geändert: " + changing},
    };
    for (const Case& c : cases) {
        std::string id, err;
        EXPECT_FALSE(f.kb->addBlobFromFile(c.path, id, err)) << c.path;
        EXPECT_EQ(err, c.message);
    }
    EXPECT_EQ(QueryInt(TestDb(*f.kb), "SELECT count(*) FROM blobs"), 0) << "a refused file leaves no row";
}

TEST(KbBlobsTest, ExportRefusalsLeaveNothingBehind) {
    DocsKb f;
    const std::string id = f.blob("Inhalt");
    std::string err;
    // The id is well formed, so the refusal is about the missing row and not about the form.
    const std::string unknown = "sha256:" + std::string(64, 'b');
    EXPECT_FALSE(f.kb->exportBlob(unknown, f.dir.file("x"), err));
    EXPECT_EQ(err, "BLOB nicht gefunden: " + unknown);
    const std::string nowhere = f.dir.file("gibt-es-nicht/datei.bin");
    EXPECT_FALSE(f.kb->exportBlob(id, nowhere, err));
    EXPECT_EQ(err, "nicht schreibbar: " + nowhere);
    EXPECT_FALSE(Utf8FileExists(f.dir.file("gibt-es-nicht")));
}

TEST(KbBlobsTest, AFailedExportKeepsTheExistingFile) {
    DocsKb f;
    // With 1 MiB pieces, two full ones are copied before the last asks for 105 bytes where 5 are
    // left.
    const std::string id = f.blob(Pattern(2 * 1048576 + 5));
    // A row that claims more bytes than it holds fails in the middle of the copy.
    KnowledgeBaseTestAccess::exec(*f.kb, ("UPDATE blobs SET size = size + 100 WHERE blob_id = '" + id + "'").c_str());
    const std::string target = f.dir.file("vorhanden.pdf");
    WriteFileBytes(target, "die alte Fassung");
    const std::vector<std::string> before = FilesIn(f.dir.path());

    std::string err;
    EXPECT_FALSE(f.kb->exportBlob(id, target, err));
    EXPECT_EQ(err.rfind("SQLite (blob_read): ", 0), 0u) << err;
    EXPECT_EQ(ReadFileBytes(target), "die alte Fassung");
    EXPECT_EQ(FilesIn(f.dir.path()), before) << "no sibling file stays behind";
}

TEST(KbBlobsTest, ExportReplacesAnExistingFileOnSuccess) {
    DocsKb f;
    const std::string id = f.blob("neu");
    const std::string target = f.dir.file("ziel.txt");
    // The old content is longer than the new, so overwriting without truncating would leave a
    // tail.
    WriteFileBytes(target, "alt und länger");
    std::string err;
    ASSERT_TRUE(f.kb->exportBlob(id, target, err)) << err;
    EXPECT_EQ(ReadFileBytes(target), "neu");
}

}  // namespace
