// A user view in the document list: its documents under bold category rows,
// one cell per view column, ordered within each category by the view's sort
// column and then by title, and, when the view says so, followed by their
// responses as child rows.
#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "controls/tree_list.h"
#include "kbd/fields.h"
#include "mainwindow/document_list_pane.h"
#include "mainwindow/live_documents.h"
#include "mainwindow/user_views.h"
#include "mainwindow/window_host.h"
#include "mainwindow/window_ids.h"

namespace {

// Documents without a value of a category field stand under this one, last.
const std::string kWithout = "(ohne)";

// Responses end this many levels below a top-level row.
constexpr int kResponseDepth = 64;

// What decides most comparisons of two keys (KbViewCompare): their numbers,
// else the first bytes of their texts. Kept in the entries themselves, so a
// sort of 100k entries seldom looks elsewhere.
struct KeyHead {
    bool isNumber = false;
    double number = 0;
    uint64_t head = 0;

    explicit KeyHead(const KbViewKey& key = {}) : isNumber(key.isNumber), number(key.number), head(key.head[0]) {}
    // KbViewCompare of the keys, looked at only when the heads cannot tell.
    static int compare(const KeyHead& a, const KeyHead& b, const KbViewKey& keyA, const KbViewKey& keyB) {
        if (a.isNumber && b.isNumber) return a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
        if (a.head != b.head) return a.head < b.head ? -1 : 1;
        return KbViewCompare(keyA, keyB);
    }
};

// One document under one category path, with what the list shows and sorts
// by, computed once per document.
struct UserViewEntry {
    uint32_t path = 0;   // where its category texts start in the fill's table, one per level
    uint32_t texts = 0;  // its cells, sort texts and keys: an index into the fill's tables
    const KbDocumentInfo* document = nullptr;
    int rank = 0;  // the rank of its first category
    KeyHead sortKey, titleKey;
};

}  // namespace

