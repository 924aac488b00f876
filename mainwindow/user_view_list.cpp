// A user view in the document list: its documents under bold category rows,
// one cell per view column, ordered within each category by the view's sort
// column and then by title, and, when the view says so, followed by their
// responses as child rows.
#include <SDL.h>

#include <algorithm>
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

// One document under one category path, with what the list shows and sorts
// by, computed once per document.
struct UserViewEntry {
    size_t path = 0;  // where its category ids start in the fill's table, one per level
    const KbDocumentInfo* document = nullptr;
    size_t texts = 0;  // its cells and sort texts: an index into the fill's tables
};

struct RowTexts {
    std::vector<std::string> cells;
    std::vector<std::string> sortTexts;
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
    std::vector<UserViews::FieldColumn*> cellColumns, categoryColumns;
    for (const KbViewColumn& column : view.columns) cellColumns.push_back(&userViews_.fieldColumn(column.field));
    for (const std::string& name : view.categorize) categoryColumns.push_back(&userViews_.fieldColumn(name));

    // Cells and sort texts once per document, responses included.
    std::vector<RowTexts> texts;
    std::unordered_map<const KbDocumentInfo*, size_t> textsOf;
    auto textsFor = [&](const KbDocumentInfo* d) {
        auto known = textsOf.find(d);
        if (known != textsOf.end()) return known->second;
        RowTexts row;
        row.cells.reserve(view.columns.size());
        row.sortTexts.reserve(view.columns.size());
        for (size_t c = 0; c < view.columns.size(); ++c) {
            const KbFieldTexts* field = userViews_.fieldOf(d, *cellColumns[c]);
            row.cells.push_back(userViews_.viewCellText(view.columns[c].field, field));
            std::string sortText;
            if (field)
                for (size_t i = 0; i < field->texts.size(); ++i) {
                    if (i) sortText += "; ";
                    sortText += field->texts[i];
                }
            row.sortTexts.push_back(std::move(sortText));
        }
        texts.push_back(std::move(row));
        textsOf.emplace(d, texts.size() - 1);
        return texts.size() - 1;
    };

