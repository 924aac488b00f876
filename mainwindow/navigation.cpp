// The navigation pane: built-in views, user views and folders of the current
// knowledge base with their counts, the place in the tree kept across
// rebuilds, and the document-count text of the status bar.
#include <SDL.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <string_view>

#include "controls/status_bar.h"
#include "controls/tree_list.h"
#include "kbd/fields.h"
#include "mainwindow/main_window.h"

namespace {

struct BuiltInItem {
    int id;
    const char* label;
};

// In the order the tree shows them.
constexpr BuiltInItem kBuiltInItems[] = {
    {1, "Alle Dokumente"}, {2, "Nach Tag"},   {3, "Nach Datum"}, {4, "Favoriten"},       {5, "Unverknüpfte Dokumente"},
    {8, "Ohne Ordner"},    {6, "Papierkorb"}, {7, "Konflikte"},  {10, "Doppelte Werte"}, {9, "Design"}};

struct Counts {
    size_t unread = 0;
    size_t total = 0;
};

Counts CountOf(const std::vector<KbDocumentInfo>& documents) {
    Counts counts;
    counts.total = documents.size();
    for (const KbDocumentInfo& d : documents)
        if (d.unread) ++counts.unread;
    return counts;
}

int IndexOfId(const GuiTreeListCtrl* tree, int id) {
    for (int i = 0; i < tree->itemCount(); ++i)
        if (tree->getItem(i)->id == id) return i;
    return -1;
}

}  // namespace

