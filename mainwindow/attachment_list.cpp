// The list of a document window's images and attachments under its text:
// building and filling it, showing or hiding it for every window at once,
// opening, dragging and showing its rows, its context menu, the object
// commands, and files dropped on a document window.
#include <SDL.h>

#include <cstdlib>

#include "controls/button.h"
#include "controls/tree_list.h"
#include "core/ini_file.h"
#include "editor/rich_text_editor.h"
#include "gui/engine.h"
#include "gui/layout.h"
#include "gui/menu.h"
#include "kbd/media.h"
#include "mainwindow/document_media.h"
#include "mainwindow/media.h"
#include "mainwindow/window_helpers.h"
#include "mainwindow/window_host.h"
#include "mainwindow/window_ids.h"
#include "store/knowledge_base.h"

namespace {

// Keeps a list of media under each document's editor and turns clicks, keys, drags and menu
// choices on it into actions on one object. syncAttachments copies the editor's media into
// pane.objects and gives each row its index there as id; the handlers go back from row id to
// object through a bounds check. One flag, attachmentsShown_, sets the list height in all document
// windows. A double click waits in openAfterEvent_ until afterEvent runs, and the context menu
// leaves its object and window in objectInQuestion_ and contextRowId_ for handleObjectCommand.
constexpr int kListHeight = 120;
// A row is dragged out only after the pointer left the press by more than this.
constexpr int kDragDistance = 5;

// The right and bottom edges lie outside: x 10 with width 5 covers 10 to 14. A list hidden by
// height 0 contains no point, and neither does a null widget.
bool Inside(const GuiObject* widget, int px, int py) {
    return widget && widget->h > 0 && px >= widget->x && px < widget->x + widget->w && py >= widget->y &&
           py < widget->y + widget->h;
}

}  // namespace

void MediaControl::addAttachmentPane(GuiPanel* page, GuiBoxSizer* pageSizer, AttachmentPane& pane,
                                     RichTextEditor* editor) {
    // Builds an empty list; the rows come with syncAttachments, which does nothing until both list
    // and editor are set.
    pane.panel = page;
    pane.editor = editor;
    auto* list =
        new GuiTreeListCtrl(nullptr, -1, 0, 0, 300, kListHeight, SDL_Color{255, 255, 255, 255}, GuiDefaultFont);
    list->name = "attachments";
    list->addColumn("Name", 300);
    list->addColumn("Art", 190);
    list->addColumn("Größe", 90);
    list->tooltip = "Doppelklick öffnet, Rechtsklick: Speichern unter, Im Text zeigen";
    page->addChild(list);
    pageSizer->add(list, 0,
                   GuiSizerFlag::Left | GuiSizerFlag::Right | GuiSizerFlag::Bottom | GuiSizerFlag::ExpandAcross, 6);
    pane.list = list;
}

void MediaControl::syncAttachments(AttachmentPane& pane, bool force) {
    if (!pane.list || !pane.editor) return;
    // Those inside a table too: the list is the only way to open them.
    std::vector<RtMedia> objects;
    for (ListedMedium& listed : ListedMediaOf(pane.editor->doc)) objects.push_back(std::move(listed.medium));
    // The object names in order, one per line, stand for the list's content. If they match the
    // last fill, the rows stay untouched; a change that keeps the names, such as a blob that has
    // become available, needs force.
    std::string key;
    for (const RtMedia& media : objects) key += media.object + "\n";
    if (!force && key == pane.listedKey) return;
    pane.listedKey = std::move(key);
    pane.objects = std::move(objects);
    pane.list->clear();
    KnowledgeBase* kb = host_.knowledgeBase();
    for (size_t i = 0; i < pane.objects.size(); ++i) {
        const KbdBlock& block = pane.objects[i].block;
        const bool image = block.kind == KbdBlock::Image;
        // Stays -1 when an image's size can't be read or no knowledge base is open, and the row
        // then says "fehlt". A size of 0 is shown as a size.
        int64_t size = -1;
        if (!image) {
            size = block.size;
        } else if (kb) {
            // Caught for each image, so one unreadable blob doesn't keep the remaining rows from
            // being listed.
            try {
                size = kb->blobSize(block.blob);
            } catch (const std::exception& error) {
                SDL_Log("Größe von %s nicht gelesen: %s", block.filename.c_str(), error.what());
            }
        }
        pane.list->addItem(-1, static_cast<int>(i),
                           {block.filename, std::string(image ? "Bild" : "Anhang") + " (" + block.mime_type + ")",
                            size < 0 ? "fehlt" : KbSizeText(size)});
    }
    // Both are positions in the old rows; kept, they could open or drag a different object.
    pane.lastClickedRow = pane.pressedRow = -1;
    applyAttachmentsShown(pane);
}

