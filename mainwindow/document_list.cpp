// The document list: the rows of the current view, folder or search, with
// responses under their parents, state markers and unread rows in bold; the
// selection kept across rebuilds; the row ids other parts name rows by.
#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "controls/tree_list.h"
#include "core/invariant.h"
#include "gui/engine.h"
#include "kbd/media.h"
#include "mainwindow/design_catalogue.h"
#include "mainwindow/document_list_pane.h"
#include "mainwindow/live_documents.h"
#include "mainwindow/local_times.h"
#include "mainwindow/user_views.h"
#include "mainwindow/window_helpers.h"
#include "mainwindow/window_host.h"
#include "mainwindow/window_ids.h"

namespace {

// The title cell of a row: its title and what the row's stamp (1: a
// duplicate, 2: the parent is missing, 4: unsaved changes) and the
// document say of it.
void WriteTitleCell(const KbDocumentInfo& d, unsigned char stamp, std::string& text) {
    text.assign(d.title.empty() ? std::string_view("(ohne Titel)") : std::string_view(d.title));
    if (d.conflict) text += "  [Konflikt]";
    if (stamp & 1) text += "  [doppelt]";
    if (d.encrypted) text += "  [verschlüsselt]";
    if (stamp & 2) text += "  [Hauptdokument fehlt]";
    if (stamp & 4) text += " *";
}

// The order rows are added in, as positions in `documents`: each document
// once, a response after the document it answers (parentOf: that
// document's position); members of a response cycle, never reached from a
// top-level row, are appended in list order.
std::vector<size_t> NestedOrder(const std::vector<const KbDocumentInfo*>& documents,
                                const std::vector<unsigned char>& roles,
                                const std::unordered_map<std::string_view, std::string_view>& parentOfResponse,
                                std::vector<long>& parentOf) {
    // Positions of the documents that have responses only: few, while the
    // list may be long.
    std::unordered_map<std::string_view, size_t> position;
    for (const auto& [response, parent] : parentOfResponse) position.emplace(parent, SIZE_MAX);
    std::vector<size_t> responses;
    for (size_t i = 0; i < documents.size(); ++i) {
        if (roles[i] & LiveDocuments::kAnswered) {
            auto p = position.find(documents[i]->uuid);
            if (p != position.end() && p->second == SIZE_MAX) p->second = i;
        }
        if (roles[i] & LiveDocuments::kResponse) responses.push_back(i);
    }
    std::unordered_map<size_t, std::vector<size_t>> children;
    for (size_t i : responses) {
        auto parent = parentOfResponse.find(documents[i]->uuid);
        if (parent == parentOfResponse.end()) continue;
        auto p = position.find(parent->second);
        if (p == position.end() || p->second == SIZE_MAX) continue;
        parentOf[i] = static_cast<long>(p->second);
        children[p->second].push_back(i);
    }
    std::vector<size_t> order;
    order.reserve(documents.size());
    std::vector<char> taken(documents.size(), 0);
    std::vector<size_t> stack;
    for (size_t i = 0; i < documents.size(); ++i) {
        if (parentOf[i] >= 0 || taken[i]) continue;
        stack.assign(1, i);
        while (!stack.empty()) {
            size_t at = stack.back();
            stack.pop_back();
            if (taken[at]) continue;
            taken[at] = 1;
            order.push_back(at);
            auto below = children.find(at);
            if (below == children.end()) continue;
            for (auto c = below->second.rbegin(); c != below->second.rend(); ++c)
                if (!taken[*c]) stack.push_back(*c);
        }
    }
    for (size_t i = 0; i < documents.size(); ++i)
        if (!taken[i]) order.push_back(i);
    return order;
}

}  // namespace

std::string TagListText(const std::vector<std::vector<std::string>>& tags) {
    std::string out;
    for (const std::vector<std::string>& tag : tags) {
        std::string path;
        for (const std::string& level : tag) {
            if (!path.empty()) path += "/";
            path += level;
        }
        if (!out.empty()) out += "; ";
        out += path;
    }
    return out;
}

