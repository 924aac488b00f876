// Folders in the navigation: new, renamed, deleted and moved by dragging,
// the drop highlight while folders or list rows are dragged over the tree,
// and what a drop in the main window does.
#include <SDL.h>

#include <set>

#include "controls/input_box.h"
#include "controls/tree_list.h"
#include "gui/engine.h"
#include "gui/window.h"
#include "mainwindow/document_list_pane.h"
#include "mainwindow/document_windows.h"
#include "mainwindow/navigation_pane.h"
#include "mainwindow/organiser.h"
#include "mainwindow/window_helpers.h"
#include "mainwindow/window_host.h"
#include "mainwindow/window_ids.h"

namespace {

// Shown when a folder is let go where folderDropTarget refuses it, so the user learns which places
// accept one.
const char kFolderDragHint[] = "Ordner auf einen anderen Ordner oder auf \"Ordner\" ziehen";

// A dialog that is not a GuiInputDialog yields an empty string, so callers can use the result
// without a null check of their own.
std::string TextOfInput(GuiWindow* dialog) {
    auto* box = dynamic_cast<GuiInputDialog*>(dialog);
    return box ? box->getValue() : std::string();
}

}  // namespace

// The dialog callbacks in the methods below capture this, so the object has to be alive for as
// long as an answer can still arrive.
Organiser::Organiser(WindowHost& host, LiveDocuments& live, DesignCatalogue& designs, NavigationPane& navigation,
                     DocumentListPane& list, PreviewPane& preview, DocumentWindows& documents)
    : host_(host),
      live_(live),
      designs_(designs),
      navigation_(navigation),
      list_(list),
      preview_(preview),
      documents_(documents) {}

// Asks for a name and creates the folder from the dialog's callback. An empty parent stands for
// the top level. The callback holds its own copy of parent and does not depend on the caller's
// string.
void Organiser::askNewFolder(const std::string& parent) {
    if (!host_.knowledgeBase()) return;
    const bool top = parent.empty();
    GuiWindow* box =
        GuiInputBox(top ? "Name des Ordners:" : "Name des Unterordners in \"" + navigation_.folderPath(parent) + "\":",
                    top ? "Neuer Ordner" : "Neuer Unterordner", "", 0);
    host_.ask(WindowHost::NewFolder, box, [this, parent](GuiWindow* dialog, int value) {
        if (value != ModalResult::OK) return;
        const std::string name = TextOfInput(dialog);
        // Fetched again instead of captured: if the database was closed while the box was up, this
        // is null and leads to the error branch, not to a stale pointer.
        KnowledgeBase* kb = host_.knowledgeBase();
        std::string uuid, reason;
        if (!kb || !kb->createFolder(name, parent, uuid, reason)) {
            host_.showError("Ordner nicht angelegt", reason);
            return;
        }
        // The new uuid comes from createFolder, so the navigation has to reload its folders before
        // folderPath and selectFolder can find it.
        navigation_.refreshFolders();
        SDL_Log("Ordner angelegt: %s", navigation_.folderPath(uuid).c_str());
        navigation_.selectFolder(uuid);
    });
}

// The current name is looked up in the navigation's folder list to fill the box. A uuid that is
// not in that list ends the call silently.
void Organiser::askRenameFolder(const std::string& folder) {
    if (!host_.knowledgeBase()) return;
    // Points into the navigation's own list, which refreshFolders may rebuild. It is therefore
    // used just to build the box, and the callback works with the uuid.
    const KbFolder* found = nullptr;
    for (const KbFolder& f : navigation_.folders())
        if (f.uuid == folder) found = &f;
    if (!found) return;
    GuiWindow* box = GuiInputBox("Neuer Name:", "Ordner umbenennen", found->name, 0);
    host_.ask(WindowHost::RenameFolder, box, [this, folder](GuiWindow* dialog, int value) {
        if (value != ModalResult::OK) return;
        KnowledgeBase* kb = host_.knowledgeBase();
        std::string reason;
        if (!kb || !kb->renameFolder(folder, TextOfInput(dialog), reason)) {
            host_.showError("Ordner nicht umbenannt", reason);
            return;
        }
        navigation_.refreshFolders();
        SDL_Log("Ordner umbenannt: %s", navigation_.folderPath(folder).c_str());
        // The information lines name the folders their documents are in.
        host_.updateAllInfos();
        host_.requestFrame();
    });
}

