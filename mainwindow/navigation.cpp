// The navigation pane: built-in views, user views and folders of the current
// knowledge base with their counts, and the place in the tree kept across
// rebuilds.
#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <unordered_map>

#include "controls/tree_list.h"
#include "gui/engine.h"
#include "gui/window.h"
#include "kbd/fields.h"
#include "mainwindow/design_catalogue.h"
#include "mainwindow/live_documents.h"
#include "mainwindow/navigation_pane.h"
#include "mainwindow/user_views.h"
#include "mainwindow/window_host.h"
#include "mainwindow/window_ids.h"

namespace {

// Fills the navigation tree with built-in views, user views and folders, and keeps track of which
// one is shown. refreshFolders rebuilds everything from the live documents, the designs and the
// store's folders, and carries selection and collapsed state across by item id, since tree indices
// change with each build. item_ holds the id of the shown item; the lookups below turn it back
// into a store view, a user view or a folder's uuid. folderPositions_ holds views into folders_,
// so the two must be replaced together. createTree has to run before the first refreshFolders,
// which uses the tree unchecked.
struct BuiltInItem {
    int id;
    const char* label;
};

// In the order the tree shows them.
constexpr BuiltInItem kBuiltInItems[] = {{NavItem::AllDocuments, "Alle Dokumente"},
                                         {NavItem::ByTag, "Nach Tag"},
                                         {NavItem::ByDate, "Nach Datum"},
                                         {NavItem::Favorites, "Favoriten"},
                                         {NavItem::Unlinked, "Unverknüpfte Dokumente"},
                                         {NavItem::Unfiled, "Ohne Ordner"},
                                         {NavItem::Trash, "Papierkorb"},
                                         {NavItem::Conflicts, "Konflikte"},
                                         {NavItem::Duplicates, "Doppelte Werte"},
                                         {NavItem::Designs, "Design"}};

using Counts = LiveDocuments::Counts;

// folderPath names at most this many folders, from the folder upwards.
constexpr size_t kPathSteps = 1000;
// The counts line lists items until it is this long; a knowledge base whose
// folders would make it longer (thousands of levels deep) gets "…" in place
// of the rest instead of a log line of gigabytes.
constexpr size_t kCountsTextLimit = size_t(16) << 20;

// Five documents of which two are unread give total 5 and unread 2; unread is a part of total, not
// added to it.
Counts CountOf(const std::vector<KbDocumentInfo>& documents) {
    Counts counts;
    counts.total = documents.size();
    for (const KbDocumentInfo& d : documents)
        if (d.unread) ++counts.unread;
    return counts;
}

// A linear search that returns the first match, or -1 when no item has the id. Callers must handle
// -1 before using the result as an index.
int IndexOfId(const GuiTreeListCtrl* tree, int id) {
    for (int i = 0; i < tree->itemCount(); ++i)
        if (tree->getItem(i)->id == id) return i;
    return -1;
}

// The store's view a built-in item shows; false for the others.
bool ViewOfItem(int item, KnowledgeBase::View& view) {
    switch (item) {
    // The three items list the same documents, so they share one store view; which of them is
    // shown can only be told from the item id.
    case NavItem::AllDocuments:
    case NavItem::ByTag:
    case NavItem::ByDate:
        view = KnowledgeBase::View::All;
        return true;
    case NavItem::Favorites:
        view = KnowledgeBase::View::Favorites;
        return true;
    case NavItem::Unlinked:
        view = KnowledgeBase::View::Unlinked;
        return true;
    case NavItem::Trash:
        view = KnowledgeBase::View::Trash;
        return true;
    case NavItem::Conflicts:
        view = KnowledgeBase::View::Conflicts;
        return true;
    case NavItem::Unfiled:
        view = KnowledgeBase::View::Unfiled;
        return true;
    case NavItem::Designs:
        view = KnowledgeBase::View::Designs;
        return true;
    // Doppelte Werte, the roots, user views and folders end here. `view` is left as it was, so a
    // caller may read it only after true.
    default:
        return false;
    }
}

}  // namespace

// Only references are kept, so all four objects must outlive the pane. There is no tree until
// createTree is called.
NavigationPane::NavigationPane(WindowHost& host, LiveDocuments& live, DesignCatalogue& designs, UserViews& userViews)
    : host_(host), live_(live), designs_(designs), userViews_(userViews) {}

