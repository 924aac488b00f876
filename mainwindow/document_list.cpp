// The document list: the rows of the current view, folder or search, with
// responses under their parents, state markers and unread rows in bold; the
// selection kept across rebuilds; the row ids other parts name rows by.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <ctime>
#include <unordered_map>
#include <unordered_set>

#include "controls/tree_list.h"
#include "kbd/fields.h"
#include "kbd/media.h"
#include <cctype>
#include "mainwindow/main_window.h"

namespace {

constexpr int kFirstGroupingRow = 1073741824;

constexpr std::array<int64_t, 3> kNoStoreMark = KnowledgeBase::kNoChangeMark;

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and
// back (the eras of 400 years repeat exactly).
std::time_t DaysFromCivil(int year, int month, int day) {
    const long y = year - (month <= 2 ? 1 : 0);
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yearOfEra = y - era * 400;
    const long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return static_cast<std::time_t>(era * 146097 + dayOfEra - 719468);
}

void CivilFromDays(std::time_t days, std::tm& out) {
    const long z = static_cast<long>(days) + 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long dayOfEra = z - era * 146097;
    const long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long mp = (5 * dayOfYear + 2) / 153;
    const long month = mp + (mp < 10 ? 3 : -9);
    out.tm_mday = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    out.tm_mon = static_cast<int>(month - 1);
    out.tm_year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0) - 1900);
}

// IsoToLocalText for every row of a long list: the same text, with the
// offset from UTC looked up once per quarter hour of the list's times.
class LocalTimes {
public:
    std::string of(const std::string& iso) {
        // The store writes "YYYY-MM-DDTHH:MM:SS..."; anything else takes the
        // general path.
        auto digits = [&](size_t at, size_t n, int& out) {
            out = 0;
            for (size_t i = at; i < at + n; ++i) {
                if (i >= iso.size() || iso[i] < '0' || iso[i] > '9') return false;
                out = out * 10 + (iso[i] - '0');
            }
            return true;
        };
        int year, month, day, hour, minute, second;
        if (iso.size() < 19 || iso[4] != '-' || iso[7] != '-' || iso[10] != 'T' || iso[13] != ':' || iso[16] != ':' ||
            !digits(0, 4, year) || !digits(5, 2, month) || !digits(8, 2, day) || !digits(11, 2, hour) ||
            !digits(14, 2, minute) || !digits(17, 2, second) || month < 1 || month > 12 || day < 1 || day > 31 ||
            hour > 23 || minute > 59 || second > 59)
            return IsoToLocalText(iso);
        // Seconds since the epoch and back by calendar arithmetic: timegm
        // and gmtime_r cost more than the rest of a row together.
        std::time_t when = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
        // Zones change their offset only at quarter hours: one lookup per
        // quarter hour of the list's times.
        std::time_t quarter = when - ((when % 900) + 900) % 900;
        auto known = offsets_.find(quarter);
        long offset;
        if (known != offsets_.end()) {
            offset = known->second;
        } else {
            std::tm local{};
            if (!localtime_r(&quarter, &local)) return IsoToLocalText(iso);
            offset = local.tm_gmtoff;
            offsets_.emplace(quarter, offset);
        }
        std::time_t shifted = when + offset;
        std::time_t days = shifted >= 0 ? shifted / 86400 : (shifted - 86399) / 86400;
        long daySeconds = static_cast<long>(shifted - days * 86400);
        std::tm local{};
        CivilFromDays(days, local);
        local.tm_hour = static_cast<int>(daySeconds / 3600);
        local.tm_min = static_cast<int>(daySeconds / 60 % 60);
        local.tm_sec = static_cast<int>(daySeconds % 60);
        int fullYear = local.tm_year + 1900;
        if (fullYear < 1000 || fullYear > 9999) return IsoToLocalText(iso);
        std::string out = "0000-00-00 00:00:00";
        auto put = [&](size_t at, int value, int n) {
            for (int i = n - 1; i >= 0; --i, value /= 10)
                out[at + static_cast<size_t>(i)] = static_cast<char>('0' + value % 10);
        };
        put(0, fullYear, 4);
        put(5, local.tm_mon + 1, 2);
        put(8, local.tm_mday, 2);
        put(11, local.tm_hour, 2);
        put(14, local.tm_min, 2);
        put(17, local.tm_sec, 2);
        return out;
    }

private:
    std::unordered_map<std::time_t, long> offsets_;
};

