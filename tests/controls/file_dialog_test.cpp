// The file dialogs over a temporary tree: geometry, listing order and
// filter, navigation and its warnings, mouse, and what each variant accepts.
#include "controls/file_dialog.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "controls/label.h"
#include "controls/list_ctrl.h"
#include "controls/path_bar.h"
#include "controls/text_ctrl.h"
#include "gui/engine.h"
#include "gui/translation.h"
#include "tests/controls/file_dialog_support.h"
#include "tests/gui/test_app_support.h"

namespace fs = std::filesystem;

namespace {

// Drives the dialogs with pushed SDL events and direct calls, and checks their widgets, warnings
// and answers against a temporary folder tree. The fixture makes the tree and the app; a test
// fills the tree, opens a dialog through track, acts on it with press, clickRow, key or accept,
// and then reads the result. FileApp copies the paths out when a dialog closes, so after closing a
// test looks at the app and no longer at the dialog. Folders and files are made before the dialog
// that lists them is opened.
SDL_Rect RectOf(const GuiObject* o) { return SDL_Rect{o->x, o->y, o->w, o->h}; }
bool Same(const SDL_Rect& a, const SDL_Rect& b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

// Reads the answer when the closing command arrives, as the owner does; the
// window is queued for destruction right after.
class FileApp : public GuiTestApp {
public:
    using GuiTestApp::GuiTestApp;
    // Filled on a cancel too, so a path here means an accepted file only when dialogResult is OK.
    std::string selectedPath, currentDir;
    void onEvent(AppWindow* window, GuiEvent& event) override {
        if (event.kind == GuiEventKind::Command && event.command == DialogClosedCommand)
            if (auto* d = dynamic_cast<GuiFileDialog*>(event.source)) {
                selectedPath = d->selectedPath;
                currentDir = d->currentDir;
            }
        // The copies come before this call, while the dialog surely still exists. The base class
        // gets every event, the closing command included.
        GuiTestApp::onEvent(window, event);
    }
};

// Helpers that send input drain the event queue before they return, so a test can check the effect
// on its next line.
class FileDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        GuiTestEnvironment();
        // The tests compare German warning texts, so the language is set before a dialog is made.
        GuiSetLanguage("de");
        // mkdtemp writes the real name over the six X in place, which is why the template is a
        // mutable string.
        std::string templ = (fs::temp_directory_path() / "dlg-XXXXXX").string();
        ASSERT_NE(mkdtemp(templ.data()), nullptr);
        // The dialogs report canonical paths. If the temporary folder lies behind a symbolic link,
        // comparisons with the uncanonical name would fail.
        tree = fs::canonical(templ).string();
        // Keeps drives mounted on the machine out of the places list. The leading dot keeps .media
        // out of the file listings, and the folder does not exist until a test makes it.
        GuiSetMediaRootsProvider([this](const std::string&) { return std::vector<std::string>{tree + "/.media"}; });
        app = std::make_unique<FileApp>(900, 700);
        app->drain();
    }
    void TearDown() override {
        // The app goes first, while the provider and the folders are still there. The provider
        // captures this fixture, so it must be replaced before the fixture is destroyed.
        app.reset();
        GuiSetMediaRootsProvider({});
        std::error_code ec;
        // With an error_code, a removal that fails does not throw out of TearDown.
        fs::remove_all(tree, ec);
    }
    // The parent folder has to exist: ofstream makes no folders, and a failed open goes unnoticed
    // here. So dir("sub") comes before file("sub/drin.txt").
    void file(const std::string& rel) { std::ofstream(tree + "/" + rel) << "x"; }
    void dir(const std::string& rel) { fs::create_directories(tree + "/" + rel); }
    // Hands the dialog to the app and wipes the answer of an earlier one, so that a test can open
    // several in turn. Until a dialog closes, dialogResult stays -1 and both paths stay "(none)".
    // The opener's return type is kept, so no cast is needed.
    template <class D>
    D* track(D* dialog) {
        // An ASSERT macro returns without a value and would not compile in a function that returns
        // a pointer.
        EXPECT_NE(dialog, nullptr);
        app->pendingDialog = dialog;
        app->dialogResult = -1;
        app->selectedPath = app->currentDir = "(none)";
        app->drain();
        return dialog;
    }
    // Gives the texts as shown, so folders come in brackets, as in "[..]" or "[sub]".
    std::vector<std::string> rows(GuiFileDialog* d) {
        std::vector<std::string> out;
        for (const auto& item : d->fileList->items) out.push_back(item.text);
        return out;
    }
    // Takes window coordinates. The click count goes into both events, because SDL numbers the
    // presses of a run: 1 for the first, 2 for the second press of a double click. A test can thus
    // send a count that does not fit the rows pressed before.
    void press(GuiFileDialog* d, int x, int y, Uint8 button = SDL_BUTTON_LEFT, Uint8 clicks = 1) {
        SDL_Event down = MouseButton(d->owner->windowId, SDL_MOUSEBUTTONDOWN, x, y, button);
        down.button.clicks = clicks;
        SDL_Event up = MouseButton(d->owner->windowId, SDL_MOUSEBUTTONUP, x, y, button);
        up.button.clicks = clicks;
        SDL_PushEvent(&down);
        SDL_PushEvent(&up);
        app->drain();
    }
    // Presses on row i of the file list; two presses when double.
    void clickRow(GuiFileDialog* d, int row, bool twice = false, Uint8 button = SDL_BUTTON_LEFT) {
        // Aims at the middle of the row: with rows 20 high, row 2 is pressed 2 * 20 + 10 = 50
        // below the list's top. This holds only while the list is not scrolled.
        const int y = d->fileList->y + row * d->fileList->rowHeight + d->fileList->rowHeight / 2;
        press(d, d->fileList->x + 30, y, button, 1);
        if (twice) press(d, d->fileList->x + 30, y, button, 2);
    }
    void key(GuiFileDialog* d, SDL_Keycode k) {
        SDL_Event e = KeyDown(d->owner->windowId, k);
        SDL_PushEvent(&e);
        app->drain();
    }
    // Replaces the whole text and presses Return, the same as confirming the dialog. Depending on
    // the name the dialog closes, warns, or, when opening, enters a folder.
    void accept(GuiFileDialog* d, const std::string& name) {
        d->nameField->setText(name);
        key(d, SDLK_RETURN);
    }
    // Canonical and without a trailing separator, so tests append "/name" to it.
    std::string tree;
    std::unique_ptr<FileApp> app;
};

