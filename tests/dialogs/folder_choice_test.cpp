// The folder choice: the tree built from the flat folder list (depth first,
// ids in the order of adding), broken folder data that must not make it
// loop, and OK only with a folder selected.
#include <gtest/gtest.h>

#include "controls/tree_list.h"
#include "dialogs/folder_choice_dialog.h"
#include "tests/dialogs/dialog_test_support.h"

namespace {

// Each item as "id:depth:name", in the order the items were added.
std::vector<std::string> Shape(const FolderDialog* dialog) {
    std::vector<std::string> out;
    const GuiTreeListCtrl* tree = dialog->folderTree;
    for (int i = 0; i < tree->itemCount(); ++i) {
        // Item ids start at 1 and follow the order of adding, and depth 0 is the top level. The
        // first top folder "A" thus reads "1:0:A".
        const GuiTreeListCtrl::Item* item = tree->getItem(i);
        out.push_back(std::to_string(item->id) + ":" + std::to_string(item->depth) + ":" + item->cells[0]);
    }
    return out;
}

TEST(FolderDialog, BuildsTheTree) {
    GuiTestEnvironment();
    DialogTestApp app(800, 600);
    // A folder is given as uuid, parent uuid and name; an empty parent puts it at the top level.
    // The last column maps item ids to uuids, which is how a selected item leads back to its
    // folder even when names are equal.
    const struct {
        const char* what;
        std::vector<KbFolder> folders;
        std::vector<std::string> shape;
        std::map<int, std::string> uuids;
    } cases[] = {
        {"two top folders, A with child C",
         {{"a", "", "A"}, {"b", "", "B"}, {"c", "a", "C"}},
         {"1:0:A", "2:1:C", "3:0:B"},
         {{1, "a"}, {2, "c"}, {3, "b"}}},
        {"child listed before its parent", {{"c", "a", "C"}, {"a", "", "A"}}, {"1:0:A", "2:1:C"}, {{1, "a"}, {2, "c"}}},
        {"two folders of the same name",
         {{"x1", "", "Post"}, {"x2", "", "Post"}},
         {"1:0:Post", "2:0:Post"},
         {{1, "x1"}, {2, "x2"}}},
        {"a parent that is not in the list", {{"a", "", "A"}, {"o", "missing", "O"}}, {"1:0:A"}, {{1, "a"}}},
        // Broken folder data: none of these may expand a uuid twice.
        {"empty uuid at the top level", {{"", "", "Leer"}, {"a", "", "A"}}, {"1:0:Leer", "2:0:A"}, {{1, ""}, {2, "a"}}},
        {"two folders sharing a uuid",
         {{"s", "", "S1"}, {"s", "", "S2"}, {"k", "s", "K"}},
         {"1:0:S1", "2:1:K", "3:0:S2"},
         {{1, "s"}, {2, "k"}, {3, "s"}}},
        {"a folder that is its own parent", {{"a", "", "A"}, {"self", "self", "Selbst"}}, {"1:0:A"}, {{1, "a"}}},
        {"a cycle below a top folder",
         {{"a", "", "A"}, {"b", "a", "B"}, {"a", "b", "A2"}},
         {"1:0:A", "2:1:B", "3:2:A2"},
         {{1, "a"}, {2, "b"}, {3, "a"}}},
    };
    // With a shared uuid, "K" goes below "S1", the first to be expanded, and "S2" stays without
    // children. A folder with an empty uuid would otherwise take all top folders, itself included,
    // as its children. In the cycle, "A2" repeats the uuid "a": it is shown below "B" but not
    // expanded, or "B" would come again without end.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FolderDialog* dialog = ChooseFolder("In Ordner ablegen", "Ordner für „Protokoll“:", c.folders);
        ASSERT_NE(dialog, nullptr);
        DialogDriver driver(app, dialog);
        // Folders that cannot be reached from the top level do not appear at all. This holds for
        // "O", whose parent is missing, and for "Selbst", which is its own parent.
        EXPECT_EQ(Shape(dialog), c.shape);
        EXPECT_EQ(dialog->itemFolders, c.uuids);
        EXPECT_EQ(dialog->folderTree->current, 0) << "the first item is selected";
        if (std::string(c.what).rfind("two top", 0) == 0) driver.screenshot("folder_choice_dialog");
        driver.key(SDLK_ESCAPE);
        EXPECT_TRUE(driver.endedWith(ModalResult::Cancel));
    }
}