// The pane keeps the pointer for all later work, while the caller gets the same tree to place in a
// window.
GuiTreeListCtrl* NavigationPane::createTree() {
    tree_ = new GuiTreeListCtrl(nullptr, -1, 0, 0, 100, 100, SDL_Color{255, 255, 255, 255}, GuiDefaultFont);
    tree_->name = "navigation";
    tree_->addColumn("Navigation", 272);
    return tree_;
}

void NavigationPane::refreshFolders() {
    KnowledgeBase* kb = host_.knowledgeBase();
    // The live documents first: what they say changed tells the duplicate
    // check whether it must ask the store again.
    live_.refresh();
    designs_.checkDuplicates();
    designs_.updateFormMenu();
    folderPositions_.clear();  // views into the folders about to go
    folders_ = kb ? kb->folders() : std::vector<KbFolder>{};

    // Selection and collapsed items are read by id before clear() discards them.
    int selectedId = NavItem::AllDocuments;
    if (const GuiTreeListCtrl::Item* item = tree_->getSelectedItem()) selectedId = item->id;
    // The collapsed items are remembered rather than the expanded ones, so an item that is new in
    // this build is not touched when the state is restored.
    std::set<int> collapsed;
    for (int i = 0; i < tree_->itemCount(); ++i)
        if (!tree_->isExpanded(i)) collapsed.insert(tree_->getItem(i)->id);

    tree_->clear();
    std::string countsText;
    bool countsCut = false;
    // Adds one item with its counts and appends the same counts to the log line. The label is what
    // the tree shows, countsName what the log says: a folder is "2024" in the tree and
    // "Projekte/2024" in the log. The returned index serves as parent for items below.
    auto add = [&](int parent, int id, const std::string& label, std::string_view countsName, Counts counts) {
        int index = tree_->addItem(parent, id, {label});
        setNavigationText(index, label, counts.unread, counts.total);
        if (countsCut) return index;
        // Tested before appending, so an overlong name never gets in. After the cut items are
        // still added to the tree; only the text stops growing.
        if (countsText.size() + countsName.size() > kCountsTextLimit) {
            countsText += ", …";
            countsCut = true;
            return index;
        }
        if (!countsText.empty()) countsText += ", ";
        countsText += countsName;
        countsText += ' ';
        // With 3 unread of 12 the entry reads "Favoriten 3/12", with none unread "Favoriten 12".
        if (counts.unread != 0) countsText += std::to_string(counts.unread) + "/";
        countsText += std::to_string(counts.total);
        return index;
    };

    int viewRoot = tree_->addItem(-1, NavItem::ViewsRoot, {"Ansichten"});
    for (const BuiltInItem& entry : kBuiltInItems) {
        Counts counts;
        if (kb) {
            KnowledgeBase::View view;
            // Asked first because ViewOfItem knows no store view for this item and would leave its
            // counts at zero.
            if (entry.id == NavItem::Duplicates) {
                counts = CountOf(live_.documentsWithDuplicates());
            } else if (ViewOfItem(entry.id, view)) {
                // The views that are parts of the list of all documents are
                // counted from it, without copies and without asking the store.
                if (view == KnowledgeBase::View::All || view == KnowledgeBase::View::Favorites ||
                    view == KnowledgeBase::View::Unlinked || view == KnowledgeBase::View::Unfiled) {
                    std::vector<const KbDocumentInfo*> part = live_.derivedView(view);
                    counts.total = part.size();
                    for (const KbDocumentInfo* d : part)
                        if (d->unread) ++counts.unread;
                } else {
                    // Reached by Papierkorb, Konflikte and Design, which are not counted from the
                    // list of all documents.
                    counts = CountOf(live_.viewList(view));
                }
            }
        }
        // Design and Doppelte Werte show only with something in them, or while shown.
        if ((entry.id == NavItem::Designs || entry.id == NavItem::Duplicates) && counts.total == 0 && entry.id != item_)
            continue;
        add(viewRoot, entry.id, entry.label, entry.label, counts);
    }

    // A user view's item id is FirstUserView plus its position in views_, which shownUserView
    // reverses. The order must therefore stay as it is until the next rebuild.
    views_ = kb ? designs_.loadViews() : std::vector<KbView>{};
    if (!views_.empty()) {
        // Fetched once and given to each user view as the documents to choose from.
        const std::vector<const KbDocumentInfo*> all = live_.derivedView(KnowledgeBase::View::All);
        std::map<std::string, int> levels;  // level key -> tree index
        int nextLevel = NavItem::FirstViewLevel;
        for (size_t i = 0; i < views_.size(); ++i) {
            const std::string& name = views_[i].name;
            int parent = viewRoot;
            size_t from = 0;
            // Each backslash opens a level. For "Verkauf\Kunden\Offen" the first is at 7 and gives
            // level "Verkauf", the second at 14 gives "Kunden" (from 8, 6 characters), and "Offen"
            // from 15 is left as the view's own label.
            for (size_t at = name.find('\\'); at != std::string::npos; at = name.find('\\', at + 1)) {
                std::string prefix = name.substr(0, at);
                // The key is made from the whole prefix, not from the last part alone, so "Kunden"
                // below "Verkauf" and "Kunden" below "Einkauf" are separate levels.
                std::string key = KbdFieldKey(prefix);
                auto found = levels.find(key);
                if (found == levels.end()) {
                    int index = tree_->addItem(parent, nextLevel++, {name.substr(from, at - from)});
                    found = levels.emplace(key, index).first;
                }
                // levels also holds the views already placed, so the level found may itself be a
                // view. The later view then goes below it, and the log notes this.
                int levelId = tree_->getItem(found->second)->id;
                if (NavItem::IsUserView(levelId)) SDL_Log("Ebene mit Ansicht: %s", prefix.c_str());
                parent = found->second;
                from = at + 1;
            }
            Counts counts;
            for (const KbDocumentInfo* d : userViews_.viewDocuments(views_[i], all)) {
                ++counts.total;
                if (d->unread) ++counts.unread;
            }
            int index = add(parent, NavItem::FirstUserView + static_cast<int>(i), name.substr(from), name, counts);
            // emplace leaves an existing entry alone: if a level with this key is already there,
            // later views keep going under that level.
            levels.emplace(KbdFieldKey(name), index);
        }
    }

    int folderRoot = tree_->addItem(-1, NavItem::FoldersRoot, {"Ordner"});
    if (!folders_.empty()) {
        const std::vector<Counts> folderCounts = live_.folderCounts();
        folderPositions_.reserve(folders_.size());
        // The keys are views into folders_, which must not change while the tree is built.
        // Siblings keep the order they have in folders_.
        std::unordered_map<std::string_view, std::vector<size_t>> childrenOf;
        for (size_t i = 0; i < folders_.size(); ++i) {
            folderPositions_.emplace(folders_[i].uuid, i);
            childrenOf[folders_[i].parent].push_back(i);
        }
        // Level stores a pointer to the list, so a folder without children needs an empty list
        // that outlives the call.
        static const std::vector<size_t> none;
        auto childrenOfFolder = [&](std::string_view uuid) -> const std::vector<size_t>& {
            auto found = childrenOf.find(uuid);
            return found == childrenOf.end() ? none : found->second;
        };
        // Depth first with a stack of levels, as deep as the data goes. The
        // path of the folder being placed is one string that grows by a
        // name on the way down and shrinks on the way up; a folder's counts
        // name is its tail of at most kPathSteps names, as folderPath gives.
        struct Level {
            const std::vector<size_t>* children;
            size_t next;
            int index;          // the tree item the children go under
            size_t pathLength;  // the path up to the parent
        };
        // A folder is placed only by way of its parent. One whose chain of parents does not lead
        // up to the top level gets no item.
        std::vector<Level> stack{{&childrenOfFolder(""), 0, folderRoot, 0}};
        std::vector<size_t> nameStarts;  // where each name of the path begins
        std::string path;
        std::set<std::string_view> placed;  // a cycle of parents is never reached from the top; this is a guard
        while (!stack.empty()) {
            Level& level = stack.back();
            if (level.next == level.children->size()) {
                stack.pop_back();
                continue;
            }
            const KbFolder& f = folders_[(*level.children)[level.next++]];
            // A uuid that was already placed is skipped together with what would be below it, so
            // the walk ends even if the data repeats a folder.
            if (!placed.insert(f.uuid).second) continue;
            const int parentIndex = level.index;
            const size_t depth = stack.size() - 1;
            // Cuts the path back to the parent before adding this name. After "Projekte/2024" its
            // sibling "2025" resizes to 8 characters and becomes "Projekte/2025", with name starts
            // 0 and 9.
            path.resize(level.pathLength);
            nameStarts.resize(depth);
            if (level.pathLength > 0) path += '/';
            nameStarts.push_back(path.size());
            path += f.name;
            // A folder seen before keeps its number, which is what lets the selection and
            // collapsed state find it again; a new one takes the next number.
            auto known = folderItems_.find(f.uuid);
            int id = known != folderItems_.end() ? known->second : (folderItems_[f.uuid] = nextFolderItem_++);
            // When the first range of folder ids reaches the user views' ids, numbering jumps to a
            // second range, so the two kinds never share an id.
            if (nextFolderItem_ == NavItem::FirstUserView) nextFolderItem_ = NavItem::FurtherFolders;
            // A negative index means that the live documents have no counts for this folder; it is
            // then shown with zeros.
            const int counted = live_.folderIndex(f.uuid);
            // At depth 1000 the path has 1001 names, so the text starts at nameStarts[1] and
            // leaves out the topmost one.
            const size_t from = depth + 1 > kPathSteps ? nameStarts[depth + 1 - kPathSteps] : 0;
            int index = add(parentIndex, id, f.name, std::string_view(path).substr(from),
                            counted >= 0 ? folderCounts[static_cast<size_t>(counted)] : Counts{});
            // push_back may move the stack's storage, which makes `level` invalid. Everything
            // needed from it was read, and its `next` advanced, before this point.
            stack.push_back({&childrenOfFolder(f.uuid), 0, index, path.size()});
        }
    }

    // Done once the tree is complete, because the remembered ids must first be turned into the new
    // indices.
    std::vector<int> toCollapse;
    for (int i = 0; i < tree_->itemCount(); ++i)
        if (collapsed.count(tree_->getItem(i)->id)) toCollapse.push_back(i);
    tree_->setExpandedAll(toCollapse, false, false);
    // If the selected item is gone, for instance a deleted folder, the selection falls back to
    // Alle Dokumente, and item_ follows it. The document list is not refreshed here.
    int selectIndex = IndexOfId(tree_, selectedId);
    if (selectIndex < 0) selectIndex = IndexOfId(tree_, NavItem::AllDocuments);
    tree_->setSelectedIndex(selectIndex, false);
    item_ = selectIndex >= 0 ? tree_->getItem(selectIndex)->id : NavItem::AllDocuments;

    // Logged only when the text differs from the last build. Without a knowledge base the
    // remembered text is emptied, so opening one logs its counts again.
    if (kb && countsText != lastCountsText_) SDL_Log("Anzahl: %s", countsText.c_str());
    lastCountsText_ = kb ? countsText : std::string();
}

