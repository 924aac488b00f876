// Knowledge bases with documents for the network tests.
#include "tests/net/kb_support.h"

#include "kbd/kbd.h"

#include <gtest/gtest.h>

// With the database uuid of another knowledge base the new file becomes a second replica of it. A
// failure is recorded with EXPECT, since ASSERT cannot leave a function that returns a value, and
// the caller gets null.
std::unique_ptr<KnowledgeBase> MakeKb(const std::string& path, const std::string& name, const Identity& identity,
                                      const std::string& database) {
    std::string err;
    auto kb = KnowledgeBase::create(path, name, identity, err, database);
    EXPECT_TRUE(kb) << err;
    if (!kb) return kb;
    EXPECT_TRUE(kb->setNetReplication(true, err)) << err;
    return kb;
}

// The assertions in here leave the function at the first failure, so fewer than n documents may
// exist then. The caller goes on.
void AddDocuments(KnowledgeBase& kb, int n, const std::string& prefix, size_t bodyBytes, size_t attachmentBytes) {
    for (int i = 0; i < n; ++i) {
        KbdDocument doc;
        doc.title = prefix + std::to_string(i);
        KbdBlock p;
        KbdRun r;
        r.text = "Text von " + doc.title;
        p.runs.push_back(r);
        doc.body.push_back(p);
        if (bodyBytes) {
            KbdBlock code;
            code.kind = KbdBlock::Code;
            // The letter changes with the number and starts over after 26: document 0 is filled
            // with a, document 27 with b.
            code.text = std::string(bodyBytes, 'a' + static_cast<char>(i % 26));
            doc.body.push_back(code);
        }
        std::string err;
        if (attachmentBytes) {
            std::string bytes(attachmentBytes, static_cast<char>('A' + i % 26));
            // The title makes each blob unique: documents 0 and 26 are both filled with A, and
            // would otherwise have the same content. The blob is longer by the title, so 3000
            // bytes for "Dort 7" become 3006.
            bytes += doc.title;
            KbdBlock att;
            att.kind = KbdBlock::Attachment;
            ASSERT_TRUE(kb.addBlob(bytes, att.blob, err)) << err;
            att.filename = doc.title + ".bin";
            att.mime_type = "application/octet-stream";
            att.size = static_cast<int64_t>(bytes.size());
            doc.body.push_back(att);
        }
        std::string uuid;
        ASSERT_TRUE(kb.createDocument(doc, uuid, err)) << err;
    }
}

std::set<std::string> RecordIds(KnowledgeBase& kb) {
    std::set<std::string> out;
    // A record that was logged several times counts once, and sequence numbers are left out. Two
    // replicas thus compare equal even if their logs grew in a different order.
    for (const auto& e : kb.logEntries(0)) out.insert(e.kind + ":" + e.recordUuid);
    return out;
}

std::set<std::string> RecordIds(const std::string& path, const Identity& identity) {
    std::string err;
    auto kb = KnowledgeBase::open(path, identity, err);
    EXPECT_TRUE(kb) << err;
    // A file that does not open gives an empty set besides the recorded failure, so comparing two
    // such files would still succeed.
    return kb ? RecordIds(*kb) : std::set<std::string>();
}
