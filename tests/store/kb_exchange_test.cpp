// Record exchange between replicas of one knowledge base: a small pull over
// the log, the import with its refusals, the blobs fetched during an import,
// and the merge of heads with identical content.
#include "tests/store/store_docs_support.h"

#include "core/blocked_identities.h"
#include "core/files.h"
#include "store/kb_import_checks.h"
#include "store/kb_internal.h"
#include "store/stmt.h"
#include "tests/core/tmpdir_support.h"
#include "tests/store/kb_test_access.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

namespace {

using Fetcher = std::function<bool(const std::string&, const std::string&, std::string&)>;

Fetcher FetchFrom(KnowledgeBase& source) {
    return [&source](const std::string& blobId, const std::string& path, std::string& err) {
        return source.exportBlob(blobId, path, err);
    };
}

// The source's log after the target's cursor, in batches: the records the
// target neither has nor refused, imported with their blobs. `fetch` null
// means blobs come from the source.
bool Pull(KnowledgeBase& target, KnowledgeBase& source, KbImportStats& stats, std::string& err,
          const Fetcher* fetch = nullptr, size_t batch = 500) {
    KbPartner partner;
    if (!target.partner(source.replicaUuid, partner)) {
        partner.replicaUuid = source.replicaUuid;
        partner.path = source.path;
        partner.name = source.name;
    }
    std::vector<KbLogEntry> entries;
    if (!source.logEntries(partner.cursorSeq, entries, err)) return false;
    const Fetcher fromSource = FetchFrom(source);
    for (size_t start = 0; start < entries.size(); start += batch) {
        const size_t end = std::min(entries.size(), start + batch);
        std::vector<KbRecordData> records;
        for (size_t i = start; i < end; ++i) {
            if (target.hasRecord(entries[i].kind, entries[i].recordUuid) ||
                target.isRejected(entries[i].kind, entries[i].recordUuid))
                continue;
            KbRecordData record;
            if (!source.exportRecord(entries[i].kind, entries[i].recordUuid, record, err)) return false;
            records.push_back(std::move(record));
        }
        if (!target.importRecords(partner, records, entries[end - 1], fetch ? *fetch : fromSource, stats, err))
            return false;
    }
    return true;
}

// Pulls both ways until neither side receives anything.
void Sync(KnowledgeBase& a, KnowledgeBase& b) {
    for (int round = 0; round < 5; ++round) {
        KbImportStats intoA, intoB;
        std::string err;
        ASSERT_TRUE(Pull(b, a, intoB, err)) << err;
        ASSERT_TRUE(Pull(a, b, intoA, err)) << err;
        EXPECT_TRUE(intoA.rejections.empty() && intoB.rejections.empty());
        if (intoA.received == 0 && intoB.received == 0) return;
    }
    ADD_FAILURE() << "no convergence";
}

// The records logged after `since`, as the source exports them.
std::vector<KbRecordData> RecordsAfter(KnowledgeBase& source, int64_t since) {
    std::vector<KbRecordData> out;
    for (const KbLogEntry& entry : source.logEntries(since)) {
        KbRecordData record;
        std::string err;
        EXPECT_TRUE(source.exportRecord(entry.kind, entry.recordUuid, record, err)) << err;
        out.push_back(std::move(record));
    }
    return out;
}

KbRecordData Exported(KnowledgeBase& source, const std::string& kind, const std::string& uuid) {
    KbRecordData record;
    std::string err;
    EXPECT_TRUE(source.exportRecord(kind, uuid, record, err)) << err;
    return record;
}

int64_t LastSeq(KnowledgeBase& kb) { return QueryInt(TestDb(kb), "SELECT coalesce(max(seq), 0) FROM log"); }

std::string LoggedUuid(KnowledgeBase& kb, const std::string& kind) {
    return QueryText(TestDb(kb), "SELECT record_uuid FROM log WHERE kind = '" + kind + "' ORDER BY seq DESC LIMIT 1");
}

// Imports without a partner; true when the batch committed.
bool Import(KnowledgeBase& target, const std::vector<KbRecordData>& records, KbImportStats& stats, std::string& err,
            const Fetcher& fetch = Fetcher()) {
    return target.importRecords(KbPartner(), records, KbLogEntry(), fetch, stats, err);
}

KbdDocument TaggedDocument(const std::string& title, const std::string& text) {
    KbdDocument document = TextDocument(title, text);
    document.tags = {{"Projekt", "Tavri"}};
    return document;
}

// Two replicas of one knowledge base, each with its own user.
struct Replicas {
    TempDir dir;
    Identity anna = TestIdentity("Anna");
    Identity bert = TestIdentity("Bert");
    std::unique_ptr<KnowledgeBase> a = CreateKb(dir.file("a.kb"), anna, "Wissen");
    std::unique_ptr<KnowledgeBase> b = Replica("b.kb", bert);

