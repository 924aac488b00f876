// Images and attachments in document windows and the preview: files
// inserted through the dialogs, dropped and pasted, the refusals, the list
// under the text, objects opened as temporary copies (and what a copy folder
// must be before it is used), saved elsewhere and shown in the text.
#include <gtest/gtest.h>

#include <SDL_image.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "controls/button.h"
#include "controls/file_dialog.h"
#include "controls/text_ctrl.h"
#include "controls/tree_list.h"
#include "core/sha256.h"
#include "editor/rich_text_editor.h"
#include "gui/menu.h"
#include "kbd/media.h"
#include "richtext/kbd_conversion.h"
#include "tests/gui/demo_player_support.h"
#include "tests/mainwindow/document_fixture_support.h"
#include "tests/mainwindow/main_window_test_access.h"
#include "tests/mainwindow/opener_support.h"

using A = MainWindowTestAccess;
using OpenDocument = DocumentWindows::OpenDocument;
using InsertAs = MediaControl::InsertAs;

namespace {

// Writes a picture of one colour in the given size. The ASSERT needs a void function and leaves
// only this helper, so a caller carries on after a failure and notices it later through the
// missing file.
void WritePng(const std::string& path, int w, int h) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_FillRect(surface, nullptr, SDL_MapRGBA(surface->format, 200, 40, 40, 255));
    ASSERT_EQ(IMG_SavePNG(surface, path.c_str()), 0) << SDL_GetError();
    SDL_FreeSurface(surface);
}

// Rebuilds the path the program uses for temporary copies: one folder per user id, in the system's
// temporary directory and therefore outside the fixture's folder. If the program's naming changes,
// this has to change with it.
std::string CopyFolder() {
    return (std::filesystem::temp_directory_path() / ("tavri-open-" + std::to_string(getuid()))).string();
}

// Gives each test a new document window in doc, three input files and no leftover copies. The
// helpers act as a user would, through the menu, the dialog and the mouse, and read back what the
// window shows.
class MediaTest : public DocumentWindowTestBase {
protected:
    MediaTest() : DocumentWindowTestBase("media") {}
    static void SetUpTestSuite() { GuiTestEnvironment(); }

    void SetUp() override {
        // Comes first because the window, the driver and the fixture's folder used below belong to
        // the base class.
        DocumentWindowTestBase::SetUp();
        // Copies from an earlier test or run would still be here, as the folder is not part of the
        // fixture. An old a.pdf under the same hash would be used again or push the next copy to
        // "a (2).pdf".
        std::filesystem::remove_all(CopyFolder());
        A::openExternally(*window) = false;
        files = fixture.folder + "/dateien";
        std::filesystem::create_directories(files);
        WritePng(files + "/a.png", 40, 30);
        // 22 bytes with the line break, the size that the attachment list is later expected to
        // show.
        WriteFile(files + "/a.pdf", "%PDF-1.4 nur ein Test\n");
        // The name promises an image and the bytes are plain text, which separates the checks on
        // the name from those on the content.
        WriteFile(files + "/kein.png", "das ist kein Bild");
        window->handleCommand(MainAppWindow, CmdNewDocument);
        doc = driver->last();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use doc
        // without checking it again.
        ASSERT_NE(doc, nullptr);
    }

