// I/O errors under the store's writes of records: saving, trashing and
// purging documents, sealed documents, folders and names, an imported batch
// of records and the batches of a first pull. Each failure point leaves the
// operation whole or absent.
#include "core/catch_reason.h"
#include "store/kb_import_run.h"
#include "store/stmt.h"
#include "tests/store/kb_faults_fixture.h"

namespace {

TEST_F(KbIoFaults, DocumentWritesAreWholeOrAbsent) {
    struct Doc {
        std::string uuid, revision, imageId;
    };
    auto shared = std::make_shared<Doc>();
    auto withDocument = [shared](KnowledgeBase& kb) {
        std::string err;
        ASSERT_TRUE(kb.addBlob(PngBytes("eins"), shared->imageId, err)) << err;
        KbdDocument document = TextDocument("Bericht", "Erste Fassung");
        AddImage(document, shared->imageId);
        ASSERT_TRUE(kb.createDocument(document, shared->uuid, err)) << err;
        KbdDocument second = TextDocument("Bericht", "Zweite Fassung");
        AddImage(second, shared->imageId);
        std::vector<KbDocumentInfo> rows =
            KnowledgeBaseTestAccess::queryDocuments(kb, "WHERE d.document_uuid = ?", {shared->uuid});
        ASSERT_TRUE(kb.saveDocument(rows.at(0).revision, second, shared->revision, err)) << err;
    };
    auto head = [shared](KnowledgeBase& kb) {
        return KnowledgeBaseTestAccess::queryDocuments(kb, "WHERE d.document_uuid = ?", {shared->uuid}).at(0).revision;
    };

    runCase("create a document with an image", withDocument, [shared](KnowledgeBase& kb, std::string& err) {
        std::string id, uuid;
        if (!kb.addBlob(PngBytes("zwei"), id, err)) return false;
        KbdDocument document = TextDocument("Notiz", "Neu");
        AddImage(document, id);
        return kb.createDocument(document, uuid, err);
    });
    runCase("save a new version", withDocument, [shared, head](KnowledgeBase& kb, std::string& err) {
        KbdDocument document = TextDocument("Bericht", "Dritte Fassung");
        AddImage(document, shared->imageId);
        std::string revision;
        return kb.saveDocument(head(kb), document, revision, err);
    });
    runCase(
        "purge a trashed document",
        [&](KnowledgeBase& kb) {
            withDocument(kb);
            std::string err;
            ASSERT_TRUE(kb.deleteDocument(head(kb), err)) << err;
        },
        [shared](KnowledgeBase& kb, std::string& err) {
            int purged = 0;
            return kb.purgeDocuments({shared->uuid}, purged, err);
        });
    runCase("trash", withDocument,
            [head](KnowledgeBase& kb, std::string& err) { return kb.deleteDocument(head(kb), err); });
    runCase("name, folder and filing", withDocument, [shared](KnowledgeBase& kb, std::string& err) {
        std::string folder;
        for (const KbFolder& f : kb.folders())
            if (f.name == "Ablage") folder = f.uuid;
        if (folder.empty() && !kb.createFolder("Ablage", "", folder, err)) return false;
        return kb.addToFolder(folder, shared->uuid, err) && kb.setName("Archiv", err);
    });
}

// SQLite rolls a transaction back by itself when the write of the full-text
// index meets an I/O error; the index must not carry what it read after that
// into the next transaction on the connection.
TEST_F(KbIoFaults, AFailedWriteOfTheSearchIndexLeavesNoStaleIndexBehind) {
    runCase(
        "create a document while pages spill", [](KnowledgeBase&) {},
        [](KnowledgeBase& kb, std::string& err) {
            std::string uuid;
            return kb.createDocument(TextDocument("Notiz", "Ein Satz für die Suche"), uuid, err);
        },
        nullptr, {kSpilling}, kEveryPoint);
}

TEST_F(KbIoFaults, SealedDocumentsKeepTheirImagesReadable) {
    auto uuid = std::make_shared<std::string>();
    Identity reader = bert;
    auto sealed = [&, uuid](KnowledgeBase& kb) {
        std::string err, imageId;
        {
            auto theirs = KnowledgeBase::open(base(), reader, err);
            ASSERT_TRUE(theirs) << err;
            ASSERT_TRUE(theirs->announceIdentity(err)) << err;
        }
        ASSERT_TRUE(kb.addBlob(PngBytes("geheim"), imageId, err)) << err;
        KbdDocument document = TextDocument("Geheim", "Nur für zwei");
        AddImage(document, imageId);
        document.recipients = {anna.identity, reader.identity};
        ASSERT_TRUE(kb.createDocument(document, *uuid, err)) << err;
    };
    runCase("save a sealed document with a new image", sealed, [uuid](KnowledgeBase& kb, std::string& err) {
        KbdDocument document;
        KbDocumentInfo info;
        if (!kb.loadDocument(*uuid, document, info, err)) return false;
        std::string imageId, revision;
        if (!kb.addBlob(PngBytes("noch geheimer"), imageId, err)) return false;
        document.body.at(0).runs.at(0).text = "Geändert";
        AddImage(document, imageId, "zwei.png");
        return kb.saveDocument(info.revision, document, revision, err);
    });
}

TEST_F(KbIoFaults, AnImportedBatchIsWholeOrAbsent) {
    auto source = CreateKb(dir.file("source.kb"), bert, "Quelle");
    ASSERT_TRUE(source);
    std::string err, imageId, folder;
    ASSERT_TRUE(source->addBlob(PngBytes("quelle"), imageId, err)) << err;
    for (int i = 0; i < 6; ++i) {
        KbdDocument document = TextDocument("Q" + std::to_string(i), std::string(800, static_cast<char>('a' + i)));
        if (i % 2 == 0) AddImage(document, imageId, "bild" + std::to_string(i) + ".png");
        std::string uuid;
        ASSERT_TRUE(source->createDocument(document, uuid, err)) << err;
    }
    ASSERT_TRUE(source->createFolder("Eingang", "", folder, err)) << err;
    std::vector<KbRecordData> records;
    const std::vector<KbLogEntry> entries = source->logEntries(0);
    for (const KbLogEntry& entry : entries) {
        KbRecordData record;
        ASSERT_TRUE(source->exportRecord(entry.kind, entry.recordUuid, record, err)) << err;
        records.push_back(record);
    }
    const KbLogEntry last = entries.back();
    KbPartner partner;
    partner.replicaUuid = source->replicaUuid;
    partner.path = source->path;
    partner.name = "Quelle";
    KnowledgeBase& from = *source;

    auto fetch = [&from](const std::string& id, const std::string& path, std::string& fetchErr) {
        return from.exportBlob(id, path, fetchErr);
    };
    auto import = [&](KnowledgeBase& kb, std::string& e) {
        KbImportStats stats;
        return kb.importRecords(partner, records, last, fetch, stats, e) && stats.rejected == 0;
    };
    // As a first pull imports them from a file here: three batches in one
    // run, the last durable. Into a new replica the run takes the file for
    // itself (a rollback journal); run again after a failure, it shares the
    // file holding the batches before.
    auto importInBatches = [&](KnowledgeBase& kb, std::string& e) {
        return CatchReason(e, [&] {
            KbImportRun run(kb);
            const size_t per = (records.size() + 2) / 3;
            for (size_t at = 0; at < records.size(); at += per) {
                const size_t end = std::min(at + per, records.size());
                const bool durable = end == records.size();
                if (durable)
                    run.end();
                else
                    run.beforeBatch();
                KbImportStats stats;
                const std::vector<KbRecordData> batch(records.begin() + at, records.begin() + end);
                if (!kb.importRecords(partner, batch, entries[end - 1], fetch, stats, e, durable) ||
                    stats.rejected != 0)
                    return false;
                if (!durable) run.afterBatch();
            }
            return true;
        });
    };
    auto replica = [&] {
        std::string e;
        auto kb = KnowledgeBase::create(base(), "Replik", anna, e, from.databaseUuid);
        EXPECT_TRUE(kb) << e;
        return kb;
    };
    runCase(
        "import a batch with blobs", [](KnowledgeBase&) {}, import, replica);
    // With pages spilling, an error can strike a read of the batch, after
    // which SQLite has rolled the batch back by itself: every point, so that
    // each statement of the batch meets it once.
    runCase(
        "import a batch with blobs while pages spill", [](KnowledgeBase&) {}, import, replica, {kSpilling},
        kEveryPoint);
    runCase(
        "import the batches of a first pull", [](KnowledgeBase&) {}, importInBatches, replica);
}

}  // namespace