    std::unique_ptr<KnowledgeBase> Replica(const std::string& file, const Identity& identity) {
        std::string err;
        auto kb = KnowledgeBase::create(dir.file(file), "Kopie", identity, err, a->databaseUuid);
        EXPECT_TRUE(kb) << err;
        return kb;
    }
    std::string Create(KnowledgeBase& kb, const KbdDocument& document) {
        std::string uuid, err;
        EXPECT_TRUE(kb.createDocument(document, uuid, err)) << err;
        return uuid;
    }
    std::string Save(KnowledgeBase& kb, const std::string& base, const KbdDocument& document) {
        std::string revision, err;
        EXPECT_TRUE(kb.saveDocument(base, document, revision, err)) << err;
        return revision;
    }
    std::string Head(KnowledgeBase& kb, const std::string& document) {
        std::vector<std::string> heads = kb.heads(document);
        return heads.empty() ? std::string() : heads.front();
    }
    std::string Blob(KnowledgeBase& kb, const std::string& bytes) {
        std::string id, err;
        EXPECT_TRUE(kb.addBlob(bytes, id, err)) << err;
        return id;
    }
};

TEST(KbExchangeTest, TwoReplicasConvergeToTheSameRecordsDerivedRowsAndFolders) {
    Replicas r;
    KnowledgeBase& a = *r.a;
    KnowledgeBase& b = *r.b;
    std::string err, f1, f2;

    const std::string image1 = r.Blob(a, "erstes Bild");
    KbdDocument alpha = TaggedDocument("Alpha", "erster Text");
    AddImage(alpha, image1);
    const std::string d1 = r.Create(a, alpha);
    const std::string d2 = r.Create(a, TextDocument("Beta", "zweiter Text"));
    ASSERT_TRUE(a.createFolder("Projekte", "", f1, err)) << err;
    ASSERT_TRUE(a.createFolder("2024", f1, f2, err)) << err;
    ASSERT_TRUE(a.addToFolder(f1, d1, err)) << err;
    ASSERT_TRUE(a.setFavorite(d1, true, err)) << err;
    ASSERT_TRUE(a.setName("Gemeinsames Wissen", err)) << err;

    KbImportStats first;
    ASSERT_TRUE(Pull(b, a, first, err)) << err;
    EXPECT_EQ(first.received, static_cast<int64_t>(a.logEntries(0).size()));
    EXPECT_EQ(first.rejected, 0);
    EXPECT_EQ(b.name, "Gemeinsames Wissen");
    KbPartner cursor;
    ASSERT_TRUE(b.partner(a.replicaUuid, cursor));
    const KbLogEntry lastOfA = a.logEntries(0).back();
    EXPECT_EQ(cursor.cursorSeq, lastOfA.seq);
    EXPECT_EQ(cursor.cursorRecord, lastOfA.kind + ":" + lastOfA.recordUuid);
    EXPECT_EQ(cursor.path, a.path);

    // Concurrent work on both sides: an edit of the same revision on each
    // (a conflict), a new image, filing and unfiling, a renamed folder, and
    // a document finally deleted on one side.
    const std::string base = r.Head(a, d1);
    r.Save(a, base, TaggedDocument("Alpha", "von Anna"));
    KbdDocument bertsAlpha = TaggedDocument("Alpha", "von Bert");
    AddImage(bertsAlpha, r.Blob(b, "zweites Bild"));
    r.Save(b, base, bertsAlpha);
    KbdDocument gamma = TextDocument("Gamma");
    AddLink(gamma, a.databaseUuid, d1);
    SetText(gamma, "Status", "offen");
    const std::string d3 = r.Create(b, gamma);
    ASSERT_TRUE(b.addToFolder(f2, d3, err)) << err;
    ASSERT_TRUE(b.removeFromFolder(f1, d1, err)) << err;
    ASSERT_TRUE(b.renameFolder(f1, "Projekte alt", err)) << err;
    ASSERT_TRUE(a.deleteDocument(r.Head(a, d2), err)) << err;
    int purged = 0;
    ASSERT_TRUE(a.purgeDocuments({d2}, purged, err)) << err;

    Sync(a, b);

    const char* const derived[] = {
        "SELECT document_uuid, revision_uuid, title, author, changed_at, deleted, conflict FROM documents ORDER BY 1",
        "SELECT document_uuid, revision_uuid FROM heads ORDER BY 2",
        "SELECT document_uuid, path FROM document_tags ORDER BY 1, 2",
        "SELECT source_document, target_database, target_document FROM links ORDER BY 1, 2, 3",
        "SELECT document_uuid, name, position, type, text_value, number_value FROM field_values ORDER BY 1, 2, 3",
        "SELECT document_uuid, title, text FROM search_index ORDER BY 1",
        "SELECT folder_uuid, parent_folder, name FROM folders ORDER BY 1",
        "SELECT folder_uuid, document_uuid FROM folder_documents ORDER BY 1, 2",
        "SELECT blob_id, size FROM blobs ORDER BY 1",
        "SELECT revision_uuid, blob_id FROM revision_resources ORDER BY 1, 2",
        "SELECT kind, record_uuid FROM log ORDER BY 1, 2",
    };
    for (const char* sql : derived) EXPECT_EQ(TestRows(a, sql), TestRows(b, sql)) << sql;
    for (const KbLogEntry& entry : a.logEntries(0)) {
        const KbRecordData ours = Exported(a, entry.kind, entry.recordUuid);
        const KbRecordData theirs = Exported(b, entry.kind, entry.recordUuid);
        EXPECT_EQ(ours.fields, theirs.fields) << entry.kind << " " << entry.recordUuid;
        EXPECT_EQ(ours.parents, theirs.parents) << entry.kind << " " << entry.recordUuid;
    }

    // What the exchange was to bring about, seen from one side.
    EXPECT_EQ(a.heads(d1).size(), 2u);
    EXPECT_EQ(b.conflictCount(), 1);
    EXPECT_TRUE(b.heads(d2).empty());
    EXPECT_TRUE(b.isPurged(d2));
    EXPECT_EQ(Titles(a.documents(KnowledgeBase::View::All)), Titles(b.documents(KnowledgeBase::View::All)));
    EXPECT_EQ(a.name, b.name);
    const std::vector<KbFolder> folders = a.folders();
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(Titles(a.documentsInFolder(f2)), std::vector<std::string>{"Gamma"});
    EXPECT_TRUE(b.documentsInFolder(f1).empty());

    // Nothing new: the cursor stays where the log ends, nothing is counted.
    KbImportStats again;
    ASSERT_TRUE(Pull(b, a, again, err)) << err;
    EXPECT_EQ(again.received + again.rejected + again.discarded, 0);
    ASSERT_TRUE(b.partner(a.replicaUuid, cursor));
    EXPECT_EQ(cursor.cursorSeq, LastSeq(a));
}

TEST(KbExchangeTest, MarksImportedInSmallBatchesGiveThePersonalRowsOfAFullRebuild) {
    // Anna on two computers (a and b) and Bert on a third: Anna's newest own
    // mark counts, Bert's marks never do, a purged document has no rows.
    Replicas r;
    KnowledgeBase& a = *r.a;
    std::unique_ptr<KnowledgeBase> annasSecond = r.Replica("b2.kb", r.anna);
    KnowledgeBase& b = *annasSecond;
    KnowledgeBase& bert = *r.b;
    std::string err;
    const std::string d1 = r.Create(a, TextDocument("Eins"));
    const std::string d2 = r.Create(a, TextDocument("Zwei"));
    const std::string d3 = r.Create(a, TextDocument("Drei"));
    ASSERT_TRUE(a.setFavorite(d1, true, err)) << err;
    ASSERT_TRUE(a.setFavorite(d2, true, err)) << err;
    ASSERT_TRUE(a.setFavorite(d2, false, err)) << err;
    ASSERT_TRUE(a.markRead({d3}, false, err)) << err;
    Sync(a, bert);
    ASSERT_TRUE(bert.setFavorite(d3, true, err)) << err;
    ASSERT_TRUE(bert.markRead({d1, d2}, false, err)) << err;
    Sync(a, bert);

    const char* const personal[] = {
        "SELECT document_uuid, favorite FROM local_state ORDER BY 1",
        "SELECT document_uuid, revision_uuid FROM read_marks ORDER BY 1",
    };
    auto expectRebuilt = [&](const char* when) {
        std::vector<std::vector<std::string>> imported;
        for (const char* sql : personal) imported.push_back(TestRows(b, sql));
        KnowledgeBaseTestAccess::rebuildPersonal(b);
        for (size_t i = 0; i < imported.size(); ++i) {
            EXPECT_EQ(imported[i], TestRows(b, personal[i])) << when << ": " << personal[i];
            EXPECT_EQ(TestRows(a, personal[i]), TestRows(b, personal[i])) << when << ": " << personal[i];
        }
    };
    KbImportStats stats;
    const Fetcher fromA = FetchFrom(a);
    ASSERT_TRUE(Pull(b, a, stats, err, &fromA, 3)) << err;
    expectRebuilt("first pull");
    EXPECT_EQ(TestRows(b, personal[0]).size(), 2u);

    ASSERT_TRUE(a.setFavorite(d2, true, err)) << err;
    ASSERT_TRUE(a.deleteDocument(r.Head(a, d1), err)) << err;
    int purged = 0;
    ASSERT_TRUE(a.purgeDocuments({d1}, purged, err)) << err;
    ASSERT_TRUE(Pull(b, a, stats, err, &fromA, 2)) << err;
    expectRebuilt("after a purge");
    EXPECT_EQ(TestRows(b, "SELECT count(*) FROM local_state WHERE document_uuid = '" + d1 + "'"),
              std::vector<std::string>{"0|"});
}

TEST(KbExchangeTest, PresentAndRefusedRecordsAreSkippedAndTheCursorStillMoves) {
    Replicas r;
    std::string err;
    r.Create(*r.a, TextDocument("Alpha"));
    KbImportStats stats;
    ASSERT_TRUE(Pull(*r.b, *r.a, stats, err)) << err;

    // A refused record offered again is not looked at, nor counted again.
    KbRecordData forged = Exported(*r.a, "rev", LoggedUuid(*r.a, "rev"));
    forged.uuid = KbNewUuid();
    ASSERT_TRUE(Import(*r.b, {forged}, stats, err)) << err;
    ASSERT_EQ(stats.rejected, 1);

    std::vector<KbRecordData> batch = RecordsAfter(*r.a, 0);
    batch.push_back(forged);
    KbPartner partner;
    partner.replicaUuid = r.a->replicaUuid;
    partner.path = "anderswo.kb";
    partner.name = "Anna";
    const KbLogEntry last{4711, "rev", forged.uuid};
    KbImportStats again;
    ASSERT_TRUE(r.b->importRecords(partner, batch, last, FetchFrom(*r.a), again, err)) << err;
    EXPECT_EQ(again.received + again.rejected + again.discarded, 0);
    EXPECT_TRUE(again.rejections.empty());
    KbPartner stored;
    ASSERT_TRUE(r.b->partner(r.a->replicaUuid, stored));
    EXPECT_EQ(stored.cursorSeq, 4711);
    EXPECT_EQ(stored.cursorRecord, "rev:" + forged.uuid);
    EXPECT_EQ(stored.path, "anderswo.kb");
}

// What a batch stores or refuses is seen by its later records, as if each
// record had been looked up when its turn came.
TEST(KbExchangeTest, LaterRecordsOfABatchSeeWhatItsEarlierOnesDid) {
    struct Case {
        const char* name;
        std::function<std::vector<KbRecordData>(Replicas&)> batch;  // to import into b
        int64_t received, rejected, discarded;
    };
    const std::vector<Case> cases = {
        {"a record given twice is stored once",
         [](Replicas& r) {
             r.Create(*r.a, TextDocument("Alpha"));
             std::vector<KbRecordData> batch = RecordsAfter(*r.a, 0);
             batch.push_back(batch.back());
             return batch;
         },
         -1, 0, 0},
        {"a forged record given twice is refused once",
         [](Replicas& r) {
             r.Create(*r.a, TextDocument("Alpha"));
             std::vector<KbRecordData> batch = RecordsAfter(*r.a, 0);
             KbRecordData forged = Exported(*r.a, "rev", LoggedUuid(*r.a, "rev"));
             forged.uuid = KbNewUuid();
             batch.push_back(forged);
             batch.push_back(forged);
             return batch;
         },
         -2, 1, 0},
        {"a revision named by a purge earlier in the batch is not stored",
         [](Replicas& r) {
             const std::string uuid = r.Create(*r.a, TextDocument("Alpha", "eins"));
             const std::string first = r.Head(*r.a, uuid);
             r.Save(*r.a, first, TextDocument("Alpha", "zwei"));
             std::vector<KbRecordData> batch = RecordsAfter(*r.a, 0);
             batch.push_back(Exported(*r.a, "rev", first));  // emptied there, known here by the purge
             return batch;
         },
         -1, 0, 0},
    };
    for (const Case& c : cases) {
        Replicas r;
        const std::vector<KbRecordData> batch = c.batch(r);
        KbImportStats stats;
        std::string err;
        ASSERT_TRUE(Import(*r.b, batch, stats, err, FetchFrom(*r.a))) << c.name << ": " << err;
        // A negative count: all but that many of the batch.
        const int64_t received = c.received < 0 ? static_cast<int64_t>(batch.size()) + c.received : c.received;
        EXPECT_EQ(stats.received, received) << c.name;
        EXPECT_EQ(stats.rejected, c.rejected) << c.name;
        EXPECT_EQ(stats.discarded, c.discarded) << c.name;
    }
}

TEST(KbExchangeTest, EmptyBatchMovesTheCursorOfAPartnerAndKeepsItsLastRun) {
    Replicas r;
    std::string err;
    KbImportStats stats;
    KbPartner partner;
    partner.replicaUuid = r.a->replicaUuid;
    partner.path = "a.kb";
    partner.lastRun = "vom Aufrufer";
    ASSERT_TRUE(r.b->importRecords(partner, {}, KbLogEntry{3, "prof", "p"}, Fetcher(), stats, err)) << err;
    KbPartner stored;
    ASSERT_TRUE(r.b->partner(r.a->replicaUuid, stored));
    EXPECT_EQ(stored.cursorSeq, 3);
    EXPECT_EQ(stored.cursorRecord, "prof:p");
    EXPECT_EQ(stored.lastRun, "vom Aufrufer");

    stored.lastRun = "2024-01-01T00:00:00.000Z";
    ASSERT_TRUE(r.b->savePartner(stored, err)) << err;
    ASSERT_TRUE(r.b->importRecords(partner, {}, KbLogEntry{5, "rev", "q"}, Fetcher(), stats, err)) << err;
    ASSERT_TRUE(r.b->partner(r.a->replicaUuid, stored));
    EXPECT_EQ(stored.cursorSeq, 5);
    EXPECT_EQ(stored.lastRun, "2024-01-01T00:00:00.000Z");

    // Without a partner nothing changes at all.
    const std::vector<std::string> before = TestRows(*r.b, "SELECT * FROM replication_partners");
    ASSERT_TRUE(Import(*r.b, {}, stats, err)) << err;
    EXPECT_EQ(TestRows(*r.b, "SELECT * FROM replication_partners"), before);
    EXPECT_EQ(stats.received + stats.rejected, 0);
}

TEST(KbExchangeTest, LogEntriesTellAFailureFromAnEmptyTail) {
    Replicas r;
    std::vector<KbLogEntry> entries{KbLogEntry{1, "x", "y"}};
    std::string err;
    ASSERT_TRUE(r.a->logEntries(LastSeq(*r.a), entries, err)) << err;
    EXPECT_TRUE(entries.empty());
    ASSERT_TRUE(r.a->logEntries(0, entries, err)) << err;
    EXPECT_FALSE(entries.empty());

    KnowledgeBaseTestAccess::exec(*r.a, "ALTER TABLE log RENAME TO log_beschaedigt");
    EXPECT_FALSE(r.a->logEntries(0, entries, err));
    EXPECT_NE(err.find("no such table: log"), std::string::npos) << err;
    EXPECT_TRUE(entries.empty());
    EXPECT_TRUE(r.a->logEntries(0).empty());
}

// ---- Validation: every rule with its reason ----

class RejectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        kb = CreateKb(dir.file("v.kb"), anna);
        ASSERT_TRUE(kb);
        std::string err, folder;
        ASSERT_TRUE(kb->createDocument(TextDocument("Fremd"), storedDocument, err)) << err;
        storedRevision = kb->heads(storedDocument).front();
        ASSERT_TRUE(kb->createFolder("Ordner", "", folder, err)) << err;
        ASSERT_TRUE(kb->addToFolder(folder, storedDocument, err)) << err;
        storedEntry = LoggedUuid(*kb, "fent");
    }

    // A record of the kind that passes validation (not signed: validation
    // never looks at the signature's value).
    KbRecordData Base(const std::string& kind) {
        const std::string now = "2024-01-02T03:04:05.678Z";
        const std::string signature(64, 's');
        KbRecordData r;
        r.kind = kind;
        r.uuid = KbNewUuid();
        if (kind == "rev")
            r.fields = {{"document_uuid", document},
                        {"author", "Anna"},
                        {"replica_uuid", replica},
                        {"created_at", now},
                        {"deleted", "0"},
                        {"body", KbdWrite(TextDocument("Titel", "Text"))},
                        {"author_id", anna.identity},
                        {"signature", signature}};
        else if (kind == "frev")
            r.fields = {{"folder_uuid", KbNewUuid()}, {"name", "Ordner"},      {"author", "Anna"},
                        {"replica_uuid", replica},    {"created_at", now},     {"deleted", "0"},
                        {"author_id", anna.identity}, {"signature", signature}};
        else if (kind == "fent")
            r.fields = {{"folder_uuid", KbNewUuid()}, {"document_uuid", document}, {"author", "Anna"},
                        {"replica_uuid", replica},    {"created_at", now},         {"author_id", anna.identity},
                        {"signature", signature}};
        else if (kind == "frem") {
            r.uuid = storedEntry;
            r.fields = {{"author", "Anna"},
                        {"replica_uuid", replica},
                        {"created_at", now},
                        {"author_id", anna.identity},
                        {"signature", signature}};
        } else if (kind == "prof")
            r.fields = {{"identity_uuid", anna.identity},
                        {"public_key", anna.public_key},
                        {"name", "Anna"},
                        {"has_password", "0"},
                        {"created_at", now},
                        {"signature", signature}};
        else if (kind == "succ")
            r.fields = {{"old_identity", anna.identity},
                        {"new_identity", KbNewUuid()},
                        {"created_at", now},
                        {"signature_old", signature},
                        {"signature_new", signature}};
        else if (kind == "kbnm")
            r.fields = {{"name", "Wissen"},
                        {"identity_uuid", anna.identity},
                        {"replica_uuid", replica},
                        {"created_at", now},
                        {"signature", signature}};
        else if (kind == "purg")
            r.fields = {{"document_uuid", document},
                        {"identity_uuid", anna.identity},
                        {"replica_uuid", replica},
                        {"created_at", now},
                        {"signature", signature}};
        else if (kind == "ekey")
            r.fields = {{"identity_uuid", anna.identity},
                        {"public_key", std::string(32, 'k')},
                        {"created_at", now},
                        {"signature", signature}};
        else if (kind == "prge")
            r.fields = {{"document_uuid", document}, {"revisions", KbNewUuid()}, {"identity_uuid", anna.identity},
                        {"replica_uuid", replica},   {"created_at", now},        {"signature", signature}};
        else if (kind == "mark")
            r.fields = {{"identity_uuid", anna.identity},
                        {"document_uuid", document},
                        {"kind", "read"},
                        {"value", ""},
                        {"created_at", now},
                        {"replica_uuid", replica},
                        {"signature", signature}};
        return r;
    }

    TempDir dir;
    Identity anna = TestIdentity("Anna");
    std::unique_ptr<KnowledgeBase> kb;
    std::string storedDocument, storedRevision, storedEntry;
    const std::string document = KbNewUuid();
    const std::string replica = KbNewUuid();
};