TEST_F(FileDialogTest, GeometryAt640x460) {
    GuiOpenFileDialog* d = track(OpenOpenDialog(app.get(), tree, {}));
    // The numbers follow from a margin of 10 and gaps of 8. Across: the places end at 10 + 160 =
    // 170, so the files start at 178 and are 640 - 10 - 178 = 452 wide. Down: the lists end at 44
    // + 343 = 387, the name starts at 395, the buttons at 395 + 22 + 8 = 425 and end at 450.
    EXPECT_TRUE(Same(RectOf(d->pathBar), {10, 10, 620, 26}));
    EXPECT_TRUE(Same(RectOf(d->placesList), {10, 44, 160, 343}));
    EXPECT_TRUE(Same(RectOf(d->fileList), {178, 44, 452, 343}));
    EXPECT_TRUE(Same(RectOf(d->nameField), {10, 395, 620, 22}));
    EXPECT_TRUE(Same(RectOf(d->warningLabel), {10, 425, 404, 25}));
    EXPECT_TRUE(Same(RectOf(d->okButton), {422, 425, 100, 25}));
    EXPECT_TRUE(Same(RectOf(d->cancelButton), {530, 425, 100, 25}));
    // Screenplays reach the widgets by these names, so renaming one breaks them.
    const char* names[] = {"path", "places", "files", "filename", "ok", "cancel"};
    for (const char* n : names) EXPECT_NE(d->findByName(n), nullptr) << n;
    // A quarter of the width, rounded down and at most 180: 719 / 4 gives 179, 483 / 4 gives 120,
    // and 900 gives 180 instead of 225.
    for (auto [w, pw] : {std::pair{720, 180}, {900, 180}, {719, 179}, {484, 121}, {483, 120}, {640, 160}})
        EXPECT_EQ(GuiFileDialog::PlacesWidth(w), pw) << w;
    key(d, SDLK_ESCAPE);
    EXPECT_EQ(app->dialogResult, ModalResult::Cancel);
}