DocumentListPane::DocumentListPane(WindowHost& host, LiveDocuments& live, DesignCatalogue& designs,
                                   UserViews& userViews)
    : host_(host), live_(live), designs_(designs), userViews_(userViews), changesFollowed_(live.follow()) {}

GuiTreeListCtrl* DocumentListPane::createList() {
    list_ = new GuiTreeListCtrl(nullptr, -1, 0, 0, 100, 100, SDL_Color{255, 255, 255, 255}, GuiDefaultFont);
    list_->name = "documents";
    for (const GuiTreeListCtrl::Column& column : standardColumns()) list_->addColumn(column.title, column.width);
    list_->sortOnHeaderClick = true;
    list_->setMultiSelect(true);
    list_->dragEnabled = true;
    list_->setSortCompare([this](const GuiTreeListCtrl::Item& a, const GuiTreeListCtrl::Item& b, int column) {
        return compareListRows(a, b, column);
    });
    list_->setCellSource([this](int index, int column, std::string& text) { writeCell(index, column, text); });
    return list_;
}

// What one rebuild carries from step to step.
struct DocumentListPane::Fill {
    // What the user had: the selection and, for the same list, the rows in
    // the order shown.
    int anchorId = -1;
    std::vector<int> selectedIds;
    std::vector<int> shownOrder;
    bool sameKey = false;

    bool designList = false;
    bool grouping = false;
    // The rows of the last fill stay where they did not change.
    bool inPlace = false;
    std::string fillKey;
    std::set<int> modifiedRows;
    // The documents to show, as pointers: into the live documents for the
    // views that are parts of them (no copy of a long list), else into `owned`.
    std::vector<KbDocumentInfo> owned;
    std::vector<const KbDocumentInfo*> documents;
    std::map<std::string, DesignCatalogue::DesignInfo>* designs = nullptr;

    // Hash lookups of the few responses and their parents: the list asks
    // about every row, the ordered map would compare uuids a dozen times.
    std::unordered_map<std::string_view, std::string_view> parentOfResponse;
    std::vector<unsigned char> roles;  // per document
    std::vector<long> parentOf;        // per document: the position of its parent, -1 for none
    std::vector<size_t> order;         // positions in `documents`, in the order rows are added

    // Per row, in the order rows are added: its id and its marker byte.
    std::vector<int> ids;
    std::vector<unsigned char> stamps;
    // In place: each row's index in the list before (-1: new) and after,
    // whether it is kept as it was, and the moves that make room.
    std::vector<int> oldIndex, newIndex;
    std::vector<char> keep;
    std::vector<std::pair<int, int>> moves;

    // After the fill: per document its item index; what to select.
    std::vector<int> indexOf;
    std::vector<int> toSelect;
    int anchorIndex = -1;
};

void DocumentListPane::refreshList(const Choice& choice) {
    Fill fill;
    fill.anchorId = list_->getSelectedId();
    fill.selectedIds = list_->getSelectedIds();
    fill.modifiedRows = choice.modifiedRows;
    std::string key = std::to_string(choice.item) + "|" + choice.folder + "|" + choice.query;
    fill.sameKey = key == listKey_;
    if (fill.sameKey && !fill.selectedIds.empty())
        for (int row = 0; row < list_->visibleRowCount(); ++row)
            fill.shownOrder.push_back(list_->itemId(list_->getItemIndexAtRow(row)));
    listKey_ = key;

    for (int i = 0; i < list_->itemCount(); ++i) {
        const int id = list_->itemId(i);
        if (id >= kFirstGroupingRow || !list_->hasChildren(i)) continue;
        if (list_->isExpanded(i))
            collapsedRows_.erase(id);
        else
            collapsedRows_.insert(id);
    }

    localTimes_.clear();
    choose(choice, fill);
    if (choice.userView) {
        fillUserView(*choice.userView, fill.documents, fill.anchorId, fill.selectedIds, fill.modifiedRows,
                     fill.toSelect, fill.anchorIndex);
    } else {
        userViewFilled_ = false;
        order(fill);
        plan(fill);
        fillRows(fill);
    }
    // The rows now point into the live documents as read last, or into
    // the fill's own documents: what the rows before pointed at can go.
    owned_ = std::move(fill.owned);
    kept_.clear();
    live_.releaseRetired();
    rowsGeneration_ = live_.generation();
    reselect(fill);
}