TEST_F(RejectionTest, EveryRuleRejectsWithItsReason) {
    using Edit = std::function<void(KbRecordData&)>;
    auto set = [](const char* column, std::string value) -> Edit {
        return [column, value](KbRecordData& r) { r.fields[column] = value; };
    };
    auto erase = [](const char* column) -> Edit { return [column](KbRecordData& r) { r.fields.erase(column); }; };
    std::string unreadableReason;
    {
        KbdDocument ignored;
        ASSERT_FALSE(KbdRead("{}", ignored, unreadableReason));
    }
    const std::string other = KbNewUuid();
    const std::string low = "11111111-1111-4111-8111-111111111111";
    const std::string high = "22222222-2222-4222-8222-222222222222";

    struct Case {
        const char* kind;
        Edit edit;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"rev", [](KbRecordData& r) { r.kind = "xyz"; }, "unbekannte Art"},
        {"rev", [](KbRecordData& r) { r.uuid = "keine-uuid"; }, "ungültige UUID"},
        // Foreign columns are found before anything else is looked at.
        {"rev",
         [](KbRecordData& r) {
             r.fields["title"] = "x";
             r.fields["created_at"] = "gestern";
         },
         "unbekannte Spalte title"},
        {"rev", [](KbRecordData& r) { r.fields["revision_uuid"] = r.uuid; }, "unbekannte Spalte revision_uuid"},
        {"rev", set("created_at", "2024-01-02T03:04:05.678"), "ungültiger Zeitpunkt"},
        {"rev", set("created_at", "2024-01-02T03:04:05.678+01:00"), "ungültiger Zeitpunkt"},
        {"rev", set("created_at", "2024-01-02T03:04:05.67Z"), "ungültiger Zeitpunkt"},
        {"rev", set("author", std::string(201, 'a')), "zu lang: author"},
        {"frev", set("name", std::string(201, 'n')), "zu lang: name"},
        {"rev", set("signature", std::string(63, 's')), "ungültige Signatur"},
        {"fent", erase("signature"), "Signatur ohne ID oder ID ohne Signatur"},
        {"frem", erase("author_id"), "Signatur ohne ID oder ID ohne Signatur"},
        {"rev", set("author_id", "anna"), "ungültige UUID in author_id"},
        {"frev", set("parent_folder", "oben"), "ungültige UUID in parent_folder"},
        {"succ", set("new_identity", "neu"), "ungültige UUID in new_identity"},
        {"rev", erase("document_uuid"), "Spalte document_uuid fehlt"},
        {"rev", set("deleted", "2"), "ungültiger Wert in deleted"},
        {"rev", set("encryption", "x25519-aes256gcm-v2"), "unbekanntes Verfahren der Verschlüsselung"},
        {"rev", set("deleted", "1"), "Tombstone mit Inhalt"},
        {"rev", erase("body"), "Revision ohne Inhalt"},
        {"rev", [](KbRecordData& r) { r.parents.assign(1001, KbNewUuid()); }, "zu viele Vorgänger"},
        {"rev", [](KbRecordData& r) { r.parents = {r.uuid}; }, "ungültiger Vorgänger"},
        {"rev", [](KbRecordData& r) { r.parents = {"keine-uuid"}; }, "ungültiger Vorgänger"},
        // A parent of another document would take that document's head away.
        {"rev", [this](KbRecordData& r) { r.parents = {storedRevision}; }, "ungültiger Vorgänger"},
        {"rev", set("body", "{}"), "Inhalt ungültig: " + unreadableReason},
        {"rev", set("body", std::string(16777217, ' ')), "Inhalt ungültig: "},
        {"frev", set("deleted", "ja"), "ungültiger Wert in deleted"},
        {"frev", set("name", "a/b"), "ungültiger Ordnername"},
        {"frev", set("name", ""), "ungültiger Ordnername"},
        {"frem", [](KbRecordData& r) { r.uuid = KbNewUuid(); }, "Ordnereintrag fehlt"},
        {"frem", erase("author"), "Spalte author fehlt"},
        {"prof", set("has_password", "2"), "ungültiger Wert in has_password"},
        {"prof", set("public_key", TestIdentity("Bert").public_key), "Schlüssel passt nicht zur Identität"},
        {"prof", set("public_key", std::string(31, 'k')), "Schlüssel passt nicht zur Identität"},
        {"prof", erase("signature"), "Spalte signature fehlt"},
        {"succ", set("signature_new", std::string(63, 's')), "ungültige Signatur"},
        {"kbnm", set("name", " \t"), "Name fehlt"},
        {"kbnm", set("name", "a\nb"), "Name mit Zeilenumbruch"},
        {"purg", erase("signature"), "Spalte signature fehlt"},
        {"ekey", set("public_key", std::string(31, 'k')), "ungültiger Schlüssel"},
        {"prge", set("revisions", high + "," + low), "ungültige Liste der Fassungen"},
        {"prge", [other](KbRecordData& r) { r.fields["revisions"] = other + "," + other; },
         "ungültige Liste der Fassungen"},
        {"prge", [other](KbRecordData& r) { r.fields["revisions"] = other + ","; }, "ungültige Liste der Fassungen"},
        {"prge", set("revisions", "a,b"), "ungültige Liste der Fassungen"},
        {"prge", [this](KbRecordData& r) { r.fields["revisions"] = storedRevision; },
         "Fassung gehört zu einem anderen Dokument"},
        {"mark", set("value", "yes"), "ungültige Marke"},
        {"mark",
         [](KbRecordData& r) {
             r.fields["kind"] = "favorite";
             r.fields["value"] = "true";
         },
         "ungültige Marke"},
    };

    for (const char* kind : {"rev", "frev", "fent", "frem", "prof", "succ", "kbnm", "purg", "ekey", "prge", "mark"}) {
        std::string reason;
        EXPECT_TRUE(KnowledgeBaseTestAccess::validateRecord(*kb, Base(kind), reason)) << kind << ": " << reason;
    }
    for (const Case& c : cases) {
        KbRecordData record = Base(c.kind);
        c.edit(record);
        std::string reason;
        EXPECT_FALSE(KnowledgeBaseTestAccess::validateRecord(*kb, record, reason));
        EXPECT_EQ(reason, c.reason) << c.kind;

        // The import refuses it for good with the same reason and stores nothing.
        KbImportStats stats;
        std::string err;
        ASSERT_TRUE(Import(*kb, {record}, stats, err)) << err;
        EXPECT_EQ(stats.rejected, 1) << c.reason;
        ASSERT_EQ(stats.rejections.size(), 1u);
        EXPECT_EQ(stats.rejections.front(), record.kind + " " + record.uuid + ": " + c.reason);
        EXPECT_EQ(QueryText(TestDb(*kb), "SELECT reason FROM rejected_records WHERE record_uuid = '" + record.uuid +
                                             "' AND kind = '" + record.kind + "'"),
                  c.reason);
        EXPECT_FALSE(kb->hasRecord(record.kind, record.uuid)) << c.reason;
        // Forget it, so that a later case on the same record is looked at.
        KnowledgeBaseTestAccess::exec(*kb, "DELETE FROM rejected_records");
    }
}