TEST_F(FileDialogTest, ListingOrderHiddenEntriesAndRoot) {
    dir("b");
    dir("A");
    dir(".versteckt");
    for (const char* f : {"c.txt", "B.TXT", ".hidden"}) file(f);
    fs::create_symlink(tree + "/nirgends", tree + "/kaputt");
    fs::create_directory_symlink(tree + "/A", tree + "/zumA");
    GuiOpenFileDialog* d = track(OpenOpenDialog(app.get(), tree + "/", {}));
    EXPECT_EQ(d->currentDir, tree);  // canonical, without the trailing separator
    // The parent row comes first, then folders, then files. The link to a folder counts as a
    // folder, while dot names and the dangling link are left out.
    EXPECT_EQ(rows(d), (std::vector<std::string>{"[..]", "[A]", "[b]", "[zumA]", "B.TXT", "c.txt"}));
    EXPECT_EQ(d->pathBar->path, tree);
    d->navigateTo("/");
    EXPECT_EQ(d->currentDir, "/");
    ASSERT_FALSE(d->entries.empty());
    // The root has no parent, so its listing must not begin with the parent row. The ASSERT above
    // guards the index.
    EXPECT_NE(d->entries[0].name, "..");
    // A dangling link is not listed, and typed it is no file.
    d->navigateTo(tree);
    accept(d, "kaputt");
    EXPECT_EQ(d->getWarningText(), "Datei nicht gefunden.");
    EXPECT_EQ(app->dialogResult, -1);
    key(d, SDLK_ESCAPE);
}

TEST_F(FileDialogTest, ExtensionFilter) {
    for (const char* f : {"x.PNG", "y.png", "z.png.bak", "README", "a.jpg"}) file(f);
    dir("bilder.png.d");
    GuiOpenFileDialog* d = track(OpenOpenDialog(app.get(), tree, {".png", ".gif"}));
    // Only the end of a file name counts, in either case: x.PNG passes for ".png", z.png.bak does
    // not. Folders are listed whatever their name.
    EXPECT_EQ(rows(d), (std::vector<std::string>{"[..]", "[bilder.png.d]", "x.PNG", "y.png"}));
    // The filter does not apply to a typed name.
    accept(d, "README");
    EXPECT_EQ(app->dialogResult, ModalResult::OK);
    EXPECT_EQ(app->selectedPath, tree + "/README");
}

TEST_F(FileDialogTest, SaveRefusalsAndOverwrite) {
    file("da.txt");
    file("auch.txt");
    dir("ordner");
    dir("anderswo");
    GuiSaveFileDialog* d = track(OpenSaveDialog(app.get(), tree, {}, ""));
    EXPECT_EQ(static_cast<GuiObject*>(d->okButton)->className(), std::string("GuiButton"));
    struct Step {
        const char* name;
        const char* warning;
    };
    // The steps keep bare pointers into this string, so it has to outlive them.
    const std::string overwrite = "Datei existiert bereits - nochmal auf \"Speichern\" klicken zum Überschreiben.";
    // The order matters. Only the path warned about last may be overwritten: auch.txt replaces
    // da.txt as that path, so the fifth step warns about da.txt again instead of accepting it. The
    // same name twice in a row would close the dialog.
    const Step steps[] = {
        {"", "Bitte einen Dateinamen eingeben."},
        {"ordner", "Das ist ein Ordner, kein Dateiname."},
        {"da.txt", overwrite.c_str()},
        {"auch.txt", overwrite.c_str()},  // another existing file warns again
        {"da.txt", overwrite.c_str()},
    };
    for (const Step& s : steps) {
        accept(d, s.name);
        EXPECT_EQ(d->getWarningText(), s.warning) << s.name;
        EXPECT_EQ(app->dialogResult, -1) << s.name;
    }
    // Away and back: the warning for that path still stands.
    ASSERT_TRUE(d->navigateTo(tree + "/anderswo"));
    ASSERT_TRUE(d->navigateTo(tree));
    accept(d, "da.txt");
    EXPECT_EQ(app->dialogResult, ModalResult::OK);
    EXPECT_EQ(app->selectedPath, tree + "/da.txt");
}