// In mode 3 with 2 unread of 12 "Projekte" becomes "Projekte (2/12)"; mode 1 gives "(12)" and mode
// 2 "(2)". A zero is never shown, and with nothing to show the plain label set by addItem stays.
// Only the unread number gets unreadColor_.
void NavigationPane::setNavigationText(int index, const std::string& label, size_t unread, size_t total) {
    bool showTotal = (countsMode_ == 1 || countsMode_ == 3) && total != 0;
    bool showUnread = (countsMode_ == 2 || countsMode_ == 3) && unread != 0;
    if (!showTotal && !showUnread) return;
    const SDL_Color plain{0, 0, 0, 0};
    std::vector<GuiTreeListCtrl::TextRun> runs{{label + " (", plain, false}};
    if (showUnread) runs.push_back({std::to_string(unread), unreadColor_, false});
    if (showUnread && showTotal) runs.push_back({"/", plain, false});
    if (showTotal) runs.push_back({std::to_string(total), plain, false});
    runs.push_back({")", plain, false});
    tree_->setCellRuns(index, 0, std::move(runs));
}

// Walks up through folderPositions_, so it answers from the last refreshFolders. It stops at an
// unknown folder or after kPathSteps names, which also ends a cycle of parents; an unknown
// folderId gives an empty path.
std::string NavigationPane::folderPath(const std::string& folderId) const {
    // From the folder upwards each name goes before what is there, with a
    // "/" between only when that is not empty; joined once at the end.
    std::vector<std::pair<const std::string*, bool>> names;  // name, "/" after it
    bool below = false;
    std::string_view at = folderId;
    for (size_t step = 0; step < kPathSteps && !at.empty(); ++step) {
        auto f = folderPositions_.find(at);
        if (f == folderPositions_.end()) break;
        const std::string& name = folders_[f->second].name;
        names.emplace_back(&name, below);
        below = below || !name.empty();
        at = folders_[f->second].parent;
    }
    std::string path;
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        path += *name->first;
        if (name->second) path += '/';
    }
    return path;
}