// ---- Signatures, signers, blocked identities, parents ----

class ImportRefusalTest : public ::testing::Test {
protected:
    void SetUp() override {
        a->onlyCurrent = false;  // keep every revision whole, so each can be exported
        ASSERT_TRUE(carlsKb);
        std::string err;
        ASSERT_TRUE(a->createDocument(TextDocument("Alpha", "Text"), alpha, err)) << err;
        ASSERT_TRUE(a->createFolder("Ordner", "", folder, err)) << err;
        ASSERT_TRUE(a->addToFolder(folder, alpha, err)) << err;
        ASSERT_TRUE(carlsKb->createDocument(TextDocument("Von Carl"), carlsDocument, err)) << err;
        // The target knows Anna's profile, not Carl's.
        KbImportStats stats;
        ASSERT_TRUE(Import(*r.b, {Exported(*a, "prof", LoggedUuid(*a, "prof"))}, stats, err)) << err;
        ASSERT_EQ(stats.received, 1);
    }
    void TearDown() override {
        KbSetBlockedIdentities({});
        KbImportChecks::setThreads(-1);
    }

    Replicas r;
    KnowledgeBase* a = r.a.get();
    Identity carl = TestIdentity("Carl");
    std::unique_ptr<KnowledgeBase> carlsKb = r.Replica("c.kb", carl);
    std::string alpha, folder, carlsDocument;
};