    MediaControl& media() { return A::media(*window); }
    // The rows of the window's attachment list: name, kind and size.
    std::vector<std::vector<std::string>> rows() {
        std::vector<std::vector<std::string>> out;
        GuiTreeListCtrl* list = doc->attachments.list;
        // Copies the cells, so the result stays valid when the list is rebuilt later.
        for (int i = 0; i < list->itemCount(); ++i) out.push_back(list->getItem(i)->cells);
        return out;
    }
    // Inserted through the insert dialog as the user chooses a file.
    void insertByDialog(int command, const std::string& path) {
        driver->choose(doc->window, "insert", command);
        // Null when no question is pending or when it is a different kind of dialog; the ASSERT
        // then ends the helper before anything is typed.
        auto* dialog = dynamic_cast<GuiFileDialog*>(A::pendingDialog(*window));
        ASSERT_NE(dialog, nullptr);
        // Takes a full path as well as a bare name, which the dialog looks up in its current
        // folder.
        dialog->nameField->setText(path);
        dialog->onAccept();
        window->drain();
    }
    // The title and log text of a refusal's box, which is then closed.
    std::string refusal() {
        // The title is read before dismiss() closes the box. Without a box the placeholder text is
        // returned, so the comparison in the test fails instead of a null pointer being followed.
        GuiWindow* box = window->modal;
        std::string title = box ? box->owner->title : "(kein Kasten)";
        driver->dismiss();
        return title;
    }
    // Where the attachment list shows its row, in window coordinates.
    SDL_Point rowPoint(int row) {
        GuiTreeListCtrl* list = doc->attachments.list;
        // The vertical middle of the row: row 0 lies half a row below the header, row 1 one and a
        // half rows. It assumes a list that is not scrolled.
        return {list->x + 40, list->y + list->headerHeight() + row * list->rowHeight + list->rowHeight / 2};
    }
    void press(SDL_Point at, int clicks) {
        SDL_Event down = MouseButton(doc->window->windowId, SDL_MOUSEBUTTONDOWN, at.x, at.y);
        // SDL reports the click count within the event, so a double click is two calls, first with
        // 1 and then with 2.
        down.button.clicks = static_cast<Uint8>(clicks);
        window->send(down);
        window->send(MouseButton(doc->window->windowId, SDL_MOUSEBUTTONUP, at.x, at.y));
        window->drain();
    }

    std::string files;
    OpenDocument* doc = nullptr;
};

TEST_F(MediaTest, FilesAreInsertedThroughTheDialogsAndListedUnderTheText) {
    LogCapture log;
    // Nothing listed: the list is hidden, the toggle counts 0.
    EXPECT_EQ(doc->attachments.list->h, 0);
    EXPECT_EQ(doc->attachments.toggle->label, "Anhänge (0)");
    // Lets the next two insertions pass bare names; the third gives a full path.
    A::lastFileFolder(*window) = files;

    insertByDialog(CmdInsertImage, "a.png");
    EXPECT_EQ(A::pendingKind(*window), MainWindow::None);
    EXPECT_EQ(driver->status(), "Bild eingefügt: a.png");
    EXPECT_TRUE(doc->modified);
    // After the dialog the focus is back in the text, so typing can go on there.
    EXPECT_EQ(doc->window->root->focus, doc->editor);
    insertByDialog(CmdInsertAttachment, "a.pdf");
    EXPECT_EQ(driver->status(), "Anhang eingefügt: a.pdf");
    // The same file again: one blob, two objects, one row.
    insertByDialog(CmdInsertImage, files + "/a.png");
    const std::vector<KbdBlock> body = RtToKbd(doc->editor->doc);
    EXPECT_EQ(
        std::count_if(body.begin(), body.end(),
                      [](const KbdBlock& b) { return b.kind == KbdBlock::Image || b.kind == KbdBlock::Attachment; }),
        3);
    // Computed, because the size of the PNG depends on the encoder; the PDF's 22 bytes are fixed
    // by the test.
    const std::string pngSize = KbSizeText(std::filesystem::file_size(files + "/a.png"));
    // One row per blob, in the order of first appearance. The second a.png shares its blob with
    // the first, so three objects give two rows.
    EXPECT_EQ(rows(), (std::vector<std::vector<std::string>>{{"a.png", "Bild (image/png)", pngSize},
                                                             {"a.pdf", "Anhang (application/pdf)", "22 Byte"}}));
    EXPECT_EQ(doc->attachments.toggle->label, "Anhänge (2)");
    EXPECT_EQ(doc->attachments.list->h, 120);
    EXPECT_TRUE(log.mentions("Bild eingefügt: a.png (sha256:"));

    // Typing leaves the rows as they are (the selection stays); deleting an
    // object rebuilds them.
    doc->attachments.list->setSelectedIndex(1, false);
    driver->type(doc->window, doc->editor, "Text");
    EXPECT_EQ(doc->attachments.list->getSelectionCount(), 1);
    // Ctrl+Home puts the caret before the first object, so Delete removes the first a.png. What
    // remains is a.pdf and then the second a.png, the order expected from the saved document.
    driver->key(doc->window, SDLK_HOME, KMOD_LCTRL);
    driver->key(doc->window, SDLK_DELETE);
    EXPECT_EQ(doc->attachments.list->getSelectionCount(), 0);
    EXPECT_EQ(rows().size(), 2u) << "a.png is still once in the text";

    // Saved, the document keeps both blobs; the preview counts its objects.
    driver->key(doc->window, SDLK_s, KMOD_LCTRL);
    KbdDocument saved;
    KbDocumentInfo info;
    std::string err;
    // Read back from the knowledge base and not from the editor, so this checks what was really
    // stored.
    ASSERT_TRUE(kb().loadDocument(doc->documentId, saved, info, err)) << err;
    std::vector<std::string> kinds;
    for (const KbdBlock& block : saved.body)
        if (block.kind == KbdBlock::Image || block.kind == KbdBlock::Attachment) kinds.push_back(block.filename);
    EXPECT_EQ(kinds, (std::vector<std::string>{"a.pdf", "a.png"}));
    EXPECT_NE(driver->valueOf(MainAppWindow, "preview_info").find(" · 1 Bild, 1 Anhang"), std::string::npos);
}

