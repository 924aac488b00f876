// Copy, paste and duplicate in the document list, and documents from files
// pasted or dropped on the main window: what arrives, where it is filed, and
// what the status line says, refusals included.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "controls/status_bar.h"
#include "controls/tree_list.h"
#include "core/files.h"
#include "editor/rich_text_editor.h"
#include "gui/clipboard.h"
#include "kbd/media.h"
#include "richtext/kbd_conversion.h"
#include "tests/mainwindow/browse_fixture_support.h"
#include "tests/mainwindow/main_window_test_access.h"

using A = MainWindowTestAccess;

namespace {

// Sends copy, paste and duplicate commands and file drops to a main window on a knowledge base
// made for the test, then compares the status text, the stored documents and the rows shown.
// Commands go through run(), which drains the window, so the checks after it see a finished
// result. The clipboard belongs to the whole process, so the pasting tests put in what they need
// themselves, by copying documents or by setting text. The last two tests call
// createDocumentsFromFiles directly, to reach failures in the middle of a run.
const std::string kPng = std::string(TAVRI_SOURCE_DIR) + "/tests/mainwindow/fixtures/browse/bild.png";

class DocumentCopiesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { GuiTestEnvironment(); }
    void SetUp() override {
        // The running test's name becomes the folder name, so the tests of this suite do not share
        // a knowledge base. If this fails, gtest skips the test body but still runs TearDown,
        // which copes with a null window.
        ASSERT_TRUE(MakeBrowseKnowledgeBase(::testing::UnitTest::GetInstance()->current_test_info()->name(), fixture));
        window = OpenBrowseWindow(fixture);
        // Work begun by opening has to end first, or it could still change the list and the status
        // while a test looks at them.
        ASSERT_TRUE(window->runUntilTheWorkerIsDone());
    }
    void TearDown() override {
        // These hooks are static and outlive the window. Without this, the fake image of one test
        // would still be on offer in the next.
        RichTextEditor::clipboardHasImage = &GuiClipboard::hasImage;
        RichTextEditor::clipboardGetImage = &GuiClipboard::getImage;
        window.reset();
    }
    KnowledgeBase& kb() { return *A::kb(*window); }
    std::string status() { return A::statusBar(*window)->getText(0); }
    void run(unsigned short command) {
        window->handleCommand(MainAppWindow, command);
        window->drain();
    }
    // Selects documents by uuid in two steps: the pane gives the row id for the uuid, and a scan
    // of the list finds the index carrying that id.
    void selectAll(const std::vector<std::string>& uuids) {
        GuiTreeListCtrl* list = A::documentList(*window);
        std::vector<int> indexes;
        for (const std::string& uuid : uuids) {
            int id = A::list(*window).idOf(uuid);
            for (int i = 0; i < list->itemCount(); ++i)
                if (list->getItem(i)->id == id) indexes.push_back(i);
        }
        // A uuid without a row leaves the indexes short. The assertion returns only from this
        // helper, so the calling test runs on after a failure.
        ASSERT_EQ(indexes.size(), uuids.size());
        list->setSelection(indexes, false);
    }
    // The live documents' titles, each as often as it is there.
    std::multiset<std::string> titles() {
        // A multiset, so that a copy with the same title as its source raises the count instead of
        // vanishing.
        std::multiset<std::string> out;
        for (const KbDocumentInfo& info : kb().documents(KnowledgeBase::View::All)) out.insert(info.title);
        return out;
    }
    std::string selectedTitle() {
        // The placeholder matches no expected title, so a missing selection shows up as a readable
        // mismatch and not as a null access.
        const DocumentListPane::Document* row = A::list(*window).selectedDocument();
        return row ? row->info.title : "(keine)";
    }
    // The box of a showError closed; false when none is open.
    bool closeErrorBox() {
        // The cast also gives null when no modal window is open, so one check covers both cases.
        auto* box = dynamic_cast<GuiDialog*>(window->modal);
        if (!box) return false;
        box->close(ModalResult::OK);
        window->drain();
        return true;
    }
    std::string file(const std::string& name, const std::string& bytes) {
        std::string path = fixture.folder + "/" + name;
        WriteFile(path, bytes);
        return path;
    }

    BrowseFixture fixture;
    std::unique_ptr<RecordingMainWindow> window;
};

