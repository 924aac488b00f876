// Shared helpers of the document tests of the store.
#include "store/stmt.h"
#include "tests/store/store_docs_support.h"
#include "tests/store/kb_test_access.h"

#include <gtest/gtest.h>

// Builds small documents in memory and runs them through the knowledge base of a DocsKb, turning
// failed calls into test failures. The free functions change just the KbdDocument they are given,
// and nothing reaches the file until create or save. An image block holds a blob's id, while the
// bytes go in separately through blob.
KbdDocument TextDocument(const std::string& title, const std::string& text) {
    KbdDocument document;
    document.title = title;
    if (!text.empty()) {
        KbdBlock paragraph;
        KbdRun run;
        run.text = text;
        paragraph.runs.push_back(run);
        document.body.push_back(paragraph);
    }
    return document;
}

void AddImage(KbdDocument& document, const std::string& blobId, const std::string& filename) {
    KbdBlock image;
    image.kind = KbdBlock::Image;
    image.blob = blobId;
    image.filename = filename;
    image.mime_type = "image/png";
    document.body.push_back(image);
}

void AddLink(KbdDocument& document, const std::string& database, const std::string& target) {
    KbdBlock paragraph;
    KbdRun run;
    run.kind = KbdRun::DocumentLink;
    run.text = "Verweis";
    run.database = database;
    run.document = target;
    paragraph.runs.push_back(run);
    document.body.push_back(paragraph);
}

void SetText(KbdDocument& document, const std::string& field, const std::string& value) {
    KbdSetField(document, field, "text", {nlohmann::json(value)});
}

// EXPECT_TRUE lets the test run on after an error, so the returned string is then whatever
// createDocument left in uuid.
std::string DocsKb::create(const KbdDocument& document) {
    std::string uuid, err;
    EXPECT_TRUE(kb->createDocument(document, uuid, err)) << err;
    return uuid;
}

std::string DocsKb::save(const std::string& base, const KbdDocument& document) {
    std::string revision, err;
    EXPECT_TRUE(kb->saveDocument(base, document, revision, err)) << err;
    return revision;
}

// Reads the list row, not the revision graph; a document without a row gives an empty string.
std::string DocsKb::head(const std::string& documentUuid) {
    std::vector<KbDocumentInfo> rows =
        KnowledgeBaseTestAccess::queryDocuments(*kb, "WHERE d.document_uuid = ?", {documentUuid});
    return rows.empty() ? std::string() : rows.front().revision;
}

std::string DocsKb::blob(const std::string& bytes) {
    std::string id, err;
    EXPECT_TRUE(kb->addBlob(bytes, id, err)) << err;
    return id;
}

// ASSERT_TRUE returns from the enclosing function, which works here because it returns void; the
// calling test still continues. The second connection closes when theirs goes out of scope.
void DocsKb::publish(const Identity& other) {
    std::string err;
    std::unique_ptr<KnowledgeBase> theirs = KnowledgeBase::open(path, other, err);
    ASSERT_TRUE(theirs) << err;
    ASSERT_TRUE(theirs->announceIdentity(err)) << err;
}

std::vector<std::string> Titles(const std::vector<KbDocumentInfo>& rows) {
    std::vector<std::string> out;
    for (const KbDocumentInfo& row : rows) out.push_back(row.title);
    return out;
}
