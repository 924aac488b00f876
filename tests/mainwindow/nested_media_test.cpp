// Images and attachments wherever a body holds them (a table cell, a list
// item, a block carried along unread, inline in a paragraph): an unsaved
// window that shows one keeps its blob from every deletion of unused blobs,
// and a copy of the document carries it into another knowledge base.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "controls/button.h"
#include "controls/status_bar.h"
#include "controls/tree_list.h"
#include "editor/rich_text_editor.h"
#include "gui/menu.h"
#include "kbd/media.h"
#include "richtext/kbd_conversion.h"
#include "tests/gui/demo_player_support.h"
#include "tests/mainwindow/document_fixture_support.h"
#include "tests/mainwindow/main_window_test_access.h"

using A = MainWindowTestAccess;
using OpenDocument = DocumentWindows::OpenDocument;

namespace {

KbdRun Text(const std::string& text) {
    KbdRun run;
    run.text = text;
    return run;
}

KbdBlock Paragraph(std::vector<KbdRun> runs) {
    KbdBlock block;
    block.runs = std::move(runs);
    return block;
}

KbdBlock TableAround(KbdBlock inner) {
    KbdTableCell cell;
    cell.blocks = {std::move(inner)};
    KbdTableRow row;
    row.cells = {cell, KbdTableCell{{Paragraph({Text("daneben")})}, nlohmann::json()}};
    KbdBlock table;
    table.kind = KbdBlock::Table;
    table.rows = {row};
    return table;
}

KbdBlock ListAround(KbdBlock inner) {
    KbdListItem item;
    item.blocks = {std::move(inner)};
    KbdBlock list;
    list.kind = KbdBlock::List;
    list.items = {item};
    return list;
}

// A block of a kind a newer program writes, naming the blob among its members.
KbdBlock CarriedAlong(const std::string& blob) {
    KbdBlock block;
    block.kind = KbdBlock::Unknown;
    block.extra = {{"type", "galerie"}, {"bilder", nlohmann::json::array({blob})}};
    return block;
}

KbdBlock InlineIn(const std::string& blob, const std::string& name) {
    KbdRun run;
    run.kind = KbdRun::Image;
    run.blob = blob;
    run.filename = name;
    run.mime_type = "image/png";
    return Paragraph({Text("Vorher "), run});
}

struct Place {
    const char* name;
    std::function<KbdBlock(const std::string& blob, const std::string& name)> around;
};

const Place kPlaces[] = {
    {"Tabellenzelle",
     [](const std::string& blob, const std::string& name) {
         return TableAround(KbAttachmentBlock(blob, name, "text/plain", 7));
     }},
    {"Listenpunkt", [](const std::string& blob,
                       const std::string& name) { return ListAround(KbAttachmentBlock(blob, name, "text/plain", 7)); }},
    {"Tabelle in der Liste",
     [](const std::string& blob, const std::string& name) {
         return ListAround(TableAround(KbImageBlock(blob, name, "image/png")));
     }},
    {"unbekannter Block", [](const std::string& blob, const std::string&) { return CarriedAlong(blob); }},
    {"Bild im Absatz", [](const std::string& blob, const std::string& name) { return InlineIn(blob, name); }},
};

class NestedMediaTest : public DocumentWindowTestBase {
protected:
    NestedMediaTest() : DocumentWindowTestBase("nested_media") {}
    static void SetUpTestSuite() { GuiTestEnvironment(); }
    std::string blobOf(const std::string& bytes) {
        std::string id, err;
        EXPECT_TRUE(kb().addBlob(bytes, id, err)) << err;
        return id;
    }
    bool stored(const std::string& blob) {
        std::string bytes, err;
        return kb().readBlob(blob, bytes, err);
    }
};

// The blob of an unsaved window is written before any version names it: the
// deletions of unused blobs (after a purge of old versions, a purge, a
// re-seal, the clean-up) must keep it, so that the save finds it.
TEST_F(NestedMediaTest, AnUnsavedWindowKeepsItsBlobWhereverItSits) {
    for (const Place& place : kPlaces) {
        SCOPED_TRACE(place.name);
        const std::string blob = blobOf(std::string("Inhalt ") + place.name);
        driver->documents().newDocumentWith(nullptr, "", "");
        window->drain();
        OpenDocument* doc = driver->last();
        ASSERT_NE(doc, nullptr);
        doc->editor->setDocument(RtFromKbd({Paragraph({Text("Oben")}), place.around(blob, "Beilage.txt")}));
        driver->documents().markModified(*doc);
        EXPECT_TRUE(driver->documents().blobInOpenWindow(blob));

        std::string err;
        ASSERT_TRUE(kb().deleteUnusedBlobs({blob}, err)) << err;
        EXPECT_TRUE(stored(blob)) << "deleted after a purge";
        KbCleanupResult cleaned;
        ASSERT_TRUE(kb().cleanup({}, cleaned, err)) << err;
        EXPECT_TRUE(stored(blob)) << "deleted by the clean-up";

        LogCapture log;
        driver->key(doc->window, SDLK_s, KMOD_LCTRL);
        EXPECT_FALSE(doc->modified) << driver->status();
        EXPECT_FALSE(log.mentions("Bild oder Anhang fehlt in der Datenbank"));
        driver->documents().closeWindow(*doc, true);
        window->drain();
        EXPECT_FALSE(driver->documents().blobInOpenWindow(blob));
    }
}

// An object's text may spell the id with escapes; a text that only mentions
// the id is no image.
TEST_F(NestedMediaTest, AnIdIsFoundHoweverTheObjectSpellsIt) {
    const std::string blob = blobOf("Inhalt");
    std::string escaped = blob;
    escaped.replace(0, 1, "\\u0073");  // "s"
    RtBlock object;
    object.kind = RtBlock::Object;
    object.object =
        "{\"type\":\"image\",\"blob\":\"" + escaped + "\",\"filename\":\"a.png\",\"mime_type\":\"image/png\"}";
    RtBlock mention;
    RtRun words;
    words.text = "siehe " + blob;
    mention.runs = {words};
    driver->documents().newDocumentWith(nullptr, "", "");
    window->drain();
    OpenDocument* doc = driver->last();
    ASSERT_NE(doc, nullptr);
    RtDocument text;
    text.blocks = RtBlockList(std::vector<RtBlock>{mention});
    doc->editor->setDocument(text);
    EXPECT_FALSE(driver->documents().blobInOpenWindow(blob));
    text.blocks = RtBlockList(std::vector<RtBlock>{mention, object});
    doc->editor->setDocument(text);
    EXPECT_TRUE(driver->documents().blobInOpenWindow(blob));
}

// Copied and pasted into another knowledge base, the document arrives with
// every blob its body names; the clipboard names a file for each image and
// attachment that has a file name.
TEST_F(NestedMediaTest, ACopyCarriesEveryBlobIntoAnotherKnowledgeBase) {
    KbdDocument document;
    document.title = "Alles drin";
    std::vector<std::string> blobs;
    int named = 0;
    for (const Place& place : kPlaces) {
        blobs.push_back(blobOf(std::string("Inhalt ") + place.name));
        document.body.push_back(place.around(blobs.back(), std::string(place.name) + ".txt"));
        if (document.body.back().kind != KbdBlock::Unknown) ++named;
    }
    std::string id, err;
    ASSERT_TRUE(kb().createDocument(document, id, err)) << err;
    A::refreshList(*window);
    SelectDocument(*window, id);
    window->handleCommand(MainAppWindow, CmdCopyDocuments);
    window->drain();
    ASSERT_EQ(A::copies(*window).copied().size(), 1u);
    EXPECT_EQ(A::copies(*window).copied().front().blobs.size(), blobs.size());
    char* raw = SDL_GetClipboardText();
    std::istringstream paths(raw ? raw : "");
    SDL_free(raw);
    int files = 0;
    for (std::string path; std::getline(paths, path); ++files)
        EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
    EXPECT_EQ(files, named);

    const std::string otherPath = fixture.folder + "/andere.kb";
    ASSERT_TRUE(KnowledgeBase::create(otherPath, "Andere", fixture.identity, err)) << err;
    ASSERT_TRUE(A::files(*window).openKnowledgeBase(otherPath));
    ASSERT_TRUE(window->runUntilTheWorkerIsDone());
    window->handleCommand(MainAppWindow, CmdPasteDocuments);
    window->drain();
    EXPECT_EQ(driver->status(), "1 Kopie angelegt");
    ASSERT_EQ(kb().documents(KnowledgeBase::View::All).size(), 1u);
    for (size_t i = 0; i < blobs.size(); ++i) EXPECT_TRUE(stored(blobs[i])) << kPlaces[i].name;
}

// The attachments list under the text and the preview count those inside a
// table too: the list is the only way to open them, and "Im Text zeigen"
// selects the table that holds one.
TEST_F(NestedMediaTest, TheListAndThePreviewNameThoseInsideATable) {
    A::openExternally(*window) = false;
    KbdDocument document;
    document.title = "Tabelle mit Beilage";
    const std::string blob = blobOf("Inhalt der Beilage");
    document.body = {Paragraph({Text("Oben")}), TableAround(KbAttachmentBlock(blob, "Beilage.txt", "text/plain", 18))};
    std::string id, err;
    ASSERT_TRUE(kb().createDocument(document, id, err)) << err;
    A::refreshList(*window);
    SelectDocument(*window, id);
    A::preview(*window).syncPreview();
    EXPECT_NE(driver->valueOf(MainAppWindow, "preview_info").find(" · 1 Anhang"), std::string::npos)
        << driver->valueOf(MainAppWindow, "preview_info");

    OpenDocument* doc = driver->openStored(id);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(doc->attachments.objects.size(), 1u);
    EXPECT_EQ(doc->attachments.objects[0].block.filename, "Beilage.txt");
    EXPECT_EQ(doc->attachments.toggle->label, "Anhänge (1)");
    GuiEngine::requestFrame();
    window->runPass();
    SaveScreenshot(doc->window->renderer, doc->window->w, doc->window->h, "attachment_list_table");
    A::media(*window).openObject(doc->attachments.objects[0].object);
    EXPECT_EQ(driver->status(), "Geöffnet: Beilage.txt (eine Kopie: Änderungen daran bleiben nicht im Dokument)");

    // "Im Text zeigen" from the list's menu.
    window->runPass();
    GuiWindow* root = doc->window->root;
    GuiTreeListCtrl* list = doc->attachments.list;
    root->contextMenuX = list->x + 40;
    root->contextMenuY = list->y + list->headerHeight() + list->rowHeight / 2;
    root->dispatchCommand(ContextMenuCommand, list->id, 0, list);
    window->drain();
    ASSERT_FALSE(root->popups.empty());
    GuiObject* menu = root->popups.back();
    root->closeAllPopups(false);
    root->dispatchCommand(MenuCommand, CmdObjectShow, 0, menu);
    window->drain();
    EXPECT_EQ(root->focus, doc->editor);
    RtPos start, end;
    doc->editor->selectionRange(start, end);
    ASSERT_LT(start.block, doc->editor->doc.blocks.size());
    EXPECT_NE(start, end) << "something is selected";
    EXPECT_EQ(doc->editor->doc.blocks[start.block].kind, RtBlock::Object) << "the table's object";
    EXPECT_FALSE(doc->modified);
}

}  // namespace