void MediaControl::applyAttachmentsShown(AttachmentPane& pane) {
    if (!pane.list) return;
    if (pane.toggle) {
        pane.toggle->label = "Anhänge (" + std::to_string(pane.objects.size()) + ")";
        // Set without its listener: that would toggle the setting again.
        pane.toggle->pressed = attachmentsShown_;
        pane.toggle->invalidate();
    }
    // Hiding means height 0, and an empty list is hidden even when the setting is on: 3 objects
    // give 120, none give 0.
    pane.list->h = attachmentsShown_ && !pane.objects.empty() ? kListHeight : 0;
    pane.list->invalidate();
    // Set back to a fixed height before layout() runs, so the result doesn't start from what an
    // earlier layout left.
    if (pane.editor) pane.editor->h = 80;
    if (pane.panel) pane.panel->layout();
    host_.requestFrame();
}

void MediaControl::showAttachments(bool show) {
    // Set before the loop below, since applyAttachmentsShown reads the flag and not a parameter.
    attachmentsShown_ = show;
    SDL_Log("Liste Anhänge %s", show ? "eingeblendet" : "ausgeblendet");
    host_.settings().set("Window", "Attachments", show ? "1" : "0");
    host_.saveSettings();
    for (const std::unique_ptr<OpenDocument>& doc : host_.documentWindows().windows())
        applyAttachmentsShown(doc->attachments);
}

// Finds the pane when the widget is its toggle or lies within its list. The pointer leads into the
// document's own record, so it mustn't be kept beyond that record's life.
MediaControl::AttachmentPane* MediaControl::attachmentPaneOf(AppWindow* window, GuiObject* widget) {
    if (!widget) return nullptr;
    OpenDocument* doc = host_.documentWindows().documentOf(window);
    if (!doc) return nullptr;
    AttachmentPane& pane = doc->attachments;
    if ((pane.toggle && widget == pane.toggle) || (pane.list && widget->isWithin(pane.list))) return &pane;
    return nullptr;
}

// Presses and releases are noted and answered with false. True is returned only for a motion that
// has gone past the drag distance from a pressed row.
bool MediaControl::routeListMouse(AppWindow* window, const SDL_Event& e) {
    OpenDocument* doc = host_.documentWindows().documentOf(window);
    if (!doc || !doc->attachments.list) return false;
    AttachmentPane& pane = doc->attachments;
    GuiTreeListCtrl* list = pane.list;
    if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT) {
        const int item = Inside(list, e.button.x, e.button.y) ? list->itemAt(e.button.x, e.button.y) : -1;
        pane.pressedRow = item;
        pane.pressX = e.button.x;
        pane.pressY = e.button.y;
        // SDL's click count says nothing about rows, so the press before must have hit the same
        // one: quick clicks on row 2 and then row 3 open nothing. Resetting lastClickedRow
        // afterwards keeps a third quick click from opening the object again.
        if (item >= 0 && e.button.clicks >= 2 && item == pane.lastClickedRow) {
            const GuiTreeListCtrl::Item* row = list->getItem(item);
            if (row && row->id >= 0 && static_cast<size_t>(row->id) < pane.objects.size())
                openAfterEvent_ = pane.objects[static_cast<size_t>(row->id)].object;
            pane.lastClickedRow = -1;
        } else {
            pane.lastClickedRow = item;
        }
        return false;
    }
    if (e.type == SDL_MOUSEBUTTONUP && e.button.button == SDL_BUTTON_LEFT) {
        pane.pressedRow = -1;
        return false;
    }
    // The button state is checked as well, because a release outside the window may not have
    // arrived here to reset pressedRow.
    if (e.type != SDL_MOUSEMOTION || (e.motion.state & SDL_BUTTON_LMASK) == 0 || pane.pressedRow < 0) return false;
    // One axis is enough: 5 pixels across and 5 down is still a click, 6 across alone starts the
    // drag.
    if (std::abs(e.motion.x - pane.pressX) <= kDragDistance && std::abs(e.motion.y - pane.pressY) <= kDragDistance)
        return false;
    const GuiTreeListCtrl::Item* row = list->getItem(pane.pressedRow);
    // Reset before dragging, so later motions of the same press don't start a second drag.
    pane.pressedRow = -1;
    if (!row || row->id < 0 || static_cast<size_t>(row->id) >= pane.objects.size()) return true;
    // A copy: the drag may outlive this window's record.
    const KbdBlock block = pane.objects[static_cast<size_t>(row->id)].block;
    dragMediaOut(window, block);
    return true;
}