void MainWindow::refreshFolders() {
    liveCacheValid = false;
    parentIds = knowledgeBase ? knowledgeBase->responseParents() : std::map<std::string, std::string>{};
    // The live documents first: what they say changed tells the duplicate
    // check whether it must ask the store again.
    liveDocuments();
    checkDuplicates();
    updateFormMenu();
    folders = knowledgeBase ? knowledgeBase->folders() : std::vector<KbFolder>{};

    int selectedId = 1;
    if (const GuiTreeListCtrl::Item* item = navigationTree->getSelectedItem()) selectedId = item->id;
    std::set<int> collapsed;
    for (int i = 0; i < navigationTree->itemCount(); ++i)
        if (!navigationTree->isExpanded(i)) collapsed.insert(navigationTree->getItem(i)->id);

    navigationTree->clear();
    std::string countsText;
    auto add = [&](int parent, int id, const std::string& label, const std::string& countsName, Counts counts) {
        int index = navigationTree->addItem(parent, id, {label});
        setNavigationText(index, label, counts.unread, counts.total);
        if (!countsText.empty()) countsText += ", ";
        countsText += countsName + " ";
        if (counts.unread != 0) countsText += std::to_string(counts.unread) + "/";
        countsText += std::to_string(counts.total);
        return index;
    };

    int viewRoot = navigationTree->addItem(-1, 0, {"Ansichten"});
    const int keptItem = navigationItem;
    for (const BuiltInItem& entry : kBuiltInItems) {
        Counts counts;
        if (knowledgeBase) {
            navigationItem = entry.id;
            KnowledgeBase::View view;
            if (entry.id == 10) {
                counts = CountOf(documentsWithDuplicates());
            } else if (currentView(view)) {
                // The views that are parts of the list of all documents are
                // counted from it, without copies and without asking the store.
                if (view == KnowledgeBase::View::All || view == KnowledgeBase::View::Favorites ||
                    view == KnowledgeBase::View::Unlinked || view == KnowledgeBase::View::Unfiled) {
                    std::vector<const KbDocumentInfo*> part = derivedView(view);
                    counts.total = part.size();
                    for (const KbDocumentInfo* d : part)
                        if (d->unread) ++counts.unread;
                } else {
                    counts = CountOf(viewList(view));
                }
            }
            navigationItem = keptItem;
        }
        if ((entry.id == 9 || entry.id == 10) && counts.total == 0 && entry.id != navigationItem) continue;
        add(viewRoot, entry.id, entry.label, entry.label, counts);
    }

    navigationViews = knowledgeBase ? loadViews() : std::vector<KbView>{};
    if (!navigationViews.empty()) {
        // User views list nothing yet; their items and grouping levels are
        // there so that the tree has its final shape.
        std::map<std::string, int> levels;  // level key -> tree index
        int nextLevel = 6000;
        for (size_t i = 0; i < navigationViews.size(); ++i) {
            const std::string& name = navigationViews[i].name;
            int parent = viewRoot;
            size_t from = 0;
            for (size_t at = name.find('\\'); at != std::string::npos; at = name.find('\\', at + 1)) {
                std::string prefix = name.substr(0, at);
                std::string key = KbdFieldKey(prefix);
                auto found = levels.find(key);
                if (found == levels.end()) {
                    int index = navigationTree->addItem(parent, nextLevel++, {name.substr(from, at - from)});
                    found = levels.emplace(key, index).first;
                }
                int levelId = navigationTree->getItem(found->second)->id;
                if (levelId >= 3000 && levelId < 6000) SDL_Log("Ebene mit Ansicht: %s", prefix.c_str());
                parent = found->second;
                from = at + 1;
            }
            int index = add(parent, 3000 + static_cast<int>(i), name.substr(from), name, Counts{});
            levels.emplace(KbdFieldKey(name), index);
        }
    }

    int folderRoot = navigationTree->addItem(-1, 100, {"Ordner"});
    if (!folders.empty()) {
        // Counts of every folder at once: a document counts in each folder it
        // is filed in directly, and a response also in each folder one of its
        // ancestors is filed in directly.
        const std::vector<KbDocumentInfo>& live = liveDocuments();
        std::vector<Counts> folderCounts(filedFolders.size());
        std::vector<int> reached;
        std::vector<std::string_view> met;
        for (size_t i = 0; i < live.size(); ++i) {
            const KbDocumentInfo& d = live[i];
            const std::vector<int>* filed = liveFiled[i];
            reached.clear();
            if (filed) reached.assign(filed->begin(), filed->end());
            if (liveRoles[i] & kLiveResponse) {
                met.assign(1, d.uuid);
                for (auto up = parentIds.find(d.uuid); up != parentIds.end(); up = parentIds.find(up->second)) {
                    if (std::find(met.begin(), met.end(), up->second) != met.end()) break;
                    met.push_back(up->second);
                    if (!liveParents.count(up->second)) continue;
                    auto above = filedCache.find(up->second);
                    if (above != filedCache.end())
                        reached.insert(reached.end(), above->second.begin(), above->second.end());
                }
                std::sort(reached.begin(), reached.end());
                reached.erase(std::unique(reached.begin(), reached.end()), reached.end());
            }
            for (int folder : reached) {
                Counts& c = folderCounts[static_cast<size_t>(folder)];
                ++c.total;
                if (d.unread) ++c.unread;
            }
        }
        std::map<std::string, std::vector<const KbFolder*>> childrenOf;
        for (const KbFolder& f : folders) childrenOf[f.parent].push_back(&f);
        std::set<std::string> placed;  // a cycle of parents is never reached from the top; this is a guard
        // The path of a folder is its parent's path and its name: built on
        // the way down instead of walking up once per folder.
        auto addFolders = [&](auto& self, const std::string& parentUuid, const std::string& parentPath,
                              int parentIndex) -> void {
            auto children = childrenOf.find(parentUuid);
            if (children == childrenOf.end()) return;
            for (const KbFolder* f : children->second) {
                if (!placed.insert(f->uuid).second) continue;
                auto known = folderItems.find(f->uuid);
                int id = known != folderItems.end() ? known->second : (folderItems[f->uuid] = nextFolderItem++);
                auto counted = filedFolderIndex.find(f->uuid);
                std::string path = parentPath.empty() ? f->name : parentPath + "/" + f->name;
                int index = add(
                    parentIndex, id, f->name, path,
                    counted != filedFolderIndex.end() ? folderCounts[static_cast<size_t>(counted->second)] : Counts{});
                self(self, f->uuid, path, index);
            }
        };
        addFolders(addFolders, std::string(), std::string(), folderRoot);
    }

    for (int i = 0; i < navigationTree->itemCount(); ++i)
        if (collapsed.count(navigationTree->getItem(i)->id)) navigationTree->setExpanded(i, false, false);
    int selectIndex = IndexOfId(navigationTree, selectedId);
    if (selectIndex < 0) selectIndex = IndexOfId(navigationTree, 1);
    navigationTree->setSelectedIndex(selectIndex, false);
    navigationItem = selectIndex >= 0 ? navigationTree->getItem(selectIndex)->id : 1;

    if (knowledgeBase && countsText != lastCountsText) SDL_Log("Anzahl: %s", countsText.c_str());
    lastCountsText = knowledgeBase ? countsText : std::string();
}

