// The folder choice: one folder of the knowledge base, picked from a tree
// built from the store's flat folder list.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "gui/window.h"
#include "store/kb_types.h"

class GuiTreeListCtrl;

class FolderDialog : public GuiDialog {
public:
    FolderDialog(AppWindow* window, int id, int x, int y, int w, int h, SDL_Color bg, const std::string& prompt,
                 const std::vector<KbFolder>& folders);
    ~FolderDialog() override = default;

    static int defaultWidth() { return 360; }
    static int defaultHeight() { return 380; }

    GuiTreeListCtrl* folderTree = nullptr;
    std::map<int, std::string> itemFolders;  // tree item id -> folder uuid

    // The selected folder's uuid, "" when none.
    std::string selectedFolder() const;
    void focusTree();

    const char* className() const override { return "FolderDialog"; }
    void onAccept() override;

private:
    void addChildren(const std::vector<KbFolder>& folders);
};

FolderDialog* ChooseFolder(const std::string& title, const std::string& prompt, const std::vector<KbFolder>& folders);