void DocumentListPane::choose(const Choice& choice, Fill& fill) {
    // The same list again, after changes the rows read since name, or the
    // same list narrowed by a search or widened when it ends: the rows of
    // the documents that did not change and show the same markers are kept
    // as the last fill made them, the others made anew (a save in a long
    // list touches a few rows instead of every one, and a broad search
    // formats none). Lists read from the store as they are (designs,
    // duplicates) are filled in full.
    const bool hasKb = host_.knowledgeBase() != nullptr;
    fill.designList = choice.item == NavItem::Designs && choice.folder.empty();
    const bool refillable = hasKb && !fill.designList &&
                            (!choice.folder.empty() || (choice.hasView && choice.view != KnowledgeBase::View::Designs));
    fill.fillKey = refillable ? std::to_string(choice.item) + "|" + choice.folder + (unreadBold_ ? "|fett" : "|normal")
                              : std::string();
    fill.inPlace = refillable && fill.fillKey == listFillKey_ && live_.followsCompletely(changesFollowed_) &&
                   rows_.size() == static_cast<size_t>(list_->itemCount()) && rowStamps_.size() == rows_.size();
    if (!fill.inPlace) list_->clear();
    // Else the old rows and their positions stay: the fill overwrites them
    // in place (most rows of a rebuild are those of the last one), and
    // findDocument checks that a position still holds its row.

    auto own = [&](std::vector<KbDocumentInfo> given) {
        fill.owned = std::move(given);
        fill.documents.clear();
        fill.documents.reserve(fill.owned.size());
        for (const KbDocumentInfo& d : fill.owned) fill.documents.push_back(&d);
    };
    if (!choice.folder.empty()) {
        fill.documents = live_.folderView(choice.folder);
        useListColumns(nullptr, false);
    } else {
        if (choice.hasView) {
            fill.documents = live_.derivedView(choice.view);
            if (fill.documents.empty()) own(live_.viewList(choice.view));
        } else if (choice.item == NavItem::Duplicates) {
            fill.documents = live_.duplicatesView();
        } else if (choice.userView && hasKb) {
            fill.documents = userViews_.viewDocuments(*choice.userView, live_.derivedView(KnowledgeBase::View::All));
        }
        useListColumns(choice.userView, choice.item == NavItem::Designs);
    }
    // The search narrows the pointers: a long list is not copied.
    if (hasKb && !choice.query.empty() && choice.narrow) fill.documents = choice.narrow(fill.documents);
    if (fill.designList) {
        fill.designs = &designs_.designInfos();
        std::string text;
        for (const KbDocumentInfo* d : fill.documents) {
            if (!text.empty()) text += " | ";
            auto info = fill.designs->find(d->uuid);
            text += d->title + " [" + (info != fill.designs->end() ? designs_.designArt(info->second) : "") + "]";
        }
        SDL_Log("Design: %s", text.c_str());
    }
    fill.grouping = choice.query.empty() && (!choice.folder.empty() || choice.item == NavItem::AllDocuments);
}

void DocumentListPane::order(Fill& fill) {
    const std::map<std::string, std::string>& parents = live_.responseParents();
    if (fill.grouping) {
        fill.parentOfResponse.reserve(parents.size());
        for (const auto& [response, parent] : parents) fill.parentOfResponse.emplace(response, parent);
    }
    // The roles of a row that is an entry of the live list are known
    // without hashing its uuid; other rows are asked.
    if (host_.knowledgeBase()) live_.updateRoles();
    const size_t count = fill.documents.size();
    fill.roles.resize(count);
    for (size_t i = 0; i < count; ++i) fill.roles[i] = live_.roleOf(fill.documents[i]);
    fill.parentOf.assign(count, -1);
    if (fill.grouping && !parents.empty()) {
        fill.order = NestedOrder(fill.documents, fill.roles, fill.parentOfResponse, fill.parentOf);
    } else {
        fill.order.resize(count);
        for (size_t i = 0; i < count; ++i) fill.order[i] = i;
    }
}