TEST_F(DocumentCopiesTest, CopiedDocumentsArriveWithTheirImagesInAnotherKnowledgeBase) {
    selectAll({BrowseUuid(1), BrowseUuid(8), BrowseUuid(2)});
    run(CmdCopyDocuments);
    EXPECT_EQ(status(), "3 Dokumente kopiert – in der Liste Strg+V legt Kopien an, im Editor Links");
    ASSERT_EQ(A::copies(*window).copied().size(), 3u);
    KbdDocument source;
    KbDocumentInfo info;
    std::string err;
    // Read while the window is still on the first knowledge base: kb() follows the window and
    // means the second one after the switch below.
    ASSERT_TRUE(kb().loadDocument(BrowseUuid(1), source, info, err)) << err;
    std::vector<RtMedia> media = RtMediaOf(RtFromKbd(source.body));
    // With no media the blob loop at the end would check nothing and still pass.
    ASSERT_FALSE(media.empty());
    // Other programs get the images and attachments as files: the clipboard
    // names a temporary copy of each, one per line.
    char* raw = SDL_GetClipboardText();
    // The stream takes its own copy of the text, so SDL's buffer can be freed right after;
    // SDL_GetClipboardText hands it over to the caller.
    std::istringstream paths(raw ? raw : "");
    SDL_free(raw);
    int copies = 0;
    for (std::string path; std::getline(paths, path); ++copies) {
        EXPECT_NE(path.find("/tavri-open-"), std::string::npos) << path;
        EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
    }
    // A lower bound only: media counts what the first document holds, while the clipboard covers
    // all three.
    EXPECT_GE(copies, static_cast<int>(media.size()));

    std::string otherPath = fixture.folder + "/zweite.kb";
    ASSERT_TRUE(KnowledgeBase::create(otherPath, "Zweite", fixture.identity, err)) << err;
    // The same window changes over to the new file, so the copied documents have to survive the
    // change of knowledge base.
    ASSERT_TRUE(A::files(*window).openKnowledgeBase(otherPath));
    ASSERT_TRUE(window->runUntilTheWorkerIsDone());
    run(CmdPasteDocuments);
    EXPECT_EQ(status(), "3 Kopien angelegt");
    // The new knowledge base had no documents of its own, so the three copies are the whole
    // content; the empty string is the copy without a title.
    EXPECT_EQ(titles(), (std::multiset<std::string>{"Angebot Dachdecker", "Ticket eins", ""}));
    for (const RtMedia& medium : media) {
        std::string bytes;
        // Read from the second knowledge base: this shows that the bytes came along, not just the
        // references to them.
        EXPECT_TRUE(kb().readBlob(medium.block.blob, bytes, err)) << medium.block.filename << ": " << err;
    }

    // Other text copied since: the documents are not pasted again.
    SDL_SetClipboardText("irgendein Text");
    // The window copied documents earlier, but the clipboard no longer holds what that copy put
    // there, so the paste must find nothing.
    run(CmdPasteDocuments);
    EXPECT_EQ(status(), "Nichts zum Einfügen (Dokumente, Dateien oder ein Bild in der Zwischenablage)");
    EXPECT_EQ(titles().size(), 3u);
}

TEST_F(DocumentCopiesTest, ClipboardFilesOnlyAsUrisAndAnImageAlone) {
    std::string note = file("notiz.pdf", "%PDF-1.4 kein echtes");
    // A copied path is text, not a file list.
    SDL_SetClipboardText(note.c_str());
    run(CmdPasteDocuments);
    EXPECT_EQ(status(), "Nichts zum Einfügen (Dokumente, Dateien oder ein Bild in der Zwischenablage)");
    EXPECT_EQ(titles().count("notiz.pdf"), 0u);

    // Only the prefix differs from the refused attempt above, so it alone decides between text and
    // a file.
    SDL_SetClipboardText(("file://" + note).c_str());
    run(CmdPasteDocuments);
    EXPECT_EQ(status(), "1 Dokument aus der Zwischenablage angelegt");
    EXPECT_EQ(titles().count("notiz.pdf"), 1u);
    EXPECT_EQ(selectedTitle(), "notiz.pdf");

    // Clears the file address; otherwise the next paste could take the file again and never get to
    // the image.
    SDL_SetClipboardText("");
    RichTextEditor::clipboardHasImage = [] { return true; };
    // A blank surface 4 wide and 3 high; the log line checked below names this size.
    RichTextEditor::clipboardGetImage = [] {
        return SDL_CreateRGBSurfaceWithFormat(0, 4, 3, 32, SDL_PIXELFORMAT_ABGR8888);
    };
    LogLines log;
    run(CmdPasteDocuments);
    EXPECT_EQ(status(), "Dokument \"Untitled\" mit dem Bild aus der Zwischenablage angelegt");
    EXPECT_TRUE(log.has("Dokument aus Bild der Zwischenablage: 4x3"));
    EXPECT_EQ(selectedTitle(), "Untitled");
    // The new document is in no chosen folder, so the view that lists all documents must be
    // showing for its row to appear.
    EXPECT_EQ(A::navigation(*window).navigationItem(), NavItem::AllDocuments);
}

