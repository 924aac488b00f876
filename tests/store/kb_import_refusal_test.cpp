// The import's refusals: every validation rule with its reason, and the
// signatures, signers, blocked identities and parents a record must pass.
#include "tests/store/kb_exchange_support.h"

#include "core/blocked_identities.h"
#include "store/kb_import_checks.h"
#include "store/kb_internal.h"

#include <gtest/gtest.h>

namespace {

// ---- Validation: every rule with its reason ----

class RejectionTest : public ::testing::Test {
protected:
    // The folder filing and the document are real rows that some cases lean on: a removal record
    // needs an entry to remove, and the wrong-parent and wrong-document cases need a revision that
    // exists under a different document. A failed ASSERT here makes googletest skip the test body,
    // so the cases do not run on a half-built store.
    void SetUp() override {
        kb = CreateKb(dir.file("v.kb"), anna);
        ASSERT_TRUE(kb);
        std::string err, folder;
        ASSERT_TRUE(kb->createDocument(TextDocument("Fremd"), storedDocument, err)) << err;
        storedRevision = kb->heads(storedDocument).front();
        ASSERT_TRUE(kb->createFolder("Ordner", "", folder, err)) << err;
        ASSERT_TRUE(kb->addToFolder(folder, storedDocument, err)) << err;
        // One filing has been made so far, so this is the entry that joins the folder and
        // storedDocument. The removal records built in Base name it.
        storedEntry = LoggedUuid(*kb, "fent");
    }

    // A record of the kind that passes validation (not signed: validation
    // never looks at the signature's value).
    KbRecordData Base(const std::string& kind) {
        const std::string now = "2024-01-02T03:04:05.678Z";
        // Validation does check the length: 64 bytes pass, while the cases with 63 are refused as
        // "ungültige Signatur". What the bytes say matters later, when the import verifies them.
        const std::string signature(64, 's');
        KbRecordData r;
        r.kind = kind;
        // A new UUID per call keeps the record unknown to the store, which the hasRecord check
        // after the import relies on. Removal records replace it below.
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
            // A removal carries the UUID of the filing it removes and names neither folder nor
            // document. The entry must therefore exist in the store; the case that puts a fresh
            // UUID here expects "Ordnereintrag fehlt".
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

    // Declared before kb, and so destroyed after it: the store is closed before its directory goes
    // away.
    TempDir dir;
    Identity anna = TestIdentity("Anna");
    std::unique_ptr<KnowledgeBase> kb;
    std::string storedDocument, storedRevision, storedEntry;
    // A document the store has not seen. Base records about it still pass, so validation does not
    // ask for the document to exist. Because it differs from storedDocument, storedRevision counts
    // as a revision of another document in the parent and "prge" cases.
    const std::string document = KbNewUuid();
    const std::string replica = KbNewUuid();
};

// Each case is tried twice: directly against validateRecord, and then through a whole import,
// which must refuse the record with the same words, remember the refusal and store nothing.
TEST_F(RejectionTest, EveryRuleRejectsWithItsReason) {
    using Edit = std::function<void(KbRecordData&)>;
    // The column is captured as a bare pointer, so pass string literals, which outlive the table
    // of cases. The value is copied into the edit.
    auto set = [](const char* column, std::string value) -> Edit {
        return [column, value](KbRecordData& r) { r.fields[column] = value; };
    };
    auto erase = [](const char* column) -> Edit { return [column](KbRecordData& r) { r.fields.erase(column); }; };
    // The reader's own message for "{}" is fetched here and appended to the expected reason below,
    // so the test holds even if the reader words it differently. What it pins is that validation
    // passes the message on.
    std::string unreadableReason;
    {
        KbdDocument ignored;
        ASSERT_FALSE(KbdRead("{}", ignored, unreadableReason));
    }
    // Material for the lists of revisions in "prge". Both low and high are well-formed, so
    // "high,low" can fail for its descending order alone; other is used twice for a duplicate and
    // once with a trailing comma. A list must be ascending and free of repeats and empty parts.
    const std::string other = KbNewUuid();
    const std::string low = "11111111-1111-4111-8111-111111111111";
    const std::string high = "22222222-2222-4222-8222-222222222222";

    // The reason is a std::string because some expected texts are put together at run time, such
    // as the one with unreadableReason.
    struct Case {
        const char* kind;
        Edit edit;
        std::string reason;
    };
    // An edit should break one rule, since validation reports a single reason and the comparison
    // is exact. For example, changing "deleted" to "1" while the body stays gives "Tombstone mit
    // Inhalt", whereas "2" is refused as a value before the body matters. The edits that capture
    // this read storedRevision, which SetUp has filled by the time the table is built.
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
             // The base record is a "read" mark, so the kind has to change too; with the value
             // alone this would repeat the case above. Neither "yes" for "read" nor "true" for
             // "favorite" is accepted, while the base's empty value is.
             r.fields["kind"] = "favorite";
             r.fields["value"] = "true";
         },
         "ungültige Marke"},
    };

    // The unedited records must pass first. Otherwise a refusal below could come from the base
    // record and not from the edit. A new kind belongs both in this list and in Base.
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
        // Import returns true although the record is refused: a refusal is a result reported in
        // the stats, not a failure of the batch.
        ASSERT_TRUE(Import(*kb, {record}, stats, err)) << err;
        EXPECT_EQ(stats.rejected, 1) << c.reason;
        // Fatal, because front() on an empty vector in the next check would be undefined
        // behaviour.
        ASSERT_EQ(stats.rejections.size(), 1u);
        // Kind and UUID come from the edited record and not from the case, since some edits change
        // them: the first case reports "xyz <uuid>: unbekannte Art", the second "rev keine-uuid:
        // ungültige UUID".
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
    // Anna's store a and Carl's store supply signed records, and r.b is the target that judges
    // them. What the target knows at the start decides the outcomes: with Anna's profile it can
    // verify her signatures, and without Carl's it cannot verify his.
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
        // If the profile had not been stored, Anna's genuine records would be refused as well and
        // the tests would fail for a misleading reason.
        ASSERT_EQ(stats.received, 1);
    }
    // Both settings are made through calls that take no knowledge base, so they would outlive this
    // fixture and reach the tests after it. googletest runs TearDown even when a fatal assertion
    // has ended the test early.
    void TearDown() override {
        KbSetBlockedIdentities({});
        KbImportChecks::setThreads(-1);
    }

    // The order of these members matters: a and carlsKb are initialised from r, and carlsKb also
    // from carl. The pointer a does not own the store; r.a does.
    Replicas r;
    KnowledgeBase* a = r.a.get();
    Identity carl = TestIdentity("Carl");
    std::unique_ptr<KnowledgeBase> carlsKb = r.Replica("c.kb", carl);
    std::string alpha, folder, carlsDocument;
};