TEST_F(ImportRefusalTest, ForgedUnsignedUnknownAndBlockedSignersAreRefused) {
    struct Case {
        const char* name;
        std::function<KbRecordData()> record;
        bool blockCarl;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"body changed after signing",
         [&] {
             KbRecordData rec = Exported(*a, "rev", a->heads(alpha).front());
             rec.fields["body"] = KbdWrite(TextDocument("Alpha", "gefälscht"));
             return rec;
         },
         false, "Signatur ungültig"},
        {"folder renamed after signing",
         [&] {
             KbRecordData rec = Exported(*a, "frev", LoggedUuid(*a, "frev"));
             rec.fields["name"] = "Anderer Name";
             return rec;
         },
         false, "Signatur ungültig"},
        {"signer without a profile here",
         [&] { return Exported(*carlsKb, "rev", carlsKb->heads(carlsDocument).front()); }, false, "Signatur ungültig"},
        {"profile under another name than signed",
         [&] {
             KbRecordData rec = Exported(*carlsKb, "prof", LoggedUuid(*carlsKb, "prof"));
             rec.fields["name"] = "Mallory";
             return rec;
         },
         false, "Signatur ungültig"},
        {"profile of a blocked identity", [&] { return Exported(*carlsKb, "prof", LoggedUuid(*carlsKb, "prof")); },
         true, "ID auf diesem Rechner gesperrt: " + carl.identity},
        {"revision of a blocked identity",
         [&] { return Exported(*carlsKb, "rev", carlsKb->heads(carlsDocument).front()); }, true,
         "ID auf diesem Rechner gesperrt: " + carl.identity},
    };
    for (const Case& c : cases) {
        KbRecordData record = c.record();
        KbSetBlockedIdentities(c.blockCarl ? std::set<std::string>{carl.identity} : std::set<std::string>{});
        KbImportStats stats;
        std::string err;
        ASSERT_TRUE(Import(*r.b, {record}, stats, err)) << c.name << ": " << err;
        EXPECT_EQ(stats.received, 0) << c.name;
        ASSERT_EQ(stats.rejections.size(), 1u) << c.name;
        EXPECT_EQ(stats.rejections.front(), record.kind + " " + record.uuid + ": " + c.reason) << c.name;
        EXPECT_FALSE(r.b->hasRecord(record.kind, record.uuid)) << c.name;
        KnowledgeBaseTestAccess::exec(*r.b, "DELETE FROM rejected_records");
    }
}

// Records of files made before records were signed pass as unsigned; an
// unsigned revision may continue only unsigned history.
TEST_F(ImportRefusalTest, UnsignedRecordsPassButNeverContinueSignedHistory) {
    auto unsignedCopy = [](KbRecordData record) {
        record.fields.erase("author_id");
        record.fields.erase("signature");
        return record;
    };
    const std::string first = a->heads(alpha).front();
    const std::string second = r.Save(*a, first, TextDocument("Alpha", "zwei"));
    const std::string third = r.Save(*a, second, TextDocument("Alpha", "drei"));
    std::string other, err;
    ASSERT_TRUE(a->createDocument(TextDocument("Beta", "alt"), other, err)) << err;
    const std::string otherFirst = a->heads(other).front();
    const std::string otherSecond = r.Save(*a, otherFirst, TextDocument("Beta", "neu"));

    KbImportStats stats;
    ASSERT_TRUE(Import(
        *r.b,
        {Exported(*a, "rev", first), unsignedCopy(Exported(*a, "rev", second)), Exported(*a, "rev", third),
         unsignedCopy(Exported(*a, "rev", otherFirst)), unsignedCopy(Exported(*a, "rev", otherSecond)),
         Exported(*a, "frev", LoggedUuid(*a, "frev")), unsignedCopy(Exported(*a, "fent", LoggedUuid(*a, "fent")))},
        stats, err))
        << err;
    // A forged unsigned child of a signed revision, and what builds on it.
    EXPECT_EQ(stats.rejections,
              (std::vector<std::string>{"rev " + second + ": unsigniert", "rev " + third + ": Vorgänger abgelehnt"}));
    EXPECT_EQ(r.b->heads(alpha), std::vector<std::string>{first});
    // Unsigned history of its own passes, and says so.
    EXPECT_EQ(stats.received, 5);
    EXPECT_EQ(r.b->heads(other), std::vector<std::string>{otherSecond});
    EXPECT_EQ(r.b->verifyRecord("rev", otherSecond).text(), "unsigniert");
    EXPECT_EQ(r.b->verifyRecord("fent", LoggedUuid(*a, "fent")).text(), "unsigniert");
    EXPECT_EQ(r.b->foldersOf(alpha), std::vector<std::string>{folder});
}