// Counts what the folder holds before asking. A folder without documents and subfolders goes at
// once, since there is nothing to warn about; otherwise deleteFolderNow runs on Yes.
void Organiser::askDeleteFolder(const std::string& folder) {
    KnowledgeBase* kb = host_.knowledgeBase();
    if (!kb || folder.empty()) return;
    // The subtree breadth first; a cycle of parents cannot make it grow for ever.
    std::vector<std::string> subtree{folder};
    // insert(...).second is true for the first sight of a uuid alone, so a folder enters subtree
    // once even if the parents form a ring.
    std::set<std::string> seen{folder};
    // Indexed rather than iterated, because push_back may reallocate the vector during the walk.
    // With B and C below A and D below B, subtree grows from A to A, B, C and then to A, B, C, D.
    for (size_t next = 0; next < subtree.size(); ++next)
        for (const KbFolder& f : navigation_.folders())
            if (f.parent == subtree[next] && seen.insert(f.uuid).second) subtree.push_back(f.uuid);
    // A set, because a document can be filed in several folders. With d1 in A and B and d2 in B,
    // the question speaks of 2 documents, not 3.
    std::set<std::string> filed;
    for (const std::string& f : subtree)
        for (const KbDocumentInfo& d : kb->documentsInFolder(f)) filed.insert(d.uuid);
    // The subtree starts with the folder itself, which is not one of its own subfolders. It holds
    // at least that one entry, so the subtraction cannot wrap.
    const size_t subfolders = subtree.size() - 1;
    if (filed.empty() && subfolders == 0) {
        deleteFolderNow(folder);
        return;
    }
    std::string contents = std::to_string(filed.size()) + (filed.size() == 1 ? " Dokument" : " Dokumente");
    // "Unterordner" is the same word in singular and plural, so the number alone is enough: "1
    // Dokument, 2 Unterordner".
    if (subfolders > 0) contents += ", " + std::to_string(subfolders) + " Unterordner";
    GuiWindow* box = MainMessageBox("Ordner \"" + navigation_.folderPath(folder) + "\" löschen?\n\nDarin: " + contents +
                                        ".\nDie Dokumente bleiben erhalten.",
                                    "Ordner löschen", MainBox::YesNo);
    host_.ask(WindowHost::DeleteFolder, box, [this, folder](GuiWindow*, int value) {
        if (value == ModalResult::Yes) deleteFolderNow(folder);
    });
}

// The deletion itself, without a question; askDeleteFolder calls it directly for an empty folder
// and from its callback otherwise.
void Organiser::deleteFolderNow(const std::string& folder) {
    KnowledgeBase* kb = host_.knowledgeBase();
    // Read before the deletion, because the log line needs the path of a folder that is gone by
    // then.
    const std::string path = navigation_.folderPath(folder);
    std::string reason;
    if (!kb || !kb->deleteFolder(folder, reason)) {
        host_.showError("Ordner nicht gelöscht", reason);
        return;
    }
    SDL_Log("Ordner gelöscht: %s", path.c_str());
    // The navigation shows "Alle Dokumente" when the folder was shown.
    host_.refreshList();
    host_.updateAllInfos();
}

// Decides whether a folder may move to the given row, for the highlight in updateDropTarget and
// for the drop in dropDragged, so both follow the same rules. newParent is written just when the
// result is true; an empty one means the top level.
bool Organiser::folderDropTarget(const std::string& folder, int row, std::string& newParent) const {
    const GuiTreeListCtrl* tree = navigation_.tree();
    if (folder.empty() || !tree || row < 0 || row >= tree->itemCount()) return false;
    std::string target;
    // The root row of the folders leaves target empty, which stands for the top level. Any other
    // row must belong to a folder, or the drop is refused.
    if (tree->getItem(row)->id != NavItem::FoldersRoot) {
        target = navigation_.folderOfNavigationItem(row);
        if (target.empty()) return false;
    }
    const std::vector<KbFolder>& folders = navigation_.folders();
    // known separates two cases that both return an empty string: a folder at the top level, and a
    // uuid that is not in the list.
    auto parentOf = [&folders](const std::string& uuid, bool& known) -> std::string {
        for (const KbFolder& f : folders)
            if (f.uuid == uuid) {
                known = true;
                return f.parent;
            }
        known = false;
        return "";
    };
    bool known = false;
    // A folder already lying in the target has nowhere to move. The call stands left of && so that
    // known is set before it is read.
    if (parentOf(folder, known) == target && known) return false;
    // Never into itself or below it: up from the target, the folder must not be met.
    std::set<std::string> met;
    // With C below B below A, dragging A onto C climbs from C to B to A, meets the dragged folder
    // and refuses. Dragging C onto A looks at A, reaches the empty parent and is allowed. The set
    // ends the climb if the parents form a ring.
    for (std::string at = target; !at.empty() && met.insert(at).second;) {
        if (at == folder) return false;
        at = parentOf(at, known);
        if (!known) break;
    }
    newParent = target;
    return true;
}

// Carries out a move that folderDropTarget has accepted. If the knowledge base refuses it, the
// reason is shown and the navigation is left as it was.
void Organiser::dropFolder(const std::string& folder, const std::string& newParent) {
    KnowledgeBase* kb = host_.knowledgeBase();
    std::string reason;
    if (!kb || !kb->moveFolder(folder, newParent, reason)) {
        host_.showError("Ordner nicht verschoben", reason);
        return;
    }
    navigation_.refreshFolders();
    const std::string path = navigation_.folderPath(folder);
    SDL_Log("Ordner verschoben: %s", path.c_str());
    navigation_.selectFolder(folder);
    // After the rebuild of the list, whose own summary would stand in its place.
    host_.setStatus("Ordner verschoben: " + path);
    host_.updateAllInfos();
    host_.requestFrame();
}