void DocumentListPane::plan(Fill& fill) {
    // What a row shows besides its document's own fields: a duplicate, a
    // response whose parent is gone, unsaved changes in its window. A row
    // whose stamp changed is made anew, so " *" comes and goes in place.
    auto stampOf = [&](const KbDocumentInfo& d, unsigned char role, int id) {
        unsigned char stamp = role & LiveDocuments::kDuplicate ? 1 : 0;
        if (fill.modifiedRows.count(id)) stamp |= 4;
        if (fill.grouping && (role & LiveDocuments::kResponse)) {
            auto parent = fill.parentOfResponse.find(d.uuid);
            if (parent != fill.parentOfResponse.end() && !live_.liveParent(std::string(parent->second))) stamp |= 2;
        }
        return stamp;
    };
    const size_t count = fill.order.size();
    fill.ids.resize(count);
    fill.stamps.resize(count);
    for (size_t k = 0; k < count; ++k) {
        const KbDocumentInfo& d = *fill.documents[fill.order[k]];
        fill.ids[k] = live_.rowIdOf(d);
        fill.stamps[k] = stampOf(d, fill.roles[fill.order[k]], fill.ids[k]);
    }
    if (!fill.inPlace) return;
    std::unordered_set<int> changedRows;
    for (const std::string& uuid : live_.changedFor(changesFollowed_)) {
        if (const int known = live_.knownRowId(uuid)) changedRows.insert(known);
    }
    fill.oldIndex.assign(count, -1);
    fill.keep.assign(count, 0);
    for (size_t k = 0; k < count; ++k) {
        const size_t at = rowPositions_.find(fill.ids[k]);
        if (at >= rows_.size() || rows_[at].id != fill.ids[k]) continue;
        fill.oldIndex[k] = static_cast<int>(at);
        fill.keep[k] = rowStamps_[at] == fill.stamps[k] && !changedRows.count(fill.ids[k]);
    }
    // A document listed twice cannot keep one row in two places.
    fill.inPlace = GuiTreeListCtrl::planRefill(list_->itemCount(), fill.oldIndex, fill.newIndex, fill.moves);
    if (!fill.inPlace) list_->clear();
}

