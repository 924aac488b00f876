// The record-only work of an import done on the pool's threads: whoever
// works out a record's outcome - the writer alone, a thread ahead of it, or
// the writer again beside a thread still at it - the writer gets the outcome
// the writer alone would have worked out.
#include "tests/store/kb_fixture.h"

#include "kbd/kbd.h"
#include "store/kb_import_checks.h"
#include "tests/store/kb_test_access.h"
#include "tests/store/store_docs_support.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Every member of an outcome as one text, the body as written.
std::string Summary(const KbRecordPrecheck& o) {
    std::string text;
    for (bool flag : {o.fieldsChecked, o.fieldsValid, o.bodyRead, o.bodyValid, o.signatureChecked, o.keyYieldsSigner,
                      o.signatureValid})
        text += flag ? '1' : '0';
    for (const std::string* part : {&o.fieldsReason, &o.bodyError, &o.signer, &o.key, &o.bytes, &o.signature})
        text += "|" + *part;
    text += "|" + (o.bodyRead && o.bodyValid ? KbdWrite(o.body) : std::string());
    for (const std::string& blob : o.blobIds) text += "|b:" + blob;
    const KbDerivedContent& d = o.derived;
    text += "|" + d.title + "|" + d.searchText;
    for (const std::string& tag : d.tags) text += "|t:" + tag;
    for (const auto& [database, document] : d.links) text += "|l:" + database + "/" + document;
    for (const KbDerivedContent::FieldValue& v : d.values) {
        const KbDerivedContent::Field& f = d.fields[v.field];
        text += "|f:" + f.name + "," + f.key + "," + f.type + "," + std::to_string(v.position) + "," +
                (v.isNumber ? std::to_string(v.number) : v.text);
    }
    return text;
}

// The outcomes as the writer meets them: it comes to each record in turn
// and asks for it at once, so that it often finds a part a thread has begun.
std::vector<std::string> Outcomes(const std::vector<KbRecordData>& records, const std::string& databaseUuid,
                                  const std::map<std::string, std::string>& keys, size_t threads) {
    KbImportChecks checks(records, databaseUuid, keys, threads);
    std::vector<std::string> out;
    for (size_t i = 0; i < records.size(); ++i) {
        checks.reached(i);
        out.push_back(Summary(checks.at(i)));
    }
    return out;
}

TEST(KbImportChecksTest, EveryOutcomeIsTheOneTheWriterAloneWorksOut) {
    TempDir dir;
    Identity anna = TestIdentity("Anna");
    auto kb = CreateKb(dir.file("a.kb"), anna);
    ASSERT_TRUE(kb);
    std::vector<std::string> revisions;
    for (int i = 0; i < 40; ++i) {
        std::string document, err;
        ASSERT_TRUE(kb->createDocument(TextDocument("Dokument " + std::to_string(i), "Text"), document, err)) << err;
        revisions.push_back(kb->heads(document).front());
    }
    auto exported = [&](const std::string& kind, const std::string& uuid) {
        KbRecordData record;
        std::string err;
        EXPECT_TRUE(kb->exportRecord(kind, uuid, record, err)) << err;
        return record;
    };
    std::vector<KbRecordData> records;
    records.push_back(exported(
        "prof", QueryText(TestDb(*kb), "SELECT record_uuid FROM log WHERE kind = 'prof' ORDER BY seq LIMIT 1")));
    for (size_t i = 0; i < revisions.size(); ++i) {
        KbRecordData record = exported("rev", revisions[i]);
        if (i == 5) record.fields["body"] = KbdWrite(TextDocument("Dokument 5", "gefälscht"));  // signature fails
        if (i == 9) record.fields["body"] = "kein KBD";                                         // body fails
        if (i == 13) record.fields["created_at"] = "gestern";                                   // fields fail
        if (i == 17) record.fields["author_id"] = TestIdentity("Fremd").identity;               // key unknown
        records.push_back(std::move(record));
    }
    const std::map<std::string, std::string> keys = {{anna.identity, anna.public_key}};

    const std::vector<std::string> alone = Outcomes(records, kb->databaseUuid, keys, 0);
    // Each fault shows in the outcome's flags: fields checked and valid, body
    // read and valid, signature checked, key of the signer, signature valid.
    const std::vector<std::pair<size_t, std::string>> flags = {{0, "1100111"},  {1, "1111111"},  {6, "1111110"},
                                                               {10, "1110110"}, {14, "1011110"}, {18, "1111000"}};
    for (const auto& [index, expected] : flags) EXPECT_EQ(alone[index].substr(0, 7), expected) << index;
    for (size_t threads : {1, 3, 16})
        for (int round = 0; round < 40; ++round)
            ASSERT_EQ(Outcomes(records, kb->databaseUuid, keys, threads), alone) << threads << " threads";
}

}  // namespace