// Works out which row the running drag could be dropped on and highlights it. Documents need a row
// that belongs to a folder, while folders must also pass folderDropTarget.
void Organiser::updateDropTarget(AppWindow* window, const GuiEvent& event) {
    GuiTreeListCtrl* tree = navigation_.tree();
    if (!tree || !MainAppWindow || !MainAppWindow->root) return;
    const GuiWindow* root = MainAppWindow->root;
    int target = -1;
    if (root->dragging) {
        const bool fromList = Within(root->dragSource, list_.list());
        const bool fromTree = Within(root->dragSource, tree);
        if (!fromList && !fromTree) {
            // A drag that began in neither the tree nor the list cannot be dropped here, so the
            // highlight goes without waiting for a motion event.
            tree->setDropTarget(-1);
            return;
        }
        // Only the pointer's motion over the main window moves the highlight.
        if (window != MainAppWindow || !event.sdl || event.sdl->type != SDL_MOUSEMOTION) return;
        const int px = event.sdl->motion.x, py = event.sdl->motion.y;
        if (tree->contains(px, py)) {
            const int row = tree->itemAt(px, py);
            std::string newParent;
            if (fromList && row >= 0 && !navigation_.folderOfNavigationItem(row).empty())
                target = row;
            else if (fromTree &&
                     folderDropTarget(navigation_.folderOfId(static_cast<int>(root->dragPayload)), row, newParent))
                target = row;
        }
    } else if (window != MainAppWindow || !event.sdl || event.sdl->type != SDL_MOUSEMOTION) {
        // Without a drag, a motion over the main window falls through with target still -1 and
        // clears a highlight left over from an earlier drag.
        return;
    }
    // Motion within one row changes nothing, so it does not cost a new frame.
    if (target == tree->dropTarget) return;
    tree->setDropTarget(target);
    host_.requestFrame();
}

// Returns true once the drag came from the tree or the list, even if nothing was moved; false
// means the drop is not one this method deals with.
bool Organiser::dropDragged(GuiObject* target, GuiObject* source, long payload) {
    GuiTreeListCtrl* tree = navigation_.tree();
    if (!tree) return false;
    const bool fromTree = Within(source, tree);
    const bool fromList = Within(source, list_.list());
    if (!fromTree && !fromList) return false;
    // The drag is over whatever the outcome, so the highlight is removed before the early returns
    // below.
    if (tree->dropTarget >= 0) {
        tree->setDropTarget(-1);
        host_.requestFrame();
    }
    const GuiWindow* root = MainAppWindow ? MainAppWindow->root : nullptr;
    // Computed from the drop position, not taken from the highlight. A drop outside the tree gives
    // -1.
    const int row = root && Within(target, tree) ? tree->itemAt(root->dropX, root->dropY) : -1;
    if (fromTree) {
        const std::string folder = navigation_.folderOfId(static_cast<int>(payload));
        std::string newParent;
        if (row >= 0 && folderDropTarget(folder, row, newParent)) {
            dropFolder(folder, newParent);
            return true;
        }
        host_.setStatus(kFolderDragHint);
        host_.requestFrame();
        return true;
    }
    // List rows let go outside the tree change nothing and bring no hint, yet the drop counts as
    // handled.
    if (!Within(target, tree)) return true;
    const std::string folder = row >= 0 ? navigation_.folderOfNavigationItem(row) : std::string();
    // The payload is the dragged row's id. If no such row is found, the pointer is null and the
    // drop ends with the hint below.
    DocumentListPane::Document* dragged = list_.findDocument(static_cast<int>(payload));
    if (folder.empty() || !dragged) {
        host_.setStatus("Dokumente auf einen Ordner ziehen, um sie dort abzulegen");
        host_.requestFrame();
        return true;
    }
    std::vector<std::string> ids;
    std::vector<DocumentListPane::Document*> selected = list_.selectedDocuments();
    // Dragging a selected row takes the whole selection along, dragging another row takes that row
    // alone. With rows 1, 2 and 3 selected, dragging 2 files three documents and dragging 5 files
    // one.
    bool draggedSelected = false;
    for (DocumentListPane::Document* document : selected)
        if (document == dragged) draggedSelected = true;
    if (draggedSelected) {
        for (DocumentListPane::Document* document : selected)
            if (!document->info.deleted) ids.push_back(document->info.uuid);
    } else {
        ids.push_back(dragged->info.uuid);
    }
    // Read at the moment of the drop, so pressing or releasing Ctrl during the drag still counts.
    const bool add = (SDL_GetModState() & KMOD_CTRL) != 0;
    size_t leftInShown = 0;
    const size_t filed = fileDocuments(ids, folder, !add, &leftInShown);
    if (filed > 1) {
        // "verschoben" is said just when Ctrl was up and fileDocuments reported nothing left in
        // leftInShown; otherwise the text says "abgelegt".
        const bool moved = !add && leftInShown == 0;
        host_.setStatus(std::to_string(filed) + " Dokumente " + (moved ? "verschoben nach " : "abgelegt in ") + "\"" +
                        navigation_.folderPath(folder) + "\"");
        host_.requestFrame();
    }
    return true;
}