void DocumentListPane::fillRows(Fill& fill) {
    GuiTreeListCtrl* list = list_;
    const size_t count = fill.order.size();
    const size_t oldCount = rows_.size();
    // Each row's id and document by its index, rows_ made of them at the end.
    std::vector<int> ids(std::max(oldCount, count), 0);
    for (size_t i = 0; i < oldCount; ++i) ids[i] = rows_[i].id;
    std::vector<const KbDocumentInfo*> shown(ids.size(), nullptr);
    if (fill.inPlace) {
        // Rows of the last fill not placed again: their positions go.
        std::vector<char> claimed(oldCount, 0);
        for (int old : fill.oldIndex)
            if (old >= 0) claimed[static_cast<size_t>(old)] = 1;
        for (size_t i = 0; i < oldCount; ++i) {
            if (claimed[i]) continue;
            if (rowPositions_.find(ids[i]) == i) rowPositions_.erase(ids[i]);
        }
        rowStamps_.resize(ids.size());
        for (const auto& [from, to] : fill.moves) {
            std::swap(ids[static_cast<size_t>(from)], ids[static_cast<size_t>(to)]);
            std::swap(rowStamps_[static_cast<size_t>(from)], rowStamps_[static_cast<size_t>(to)]);
            rowPositions_.set(ids[static_cast<size_t>(to)], static_cast<size_t>(to));
        }
        list->beginRefill(static_cast<int>(count), fill.moves);
    } else {
        rowStamps_.resize(oldCount);
        list->reserve(count);
    }

    std::set<int> wasSelected(fill.selectedIds.begin(), fill.selectedIds.end());
    fill.indexOf.assign(fill.documents.size(), -1);
    LocalTimes& times = localTimes_;
    // The designs' few rows hold their cells; every other list's rows make
    // theirs when read (writeCell). One set of cells, filled over and over:
    // the list copies them into the strings of the rows it held before.
    constexpr int kStandardCells = 5;
    std::vector<std::string> cells(4);
    auto fillDesignCells = [&](const KbDocumentInfo& d, unsigned char stamp) {
        WriteTitleCell(d, stamp, cells[0]);
        auto info = fill.designs->find(d.uuid);
        cells[1] = info != fill.designs->end() ? designs_.designArt(info->second) : std::string();
        cells[2].assign(d.author);
        cells[3] = times.of(d.changed);
    };

    for (size_t k = 0; k < count; ++k) {
        const size_t at = fill.order[k];
        const KbDocumentInfo& d = *fill.documents[at];
        const int id = fill.ids[k];
        const int parentIndex =
            fill.grouping && fill.parentOf[at] >= 0 ? fill.indexOf[static_cast<size_t>(fill.parentOf[at])] : -1;
        int index;
        if (fill.inPlace && fill.keep[k]) {
            index = fill.newIndex[k];
            list->placeItem(index, parentIndex);
        } else {
            if (fill.designList) fillDesignCells(d, fill.stamps[k]);
            if (fill.inPlace) {
                // The designs are always filled in full.
                index = fill.newIndex[k];
                list->placeSourcedItem(index, parentIndex, id, kStandardCells);
            } else {
                index = fill.designList ? list->addItemCopying(parentIndex, id, cells)
                                        : list->addSourcedItem(parentIndex, id, kStandardCells);
            }
            if (d.unread && unreadBold_) list->setCellsBold(index);
            const size_t slot = static_cast<size_t>(index);
            if (slot >= rowStamps_.size()) rowStamps_.resize(slot + 1);
            rowStamps_[slot] = fill.stamps[k];
            rowPositions_.set(id, slot);
        }
        // A kept row points at its document as this fill found it.
        ids[static_cast<size_t>(index)] = id;
        shown[static_cast<size_t>(index)] = &d;
        fill.indexOf[at] = index;
        if (id == fill.anchorId)
            fill.anchorIndex = index;
        else if (wasSelected.count(id))
            fill.toSelect.push_back(index);
    }
    rows_.clear();
    rows_.reserve(count);
    for (size_t i = 0; i < count; ++i) rows_.push_back(Document{ids[i], *shown[i]});
    rowStamps_.resize(count);
    if (fill.inPlace) {
        list->endRefill();
    } else {
        rowPositions_.dropIf([&](int id, size_t at) { return at >= rows_.size() || rows_[at].id != id; });
    }
    listFillKey_ = fill.fillKey;
    filledInPlace_ = fill.inPlace;
    live_.takeChanges(changesFollowed_);
    checkRows();
}

void DocumentListPane::writeCell(int index, int column, std::string& text) {
    followReads();
    text.clear();
    if (index < 0 || static_cast<size_t>(index) >= rows_.size()) return;
    const KbDocumentInfo& d = rows_[static_cast<size_t>(index)].info;
    const unsigned char stamp = rowStamps_[static_cast<size_t>(index)];
    switch (column) {
    case 0:
        WriteTitleCell(d, stamp, text);
        break;
    case 1:
        text = TagListText(d.tags);
        break;
    case 2:
        text.assign(d.author);
        break;
    case 3:
        text = localTimes_.of(d.changed);
        break;
    case 4:
        text = KbSizeText(d.size);
        break;
    default:
        break;
    }
}