void MainWindow::setNavigationText(int index, const std::string& label, size_t unread, size_t total) {
    bool showTotal = (countsMode == 1 || countsMode == 3) && total != 0;
    bool showUnread = (countsMode == 2 || countsMode == 3) && unread != 0;
    if (!showTotal && !showUnread) return;
    const SDL_Color plain{0, 0, 0, 0};
    std::vector<GuiTreeListCtrl::TextRun> runs{{label + " (", plain, false}};
    if (showUnread) runs.push_back({std::to_string(unread), unreadColor, false});
    if (showUnread && showTotal) runs.push_back({"/", plain, false});
    if (showTotal) runs.push_back({std::to_string(total), plain, false});
    runs.push_back({")", plain, false});
    navigationTree->setCellRuns(index, 0, std::move(runs));
}

std::string MainWindow::folderPath(const std::string& folderId) const {
    std::string path;
    std::string at = folderId;
    for (int step = 0; step < 1000 && !at.empty(); ++step) {
        auto f = std::find_if(folders.begin(), folders.end(), [&](const KbFolder& x) { return x.uuid == at; });
        if (f == folders.end()) break;
        path = path.empty() ? f->name : f->name + "/" + path;
        at = f->parent;
    }
    return path;
}

std::string MainWindow::shownFolder() const { return folderOfId(navigationItem); }

std::string MainWindow::folderOfId(int itemId) const {
    if (itemId < 1000 || itemId >= 3000) return "";
    for (const auto& [uuid, id] : folderItems)
        if (id == itemId) return uuid;
    return "";
}

std::string MainWindow::folderOfNavigationItem(int index) const {
    const GuiTreeListCtrl::Item* item = navigationTree ? navigationTree->getItem(index) : nullptr;
    return item ? folderOfId(item->id) : std::string();
}

bool MainWindow::currentView(KnowledgeBase::View& view) const {
    switch (navigationItem) {
    case 1:
    case 2:
    case 3:
        view = KnowledgeBase::View::All;
        return true;
    case 4:
        view = KnowledgeBase::View::Favorites;
        return true;
    case 5:
        view = KnowledgeBase::View::Unlinked;
        return true;
    case 6:
        view = KnowledgeBase::View::Trash;
        return true;
    case 7:
        view = KnowledgeBase::View::Conflicts;
        return true;
    case 8:
        view = KnowledgeBase::View::Unfiled;
        return true;
    case 9:
        view = KnowledgeBase::View::Designs;
        return true;
    default:
        return false;
    }
}

const KbView* MainWindow::shownUserView() const {
    if (!knowledgeBase || navigationItem < 3000 || navigationItem >= 6000) return nullptr;
    size_t index = static_cast<size_t>(navigationItem - 3000);
    return index < navigationViews.size() ? &navigationViews[index] : nullptr;
}

void MainWindow::selectFolder(const std::string& folderId) {
    auto known = folderItems.find(folderId);
    if (known == folderItems.end()) return;
    int index = IndexOfId(navigationTree, known->second);
    if (index < 0) return;
    for (int up = navigationTree->getItem(index)->parent; up >= 0; up = navigationTree->getItem(up)->parent)
        navigationTree->setExpanded(up, true, false);
    navigationTree->setSelectedIndex(index, false);
    navigationItem = known->second;
    refreshList();
}

void MainWindow::showAllView() {
    if (navigationItem >= 1 && navigationItem <= 3) return;
    navigationTree->setSelectedIndex(IndexOfId(navigationTree, 1), false);
    navigationItem = 1;
    refreshList();
}

void MainWindow::syncView() {
    if (!navigationTree) return;
    const GuiTreeListCtrl::Item* item = navigationTree->getSelectedItem();
    int id = item ? item->id : 0;
    if (id == navigationItem) return;
    navigationItem = id;
    if (!searchQuery.empty()) {
        searchQuery.clear();
        statusBar->setText("", 0);
        SDL_Log("Suche zurückgesetzt: andere Ansicht");
    }
    refreshList();
    if (id == 3) documentList->sortBy(3, false);
}

void MainWindow::showStatus() {
    if (knowledgeBase) {
        size_t count = liveDocuments().size();
        statusBar->setText(
            knowledgeBase->name + ": " + std::to_string(count) + (count == 1 ? " Dokument" : " Dokumente"), 0);
    } else {
        statusBar->setText("Keine Datenbank geöffnet", 0);
    }
    requestFrame();
}
