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

// A sort key (KbViewKey) without its text: numbers and the first bytes
// decide most comparisons, and are kept in the entries themselves, so a
// sort of 100k entries seldom looks elsewhere.
struct KeyHead {
    bool isNumber = false;
    double number = 0;
    uint64_t head[2] = {0, 0};

    KeyHead() = default;
    explicit KeyHead(const KbViewKey& key)
        : isNumber(key.isNumber), number(key.number), head{key.head[0], key.head[1]} {}
    // KbViewCompare of the keys with their texts, which are asked for only
    // when the heads cannot tell: finding a text is a miss of the cache.
    template <class TextA, class TextB>
    static int compare(const KeyHead& a, const KeyHead& b, const TextA& textA, const TextB& textB) {
        if (a.isNumber && b.isNumber) return a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
        if (a.head[0] != b.head[0]) return a.head[0] < b.head[0] ? -1 : 1;
        if (a.head[1] != b.head[1]) return a.head[1] < b.head[1] ? -1 : 1;
        return KbViewCompare(KbViewKey{textA(), a.isNumber, a.number, {a.head[0], a.head[1]}},
                             KbViewKey{textB(), b.isNumber, b.number, {b.head[0], b.head[1]}});
    }
};

// One document under one category path, with what the list shows and sorts
// by, computed once per document.
struct UserViewEntry {
    uint32_t path = 0;  // where its category texts start in the fill's table, one per level
    // Its first two category texts again: the sort and the rows, which go
    // through the entries in another order than the table, find them here
    // without a miss of the cache for most views.
    UserViews::Id category[2] = {0, 0};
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
    // The rows of the last fill are written over in place (their strings
    // keep their buffers), and a row that holds the same document as then
    // is kept as it is unless the document was read again since; what is
    // left over goes at the end.
    size_t used = 0;
    bool moved = false;        // a row holds another document than at the last fill
    std::vector<char> placed;  // per place of a document among the views' rows: it has its row
    // The rows point at the documents' entries of this fill: a document
    // read again since has its new entry in place of the old.
    std::vector<Document> fresh;
    fresh.reserve(rows_.size());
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

    // Cells and sort texts once per document, responses included, their
    // bytes one document after the other: per document `columns` cells,
    // then `columns` sort texts. The rows, added in another order, read
    // each document's texts in one place.
    userViews_.startFill();
    std::string textBytes;
    std::vector<uint32_t> textEnds;  // per text: where it ends in textBytes
    std::vector<Id> sortTexts;       // per document: its sort text of the sort column
    std::vector<uint32_t> textsAt;   // per place of a row among the views' rows: its texts + 1, 0 before
    uint32_t withTexts = 0;          // documents with their texts
    textEnds.reserve(documents.size() * 2 * columns);
    textBytes.reserve(documents.size() * 2 * columns * 8);
    sortTexts.reserve(sortColumn >= 0 ? documents.size() : 0);
    std::vector<Id> rowSorts(columns);
    auto textOf = [&](size_t at, size_t k) {
        const size_t index = at * 2 * columns + k;
        const size_t start = index ? textEnds[index - 1] : 0;
        return std::string_view(textBytes).substr(start, textEnds[index] - start);
    };
    auto textsFor = [&](const KbDocumentInfo* d) -> size_t {
        const size_t place = userViews_.placeOf(d);
        if (place >= textsAt.size()) textsAt.resize(userViews_.places(), 0);
        if (textsAt[place]) return textsAt[place] - 1;
        for (size_t c = 0; c < columns; ++c) {
            const UserViews::Values values = userViews_.fieldOf(d, *cellColumns[c]);
            textBytes += userViews_.text(userViews_.cellOf(*cellColumns[c], values));
            textEnds.push_back(static_cast<uint32_t>(textBytes.size()));
            rowSorts[c] = userViews_.joined(values);
        }
        for (size_t c = 0; c < columns; ++c) {
            textBytes += userViews_.text(rowSorts[c]);
            textEnds.push_back(static_cast<uint32_t>(textBytes.size()));
        }
        if (sortColumn >= 0) sortTexts.push_back(rowSorts[static_cast<size_t>(sortColumn)]);
        textsAt[place] = ++withTexts;
        return withTexts - 1;
    };