void DocumentListPane::followReads() {
    if (rowsGeneration_ == live_.generation()) return;
    rowsGeneration_ = live_.generation();
    // Until the next fill, the rows stay what they were: a row whose
    // document stayed points at its new entry (the same fields), one whose
    // document was read again or went keeps a copy of its old entry.
    std::vector<const KbDocumentInfo*> shown;
    shown.reserve(rows_.size());
    bool moved = false;
    for (const Document& row : rows_) {
        const KbDocumentInfo* d = live_.successorOf(&row.info);
        if (d && !live_.isEntry(d)) d = &kept_.emplace_back(*d);
        moved = moved || (d && d != &row.info);
        shown.push_back(d ? d : &row.info);
    }
    if (moved) {
        std::vector<Document> rows;
        rows.reserve(rows_.size());
        for (size_t i = 0; i < rows_.size(); ++i) rows.push_back(Document{rows_[i].id, *shown[i]});
        rows_ = std::move(rows);
    }
    live_.releaseRetired();
}

void DocumentListPane::checkRows() const {
    if (!TAVRI_CHECKING_INVARIANTS()) return;
    if (userViewFilled_) {
        // Each shown document once; every document item has its row.
        TAVRI_INVARIANT(rowStamps_.size() == rows_.size() && rowPositions_.size() == rows_.size());
        for (size_t i = 0; i < rows_.size(); ++i) {
            TAVRI_INVARIANT(rowPositions_.find(rows_[i].id) == i && rows_[i].id < live_.nextRowId());
        }
        for (int i = 0; i < list_->itemCount(); ++i) {
            const int id = list_->itemId(i);
            TAVRI_INVARIANT(id >= kFirstGroupingRow || rowPositions_.find(id) != RowPositions::npos);
        }
        return;
    }
    TAVRI_INVARIANT(rows_.size() == static_cast<size_t>(list_->itemCount()) && rowStamps_.size() == rows_.size());
    TAVRI_INVARIANT(rowPositions_.size() == rows_.size());
    for (size_t i = 0; i < rows_.size(); ++i) {
        TAVRI_INVARIANT(list_->itemId(static_cast<int>(i)) == rows_[i].id);
        TAVRI_INVARIANT(rowPositions_.find(rows_[i].id) == i);
        TAVRI_INVARIANT(rows_[i].id < live_.nextRowId());
    }
}

void DocumentListPane::reselect(const Fill& fill) {
    GuiTreeListCtrl* list = list_;
    std::vector<int> toCollapse;
    for (int i = 0; i < list->itemCount(); ++i)
        if (list->hasChildren(i) && collapsedRows_.count(list->itemId(i))) toCollapse.push_back(i);
    list->setExpandedAll(toCollapse, false, false);

    std::vector<int> toSelect = fill.toSelect;
    if (fill.anchorIndex >= 0) toSelect.push_back(fill.anchorIndex);
    if (!toSelect.empty()) {
        list->setSelection(toSelect, false);
    } else if (fill.sameKey && !fill.selectedIds.empty()) {
        // The selected rows are gone (trashed, filed elsewhere): the nearest
        // row after the first of them in the old order takes over, else the
        // nearest before it.
        std::set<int> wasSelected(fill.selectedIds.begin(), fill.selectedIds.end());
        std::unordered_map<int, int> indexById;
        for (int i = 0; i < list->itemCount(); ++i) indexById.emplace(list->itemId(i), i);
        auto first = std::find_if(fill.shownOrder.begin(), fill.shownOrder.end(),
                                  [&](int id) { return wasSelected.count(id) != 0; });
        int chosen = -1;
        if (first != fill.shownOrder.end()) {
            for (auto it = first + 1; it != fill.shownOrder.end() && chosen < 0; ++it)
                if (indexById.count(*it)) chosen = indexById[*it];
            for (auto it = std::make_reverse_iterator(first); it != fill.shownOrder.rend() && chosen < 0; ++it)
                if (indexById.count(*it)) chosen = indexById[*it];
        }
        if (chosen >= 0) list->setSelection({chosen}, false);
    }
}

int DocumentListPane::idOf(std::string_view documentId) { return live_.rowIdOf(documentId); }

std::string DocumentListPane::titleOf(const std::string& documentId) {
    const Document* row = rowOf(documentId);
    return row ? std::string(row->info.title) : documentId;
}

