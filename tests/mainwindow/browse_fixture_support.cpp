// The browsing fixture: import, store changes, a window opened on it.
#include "tests/mainwindow/browse_fixture_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "controls/tree_list.h"
#include "gui/demo_runner.h"
#include "replication/import_manifest.h"
#include "tests/mainwindow/main_window_test_access.h"

using A = MainWindowTestAccess;

// Builds a knowledge base file for the browsing tests and opens main windows on it, one kind for
// tests and one that plays a screenplay. MakeBrowseKnowledgeBase has to come first, as it fills
// the folder, path and identity that both kinds take from the fixture. It changes the store
// through its own connection, which is closed again when it returns. The helpers in between read
// or set the list and navigation of an open window. Documents go by number: 3 becomes
// b0000000-0000-4000-8000-000000000003.
std::string BrowseUuid(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "b0000000-0000-4000-8000-%012d", n);
    return text;
}

// The fixture is filled step by step, so after a false its folder and path may be set without a
// usable file behind them.
bool MakeBrowseKnowledgeBase(const std::string& folderName, BrowseFixture& out) {
    std::string err;
    out.folder = FreshFolder(folderName);
    out.kbPath = out.folder + "/stoebern.kb";
    if (!Identity::create("Prüferin", out.identity, err)) {
        ADD_FAILURE() << err;
        return false;
    }
    KbImportResult result;
    // Found through the compiled-in source directory, so it does not depend on where the test is
    // started.
    std::string manifest = std::string(TAVRI_SOURCE_DIR) + "/tests/mainwindow/fixtures/browse/manifest.json";
    if (!KbImportManifest(manifest, out.kbPath, out.identity, result, err, nullptr)) {
        ADD_FAILURE() << err;
        return false;
    }
    std::unique_ptr<KnowledgeBase> kb = KnowledgeBase::open(out.kbPath, out.identity, err);
    if (!kb) {
        ADD_FAILURE() << err;
        return false;
    }
    KbdDocument document;
    KbDocumentInfo info;
    std::string revision;
    // Deleting takes a revision, not a uuid, hence the load before it. From here on each store
    // call runs only while ok holds, so err keeps the message of the call that failed.
    bool ok = kb->loadDocument(BrowseUuid(3), document, info, err) && kb->deleteDocument(info.revision, err);
    // Sealed for the own identity, then a second head from the same base.
    ok = ok && kb->loadDocument(BrowseUuid(10), document, info, err);
    // Both saves below name this revision as their base. Had the second named the revision the
    // first one returned, it would simply follow it and there would be no conflict.
    std::string base = info.revision;
    document.recipients = {out.identity.identity};
    ok = ok && kb->saveDocument(base, document, revision, err);
    // Makes the second head differ from the first; the recipients stay, so it is sealed as well.
    document.body.clear();
    ok = ok && kb->saveDocument(base, document, revision, err);
    ok = ok && kb->markRead({BrowseUuid(1), BrowseUuid(4), BrowseUuid(5), BrowseUuid(6), BrowseUuid(7), BrowseUuid(8)},
                            true, err);
    // The unread marks are set outright too, so they do not rest on what the import and the saves
    // left.
    ok = ok && kb->markRead({BrowseUuid(2), BrowseUuid(9), BrowseUuid(10)}, false, err);
    ok = ok && kb->setFavorite(BrowseUuid(1), true, err);
    if (!ok) ADD_FAILURE() << err;
    return ok;
}

std::unique_ptr<RecordingMainWindow> OpenBrowseWindow(const BrowseFixture& fixture) {
    auto window = std::make_unique<RecordingMainWindow>();
    // Settings and identity have to be in place before the file is opened, since the window opens
    // it with them.
    window->useSettings(fixture.folder + "/tavri.ini");
    A::identity(*window) = fixture.identity;
    A::markReadDelay(*window) = 0;
    EXPECT_TRUE(A::files(*window).openKnowledgeBase(fixture.kbPath));
    return window;
}