// The kept rows without those of the changed documents, with their fresh
// rows merged in by the lists' order.
void MergeChangedRows(std::vector<KbDocumentInfo>& kept, const std::set<std::string>& changed,
                      std::vector<KbDocumentInfo> fresh) {
    std::sort(fresh.begin(), fresh.end(), KnowledgeBase::listsBefore);
    std::vector<KbDocumentInfo> merged;
    merged.reserve(kept.size() + fresh.size());
    size_t next = 0;
    for (KbDocumentInfo& row : kept) {
        if (changed.count(row.uuid)) continue;
        while (next < fresh.size() && KnowledgeBase::listsBefore(fresh[next], row))
            merged.push_back(std::move(fresh[next++]));
        merged.push_back(std::move(row));
    }
    while (next < fresh.size()) merged.push_back(std::move(fresh[next++]));
    kept = std::move(merged);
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
        if (roles[i] & MainWindow::kLiveAnswered) {
            auto p = position.find(documents[i]->uuid);
            if (p != position.end() && p->second == SIZE_MAX) p->second = i;
        }
        if (roles[i] & MainWindow::kLiveResponse) responses.push_back(i);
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

unsigned char MainWindow::liveRoleOf(const std::string& uuid) const {
    unsigned char role = 0;
    if (liveRolesParents.count(uuid)) role |= kLiveResponse;
    if (liveRolesAnswered.count(uuid)) role |= kLiveAnswered;
    if (liveRolesDuplicates.count(uuid)) role |= kLiveDuplicate;
    return role;
}

void MainWindow::updateLiveRoles() {
    bool sameDuplicates = duplicates.size() == liveRolesDuplicates.size() &&
                          std::equal(duplicates.begin(), duplicates.end(), liveRolesDuplicates.begin(),
                                     [](const auto& entry, const std::string& uuid) { return entry.first == uuid; });
    if (liveRoles.size() == liveCache.size() && sameDuplicates && parentIds == liveRolesParents) return;
    liveRolesParents = parentIds;
    liveRolesAnswered.clear();
    for (const auto& [response, parent] : parentIds) liveRolesAnswered.insert(parent);
    liveRolesDuplicates.clear();
    for (const auto& [uuid, duplicate] : duplicates) liveRolesDuplicates.insert(uuid);
    // One hash per row against the few uuids that have a role.
    std::unordered_map<std::string_view, unsigned char> roles;
    for (const auto& [response, parent] : liveRolesParents) {
        roles[response] |= kLiveResponse;
        roles[parent] |= kLiveAnswered;
    }
    for (const std::string& uuid : liveRolesDuplicates) roles[uuid] |= kLiveDuplicate;
    liveRoles.assign(liveCache.size(), 0);
    if (roles.empty()) return;
    for (size_t i = 0; i < liveCache.size(); ++i) {
        auto found = roles.find(liveCache[i].uuid);
        if (found != roles.end()) liveRoles[i] = found->second;
    }
}

void MainWindow::indexLiveDocuments() {
    liveRoles.clear();  // found again for the new rows
    liveRowIds.assign(liveCache.size(), 0);
    liveFiled.assign(liveCache.size(), nullptr);
    liveLinked.assign(liveCache.size(), 0);
    for (size_t i = 0; i < liveCache.size(); ++i) {
        auto filed = filedCache.find(liveCache[i].uuid);
        if (filed != filedCache.end()) liveFiled[i] = &filed->second;
        if (!linkedCache.empty()) liveLinked[i] = linkedCache.count(liveCache[i].uuid) != 0;
    }
}

bool MainWindow::updateLiveDocuments(const std::array<int64_t, 3>& now) {
    KnowledgeBase& kb = *knowledgeBase;
    // Only rows this connection read, for the same identity (whose read
    // marks and favourites they show), and nothing read inside a
    // transaction, which may still roll back.
    if (now == kNoStoreMark || liveCacheMark == kNoStoreMark || now[0] != liveCacheMark[0] || liveCacheSeq < 0 ||
        liveCacheIdentity != kb.identity.identity || !kb.outsideTransaction())
        return false;
    int64_t upTo = 0;
    std::set<std::string> changed;
    // A change that left nothing in the log (indexes or personal rows
    // computed again, blobs removed) cannot be placed; past a few thousand
    // documents the whole list costs less than the rows one by one.
    constexpr size_t kMostChangedRows = 2000;
    if (!kb.listChanges(liveCacheSeq, upTo, changed) || upTo == liveCacheSeq || changed.size() > kMostChangedRows)
        return false;
    std::vector<KbDocumentInfo> fresh, trashed, conflicts;
    std::vector<std::pair<std::string, std::string>> filings;
    if (!kb.documentRows(changed, fresh) || !kb.filingsOf(changed, filings) ||
        !kb.viewRows(KnowledgeBase::View::Trash, changed, trashed) ||
        !kb.viewRows(KnowledgeBase::View::Conflicts, changed, conflicts))
        return false;
    MergeChangedRows(trashCache, changed, std::move(trashed));
    MergeChangedRows(conflictCache, changed, std::move(conflicts));
    std::set<std::string> linked = kb.linkedDocuments();
    std::sort(fresh.begin(), fresh.end(), KnowledgeBase::listsBefore);

    for (const std::string& uuid : changed) filedCache.erase(uuid);
    for (const auto& [folder, document] : filings) filedCache[document].push_back(filedFolderOf(folder));
    const bool linksChanged = linked != linkedCache;
    linkedCache = std::move(linked);

    // The kept rows in their order with the fresh rows merged in; a kept row
    // keeps its row id and its filings (entries of other documents stay put
    // in filedCache).
    std::unordered_set<std::string_view> replaced(changed.begin(), changed.end());
    std::vector<KbDocumentInfo> merged;
    std::vector<int> ids;
    std::vector<const std::vector<int>*> filed;
    std::vector<char> links;
    std::vector<unsigned char> roles;
    const size_t size = liveCache.size() + fresh.size();
    merged.reserve(size);
    ids.reserve(size);
    filed.reserve(size);
    links.reserve(size);
    const bool rolesKnown = liveRoles.size() == liveCache.size();
    if (rolesKnown) roles.reserve(size);
    size_t next = 0;
    auto takeFresh = [&](const KbDocumentInfo* before) {
        for (; next < fresh.size() && (!before || KnowledgeBase::listsBefore(fresh[next], *before)); ++next) {
            auto f = filedCache.find(fresh[next].uuid);
            filed.push_back(f != filedCache.end() ? &f->second : nullptr);
            links.push_back(linkedCache.count(fresh[next].uuid) != 0);
            if (rolesKnown) roles.push_back(liveRoleOf(fresh[next].uuid));
            ids.push_back(0);
            merged.push_back(std::move(fresh[next]));
        }
    };
    const bool indexed = liveRowIds.size() == liveCache.size();
    for (size_t i = 0; i < liveCache.size(); ++i) {
        if (replaced.count(liveCache[i].uuid)) continue;
        takeFresh(&liveCache[i]);
        ids.push_back(indexed ? liveRowIds[i] : 0);
        filed.push_back(indexed ? liveFiled[i] : nullptr);
        links.push_back(indexed ? liveLinked[i] : 0);
        if (rolesKnown) roles.push_back(liveRoles[i]);
        merged.push_back(std::move(liveCache[i]));
    }
    takeFresh(nullptr);
    liveCache = std::move(merged);
    liveRowIds = std::move(ids);
    liveFiled = std::move(filed);
    liveLinked = std::move(links);
    liveRoles = std::move(roles);
    if (!indexed) {
        indexLiveDocuments();
    } else if (linksChanged) {
        for (size_t i = 0; i < liveCache.size(); ++i) liveLinked[i] = linkedCache.count(liveCache[i].uuid) != 0;
    }
    changedSinceDuplicates.insert(changed.begin(), changed.end());
    changedSinceFill.insert(changed.begin(), changed.end());

    // Kept for the next change only when nothing changed while reading;
    // else the next rebuild reads everything.
    if (kb.changeMark() == now) {
        liveCacheMark = now;
        liveCacheSeq = upTo;
    } else {
        liveCacheMark = kNoStoreMark;
        liveCacheSeq = -1;
    }
    return true;
}

const std::vector<KbDocumentInfo>& MainWindow::liveDocuments() {
    if (!liveCacheValid) {
        // What was read last is still the file's content when the file has
        // not changed since: the same connection, no change through it and
        // none through another one. After a change whose records the log
        // names, only the rows of those documents are read again.
        const std::array<int64_t, 3> now = knowledgeBase ? knowledgeBase->changeMark() : kNoStoreMark;
        const bool reread = now == kNoStoreMark || now != liveCacheMark;
        if (reread) liveCacheIncremental = knowledgeBase && updateLiveDocuments(now);
        if (reread && !liveCacheIncremental) {
            liveCacheMark = kNoStoreMark;
            liveCacheSeq = -1;
            liveCache.clear();
            filedCache.clear();
            filedFolders.clear();
            filedFolderIndex.clear();
            linkedCache.clear();
            trashCache.clear();
            conflictCache.clear();
            if (knowledgeBase) {
                // The log position before the rows: what is logged while
                // they are read is read again after the next change.
                const int64_t seq = knowledgeBase->logPosition();
                liveCache = knowledgeBase->documents(KnowledgeBase::View::All);
                for (const auto& [folder, document] : knowledgeBase->folderFilings())
                    filedCache[document].push_back(filedFolderOf(folder));
                linkedCache = knowledgeBase->linkedDocuments();
                trashCache = knowledgeBase->documents(KnowledgeBase::View::Trash);
                conflictCache = knowledgeBase->documents(KnowledgeBase::View::Conflicts);
                // Not kept when read inside a transaction, which may still
                // roll back what was read without counting as a change. A
                // change by another connection during the reads shows in the
                // data version after the mark was taken: the next rebuild
                // reads again.
                if (knowledgeBase->outsideTransaction() && knowledgeBase->changeMark() == now) {
                    liveCacheMark = now;
                    // A failed read gives no rows: rows merged into it would
                    // stay wrong, so an empty list is read in full next time.
                    liveCacheSeq = liveCache.empty() ? -1 : seq;
                    liveCacheIdentity = knowledgeBase->identity.identity;
                }
            }
            indexLiveDocuments();
            everythingSinceDuplicates = true;
            everythingSinceFill = true;
        }
        // parentIds is set before the cache is read (refreshFolders).
        updateLiveRoles();
        liveParents.clear();
        if (!parentIds.empty())
            for (size_t i = 0; i < liveCache.size(); ++i)
                if (liveRoles[i] & kLiveAnswered) liveParents.insert(liveCache[i].uuid);
        liveCacheValid = true;
    }
    return liveCache;
}

std::vector<const KbDocumentInfo*> MainWindow::derivedView(KnowledgeBase::View view) {
    std::vector<const KbDocumentInfo*> out;
    if (!knowledgeBase) return out;
    const std::vector<KbDocumentInfo>& live = liveDocuments();
    switch (view) {
    case KnowledgeBase::View::All:
        out.reserve(live.size());
        for (const KbDocumentInfo& d : live) out.push_back(&d);
        break;
    case KnowledgeBase::View::Favorites:
        for (const KbDocumentInfo& d : live)
            if (d.favorite) out.push_back(&d);
        break;
    case KnowledgeBase::View::Unlinked:
        for (size_t i = 0; i < live.size(); ++i)
            if (!liveLinked[i]) out.push_back(&live[i]);
        break;
    case KnowledgeBase::View::Unfiled: {
        // A response goes where its filed ancestors are: it leaves the
        // unfiled list when a live ancestor is filed.
        std::vector<std::string_view> met;
        for (size_t i = 0; i < live.size(); ++i) {
            const KbDocumentInfo& d = live[i];
            if (liveFiled[i]) continue;
            if (!(liveRoles[i] & kLiveResponse)) {
                out.push_back(&d);
                continue;
            }
            bool drop = false;
            met.assign(1, d.uuid);
            for (auto up = parentIds.find(d.uuid); up != parentIds.end() && !drop; up = parentIds.find(up->second)) {
                if (std::find(met.begin(), met.end(), up->second) != met.end()) break;
                met.push_back(up->second);
                drop = liveParents.count(up->second) && filedCache.count(up->second);
            }
            if (!drop) out.push_back(&d);
        }
        break;
    }
    default:
        break;
    }
    return out;
}

std::vector<KbDocumentInfo> MainWindow::viewList(KnowledgeBase::View view) {
    if (!knowledgeBase) return {};
    switch (view) {
    case KnowledgeBase::View::All:
        return liveDocuments();
    // These are parts of the list of all documents (live, no designs,
    // in its order): taken from it instead of asking again.
    case KnowledgeBase::View::Favorites:
    case KnowledgeBase::View::Unlinked:
    case KnowledgeBase::View::Unfiled: {
        std::vector<KbDocumentInfo> out;
        for (const KbDocumentInfo* d : derivedView(view)) out.push_back(*d);
        return out;
    }
    case KnowledgeBase::View::Designs:
        return knowledgeBase->designDocuments();
    // Read with the live documents, and kept up to date with them.
    case KnowledgeBase::View::Trash:
        liveDocuments();
        return trashCache;
    case KnowledgeBase::View::Conflicts:
        liveDocuments();
        return conflictCache;
    default:
        return knowledgeBase->documents(view);
    }
}

std::vector<KbDocumentInfo> MainWindow::folderDocuments(const std::string& folderId) {
    std::vector<KbDocumentInfo> out;
    if (!knowledgeBase) return out;
    const std::vector<KbDocumentInfo>& live = liveDocuments();
    std::unordered_set<std::string_view> direct;
    auto known = filedFolderIndex.find(folderId);
    const int folder = known != filedFolderIndex.end() ? known->second : -1;
    for (size_t i = 0; i < live.size() && folder >= 0; ++i)
        if (const std::vector<int>* filed = liveFiled[i])
            if (std::find(filed->begin(), filed->end(), folder) != filed->end()) {
                out.push_back(live[i]);
                direct.insert(live[i].uuid);
            }
    if (parentIds.empty()) return out;
    std::vector<std::string_view> met;
    for (const KbDocumentInfo& d : live) {
        if (direct.count(d.uuid) || !parentIds.count(d.uuid)) continue;
        met.assign(1, d.uuid);
        for (auto up = parentIds.find(d.uuid); up != parentIds.end(); up = parentIds.find(up->second)) {
            if (std::find(met.begin(), met.end(), up->second) != met.end()) break;
            met.push_back(up->second);
            if (direct.count(up->second)) {
                out.push_back(d);
                break;
            }
        }
    }
    return out;
}

int MainWindow::filedFolderOf(const std::string& folderUuid) {
    auto [it, added] = filedFolderIndex.try_emplace(folderUuid, static_cast<int>(filedFolders.size()));
    if (added) filedFolders.push_back(folderUuid);
    return it->second;
}

int MainWindow::idOf(const std::string& documentId) {
    // try_emplace looks first: no node is made for a known id (a rebuild
    // asks about every row).
    auto [it, added] = rowIds.try_emplace(documentId, nextRowId);
    if (added) ++nextRowId;
    return it->second;
}

std::string MainWindow::titleOf(const std::string& documentId) {
    auto id = rowIds.find(documentId);
    if (id != rowIds.end())
        if (const Document* row = findDocument(id->second)) return row->info.title;
    return documentId;
}

MainWindow::Document* MainWindow::findDocument(int rowId) {
    auto at = rowPositions.find(rowId);
    // An entry of a row that went away in the last rebuild points elsewhere.
    return at != rowPositions.end() && at->second < rows.size() && rows[at->second].id == rowId ? &rows[at->second]
                                                                                                : nullptr;
}

MainWindow::Document* MainWindow::selectedDocument() {
    if (!documentList) return nullptr;
    int id = documentList->getSelectedId();
    if (id < 0 || id >= kFirstGroupingRow) return nullptr;
    return findDocument(id);
}

std::vector<MainWindow::Document*> MainWindow::selectedDocuments() {
    std::vector<Document*> out;
    if (!documentList) return out;
    for (int id : documentList->getSelectedIds())
        if (id < kFirstGroupingRow)
            if (Document* row = findDocument(id)) out.push_back(row);
    return out;
}

void MainWindow::selectRow(int rowId) {
    const GuiTreeListCtrl::Item* anchor = documentList->getItem(documentList->anchor);
    if (!(anchor && anchor->id == rowId)) {
        int found = -1;
        for (int i = 0; i < documentList->itemCount() && found < 0; ++i)
            if (documentList->getItem(i)->id == rowId) found = i;
        documentList->setSelectedIndex(found, false);
    }
    requestFrame();
}

void MainWindow::clearDocumentSelection() {
    if (documentList->getSelectionCount() == 0) return;
    documentList->setSelection({}, false);
    SDL_Log("Auswahl aufgehoben");
    syncPreview();
    requestFrame();
}

bool MainWindow::inDocumentListRows(int x, int y) const {
    if (!documentList) return false;
    const int left = documentList->x, top = documentList->y;
    return x >= left && x < left + documentList->w - 14 && y >= top + documentList->headerHeight() &&
           y < top + documentList->h - 14;
}

std::string MainWindow::responseText(const std::string& documentId, const KbdDocument& document) {
    std::string line;
    if (const KbdField* ref = KbdFindField(document, "$Ref"))
        if (!ref->values.empty() && ref->values[0].is_string()) {
            std::string parent = ref->values[0].get<std::string>();
            line = "Antwort auf: ";
            const std::vector<KbDocumentInfo>& live = liveDocuments();
            auto found = std::find_if(live.begin(), live.end(), [&](const KbDocumentInfo& d) {
                return d.uuid.size() == parent.size() &&
                       std::equal(d.uuid.begin(), d.uuid.end(), parent.begin(),
                                  [](char a, char b) { return std::tolower(a) == std::tolower(b); });
            });
            if (found == live.end())
                line += "(Hauptdokument fehlt)";
            else
                line += found->title.empty() ? "(ohne Titel)" : found->title;
        }
    size_t answers = 0;
    for (const auto& [response, parent] : parentIds)
        if (parent == documentId) ++answers;
    if (answers != 0) {
        if (!line.empty()) line += " · ";
        line += answers == 1 ? "1 Antwort" : std::to_string(answers) + " Antworten";
    }
    return line;
}

int MainWindow::compareListRows(const GuiTreeListCtrl::Item& a, const GuiTreeListCtrl::Item& b, int column) const {
    auto cell = [](const GuiTreeListCtrl::Item& item, int c) -> const std::string& {
        static const std::string empty;
        return c >= 0 && c < static_cast<int>(item.cells.size()) ? item.cells[c] : empty;
    };
    if (userViewShown) {
        if (a.id >= kFirstGroupingRow && b.id >= kFirstGroupingRow) return 0;
        auto value = [&](const GuiTreeListCtrl::Item& item) -> const std::string& {
            auto values = viewRowValues.find(item.id);
            if (values != viewRowValues.end() && column >= 0 && column < static_cast<int>(values->second.size()))
                return values->second[column];
            return cell(item, column);
        };
        int r = KbViewCompare(value(a), value(b));
        if (r != 0) return r;
    } else if (column == 4) {
        auto sizeOf = [&](int id) -> int64_t {
            auto at = rowPositions.find(id);
            bool held = at != rowPositions.end() && at->second < rows.size() && rows[at->second].id == id;
            return held ? rows[at->second].info.size : 0;
        };
        int64_t x = sizeOf(a.id), y = sizeOf(b.id);
        if (x != y) return x < y ? -1 : 1;
    } else {
        int r = GuiTreeListCtrl::defaultCompare(cell(a, column), cell(b, column));
        if (r != 0) return r;
    }
    return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

void MainWindow::refreshList() {
    // A search run narrows the list that the last rebuild read; every change
    // of the documents rebuilds first, so that list is still the current one.
    if (!searchActive) {
        liveCacheValid = false;
        refreshFolders();
    }

    GuiTreeListCtrl* list = documentList;
    const int anchorId = list->getSelectedId();
    std::vector<int> selectedIds = list->getSelectedIds();
    std::string folder = shownFolder();
    std::string key = std::to_string(navigationItem) + "|" + folder + "|" + searchQuery;
    std::vector<int> shownOrder;
    bool sameKey = key == listKey;
    if (sameKey && !selectedIds.empty())
        for (int row = 0; row < list->visibleRowCount(); ++row)
            shownOrder.push_back(list->getItem(list->getItemIndexAtRow(row))->id);
    listKey = key;

    for (int i = 0; i < list->itemCount(); ++i) {
        const GuiTreeListCtrl::Item* item = list->getItem(i);
        if (item->id >= kFirstGroupingRow || item->children.empty()) continue;
        if (item->expanded)
            collapsedRows.erase(item->id);
        else
            collapsedRows.insert(item->id);
    }

    // The same list again, after changes the rows read since name: the rows
    // of the documents that did not change and show the same markers are
    // kept as the last fill made them, the others made anew (a save in a
    // long list touches a few rows instead of every one). Lists read from
    // the store as they are (designs, duplicates) or narrowed by a search
    // are filled in full.
    const bool designList = navigationItem == 9 && folder.empty();
    KnowledgeBase::View view;
    const bool refillable = knowledgeBase && searchQuery.empty() && !designList &&
                            (!folder.empty() || (currentView(view) && view != KnowledgeBase::View::Designs));
    const std::string fillKey = refillable ? key + (unreadBold ? "|fett" : "|normal") : std::string();
    bool inPlace = refillable && fillKey == listFillKey && !everythingSinceFill &&
                   rows.size() == static_cast<size_t>(list->itemCount()) && rowStamps.size() == rows.size();
    if (!inPlace) list->clear();
    // Else the old rows and their positions stay: the fill overwrites them
    // in place (most rows of a rebuild are those of the last one), and
    // findDocument checks that a position still holds its row.

    // The documents to show, as pointers: into liveCache for the views
    // that are parts of it (no copy of a long list), else into `owned`.
    std::vector<KbDocumentInfo> owned;
    std::vector<const KbDocumentInfo*> documents;
    auto own = [&](std::vector<KbDocumentInfo> given) {
        owned = std::move(given);
        documents.clear();
        documents.reserve(owned.size());
        for (const KbDocumentInfo& d : owned) documents.push_back(&d);
    };
    if (!folder.empty()) {
        own(folderDocuments(folder));
        useListColumns(nullptr, false);
    } else {
        if (currentView(view)) {
            documents = derivedView(view);
            if (documents.empty()) own(viewList(view));
        } else if (navigationItem == 10) {
            own(documentsWithDuplicates());
        }
        // User views show no documents yet.
        useListColumns(shownUserView(), navigationItem == 9);
    }
    bool searched = knowledgeBase && !searchQuery.empty();
    // The search narrows the pointers (filterBySearch on them): a long list is not copied.
    if (searched) documents = searchMatches(documents);
    std::map<std::string, DesignInfo>* designs = designList ? &designInfos() : nullptr;
    auto kindText = [&](const std::string& uuid) {
        auto info = designs->find(uuid);
        return info != designs->end() ? designArt(info->second) : std::string();
    };
    if (designList) {
        std::string text;
        for (const KbDocumentInfo* d : documents) {
            if (!text.empty()) text += " | ";
            text += d->title + " [" + kindText(d->uuid) + "]";
        }
        SDL_Log("Design: %s", text.c_str());
    }

    const bool grouping = searchQuery.empty() && (!folder.empty() || navigationItem == 1);
    // Hash lookups of the few responses and their parents: the list asks
    // about every row, the ordered map would compare uuids a dozen times.
    std::unordered_map<std::string_view, std::string_view> parentOfResponse;
    if (grouping) {
        parentOfResponse.reserve(parentIds.size());
        for (const auto& [response, parent] : parentIds) parentOfResponse.emplace(response, parent);
    }
    // The roles of a row that is an entry of the live list are known
    // without hashing its uuid; other rows are asked.
    if (knowledgeBase) updateLiveRoles();
    const KbDocumentInfo* liveBegin = liveCache.data();
    const KbDocumentInfo* liveEnd = liveBegin + std::min(liveCache.size(), liveRoles.size());
    std::vector<unsigned char> roles(documents.size());
    for (size_t i = 0; i < documents.size(); ++i) {
        const KbDocumentInfo* d = documents[i];
        roles[i] = !std::less<>{}(d, liveBegin) && std::less<>{}(d, liveEnd)
                       ? liveRoles[static_cast<size_t>(d - liveBegin)]
                       : liveRoleOf(d->uuid);
    }
    std::vector<long> parentOf(documents.size(), -1);
    std::vector<size_t> order;
    if (grouping && !parentIds.empty()) {
        order = NestedOrder(documents, roles, parentOfResponse, parentOf);
    } else {
        order.resize(documents.size());
        for (size_t i = 0; i < documents.size(); ++i) order[i] = i;
    }

    std::set<int> wasSelected(selectedIds.begin(), selectedIds.end());
    std::vector<int> toSelect;
    int anchorIndex = -1;
    std::vector<int> indexOf(documents.size(), -1);
    LocalTimes times;
    if (rowIds.size() < liveRowIdsKnown) std::fill(liveRowIds.begin(), liveRowIds.end(), 0);
    const KbDocumentInfo* idsEnd = liveBegin + std::min(liveCache.size(), liveRowIds.size());
    auto rowIdOf = [&](const KbDocumentInfo& d) {
        // Rows that are entries of the live list keep their id from the
        // last rebuild without hashing their uuid again.
        if (!std::less<>{}(&d, liveBegin) && std::less<>{}(&d, idsEnd)) {
            int& known = liveRowIds[static_cast<size_t>(&d - liveBegin)];
            if (known == 0) known = idOf(d.uuid);
            return known;
        }
        return idOf(d.uuid);
    };
    // What a row shows besides its document's own fields: a duplicate, a
    // response whose parent is gone.
    auto stampOf = [&](const KbDocumentInfo& d, unsigned char role) {
        unsigned char stamp = role & kLiveDuplicate ? 1 : 0;
        if (grouping && (role & kLiveResponse)) {
            auto parent = parentOfResponse.find(d.uuid);
            if (parent != parentOfResponse.end() && !liveParents.count(std::string(parent->second))) stamp |= 2;
        }
        return stamp;
    };
    // One set of cells, filled over and over: the list copies them into the
    // strings of the rows it held before, so neither side allocates per row
    // once the texts fit.
    std::vector<std::string> cells(designList ? 4 : 5);
    auto fillCells = [&](const KbDocumentInfo& d, unsigned char stamp) {
        std::string& title = cells[0];
        title.assign(d.title.empty() ? std::string_view("(ohne Titel)") : std::string_view(d.title));
        if (d.conflict) title += "  [Konflikt]";
        if (stamp & 1) title += "  [doppelt]";
        if (d.encrypted) title += "  [verschlüsselt]";
        if (stamp & 2) title += "  [Hauptdokument fehlt]";
        cells[1] = designList ? kindText(d.uuid) : TagListText(d.tags);
        cells[2].assign(d.author);
        cells[3] = times.of(d.changed);
        if (!designList) cells[4] = KbSizeText(d.size);
    };

    std::vector<int> ids(order.size());
    std::vector<unsigned char> stamps(order.size());
    for (size_t k = 0; k < order.size(); ++k) {
        const KbDocumentInfo& d = *documents[order[k]];
        ids[k] = rowIdOf(d);
        stamps[k] = stampOf(d, roles[order[k]]);
    }
    // In place: each row's index in the list before (-1: new) and after,
    // and whether it is kept as it was.
    std::vector<int> oldIndex, newIndex;
    std::vector<char> keep;
    std::vector<std::pair<int, int>> moves;
    if (inPlace) {
        std::unordered_set<int> changedRows;
        for (const std::string& uuid : changedSinceFill) {
            auto known = rowIds.find(uuid);
            if (known != rowIds.end()) changedRows.insert(known->second);
        }
        oldIndex.assign(order.size(), -1);
        keep.assign(order.size(), 0);
        for (size_t k = 0; k < order.size(); ++k) {
            auto at = rowPositions.find(ids[k]);
            if (at == rowPositions.end() || at->second >= rows.size() || rows[at->second].id != ids[k]) continue;
            oldIndex[k] = static_cast<int>(at->second);
            keep[k] = rowStamps[at->second] == stamps[k] && !changedRows.count(ids[k]);
        }
        // A document listed twice cannot keep one row in two places.
        inPlace = GuiTreeListCtrl::planRefill(list->itemCount(), oldIndex, newIndex, moves);
        if (!inPlace) list->clear();
    }
    const size_t oldCount = rows.size();
    if (inPlace) {
        // Rows of the last fill not placed again: their positions go.
        std::vector<char> claimed(oldCount, 0);
        for (int old : oldIndex)
            if (old >= 0) claimed[static_cast<size_t>(old)] = 1;
        for (size_t i = 0; i < oldCount; ++i) {
            if (claimed[i]) continue;
            auto at = rowPositions.find(rows[i].id);
            if (at != rowPositions.end() && at->second == i) rowPositions.erase(at);
        }
        rows.resize(std::max(oldCount, order.size()));
        rowStamps.resize(rows.size());
        for (const auto& [from, to] : moves) {
            std::swap(rows[static_cast<size_t>(from)], rows[static_cast<size_t>(to)]);
            std::swap(rowStamps[static_cast<size_t>(from)], rowStamps[static_cast<size_t>(to)]);
            rowPositions[rows[static_cast<size_t>(to)].id] = static_cast<size_t>(to);
        }
        list->beginRefill(static_cast<int>(order.size()), moves);
    } else {
        rows.reserve(order.size());
        rowPositions.reserve(order.size());
        rowStamps.resize(rows.size());
        list->reserve(order.size());
    }
    size_t used = 0;
    for (size_t k = 0; k < order.size(); ++k) {
        const size_t at = order[k];
        const KbDocumentInfo& d = *documents[at];
        const int id = ids[k];
        const int parentIndex = grouping && parentOf[at] >= 0 ? indexOf[static_cast<size_t>(parentOf[at])] : -1;
        int index;
        if (inPlace && keep[k]) {
            index = newIndex[k];
            list->placeItem(index, parentIndex);
        } else {
            fillCells(d, stamps[k]);
            if (inPlace) {
                index = newIndex[k];
                list->placeItemCopying(index, parentIndex, id, cells);
            } else {
                index = list->addItemCopying(parentIndex, id, cells);
            }
            if (d.unread && unreadBold) list->setCellsBold(index);
            // Assigning over the old row reuses its strings' storage: most
            // rows of a rebuild are those of the last one.
            const size_t slot = static_cast<size_t>(index);
            if (slot < rows.size()) {
                rows[slot].id = id;
                rows[slot].info = d;
                rowStamps[slot] = stamps[k];
            } else {
                rows.push_back(Document{id, d});
                rowStamps.push_back(stamps[k]);
            }
            rowPositions[id] = slot;
        }
        indexOf[at] = index;
        if (id == anchorId)
            anchorIndex = index;
        else if (wasSelected.count(id))
            toSelect.push_back(index);
        ++used;
    }
    rows.resize(used);
    rowStamps.resize(used);
    if (inPlace) {
        list->endRefill();
    } else {
        for (auto at = rowPositions.begin(); at != rowPositions.end();)
            if (at->second < rows.size() && rows[at->second].id == at->first)
                ++at;
            else
                at = rowPositions.erase(at);
    }
    liveRowIdsKnown = rowIds.size();
    listFillKey = fillKey;
    listFilledInPlace = inPlace;
    changedSinceFill.clear();
    everythingSinceFill = false;

    for (int i = 0; i < list->itemCount(); ++i) {
        const GuiTreeListCtrl::Item* item = list->getItem(i);
        if (!item->children.empty() && collapsedRows.count(item->id)) list->setExpanded(i, false, false);
    }

    if (anchorIndex >= 0) toSelect.push_back(anchorIndex);
    if (!toSelect.empty()) {
        list->setSelection(toSelect, false);
    } else if (sameKey && !selectedIds.empty()) {
        // The selected rows are gone (trashed, filed elsewhere): the nearest
        // row after the first of them in the old order takes over, else the
        // nearest before it.
        std::unordered_map<int, int> indexById;
        for (int i = 0; i < list->itemCount(); ++i) indexById.emplace(list->getItem(i)->id, i);
        auto first =
            std::find_if(shownOrder.begin(), shownOrder.end(), [&](int id) { return wasSelected.count(id) != 0; });
        int chosen = -1;
        if (first != shownOrder.end()) {
            for (auto it = first + 1; it != shownOrder.end() && chosen < 0; ++it)
                if (indexById.count(*it)) chosen = indexById[*it];
            for (auto it = std::make_reverse_iterator(first); it != shownOrder.rend() && chosen < 0; ++it)
                if (indexById.count(*it)) chosen = indexById[*it];
        }
        if (chosen >= 0) list->setSelection({chosen}, false);
    }

    syncPreview();
    if (!searched) showStatus();
    requestFrame();
}