bool MediaControl::routeListKey(AppWindow* window, const SDL_KeyboardEvent& key) {
    const SDL_Keycode sym = key.keysym.sym;
    if ((sym != SDLK_RETURN && sym != SDLK_KP_ENTER) || (key.keysym.mod & (KMOD_CTRL | KMOD_SHIFT | KMOD_ALT)) != 0)
        return false;
    AttachmentPane* pane = attachmentPaneOf(window, window && window->root ? window->root->focus : nullptr);
    if (!pane || !pane->list) return false;
    if (const GuiTreeListCtrl::Item* row = pane->list->getSelectedItem())
        if (row->id >= 0 && static_cast<size_t>(row->id) < pane->objects.size())
            openObject(pane->objects[static_cast<size_t>(row->id)].object);
    // Enter counts as handled even when no row is selected.
    return true;
}

void MediaControl::afterEvent() {
    if (openAfterEvent_.empty()) return;
    std::string object;
    // The member is emptied before opening, so an afterEvent call made while the object opens
    // doesn't open it twice.
    object.swap(openAfterEvent_);
    openObject(object);
}

void MediaControl::handleObjectCommand(unsigned short id) {
    if (id == CmdObjectOpen || id == CmdObjectSaveAs) {
        if (objectInQuestion_.empty()) return;
        // Copies: the dialog's answer may replace the member.
        const std::string object = objectInQuestion_;
        if (id == CmdObjectOpen)
            openObject(object);
        else
            askSaveObject(object);
        return;
    }
    if (id != CmdObjectShow) return;
    // Looked up again by row id, as the window may have closed since the menu was opened; 0 means
    // no window was noted.
    OpenDocument* doc = contextRowId_ ? host_.documentWindows().openOf(contextRowId_) : nullptr;
    if (doc && doc->editor && !objectInQuestion_.empty()) {
        // One inside a table is shown as the table that holds it.
        std::string shown = objectInQuestion_;
        for (const ListedMedium& listed : ListedMediaOf(doc->editor->doc))
            if (listed.medium.object == objectInQuestion_) shown = listed.heldBy;
        if (doc->editor->selectObject(shown)) doc->window->root->setFocus(doc->editor);
    }
    host_.requestFrame();
}

void MediaControl::dropFiles(OpenDocument& doc, GuiObject* target) {
    GuiWindow* root = doc.window ? doc.window->root : nullptr;
    if (!root) return;
    // A copy, so the loop doesn't depend on the window while files are being inserted.
    const std::vector<std::string> paths = root->droppedFiles;
    if (doc.readOnly) {
        host_.setStatus("Dieses Dokument ist nur lesbar");
        host_.requestFrame();
        return;
    }
    // A drop on another part of the window leaves the cursor where it was.
    if (doc.editor && target == doc.editor) doc.editor->moveCursorTo(root->dropX, root->dropY);
    const int rowId = doc.rowId;
    // The window is looked up anew for each file, since it may be gone after an insertion; doc
    // isn't used from here on. The first failure ends the loop: if the second of three files
    // fails, the first stays and the third isn't tried.
    for (const std::string& path : paths) {
        OpenDocument* open = host_.documentWindows().openOf(rowId);
        if (!open || !insertFile(*open, path, InsertAs::Auto)) break;
    }
    OpenDocument* open = host_.documentWindows().openOf(rowId);
    if (open && open->window) {
        SDL_RaiseWindow(open->window->window);
        open->window->root->setFocus(open->editor);
    }
    host_.requestFrame();
}

bool MediaControl::openAttachmentMenu(AppWindow* window, GuiObject* target) {
    AttachmentPane* pane = attachmentPaneOf(window, target);
    if (!pane || !pane->list || target == pane->toggle) return false;
    GuiWindow* root = window->root;
    const int item = pane->list->itemAt(root->contextMenuX, root->contextMenuY);
    // A click below the last row is answered as handled, though no menu opens.
    if (item < 0 || item >= pane->list->itemCount()) return true;
    pane->list->setSelectedIndex(item, false);
    const GuiTreeListCtrl::Item* row = pane->list->getItem(item);
    if (!row || row->id < 0 || static_cast<size_t>(row->id) >= pane->objects.size()) return true;
    objectInQuestion_ = pane->objects[static_cast<size_t>(row->id)].object;
    OpenDocument* doc = host_.documentWindows().documentOf(window);
    // Kept as a row id and not as a pointer, because the command arrives later, when the window
    // may no longer exist.
    contextRowId_ = doc ? doc->rowId : 0;
    auto* menu = new GuiMenu(nullptr, -1, 0, 0, 220, 0, SDL_Color{255, 255, 255, 255}, "Anhänge", GuiDefaultFont);
    menu->name = "attachments_menu";
    menu->addItem(new GuiMenuItem(CmdObjectOpen, "Ö&ffnen"))->name = "attachments_open";
    menu->addItem(new GuiMenuItem(CmdObjectSaveAs, "&Speichern unter ..."))->name = "attachments_save_as";
    menu->addItem(new GuiMenuItem(CmdObjectShow, "Im &Text zeigen"))->name = "attachments_show";
    menu->openAt(root, root->contextMenuX, root->contextMenuY);
    host_.requestFrame();
    return true;
}