TEST_F(MediaTest, RefusalsSayWhyAndInsertNothing) {
    LogCapture log;
    const std::string big = files + "/gross.bin";
    {
        FILE* f = fopen(big.c_str(), "wb");
        // One byte over 512 MB (536870912). Extending the file with ftruncate sets its size
        // without writing the contents, so the test stays quick.
        ASSERT_EQ(ftruncate(fileno(f), 536870912 + 1), 0);
        fclose(f);
    }
    // The cases run in this order on the same document. The last two insert something, and the row
    // checks after the loop rely on their order.
    struct Case {
        std::string path;
        InsertAs how;
        bool inserted;
        std::string line;  // the log line of the refusal
    } cases[] = {
        {files, InsertAs::Auto, false,
         "Nicht eingefügt: \"dateien\" ist keine lesbare Datei (Ordner lassen sich nicht anhängen)."},
        {big, InsertAs::Attachment, false, "Nicht eingefügt: \"gross.bin\" ist größer als 512.0 MB."},
        {files + "/kein.png", InsertAs::Image, false,
         "Nicht eingefügt: \"kein.png\" ist kein Bild, das Tavri zeigen kann (PNG, JPEG, GIF, BMP, SVG). Als Anhang "
         "geht es über Einfügen > Anhang."},
        {files + "/kein.png", InsertAs::Auto, true, ""},
        {files + "/a.png", InsertAs::Attachment, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Objects pile up from case to case, so each case is measured against the count just
        // before it.
        const size_t before = RtMediaOf(doc->editor->doc).size();
        EXPECT_EQ(media().insertFile(*doc, c.path, c.how), c.inserted);
        if (c.inserted) {
            EXPECT_EQ(window->modal, nullptr);
            EXPECT_EQ(RtMediaOf(doc->editor->doc).size(), before + 1);
        } else {
            // Also closes the box, so that the next case starts without a modal window.
            EXPECT_EQ(refusal(), "Nicht eingefügt");
            // The log is captured across all cases, and each refusal has its own text, so exactly
            // one line must match.
            EXPECT_EQ(log.count(c.line), 1);
            EXPECT_EQ(RtMediaOf(doc->editor->doc).size(), before);
        }
    }
    // Auto falls back to an attachment when the bytes are no picture. The type still reads
    // image/png, although the content is plain text, so here it follows the name.
    EXPECT_EQ(rows()[0][1], "Anhang (image/png)") << "\"kein.png\" by Auto";
    EXPECT_EQ(rows()[1][1], "Anhang (image/png)");

    // A read-only window takes nothing.
    OpenDocument* sealed = driver->openStored(fixture.sealedId);
    ASSERT_NE(sealed, nullptr);
    ASSERT_TRUE(sealed->readOnly);
    // Refused although the same file was accepted above: the window's read-only state decides, not
    // the file.
    EXPECT_FALSE(media().insertFile(*sealed, files + "/a.png", InsertAs::Auto));
}

TEST_F(MediaTest, TheListIsShownOrHiddenForEveryWindow) {
    media().insertFile(*doc, files + "/a.png", InsertAs::Auto);
    media().insertFile(*doc, files + "/a.pdf", InsertAs::Auto);
    window->handleCommand(MainAppWindow, CmdNewDocument);
    OpenDocument* empty = driver->last();
    // Makes sure that the command opened a second window; otherwise the checks below would compare
    // doc with itself.
    ASSERT_NE(empty, doc);
    EXPECT_EQ(doc->attachments.list->h, 120);
    EXPECT_EQ(empty->attachments.list->h, 0) << "hidden without objects";
    EXPECT_TRUE(doc->attachments.toggle->pressed);

    // The toggle of one window hides the lists of all and is remembered.
    press({doc->attachments.toggle->x + 5, doc->attachments.toggle->y + 5}, 1);
    EXPECT_FALSE(A::attachmentsShown(*window));
    EXPECT_EQ(doc->attachments.list->h, 0);
    // The second window was not clicked, so its toggle can only have followed the shared setting.
    EXPECT_FALSE(empty->attachments.toggle->pressed);
    // The choice is in the settings file right after the click, without the window being closed.
    EXPECT_NE(ReadFile(fixture.folder + "/tavri.ini").find("Attachments=0"), std::string::npos);
    press({doc->attachments.toggle->x + 5, doc->attachments.toggle->y + 5}, 1);
    EXPECT_EQ(doc->attachments.list->h, 120);
    EXPECT_GT(doc->editor->h, 200) << "the editor takes the rest";
    GuiEngine::requestFrame();
    window->runPass();
    window->runPass();
    SaveScreenshot(doc->window->renderer, doc->window->w, doc->window->h, "attachment_list");
}

TEST_F(MediaTest, ObjectsOpenAsCopiesThatAreCheckedBeforeTheyAreUsedAgain) {
    const std::string opened = FreshFolder("media_opened") + "/opened";
    // Replaces the desktop's opener with one that writes the addresses it receives to a file, read
    // back with OpenedAddresses.
    A::desktopOpening(*window).command = RecordingOpener(opened);
    media().insertFile(*doc, files + "/a.pdf", InsertAs::Auto);
    const std::string blob = doc->attachments.objects.at(0).block.blob;
    // The copy keeps its file name in a folder named after the first 16 hash digits, so files with
    // the same name but different contents do not meet.
    const std::string copy = CopyFolder() + "/" + blob.substr(7, 16) + "/a.pdf";

    // A double click on the row: a copy, the status, nothing started under a screenplay.
    press(rowPoint(0), 1);
    press(rowPoint(0), 2);
    EXPECT_EQ(driver->status(), "Geöffnet: a.pdf (eine Kopie: Änderungen daran bleiben nicht im Dokument)");
    EXPECT_EQ(ReadFile(copy), "%PDF-1.4 nur ein Test\n");
    EXPECT_FALSE(A::desktopOpening(*window).running());
    EXPECT_TRUE(OpenedAddresses(opened).empty());
    struct stat st;
    ASSERT_EQ(stat(CopyFolder().c_str(), &st), 0);
    // The mask leaves only the permission bits. 0700 for the folder and 0600 for the copy give
    // access to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Return in the list opens the selected row, here with the desktop.
    A::openExternally(*window) = true;
    doc->attachments.list->setSelectedIndex(0, false);
    // Keys go to the control with the focus, and selecting a row does not move it there.
    doc->window->root->setFocus(doc->attachments.list);
    driver->key(doc->window, SDLK_RETURN);
    // The opener is a separate process; its record can be read only once it has finished.
    ASSERT_TRUE(WaitForOpeners(*window));
    EXPECT_EQ(OpenedAddresses(opened), (std::vector<std::string>{"file://" + copy}));
    // Switched off again so that the repeated openings below write copies without starting the
    // opener.
    A::openExternally(*window) = false;

    // An edited copy and a half-written one are kept; the next copy gets a name beside them.
    WriteFile(copy, "geändert");
    // The file under the expected name no longer has the blob's content. It is left alone, since
    // it may hold the user's edits, and a sound copy is written as "a (2).pdf".
    media().openObject(doc->attachments.objects[0].object);
    EXPECT_EQ(ReadFile(copy), "geändert");
    const std::string second = CopyFolder() + "/" + blob.substr(7, 16) + "/a (2).pdf";
    EXPECT_EQ(ReadFile(second), "%PDF-1.4 nur ein Test\n");
    // Cut short, as a write that broke off would leave it. Now neither a.pdf nor "a (2).pdf"
    // matches, and the next opening has to create "a (3).pdf".
    WriteFile(second, "%PDF-1.4 nur");
    media().openObject(doc->attachments.objects[0].object);
    EXPECT_EQ(ReadFile(CopyFolder() + "/" + blob.substr(7, 16) + "/a (3).pdf"), "%PDF-1.4 nur ein Test\n");
    // Passes over the two altered files and finds "a (3).pdf" intact, so no fourth copy is made.
    media().openObject(doc->attachments.objects[0].object);
    EXPECT_EQ(driver->status(), "Geöffnet: a (3).pdf (eine Kopie: Änderungen daran bleiben nicht im Dokument)")
        << "a sound copy is used again";

    // A folder that is no folder of this user's own is not used.
    struct Case {
        const char* what;
        std::function<void()> plant;
        std::string reason;
    } cases[] = {
        {"link", [&] { std::filesystem::create_directory_symlink(files, CopyFolder()); },
         "Ordner für Kopien ist kein Ordner, sondern ein Verweis oder eine Datei: " + CopyFolder()},
        {"open folder",
         [&] {
             std::filesystem::create_directory(CopyFolder());
             // Set explicitly, because the mode of a newly created folder is subject to the umask.
             chmod(CopyFolder().c_str(), 0777);
         },
         "Ordner für Kopien ist für andere offen: " + CopyFolder()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // remove_all deletes a symbolic link itself and not what it points to, so clearing away
        // the first case leaves the files folder intact.
        std::filesystem::remove_all(CopyFolder());
        c.plant();
        // A new capture for each case, so the count of 1 covers this opening only.
        LogCapture log;
        media().openObject(doc->attachments.objects[0].object);
        EXPECT_EQ(refusal(), "Nicht geöffnet");
        EXPECT_EQ(log.count("Nicht geöffnet: " + c.reason), 1);
        // In the link case a copy made through the link would have landed in the files folder.
        EXPECT_FALSE(std::filesystem::exists(files + "/" + blob.substr(7, 16)));
    }
    // One only others may read (as older versions made it) is closed first.
    std::filesystem::remove_all(CopyFolder());
    std::filesystem::create_directory(CopyFolder());
    // Others may read here but not write, unlike with 0777 above; such a folder is narrowed to
    // 0700 and used, not refused.
    chmod(CopyFolder().c_str(), 0755);
    media().openObject(doc->attachments.objects[0].object);
    EXPECT_EQ(driver->status(), "Geöffnet: a.pdf (eine Kopie: Änderungen daran bleiben nicht im Dokument)");
    ASSERT_EQ(stat(CopyFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(MediaTest, TheAttachmentMenuSavesAndShowsItsObject) {
    media().insertFile(*doc, files + "/a.png", InsertAs::Auto);
    driver->type(doc->window, doc->editor, " und ");
    media().insertFile(*doc, files + "/a.pdf", InsertAs::Auto);
    // Moves the caret away from the objects, so that a selection found later comes from the menu
    // command.
    driver->key(doc->window, SDLK_HOME, KMOD_LCTRL);
    window->runPass();
    GuiWindow* root = doc->window->root;
    // Row 1 is a.pdf. The menu commands sent further down name no row, and the proposed file name
    // "a.pdf" shows that they act on this object.
    const SDL_Point at = rowPoint(1);
    // The command is dispatched directly and not by a right click, so the position of the menu has
    // to be supplied by hand.
    root->contextMenuX = at.x;
    root->contextMenuY = at.y;
    root->dispatchCommand(ContextMenuCommand, doc->attachments.list->id, 0, doc->attachments.list);
    window->drain();
    ASSERT_FALSE(root->popups.empty());
    auto* menu = dynamic_cast<GuiMenu*>(root->popups.back());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->name, "attachments_menu");
    std::vector<std::string> names;
    for (GuiMenuItem* item : menu->items) names.push_back(item->name);
    EXPECT_EQ(names, (std::vector<std::string>{"attachments_open", "attachments_save_as", "attachments_show"}));
    root->closeAllPopups(false);

    // "Im Text zeigen" selects the attachment in the text.
    root->dispatchCommand(MenuCommand, CmdObjectShow, 0, menu);
    window->drain();
    EXPECT_EQ(root->focus, doc->editor);
    RtPos start, end;
    doc->editor->selectionRange(start, end);
    EXPECT_NE(start.offset + start.block, end.offset + end.block) << "something is selected";

    // "Speichern unter ..." writes the bytes where the user says.
    root->dispatchCommand(MenuCommand, CmdObjectSaveAs, 0, menu);
    window->drain();
    ASSERT_EQ(A::pendingKind(*window), MainWindow::SaveObjectAs);
    auto* dialog = dynamic_cast<GuiFileDialog*>(A::pendingDialog(*window));
    ASSERT_NE(dialog, nullptr);
    // The dialog proposes the object's own name; the path typed next replaces it as a whole.
    EXPECT_EQ(dialog->nameField->text, "a.pdf");
    dialog->nameField->setText(files + "/gespeichert.pdf");
    dialog->onAccept();
    window->drain();
    // Compared with the bytes of the file inserted at the start, so the way through the knowledge
    // base changed nothing.
    EXPECT_EQ(ReadFile(files + "/gespeichert.pdf"), "%PDF-1.4 nur ein Test\n");
    EXPECT_EQ(driver->status(), "Gespeichert unter " + files + "/gespeichert.pdf");
}

TEST_F(MediaTest, DroppedFilesLandAtTheDropPointUntilOneFails) {
    driver->type(doc->window, doc->editor, "Anfang Ende");
    window->runPass();
    RichTextEditor* editor = doc->editor;
    SDL_Rect caret;
    // Offset 7 is the "E" of "Ende": six letters and the space come before it.
    ASSERT_TRUE(editor->caretRect(RtPos{0, 7}, caret));
    // caretRect answers in the coordinates of the text, so the editor's position is added and the
    // scrolling subtracted to reach window coordinates. The extra 4 px put the pointer inside the
    // line and not on its edge.
    const int x = editor->x + 14 + caret.x, y = editor->y + caret.y - editor->scrollY + 4;
    // SDL2's drop events carry no position. The last pointer motion is what tells the window where
    // the files land, so it has to be sent before them.
    window->send(MouseMotion(doc->window->windowId, x, y));
    auto drop = [&](const std::string& path) {
        SDL_Event e{};
        e.type = SDL_DROPFILE;
        // SDL expects the receiver of a drop event to release the name with SDL_free, so it must
        // come from SDL's allocator and not point into the string.
        e.drop.file = SDL_strdup(path.c_str());
        e.drop.windowID = doc->window->windowId;
        window->send(e);
    };
    // Begin and complete enclose the files of one drop, which is what lets a refusal stop the
    // remaining files of the same drop.
    SDL_Event begin{};
    begin.type = SDL_DROPBEGIN;
    begin.drop.windowID = doc->window->windowId;
    window->send(begin);
    drop(files + "/a.pdf");
    drop(files);  // a folder: refused, the rest is not tried
    drop(files + "/a.png");
    SDL_Event complete = begin;
    complete.type = SDL_DROPCOMPLETE;
    window->send(complete);
    window->drain();
    EXPECT_EQ(refusal(), "Nicht eingefügt");
    std::vector<KbdBlock> body = RtToKbd(editor->doc);
    // Only a.pdf went in: the folder was refused, and a.png after it was not tried, although it
    // would have been accepted by itself.
    ASSERT_EQ(RtMediaOf(editor->doc).size(), 1u);
    EXPECT_EQ(RtMediaOf(editor->doc)[0].block.filename, "a.pdf");
    // The object stands where the pointer was: between the two words.
    std::string text;
    editor->getValueText(text);
    EXPECT_EQ(text.find("Anfang "), 0u);
    EXPECT_NE(text.find("Ende"), std::string::npos);
    // With "Anfang " at position 0, this order places the object between the two words.
    EXPECT_LT(text.find("a.pdf"), text.find("Ende"));
    EXPECT_EQ(doc->window->root->focus, editor);
}

TEST_F(MediaTest, PicturesAndPastedImages) {
    LogCapture log;
    // A pasted image becomes a PNG named by the local time.
    SDL_Surface* image = SDL_CreateRGBSurfaceWithFormat(0, 8, 6, 32, SDL_PIXELFORMAT_RGBA32);
    std::string object, label;
    ASSERT_TRUE(media().storePastedImage(image, object, label));
    // The surface still belongs to the caller after storing, so it is freed here.
    SDL_FreeSurface(image);
    KbdBlock block;
    ASSERT_TRUE(RtObjectMedia(object, block));
    EXPECT_EQ(block.kind, KbdBlock::Image);
    EXPECT_EQ(block.mime_type, "image/png");
    EXPECT_EQ(block.filename.rfind("Bild ", 0), 0u);
    // The time varies from run to run, so only the prefix and the length are compared; the date
    // shown is just a sample of the format.
    EXPECT_EQ(block.filename.size(), std::string("Bild 2026-12-24 18-30-05.png").size());
    EXPECT_EQ(driver->status(), "Bild aus der Zwischenablage eingefügt");
    EXPECT_TRUE(log.mentions("Bild aus der Zwischenablage eingefügt: 8x6, sha256:"));

    // The editor gets the pixels; an unreadable blob gives none and a line.
    int w = -1, h = -1;
    SDL_Surface* pixels = media().loadObjectImage(object, w, h);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels->w, 8);
    EXPECT_EQ(w, 0);
    // The returned surface belongs to the caller, as the one passed to storePastedImage did.
    SDL_FreeSurface(pixels);
    block.blob = "sha256:" + std::string(64, '0');
    EXPECT_EQ(media().loadObjectImage(RtObjectFor(block), w, h), nullptr);
    EXPECT_TRUE(log.mentions("nicht gelesen: BLOB nicht gefunden"));

    // The preview draws the images of the document it shows.
    media().insertFile(*doc, files + "/a.png", InsertAs::Auto);
    // The preview shows the stored document, so the new image has to be saved before it can appear
    // there.
    driver->key(doc->window, SDLK_s, KMOD_LCTRL);
    // Two passes follow, yet the count may rise by only 1: the second pass has to reuse the
    // picture decoded in the first.
    const uint64_t before = A::picturesDecoded(*window);
    ASSERT_NE(A::list(*window).selectedDocument(), nullptr);
    A::preview(*window).showPreview(doc->documentId);
    GuiEngine::requestFrame();
    window->runPass();
    window->runPass();
    EXPECT_EQ(A::picturesDecoded(*window), before + 1);
    SaveScreenshot(MainAppWindow->renderer, MainAppWindow->w, MainAppWindow->h, "preview_image");
    ASSERT_NE(A::preview(*window).editor(), nullptr);
    // The preview offers opening an object but no pasting, so the first handler is set and the
    // second stays empty.
    EXPECT_TRUE(static_cast<bool>(A::preview(*window).editor()->onObjectOpen));
    EXPECT_FALSE(static_cast<bool>(A::preview(*window).editor()->onPasteImage)) << "nothing is pasted there";
}

}  // namespace
