// Folders in the navigation on the organising fixture: made, renamed and
// deleted through their questions, moved by dragging with the drop
// highlight, and list rows dragged onto a folder.
#include <SDL.h>

#include <tuple>

#include "controls/input_box.h"
#include "controls/label.h"
#include "controls/tree_list.h"
#include "tests/mainwindow/main_window_test_access.h"
#include "tests/mainwindow/organise_fixture_support.h"
#include "tests/store/kb_test_access.h"

using A = MainWindowTestAccess;

namespace {

class OrganiseFoldersTest : public OrganiseTestBase {
protected:
    OrganiseFoldersTest() : OrganiseTestBase("organise_folders") {}

    // The middle of a row of a tree list in window coordinates.
    static SDL_Point pointOf(const GuiTreeListCtrl* tree, int index) {
        return {tree->x + 40,
                tree->y + tree->headerHeight() + tree->rowOfItem(index) * tree->rowHeight + tree->rowHeight / 2};
    }
    // A left press at `from`, a motion past the threshold, then `to`.
    void dragTo(SDL_Point from, SDL_Point to) {
        const unsigned int id = window->mainId();
        window->send(MouseButton(id, SDL_MOUSEBUTTONDOWN, from.x, from.y));
        SDL_Event held = MouseMotion(id, from.x + 8, from.y + 8);
        held.motion.state = SDL_BUTTON_LMASK;
        window->send(held);
        held = MouseMotion(id, to.x, to.y);
        held.motion.state = SDL_BUTTON_LMASK;
        window->send(held);
    }
    void release(SDL_Point at) {
        window->send(MouseButton(window->mainId(), SDL_MOUSEBUTTONUP, at.x, at.y));
        window->drain();
    }
    GuiTreeListCtrl* tree() { return A::navigationTree(*window); }
    std::string shownPath() { return A::navigation(*window).folderPath(A::navigation(*window).shownFolder()); }
};

TEST_F(OrganiseFoldersTest, NewFoldersAreAskedForMadeAndSelected) {
    command(CmdNewFolder);
    EXPECT_EQ(pendingTitle(), "Neuer Ordner: Name des Ordners:");
    ASSERT_TRUE(answerInput("Archiv"));
    EXPECT_TRUE(log.has("Ordner angelegt: Archiv"));
    EXPECT_EQ(shownPath(), "Archiv");

    // A subfolder of the folder the context menu was opened on.
    A::folderInQuestion(*window) = fixture.alt;
    command(CmdNewSubfolder);
    EXPECT_EQ(pendingTitle(), "Neuer Unterordner: Name des Unterordners in \"Projekte/Alt\":");
    ASSERT_TRUE(answerInput("Neu"));
    EXPECT_EQ(shownPath(), "Projekte/Alt/Neu");

    // A name a sibling has, in other letters' case: the store's reason in the box.
    command(CmdNewFolder);
    ASSERT_TRUE(answerInput("archiv"));
    EXPECT_EQ(log.starting("Ordner nicht angelegt: ").size(), 1u);
    EXPECT_TRUE(driver->dismiss());
    command(CmdNewFolder);
    ASSERT_TRUE(driver->answer(ModalResult::Cancel));
    EXPECT_EQ(log.starting("Ordner angelegt: ").size(), 2u);
}

TEST_F(OrganiseFoldersTest, F2RenamesTheFolderAndOpenWindowsFollow) {
    DocumentWindows::OpenDocument* doc = driver->openStored(fixture.oldOne);
    ASSERT_NE(doc, nullptr);
    EXPECT_NE(doc->infoLabel->text.find(" · Ordner: Projekte/Alt"), std::string::npos) << doc->infoLabel->text;
    tree()->setSelectedIndex(folderRow(fixture.alt), false);
    MainAppWindow->root->setFocus(tree());
    driver->key(MainAppWindow, SDLK_F2);
    EXPECT_EQ(pendingTitle(), "Ordner umbenennen: Neuer Name:");
    EXPECT_EQ(dynamic_cast<GuiInputDialog*>(A::pendingDialog(*window))->getValue(), "Alt");
    ASSERT_TRUE(answerInput("Älter"));
    EXPECT_TRUE(log.has("Ordner umbenannt: Projekte/Älter"));
    EXPECT_NE(doc->infoLabel->text.find(" · Ordner: Projekte/Älter"), std::string::npos) << doc->infoLabel->text;
}

TEST_F(OrganiseFoldersTest, DeleteAsksWithWhatTheFolderHoldsUnlessItIsEmpty) {
    std::string err;
    // Filed twice below the folder: counted once.
    ASSERT_TRUE(kb().addToFolder(fixture.leer, fixture.oldOne, err)) << err;
    A::refreshList(*window);
    tree()->setSelectedIndex(folderRow(fixture.alt), false);
    MainAppWindow->root->setFocus(tree());
    driver->key(MainAppWindow, SDLK_DELETE);
    EXPECT_EQ(pendingTitle(),
              "Ordner löschen: Ordner \"Projekte/Alt\" löschen?\n\nDarin: 2 Dokumente, 1 Unterordner.\n"
              "Die Dokumente bleiben erhalten.");
    ASSERT_TRUE(driver->answer(ModalResult::No));
    EXPECT_GE(folderRow(fixture.alt), 0);

    // Only an empty subfolder inside: still asked.
    ASSERT_TRUE(kb().removeFromFolder(fixture.alt, fixture.oldOne, err)) << err;
    ASSERT_TRUE(kb().removeFromFolder(fixture.alt, fixture.oldTwo, err)) << err;
    ASSERT_TRUE(kb().removeFromFolder(fixture.leer, fixture.oldOne, err)) << err;
    A::refreshList(*window);
    A::organiser(*window).askDeleteFolder(fixture.alt);
    EXPECT_NE(pendingTitle().find("Darin: 0 Dokumente, 1 Unterordner."), std::string::npos) << pendingTitle();
    ASSERT_TRUE(driver->answer(ModalResult::Yes));
    EXPECT_TRUE(log.has("Ordner gelöscht: Projekte/Alt"));
    EXPECT_EQ(folderRow(fixture.leer), -1) << "its subfolders go with it";
    EXPECT_NE(A::list(*window).rowOf(fixture.oldOne), nullptr) << "the documents stay";

    // An empty folder goes unasked.
    A::organiser(*window).askDeleteFolder(fixture.privat);
    EXPECT_EQ(A::pendingDialog(*window), nullptr);
    EXPECT_TRUE(log.has("Ordner gelöscht: Privat"));
}

TEST_F(OrganiseFoldersTest, AFolderDropsOnlyWhereItWouldMove) {
    struct Case {
        const char* what;
        std::string folder;
        int row;
        bool accepted;
        std::string newParent;
    };
    const std::string projekte = fixture.projekte, alt = fixture.alt;
    const Case cases[] = {
        {"onto Privat", alt, folderRow(fixture.privat), true, fixture.privat},
        {"onto Ordner", alt, itemRow(NavItem::FoldersRoot), true, ""},
        {"onto its parent", alt, folderRow(projekte), false, ""},
        {"onto itself", alt, folderRow(alt), false, ""},
        {"onto its subfolder", projekte, folderRow(fixture.leer), false, ""},
        {"a top folder onto Ordner", projekte, itemRow(NavItem::FoldersRoot), false, ""},
        {"onto a view", alt, itemRow(NavItem::AllDocuments), false, ""},
        {"below the rows", alt, tree()->itemCount(), false, ""},
        {"no folder", "", folderRow(fixture.privat), false, ""},
    };
    for (const Case& c : cases) {
        std::string newParent = "unchanged";
        EXPECT_EQ(A::organiser(*window).folderDropTarget(c.folder, c.row, newParent), c.accepted) << c.what;
        if (c.accepted) {
            EXPECT_EQ(newParent, c.newParent) << c.what;
        }
    }
}

TEST_F(OrganiseFoldersTest, DraggingAFolderHighlightsOnlyTargetsAndMovesIt) {
    const SDL_Point alt = pointOf(tree(), folderRow(fixture.alt));
    // Onto its parent: no highlight, and the hint at the drop.
    dragTo(alt, pointOf(tree(), folderRow(fixture.projekte)));
    EXPECT_TRUE(MainAppWindow->root->dragging);
    EXPECT_EQ(tree()->dropTarget, -1);
    release(pointOf(tree(), folderRow(fixture.projekte)));
    EXPECT_EQ(driver->status(), "Ordner auf einen anderen Ordner oder auf \"Ordner\" ziehen");

    // Onto Privat: highlighted, then moved and selected.
    dragTo(alt, pointOf(tree(), folderRow(fixture.privat)));
    EXPECT_EQ(tree()->dropTarget, folderRow(fixture.privat));
    // The highlighted row is drawn in the drop colour, with the dragged folder's name at the pointer.
    GuiEngine::requestFrame();
    window->runPass();
    SaveScreenshot(MainAppWindow->renderer, MainAppWindow->w, MainAppWindow->h, "organise_folder_drag");
    const SDL_Point privat = pointOf(tree(), folderRow(fixture.privat));
    const SDL_Color drop = PixelAt(MainAppWindow->renderer, tree()->x + tree()->w - 12, privat.y);
    EXPECT_EQ(std::tuple(drop.r, drop.g, drop.b), std::tuple(uint8_t{204}, uint8_t{228}, uint8_t{255}));
    release(pointOf(tree(), folderRow(fixture.privat)));
    EXPECT_EQ(tree()->dropTarget, -1);
    EXPECT_EQ(driver->status(), "Ordner verschoben: Privat/Alt");
    EXPECT_EQ(shownPath(), "Privat/Alt");

    // A subfolder onto "Ordner" goes to the top level.
    dragTo(pointOf(tree(), folderRow(fixture.alt)), pointOf(tree(), itemRow(NavItem::FoldersRoot)));
    EXPECT_EQ(tree()->dropTarget, itemRow(NavItem::FoldersRoot));
    release(pointOf(tree(), itemRow(NavItem::FoldersRoot)));
    EXPECT_EQ(driver->status(), "Ordner verschoben: Alt");

    // A view item never starts a drag.
    dragTo(pointOf(tree(), itemRow(NavItem::Trash)), pointOf(tree(), folderRow(fixture.privat)));
    EXPECT_FALSE(MainAppWindow->root->dragging);
    release(pointOf(tree(), folderRow(fixture.privat)));
}

TEST_F(OrganiseFoldersTest, RowsDraggedOntoAFolderAreMovedOrWithCtrlAdded) {
    ChooseNavigationItem(*window, A::folderItems(*window)[fixture.alt]);
    GuiTreeListCtrl* list = A::documentList(*window);
    select({fixture.oldOne, fixture.oldTwo});
    const SDL_Point row =
        pointOf(list, static_cast<int>(A::rowPositions(*window).find(A::list(*window).idOf(fixture.oldOne))));

    // Over "Ordner" (no folder) nothing is highlighted; the drop says where documents go.
    dragTo(row, pointOf(tree(), itemRow(NavItem::FoldersRoot)));
    EXPECT_EQ(tree()->dropTarget, -1);
    release(pointOf(tree(), itemRow(NavItem::FoldersRoot)));
    EXPECT_EQ(driver->status(), "Dokumente auf einen Ordner ziehen, um sie dort abzulegen");

    // With Ctrl held at the drop they are added and stay in the folder shown.
    select({fixture.oldOne, fixture.oldTwo});
    dragTo(row, pointOf(tree(), folderRow(fixture.privat)));
    EXPECT_EQ(tree()->dropTarget, folderRow(fixture.privat));
    SDL_SetModState(KMOD_LCTRL);
    release(pointOf(tree(), folderRow(fixture.privat)));
    SDL_SetModState(KMOD_NONE);
    EXPECT_EQ(driver->status(), "2 Dokumente abgelegt in \"Privat\"");
    EXPECT_EQ(kb().foldersOf(fixture.oldOne).size(), 2u);
    EXPECT_EQ(ShownTitles(*window), (std::vector<std::string>{"Altlast eins", "Altlast zwei"}));

    // Without, they are moved.
    select({fixture.oldOne, fixture.oldTwo});
    dragTo(row, pointOf(tree(), folderRow(fixture.projekte)));
    release(pointOf(tree(), folderRow(fixture.projekte)));
    EXPECT_EQ(driver->status(), "2 Dokumente verschoben nach \"Projekte\"");
    EXPECT_TRUE(log.has("Verschoben in Ordner Projekte: Altlast zwei"));
    EXPECT_EQ(ShownTitles(*window), std::vector<std::string>{});
    EXPECT_EQ(kb().foldersOf(fixture.oldTwo).size(), 2u) << "in Privat and Projekte";
}

// Rows the move cannot take out of the shown folder are in both folders:
// the status says filed, not moved.
TEST_F(OrganiseFoldersTest, RowsThatCannotLeaveTheShownFolderAreSaidFiled) {
    ChooseNavigationItem(*window, A::folderItems(*window)[fixture.alt]);
    KnowledgeBaseTestAccess::exec(kb(),
                                  "CREATE TEMP TRIGGER refuse_removals BEFORE DELETE ON folder_documents"
                                  " BEGIN SELECT RAISE(ABORT, 'Platte voll'); END");
    GuiTreeListCtrl* list = A::documentList(*window);
    select({fixture.oldOne, fixture.oldTwo});
    const SDL_Point row =
        pointOf(list, static_cast<int>(A::rowPositions(*window).find(A::list(*window).idOf(fixture.oldOne))));
    dragTo(row, pointOf(tree(), folderRow(fixture.privat)));
    release(pointOf(tree(), folderRow(fixture.privat)));
    EXPECT_EQ(driver->status(), "2 Dokumente abgelegt in \"Privat\"");
    EXPECT_TRUE(driver->dismiss()) << "the box saying why";
    EXPECT_EQ(kb().foldersOf(fixture.oldOne).size(), 2u);
}

}  // namespace
