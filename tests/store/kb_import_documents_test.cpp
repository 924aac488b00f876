// Importing many documents at once (their records signed on other threads,
// stored without a savepoint each inside a batch) must leave exactly what
// importing them one by one leaves, and refuse the same document with the
// same reason.
#include "store/kb_import_checks.h"
#include "store/kb_internal.h"
#include "tests/store/kb_fixture.h"
#include "tests/store/kb_test_access.h"
#include "tests/support/kb_consistency.h"

#include "core/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace {

const char kDatabase[] = "0a0b0c0d-1111-4222-8333-444455556666";

std::string DocumentUuid(int i) {
    char text[40];
    snprintf(text, sizeof text, "%08x-1111-4111-8111-111111111111", i + 1);
    return text;
}

KbdDocument Read(const std::string& kbd) {
    KbdDocument document;
    std::string err;
    EXPECT_TRUE(KbdRead(kbd, document, err)) << err << ": " << kbd;
    return document;
}

// Documents with what derived rows are made of: tags, fields, a link into
// the same file, an image; more of them than the pool runs ahead.
std::vector<KnowledgeBase::ImportedDocument> Documents(const std::string& imageId, int count = 300) {
    std::vector<KnowledgeBase::ImportedDocument> out;
    for (int i = 0; i < count; ++i) {
        std::string body = R"({"type": "paragraph", "runs": [{"type": "text", "text": "Absatz )" + std::to_string(i) +
                           R"( Kirschblüte"}]})";
        if (i % 5 == 1)
            body += std::string(R"(, {"type": "paragraph", "runs": [{"type": "documentlink", "text": "davor",)") +
                    R"( "database": ")" + kDatabase + R"(", "document": ")" + DocumentUuid(i - 1) + R"("}]})";
        if (i % 7 == 2)
            body +=
                R"(, {"type": "image", "blob": ")" + imageId + R"(", "filename": "b.png", "mime_type": "image/png"})";
        std::string kbd = R"({"format": "KBD", "version": 1, "title": "Dokument )" + std::to_string(i) +
                          R"(", "body": [)" + body + "]";
        if (i % 3 == 0) kbd += R"(, "tags": [["Projekt", "A"], ["Privat"]])";
        if (i % 4 == 3)
            kbd += R"(, "fields": {"$Ref": {"type": "text", "values": [")" + DocumentUuid(i - 1) +
                   R"("]}, "Preis": {"type": "number", "values": [)" + std::to_string(i) + "]}}";
        kbd += "}";
        out.push_back({DocumentUuid(i), Read(kbd), "2024-03-01T10:00:" + std::to_string(10 + i % 50) + ".000Z"});
    }
    return out;
}

// Everything a file holds about its documents, the record uuids made at
// random replaced by their place in the log, the times of read marks (now)
// left out.
std::vector<std::string> Snapshot(KnowledgeBase& kb) {
    std::vector<std::string> rows;
    std::map<std::string, std::string> names{{kb.replicaUuid, "replica"}};
    for (const KbLogEntry& e : kb.logEntries(0)) {
        const std::string name = e.kind + "#" + std::to_string(names.size());
        names.emplace(e.recordUuid, name);
        rows.push_back("log " + name);
    }
    const char* const queries[] = {
        "SELECT 'rev', revision_uuid, document_uuid, author, author_id, replica_uuid, created_at, deleted, body,"
        " encryption FROM revisions ORDER BY document_uuid",
        "SELECT 'parent', revision_uuid, parent_uuid FROM revision_parents ORDER BY 2, 3",
        "SELECT 'resource', revision_uuid, blob_id FROM revision_resources ORDER BY 2, 3",
        "SELECT 'doc', rowid, document_uuid, revision_uuid, title, author, changed_at, deleted, conflict"
        " FROM documents ORDER BY rowid",
        "SELECT 'head', document_uuid, revision_uuid FROM heads ORDER BY 2, 3",
        "SELECT 'tag', document_uuid, path FROM document_tags ORDER BY 2, 3",
        "SELECT 'link', source_document, target_database, target_document FROM links ORDER BY 2, 3, 4",
        "SELECT 'field', document_uuid, name, name_key, position, type, text_value, number_value FROM field_values"
        " ORDER BY 2, 3, 5",
        "SELECT 'mark', record_uuid, identity_uuid, document_uuid, kind, value, replica_uuid FROM personal_marks"
        " ORDER BY rowid",
        "SELECT 'read', document_uuid, revision_uuid FROM read_marks ORDER BY 2",
        "SELECT 'state', document_uuid, favorite FROM local_state ORDER BY 2",
        "SELECT 'setting', key, value FROM local_settings WHERE key = 'personal_rows'",
        "SELECT 'profiles', count(*) FROM identity_profiles",
        "SELECT 'keys', count(*) FROM encryption_keys",
    };
    for (const char* sql : queries) {
        // Ordered after the renaming: the order of random uuids is no result.
        std::vector<std::string> ordered;
        Stmt s(TestDb(kb), sql);
        while (s.step()) {
            std::string row;
            for (int c = 0; c < sqlite3_column_count(s.stmt); ++c) {
                std::string value = s.text(c);
                // Record uuids stand in texts too (the proof of the personal rows).
                for (const auto& [uuid, name] : names)
                    for (size_t at = value.find(uuid); at != std::string::npos; at = value.find(uuid))
                        value.replace(at, uuid.size(), name);
                row += value + "|";
            }
            ordered.push_back(row);
        }
        std::sort(ordered.begin(), ordered.end());
        rows.insert(rows.end(), ordered.begin(), ordered.end());
    }
    for (const KbDocumentInfo& hit : kb.search("Kirschblüte")) rows.push_back("hit " + hit.uuid);
    return rows;
}