TEST_F(FileDialogTest, SaveNewNameAndDefaultName) {
    dir("unter");
    GuiSaveFileDialog* d = track(OpenSaveDialog(app.get(), tree, {".id"}, "schlüssel.id"));
    EXPECT_EQ(d->getFilenameText(), "schlüssel.id");
    // No such file exists yet, so a single Return accepts the proposed name.
    key(d, SDLK_RETURN);
    EXPECT_EQ(app->dialogResult, ModalResult::OK);
    EXPECT_EQ(app->selectedPath, tree + "/schlüssel.id");

    d = track(OpenSaveDialog(app.get(), tree, {}, "neu.txt"));
    ASSERT_TRUE(d->navigateTo(tree + "/unter"));
    // A failed navigation leaves the field as it was.
    d->nameField->setText("bleibt");
    // A refused move changes the warning only; both the folder and the typed name stay.
    EXPECT_FALSE(d->navigateTo(tree + "/fehlt"));
    EXPECT_EQ(d->getFilenameText(), "bleibt");
    EXPECT_EQ(d->getWarningText(), "Verzeichnis nicht gefunden: " + tree + "/fehlt");
    EXPECT_EQ(d->currentDir, tree + "/unter");
    accept(d, "../x");
    EXPECT_EQ(app->dialogResult, ModalResult::OK);
    EXPECT_EQ(app->selectedPath, tree + "/unter/../x");  // as typed, not normalised
}

// A name proposed or typed for saving stays through every way into another
// folder, and is saved there; the open dialog's name belongs to the folder
// it was chosen in and goes with it.
TEST_F(FileDialogTest, SaveKeepsTheNameAcrossFolders) {
    dir("unter/tief");
    fs::create_directories(tree + "/.media/USB");
    GuiSaveFileDialog* d = track(OpenSaveDialog(app.get(), tree + "/unter", {}, "bericht.kbd"));
    // The index in places is also the row in placesList, and the presses below rely on that.
    const int usb = GuiFilePlaceOf(d->places, tree + "/.media/USB");
    ASSERT_GE(usb, 0);
    // Each move starts where the one before ended, so they cannot be reordered: unter, unter/tief,
    // back to unter, up to the tree, then USB twice. In unter row 0 is the parent and row 1 is
    // tief. The lambdas read widget positions only when they run.
    const struct {
        const char* how;
        std::function<void()> go;
        std::string folder;
    } moves[] = {
        {"double click on a folder", [&] { clickRow(d, 1, true); }, tree + "/unter/tief"},
        {"double click on the parent row", [&] { clickRow(d, 0, true); }, tree + "/unter"},
        {"a segment of the path bar",
         [&] {
             // Called so that the segment positions read next belong to the path now shown.
             d->pathBar->layOut();
             // The last segment is the folder shown, so the one before it is its parent.
             const auto& parent = d->pathBar->segments[d->pathBar->segments.size() - 2];
             // A segment's x counts from the bar's left edge, and 13 is half of the bar's height
             // of 26.
             press(d, d->pathBar->x + parent.x + 3, d->pathBar->y + 13);
         },
         tree},
        {"a place", [&] { press(d, d->placesList->x + 20, d->placesList->y + usb * d->placesList->rowHeight + 5); },
         tree + "/.media/USB"},
        {"the place of the folder shown",
         [&] { press(d, d->placesList->x + 20, d->placesList->y + usb * d->placesList->rowHeight + 5); },
         tree + "/.media/USB"},
    };
    for (const auto& move : moves) {
        SCOPED_TRACE(move.how);
        move.go();
        EXPECT_EQ(d->currentDir, move.folder);
        EXPECT_EQ(d->getFilenameText(), "bericht.kbd");
        EXPECT_EQ(d->getWarningText(), "");
    }
    // The USB folder holds no file of that name, so no overwrite warning comes in between.
    key(d, SDLK_RETURN);
    EXPECT_EQ(app->dialogResult, ModalResult::OK);
    EXPECT_EQ(app->selectedPath, tree + "/.media/USB/bericht.kbd");

    GuiOpenFileDialog* o = track(OpenOpenDialog(app.get(), tree + "/unter", {}));
    o->nameField->setText("bericht.kbd");
    clickRow(o, 1, true);
    EXPECT_EQ(o->currentDir, tree + "/unter/tief");
    EXPECT_EQ(o->getFilenameText(), "");
    key(o, SDLK_ESCAPE);
}