TEST_F(ImportRefusalTest, ForgedUnsignedUnknownAndBlockedSignersAreRefused) {
    struct Case {
        const char* name;
        // A function, so the record is exported and altered when its case runs, just before the
        // blocked identities for that case are set.
        std::function<KbRecordData()> record;
        bool blockCarl;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"body changed after signing",
         [&] {
             KbRecordData rec = Exported(*a, "rev", a->heads(alpha).front());
             // The signature still belongs to the body with "Text", so the record is well-formed
             // and passes validation, but its signature no longer fits the content.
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
             // A profile brings its own public key, so it can be checked without earlier knowledge
             // of the signer. Key and identity still match here; it is the signed name that
             // differs.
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
        // Set on each pass, also to the empty set, so that a block does not carry over from the
        // case before. Carl's revision appears with and without the block: without it the reason
        // is "Signatur ungültig", with it the block is named, although his profile is still
        // absent. The block thus takes precedence over the signature.
        KbSetBlockedIdentities(c.blockCarl ? std::set<std::string>{carl.identity} : std::set<std::string>{});
        KbImportStats stats;
        std::string err;
        ASSERT_TRUE(Import(*r.b, {record}, stats, err)) << c.name << ": " << err;
        EXPECT_EQ(stats.received, 0) << c.name;
        ASSERT_EQ(stats.rejections.size(), 1u) << c.name;
        EXPECT_EQ(stats.rejections.front(), record.kind + " " + record.uuid + ": " + c.reason) << c.name;
        EXPECT_FALSE(r.b->hasRecord(record.kind, record.uuid)) << c.name;
        // Carl's profile and his revision each occur in two cases under the same UUID. A refusal
        // remembered from the first would otherwise settle the second before its own reason could
        // be found.
        KnowledgeBaseTestAccess::exec(*r.b, "DELETE FROM rejected_records");
    }
}

// Records of files made before records were signed pass as unsigned; an
// unsigned revision may continue only unsigned history.
TEST_F(ImportRefusalTest, UnsignedRecordsPassButNeverContinueSignedHistory) {
    // Works on its own copy and drops both columns together. A record with just one of them is
    // refused earlier, by validation, as "Signatur ohne ID oder ID ohne Signatur".
    auto unsignedCopy = [](KbRecordData record) {
        record.fields.erase("author_id");
        record.fields.erase("signature");
        return record;
    };
    // Alpha gets the signed chain first, second, third, and Beta the chain otherFirst,
    // otherSecond. In the import below Alpha loses the signature of its middle revision alone,
    // Beta the signatures of both.
    const std::string first = a->heads(alpha).front();
    const std::string second = r.Save(*a, first, TextDocument("Alpha", "zwei"));
    const std::string third = r.Save(*a, second, TextDocument("Alpha", "drei"));
    std::string other, err;
    ASSERT_TRUE(a->createDocument(TextDocument("Beta", "alt"), other, err)) << err;
    const std::string otherFirst = a->heads(other).front();
    const std::string otherSecond = r.Save(*a, otherFirst, TextDocument("Beta", "neu"));

    KbImportStats stats;
    // Seven records go in, parents ahead of their children. Two are refused: second, unsigned on
    // top of the signed first, and third, whose own signature is genuine but whose parent was
    // refused. The other five are stored, including the unsigned filing of a signed document in a
    // signed folder: the rule about continuing history concerns revisions.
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
    // The refused child does not replace its parent as head, so the document keeps showing the
    // last revision that was accepted.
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

    // Number 7 lies in the middle of a run of genuine records, so the refusal must hit this one
    // and leave its neighbours alone.
    KbRecordData forged = Exported(*a, "rev", annas[7]);
    forged.fields["body"] = KbdWrite(TextDocument("Dokument 7", "gefälscht"));
    KbRecordData forgedProfile = Exported(*evesKb, "prof", LoggedUuid(*evesKb, "prof"));
    forgedProfile.fields["name"] = "Mallory";
    const std::string carlsFirstRevision = r.Head(*carlsKb, carlsDocument);
    const std::string davesRevision = r.Head(*davesKb, davesDocument);
    const std::string evesRevision = r.Head(*evesKb, evesDocument);
    const std::string davesProfile = LoggedUuid(*davesKb, "prof");

    // The order is part of the test. Carl's first revision comes before his profile and is
    // refused, while his second, after the profile, is stored; the profile's arrival does not
    // bring the earlier one back. In all there are 2 + 30 + 4 + 2 + 30 = 68 records.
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
    // Set after the batch has been built and before the first import, so that all runs see the
    // same block. TearDown lifts it.
    KbSetBlockedIdentities({dave.identity});

    struct Outcome {
        int64_t received = 0;
        std::vector<std::string> rejections;
        // One flag per record, in the order of the batch, so two runs can be compared position by
        // position.
        std::vector<bool> stored;
    };
    // Every run needs its own empty target, hence the thread count in the file name: a store that
    // already held the records would give different numbers. The thread count must be set before
    // the import starts.
    auto importWith = [&](int threads) {
        KbImportChecks::setThreads(threads);
        auto target = r.Replica("mit-" + std::to_string(threads) + ".kb", TestIdentity("Ziel"));
        Outcome out;
        KbImportStats stats;
        std::string importErr;
        // EXPECT and not ASSERT, because googletest's fatal assertions return without a value and
        // this lambda returns an Outcome.
        EXPECT_TRUE(Import(*target, batch, stats, importErr)) << importErr;
        out.received = stats.received;
        out.rejections = stats.rejections;
        for (const KbRecordData& record : batch) out.stored.push_back(target->hasRecord(record.kind, record.uuid));
        return out;
    };
    // With 0 threads the writer does all checks itself. This run is held against a written-out
    // list first and then serves as the measure for the others, so a mistake shared by all runs
    // would still show.
    const Outcome alone = importWith(0);
    const std::string blocked = "ID auf diesem Rechner gesperrt: " + dave.identity;
    EXPECT_EQ(
        alone.rejections,
        (std::vector<std::string>{
            "rev " + carlsFirstRevision + ": Signatur ungültig", "rev " + forged.uuid + ": Signatur ungültig",
            "prof " + davesProfile + ": " + blocked, "rev " + davesRevision + ": " + blocked,
            "prof " + forgedProfile.uuid + ": Signatur ungültig", "rev " + evesRevision + ": Signatur ungültig"}));
    // 68 records less the six refusals leaves 62: three profiles and revisions of Carl and Anna
    // besides 59 of Anna's 60 documents.
    EXPECT_EQ(alone.received, static_cast<int64_t>(batch.size()) - 6);
    // Rejections are compared as an ordered list, so the pooled checks must also report them in
    // the order of the batch, however the threads finish.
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
    // Two saves on the same parent have left two heads. Resolving the conflict adds a revision
    // that joins them, after which heads has a single entry to take.
    ASSERT_TRUE(a->resolveConflict(alpha, nullptr, {}, err)) << err;
    const std::string join = a->heads(alpha).front();

    KbRecordData forgedRight = Exported(*a, "rev", right);
    forgedRight.fields["body"] = KbdWrite(TextDocument("Alpha", "gefälscht"));
    KbImportStats stats;
    ASSERT_TRUE(Import(*r.b,
                       {Exported(*a, "rev", first), Exported(*a, "rev", left), forgedRight, Exported(*a, "rev", join)},
                       stats, err))
        << err;
    // First and left are stored. The join is genuinely signed and one of its parents, left, is
    // present, but a single refused parent is enough to refuse it. The head therefore stays at
    // left.
    EXPECT_EQ(stats.received, 2);
    EXPECT_EQ(stats.rejections, (std::vector<std::string>{"rev " + right + ": Signatur ungültig",
                                                          "rev " + join + ": Vorgänger abgelehnt"}));
    EXPECT_EQ(r.b->heads(alpha), std::vector<std::string>{left});
}

// A parent that was refused gets its child refused; a parent that is simply absent fails the batch
// with an error. Nothing may remain of such a batch, neither stored records nor remembered
// refusals nor the partner's entry, so that it can be sent again later.
TEST_F(ImportRefusalTest, AMissingParentFailsTheWholeBatchAndLeavesNothing) {
    const std::string first = a->heads(alpha).front();
    const std::string second = r.Save(*a, first, TextDocument("Alpha", "zwei"));
    const KbRecordData folderRecord = Exported(*a, "frev", LoggedUuid(*a, "frev"));
    // The new UUID no longer fits the copied signature, so this record is one the import would
    // refuse. Beside the good folder record it shows that a failed batch takes back both kinds of
    // outcome.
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
    // The cases share one target, so the successful one must stay last: once first is stored, its
    // absence can no longer be tested. The second case shows that a parent further down the batch
    // does not count; parents have to come before their children.
    const std::vector<Case> cases = {
        {"parent missing", {folderRecord, forged, Exported(*a, "rev", second)}, false},
        {"parent later in the batch", {folderRecord, Exported(*a, "rev", second), Exported(*a, "rev", first)}, false},
        {"parent earlier in the batch", {folderRecord, Exported(*a, "rev", first), Exported(*a, "rev", second)}, true},
    };
    for (const Case& c : cases) {
        KbImportStats stats;
        // A starting value other than zero shows that the import adds to the caller's counts:
        // success gives 7 + 3 = 10, and failure leaves 7 untouched.
        stats.received = 7;
        std::string err;
        const bool ok = r.b->importRecords(partner, c.batch, KbLogEntry{9, "rev", second}, Fetcher(), stats, err);
        EXPECT_EQ(ok, c.imported) << c.name << ": " << err;
        KbPartner stored;
        if (c.imported) {
            EXPECT_EQ(stats.received, 7 + 3) << c.name;
            // The partner is recorded together with a successful batch; after the failed ones it
            // must still be unknown.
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
    // Signed last, once parents and fields are in place, so that the signature matches the record
    // as it is sent. The refusal can then come from the parent alone.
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
    // The rows above were written with plain SQL, past the store's own methods, so whatever is
    // derived for Alpha has to be recomputed before the heads are read.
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
    // The document goes to the trash first and is purged from there. From now on the target must
    // not let it come back through records from elsewhere.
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
    // Everything but the new folder is dropped, including the removal from the folder, which names
    // no document itself and can be tied to Alpha only through its entry.
    EXPECT_EQ(after.discarded, static_cast<int64_t>(batch.size()) - 1);
    EXPECT_EQ(after.rejected, 0);
    EXPECT_TRUE(after.rejections.empty());
    for (const KbRecordData& record : batch) {
        if (record.kind == "frev") continue;
        // Discarded records are counted apart from rejected ones and do not appear in
        // stats.rejections, yet they are kept in the same table with a reason of their own.
        EXPECT_EQ(
            QueryText(TestDb(*r.b), "SELECT reason FROM rejected_records WHERE record_uuid = '" + record.uuid + "'"),
            "endgültig gelöscht")
            << record.kind;
    }
    EXPECT_TRUE(r.b->heads(alpha).empty());
}

}  // namespace
