// Damaged files: knowledge bases (plain and encrypted) cut short or with a
// flipped bit, and identity files cut short. Each is refused with a reason or
// read without harm: nothing a damaged file holds reaches a sound replica
// unless it is the very record that was written, and nothing crashes.
// (A wrong key, a tampered signature and a blob whose bytes do not match its
// id are refused in the encryption and exchange tests.)
#include "tests/store/store_docs_support.h"
#include "tests/support/kb_consistency.h"

#include "core/files.h"
#include "store/stmt.h"
#include "tests/store/kb_test_access.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace {

struct Damage {
    std::string name;
    int64_t truncateTo = -1;  // -1: keep the length
    int64_t flipAt = -1;      // byte whose lowest bit flips; -1: none
};

// Cuts at the interesting lengths (nothing, inside the header, one page,
// half, all but the last page, one byte short) and flips bits in the header,
// in the first page's schema and at seeded places all over the file.
std::vector<Damage> DamagesOf(int64_t size) {
    std::vector<Damage> out;
    for (int64_t at : {int64_t(0), int64_t(50), int64_t(100), int64_t(4096), size / 2, size - 4096, size - 1})
        out.push_back({"cut to " + std::to_string(at), at, -1});
    std::vector<int64_t> flips = {16, 18, 28, 40, 56, 60, 100, 120, 1000, 4095, size - 1};
    std::mt19937 random(2024);
    std::uniform_int_distribution<int64_t> anywhere(0, size - 1);
    for (int i = 0; i < 10; ++i) flips.push_back(anywhere(random));
    for (int64_t at : flips) out.push_back({"bit flipped at " + std::to_string(at), -1, at});
    return out;
}

std::string Damaged(const std::string& bytes, const Damage& damage) {
    std::string out = bytes;
    if (damage.truncateTo >= 0) out.resize(static_cast<size_t>(damage.truncateTo));
    if (damage.flipAt >= 0 && damage.flipAt < static_cast<int64_t>(out.size()))
        out[static_cast<size_t>(damage.flipAt)] ^= 1;
    return out;
}

bool SameRecord(const KbRecordData& a, const KbRecordData& b) {
    return a.kind == b.kind && a.uuid == b.uuid && a.fields == b.fields && a.parents == b.parents;
}

class BadFiles : public ::testing::Test {
protected:
    void SetUp() override { DbKeysClear(); }
    void TearDown() override { DbKeysClear(); }

    // A knowledge base with documents, an image, a folder and a trashed
    // document, closed so that the file holds everything.
    void makeSource(const std::string& path, bool encrypt) {
        auto kb = CreateKb(path, owner, "Quelle", encrypt);
        ASSERT_TRUE(kb);
        std::string err, imageId, folder, uuid;
        ASSERT_TRUE(kb->addBlob(std::string("\x89PNG\r\n\x1a\n", 8) + std::string(9000, 'p'), imageId, err)) << err;
        ASSERT_TRUE(kb->createFolder("Ablage", "", folder, err)) << err;
        for (int i = 0; i < 12; ++i) {
            KbdDocument document = TextDocument("Dokument " + std::to_string(i), std::string(1500, 'a' + i));
            if (i % 4 == 0) AddImage(document, imageId);
            ASSERT_TRUE(kb->createDocument(document, uuid, err)) << err;
            if (i % 3 == 0) {
                ASSERT_TRUE(kb->addToFolder(folder, uuid, err)) << err;
            }
        }
        ASSERT_TRUE(kb->deleteDocument(
            KnowledgeBaseTestAccess::queryDocuments(*kb, "WHERE d.document_uuid = ?", {uuid}).at(0).revision, err))
            << err;
    }