TEST_F(FileDialogTest, OpenRefusalsFoldersAndAbsoluteNames) {
    dir("sub");
    file("sub/drin.txt");
    file("da.txt");
    GuiOpenFileDialog* d = track(OpenOpenDialog(app.get(), tree, {}));
    accept(d, "");
    EXPECT_EQ(d->getWarningText(), "Bitte eine Datei auswählen.");
    accept(d, "fehlt.txt");
    EXPECT_EQ(d->getWarningText(), "Datei nicht gefunden.");
    // The open dialog enters a folder typed as a name and clears the field, where the save dialog
    // refuses it with a warning.
    accept(d, "sub");
    EXPECT_EQ(d->currentDir, tree + "/sub");
    EXPECT_EQ(d->getFilenameText(), "");
    EXPECT_EQ(d->getWarningText(), "");
    EXPECT_EQ(app->dialogResult, -1);
    // An absolute name is not joined to the current folder. The answer then lies outside
    // currentDir, so an owner has to use selectedPath and not put the path together itself.
    accept(d, tree + "/da.txt");
    EXPECT_EQ(app->dialogResult, ModalResult::OK);
    EXPECT_EQ(app->selectedPath, tree + "/da.txt");
    EXPECT_EQ(app->currentDir, tree + "/sub");
}

TEST_F(FileDialogTest, PathBarAnswersWhetherTheDialogMoved) {
    dir("a/b");
    GuiOpenFileDialog* d = track(OpenOpenDialog(app.get(), tree + "/a/b", {}));
    // The bar's return value tells whether the dialog really moved; after a refusal the bar goes
    // on showing the old path.
    EXPECT_FALSE(d->pathBar->setValueText(tree + "/fehlt"));
    EXPECT_EQ(d->getWarningText(), "Verzeichnis nicht gefunden: " + tree + "/fehlt");
    EXPECT_EQ(d->pathBar->path, tree + "/a/b");
    EXPECT_TRUE(d->pathBar->setValueText(tree + "/a"));
    EXPECT_EQ(d->currentDir, tree + "/a");
    EXPECT_EQ(d->pathBar->path, tree + "/a");
    // A click on a segment goes there too.
    d->pathBar->layOut();
    const auto& segments = d->pathBar->segments;
    // The size is unsigned, so with fewer than two segments the subtraction below would wrap
    // around.
    ASSERT_GE(segments.size(), 2u);
    const auto& parent = segments[segments.size() - 2];
    press(d, d->pathBar->x + parent.x + 3, d->pathBar->y + 13);
    EXPECT_EQ(d->currentDir, tree);
    key(d, SDLK_ESCAPE);
}