TEST_F(DocumentCopiesTest, DuplicatesGoIntoTheSourcesFoldersButNotFromTheTrash) {
    const std::string projects = BrowseFolderUuid(*window, "Projekte");
    SelectDocument(*window, BrowseUuid(8));  // "Ticket eins" in "Projekte"
    run(CmdDuplicate);
    EXPECT_EQ(status(), "Kopie erstellt");
    int filed = 0;
    for (const KbDocumentInfo& info : kb().documents(KnowledgeBase::View::All))
        if (info.title == "Ticket eins") {
            // Compares the whole list, so a copy filed in a further folder would fail as well as
            // one filed nowhere.
            EXPECT_EQ(kb().foldersOf(info.uuid), std::vector<std::string>{projects});
            ++filed;
        }
    // The source and its copy share the title: one match would mean that no copy was made, three
    // that it was made twice.
    EXPECT_EQ(filed, 2);

    ChooseNavigationItem(*window, NavItem::Trash);
    SelectDocument(*window, BrowseUuid(3));
    run(CmdDuplicate);
    EXPECT_EQ(status(), "Im Papierkorb wird nicht kopiert (erst wiederherstellen)");
}

// A design's name is unique in its kind: its copy gets a free one and is
// never filed, pasted or duplicated.
TEST_F(DocumentCopiesTest, CopiesOfADesignGetAFreeName) {
    // The fixture's design "A" defines the form "Ticket".
    std::string design;
    for (const KbDocumentInfo& info : kb().documents(KnowledgeBase::View::Designs))
        if (info.title == "A") design = info.uuid;
    // Stops here if the fixture has no design of that title, before an empty uuid is used for
    // selecting.
    ASSERT_FALSE(design.empty());
    ChooseNavigationItem(*window, NavItem::Designs);
    SelectDocument(*window, design);
    run(CmdDuplicate);
    EXPECT_EQ(status(), "Kopie erstellt");
    // Selects the original again, so that the second copy is made from it whatever row the
    // duplicate left selected.
    SelectDocument(*window, design);
    run(CmdCopyDocuments);
    run(CmdPasteDocuments);
    EXPECT_EQ(status(), "1 Kopie angelegt");
    std::multiset<std::string> titles;
    for (const KbDocumentInfo& info : kb().documents(KnowledgeBase::View::Designs)) {
        titles.insert(info.title);
        EXPECT_TRUE(kb().foldersOf(info.uuid).empty()) << info.title;
    }
    EXPECT_EQ(titles.count("A"), 1u);
    // The name comes from the form "Ticket", not from the title "A". Duplicating takes "Kopie von
    // Ticket"; pasting finds that taken and moves on to "Kopie 2 von Ticket".
    EXPECT_EQ(titles.count("Kopie von Ticket"), 1u);
    EXPECT_EQ(titles.count("Kopie 2 von Ticket"), 1u);
}