std::string NavigationPane::shownFolder() const { return folderOfId(item_); }

// Searches the map backwards, from item id to uuid. Entries of folders that have since gone remain
// in it, so the uuid returned need not be in folders_.
std::string NavigationPane::folderOfId(int itemId) const {
    if (!NavItem::IsFolder(itemId)) return "";
    for (const auto& [uuid, id] : folderItems_)
        if (id == itemId) return uuid;
    return "";
}

std::string NavigationPane::folderOfNavigationItem(int index) const {
    const GuiTreeListCtrl::Item* item = tree_ ? tree_->getItem(index) : nullptr;
    return item ? folderOfId(item->id) : std::string();
}

bool NavigationPane::currentView(KnowledgeBase::View& view) const { return ViewOfItem(item_, view); }

// The pointer leads into views_ and is valid only until the next refreshFolders. The bounds check
// covers an id that has no view behind it.
const KbView* NavigationPane::shownUserView() const {
    if (!host_.knowledgeBase() || !NavItem::IsUserView(item_)) return nullptr;
    size_t index = static_cast<size_t>(item_ - NavItem::FirstUserView);
    return index < views_.size() ? &views_[index] : nullptr;
}

// Works only for a folder that already has an item, so a newly made one needs refreshFolders
// first; otherwise nothing happens.
void NavigationPane::selectFolder(const std::string& folderId) {
    auto known = folderItems_.find(folderId);
    if (known == folderItems_.end()) return;
    int index = IndexOfId(tree_, known->second);
    if (index < 0) return;
    tree_->setExpandedAll(tree_->ancestorsOf(index), true, false);
    tree_->setSelectedIndex(index, false);
    // Set here together with the tree's selection, so a later takeSelection sees no change and
    // does not report the same move again.
    item_ = known->second;
    host_.refreshList();
}