TEST_F(FileDialogTest, MissingStartFolder) {
    GuiOpenFileDialog* d = track(OpenOpenDialog(app.get(), tree + "/fehlt", {}));
    // A missing start folder does not keep the dialog from opening. It comes up with empty list
    // and bar and no place selected, and its warning differs from the one a failed navigation
    // gives.
    EXPECT_EQ(d->getWarningText(), "Verzeichnis kann nicht gelesen werden: " + tree + "/fehlt");
    EXPECT_TRUE(d->fileList->items.empty());
    EXPECT_TRUE(d->pathBar->path.empty());
    EXPECT_EQ(d->placesList->selectedIndex, -1);
    // A place recovers.
    const int fsRow = GuiFilePlaceOf(d->places, "/");
    ASSERT_GE(fsRow, 0);
    press(d, d->placesList->x + 20, d->placesList->y + fsRow * d->placesList->rowHeight + 5);
    EXPECT_EQ(d->currentDir, "/");
    EXPECT_EQ(d->placesList->selectedIndex, fsRow);
    EXPECT_EQ(d->getWarningText(), "");
    key(d, SDLK_ESCAPE);
}

TEST_F(FileDialogTest, UnreadableFolderKeepsBarAndPlaces) {
    // Permissions do not stop root from reading, so the refusal could not be provoked.
    if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
    dir("zu");
    fs::permissions(tree + "/zu", fs::perms::none);
    GuiOpenFileDialog* d = track(OpenOpenDialog(app.get(), tree, {}));
    // The folder exists, so the move counts as done and currentDir changes, although the listing
    // fails. The path bar stays at the last folder that could be read.
    EXPECT_TRUE(d->navigateTo(tree + "/zu"));
    EXPECT_EQ(d->currentDir, tree + "/zu");
    EXPECT_EQ(d->getWarningText(), "Verzeichnis kann nicht gelesen werden: " + tree + "/zu");
    EXPECT_TRUE(d->fileList->items.empty());
    EXPECT_EQ(d->pathBar->path, tree);
    // Gives the rights back so that TearDown can read and remove the folder.
    fs::permissions(tree + "/zu", fs::perms::owner_all);
    key(d, SDLK_ESCAPE);
}

TEST_F(FileDialogTest, MouseOnRowsAndPlaces) {
    dir("sub");
    file("eins.txt");
    file("zwei.txt");
    fs::create_directories(tree + "/.media/USB");
    GuiSaveFileDialog* d = track(OpenSaveDialog(app.get(), tree, {}, ""));
    // An ASSERT, because the clicks below address rows by number: 2 is eins.txt and 3 is zwei.txt.
    ASSERT_EQ(rows(d), (std::vector<std::string>{"[..]", "[sub]", "eins.txt", "zwei.txt"}));
    clickRow(d, 2);
    EXPECT_EQ(d->getFilenameText(), "eins.txt");
    clickRow(d, 3, false, SDL_BUTTON_RIGHT);
    EXPECT_EQ(d->getFilenameText(), "zwei.txt");
    // A double click whose presses hit different rows is a single click.
    clickRow(d, 2);
    // The count of 2 alone must not accept: the press before it hit row 2, this one hits row 3, so
    // it only picks zwei.txt.
    press(d, d->fileList->x + 30, d->fileList->y + 3 * d->fileList->rowHeight + 5, SDL_BUTTON_LEFT, 2);
    EXPECT_EQ(d->getFilenameText(), "zwei.txt");
    EXPECT_EQ(d->getWarningText(), "");
    // Double click on an existing file: the overwrite warning, then it accepts.
    clickRow(d, 2, true);
    // Compares the first 24 bytes, the final blank included.
    EXPECT_EQ(d->getWarningText().substr(0, 24), "Datei existiert bereits ");
    EXPECT_EQ(app->dialogResult, -1);
    // A third press in the same run confirms again. As the warning for eins.txt still stands, this
    // one accepts the file.
    press(d, d->fileList->x + 30, d->fileList->y + 2 * d->fileList->rowHeight + 5, SDL_BUTTON_LEFT, 3);
    EXPECT_EQ(app->dialogResult, ModalResult::OK);
    EXPECT_EQ(app->selectedPath, tree + "/eins.txt");

    GuiOpenFileDialog* o = track(OpenOpenDialog(app.get(), tree, {}));
    clickRow(o, 1, true);
    EXPECT_EQ(o->currentDir, tree + "/sub");
    clickRow(o, 0, true);
    EXPECT_EQ(o->currentDir, tree);
    // Places: the left button navigates and the containing place is selected.
    int usb = -1;
    for (size_t i = 0; i < o->places.size(); ++i)
        if (o->places[i].label == "USB") usb = static_cast<int>(i);
    ASSERT_GE(usb, 0);
    const int py = o->placesList->y + usb * o->placesList->rowHeight + 5;
    // On places the right button does nothing, unlike on file rows, where it picks the name.
    press(o, o->placesList->x + 20, py, SDL_BUTTON_RIGHT);
    EXPECT_EQ(o->currentDir, tree);
    press(o, o->placesList->x + 20, py);
    EXPECT_EQ(o->currentDir, tree + "/.media/USB");
    EXPECT_EQ(o->placesList->selectedIndex, usb);
    o->nameField->setText("x");
    // Going to the folder already shown still clears the open dialog's name.
    o->navigateTo(tree + "/.media/USB");
    EXPECT_EQ(o->getFilenameText(), "");
    key(o, SDLK_ESCAPE);
    EXPECT_EQ(app->dialogResult, ModalResult::Cancel);
}