    // Category texts by their one number: a path is compared and grouped by
    // numbers, and each distinct text is ordered once.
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
                ids.push_back(userViews_.intern(
                    userViews_.text(userViews_.shown(*categoryColumns[level], values.type, values.texts[i]))));
            if (ids.empty()) ids.push_back(without);
        }
        // Every combination, the first level's values outermost.
        std::fill(pick.begin(), pick.end(), 0);
        for (bool more = true; more;) {
            UserViewEntry entry;
            entry.path = static_cast<uint32_t>(paths.size());
            entry.texts = static_cast<uint32_t>(at);
            entry.document = d;
            for (size_t level = 0; level < levels; ++level) {
                paths.push_back(choices[level][pick[level]]);
                if (level < 2) entry.category[level] = paths.back();
            }
            entries.push_back(entry);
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
    struct Category {
        Id id;
        KbViewKey key;
    };
    std::vector<Category> categories;
    std::vector<int> rank;  // per text number; -1 for none used as a category
    if (levels) {
        for (Id id : paths) {
            if (id >= rank.size()) rank.resize(static_cast<size_t>(id) + 1, -1);
            if (rank[id] == -1) {
                rank[id] = 0;
                categories.push_back({id, KbViewKeyOf(userViews_.text(id))});
            }
        }
        auto before = [&](const Category& x, const Category& y) {
            if (x.id == without || y.id == without) return y.id == without && x.id != without;
            return KbViewCompare(x.key, y.key) < 0;
        };
        std::sort(categories.begin(), categories.end(), before);
        for (size_t i = 1; i < categories.size(); ++i)
            rank[categories[i].id] = rank[categories[i - 1].id] + (before(categories[i - 1], categories[i]) ? 1 : 0);
    }

    // Sort texts and titles with their numbers read once.
    for (UserViewEntry& entry : entries) {
        if (levels) entry.rank = rank[entry.category[0]];
        if (sortColumn >= 0) entry.sortKey = KeyHead(KbViewKeyOf(userViews_.text(sortTexts[entry.texts])));
        entry.titleKey = KeyHead(KbViewKeyOf(entry.document->title));
    }
    auto categoryOf = [&](const UserViewEntry& entry, size_t level) {
        return level < 2 ? entry.category[level] : paths[entry.path + level];
    };
    std::stable_sort(entries.begin(), entries.end(), [&](const UserViewEntry& a, const UserViewEntry& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        for (size_t i = 1; i < levels; ++i) {
            const Id x = categoryOf(a, i);
            const Id y = categoryOf(b, i);
            if (x != y) return rank[x] < rank[y];
        }
        if (sortColumn >= 0) {
            const int r = KeyHead::compare(
                a.sortKey, b.sortKey, [&] { return userViews_.text(sortTexts[a.texts]); },
                [&] { return userViews_.text(sortTexts[b.texts]); });
            if (r != 0) return descending ? r > 0 : r < 0;
        }
        return KeyHead::compare(
                   a.titleKey, b.titleKey, [&] { return std::string_view(a.document->title); },
                   [&] { return std::string_view(b.document->title); }) < 0;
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
        const int id = live_.rowIdOf(*d);
        const unsigned char role = live_.roleOf(d);
        unsigned char stamp = role & LiveDocuments::kDuplicate ? 1 : 0;
        if (modifiedRows.count(id)) stamp |= 4;
        // The first item of a document in this fill gives it its row; a row
        // that holds the same document as at the last fill is in
        // rowPositions_ already.
        const size_t place = userViews_.placeOf(d);
        if (place >= placed.size()) placed.resize(userViews_.places(), 0);
        if (!placed[place]) {
            placed[place] = 1;
            const bool same = used < rows_.size() && rows_[used].id == id;
            if (!same) {
                rowPositions_.set(id, used);
                moved = true;
            }
            fresh.push_back(Document{id, *d});
            if (used == rowStamps_.size())
                rowStamps_.push_back(stamp);
            else
                rowStamps_[used] = stamp;
            ++used;
        }
        for (size_t c = 0; c < columns; ++c) rowCells[c] = textOf(at, c);
        if (!rowCells.empty()) {
            if (d->conflict) rowCells[0] += "  [Konflikt]";
            if (stamp & 1) rowCells[0] += "  [doppelt]";
            if (stamp & 4) rowCells[0] += " *";
        }
        const bool hasCells = !rowCells.empty();
        const int index = list->addItemCopying(parent, id, rowCells);
        viewRowValues_.start(id);
        for (size_t c = 0; c < columns; ++c) viewRowValues_.add(textOf(at, columns + c));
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
    // The entries stand in sorted order, the documents and their texts in
    // another: what a row reads is asked for a few rows ahead, so that the
    // misses of the cache overlap instead of following one another.
    constexpr size_t kAhead = 8;
    for (size_t e = 0; e < entries.size(); ++e) {
        if (e + kAhead < entries.size()) {
            const UserViewEntry& ahead = entries[e + kAhead];
            __builtin_prefetch(&ahead.document->title);
            __builtin_prefetch(&ahead.document->conflict);
            if (columns) __builtin_prefetch(&textEnds[ahead.texts * 2 * columns]);
        }
        if (e + kAhead / 2 < entries.size() && columns) {
            const size_t index = entries[e + kAhead / 2].texts * 2 * columns;
            __builtin_prefetch(textBytes.data() + (index ? textEnds[index - 1] : 0));
        }
        const UserViewEntry& entry = entries[e];
        size_t common = 0;
        while (common < path.size() && common < levels && path[common] == categoryOf(entry, common)) ++common;
        path.resize(common);
        levelItems.resize(common);
        for (size_t j = common; j < levels; ++j) {
            const std::string text(userViews_.text(categoryOf(entry, j)));
            const int id = kFirstGroupingRow + categoryRowCount_++;
            const int index = list->addItem(j == 0 ? -1 : levelItems[j - 1], id, {text});
            list->setCellRuns(index, 0, {{text, plain, true}});
            categoryItems.push_back(index);
            viewRowValues_.start(id);
            viewRowValues_.add(text);
            if (!log.empty()) log += " | ";
            log += "[" + text + "]";
            path.push_back(categoryOf(entry, j));
            levelItems.push_back(index);
        }
        addRow(addRow, levelItems.empty() ? -1 : levelItems.back(), entry.document, entry.texts, 0);
    }
    const bool resized = used != rows_.size();
    rows_.swap(fresh);
    if (moved || resized) {
        rowStamps_.resize(used);
        rowPositions_.dropIf([&](int id, size_t at) { return at >= used || rows_[at].id != id; });
    }
    list->setExpandedAll(categoryItems, true, false);
    SDL_Log("Ansicht %s: %s", view.name.c_str(), log.c_str());

    userViewFilled_ = true;
    listFillKey_.clear();
    filledInPlace_ = false;
    live_.takeChanges(changesFollowed_);
    checkRows();
}