    // Opens the damaged file and, when it opens, takes every record it can
    // into a new sound replica, one at a time as replication would.
    void readInto(const std::string& damagedPath, KnowledgeBase& pristine, const std::string& replicaPath) {
        std::string err;
        KnowledgeBase::Probe probe;
        if (!KnowledgeBase::probe(damagedPath, probe, err)) {
            EXPECT_FALSE(err.empty());
        }
        err.clear();
        auto damaged = KnowledgeBase::open(damagedPath, owner, err);
        if (!damaged) {
            EXPECT_FALSE(err.empty()) << "refused without a reason";
            return;
        }
        (void)damaged->documents(KnowledgeBase::View::All);
        (void)damaged->folders();
        std::vector<KbLogEntry> entries;
        if (!damaged->logEntries(0, entries, err)) {
            EXPECT_FALSE(err.empty());
            return;
        }
        auto replica = KnowledgeBase::create(replicaPath, "Replik", owner, err, pristine.databaseUuid);
        ASSERT_TRUE(replica) << err;
        std::set<std::string> own;
        for (const KbLogEntry& e : replica->logEntries(0)) own.insert(e.kind + ":" + e.recordUuid);
        KbPartner partner;
        partner.replicaUuid = damaged->replicaUuid.empty() ? pristine.replicaUuid : damaged->replicaUuid;
        partner.path = damagedPath;
        partner.name = "Beschädigt";
        auto fetch = [&](const std::string& id, const std::string& file, std::string& e) {
            return damaged->exportBlob(id, file, e);
        };
        for (const KbLogEntry& entry : entries) {
            KbRecordData record;
            std::string e;
            if (!damaged->exportRecord(entry.kind, entry.recordUuid, record, e)) continue;
            KbImportStats stats;
            (void)replica->importRecords(partner, {record}, entry, fetch, stats, e);
        }

        const std::vector<std::string> problems = KbConsistencyProblems(*replica);
        EXPECT_TRUE(problems.empty()) << testing::PrintToString(problems);
        for (const KbLogEntry& e : replica->logEntries(0)) {
            const std::string id = e.kind + ":" + e.recordUuid;
            if (own.count(id)) continue;
            KbRecordData got, written;
            ASSERT_TRUE(replica->exportRecord(e.kind, e.recordUuid, got, err)) << err;
            ASSERT_TRUE(pristine.exportRecord(e.kind, e.recordUuid, written, err)) << "never written: " << id;
            EXPECT_TRUE(SameRecord(got, written)) << "imported other than written: " << id;
        }
        Stmt blobs(TestDb(*replica), "SELECT blob_id, data FROM blobs");
        while (blobs.step())
            EXPECT_TRUE(pristine.hasBlob(blobs.text(0))) << "a blob that was never written: " << blobs.text(0);
    }

    void sweep(bool encrypt) {
        const std::string source = dir.file("quelle.kb");
        makeSource(source, encrypt);
        if (HasFatalFailure()) return;
        const std::string bytes = ReadFileBytes(source);
        ASSERT_GT(bytes.size(), 3 * 4096u);
        auto pristine = OpenKb(source, owner);
        ASSERT_TRUE(pristine);
        for (const Damage& damage : DamagesOf(static_cast<int64_t>(bytes.size()))) {
            SCOPED_TRACE(damage.name);
            const std::string path = dir.file("beschaedigt.kb");
            const std::string replica = dir.file("replik.kb");
            for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
                Utf8Remove(path + suffix);
                Utf8Remove(replica + suffix);
            }
            WriteFileBytes(path, Damaged(bytes, damage));
            readInto(path, *pristine, replica);
            if (HasFatalFailure()) return;
        }
    }

    TempDir dir;
    Identity owner = ProtectedIdentity("Anna");
};

TEST_F(BadFiles, DamagedPlainKnowledgeBases) { sweep(false); }

TEST_F(BadFiles, DamagedEncryptedKnowledgeBases) { sweep(true); }

// Every prefix of an identity file, plain and protected, is refused with the
// reader's prefix and leaves the target as it was.
TEST_F(BadFiles, CutIdentityFiles) {
    const Identity plain = TestIdentity("Bert");
    for (const Identity& identity : {plain, owner}) {
        std::string err;
        const std::string whole = dir.file("ganz.id");
        ASSERT_TRUE(identity.save(whole, err)) << err;
        const std::string bytes = ReadFileBytes(whole);
        const std::string path = dir.file("kurz.id");
        for (size_t length = 0; length < bytes.size(); ++length) {
            SCOPED_TRACE("cut to " + std::to_string(length));
            WriteFileBytes(path, bytes.substr(0, length));
            Identity target = plain;
            err.clear();
            // A cut in the blanks after the object leaves a whole identity.
            if (Identity::load(path, target, err)) {
                EXPECT_EQ(bytes.find_first_not_of(" \r\n\t", length), std::string::npos);
                continue;
            }
            EXPECT_EQ(err.rfind("ID-Datei " + path + ": ", 0), 0u) << err;
            EXPECT_EQ(target.private_key, plain.private_key);
            EXPECT_EQ(target.name, plain.name);
        }
    }
}

}  // namespace