TEST(FolderDialog, AcceptsOnlyWithAFolder) {
    GuiTestEnvironment();
    DialogTestApp app(800, 600);
    {
        // With no folders there is no selection, and selectedFolder() gives an empty string. Both
        // the button and Return must then leave the dialog open, which makes cancelling the way
        // out.
        FolderDialog* dialog = ChooseFolder("In Ordner ablegen", "Ordner für 3 Dokumente:", {});
        ASSERT_NE(dialog, nullptr);
        DialogDriver driver(app, dialog);
        EXPECT_EQ(dialog->folderTree->itemCount(), 0);
        EXPECT_EQ(dialog->selectedFolder(), "");
        driver.click("ok");
        driver.key(SDLK_RETURN);
        EXPECT_TRUE(driver.open());
        driver.click("cancel");
        EXPECT_TRUE(driver.endedWith(ModalResult::Cancel));
    }
    const std::vector<KbFolder> folders{{"a", "", "A"}, {"b", "", "B"}, {"c", "a", "C"}};
    // The row counts items in tree order, not in the order of the folder list. The child "C" comes
    // directly after "A", so row 1 is the folder "c" and row 2 is "b".
    const struct {
        const char* how;
        int row;  // -1: keep the first item
        const char* uuid;
    } cases[] = {{"ok", -1, "a"}, {"Return", 2, "b"}, {"ok", 1, "c"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.how) + " " + c.uuid);
        FolderDialog* dialog = ChooseFolder("In Ordner ablegen", "Ordner:", folders);
        ASSERT_NE(dialog, nullptr);
        DialogDriver driver(app, dialog);
        // The tree has the focus from the start, so Return reaches it without a click and still
        // accepts the dialog.
        EXPECT_EQ(dialog->focus, dialog->folderTree);
        if (c.row >= 0) {
            const SDL_Point p = RowCentre(dialog->folderTree, c.row);
            driver.clickAt(p.x, p.y);
        }
        // The folder is copied when the answer comes. It starts empty, which none of the expected
        // uuids is, so a missing callback would show up in the comparison.
        std::string chosen;
        app.onAnswer = [&] { chosen = dialog->selectedFolder(); };
        if (std::string(c.how) == "Return")
            driver.key(SDLK_RETURN);
        else
            driver.click("ok");
        EXPECT_TRUE(driver.endedWith(ModalResult::OK));
        EXPECT_EQ(chosen, c.uuid);
    }
}

// A long chain is walked without deep recursion.
TEST(FolderDialog, DeepChain) {
    GuiTestEnvironment();
    DialogTestApp app(800, 600);
    std::vector<KbFolder> folders;
    // Folder f0 is at the top level and each later one hangs below its predecessor, so the last
    // item lies 4999 levels deep. One call per level would use up that much stack.
    for (int i = 0; i < 5000; ++i)
        folders.push_back({"f" + std::to_string(i), i ? "f" + std::to_string(i - 1) : "", "F" + std::to_string(i)});
    FolderDialog* dialog = ChooseFolder("In Ordner ablegen", "Ordner:", folders);
    ASSERT_NE(dialog, nullptr);
    DialogDriver driver(app, dialog);
    // The full count also shows that no depth limit cuts the chain off.
    EXPECT_EQ(dialog->folderTree->itemCount(), 5000);
    driver.key(SDLK_ESCAPE);
    EXPECT_TRUE(driver.endedWith(ModalResult::Cancel));
}

}  // namespace