void NavigationPane::showAllView() {
    // Nach Tag and Nach Datum show all documents too, so they are left as they are. The test needs
    // the ids from AllDocuments to ByDate to be consecutive.
    if (item_ >= NavItem::AllDocuments && item_ <= NavItem::ByDate) return;
    tree_->setSelectedIndex(IndexOfId(tree_, NavItem::AllDocuments), false);
    item_ = NavItem::AllDocuments;
    host_.refreshList();
}

bool NavigationPane::takeSelection() {
    if (!tree_) return false;
    const GuiTreeListCtrl::Item* item = tree_->getSelectedItem();
    // No selection counts as the root of the views. The caller has to refresh the list when this
    // returns true.
    int id = item ? item->id : NavItem::ViewsRoot;
    if (id == item_) return false;
    item_ = id;
    return true;
}

// A press on a folder remembers its index and the place, a release forgets it, and a motion with
// the left button held turns it into a drag.
void NavigationPane::trackFolderDrag(const SDL_Event& event) {
    if (!tree_ || !host_.mainWindow() || !host_.mainWindow()->root) return;
    GuiWindow* root = host_.mainWindow()->root;
    if (event.type == SDL_MOUSEBUTTONDOWN && event.button.button == SDL_BUTTON_LEFT) {
        // Cleared before the checks, so a press outside the tree or on a view also drops an
        // earlier candidate.
        dragItem_ = -1;
        const int px = event.button.x, py = event.button.y;
        if (!tree_->contains(px, py)) return;
        const int index = tree_->itemAt(px, py);
        if (index < 0 || folderOfNavigationItem(index).empty()) return;
        dragItem_ = index;
        dragStartX_ = px;
        dragStartY_ = py;
    } else if (event.type == SDL_MOUSEBUTTONUP) {
        dragItem_ = -1;
    } else if (event.type == SDL_MOUSEMOTION && (event.motion.state & SDL_BUTTON_LMASK) && dragItem_ >= 0 &&
               !root->dragging) {
        // Each axis is measured by itself: a move by 5 and 5 is still a click, 6 on either axis
        // starts the drag.
        if (std::abs(event.motion.x - dragStartX_) <= 5 && std::abs(event.motion.y - dragStartY_) <= 5) return;
        const int index = dragItem_;
        // Cleared before the drag begins, so one press starts at most one drag.
        dragItem_ = -1;
        // The tree may have been rebuilt with fewer items since the press.
        if (index >= tree_->itemCount()) return;
        const int id = tree_->getItem(index)->id;
        std::string label = folderOfId(id);
        // The label starts as the uuid and is replaced by the folder's name if the folder is still
        // known. The drag itself carries the item id, not the name.
        auto found = folderPositions_.find(label);
        if (found != folderPositions_.end()) label = folders_[found->second].name;
        root->beginDrag(tree_, label, id);
    }
}
