// Fixtures shared by the replication tests.
#include "tests/replication/replication_support.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

// Builds the identities, knowledge bases and documents that replication tests start from, and
// reads back what a knowledge base has logged. Documents are made as KBD text, parsed by the real
// reader and then stored, so fixtures pass through the same parsing as real input. Failures are
// recorded as test failures with the store's message, but the helpers that return a value still
// return, so a knowledge base pointer can be null after a failure.
Identity TestIdentity(const std::string& name) {
    Identity identity;
    std::string err;
    EXPECT_TRUE(Identity::create(name, identity, err)) << err;
    return identity;
}

std::unique_ptr<KnowledgeBase> NewKb(const std::string& path, const Identity& identity, const std::string& name,
                                     const std::string& databaseUuid) {
    std::string err;
    auto kb = KnowledgeBase::create(path, name, identity, err, databaseUuid, false);
    EXPECT_TRUE(kb) << err;
    return kb;
}

std::unique_ptr<KnowledgeBase> OpenKb(const std::string& path, const Identity& identity) {
    std::string err;
    auto kb = KnowledgeBase::open(path, identity, err);
    EXPECT_TRUE(kb) << err;
    return kb;
}

std::string KbdText(const std::string& title, const std::string& paragraph, const std::string& extraMembers) {
    // The extra brace level after body and runs makes each an array holding one object; with one
    // level less nlohmann::json would build a plain object.
    nlohmann::json doc = {{"format", "KBD"},
                          {"version", 1},
                          {"title", title},
                          {"body", {{{"type", "paragraph"}, {"runs", {{{"type", "text"}, {"text", paragraph}}}}}}}};
    std::string text = doc.dump();
    // The dumped text ends with the closing brace, so inserting at size - 1 lands just inside it:
    // ,"k":1 turns ...} into ...,"k":1}. The caller supplies the leading comma.
    if (!extraMembers.empty()) text.insert(text.size() - 1, extraMembers);
    return text;
}

KbdDocument KbdDoc(const std::string& title, const std::string& paragraph, const std::string& extraMembers) {
    KbdDocument document;
    std::string err;
    EXPECT_TRUE(KbdRead(KbdText(title, paragraph, extraMembers), document, err)) << err;
    return document;
}

std::string AddDocument(KnowledgeBase& kb, const std::string& title, const std::string& paragraph) {
    std::string uuid, err;
    EXPECT_TRUE(kb.createDocument(KbdDoc(title, paragraph), uuid, err)) << err;
    return uuid;
}

void EditDocument(KnowledgeBase& kb, const std::string& uuid, const std::string& paragraph) {
    KbdDocument document;
    KbDocumentInfo info;
    std::string err, revision;
    ASSERT_TRUE(kb.loadDocument(uuid, document, info, err)) << err;
    // Only the title survives an edit; the body becomes the one new paragraph. The save names the
    // revision just loaded as the one it builds on.
    KbdDocument changed = KbdDoc(document.title, paragraph);
    ASSERT_TRUE(kb.saveDocument(info.revision, changed, revision, err)) << err;
}

bool StoreImportsRecords() {
    // The static runs the probe once per process, on the first call; later calls reuse the answer
    // without creating another knowledge base.
    static const bool imports = [] {
        TempDir dir;
        auto kb = NewKb(dir.file("probe.kb"), TestIdentity());
        KbImportStats stats;
        std::string err;
        // an empty batch from no partner: the real import commits nothing and succeeds
        return kb && kb->importRecords(KbPartner(), {}, KbLogEntry(), {}, stats, err);
    }();
    return imports;
}

std::set<std::string> LoggedRecords(KnowledgeBase& kb) {
    std::set<std::string> records;
    // The set folds repeated log entries for one record into one, so two knowledge bases can be
    // compared whatever the order or number of their entries.
    for (const KbLogEntry& entry : kb.logEntries(0)) records.insert(entry.kind + ":" + entry.recordUuid);
    return records;
}

std::vector<std::string> BadSignatures(KnowledgeBase& kb) {
    std::vector<std::string> bad;
    for (const KbLogEntry& entry : kb.logEntries(0)) {
        KbSignatureInfo info = kb.verifyRecord(entry.kind, entry.recordUuid);
        // Any state other than Valid is reported, and a record logged twice is checked and listed
        // twice.
        if (info.state != KbSignatureInfo::Valid) bad.push_back(entry.kind + ":" + entry.recordUuid);
    }
    return bad;
}
