// What the record-exchange tests share: a pull over the log in batches, the
// records a replica exports, and two replicas of one knowledge base.
#pragma once

#include "tests/store/kb_test_access.h"
#include "tests/store/store_docs_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using Fetcher = std::function<bool(const std::string&, const std::string&, std::string&)>;

// Holds the source by reference, so the fetcher must not be used after the knowledge base is
// closed. Errors of the export pass through unchanged.
inline Fetcher FetchFrom(KnowledgeBase& source) {
    return [&source](const std::string& blobId, const std::string& path, std::string& err) {
        return source.exportBlob(blobId, path, err);
    };
}

// The source's log after the target's cursor, in batches: the records the
// target neither has nor refused, imported with their blobs. `fetch` null
// means blobs come from the source.
inline bool Pull(KnowledgeBase& target, KnowledgeBase& source, KbImportStats& stats, std::string& err,
                 const Fetcher* fetch = nullptr, size_t batch = 500) {
    KbPartner partner;
    // A partner already known brings its stored cursor, so the pull resumes there. Otherwise the
    // default cursor is kept and only the source's own details are filled in; importRecords stores
    // them with the new position.
    if (!target.partner(source.replicaUuid, partner)) {
        partner.replicaUuid = source.replicaUuid;
        partner.path = source.path;
        partner.name = source.name;
    }
    std::vector<KbLogEntry> entries;
    if (!source.logEntries(partner.cursorSeq, entries, err)) return false;
    const Fetcher fromSource = FetchFrom(source);
    // With 7 entries and a batch of 3 the ranges are 0 to 3, 3 to 6 and 6 to 7, the end excluded.
    // The batch size must be at least 1, or start would never advance. With no new entries nothing
    // is imported and the cursor stays.
    for (size_t start = 0; start < entries.size(); start += batch) {
        const size_t end = std::min(entries.size(), start + batch);
        std::vector<KbRecordData> records;
        for (size_t i = start; i < end; ++i) {
            // Asked anew for each batch, so records that an earlier batch of this same pull stored
            // or refused are already left out.
            if (target.hasRecord(entries[i].kind, entries[i].recordUuid) ||
                target.isRejected(entries[i].kind, entries[i].recordUuid))
                continue;
            KbRecordData record;
            // Gives up the current batch before it is imported. Batches imported earlier remain,
            // and so does their cursor, so a later pull goes on from there.
            if (!source.exportRecord(entries[i].kind, entries[i].recordUuid, record, err)) return false;
            records.push_back(std::move(record));
        }
        // Called even when everything in the range was skipped, as the cursor has to move past it:
        // it goes to the last log entry of the range, not to the last record sent. A non-null
        // `fetch` that points to an empty function is passed on as it is, without falling back to
        // the source.
        if (!target.importRecords(partner, records, entries[end - 1], fetch ? *fetch : fromSource, stats, err))
            return false;
    }
    return true;
}

// Pulls both ways until neither side receives anything.
inline void Sync(KnowledgeBase& a, KnowledgeBase& b) {
    // A change present only in `a` moves in the first round, and the second finds nothing and
    // returns. More rounds can be needed because an import may itself add records, such as merges,
    // which then have to travel back. Five rounds are the limit.
    for (int round = 0; round < 5; ++round) {
        KbImportStats intoA, intoB;
        std::string err;
        // A fatal assertion leaves only this function; the calling test goes on after Sync.
        ASSERT_TRUE(Pull(b, a, intoB, err)) << err;
        ASSERT_TRUE(Pull(a, b, intoA, err)) << err;
        EXPECT_TRUE(intoA.rejections.empty() && intoB.rejections.empty());
        if (intoA.received == 0 && intoB.received == 0) return;
    }
    ADD_FAILURE() << "no convergence";
}

// The records logged after `since`, as the source exports them.
inline std::vector<KbRecordData> RecordsAfter(KnowledgeBase& source, int64_t since) {
    std::vector<KbRecordData> out;
    // Keeps log order, which the import tests rely on. A failed export is reported but its record
    // is still appended, so the result has one element per log entry.
    for (const KbLogEntry& entry : source.logEntries(since)) {
        KbRecordData record;
        std::string err;
        EXPECT_TRUE(source.exportRecord(entry.kind, entry.recordUuid, record, err)) << err;
        out.push_back(std::move(record));
    }
    return out;
}

// A failure is recorded without stopping the test; the record is then returned in whatever state
// the export left it.
inline KbRecordData Exported(KnowledgeBase& source, const std::string& kind, const std::string& uuid) {
    KbRecordData record;
    std::string err;
    EXPECT_TRUE(source.exportRecord(kind, uuid, record, err)) << err;
    return record;
}

// Gives 0 for an empty log, so the value can be handed to RecordsAfter or logEntries as a starting
// point in either case.
inline int64_t LastSeq(KnowledgeBase& kb) { return QueryInt(TestDb(kb), "SELECT coalesce(max(seq), 0) FROM log"); }

// The newest entry of the kind, by sequence number. Use it right after the action that wrote the
// record, before another of that kind is logged.
inline std::string LoggedUuid(KnowledgeBase& kb, const std::string& kind) {
    return QueryText(TestDb(kb), "SELECT record_uuid FROM log WHERE kind = '" + kind + "' ORDER BY seq DESC LIMIT 1");
}

// Imports without a partner; true when the batch committed.
inline bool Import(KnowledgeBase& target, const std::vector<KbRecordData>& records, KbImportStats& stats,
                   std::string& err, const Fetcher& fetch = Fetcher()) {
    // With a default partner no cursor is stored. An empty fetcher is enough as long as no record
    // needs a blob that the target lacks.
    return target.importRecords(KbPartner(), records, KbLogEntry(), fetch, stats, err);
}

inline KbdDocument TaggedDocument(const std::string& title, const std::string& text) {
    KbdDocument document = TextDocument(title, text);
    document.tags = {{"Projekt", "Tavri"}};
    return document;
}

// Two replicas of one knowledge base, each with its own user.
struct Replicas {
    // Declared first and therefore destroyed last: both connections are closed before the folder
    // goes. The order below matters too, as `b` is made by Replica(), which uses `dir` and `a`.
    TempDir dir;
    Identity anna = TestIdentity("Anna");
    Identity bert = TestIdentity("Bert");
    std::unique_ptr<KnowledgeBase> a = CreateKb(dir.file("a.kb"), anna, "Wissen");
    std::unique_ptr<KnowledgeBase> b = Replica("b.kb", bert);

    // Passing a's databaseUuid makes the new file a replica of the same knowledge base instead of
    // an unrelated one. It starts without a's records, and with a name of its own until a's is
    // imported.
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
    // `base` is the revision the edit started from. Saving twice on the same base, once in each
    // replica, is how the tests bring about two heads.
    std::string Save(KnowledgeBase& kb, const std::string& base, const KbdDocument& document) {
        std::string revision, err;
        EXPECT_TRUE(kb.saveDocument(base, document, revision, err)) << err;
        return revision;
    }
    // Gives the first head if the document is in conflict, and an empty string if it has none, as
    // after a purge.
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