// The rows of one snapshot missing from the other, each marked with the side
// it is on: empty when they are the same.
std::vector<std::string> Differences(const std::vector<std::string>& batch, const std::vector<std::string>& single) {
    std::vector<std::string> out;
    const std::multiset<std::string> a(batch.begin(), batch.end()), b(single.begin(), single.end());
    for (const std::string& row : a)
        if (!b.count(row)) out.push_back("batch only: " + row);
    for (const std::string& row : b)
        if (!a.count(row)) out.push_back("one by one only: " + row);
    if (out.empty() && batch != single) out.push_back("the same rows in another order");
    return out;
}

class ImportDocuments : public ::testing::Test {
protected:
    void SetUp() override {
        imageId = "sha256:" + Sha256::hex(image);
        for (const char* name : {"batch.kb", "single.kb"}) {
            std::string err;
            auto kb = KnowledgeBase::create(dir.file(name), "Test", id, err, kDatabase);
            ASSERT_TRUE(kb) << err;
            KnowledgeBaseTestAccess::exec(*kb,
                                          "PRAGMA synchronous = OFF");  // the rows are the point here, not the disk
            std::string stored;
            ASSERT_TRUE(kb->addBlob(image, stored, err)) << err;
            files.push_back(std::move(kb));
        }
    }
    void TearDown() override { KbImportChecks::setThreads(-1); }

    // The documents one by one into the second file, up to the first refusal.
    void OneByOne(const std::vector<KnowledgeBase::ImportedDocument>& documents, size_t& failed, std::string& err) {
        failed = documents.size();
        for (size_t i = 0; i < documents.size() && failed == documents.size(); ++i)
            if (!files[1]->importDocument(documents[i].uuid, documents[i].document, documents[i].createdAt, err))
                failed = i;
    }

    TempDir dir;
    Identity id = TestIdentity("Anna");
    std::string image = std::string("\x89PNG\r\n\x1a\n", 8) + "Bild";
    std::string imageId;
    std::vector<std::unique_ptr<KnowledgeBase>> files;
};

TEST_F(ImportDocuments, GiveTheRowsOfOneByOne) {
    const auto documents = Documents(imageId);
    size_t ignored = 0;
    std::string err;
    OneByOne(documents, ignored, err);
    ASSERT_EQ(ignored, documents.size()) << err;
    const std::vector<std::string> expected = Snapshot(*files[1]);

    // With and without a pool, inside a batch of the caller and alone.
    struct Case {
        int threads;
        bool inBatch;
    };
    for (const Case c : {Case{3, true}, Case{3, false}, Case{0, true}}) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, in batch " << c.inBatch);
        files[0].reset();
        KbRemoveWithSideFiles(dir.file("batch.kb"));
        files[0] = KnowledgeBase::create(dir.file("batch.kb"), "Test", id, err, kDatabase);
        ASSERT_TRUE(files[0]) << err;
        KnowledgeBase& kb = *files[0];
        std::string stored;
        ASSERT_TRUE(kb.addBlob(image, stored, err)) << err;
        KbImportChecks::setThreads(c.threads);
        std::vector<size_t> seen;
        size_t failed = 0;
        if (c.inBatch) KnowledgeBaseTestAccess::exec(kb, "BEGIN IMMEDIATE");
        ASSERT_TRUE(kb.importDocuments(
            documents, [&](size_t i) { seen.push_back(i); }, failed, err))
            << err;
        if (c.inBatch) KnowledgeBaseTestAccess::exec(kb, "COMMIT");
        ASSERT_EQ(seen.size(), documents.size());
        for (size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], i);
        EXPECT_EQ(Differences(Snapshot(kb), expected), std::vector<std::string>());
        EXPECT_TRUE(KbConsistencyProblems(kb).empty());
        // The proof of current personal rows holds: an open keeps them.
        auto reopened = OpenKb(dir.file("batch.kb"), id);
        ASSERT_TRUE(reopened);
        EXPECT_EQ(Differences(Snapshot(*reopened), expected), std::vector<std::string>());
    }
}