// The checks made on other cores ahead of the import's writer change no
// decision: with any number of threads the same records are stored, and the
// same refused with the same reasons, as by the writer alone.
TEST_F(ImportRefusalTest, ChecksAheadOfTheWriterRefuseExactlyWhatTheWriterAloneRefuses) {
    Identity dave = TestIdentity("Dave"), eve = TestIdentity("Eve");
    auto davesKb = r.Replica("d.kb", dave);
    auto evesKb = r.Replica("e.kb", eve);
    std::string err, davesDocument, evesDocument;
    ASSERT_TRUE(davesKb->createDocument(TextDocument("Von Dave"), davesDocument, err)) << err;
    ASSERT_TRUE(evesKb->createDocument(TextDocument("Von Eve"), evesDocument, err)) << err;
    const std::string carlsSecond = r.Create(*carlsKb, TextDocument("Noch einmal Carl"));
    std::vector<std::string> annas;
    for (int i = 0; i < 60; ++i)
        annas.push_back(r.Head(*a, r.Create(*a, TextDocument("Dokument " + std::to_string(i)))));

    KbRecordData forged = Exported(*a, "rev", annas[7]);
    forged.fields["body"] = KbdWrite(TextDocument("Dokument 7", "gefälscht"));
    KbRecordData forgedProfile = Exported(*evesKb, "prof", LoggedUuid(*evesKb, "prof"));
    forgedProfile.fields["name"] = "Mallory";
    const std::string carlsFirstRevision = r.Head(*carlsKb, carlsDocument);
    const std::string davesRevision = r.Head(*davesKb, davesDocument);
    const std::string evesRevision = r.Head(*evesKb, evesDocument);
    const std::string davesProfile = LoggedUuid(*davesKb, "prof");

    std::vector<KbRecordData> batch = {Exported(*a, "prof", LoggedUuid(*a, "prof")),
                                       // before its author's profile
                                       Exported(*carlsKb, "rev", carlsFirstRevision)};
    for (int i = 0; i < 30; ++i) batch.push_back(i == 7 ? forged : Exported(*a, "rev", annas[i]));
    batch.push_back(Exported(*carlsKb, "prof", LoggedUuid(*carlsKb, "prof")));
    batch.push_back(Exported(*carlsKb, "rev", r.Head(*carlsKb, carlsSecond)));
    batch.push_back(Exported(*davesKb, "prof", davesProfile));
    batch.push_back(Exported(*davesKb, "rev", davesRevision));
    // The key of the forged profile is Eve's: only the writer knows that the
    // profile was refused and Eve has none here.
    batch.push_back(forgedProfile);
    batch.push_back(Exported(*evesKb, "rev", evesRevision));
    for (int i = 30; i < 60; ++i) batch.push_back(Exported(*a, "rev", annas[i]));
    KbSetBlockedIdentities({dave.identity});

    struct Outcome {
        int64_t received = 0;
        std::vector<std::string> rejections;
        std::vector<bool> stored;
    };
    auto importWith = [&](int threads) {
        KbImportChecks::setThreads(threads);
        auto target = r.Replica("mit-" + std::to_string(threads) + ".kb", TestIdentity("Ziel"));
        Outcome out;
        KbImportStats stats;
        std::string importErr;
        EXPECT_TRUE(Import(*target, batch, stats, importErr)) << importErr;
        out.received = stats.received;
        out.rejections = stats.rejections;
        for (const KbRecordData& record : batch) out.stored.push_back(target->hasRecord(record.kind, record.uuid));
        return out;
    };
    const Outcome alone = importWith(0);
    const std::string blocked = "ID auf diesem Rechner gesperrt: " + dave.identity;
    EXPECT_EQ(
        alone.rejections,
        (std::vector<std::string>{
            "rev " + carlsFirstRevision + ": Signatur ungültig", "rev " + forged.uuid + ": Signatur ungültig",
            "prof " + davesProfile + ": " + blocked, "rev " + davesRevision + ": " + blocked,
            "prof " + forgedProfile.uuid + ": Signatur ungültig", "rev " + evesRevision + ": Signatur ungültig"}));
    EXPECT_EQ(alone.received, static_cast<int64_t>(batch.size()) - 6);
    for (int threads : {1, 2, 3, 7, 32}) {
        const Outcome pooled = importWith(threads);
        EXPECT_EQ(pooled.received, alone.received) << threads;
        EXPECT_EQ(pooled.rejections, alone.rejections) << threads;
        EXPECT_EQ(pooled.stored, alone.stored) << threads;
    }
}

TEST_F(ImportRefusalTest, ARefusedParentRefusesItsChildrenEvenBesideAPresentParent) {
    std::string err, resolved;
    const std::string first = a->heads(alpha).front();
    const std::string left = r.Save(*a, first, TextDocument("Alpha", "links"));
    const std::string right = r.Save(*a, first, TextDocument("Alpha", "rechts"));
    ASSERT_TRUE(a->resolveConflict(alpha, nullptr, {}, err)) << err;
    const std::string join = a->heads(alpha).front();

    KbRecordData forgedRight = Exported(*a, "rev", right);
    forgedRight.fields["body"] = KbdWrite(TextDocument("Alpha", "gefälscht"));
    KbImportStats stats;
    ASSERT_TRUE(Import(*r.b,
                       {Exported(*a, "rev", first), Exported(*a, "rev", left), forgedRight, Exported(*a, "rev", join)},
                       stats, err))
        << err;
    EXPECT_EQ(stats.received, 2);
    EXPECT_EQ(stats.rejections, (std::vector<std::string>{"rev " + right + ": Signatur ungültig",
                                                          "rev " + join + ": Vorgänger abgelehnt"}));
    EXPECT_EQ(r.b->heads(alpha), std::vector<std::string>{left});
}

TEST_F(ImportRefusalTest, AMissingParentFailsTheWholeBatchAndLeavesNothing) {
    const std::string first = a->heads(alpha).front();
    const std::string second = r.Save(*a, first, TextDocument("Alpha", "zwei"));
    const KbRecordData folderRecord = Exported(*a, "frev", LoggedUuid(*a, "frev"));
    KbRecordData forged = folderRecord;
    forged.uuid = KbNewUuid();
    KbPartner partner;
    partner.replicaUuid = a->replicaUuid;
    partner.path = a->path;

    struct Case {
        const char* name;
        std::vector<KbRecordData> batch;
        bool imported;
    };
    const std::vector<Case> cases = {
        {"parent missing", {folderRecord, forged, Exported(*a, "rev", second)}, false},
        {"parent later in the batch", {folderRecord, Exported(*a, "rev", second), Exported(*a, "rev", first)}, false},
        {"parent earlier in the batch", {folderRecord, Exported(*a, "rev", first), Exported(*a, "rev", second)}, true},
    };
    for (const Case& c : cases) {
        KbImportStats stats;
        stats.received = 7;
        std::string err;
        const bool ok = r.b->importRecords(partner, c.batch, KbLogEntry{9, "rev", second}, Fetcher(), stats, err);
        EXPECT_EQ(ok, c.imported) << c.name << ": " << err;
        KbPartner stored;
        if (c.imported) {
            EXPECT_EQ(stats.received, 7 + 3) << c.name;
            EXPECT_TRUE(r.b->partner(a->replicaUuid, stored));
            continue;
        }
        EXPECT_EQ(err, "Vorgänger fehlt: " + first) << c.name;
        EXPECT_EQ(stats.received, 7) << c.name;
        EXPECT_TRUE(stats.rejections.empty()) << c.name;
        EXPECT_FALSE(r.b->hasRecord("frev", folderRecord.uuid)) << c.name;
        EXPECT_FALSE(r.b->isRejected("frev", forged.uuid)) << c.name;
        EXPECT_FALSE(r.b->partner(a->replicaUuid, stored)) << c.name;
    }
}

