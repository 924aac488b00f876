// The folder choice dialog.
#include "dialogs/folder_choice_dialog.h"

#include <set>
#include <unordered_map>

#include "controls/tree_list.h"
#include "dialogs/dialog_frame.h"

FolderDialog::FolderDialog(AppWindow* window_, int id_, int x_, int y_, int w_, int h_, SDL_Color bg_,
                           const std::string& prompt, const std::vector<KbFolder>& folders)
    : GuiDialog(window_, id_, x_, y_, w_, h_, bg_) {
    AddDialogLabel(this, 12, 12, w_ - 24, 20, prompt);
    folderTree = AddDialogTreeList(this, "folders", 12, 40, w_ - 24, h_ - 93);
    folderTree->addColumn("Ordner", w_ - 44);
    addChildren(folders);
    if (folderTree->itemCount() > 0) folderTree->setSelectedIndex(0, false);
    AddOkCancelButtons(this, w_, h_);
}

// Depth first from the top level: a folder's subtree is complete before its
// next sibling, children in the order of the list. Folder data comes from
// replicas and may be inconsistent, so each uuid is expanded at most once
// (the top level's "" included): a folder with an empty uuid, two folders
// sharing a uuid, or a cycle cannot make the walk go on for ever. Folders
// that are never reached from the top level get no item.
void FolderDialog::addChildren(const std::vector<KbFolder>& folders) {
    std::unordered_map<std::string, std::vector<size_t>> childrenOf;
    for (size_t i = 0; i < folders.size(); ++i) childrenOf[folders[i].parent].push_back(i);
    static const std::vector<size_t> none;
    auto kids = [&](const std::string& uuid) -> const std::vector<size_t>& {
        auto found = childrenOf.find(uuid);
        return found == childrenOf.end() ? none : found->second;
    };
    struct Level {
        const std::vector<size_t>* folders;
        size_t next;
        int parentIndex;
    };
    std::set<std::string> expanded{""};
    std::vector<Level> stack{{&kids(""), 0, -1}};
    int nextId = 1;
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next >= level.folders->size()) {
            stack.pop_back();
            continue;
        }
        const KbFolder& folder = folders[(*level.folders)[level.next++]];
        const int itemId = nextId++;
        itemFolders[itemId] = folder.uuid;
        const int index = folderTree->addItem(level.parentIndex, itemId, {folder.name});
        if (expanded.insert(folder.uuid).second) stack.push_back({&kids(folder.uuid), 0, index});
    }
}

std::string FolderDialog::selectedFolder() const {
    if (!folderTree->getSelectedItem()) return "";
    auto found = itemFolders.find(folderTree->getSelectedId());
    return found == itemFolders.end() ? std::string() : found->second;
}

void FolderDialog::focusTree() { setFocus(folderTree); }

void FolderDialog::onAccept() {
    if (selectedFolder().empty()) return;
    close(ModalResult::OK);
}

FolderDialog* ChooseFolder(const std::string& title, const std::string& prompt, const std::vector<KbFolder>& folders) {
    const int w = FolderDialog::defaultWidth(), h = FolderDialog::defaultHeight();
    FolderDialog* dialog = OpenAppDialog<FolderDialog>(title, w, h, [&](AppWindow* window) {
        return new FolderDialog(window, -1, 0, 0, w, h, DialogBackground, prompt, folders);
    });
    if (dialog) dialog->focusTree();
    return dialog;
}