TEST_F(ImportDocuments, RefuseTheDocumentOneByOneRefuses) {
    auto documents = Documents(imageId, 200);
    // Each breaks document 150 (the pool has prepared it long before).
    struct Case {
        const char* what;
        std::function<void(KnowledgeBase::ImportedDocument&)> breakIt;
    };
    const Case cases[] = {
        {"uuid in capitals", [](auto& d) { d.uuid = "AAAAAAAA-1111-4111-8111-111111111111"; }},
        {"time without milliseconds", [](auto& d) { d.createdAt = "2024-03-01T10:00:00Z"; }},
        {"uuid of an earlier document", [](auto& d) { d.uuid = DocumentUuid(3); }},
        {"image not stored",
         [](auto& d) {
             d.document = Read(R"({"format": "KBD", "version": 1, "title": "B", "body": [{"type": "image", "blob": ")"
                               "sha256:" +
                               std::string(64, 'e') + R"(", "filename": "b.png", "mime_type": "image/png"}]})");
         }},
        {"newer version", [](auto& d) { d.document.version = 2; }},
        {"locked", [](auto& d) { d.document.locked = true; }},
    };
    KbImportChecks::setThreads(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto broken = documents;
        c.breakIt(broken[150]);
        for (auto& kb : files) KnowledgeBaseTestAccess::exec(*kb, "BEGIN IMMEDIATE");
        size_t expectedFailed = 0;
        std::string expectedErr;
        OneByOne(broken, expectedFailed, expectedErr);
        size_t failed = 0;
        std::string err;
        size_t stored = 0;
        EXPECT_FALSE(files[0]->importDocuments(
            broken, [&](size_t) { ++stored; }, failed, err));
        EXPECT_EQ(failed, 150u);
        EXPECT_EQ(expectedFailed, 150u);
        EXPECT_EQ(err, expectedErr);
        EXPECT_EQ(stored, 150u);
        EXPECT_EQ(Differences(Snapshot(*files[0]), Snapshot(*files[1])), std::vector<std::string>());
        for (auto& kb : files) KnowledgeBaseTestAccess::exec(*kb, "ROLLBACK");
    }
}

// Rows a file may hold of a document it has no revision of (left by an
// earlier version, or written by another program): the batch must treat
// them as the single import does, not write beside them.
TEST_F(ImportDocuments, LeftoverRowsOfANewDocumentAsOneByOne) {
    const auto documents = Documents(imageId, 20);
    struct Case {
        const char* what;
        std::string rows;
    };
    const Case cases[] = {
        {"a list row with its search row",
         "INSERT INTO documents (rowid, document_uuid, revision_uuid, title, author, changed_at, deleted, conflict)"
         " VALUES (40, '" +
             DocumentUuid(3) +
             "', 'alt', 'Alt', 'Bert', '2020-01-01T00:00:00.000Z', 0, 0);"
             " INSERT INTO search_index (rowid, document_uuid, title, text) VALUES (40, '" +
             DocumentUuid(3) + "', 'Alt', 'Kirschblüte alt')"},
        {"a favorite without a mark",
         "INSERT INTO local_state (document_uuid, favorite) VALUES ('" + DocumentUuid(4) + "', 1)"},
    };
    KbImportChecks::setThreads(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The list row names a revision the file does not hold.
        for (auto& kb : files)
            KnowledgeBaseTestAccess::exec(*kb, ("PRAGMA foreign_keys = OFF; BEGIN IMMEDIATE; " + c.rows).c_str());
        size_t expectedFailed = 0;
        std::string err;
        OneByOne(documents, expectedFailed, err);
        ASSERT_EQ(expectedFailed, documents.size()) << err;
        size_t failed = 0;
        ASSERT_TRUE(files[0]->importDocuments(documents, {}, failed, err)) << err;
        EXPECT_EQ(Differences(Snapshot(*files[0]), Snapshot(*files[1])), std::vector<std::string>());
        for (auto& kb : files) KnowledgeBaseTestAccess::exec(*kb, "ROLLBACK; PRAGMA foreign_keys = ON");
    }
}

TEST_F(ImportDocuments, LockedIdentityIsRefusedAsOneByOne) {
    files.clear();
    auto kb = OpenKb(dir.file("batch.kb"), Locked(id));
    ASSERT_TRUE(kb);
    const auto documents = Documents(imageId, 3);
    std::string expected;
    ASSERT_FALSE(kb->importDocument(documents[0].uuid, documents[0].document, documents[0].createdAt, expected));
    size_t failed = 9;
    std::string err;
    EXPECT_FALSE(kb->importDocuments(documents, {}, failed, err));
    EXPECT_EQ(failed, 0u);
    EXPECT_EQ(err, expected);
}

}  // namespace
