// The document menu's items for new documents with a form: one "Neu: " item
// per form (at most 16, command ids 576 to 591), then "Neu ohne Maske" and
// "Neu mit Maske ...", kept in step with the forms of the open knowledge base.
#include <algorithm>

#include "gui/menu.h"
#include "mainwindow/main_window.h"

namespace {

constexpr size_t kMaxFormItems = 16;

}  // namespace

void MainWindow::updateFormMenu() {
    if (!newFormMenu) return;
    std::vector<std::string> wanted;
    if (knowledgeBase)
        for (const KbForm& form : loadForms()) {
            if (wanted.size() == kMaxFormItems) break;
            wanted.push_back(form.name);
        }
    // The same names keep the same item objects: an open menu stays valid.
    if (wanted == formMenuNames) return;
    formMenuNames = wanted;

    std::vector<GuiMenuItem*>& items = newFormMenu->items;
    for (GuiMenuItem* item : formMenuItems) {
        items.erase(std::remove(items.begin(), items.end(), item), items.end());
        delete item;
    }
    formMenuItems.clear();
    if (!wanted.empty()) {
        for (size_t i = 0; i < wanted.size(); ++i) {
            auto* item = new GuiMenuItem(CmdNewWithForm + static_cast<int>(i), "Neu: " + wanted[i]);
            item->name = "document_new_form_" + wanted[i];
            formMenuItems.push_back(item);
        }
        auto* plain = new GuiMenuItem(CmdNewPlain, "Neu ohne Maske");
        plain->name = "document_new_plain";
        formMenuItems.push_back(plain);
        auto* choose = new GuiMenuItem(CmdNewChooseForm, "Neu mit Maske ...\tStrg+Umschalt+N");
        choose->name = "document_new_choose";
        formMenuItems.push_back(choose);
        items.insert(items.begin() + std::min<size_t>(1, items.size()), formMenuItems.begin(), formMenuItems.end());
    }
    newFormMenu->highlighted = -1;
    newFormMenu->invalidate();
}