    // Category texts by id: a path is compared and grouped by ids, and
    // each distinct text is ordered once.
    std::vector<std::string> categoryTexts;
    std::unordered_map<std::string, int> categoryIds;
    auto categoryId = [&](std::string text) {
        auto [at, added] = categoryIds.try_emplace(std::move(text), static_cast<int>(categoryTexts.size()));
        if (added) categoryTexts.push_back(at->first);
        return at->second;
    };
    const size_t levels = view.categorize.size();
    std::vector<int> paths;  // per entry, one category id per level
    std::vector<UserViewEntry> entries;
    entries.reserve(documents.size());
    std::vector<std::vector<int>> choices(levels);
    std::vector<size_t> pick(levels);
    for (const KbDocumentInfo* d : documents) {
        if (isResponse.count(d)) continue;
        const size_t at = textsFor(d);
        // A document with two values of a category field stands under both.
        for (size_t level = 0; level < levels; ++level) {
            const KbFieldTexts* field = userViews_.fieldOf(d, *categoryColumns[level]);
            std::vector<int>& ids = choices[level];
            ids.clear();
            if (field && !field->texts.empty()) {
                for (const std::string& text : field->texts) {
                    KbFieldTexts one{field->type, {text}};
                    ids.push_back(categoryId(userViews_.viewCellText(view.categorize[level], &one)));
                }
            } else {
                ids.push_back(categoryId(kWithout));
            }
        }
        // Every combination, the first level's values outermost.
        std::fill(pick.begin(), pick.end(), 0);
        for (bool more = true; more;) {
            entries.push_back({paths.size(), d, at});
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
    auto categoryBefore = [&](int x, int y) {
        const std::string& a = categoryTexts[static_cast<size_t>(x)];
        const std::string& b = categoryTexts[static_cast<size_t>(y)];
        if (a == kWithout || b == kWithout) return b == kWithout && a != kWithout;
        return KbViewCompare(a, b) < 0;
    };
    std::vector<int> byRank(categoryTexts.size());
    for (size_t i = 0; i < byRank.size(); ++i) byRank[i] = static_cast<int>(i);
    std::sort(byRank.begin(), byRank.end(), categoryBefore);
    std::vector<int> rank(categoryTexts.size());
    for (size_t i = 1; i < byRank.size(); ++i)
        rank[static_cast<size_t>(byRank[i])] =
            rank[static_cast<size_t>(byRank[i - 1])] + (categoryBefore(byRank[i - 1], byRank[i]) ? 1 : 0);

    // Sort texts and titles with their numbers read once.
    std::vector<KbViewKey> sortKeys(texts.size()), titleKeys(texts.size());
    for (const UserViewEntry& entry : entries) {
        if (sortColumn >= 0)
            sortKeys[entry.texts] = KbViewKeyOf(texts[entry.texts].sortTexts[static_cast<size_t>(sortColumn)]);
        titleKeys[entry.texts] = KbViewKeyOf(entry.document->title);
    }
    std::stable_sort(entries.begin(), entries.end(), [&](const UserViewEntry& a, const UserViewEntry& b) {
        for (size_t i = 0; i < levels; ++i) {
            const int x = paths[a.path + i];
            const int y = paths[b.path + i];
            if (x != y) return rank[static_cast<size_t>(x)] < rank[static_cast<size_t>(y)];
        }
        if (sortColumn >= 0) {
            const int r = KbViewCompare(sortKeys[a.texts], sortKeys[b.texts]);
            if (r != 0) return descending ? r > 0 : r < 0;
        }
        return KbViewCompare(titleKeys[a.texts], titleKeys[b.texts]) < 0;
    });
    // A document's texts go to the list with its last row, earlier rows copy them.
    std::vector<int> rowsLeft(texts.size());
    for (const UserViewEntry& entry : entries) ++rowsLeft[entry.texts];

    GuiTreeListCtrl* list = list_;
    list->reserve(static_cast<int>(entries.size()));
    viewRowValues_.reserve(entries.size() + categoryTexts.size());
    std::string log;
    std::set<int> wasSelected(selectedIds.begin(), selectedIds.end());
    const SDL_Color plain{0, 0, 0, 0};

    auto addRow = [&](auto& self, int parent, const KbDocumentInfo* d, size_t at, int depth, bool last) -> void {
        const int id = rowIdOf(*d);
        const unsigned char role = live_.roleOf(d);
        unsigned char stamp = role & LiveDocuments::kDuplicate ? 1 : 0;
        if (modifiedRows.count(id)) stamp |= 4;
        if (!rowPositions_.count(id)) {
            rowPositions_.emplace(id, rows_.size());
            rows_.push_back(Document{id, *d});
            rowStamps_.push_back(stamp);
        }
        std::vector<std::string> cells = last ? std::move(texts[at].cells) : texts[at].cells;
        if (!cells.empty()) {
            if (d->conflict) cells[0] += "  [Konflikt]";
            if (stamp & 1) cells[0] += "  [doppelt]";
            if (stamp & 4) cells[0] += " *";
        }
        const bool hasCells = !cells.empty();
        const int index = list->addItem(parent, id, std::move(cells));
        viewRowValues_[id] = last ? std::move(texts[at].sortTexts) : texts[at].sortTexts;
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
            if (isResponse.count(r)) self(self, index, r, textsFor(r), depth + 1, false);
    };

    std::vector<int> path;
    std::vector<int> levelItems;
    std::vector<int> categoryItems;
    for (const UserViewEntry& entry : entries) {
        const int* categories = paths.data() + entry.path;
        size_t common = 0;
        while (common < path.size() && common < levels && path[common] == categories[common]) ++common;
        path.resize(common);
        levelItems.resize(common);
        for (size_t j = common; j < levels; ++j) {
            const std::string& text = categoryTexts[static_cast<size_t>(categories[j])];
            const int id = kFirstGroupingRow + categoryRowCount_++;
            const int index = list->addItem(j == 0 ? -1 : levelItems[j - 1], id, {text});
            list->setCellRuns(index, 0, {{text, plain, true}});
            categoryItems.push_back(index);
            viewRowValues_[id] = {text};
            if (!log.empty()) log += " | ";
            log += "[" + text + "]";
            path.push_back(categories[j]);
            levelItems.push_back(index);
        }
        addRow(addRow, levelItems.empty() ? -1 : levelItems.back(), entry.document, entry.texts, 0,
               --rowsLeft[entry.texts] == 0);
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
