// The document menu's items for new documents with a form: one "Neu: " item
// per form (at most 16, commands CmdNewWithForm to CmdNewWithFormLast), then
// "Neu ohne Maske" and "Neu mit Maske ...", kept in step with the forms of the
// open knowledge base.
#include <algorithm>

#include "gui/menu.h"
#include "mainwindow/design_catalogue.h"
#include "mainwindow/window_host.h"
#include "mainwindow/window_ids.h"

namespace {

constexpr size_t kMaxFormItems = CmdNewWithFormLast - CmdNewWithForm + 1;

}  // namespace

void DesignCatalogue::updateFormMenu() {
    if (!formMenu_) return;
    std::vector<std::string> wanted;
    if (host_.knowledgeBase())
        for (const KbForm& form : loadForms()) {
            if (wanted.size() == kMaxFormItems) break;
            wanted.push_back(form.name);
        }
    // The same names keep the same item objects: an open menu stays valid.
    if (wanted == formMenuNames_) return;
    formMenuNames_ = wanted;

    std::vector<GuiMenuItem*>& items = formMenu_->items;
    for (GuiMenuItem* item : formMenuItems_) {
        items.erase(std::remove(items.begin(), items.end(), item), items.end());
        delete item;
    }
    formMenuItems_.clear();
    if (!wanted.empty()) {
        for (size_t i = 0; i < wanted.size(); ++i) {
            auto* item = new GuiMenuItem(CmdNewWithForm + static_cast<int>(i), "Neu: " + wanted[i]);
            item->name = "document_new_form_" + wanted[i];
            formMenuItems_.push_back(item);
        }
        auto* plain = new GuiMenuItem(CmdNewPlain, "Neu ohne Maske");
        plain->name = "document_new_plain";
        formMenuItems_.push_back(plain);
        auto* choose = new GuiMenuItem(CmdNewChooseForm, "Neu mit Maske ...\tStrg+Umschalt+N");
        choose->name = "document_new_choose";
        formMenuItems_.push_back(choose);
        items.insert(items.begin() + std::min<size_t>(1, items.size()), formMenuItems_.begin(), formMenuItems_.end());
    }
    formMenu_->highlighted = -1;
    formMenu_->invalidate();
}