std::vector<std::string> ShownTitles(MainWindow& window) {
    std::vector<std::string> out;
    const GuiTreeListCtrl* list = A::documentList(window);
    for (int row = 0; row < list->visibleRowCount(); ++row) {
        // Rows and items are numbered apart, so each row is first mapped to its item.
        const GuiTreeListCtrl::Item* item = list->getItem(list->getItemIndexAtRow(row));
        out.push_back(std::string(2 * static_cast<size_t>(item->depth), ' ') + item->cells[0]);
    }
    return out;
}

std::string NavigationText(MainWindow& window, int itemId) {
    const GuiTreeListCtrl* tree = A::navigationTree(window);
    for (int i = 0; i < tree->itemCount(); ++i)
        if (tree->getItem(i)->id == itemId) return tree->getDisplayText(i, 0);
    return "";
}

void ChooseNavigationItem(MainWindow& window, int itemId) {
    GuiTreeListCtrl* tree = A::navigationTree(window);
    for (int i = 0; i < tree->itemCount(); ++i)
        if (tree->getItem(i)->id == itemId) tree->setSelectedIndex(i, false);
    // The selection alone is not relied on to change the view, so it is brought in step by hand.
    // An unknown id leaves the selection as it was.
    A::syncView(window);
}

void SelectDocument(MainWindow& window, const std::string& uuid) {
    A::list(window).selectRow(A::list(window).idOf(uuid));
}

std::string BrowseFolderUuid(MainWindow& window, const std::string& path) {
    // The whole path is compared, so a folder 2024 under another parent is not mistaken for
    // Projekte/2024.
    for (const KbFolder& f : A::navigation(window).folders())
        if (A::navigation(window).folderPath(f.uuid) == path) return f.uuid;
    return "";
}

namespace {

class PlayedMainWindow : public MainWindow {
public:
    // Called for the frames of other windows too, hence the comparison with MainAppWindow. The
    // base goes first, so the callback sees a finished frame.
    void onFrame(AppWindow* window) override {
        MainWindow::onFrame(window);
        if (player && window == MainAppWindow && eachFrame) eachFrame(*player);
        // No user is there to take over an interrupted run.
        if (player && window == MainAppWindow && player->state == GuiDemoRunner::State::Interrupted) shutdown();
    }
    void (*eachFrame)(const GuiDemoRunner& player) = nullptr;
};

}  // namespace

// A missing argument, a failed fixture and a screenplay that does not load all return 3, the same
// number as a player that failed.
int PlayScreenplayOnFixture(int argc, char** argv, BrowseFixture& fixture,
                            bool (*make)(const std::string& folderName, BrowseFixture& out),
                            const std::string& folderName, void (*eachFrame)(const GuiDemoRunner& player)) {
    if (argc < 2) {
        SDL_Log("Aufruf: %s DATEI.demo", argc > 0 ? argv[0] : "runner");
        return 3;
    }
    GuiTestEnvironment(true);
    if (!make(folderName, fixture)) return 3;
    auto window = std::make_unique<PlayedMainWindow>();
    window->eachFrame = eachFrame;
    window->useSettings(fixture.folder + "/tavri.ini");
    A::identity(*window) = fixture.identity;
    if (!A::files(*window).openKnowledgeBase(fixture.kbPath)) return 3;
    // Nothing a screenplay opens reaches the desktop; file dialogs start in the fixture's folder.
    window->playScreenplay(fixture.folder);
    auto player = std::make_unique<GuiDemoRunner>(window.get());
    if (!player->load(argv[1])) {
        SDL_Log("%s", player->errorText.c_str());
        return 3;
    }
    // The window only borrows the player, and gets it once the screenplay has loaded.
    window->player = player.get();
    window->run();
    // Taken down by hand, in this order: the state is read, the fonts go while the window still
    // exists, and the window lets go of the player before it is destroyed. Left to the end of the
    // scope, the player, declared later, would go first and leave the window a dangling pointer.
    const int state = static_cast<int>(player->state);
    player->releaseFonts();
    window->player = nullptr;
    window.reset();
    return state;
}
