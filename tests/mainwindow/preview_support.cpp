// The knowledge base of the catalogue and preview tests.
#include "tests/mainwindow/preview_support.h"

#include <gtest/gtest.h>

#include "controls/tree_list.h"
#include "kbd/fields.h"
#include "tests/mainwindow/main_window_test_access.h"

using A = MainWindowTestAccess;

// Failures are only recorded here, as a constructor cannot use gtest's fatal assertions. The
// identity comes first because the knowledge base is created with it.
PreviewKb::PreviewKb(const std::string& folder) {
    std::string err;
    EXPECT_TRUE(Identity::create("Anna", identity, err)) << err;
    path = FreshFolder(folder) + "/vorschau.tavri";
    kb = KnowledgeBase::create(path, "Vorschau", identity, err);
    EXPECT_TRUE(kb) << err;
}

// This and the other helpers go through `kb`, so they work only until a test moves it into its
// window.
std::string PreviewKb::create(const KbdDocument& document) {
    std::string uuid, err;
    EXPECT_TRUE(kb->createDocument(document, uuid, err)) << err;
    return uuid;
}

// A document in conflict has several heads and only the first is returned; an unknown one without
// heads gives "".
std::string PreviewKb::head(const std::string& documentUuid) {
    std::vector<std::string> heads = kb->heads(documentUuid);
    return heads.empty() ? std::string() : heads.front();
}

// The base is the caller's choice: saving twice on the same one, as "links" and "rechts", leaves
// two heads and so a conflict.
std::string PreviewKb::save(const std::string& baseRevision, const KbdDocument& document) {
    std::string revision, err;
    EXPECT_TRUE(kb->saveDocument(baseRevision, document, revision, err)) << err;
    return revision;
}

std::string PreviewKb::blob(const std::string& bytes) {
    std::string id, err;
    EXPECT_TRUE(kb->addBlob(bytes, id, err)) << err;
    return id;
}

std::string PreviewKb::design(const std::string& title, const std::string& kind, const std::string& definition) {
    KbdDocument document = TitledDocument(title);
    SetTextField(document, "$Design", kind);
    SetTextField(document, "$Definition", definition);
    return create(document);
}

// Returns the new design's uuid. `name` and `more` are pasted in unescaped, so `name` must hold no
// quotes and `more` must start with a comma.
std::string PreviewKb::form(const std::string& title, const std::string& name, const std::string& more,
                            bool uniqueNumber) {
    std::string field = uniqueNumber ? R"({"name":"Nummer","type":"text","rules":[{"unique":{}}]})"
                                     : R"({"name":"Nummer","type":"text"})";
    // With name "Ticket" and nothing more this gives
    // {"version":1,"name":"Ticket","fields":[{"name":"Nummer","type":"text"}]}.
    return design(title, "form", R"({"version":1,"name":")" + name + R"(","fields":[)" + field + "]" + more + "}");
}

KbdDocument TitledDocument(const std::string& title, const std::string& text) {
    KbdDocument document;
    document.title = title;
    // Without text the body stays empty, rather than holding one blank paragraph.
    if (!text.empty()) {
        KbdBlock paragraph;
        KbdRun run;
        run.text = text;
        paragraph.runs.push_back(run);
        document.body.push_back(paragraph);
    }
    return document;
}

void SetTextField(KbdDocument& document, const std::string& field, const std::string& value) {
    KbdSetField(document, field, "text", {nlohmann::json(value)});
}

// `blob` is an id as returned by `PreviewKb::blob`, not the bytes. Blocks are appended, so the
// order of calls is the order in the document.
void AddMedia(KbdDocument& document, KbdBlock::Kind kind, const std::string& blob, const std::string& file) {
    KbdBlock block;
    block.kind = kind;
    block.blob = blob;
    block.filename = file;
    block.mime_type = kind == KbdBlock::Image ? "image/png" : "application/octet-stream";
    document.body.push_back(block);
}

void ShowRows(MainWindow& window, const std::vector<std::string>& documentIds, const std::string& current) {
    // The old rows point into `all`, so they are dropped before it is refilled.
    A::documentList(window)->clear();
    A::rows(window).clear();
    A::rowPositions(window).clear();
    // The rows point at their documents, which stay until the next call.
    static std::vector<KbDocumentInfo> all;
    all = A::kb(window)->documents(KnowledgeBase::View::All);
    std::vector<KbDocumentInfo> trash = A::kb(window)->documents(KnowledgeBase::View::Trash);
    // The trash is appended before any row is made, since growing the vector may move its entries
    // and would leave rows pointing at the old place.
    all.insert(all.end(), trash.begin(), trash.end());
    int currentIndex = -1;
    for (const std::string& id : documentIds)
        for (const KbDocumentInfo& info : all)
            if (info.uuid == id) {
                int rowId = A::list(window).idOf(id);
                // The size before the push is the index the new row will get: 0 for the first, 1
                // for the second.
                A::rowPositions(window).set(rowId, A::rows(window).size());
                A::rows(window).push_back({rowId, info});
                int index = A::documentList(window)->addItem(-1, rowId, {info.title});
                // When `current` is "" or not listed, the index stays -1 and no row is selected.
                if (id == current) currentIndex = index;
            }
    A::documentList(window)->setSelectedIndex(currentIndex, false);
}

std::string WidgetText(const std::string& name) {
    GuiObject* object = MainAppWindow->root->findByName(name);
    std::string out;
    if (object) object->getValueText(out);
    return out;
}