TEST_F(ImportRefusalTest, ARevisionNamingAnotherDocumentsRevisionIsRefusedAndHidesNothing) {
    KbImportStats stats;
    std::string err;
    const std::string victim = a->heads(alpha).front();
    ASSERT_TRUE(Import(*r.b, {Exported(*a, "rev", victim)}, stats, err)) << err;

    // Correctly signed by a known author, but its parent belongs to Alpha.
    const std::string body = KbdWrite(TextDocument("Anderes"));
    const std::string other = KbNewUuid();
    KbRecordData rev;
    rev.kind = "rev";
    rev.uuid = KbNewUuid();
    rev.parents = {victim};
    rev.fields = {{"document_uuid", other},      {"author", "Anna"}, {"replica_uuid", a->replicaUuid},
                  {"created_at", KbNow()},       {"deleted", "0"},   {"body", body},
                  {"author_id", r.anna.identity}};
    rev.fields["signature"] = KnowledgeBaseTestAccess::signRecord(*a, rev);
    ASSERT_TRUE(Import(*r.b, {rev}, stats, err)) << err;
    EXPECT_EQ(stats.rejections, std::vector<std::string>{"rev " + rev.uuid + ": ungültiger Vorgänger"});
    EXPECT_EQ(r.b->heads(alpha), std::vector<std::string>{victim});

    // Such an edge already in a file (from before the check) hides nothing either.
    KnowledgeBaseTestAccess::exec(
        *r.b, ("INSERT INTO revisions (revision_uuid, document_uuid, author, replica_uuid, created_at, body)"
               " VALUES ('" +
               rev.uuid + "', '" + other + "', 'Anna', 'x', '2030-01-01T00:00:00.000Z', '" + body +
               "'); INSERT INTO revision_parents VALUES ('" + rev.uuid + "', '" + victim + "');")
                  .c_str());
    KnowledgeBaseTestAccess::updateIndexes(*r.b, alpha);
    EXPECT_EQ(r.b->heads(alpha), std::vector<std::string>{victim});
    EXPECT_EQ(Titles(r.b->documents(KnowledgeBase::View::All)), std::vector<std::string>{"Alpha"});
}

TEST_F(ImportRefusalTest, RecordsOfAFinallyDeletedDocumentAreDiscarded) {
    std::string err;
    KbImportStats stats;
    ASSERT_TRUE(Pull(*r.b, *a, stats, err)) << err;
    ASSERT_TRUE(r.b->deleteDocument(r.b->heads(alpha).front(), err)) << err;
    int purged = 0;
    ASSERT_TRUE(r.b->purgeDocuments({alpha}, purged, err)) << err;

    // Meanwhile on Anna's side: filed, unfiled, edited, marked.
    const int64_t since = LastSeq(*a);
    std::string second;
    ASSERT_TRUE(a->createFolder("Zweiter", "", second, err)) << err;
    ASSERT_TRUE(a->addToFolder(second, alpha, err)) << err;
    ASSERT_TRUE(a->removeFromFolder(second, alpha, err)) << err;
    r.Save(*a, a->heads(alpha).front(), TextDocument("Alpha", "weiter"));
    ASSERT_TRUE(a->setFavorite(alpha, true, err)) << err;

    std::vector<KbRecordData> batch = RecordsAfter(*a, since);
    KbImportStats after;
    ASSERT_TRUE(Import(*r.b, batch, after, err)) << err;
    EXPECT_EQ(after.received, 1);  // the new folder
    EXPECT_EQ(after.discarded, static_cast<int64_t>(batch.size()) - 1);
    EXPECT_EQ(after.rejected, 0);
    EXPECT_TRUE(after.rejections.empty());
    for (const KbRecordData& record : batch) {
        if (record.kind == "frev") continue;
        EXPECT_EQ(
            QueryText(TestDb(*r.b), "SELECT reason FROM rejected_records WHERE record_uuid = '" + record.uuid + "'"),
            "endgültig gelöscht")
            << record.kind;
    }
    EXPECT_TRUE(r.b->heads(alpha).empty());
}

// ---- Blobs fetched during an import ----

class BlobImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        KbdDocument document = TextDocument("Mit Bild");
        imageId = r.Blob(*r.a, kImage);
        AddImage(document, imageId);
        r.Create(*r.a, document);
    }
    std::vector<std::string> Leftovers() {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(scratch.path()))
            out.push_back(entry.path().filename().string());
        return out;
    }

    const std::string kImage = std::string(100000, 'x') + " die Bytes des Bildes";
    TempDir scratch;
    Replicas r;
    std::string imageId;
    // The import's temporary files go to a folder of this test alone, so
    // what is left there is this test's; set after the replicas are made.
    TempDirHere tmpHere{scratch.path()};
};

TEST_F(BlobImportTest, FetchedFilesArePrivateAndGoneAfterwards) {
    std::vector<std::string> seen;
    const Fetcher source = FetchFrom(*r.a);
    const Fetcher inspecting = [&](const std::string& id, const std::string& path, std::string& err) {
        struct stat file {
        }, folder{};
        const std::string parent = std::filesystem::path(path).parent_path().string();
        EXPECT_EQ(::lstat(path.c_str(), &file), 0);
        EXPECT_TRUE(S_ISREG(file.st_mode));
        EXPECT_EQ(file.st_mode & 0777, 0600u);
        EXPECT_EQ(file.st_size, 0);
        EXPECT_EQ(::lstat(parent.c_str(), &folder), 0);
        EXPECT_EQ(folder.st_mode & 0777, 0700u);
        EXPECT_EQ(std::filesystem::path(parent).parent_path().string(), scratch.path());
        EXPECT_EQ(std::filesystem::path(path).filename().string().rfind("tavri-blob-", 0), 0u);
        seen.push_back(path);
        return source(id, path, err);
    };
    KbImportStats stats;
    std::string err;
    ASSERT_TRUE(Pull(*r.b, *r.a, stats, err, &inspecting)) << err;
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(Utf8FileExists(seen.front()));
    EXPECT_FALSE(Utf8FileExists(std::filesystem::path(seen.front()).parent_path().string()));
    EXPECT_TRUE(Leftovers().empty());
    std::string bytes;
    ASSERT_TRUE(r.b->readBlob(imageId, bytes, err)) << err;
    EXPECT_EQ(bytes, kImage);
}