DocumentListPane::Document* DocumentListPane::findDocument(int rowId) {
    followReads();
    const size_t at = rowPositions_.find(rowId);
    // An entry of a row that went away in the last rebuild points elsewhere.
    return at < rows_.size() && rows_[at].id == rowId ? &rows_[at] : nullptr;
}

DocumentListPane::Document* DocumentListPane::rowOf(const std::string& documentId) {
    const int id = live_.knownRowId(documentId);
    return id != 0 ? findDocument(id) : nullptr;
}

DocumentListPane::Document* DocumentListPane::selectedDocument() {
    if (!list_) return nullptr;
    int id = list_->getSelectedId();
    if (id < 0 || id >= kFirstGroupingRow) return nullptr;
    return findDocument(id);
}

std::vector<DocumentListPane::Document*> DocumentListPane::selectedDocuments() {
    std::vector<Document*> out;
    if (!list_) return out;
    for (int id : list_->getSelectedIds())
        if (id < kFirstGroupingRow)
            if (Document* row = findDocument(id)) out.push_back(row);
    return out;
}

void DocumentListPane::selectRow(int rowId) {
    const int anchor = list_->anchor;
    if (!(anchor >= 0 && anchor < list_->itemCount() && list_->itemId(anchor) == rowId)) {
        int found = -1;
        for (int i = 0; i < list_->itemCount() && found < 0; ++i)
            if (list_->itemId(i) == rowId) found = i;
        list_->setSelectedIndex(found, false);
    }
    host_.requestFrame();
}

bool DocumentListPane::clearSelection() {
    if (list_->getSelectionCount() == 0) return false;
    list_->setSelection({}, false);
    SDL_Log("Auswahl aufgehoben");
    return true;
}

DocumentListPane::Click DocumentListPane::pressAt(int x, int y, int clicks, int& rowId) {
    if (!list_) return Click::None;
    const int item = list_->itemAt(x, y);
    if (item >= 0 && clicks >= 2 && item == lastClickRow_) {
        lastClickRow_ = -1;
        rowId = list_->itemId(item);
        return Click::Open;
    }
    // A double click opens only when both presses hit the same row: this
    // press is the next one's reference.
    lastClickRow_ = item;
    return item < 0 && inDocumentListRows(x, y) ? Click::Beside : Click::None;
}

bool DocumentListPane::inDocumentListRows(int x, int y) const {
    if (!list_) return false;
    const int left = list_->x, top = list_->y;
    return x >= left && x < left + list_->w - 14 && y >= top + list_->headerHeight() && y < top + list_->h - 14;
}

void DocumentListPane::forgetRows() {
    if (list_) list_->setSelection({}, false);
    live_.forgetRowIds();
    // Row ids start again: no row of the last fill may be taken for a new one.
    live_.changeAll(changesFollowed_);
}

int DocumentListPane::compareListRows(const GuiTreeListCtrl::Item& a, const GuiTreeListCtrl::Item& b, int column) {
    followReads();
    auto cell = [this](const GuiTreeListCtrl::Item& item, int c) -> const std::string& {
        return list_->cellText(item, c);
    };
    if (userViewShown_) {
        if (a.id >= kFirstGroupingRow && b.id >= kFirstGroupingRow) return 0;
        auto value = [&](const GuiTreeListCtrl::Item& item) -> std::string_view {
            std::string_view text;
            return viewRowValues_.find(item.id, column, text) ? text : std::string_view(cell(item, column));
        };
        int r = KbViewCompare(value(a), value(b));
        if (r != 0) return r;
    } else if (column == 4) {
        auto sizeOf = [&](int id) -> int64_t {
            const size_t at = rowPositions_.find(id);
            return at < rows_.size() && rows_[at].id == id ? rows_[at].info.size : 0;
        };
        int64_t x = sizeOf(a.id), y = sizeOf(b.id);
        if (x != y) return x < y ? -1 : 1;
    } else {
        int r = GuiTreeListCtrl::defaultCompare(cell(a, column), cell(b, column));
        if (r != 0) return r;
    }
    return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}