// Three files dropped on a folder of the navigation.
TEST_F(DocumentCopiesTest, FilesDroppedOnAFolderBecomeDocumentsThere) {
    const std::string target = BrowseFolderUuid(*window, "Projekte/2024");
    std::vector<std::string> paths = {file("a.pdf", "%PDF a"), file("b.txt", "b"), kPng};
    GuiTreeListCtrl* tree = A::navigationTree(*window);
    int index = -1;
    // Finds the tree item standing for the folder; the index stays -1 when there is none, which
    // the assertion below catches.
    for (int i = 0; i < tree->itemCount(); ++i)
        if (A::navigation(*window).folderOfNavigationItem(i) == target) index = i;
    ASSERT_GE(index, 0);
    // A folder inside a closed one has no row on the screen, so its ancestors are opened before
    // its position is worked out.
    tree->setExpandedAll(tree->ancestorsOf(index), true, false);
    window->drain();
    const int x = tree->x + 30;
    // The middle of the row in window coordinates. With a header of 20, rows of 18, row 3 and no
    // scrolling this is tree->y + 20 + 54 + 9, so 83 below the top of the tree.
    const int y =
        tree->y + tree->headerHeight() + tree->rowOfItem(index) * tree->rowHeight - tree->scrollY + tree->rowHeight / 2;
    // Asks the tree itself what lies at this point, so a wrong calculation fails here and not as a
    // puzzling drop result.
    ASSERT_EQ(tree->itemAt(x, y), index);
    // SDL2's drop events carry no position; the pointer has to be over the folder before they
    // arrive.
    window->send(MouseMotion(window->mainId(), x, y));
    auto drop = [&](Uint32 type, const char* text) {
        SDL_Event e{};
        e.type = type;
        e.drop.windowID = window->mainId();
        // The receiver of a drop event frees the name with SDL_free, so it needs a copy from SDL's
        // allocator. Begin and complete carry no name.
        e.drop.file = text ? SDL_strdup(text) : nullptr;
        SDL_PushEvent(&e);
    };
    // Begin and complete frame the three files as one drop, which is why the status reports them
    // together.
    drop(SDL_DROPBEGIN, nullptr);
    for (const std::string& path : paths) drop(SDL_DROPFILE, path.c_str());
    drop(SDL_DROPCOMPLETE, nullptr);
    window->drain();
    EXPECT_EQ(status(), "3 Dokumente abgelegt, angelegt (in \"Projekte/2024\")");
    EXPECT_EQ(A::navigation(*window).shownFolder(), target);
    EXPECT_EQ(selectedTitle(), "bild.png");
    std::vector<std::string> shown = ShownTitles(*window);
    for (const char* title : {"a.pdf", "b.txt", "bild.png"})
        EXPECT_NE(std::find(shown.begin(), shown.end(), title), shown.end()) << title;
}

// A folder that went meanwhile: the documents are made, the status says they
// are not in it, and the list shows them.
TEST_F(DocumentCopiesTest, FilingThatFailsIsSaidAndTheNewRowsShown) {
    // Looked up before the deletion, while the name still leads to a uuid.
    const std::string privat = BrowseFolderUuid(*window, "Privat");
    std::string err;
    // A second connection to the same file deletes the folder behind the window's back.
    std::unique_ptr<KnowledgeBase> other = KnowledgeBase::open(fixture.kbPath, fixture.identity, err);
    ASSERT_TRUE(other) << err;
    ASSERT_TRUE(other->deleteFolder(privat, err)) << err;
    int made = A::copies(*window).createDocumentsFromFiles({file("c.txt", "c")}, privat, "abgelegt,");
    window->drain();
    // The count is of documents made; failing to file one does not lower it.
    EXPECT_EQ(made, 1);
    // Only the beginning is compared, as the reason after the colon comes from the failed filing.
    EXPECT_TRUE(status().starts_with("1 Dokument abgelegt, angelegt – nicht in den Ordner \"Privat\" abgelegt: "))
        << status();
    EXPECT_EQ(A::navigation(*window).navigationItem(), NavItem::AllDocuments);
    EXPECT_EQ(selectedTitle(), "c.txt");
}

// A file that cannot be stored (which files are refused is the media's
// table) ends the run: what came before stays, nothing after it is made.
TEST_F(DocumentCopiesTest, DocumentsFromFilesStopAtTheFirstRefusedFile) {
    std::string folder = fixture.folder + "/ordner";
    Utf8CreateDirectories(folder);
    LogLines log;
    // The refused entry stands between two good files, so the test can tell stopping from
    // skipping: skipping would make two documents.
    int made = A::copies(*window).createDocumentsFromFiles({file("vorher.txt", "v"), folder, file("nachher.txt", "n")},
                                                           "", "abgelegt,");
    EXPECT_TRUE(log.has("Nicht eingefügt: \"ordner\" ist keine lesbare Datei (Ordner lassen sich nicht anhängen)."));
    // The refusal must have opened a box; it is closed here so that it does not stay over the
    // window for the checks below.
    EXPECT_TRUE(closeErrorBox());
    window->drain();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(status(), "1 Dokument abgelegt, angelegt");
    std::vector<std::string> shown = ShownTitles(*window);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "vorher.txt"), shown.end());
    EXPECT_EQ(std::find(shown.begin(), shown.end(), "nachher.txt"), shown.end());
}

}  // namespace