TEST_F(BlobImportTest, ContentThatCanNeverBeStoredRejectsTheRevision) {
    struct Case {
        const char* name;
        Fetcher fetch;
        std::string reasonPrefix;
    };
    const std::vector<Case> cases = {
        {"other bytes",
         [](const std::string&, const std::string& path, std::string&) {
             WriteFileBytes(path, "ganz andere Bytes");
             return true;
         },
         "BLOB passt nicht zu seiner Kennung: " + imageId},
        {"larger than any replica stores",
         [](const std::string&, const std::string& path, std::string&) {
             return ::truncate(path.c_str(), (int64_t(1) << 29) + 1) == 0;
         },
         "BLOB: Datei größer als 512 MiB: "},
    };
    for (const Case& c : cases) {
        KbImportStats stats;
        std::string err;
        ASSERT_TRUE(Pull(*r.b, *r.a, stats, err, &c.fetch)) << c.name << ": " << err;
        ASSERT_EQ(stats.rejected, 1) << c.name;
        const std::string revision = LoggedUuid(*r.a, "rev");
        const std::string prefix = "rev " + revision + ": " + c.reasonPrefix;
        EXPECT_EQ(stats.rejections.front().substr(0, prefix.size()), prefix) << c.name;
        EXPECT_FALSE(r.b->hasRecord("rev", revision)) << c.name;
        EXPECT_EQ(QueryInt(TestDb(*r.b), "SELECT count(*) FROM blobs"), 0) << c.name;
        EXPECT_TRUE(Leftovers().empty()) << c.name;
        // Start again from an empty file for the next case.
        r.b.reset();
        KbRemoveWithSideFiles(r.dir.file("b.kb"));
        r.b = r.Replica("b.kb", r.bert);
    }
}

TEST_F(BlobImportTest, AFetchOrStoreThatMayWorkLaterFailsTheBatchAndTheNextRunSucceeds) {
    struct Case {
        const char* name;
        std::function<void(KnowledgeBase&)> damage;  // on the target, before the pull
        Fetcher fetch;
        std::string error;  // the batch's reason, or its beginning
    };
    const std::vector<Case> cases = {
        {"source busy", nullptr,
         [](const std::string&, const std::string&, std::string& err) {
             err = "Quelle beschäftigt";
             return false;
         },
         "BLOB nicht geholt: " + imageId + " (Quelle beschäftigt)"},
        {"no fetcher", nullptr, Fetcher(), "BLOB nicht geholt: " + imageId},
        {"blob cannot be stored", [](KnowledgeBase& kb) { sqlite3_limit(TestDb(kb), SQLITE_LIMIT_LENGTH, 50000); },
         nullptr, "BLOB: SQLite ("},
    };
    for (const Case& c : cases) {
        r.b.reset();
        KbRemoveWithSideFiles(r.dir.file("b.kb"));
        r.b = r.Replica("b.kb", r.bert);
        KbImportStats stats;
        std::string err;
        const Fetcher fetch = c.fetch ? c.fetch : (c.damage ? FetchFrom(*r.a) : Fetcher());
        const int defaultLength = sqlite3_limit(TestDb(*r.b), SQLITE_LIMIT_LENGTH, -1);
        if (c.damage) c.damage(*r.b);
        // One batch holding the whole log: the profile and everything else stay out with the revision.
        ASSERT_FALSE(Pull(*r.b, *r.a, stats, err, &fetch)) << c.name;
        EXPECT_EQ(err.substr(0, c.error.size()), c.error) << c.name << ": " << err;
        EXPECT_EQ(stats.received + stats.rejected, 0) << c.name;
        EXPECT_EQ(QueryInt(TestDb(*r.b), "SELECT count(*) FROM rejected_records"), 0) << c.name;
        EXPECT_EQ(QueryInt(TestDb(*r.b), "SELECT count(*) FROM replication_partners"), 0) << c.name;

        sqlite3_limit(TestDb(*r.b), SQLITE_LIMIT_LENGTH, defaultLength);
        ASSERT_TRUE(Pull(*r.b, *r.a, stats, err)) << c.name << ": " << err;
        EXPECT_EQ(stats.rejected, 0) << c.name;
        EXPECT_EQ(Titles(r.b->documents(KnowledgeBase::View::All)), std::vector<std::string>{"Mit Bild"}) << c.name;
    }
}

// ---- Heads with identical content ----

TEST(KbMergeTest, IdenticalHeadsOfTheOwnIdentityBecomeOneByteIdenticalRecordEverywhere) {
    struct Case {
        const char* name;
        bool sameUser;  // the second replica belongs to Anna too
        std::function<void(Replicas&, KnowledgeBase&, const std::string&, const std::string&)> second;
        bool merged;
    };
    const KbdDocument edited = TextDocument("Alpha", "gleich bearbeitet");
    const std::vector<Case> cases = {
        {"same edit by the same user", true,
         [&](Replicas& r, KnowledgeBase& kb, const std::string&, const std::string& base) { r.Save(kb, base, edited); },
         true},
        {"one character differs", true,
         [&](Replicas& r, KnowledgeBase& kb, const std::string&, const std::string& base) {
             r.Save(kb, base, TextDocument("Alpha", "gleich bearbeitet!"));
         },
         false},
        {"one head is a tombstone", true,
         [&](Replicas&, KnowledgeBase& kb, const std::string&, const std::string& base) {
             std::string err;
             EXPECT_TRUE(kb.deleteDocument(base, err)) << err;
         },
         false},
        {"same edit by another user", false,
         [&](Replicas& r, KnowledgeBase& kb, const std::string&, const std::string& base) { r.Save(kb, base, edited); },
         false},
    };
    for (const Case& c : cases) {
        Replicas r;
        std::unique_ptr<KnowledgeBase> second = c.sameUser ? r.Replica("a2.kb", r.anna) : std::move(r.b);
        KnowledgeBase& a = *r.a;
        const std::string document = r.Create(a, TextDocument("Alpha", "Anfang"));
        Sync(a, *second);
        const std::string base = r.Head(a, document);
        const int64_t sinceA = LastSeq(a), sinceSecond = LastSeq(*second);

        // Both edit before either has seen the other's edit.
        r.Save(a, base, edited);
        c.second(r, *second, document, base);
        const std::vector<KbRecordData> fromA = RecordsAfter(a, sinceA);
        const std::vector<KbRecordData> fromSecond = RecordsAfter(*second, sinceSecond);
        KbImportStats stats;
        std::string err;
        ASSERT_TRUE(Import(a, fromSecond, stats, err)) << c.name << ": " << err;
        ASSERT_TRUE(Import(*second, fromA, stats, err)) << c.name << ": " << err;
        EXPECT_TRUE(stats.rejections.empty()) << c.name;

        const std::vector<std::string> headsA = a.heads(document);
        EXPECT_EQ(headsA, second->heads(document)) << c.name;
        if (!c.merged) {
            EXPECT_EQ(headsA.size(), 2u) << c.name;
            continue;
        }
        ASSERT_EQ(headsA.size(), 1u) << c.name;
        const std::string merge = headsA.front();
        EXPECT_EQ(merge[14], '4');
        EXPECT_NE(std::string("89ab").find(merge[19]), std::string::npos) << merge;
        const KbRecordData ours = Exported(a, "rev", merge);
        const KbRecordData theirs = Exported(*second, "rev", merge);
        EXPECT_EQ(ours.fields, theirs.fields);
        EXPECT_EQ(ours.parents, theirs.parents);
        EXPECT_EQ(ours.parents.size(), 2u);
        EXPECT_EQ(a.verifyRecord("rev", merge).state, KbSignatureInfo::Valid);

        // Each side later receives the other's merge: it is there already.
        Sync(a, *second);
        EXPECT_EQ(a.heads(document), std::vector<std::string>{merge});
        EXPECT_EQ(QueryInt(TestDb(a), "SELECT count(*) FROM revision_parents WHERE revision_uuid = '" + merge + "'"),
                  2);
    }
}

}  // namespace