void DocumentListPane::fillUserView(const KbView& view, const std::vector<const KbDocumentInfo*>& documents,
                                    int focusedId, const std::vector<int>& selectedIds,
                                    const std::set<int>& modifiedRows, std::vector<int>& toSelect, int& focusedIndex) {
    viewRowValues_.clear();
    categoryRowCount_ = 0;
    rows_.clear();
    rowStamps_.clear();
    rowPositions_.clear();
    if (rowIds_.size() < rowIdsKnown_) live_.forgetRowIds();
    if (host_.knowledgeBase()) live_.updateRoles();

    // The sort column is the last one that sorts.
    int sortColumn = -1;
    bool descending = false;
    for (size_t c = 0; c < view.columns.size(); ++c)
        if (!view.columns[c].sort.empty()) {
            sortColumn = static_cast<int>(c);
            descending = view.columns[c].sort == "descending";
        }

    // Response trees: a response goes below its parent when the parent is
    // shown too; one reached only through a cycle of parents stays on top.
    std::unordered_map<const KbDocumentInfo*, std::vector<const KbDocumentInfo*>> responsesOf;
    std::unordered_set<const KbDocumentInfo*> isResponse;
    if (view.responses) {
        const std::map<std::string, std::string>& parents = live_.responseParents();
        std::unordered_map<std::string_view, const KbDocumentInfo*> byUuid;
        for (const KbDocumentInfo* d : documents) byUuid.emplace(d->uuid, d);
        for (const KbDocumentInfo* d : documents) {
            auto parent = parents.find(d->uuid);
            if (parent == parents.end() || parent->second == d->uuid) continue;
            auto shown = byUuid.find(parent->second);
            if (shown == byUuid.end()) continue;
            responsesOf[shown->second].push_back(d);
            isResponse.insert(d);
        }
        std::unordered_set<const KbDocumentInfo*> reached;
        std::vector<const KbDocumentInfo*> stack;
        for (const KbDocumentInfo* d : documents) {
            if (isResponse.count(d)) continue;
            stack.assign(1, d);
            while (!stack.empty()) {
                const KbDocumentInfo* at = stack.back();
                stack.pop_back();
                auto below = responsesOf.find(at);
                if (below == responsesOf.end()) continue;
                for (const KbDocumentInfo* r : below->second)
                    if (reached.insert(r).second) stack.push_back(r);
            }
        }
        for (auto it = isResponse.begin(); it != isResponse.end();)
            it = reached.count(*it) ? std::next(it) : isResponse.erase(it);
    }

    // Every field the fill shows or categorises by, found once per document.
    using Id = UserViews::Id;
    std::vector<UserViews::Column*> cellColumns, categoryColumns;
    for (const KbViewColumn& column : view.columns) cellColumns.push_back(&userViews_.column(column.field));
    for (const std::string& name : view.categorize) categoryColumns.push_back(&userViews_.column(name));
    const size_t columns = view.columns.size();

    // Cells and sort texts once per document, responses included, as
    // numbers of texts: per document `columns` of each.
    userViews_.startFill();
    std::vector<Id> cells, sortTexts;
    std::vector<uint32_t> textsAt;  // per place of a row among the views' rows: its texts + 1, 0 before
    std::vector<const KbDocumentInfo*> withTexts;
    cells.reserve(documents.size() * columns);
    sortTexts.reserve(documents.size() * columns);
    auto textsFor = [&](const KbDocumentInfo* d) -> size_t {
        const size_t place = userViews_.placeOf(d);
        if (place >= textsAt.size()) textsAt.resize(userViews_.places(), 0);
        if (textsAt[place]) return textsAt[place] - 1;
        for (size_t c = 0; c < columns; ++c) {
            const UserViews::Values values = userViews_.fieldOf(d, *cellColumns[c]);
            cells.push_back(userViews_.cellOf(*cellColumns[c], values));
            sortTexts.push_back(userViews_.joined(values));
        }
        withTexts.push_back(d);
        textsAt[place] = static_cast<uint32_t>(withTexts.size());
        return withTexts.size() - 1;
    };

    // Category texts by number: a path is compared and grouped by numbers,
    // and each distinct text is ordered once.
    const Id without = userViews_.intern(kWithout);
    const size_t levels = view.categorize.size();
    std::vector<Id> paths;  // per entry, one category text per level
    std::vector<UserViewEntry> entries;
    entries.reserve(documents.size());
    std::vector<std::vector<Id>> choices(levels);
    std::vector<size_t> pick(levels);
    for (const KbDocumentInfo* d : documents) {
        if (isResponse.count(d)) continue;
        const size_t at = textsFor(d);
        // A document with two values of a category field stands under both.
        for (size_t level = 0; level < levels; ++level) {
            const UserViews::Values values = userViews_.fieldOf(d, *categoryColumns[level]);
            std::vector<Id>& ids = choices[level];
            ids.clear();
            for (uint32_t i = 0; i < values.count; ++i)
                ids.push_back(userViews_.shown(*categoryColumns[level], values.type, values.texts[i]));
            if (ids.empty()) ids.push_back(without);
        }
        // Every combination, the first level's values outermost.
        std::fill(pick.begin(), pick.end(), 0);
        for (bool more = true; more;) {
            UserViewEntry entry;
            entry.path = static_cast<uint32_t>(paths.size());
            entry.texts = static_cast<uint32_t>(at);
            entry.document = d;
            entries.push_back(entry);
            for (size_t level = 0; level < levels; ++level) paths.push_back(choices[level][pick[level]]);
            more = false;
            for (size_t level = levels; level-- > 0;) {
                if (++pick[level] < choices[level].size()) {
                    more = true;
                    break;
                }
                pick[level] = 0;
            }
        }
    }

    // Missing values sort last, also in descending views; texts that
    // compare equal share a rank.
    auto categoryBefore = [&](Id x, Id y) {
        if (x == without || y == without) return y == without && x != without;
        return KbViewCompare(userViews_.keyOf(x), userViews_.keyOf(y)) < 0;
    };
    std::vector<Id> categories;
    std::vector<int> rank;  // per text number; -1 for none used as a category
    if (levels) {
        for (Id id : paths) {
            if (id >= rank.size()) rank.resize(static_cast<size_t>(id) + 1, -1);
            if (rank[id] == -1) {
                rank[id] = 0;
                categories.push_back(id);
            }
        }
        std::sort(categories.begin(), categories.end(), categoryBefore);
        for (size_t i = 1; i < categories.size(); ++i)
            rank[categories[i]] = rank[categories[i - 1]] + (categoryBefore(categories[i - 1], categories[i]) ? 1 : 0);
    }

    // Sort texts and titles with their numbers read once.
    std::vector<KbViewKey> sortKeys(sortColumn >= 0 ? withTexts.size() : 0), titleKeys(withTexts.size());
    for (size_t at = 0; at < withTexts.size(); ++at) {
        if (sortColumn >= 0) sortKeys[at] = userViews_.keyOf(sortTexts[at * columns + static_cast<size_t>(sortColumn)]);
        titleKeys[at] = KbViewKeyOf(withTexts[at]->title);
    }
    for (UserViewEntry& entry : entries) {
        if (levels) entry.rank = rank[paths[entry.path]];
        if (sortColumn >= 0) entry.sortKey = KeyHead(sortKeys[entry.texts]);
        entry.titleKey = KeyHead(titleKeys[entry.texts]);
    }
    std::stable_sort(entries.begin(), entries.end(), [&](const UserViewEntry& a, const UserViewEntry& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        for (size_t i = 1; i < levels; ++i) {
            const Id x = paths[a.path + i];
            const Id y = paths[b.path + i];
            if (x != y) return rank[x] < rank[y];
        }
        if (sortColumn >= 0) {
            const int r = KeyHead::compare(a.sortKey, b.sortKey, sortKeys[a.texts], sortKeys[b.texts]);
            if (r != 0) return descending ? r > 0 : r < 0;
        }
        return KeyHead::compare(a.titleKey, b.titleKey, titleKeys[a.texts], titleKeys[b.texts]) < 0;
    });

    GuiTreeListCtrl* list = list_;
    list->reserve(static_cast<int>(entries.size()));
    // One set of cells, filled over and over: the list copies them into the
    // strings of the rows it held before.
    std::vector<std::string> rowCells(columns);
    std::string log;
    std::set<int> wasSelected(selectedIds.begin(), selectedIds.end());
    const SDL_Color plain{0, 0, 0, 0};

    auto addRow = [&](auto& self, int parent, const KbDocumentInfo* d, size_t at, int depth) -> void {
        const int id = rowIdOf(*d);
        const unsigned char role = live_.roleOf(d);
        unsigned char stamp = role & LiveDocuments::kDuplicate ? 1 : 0;
        if (modifiedRows.count(id)) stamp |= 4;
        if (rowPositions_.try_emplace(id, rows_.size()).second) {
            rows_.push_back(Document{id, *d});
            rowStamps_.push_back(stamp);
        }
        for (size_t c = 0; c < columns; ++c) rowCells[c] = userViews_.text(cells[at * columns + c]);
        if (!rowCells.empty()) {
            if (d->conflict) rowCells[0] += "  [Konflikt]";
            if (stamp & 1) rowCells[0] += "  [doppelt]";
            if (stamp & 4) rowCells[0] += " *";
        }
        const bool hasCells = !rowCells.empty();
        const int index = list->addItemCopying(parent, id, rowCells);
        viewRowValues_.start(id);
        for (size_t c = 0; c < columns; ++c) viewRowValues_.add(userViews_.text(sortTexts[at * columns + c]));
        if (!log.empty()) log += log.back() == ']' ? " " : " | ";
        log += std::string(static_cast<size_t>(depth), '>');
        if (depth > 0) log += ' ';
        log += d->title;
        if (d->unread && unreadBold_ && hasCells) list->setCellsBold(index);
        if (id == focusedId && focusedIndex < 0)
            focusedIndex = index;
        else if (wasSelected.count(id))
            toSelect.push_back(index);

        auto below = responsesOf.find(d);
        if (below == responsesOf.end() || depth > kResponseDepth) return;
        std::vector<const KbDocumentInfo*> responses = below->second;
        std::stable_sort(responses.begin(), responses.end(), [](const KbDocumentInfo* a, const KbDocumentInfo* b) {
            return KbViewCompare(a->title, b->title) < 0;
        });
        for (const KbDocumentInfo* r : responses)
            if (isResponse.count(r)) self(self, index, r, textsFor(r), depth + 1);
    };

    std::vector<Id> path;
    std::vector<int> levelItems;
    std::vector<int> categoryItems;
    for (const UserViewEntry& entry : entries) {
        const Id* categoryPath = paths.data() + entry.path;
        size_t common = 0;
        while (common < path.size() && common < levels && path[common] == categoryPath[common]) ++common;
        path.resize(common);
        levelItems.resize(common);
        for (size_t j = common; j < levels; ++j) {
            const std::string text(userViews_.text(categoryPath[j]));
            const int id = kFirstGroupingRow + categoryRowCount_++;
            const int index = list->addItem(j == 0 ? -1 : levelItems[j - 1], id, {text});
            list->setCellRuns(index, 0, {{text, plain, true}});
            categoryItems.push_back(index);
            viewRowValues_.start(id);
            viewRowValues_.add(text);
            if (!log.empty()) log += " | ";
            log += "[" + text + "]";
            path.push_back(categoryPath[j]);
            levelItems.push_back(index);
        }
        addRow(addRow, levelItems.empty() ? -1 : levelItems.back(), entry.document, entry.texts, 0);
    }
    list->setExpandedAll(categoryItems, true, false);
    SDL_Log("Ansicht %s: %s", view.name.c_str(), log.c_str());

    userViewFilled_ = true;
    rowIdsKnown_ = rowIds_.size();
    listFillKey_.clear();
    filledInPlace_ = false;
    live_.takeChanges(changesFollowed_);
    checkRows();
}