// What a screenplay does: values set through the widgets' names, a click on
// "ok", the closing command awaited.
TEST_F(FileDialogTest, JourneyByWidgetNames) {
    dir("ziel");
    GuiSaveFileDialog* d = track(OpenSaveDialog(app.get(), tree, {}, ""));
    // Folder first, then name: this order suits both dialogs, since the open dialog drops its name
    // on every move.
    ASSERT_TRUE(d->findByName("path")->setValueText(tree + "/ziel"));
    ASSERT_TRUE(d->findByName("filename")->setValueText("bericht.kbd"));
    GuiObject* ok = d->findByName("ok");
    press(d, ok->x + 20, ok->y + 10);
    EXPECT_EQ(app->dialogResult, ModalResult::OK);
    EXPECT_EQ(app->selectedPath, tree + "/ziel/bericht.kbd");
    EXPECT_EQ(app->currentDir, tree + "/ziel");

    GuiOpenFileDialog* o = track(OpenOpenDialog(app.get(), tree, {}));
    // The failure comes back as the return value, so whoever sets the value by name can notice it.
    EXPECT_FALSE(o->findByName("path")->setValueText(tree + "/fehlt"));
    key(o, SDLK_ESCAPE);
    EXPECT_EQ(app->dialogResult, ModalResult::Cancel);
}

TEST_F(FileDialogTest, RelativeStartFolderShownCanonical) {
    dir("rel/innen");
    const std::string cwd = fs::current_path().string();
    // The current folder belongs to the whole process, so it is changed only while the dialog
    // opens. The checks run after it is set back, which shows that the dialog keeps an absolute
    // path.
    fs::current_path(tree);
    GuiOpenFileDialog* d = track(OpenOpenDialog(app.get(), "rel/./innen/", {}));
    fs::current_path(cwd);
    EXPECT_EQ(d->currentDir, tree + "/rel/innen");
    EXPECT_EQ(d->pathBar->path, tree + "/rel/innen");
    key(d, SDLK_ESCAPE);
}

TEST_F(FileDialogTest, Screenshot) {
    dir("Bilder");
    dir("Projekte");
    for (const char* f : {"Änderungen – Übersicht.txt", "notizen.kbd", "Zeichnung.png"}) file(f);
    GuiSaveFileDialog* d = track(OpenSaveDialog(app.get(), tree, {}, "neu.kbd"));
    accept(d, "notizen.kbd");
    // Row 3 is the first file, after the parent row and the two folders.
    clickRow(d, 3);
    SDL_Renderer* r = d->owner->renderer;
    // Draws once more so that the picture shows the state after the click; the size below must
    // match the opener's default.
    d->render(r);
    EXPECT_TRUE(SaveScreenshot(r, 640, 460, "controls_file_dialog"));
    key(d, SDLK_ESCAPE);
}

}  // namespace
